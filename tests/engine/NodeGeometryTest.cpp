/*
 * Checks node geometry in points and pixels. It covers bounding boxes with and without a relative
 * anchor, conversions between the two units under a content scale, and the dirty flags that guard
 * the cached transforms. It also checks the single-precision degree factors in rotation and skew,
 * and round trips through a chain of parent transforms. Finally it compares the GL model-view
 * matrix a visit leaves for draw, and checks the camera storing pixels while answering in points.
 * Inspect opens the protected cached state and records the model-view matrix when drawn.
 */
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "engine/CCNode.h"
#include "tests/engine/EngineFixture.h"

namespace {

using vardle::test::expectAssertion;

// Opens the cached state for inspection and captures the GL model-view matrix when drawn.
struct Inspect : CCNode {
  // Filled by draw from GL in column-major order, so elements 12 to 14 hold the translation.
  GLfloat drawnMatrix[16] = {};
  static Inspect* make() { return os::create<Inspect>(); }
  // Dirty needs all three flags set and clean needs all three cleared; a mix is neither.
  bool dirty() const { return isTransformDirty_ && isInverseDirty_ && isTransformGLDirty_; }
  bool clean() const { return !isTransformDirty_ && !isInverseDirty_ && !isTransformGLDirty_; }
  float storedVertexZ() const { return vertexZ_; }
  // Each call computes and caches one of the three transforms, clearing its flag; the push and pop
  // keep transform from changing the GL model-view.
  void rebuild() {
    nodeToParentTransform();
    parentToNodeTransform();
    glPushMatrix();
    transform();
    glPopMatrix();
  }
  void draw() override { glGetFloatv(GL_MODELVIEW_MATRIX, drawnMatrix); }
};

void expectRect(CGRect r, double x, double y, double w, double h) {
  EXPECT_NEAR(r.origin.x, x, 1e-4);
  EXPECT_NEAR(r.origin.y, y, 1e-4);
  EXPECT_NEAR(r.size.width, w, 1e-4);
  EXPECT_NEAR(r.size.height, h, 1e-4);
}

void expectPoint(CGPoint p, double x, double y, double tolerance = 1e-6) {
  EXPECT_NEAR(p.x, x, tolerance);
  EXPECT_NEAR(p.y, y, tolerance);
}

class NodeGeometry : public vardle::test::EngineTest {};

TEST_F(NodeGeometry, BoundingBoxWithAndWithoutRelativeAnchorPoint) {
  struct Case {
    bool relative;
    float rotation;
    CGRect expected;
  };
  // With the relative anchor on, the position is the anchor: (100 - 0.5 x 20, 50 - 0.5 x 10) =
  // (90, 45). Turned 90 degrees, the 10 x 20 box keeps the centre (100, 50) and starts at (95,
  // 40).
  const std::vector<Case> cases = {
      {true, 0, CGRectMake(90, 45, 20, 10)},
      {true, 90, CGRectMake(95, 40, 10, 20)},
      {false, 0, CGRectMake(100, 50, 20, 10)},
      {false, 90, CGRectMake(105, 45, 10, 20)},  // turned about its centre (110, 55)
  };
  for (double s : {1.0, 2.0}) {
    setScale(s);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "scale " << s << " relative " << c.relative << " rotation " << c.rotation);
      CCNode* n = CCNode::node();
      n->setPosition(CGPointMake(100, 50));
      n->setAnchorPoint(CGPointMake(0.5, 0.5));
      n->setContentSize(CGSizeMake(20, 10));
      n->setIsRelativeAnchorPoint(c.relative);
      n->setRotation(c.rotation);
      expectRect(n->boundingBox(), c.expected.origin.x, c.expected.origin.y, c.expected.size.width,
                 c.expected.size.height);
      // The pixel box is the point box times the scale in every field.
      CGRect pixels = n->boundingBoxInPixels();
      expectRect(pixels, c.expected.origin.x * s, c.expected.origin.y * s, c.expected.size.width * s,
                 c.expected.size.height * s);
    }
  }
}

TEST_F(NodeGeometry, PointsAndPixelsStayInStep) {
  setScale(2);
  Inspect* n = Inspect::make();
  n->setPosition(CGPointMake(10, 10));
  EXPECT_EQ(n->positionInPixels(), CGPointMake(20, 20));
  // At scale 2, (7, 3) pixels read back as (3.5, 1.5) points.
  n->setPositionInPixels(CGPointMake(7, 3));
  EXPECT_EQ(n->position(), CGPointMake(3.5, 1.5));
  n->setContentSizeInPixels(CGSizeMake(40, 20));
  EXPECT_EQ(n->contentSize(), CGSizeMake(20, 10));
  n->setAnchorPoint(CGPointMake(0.25, 1));
  // The pixel anchor is the anchor times the size in pixels: 0.25 x 40 = 10 and 1 x 20 = 20. After
  // resizing to 8 x 4 points it becomes (4, 8).
  EXPECT_EQ(n->anchorPointInPixels(), CGPointMake(10, 20));
  n->setContentSize(CGSizeMake(8, 4));
  EXPECT_EQ(n->contentSizeInPixels(), CGSizeMake(16, 8));
  EXPECT_EQ(n->anchorPointInPixels(), CGPointMake(4, 8));
  n->setVertexZ(5);
  // The vertex z is stored in pixels, 5 x 2 = 10, and read back in points.
  EXPECT_EQ(n->storedVertexZ(), 10.0f);
  EXPECT_EQ(n->vertexZ(), 5.0f);
}

TEST_F(NodeGeometry, OnlyChangedAnchorOrSizeMarksTheTransformDirty) {
  Inspect* n = Inspect::make();
  n->setAnchorPoint(CGPointMake(0.5, 0.5));
  n->setContentSize(CGSizeMake(10, 10));
  n->setRotation(15);
  n->rebuild();
  ASSERT_TRUE(n->clean());
  // Setting anchor and size to their current values leaves every flag clear, but the same rotation
  // again dirties them all, so the rotation setter does not compare.
  n->setAnchorPoint(CGPointMake(0.5, 0.5));
  n->setContentSize(CGSizeMake(10, 10));
  n->setContentSizeInPixels(CGSizeMake(10, 10));
  EXPECT_TRUE(n->clean());
  n->setRotation(15);
  EXPECT_TRUE(n->dirty());
}

TEST_F(NodeGeometry, RotationAndSkewUseSinglePrecisionDegreeFactors) {
  CCNode* n = CCNode::node();
  n->setRotation(30);
  // The angle is formed in float and only then widened, so cos and sin match the node's exactly;
  // the minus sign makes positive degrees turn clockwise.
  const double angle = static_cast<double>(30.0f * -0.017453292f);
  CGAffineTransform t = n->nodeToParentTransform();
  EXPECT_EQ(t.a, std::cos(angle));
  EXPECT_EQ(t.b, std::sin(angle));

  CCNode* k = CCNode::node();
  k->setSkewX(20);
  k->setSkewY(10);
  t = k->nodeToParentTransform();
  // Skew puts the tangent of the x angle in c and that of the y angle in b, each computed in
  // float.
  EXPECT_EQ(t.c, static_cast<double>(std::tan(20.0f * 0.017453292f)));
  EXPECT_EQ(t.b, static_cast<double>(std::tan(10.0f * 0.017453292f)));
}

TEST_F(NodeGeometry, ConversionsRoundTripThroughAChainOfTransforms) {
  for (double s : {1.0, 2.0}) {
    SCOPED_TRACE(::testing::Message() << "scale " << s);
    setScale(s);
    CCNode* root = CCNode::node();
    root->setPosition(CGPointMake(30, -12));
    root->setRotation(33);
    CCNode* middle = CCNode::node();
    middle->setScaleX(1.5f);
    middle->setScaleY(0.75f);
    middle->setSkewX(12);
    middle->setPosition(CGPointMake(-4, 9));
    middle->setContentSize(CGSizeMake(40, 20));
    middle->setAnchorPoint(CGPointMake(0.3, 0.6));
    CCNode* leaf = CCNode::node();
    leaf->setContentSize(CGSizeMake(16, 8));
    leaf->setAnchorPoint(CGPointMake(0.5, 0.5));
    leaf->setRotation(-71);
    leaf->setSkewY(-8);
    leaf->setPosition(CGPointMake(5, 6));
    leaf->setIsRelativeAnchorPoint(false);
    root->addChild(middle);
    middle->addChild(leaf);

    // Both the plain and the anchor-relative conversions must invert to within 1e-6 at each scale.
    for (CGPoint p : {CGPointMake(0, 0), CGPointMake(3.25, -7), CGPointMake(100, 40)}) {
      expectPoint(leaf->convertToNodeSpace(leaf->convertToWorldSpace(p)), p.x, p.y);
      expectPoint(leaf->convertToNodeSpaceAR(leaf->convertToWorldSpaceAR(p)), p.x, p.y);
    }
    // The anchor point seen from the world is the origin of the anchor-relative space.
    CGPoint anchorInWorld = leaf->convertToWorldSpace(CGPointMake(8, 4));
    expectPoint(leaf->convertToNodeSpaceAR(anchorInWorld), 0, 0);
  }
}

TEST_F(NodeGeometry, WorldSpaceMatchesHandComputedPositions) {
  for (double s : {1.0, 2.0}) {
    SCOPED_TRACE(::testing::Message() << "scale " << s);
    setScale(s);
    CCNode* parent = CCNode::node();
    parent->setPosition(CGPointMake(100, 100));
    parent->setRotation(90);  // clockwise on screen
    parent->setScale(2);
    CCNode* child = CCNode::node();
    child->setPosition(CGPointMake(10, 0));
    parent->addChild(child);
    // The child's origin: (10, 0) scaled by 2, turned clockwise to (0, -20), moved by (100, 100).
    expectPoint(child->convertToWorldSpace(CGPointZero), 100, 80, 1e-4);
    // The child's (0, 1) doubles to (0, 2), turns clockwise to (2, 0), and lands at (102, 80).
    expectPoint(child->convertToWorldSpace(CGPointMake(0, 1)), 102, 80, 1e-4);
    expectPoint(parent->convertToNodeSpace(CGPointMake(100, 80)), 10, 0, 1e-4);
  }
}

TEST_F(NodeGeometry, ScaleAssertsWhenTheFactorsDiffer) {
  CCNode* n = CCNode::node();
  n->setScale(3);
  EXPECT_EQ(n->scale(), 3.0f);
  n->setScaleY(2);
  expectAssertion([&] { n->scale(); }, "CCNode#scale. ScaleX != ScaleY. Don't know which one to return");
}

TEST_F(NodeGeometry, DrawnModelViewIsTheAffineTransformOfTheChain) {
  ASSERT_NE(vardle::test::sharedGL(), nullptr);
  for (double s : {1.0, 2.0}) {
    SCOPED_TRACE(::testing::Message() << "scale " << s);
    setScale(s);
    CCNode* parent = CCNode::node();
    parent->setPosition(CGPointMake(5, 2.5));
    parent->setScale(2);
    Inspect* child = Inspect::make();
    child->setPosition(CGPointMake(1.5, 0));
    child->setRotation(90);
    child->setVertexZ(0.5f);
    parent->addChild(child);

    glMatrixMode(GL_MODELVIEW);
    // Starting from the identity leaves only the chain's transforms in the matrix that draw reads.
    glLoadIdentity();
    parent->visit();
    // A point (x, y) of the child in pixels: turned clockwise to (y, -x), moved by (1.5 s, 0), doubled, moved by
    // (5 s, 2.5 s): (2y + 8 s, -2x + 2.5 s). So a = 0, b = -2, c = 2, d = 0, tx = 8 s, ty = 2.5 s; the vertex z is
    // 0.5 s pixels (the parent's scale leaves z alone).
    const GLfloat* m = child->drawnMatrix;
    const float fs = static_cast<float>(s);
    const float expected[16] = {0, -2, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 8 * fs, 2.5f * fs, 0.5f * fs, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-5) << "element " << i;

    // The same matrix as the node's world transform.
    CGAffineTransform world = child->nodeToWorldTransform();
    EXPECT_NEAR(m[0], world.a, 1e-6);
    EXPECT_NEAR(m[1], world.b, 1e-6);
    EXPECT_NEAR(m[4], world.c, 1e-6);
    EXPECT_NEAR(m[5], world.d, 1e-6);
    EXPECT_NEAR(m[12], world.tx, 1e-5);
    EXPECT_NEAR(m[13], world.ty, 1e-5);
  }
}

TEST_F(NodeGeometry, CameraAppliesOnlyWhenDirty) {
  ASSERT_NE(vardle::test::sharedGL(), nullptr);
  Inspect* n = Inspect::make();
  // The first call creates the camera, which starts clean, so this visit applies no look-at and z
  // stays 0.
  n->camera();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  n->visit();
  EXPECT_EQ(n->drawnMatrix[14], 0.0f);
  // The defaults set again: dirty, and the look-at from just in front of the centre moves z by -FLT_EPSILON.
  n->camera()->setUpX(0, 1, 0);
  EXPECT_TRUE(n->camera()->dirty());
  n->visit();
  EXPECT_EQ(n->drawnMatrix[14], -FLT_EPSILON);
  EXPECT_EQ(n->drawnMatrix[0], 1.0f);
  EXPECT_EQ(n->drawnMatrix[5], 1.0f);
}

TEST_F(NodeGeometry, CameraKeepsPixelsAndAnswersPoints) {
  setScale(2);
  struct Open : CCCamera {
    float eyeXPixels() const { return eyeX_; }
    float eyeZPixels() const { return eyeZ_; }
  };
  Open* camera = os::create<Open>([](Open* c) { return c->init(); });
  // At scale 2 the stored eye z is still FLT_EPSILON, a value already in pixels.
  EXPECT_EQ(camera->eyeZPixels(), FLT_EPSILON);
  camera->setEyeX(1, 2, 3);
  camera->setCenterX(4, 5, 6);
  EXPECT_EQ(camera->eyeXPixels(), 2.0f);
  // The eye is stored in pixels: (1, 2, 3) at scale 2 keeps x 2 and z 6, and the getters divide
  // back to points.
  EXPECT_EQ(camera->eyeZPixels(), 6.0f);
  float x, y, z;
  camera->eyeX(&x, &y, &z);
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(y, 2.0f);
  EXPECT_EQ(z, 3.0f);
  camera->centerX(&x, &y, &z);
  EXPECT_EQ(z, 6.0f);
  // The description prints the centre in pixels, (4, 5, 6) times 2.
  EXPECT_EQ(camera->description(), os::format("<Open = %08X | center = (8.00,10.00,12.00)>", ccAddress(camera)));
  camera->restore();
  EXPECT_FALSE(camera->dirty());
  camera->eyeX(&x, &y, &z);
  EXPECT_EQ(x, 0.0f);
  // Restore puts FLT_EPSILON back in pixels, which reads in points as half of it.
  EXPECT_EQ(z, static_cast<float>(FLT_EPSILON / 2.0));
}

}  // namespace
