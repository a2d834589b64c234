/*
 * Fades a CDLongAudioSource by setting its volume, and pauses it as the stop action.
 */
#include "audio/CDLongAudioSourceFader.h"

#include "audio/CDLongAudioSource.h"

void CDLongAudioSourceFader::_setTargetProperty(float newVal) {
  if (auto* t = targetAs<CDLongAudioSource>()) t->setVolume(newVal);
}

float CDLongAudioSourceFader::_getTargetProperty() {
  auto* t = targetAs<CDLongAudioSource>();
  // With no target, or a target of another class, the fader reads 0 and does nothing on set or
  // stop.
  return t ? t->volume() : 0.0f;
}

void CDLongAudioSourceFader::_stopTarget() {
  if (auto* t = targetAs<CDLongAudioSource>()) t->pause();
}

bool CDLongAudioSourceFader::_allowableType(os::Object* object) const { return os::isKind<CDLongAudioSource>(object); }
