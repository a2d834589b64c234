/*
 * Points the property modifier at a CDSoundEngine. The modified property is the engine's master
 * gain, stopping the target stops all of its sounds, and only engines are accepted as targets.
 */
#include "audio/CDSoundEngineFader.h"

#include "audio/CDSoundEngine.h"

void CDSoundEngineFader::_setTargetProperty(float newVal) {
  if (auto* t = targetAs<CDSoundEngine>()) t->setMasterGain(newVal);
}

float CDSoundEngineFader::_getTargetProperty() {
  auto* t = targetAs<CDSoundEngine>();
  return t ? t->masterGain() : 0.0f;
}

void CDSoundEngineFader::_stopTarget() {
  if (auto* t = targetAs<CDSoundEngine>()) t->stopAllSounds();
}

bool CDSoundEngineFader::_allowableType(os::Object* object) const { return os::isKind<CDSoundEngine>(object); }
