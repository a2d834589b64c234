#pragma once
// A property modifier on the gain of a CDSoundSource.

#include "audio/CDPropertyModifier.h"

class CDSoundSourceFader : public CDPropertyModifier {
 public:
  void _setTargetProperty(float newVal) override;
  float _getTargetProperty() override;
  void _stopTarget() override;
  bool _allowableType(os::Object* object) const override;
};
