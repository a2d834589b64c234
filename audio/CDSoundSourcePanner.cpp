/*
 * Lets a property modifier drive a CDSoundSource's pan (its x position) and stop it; with no
 * target the hooks do nothing or read 0.
 */
#include "audio/CDSoundSourcePanner.h"

#include "audio/CDSoundSource.h"

void CDSoundSourcePanner::_setTargetProperty(float newVal) {
  if (auto* t = targetAs<CDSoundSource>()) t->setPan(newVal);
}

float CDSoundSourcePanner::_getTargetProperty() {
  auto* t = targetAs<CDSoundSource>();
  return t ? t->pan() : 0.0f;
}

void CDSoundSourcePanner::_stopTarget() {
  if (auto* t = targetAs<CDSoundSource>()) t->stop();
}

bool CDSoundSourcePanner::_allowableType(os::Object* object) const { return os::isKind<CDSoundSource>(object); }
