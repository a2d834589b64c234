#pragma once
// Camera actions: interval actions that move a node's look-at camera instead of the node. CCActionCamera records
// the camera's eye, centre and up at start; CCOrbitCamera swings the eye round the centre on a sphere, changing the
// radius and two angles linearly. Radii are in units of the camera's default eye distance, so a radius of 1 turns
// only the direction of view.

#include "engine/CCActionInterval.h"

class CCActionCamera : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCActionCamera)

  void startWithTarget(CCNode* target) override;
  // A CCReverseTime of this action.
  CCActionInterval* reverse() override;

 protected:
  float centerXOrig_ = 0, centerYOrig_ = 0, centerZOrig_ = 0;
  float eyeXOrig_ = 0, eyeYOrig_ = 0, eyeZOrig_ = 0;
  float upXOrig_ = 0, upYOrig_ = 0, upZOrig_ = 0;
};

class CCOrbitCamera : public CCActionCamera {
 public:
  CC_ACTION_ALLOC(CCOrbitCamera)
  using CCActionCamera::initWithDuration;

  // Angles in degrees: the zenith from the z axis, the azimuth in the x-y plane from the x axis.
  static CCOrbitCamera* actionWithDuration(float duration, float radius, float deltaRadius, float angleZ,
                                           float deltaAngleZ, float angleX, float deltaAngleX);
  virtual bool initWithDuration(float duration, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                                float angleX, float deltaAngleX);
  CCAction* copyWithZone(void* zone) const override;

  void startWithTarget(CCNode* target) override;
  void update(float t) override;

  // The spherical coordinates of the target's camera now: radius in eye-distance units, angles in radians.
  void sphericalRadius(float* radius, float* zenith, float* azimuth);

 protected:
  float radius_ = 0;
  float deltaRadius_ = 0;
  float angleZ_ = 0;
  float deltaAngleZ_ = 0;
  float angleX_ = 0;
  float deltaAngleX_ = 0;
  float radZ_ = 0;
  float radDeltaZ_ = 0;
  float radX_ = 0;
  float radDeltaX_ = 0;
};
