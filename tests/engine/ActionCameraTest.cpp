#include <gtest/gtest.h>

#include <cmath>

#include "engine/CCActionCamera.h"
#include "engine/CCCamera.h"
#include "tests/engine/ActionTestSupport.h"

namespace {

constexpr float kEye = 1.1920929e-07f;

class CameraActions : public vardle::test::EngineTest {
 protected:
  static void expectEye(CCNode* node, float x, float y, float z) {
    float ex, ey, ez;
    node->camera()->eyeX(&ex, &ey, &ez);
    EXPECT_NEAR(ex, x, 1e-12);
    EXPECT_NEAR(ey, y, 1e-12);
    EXPECT_NEAR(ez, z, 1e-12);
  }
};

TEST_F(CameraActions, OrbitSwingsTheEyeAroundTheRecordedCentre) {
  CCNode* node = CCNode::node();
  auto* orbit = CCOrbitCamera::actionWithDuration(1, 1, 0, 0, 90, 0, 0);
  orbit->startWithTarget(node);
  orbit->update(1);
  expectEye(node, kEye, 0, 0);
  EXPECT_TRUE(node->camera()->dirty());

  // At the start the eye lies at the starting angles, wherever the camera had been moved before.
  node->camera()->setEyeX(100, 50, 3);
  node->camera()->setCenterX(0.5f, 0, 0);
  auto* sideways = CCOrbitCamera::actionWithDuration(1, 2, 2, 90, 0, 90, 90);
  sideways->startWithTarget(node);
  sideways->update(0);
  float ex, ey, ez;
  node->camera()->eyeX(&ex, &ey, &ez);
  EXPECT_FLOAT_EQ(ex, 0.5f);  // the radius (2 eye units) is lost next to the centre's x
  EXPECT_NEAR(ey, 2 * kEye, 1e-12);
  // Half-way the radius has grown to 3 units and the azimuth turned to 135 degrees.
  sideways->update(0.5f);
  node->camera()->eyeX(&ex, &ey, &ez);
  EXPECT_NEAR(ey, 3 * kEye * std::sin(135 * 0.017453292f), 1e-12);
  float cx, cy, cz;
  node->camera()->centerX(&cx, &cy, &cz);
  EXPECT_EQ(cx, 0.5f);  // the centre stays
}

TEST_F(CameraActions, SphericalCoordinatesOfTheCamera) {
  struct Case {
    float eye[3];
    float radius, zenith, azimuth;
  };
  const Case cases[] = {
      // Eye and centre in one place: no division by zero, a radius of one unit.
      {{0, 0, 0}, 1, 1.5707964f, 0},
      // Straight above the centre: zenith and azimuth 0.
      {{0, 0, 2 * kEye}, 2, 0, 0},
      {{0, 3 * kEye, 0}, 3, 1.5707964f, 1.5707964f},
      // Negative x mirrors the azimuth.
      {{-kEye, 0, 0}, 1, 1.5707964f, 3.1415927f},
  };
  for (const Case& c : cases) {
    CCNode* node = CCNode::node();
    node->camera()->setEyeX(c.eye[0], c.eye[1], c.eye[2]);
    auto* orbit = CCOrbitCamera::actionWithDuration(1, 1, 0, 0, 0, 0, 0);
    orbit->startWithTarget(node);
    float radius = -1, zenith = -1, azimuth = -1;
    orbit->sphericalRadius(&radius, &zenith, &azimuth);
    EXPECT_FLOAT_EQ(radius, c.radius);
    EXPECT_FLOAT_EQ(zenith, c.zenith);
    EXPECT_FLOAT_EQ(azimuth, c.azimuth);
  }
}

TEST_F(CameraActions, ReverseRunsTheOrbitBackwardsAndCopiesKeepTheValues) {
  CCNode* node = CCNode::node();
  auto* orbit = CCOrbitCamera::actionWithDuration(2, 1, 0, 0, 90, 0, 0);
  CCActionInterval* back = orbit->reverse();
  EXPECT_TRUE(os::isKind<CCReverseTime>(back));
  EXPECT_EQ(back->duration(), 2);
  back->startWithTarget(node);
  back->update(0);
  expectEye(node, kEye, 0, 0);  // the end angles first
  back->update(1);
  expectEye(node, 0, 0, kEye);

  auto* copy = os::autorelease(static_cast<CCOrbitCamera*>(orbit->copy()));
  EXPECT_EQ(copy->duration(), 2);
  copy->startWithTarget(node);
  copy->update(1);
  expectEye(node, kEye, 0, 0);
}

}  // namespace
