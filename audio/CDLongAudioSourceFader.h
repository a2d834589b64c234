#pragma once
// A property modifier on the volume of a CDLongAudioSource.

#include "audio/CDPropertyModifier.h"

class CDLongAudioSourceFader : public CDPropertyModifier {
 public:
  void _setTargetProperty(float newVal) override;
  float _getTargetProperty() override;
  void _stopTarget() override;
  bool _allowableType(os::Object* object) const override;
};
