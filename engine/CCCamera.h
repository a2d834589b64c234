#pragma once
// The look-at camera a node can carry: an eye, a centre and an up vector. Once changed from the defaults the
// camera is dirty and the node applies it to its transform each time it is drawn. Eye and centre are kept in
// pixels; the accessors take and give points.

#include <string>

#include "os/foundation/Object.h"

class CCCamera : public os::Object {
 public:
  bool init();
  std::string description() const override;

  // Eye (0, 0, getZEye()), centre (0, 0, 0), up (0, 1, 0), not dirty.
  void restore();
  // When dirty, multiplies the current GL matrix by the look-at transform of eye, centre and up.
  void locate();
  // The default eye distance: FLT_EPSILON, just in front of the centre.
  static float getZEye();

  void setEyeX(float x, float y, float z);
  void setCenterX(float x, float y, float z);
  void setUpX(float x, float y, float z);
  void eyeX(float* x, float* y, float* z) const;
  void centerX(float* x, float* y, float* z) const;
  void upX(float* x, float* y, float* z) const;

  bool dirty() const { return dirty_; }
  void setDirty(bool dirty) { dirty_ = dirty; }

 protected:
  float eyeX_ = 0, eyeY_ = 0, eyeZ_ = 0;
  float centerX_ = 0, centerY_ = 0, centerZ_ = 0;
  float upX_ = 0, upY_ = 0, upZ_ = 0;
  bool dirty_ = false;
};
