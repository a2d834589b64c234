/*
 * Moves a node's camera instead of the node. At start CCActionCamera saves the camera's centre,
 * eye and up vectors. On each update CCOrbitCamera places the eye on a sphere around that saved
 * centre, and the radius and both angles move linearly with t. Angles are given in degrees and
 * turned into radians: the deltas in init, the starting angles at start.
 */
#include "engine/CCActionCamera.h"

#include <cmath>

#include "engine/CCCamera.h"
#include "engine/CCNode.h"

namespace {
constexpr float kPi = 3.1415927f;
}

// ---- CCActionCamera

void CCActionCamera::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  CCCamera* camera = target_->camera();
  camera->centerX(&centerXOrig_, &centerYOrig_, &centerZOrig_);
  camera->eyeX(&eyeXOrig_, &eyeYOrig_, &eyeZOrig_);
  camera->upX(&upXOrig_, &upYOrig_, &upZOrig_);
}

// CCOrbitCamera does not override this, so a reversed orbit is the same orbit played through
// CCReverseTime, not a new orbit with negated deltas.
CCActionInterval* CCActionCamera::reverse() { return CCReverseTime::actionWithAction(this); }

// ---- CCOrbitCamera

CCOrbitCamera* CCOrbitCamera::actionWithDuration(float duration, float radius, float deltaRadius, float angleZ,
                                                 float deltaAngleZ, float angleX, float deltaAngleX) {
  return os::create<CCOrbitCamera>([&](CCOrbitCamera* a) {
    return a->initWithDuration(duration, radius, deltaRadius, angleZ, deltaAngleZ, angleX, deltaAngleX);
  });
}

bool CCOrbitCamera::initWithDuration(float duration, float radius, float deltaRadius, float angleZ,
                                     float deltaAngleZ, float angleX, float deltaAngleX) {
  if (!CCActionInterval::initWithDuration(duration)) return false;
  radius_ = radius;
  deltaRadius_ = deltaRadius;
  angleZ_ = angleZ;
  deltaAngleZ_ = deltaAngleZ;
  angleX_ = angleX;
  deltaAngleX_ = deltaAngleX;
  radDeltaZ_ = CC_DEGREES_TO_RADIANS(deltaAngleZ);
  radDeltaX_ = CC_DEGREES_TO_RADIANS(deltaAngleX);
  return true;
}

CCAction* CCOrbitCamera::copyWithZone(void*) const {
  return newOfSameClass<CCOrbitCamera>([&](CCOrbitCamera* a) {
    return a->initWithDuration(duration_, radius_, deltaRadius_, angleZ_, deltaAngleZ_, angleX_, deltaAngleX_);
  });
}

void CCOrbitCamera::startWithTarget(CCNode* target) {
  CCActionCamera::startWithTarget(target);
  radZ_ = CC_DEGREES_TO_RADIANS(angleZ_);
  radX_ = CC_DEGREES_TO_RADIANS(angleX_);
}

void CCOrbitCamera::update(float t) {
  // The radius is scaled by the default eye distance, so radius 1 with deltaRadius 0 keeps that
  // distance. Example: angleZ 0, deltaAngleZ 90 and angleX 0 give za from 0 to pi/2. The eye then
  // moves from straight above the centre on z at t 0 to the +x side at t 1.
  float r = (radius_ + deltaRadius_ * t) * CCCamera::getZEye();
  float za = radZ_ + radDeltaZ_ * t;
  float xa = radX_ + radDeltaX_ * t;
  float i = r * std::sin(za) * std::cos(xa) + centerXOrig_;
  float j = r * std::sin(za) * std::sin(xa) + centerYOrig_;
  float k = r * std::cos(za) + centerZOrig_;
  target_->camera()->setEyeX(i, j, k);
}

void CCOrbitCamera::sphericalRadius(float* radius, float* zenith, float* azimuth) {
  float ex, ey, ez, cx, cy, cz;
  CCCamera* camera = target_->camera();
  camera->eyeX(&ex, &ey, &ez);
  camera->centerX(&cx, &cy, &cz);
  float x = ex - cx;
  float y = ey - cy;
  float z = ez - cz;
  float r = std::sqrt(x * x + y * y + z * z);
  float s = std::sqrt(x * x + y * y);
  // An eye straight above or below the centre (s 0) or on it (r 0) would divide by zero below, so
  // the eye distance stands in. This gives azimuth 0, and zenith pi/2 when r is 0. asin only
  // reaches -pi/2 to pi/2, so for x < 0 the angle is mirrored as pi minus it.
  if (s == 0) s = CCCamera::getZEye();
  if (r == 0) r = CCCamera::getZEye();
  *zenith = std::acos(z / r);
  *azimuth = x < 0 ? kPi - std::asin(y / s) : std::asin(y / s);
  *radius = r / CCCamera::getZEye();
}
