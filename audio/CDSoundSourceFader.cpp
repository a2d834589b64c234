/*
 * Lets a property modifier drive a CDSoundSource's gain and stop it; with no target from targetAs
 * the hooks do nothing or read 0.
 */
#include "audio/CDSoundSourceFader.h"

#include "audio/CDSoundSource.h"

void CDSoundSourceFader::_setTargetProperty(float newVal) {
  if (auto* t = targetAs<CDSoundSource>()) t->setGain(newVal);
}

float CDSoundSourceFader::_getTargetProperty() {
  auto* t = targetAs<CDSoundSource>();
  return t ? t->gain() : 0.0f;
}

void CDSoundSourceFader::_stopTarget() {
  if (auto* t = targetAs<CDSoundSource>()) t->stop();
}

bool CDSoundSourceFader::_allowableType(os::Object* object) const { return os::isKind<CDSoundSource>(object); }
