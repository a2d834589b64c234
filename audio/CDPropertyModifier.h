#pragma once
// Drives one float property of an audio object from a start to an end value through an interpolator. The caller
// supplies the fraction (for instance elapsed time over duration); a fraction of 1.0 or more lands exactly on the
// end value and, when asked, stops the target. Subclasses name the property and the stop.

#include <cstdint>

#include "audio/CDFloatInterpolator.h"
#include "os/foundation/Object.h"

class CDPropertyModifier : public os::Object {
 public:
  // Retains the target; its class is not checked.
  bool init(os::Object* theTarget, int32_t type, float startVal, float endVal);

  void modify(float t);

  float startValue() const { return startValue_; }
  void setStartValue(float value);
  float endValue() const { return endValue_; }
  void setEndValue(float value);
  int32_t interpolationType() const { return interpolator->interpolationType(); }
  void setInterpolationType(int32_t type) { interpolator->setInterpolationType(type); }
  bool stopTargetWhenComplete() const { return stopTargetWhenComplete_; }
  void setStopTargetWhenComplete(bool value) { stopTargetWhenComplete_ = value; }

  virtual void _setTargetProperty(float) {}
  virtual float _getTargetProperty() { return 0.0f; }
  virtual void _stopTarget() {}
  // Whether an object is of the kind the modifier drives.
  virtual bool _allowableType(os::Object*) const { return true; }

 protected:
  template <class T>
  T* targetAs() const {
    return dynamic_cast<T*>(target.get());
  }

 private:
  os::Ref<CDFloatInterpolator> interpolator;
  float startValue_ = 0.0f;
  float endValue_ = 0.0f;
  os::Ref<os::Object> target;
  bool stopTargetWhenComplete_ = false;
};
