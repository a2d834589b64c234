/*
 * Lets a property modifier drive a CDSoundSource's pitch and stop it; with no target the hooks do
 * nothing or read 0, not the neutral pitch 1.
 */
#include "audio/CDSoundSourcePitchBender.h"

#include "audio/CDSoundSource.h"

void CDSoundSourcePitchBender::_setTargetProperty(float newVal) {
  if (auto* t = targetAs<CDSoundSource>()) t->setPitch(newVal);
}

float CDSoundSourcePitchBender::_getTargetProperty() {
  auto* t = targetAs<CDSoundSource>();
  return t ? t->pitch() : 0.0f;
}

void CDSoundSourcePitchBender::_stopTarget() {
  if (auto* t = targetAs<CDSoundSource>()) t->stop();
}

bool CDSoundSourcePitchBender::_allowableType(os::Object* object) const { return os::isKind<CDSoundSource>(object); }
