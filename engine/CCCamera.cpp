/*
 * Keeps a look-at camera's eye, centre and up vector, and applies them to the GL matrix only after
 * they change. Each setter marks the camera dirty and notes a scene change. restore returns to the
 * defaults and clears the flag.
 */
#include "engine/CCCamera.h"

#include <cfloat>

#include "engine/CCNode.h"
#include "engine/ccMacros.h"
#include "engine/platform/glu.h"
#include "os/foundation/Assert.h"

bool CCCamera::init() {
  // A new camera starts at the defaults and not dirty, so locate does nothing until a setter runs.
  restore();
  return true;
}

std::string CCCamera::description() const {
  return os::format("<%s = %08X | center = (%.2f,%.2f,%.2f)>", ccClassName(this).c_str(), ccAddress(this),
                    centerX_, centerY_, centerZ_);
}

void CCCamera::restore() {
  eyeX_ = eyeY_ = 0;
  eyeZ_ = getZEye();
  centerX_ = centerY_ = centerZ_ = 0;
  upX_ = 0;
  upY_ = 1;
  upZ_ = 0;
  dirty_ = false;
}

void CCCamera::locate() {
  if (dirty_) ccGLLookAt(eyeX_, eyeY_, eyeZ_, centerX_, centerY_, centerZ_, upX_, upY_, upZ_);
}

float CCCamera::getZEye() { return FLT_EPSILON; }

void CCCamera::setEyeX(float x, float y, float z) {
  // Points become pixels: with a scale factor of 2, eye (10, 20, 30) is stored as (20, 40, 60),
  // and eyeX gives (10, 20, 30) back.
  eyeX_ = static_cast<float>(x * ccContentScaleFactor);
  eyeY_ = static_cast<float>(y * ccContentScaleFactor);
  eyeZ_ = static_cast<float>(z * ccContentScaleFactor);
  dirty_ = true;
  CCNode::noteSceneChange();
}

void CCCamera::setCenterX(float x, float y, float z) {
  centerX_ = static_cast<float>(x * ccContentScaleFactor);
  centerY_ = static_cast<float>(y * ccContentScaleFactor);
  centerZ_ = static_cast<float>(z * ccContentScaleFactor);
  dirty_ = true;
  CCNode::noteSceneChange();
}

void CCCamera::setUpX(float x, float y, float z) {
  // The up vector is a direction, not a position, so it is stored unscaled.
  upX_ = x;
  upY_ = y;
  upZ_ = z;
  dirty_ = true;
  CCNode::noteSceneChange();
}

void CCCamera::eyeX(float* x, float* y, float* z) const {
  *x = static_cast<float>(eyeX_ / ccContentScaleFactor);
  *y = static_cast<float>(eyeY_ / ccContentScaleFactor);
  *z = static_cast<float>(eyeZ_ / ccContentScaleFactor);
}

void CCCamera::centerX(float* x, float* y, float* z) const {
  *x = static_cast<float>(centerX_ / ccContentScaleFactor);
  *y = static_cast<float>(centerY_ / ccContentScaleFactor);
  *z = static_cast<float>(centerZ_ / ccContentScaleFactor);
}

void CCCamera::upX(float* x, float* y, float* z) const {
  *x = upX_;
  *y = upY_;
  *z = upZ_;
}
