#pragma once
// A property modifier on the master gain of a CDSoundEngine.

#include "audio/CDPropertyModifier.h"

class CDSoundEngineFader : public CDPropertyModifier {
 public:
  void _setTargetProperty(float newVal) override;
  float _getTargetProperty() override;
  void _stopTarget() override;
  bool _allowableType(os::Object* object) const override;
};
