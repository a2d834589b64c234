/*
 * Checks how quad particle systems lay out their geometry and how a particle batch node shares one
 * atlas among several systems. The first tests call updateQuadWithParticle, setTexture and the
 * index buffer of a recording system directly and read its quads. The batch tests add children of
 * given capacity and z to one batch and follow each child's atlasIndex, the start of its run in
 * the batch's atlas, through insertion, reordering, removal and the batch's own release. Runs
 * follow the children's order without gaps, so each start is the sum of the capacities before it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/effects/CCParticleBatchNode.h"
#include "engine/effects/CCParticleExamples.h"
#include "engine/effects/CCParticleSystemPoint.h"
#include "engine/graphics/CCAnimation.h"
#include "engine/graphics/CCSpriteFrame.h"
#include "engine/graphics/CCTextureAtlas.h"
#include "tests/engine/effects/ParticleTestSupport.h"
#include "tests/engine/graphics/TextureTestSupport.h"

namespace {

using vardle::test::expectAssertion;
using vardle::test::expectColour;
using vardle::test::expectCorner;
using vardle::test::expectTex;
using vardle::test::RecordingParticles;

class ParticleRendererTest : public vardle::test::ParticleTest {
 protected:
  // Zero-initialised, so only size, rotation and colour affect the quad.
  static sCCParticle particle(float size, float rotation, ccColor4F color) {
    sCCParticle p{};
    p.size = size;
    p.rotation = rotation;
    p.color = color;
    return p;
  }
};

TEST_F(ParticleRendererTest, QuadCornersColourAndRotation) {
  RecordingParticles* s = make(2);
  sCCParticle p = particle(10, 0, ccc4f(1, 0.5f, 0, 0.999f));
  // The qualified call runs the quad system's own implementation, even if the recording class
  // overrides it.
  s->CCParticleSystemQuad::updateQuadWithParticle(&p, CGPointMake(100, 50));
  const ccV3F_C4B_T2F_Quad& q = s->quads()[0];
  // Half the size, 5, on either side of (100, 50).
  expectCorner(q.bl, 95, 45, "bl");
  expectCorner(q.br, 105, 45, "br");
  expectCorner(q.tl, 95, 55, "tl");
  expectCorner(q.tr, 105, 55, "tr");
  // Colour components are scaled by 255 with the fraction dropped: 0.5 gives 127 and 0.999 gives
  // 254.
  expectColour(q, ccc4(255, 127, 0, 254));

  p.rotation = 90;  // clockwise: the bottom-left corner swings up to the top left
  s->CCParticleSystemQuad::updateQuadWithParticle(&p, CGPointMake(100, 50));
  // The rotated corners carry small floating-point error, hence the tolerance.
  expectCorner(q.bl, 95, 55, "bl", 1e-4f);
  expectCorner(q.br, 95, 45, "br", 1e-4f);
  expectCorner(q.tr, 105, 45, "tr", 1e-4f);
  EXPECT_EQ(q.bl.vertices.z, 0);
}

TEST_F(ParticleRendererTest, TextureRectanglesSampleHalfATexelInside) {
  RecordingParticles* s = make(3);
  CCTexture2D* t = texture(64, 64);
  // A 32 x 32 rectangle of a 64 x 64 texture. Each edge moves half a texel inward: (0 + 0.5) / 64
  // = 1/128 and (32 − 0.5) / 64 = 63/128.
  s->setTexture(t, CGRectMake(0, 0, 32, 32));
  for (int i = 0; i < 3; ++i) {
    const ccV3F_C4B_T2F_Quad& q = s->quads()[i];
    expectTex(q.tl, 1.0f / 128, 1.0f / 128, "tl");
    expectTex(q.br, 63.0f / 128, 63.0f / 128, "br");
  }
  // The same texture again still recomputes the coordinates; a frame of the texture in use changes nothing.
  s->setTexture(t);
  // The whole texture: (64 − 0.5) / 64 = 127/128.
  expectTex(s->quads()[0].br, 127.0f / 128, 127.0f / 128, "br");
  s->setDisplayFrame(CCSpriteFrame::frameWithTexture(t, CGRectMake(0, 0, 8, 8)));
  expectTex(s->quads()[0].br, 127.0f / 128, 127.0f / 128, "br");
  EXPECT_EQ(s->textureRect().size.width, 64);

  CCSpriteFrame* offset = CCSpriteFrame::frameWithTexture(texture(8, 8), CGRectMake(0, 0, 8, 8));
  offset->setOffsetInPixels(CGPointMake(1, 0));
  // A frame with an offset asserts instead of being applied.
  expectAssertion([&] { s->setDisplayFrame(offset); }, "QuadParticle only supports SpriteFrames with no offsets");
}

TEST_F(ParticleRendererTest, IndicesTwoTrianglesAQuad) {
  RecordingParticles* s = make(3);
  // Particle k uses vertices 4k to 4k + 3 and indices from 6k on. For k = 2 that is 8, 9, 10, then
  // 11, 10, 9.
  const GLushort expected[] = {8, 9, 10, 11, 10, 9};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(s->indices()[12 + k], expected[k]);
}

TEST_F(ParticleRendererTest, PresetsTakeTheirRowsAndTheCapacityGiven) {
  // The explosion's texture check depends on fire.png being in the bundle.
  writeImage("fire.png", 8, 8);
  CCParticleExplosion* explosion = CCParticleExplosion::node();
  EXPECT_EQ(explosion->totalParticles(), 700u);
  EXPECT_EQ(explosion->emissionRate(), 7000);
  EXPECT_NE(explosion->texture(), nullptr);
  EXPECT_FALSE(explosion->blendAdditive());
  // Capacity 350 is passed to init directly, and the preset's other settings, such as its rate of
  // 100, still apply.
  auto* fireworks = os::create<CCParticleFireworks>([](CCParticleFireworks* f) { return f->initWithTotalParticles(350); });
  EXPECT_EQ(fireworks->emissionRate(), 100);
  CCParticleSnow* snow = CCParticleSnow::node();
  EXPECT_EQ(snow->position().x, 160);
  EXPECT_EQ(snow->position().y, 490);
  EXPECT_EQ(snow->posVar().x, 160);
  EXPECT_EQ(snow->emissionRate(), 10);
  EXPECT_TRUE(CCParticleFire::node()->blendAdditive());
  EXPECT_EQ(CCParticleGalaxy::node()->tangentialAccel(), 80);

  // All 700 explosion particles are born within 0.1 s and gone within 7 s.
  for (int i = 0; i < 7; ++i) explosion->update(kStep);
  EXPECT_EQ(explosion->particleCount(), 700u);
  EXPECT_FALSE(explosion->active());
  // 60 · 7 further steps with the emitter no longer active; every particle must be gone by the
  // end.
  for (int i = 0; i < 60 * 7; ++i) explosion->update(kStep);
  EXPECT_EQ(explosion->particleCount(), 0u);
}

// ---- Batch node

class ParticleBatchNodeTest : public vardle::test::ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    sheet = texture(4, 4);
    batch = CCParticleBatchNode::particleBatchNodeWithTexture(sheet);
  }
  // Makes a system of the given capacity on the sheet texture and adds it at z with tag 0.
  RecordingParticles* child(uint64_t capacity, int64_t z) {
    RecordingParticles* s = make(capacity);
    s->setTexture(sheet);
    batch->addChild(s, z, 0);
    return s;
  }
  // Reads each child's atlasIndex in children order.
  std::vector<uint64_t> starts() const {
    std::vector<uint64_t> out;
    for (os::Object* c : *batch->children()) out.push_back(static_cast<CCParticleSystem*>(c)->atlasIndex());
    return out;
  }

  os::Ref<CCTexture2D> sheet;
  CCParticleBatchNode* batch = nullptr;
};

TEST_F(ParticleBatchNodeTest, RunsFollowTheChildrenInZOrder) {
  RecordingParticles* a = child(10, 0);
  // The atlas grows to hold the child's whole capacity.
  EXPECT_EQ(batch->textureAtlas()->totalQuads(), 10u);
  EXPECT_TRUE(a->useBatchNode());
  EXPECT_EQ(a->quads(), nullptr) << "own quads freed";
  RecordingParticles* b = child(20, 0);
  RecordingParticles* c = child(5, 0);
  // Each start is the sum of the earlier capacities: 0, 10, 10 + 20.
  EXPECT_EQ(starts(), (std::vector<uint64_t>{0, 10, 30}));
  RecordingParticles* first = child(3, -1);
  RecordingParticles* last = child(2, 5);
  EXPECT_EQ(batch->children()->objectAtIndex(0), first);
  EXPECT_EQ(batch->children()->lastObject(), last);
  // z −1 goes first and z 5 goes last. Starts: 0, 3, 3 + 10, 13 + 20, 33 + 5. Total: 3 + 10 + 20 +
  // 5 + 2 = 40 quads.
  EXPECT_EQ(starts(), (std::vector<uint64_t>{0, 3, 13, 33, 38}));
  EXPECT_EQ(batch->textureAtlas()->totalQuads(), 40u);
  (void)b, (void)c;
}

TEST_F(ParticleBatchNodeTest, InsertReorderAndRemove) {
  RecordingParticles* z1 = child(10, 1);
  RecordingParticles* z3 = child(20, 3);
  RecordingParticles* z7 = child(5, 7);
  RecordingParticles* z5 = child(4, 5);
  // z 5 goes in between z 3 and z 7, shifting z 7's run from 30 to 34.
  EXPECT_EQ(batch->children()->indexOfObject(z5), 2u);
  EXPECT_EQ(starts(), (std::vector<uint64_t>{0, 10, 30, 34}));
  // Removing z 5 moves z 7 back to 30.
  batch->removeChild(z5, true);

  // Tag each run's first quad to follow it through the move.
  ccV3F_C4B_T2F_Quad* quads = batch->textureAtlas()->quads();
  quads[0].tl.vertices.z = 1, quads[10].tl.vertices.z = 3, quads[30].tl.vertices.z = 7;
  // z1 moves behind z3. z3 now starts at 0, z1 at 20, and z7 stays at 30, with each tagged quad
  // moving with its run.
  batch->reorderChild(z1, 5);
  EXPECT_EQ(z3->atlasIndex(), 0u);
  EXPECT_EQ(z1->atlasIndex(), 20u);
  EXPECT_EQ(z7->atlasIndex(), 30u);
  // The atlas pointer is read again after the move.
  quads = batch->textureAtlas()->quads();
  EXPECT_EQ(quads[0].tl.vertices.z, 3);
  EXPECT_EQ(quads[20].tl.vertices.z, 1);
  EXPECT_EQ(quads[30].tl.vertices.z, 7);

  // Removing the middle child closes the gap and clears the tail.
  batch->removeChild(z1, false);
  // z7's run moves to 20, the atlas loses 10 quads, and the quads past the end are zeroed.
  EXPECT_EQ(z7->atlasIndex(), 20u);
  EXPECT_EQ(batch->textureAtlas()->totalQuads(), 25u);
  EXPECT_EQ(quads[20].tl.vertices.z, 7);
  EXPECT_EQ(quads[25].tl.vertices.z, 0);
  // Without cleanup it draws by itself again, with its rectangle.
  EXPECT_FALSE(z1->useBatchNode());
  ASSERT_NE(z1->quads(), nullptr);
  // Own quads are rebuilt for the 4 x 4 sheet: (4 − 0.5) / 4 = 7/8.
  expectTex(z1->quads()[9].br, 7.0f / 8, 7.0f / 8, "br");
}

TEST_F(ParticleBatchNodeTest, ReorderingTheOnlyOrSameZChangesNothingElse) {
  RecordingParticles* only = child(10, 2);
  batch->reorderChild(only, 9);
  EXPECT_EQ(only->zOrder(), 9);
  // With no other child, the run stays at 0, and a second reorder to the same z changes nothing.
  batch->reorderChild(only, 9);
  EXPECT_EQ(only->atlasIndex(), 0u);
}

TEST_F(ParticleBatchNodeTest, RefusesWhatItCannotDraw) {
  RecordingParticles* other = make(3);
  other->setTexture(texture(4, 4));
  // Every child must share the batch's texture.
  expectAssertion([&] { batch->addChild(other, 0, 0); }, "CCParticleSystem is not using the same texture id");
  auto* points = make<CCParticleSystemPoint>(3);
  points->setTexture(sheet);
  // Point systems have no quads to place in the atlas.
  expectAssertion([&] { batch->addChild(points, 0, 0); },
                  "CCParticleBatchNode only supports CCQuadParticleSystems as children");
  RecordingParticles* s = child(3, 0);
  CCParticleBatchNode* second = CCParticleBatchNode::particleBatchNodeWithTexture(sheet);
  // A child can belong to only one batch.
  expectAssertion([&] { second->addChild(s, 0, 0); }, "child already added. It can't be added again");
  // Made with both flags false, so adding any child asserts.
  CCParticleBatchNode* noQuads = CCParticleBatchNode::particleBatchNodeWithTexture(sheet, 10, false, false);
  RecordingParticles* t = make(3);
  t->setTexture(sheet);
  expectAssertion([&] { noQuads->addChild(t, 0, 0); },
                  "CCParticleBatchNode: a node made without quads takes no children");
}

TEST_F(ParticleBatchNodeTest, BlendingRules) {
  EXPECT_EQ(batch->blendFunc(), (ccBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA})) << "straight alpha";
  batch->setBlendFunc(ccBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA});
  // Setting the texture resets the custom blend to the default pair.
  batch->setTexture(sheet);
  EXPECT_EQ(batch->blendFunc(), (ccBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
  batch->additiveBlending();
  // After additiveBlending, setting the texture keeps the additive pair.
  batch->setTexture(sheet);
  EXPECT_EQ(batch->blendFunc(), (ccBlendFunc{GL_SRC_ALPHA, GL_ONE}));
  // Switching from the additive pair gives the premultiplied one.
  batch->switchBlendingBetweenMultipliedAndPreMultiplied();
  EXPECT_EQ(batch->blendFunc(), (ccBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}));
}

TEST_F(ParticleBatchNodeTest, BatchedParticlesWriteTheirRunAndDeathsCollapseTheirQuad) {
  // A 4-quad child goes first, so this system's run starts at 4.
  child(4, 0);
  RecordingParticles* s = child(3, 0);
  s->setEmissionRate(1000);
  // A short life; the two steps below are expected to end all three particles.
  s->setLife(0.02f);
  s->setStartSize(2);
  s->setEndSize(-1);
  s->setStartColor(ccc4f(1, 1, 1, 1));
  batch->setPosition(CGPointMake(0, 0));
  s->setPosition(CGPointMake(10, 10));
  s->update(kStep);
  ASSERT_EQ(s->particleCount(), 3u);
  const ccV3F_C4B_T2F_Quad* quads = batch->textureAtlas()->quads();
  // The run starts after the first child's 4 quads; the node's position is added in the batch's space.
  for (uint64_t i = 4; i < 7; ++i) expectCorner(quads[i].tr, 11, 11, "tr", 1e-4f);
  // The first child's run is left untouched.
  expectCorner(quads[0].tr, 0, 0, "untouched");
  s->setEmissionRate(0);
  s->update(kStep);
  s->update(kStep);
  EXPECT_EQ(s->particleCount(), 0u);
  // Dead particles leave zeroed quads behind in their run.
  for (uint64_t i = 4; i < 7; ++i) expectCorner(quads[i].tr, 0, 0, "collapsed");
}

TEST_F(ParticleBatchNodeTest, AChildLetGoOutlivesTheNodeItLeft) {
  // Every way a node lets a child go, then the node goes; the child lives on, takes an animation (whose texture
  // rule reads the node it draws through) and steps.
  struct Case {
    const char* what;
    std::function<void(CCParticleBatchNode*, CCParticleSystem*)> letGo;
  };
  // In each case the inner pool releases the node while s is still held outside it.
  const Case cases[] = {
      {"removed without cleanup", [](CCParticleBatchNode* b, CCParticleSystem* s) { b->removeChild(s, false); }},
      {"removed with cleanup", [](CCParticleBatchNode* b, CCParticleSystem* s) { b->removeChild(s, true); }},
      {"all removed without cleanup",
       [](CCParticleBatchNode* b, CCParticleSystem*) { b->removeAllChildrenWithCleanup(false); }},
      {"all removed with cleanup",
       [](CCParticleBatchNode* b, CCParticleSystem*) { b->removeAllChildrenWithCleanup(true); }},
      {"still a child when the node goes", [](CCParticleBatchNode*, CCParticleSystem*) {}},
  };
  for (const Case& c : cases) {
    os::Ref<RecordingParticles> s;
    {
      // A pool of its own, so the batch node goes at the closing brace while s, held by its Ref,
      // is still used below.
      os::AutoreleasePool inner;
      CCParticleBatchNode* node = CCParticleBatchNode::particleBatchNodeWithTexture(sheet);
      s = make(4);
      s->setTexture(sheet);
      node->addChild(s.get(), 0, 0);
      c.letGo(node, s.get());
    }  // the node goes with the pool
    // Whichever way the child was let go, it no longer points to the node after the node goes.
    EXPECT_EQ(s->batchNode(), nullptr) << c.what;
    CCArray* frames = CCArray::array();
    frames->addObject(CCSpriteFrame::frameWithTexture(sheet, CGRectMake(0, 0, 2, 2)));
    s->setAnimation(CCAnimation::animationWithFrames(frames, 0.1f));
    s->setEmissionRate(1000);
    s->setLife(1);
    s->update(kStep);
    EXPECT_GT(s->particleCount(), 0u) << c.what;
  }
  // A child let go with cleanup draws through the next node it is given.
  RecordingParticles* again = make(4);
  again->setTexture(sheet);
  batch->addChild(again, 0, 0);
  // Removed with cleanup, then added to a different node.
  batch->removeChild(again, true);
  CCParticleBatchNode* next = CCParticleBatchNode::particleBatchNodeWithTexture(sheet);
  next->addChild(again, 0, 0);
  EXPECT_EQ(again->batchNode(), next);
}

TEST_F(ParticleBatchNodeTest, LargeBatchUpTo16384Quads) {
  // 16 children of 1024 quads fill 16384 quads, and the last run starts at 15 · 1024 = 15360.
  for (int i = 0; i < 16; ++i) child(1024, 0);
  EXPECT_EQ(batch->textureAtlas()->totalQuads(), 16384u);
  EXPECT_EQ(starts().back(), 15u * 1024);
}

}  // namespace
