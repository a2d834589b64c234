/*
 * Draws one particle through each renderer and reads the frame back to see which pixels it covers.
 * The fixture shrinks the projection to 32 x 32 and supplies a 4 x 4 white texture. dress gives a
 * system one grouped particle of a fixed 8 pixels at (16, 16), covering about 12 to 20 on each
 * axis, and draw wraps a visit in the test frame before reading pixels.
 */
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include "engine/effects/CCParticleBatchNode.h"
#include "engine/effects/CCParticleSystemPoint.h"
#include "tests/engine/effects/ParticleTestSupport.h"
#include "tests/engine/graphics/TextureTestSupport.h"

namespace {

// One particle of 8 pixels at the middle of the shared 32 x 32 surface, drawn through a visit with the frame's
// drawing state and read back; the state must come back as the frame left it (checked by endGLFrame).
class ParticleDrawingTest : public vardle::test::ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    CCDirector::sharedDirector()->reshapeProjection(CGSizeMake(32, 32));
    white = texture(4, 4);
  }

  template <class T>
  void dress(T* s, ccColor4F colour) {
    s->setTexture(white);
    s->setEmissionRate(1000);
    s->setLife(10);
    s->setStartSize(8);
    s->setEndSize(kCCParticleStartSizeEqualToEndSize);
    s->setStartColor(colour);
    s->setEndColor(colour);
    s->setPositionType(kCCPositionTypeGrouped);
    s->setPosition(CGPointMake(16, 16));
    // One step at 1000 per second is enough to emit, and the capacity of 1 the callers use stops
    // it at one particle.
    s->update(kStep);
    ASSERT_EQ(s->particleCount(), 1u);
  }

  os::PixelImage draw(CCNode* node) {
    vardle::test::beginGLFrame(0, 0, 0, 1);
    node->visit();
    vardle::test::endGLFrame();
    return gl->readPixels();
  }

  os::Ref<CCTexture2D> white;
};

TEST_F(ParticleDrawingTest, QuadParticleCoversItsSquare) {
  auto* s = make<CCParticleSystemQuad>(1);
  dress(s, ccc4f(1, 0, 0, 1));
  os::PixelImage image = draw(s);
  vardle::test::expectPixel(image, 16, 16, 255, 0, 0, 2);
  // (13, 18) lies inside the 12 to 20 square; (22, 16) and (16, 9) fall outside it.
  vardle::test::expectPixel(image, 13, 18, 255, 0, 0, 2);
  vardle::test::expectPixel(image, 22, 16, 0, 0, 0, 2);
  vardle::test::expectPixel(image, 16, 9, 0, 0, 0, 2);
}

TEST_F(ParticleDrawingTest, PointSpriteCoversItsSquare) {
  auto* s = make<CCParticleSystemPoint>(1);
  dress(s, ccc4f(0, 1, 0, 1));
  os::PixelImage image = draw(s);
  vardle::test::expectPixel(image, 16, 16, 0, 255, 0, 2);
  vardle::test::expectPixel(image, 22, 16, 0, 0, 0, 2);
  vardle::test::expectPixel(image, 16, 22, 0, 0, 0, 2);
}

TEST_F(ParticleDrawingTest, AdditiveBatchNodeDrawsItsChildrenAndRestoresBlending) {
  CCParticleBatchNode* batch = CCParticleBatchNode::particleBatchNodeWithTexture(white, 10, true, true);
  auto* s = make<CCParticleSystemQuad>(1);
  s->setTexture(white);
  // Added before dressing, so the emitted particle is written into the batch's atlas.
  batch->addChild(s, 0, 0);
  dress(s, ccc4f(0, 0, 1, 1));
  os::PixelImage image = draw(batch);
  vardle::test::expectPixel(image, 16, 16, 0, 0, 255, 2);
  vardle::test::expectPixel(image, 23, 16, 0, 0, 0, 2);
  // A batched system is drawn by its node, so calling draw on it directly asserts.
  vardle::test::expectAssertion([&] { s->draw(); }, "draw should not be called when added to a particleBatchNode");
}

TEST_F(ParticleDrawingTest, EmptyQuadSystemDrawsNothing) {
  auto* s = make<CCParticleSystemQuad>(4);
  // Nothing sets an emission rate here, and the test expects the step to emit nothing, leaving the
  // frame black.
  s->update(kStep);
  os::PixelImage image = draw(s);
  vardle::test::expectPixel(image, 16, 16, 0, 0, 0);
}

}  // namespace
