/*
 * Controls one OpenAL source by its id: each setter and getter calls the matching alSource
 * function, then stores alGetError in lastError_, so lastError() reports only the latest call.
 * Muting is kept here, not in OpenAL: while mute_ is set, gain reads and writes go to _preMuteGain
 * and the source stays at zero. A disabled handle refuses play and is stopped on disabling; sound
 * attachment and duration go through the engine given to init.
 */
#include "audio/CDSoundSource.h"

#include <AL/alc.h>

#include "audio/CDConfig.h"
#include "audio/CDSoundEngine.h"
#include "os/foundation/NotificationCenter.h"

bool CDSoundSource::init(ALuint theSourceId, int32_t index, CDSoundEngine* engine) {
  _sourceId = theSourceId;
  _sourceIndex = index;
  _engine = engine;
  enabled_ = true;
  mute_ = false;
  // mute_ is cleared first so that gain() reads the source's real AL_GAIN rather than the default
  // _preMuteGain.
  _preMuteGain = gain();
  return true;
}

CDSoundSource::~CDSoundSource() {
  if (_engine) _engine->_soundSourcePreRelease(this);
}

void CDSoundSource::setPitch(float pitchValue) {
  alSourcef(_sourceId, AL_PITCH, pitchValue);
  lastError_ = alGetError();
}

void CDSoundSource::setGain(float gainValue) {
  // While muted the new gain is only remembered, and the source stays silent; unmuting applies it.
  if (mute_) {
    _preMuteGain = gainValue;
    return;
  }
  alSourcef(_sourceId, AL_GAIN, gainValue);
  lastError_ = alGetError();
}

void CDSoundSource::setPan(float panValue) {
  alSource3f(_sourceId, AL_POSITION, panValue, 0.0f, 0.0f);
  lastError_ = alGetError();
}

void CDSoundSource::setLooping(bool newLoopingValue) {
  alSourcei(_sourceId, AL_LOOPING, newLoopingValue ? AL_TRUE : AL_FALSE);
  lastError_ = alGetError();
}

bool CDSoundSource::isPlaying() {
  ALint state = AL_STOPPED;
  alGetSourcei(_sourceId, AL_SOURCE_STATE, &state);
  lastError_ = alGetError();
  return state == AL_PLAYING;
}

float CDSoundSource::pitch() {
  ALfloat value = 1.0f;
  alGetSourcef(_sourceId, AL_PITCH, &value);
  lastError_ = alGetError();
  return value;
}

float CDSoundSource::pan() {
  ALfloat x = 0.0f, y = 0.0f, z = 0.0f;
  alGetSource3f(_sourceId, AL_POSITION, &x, &y, &z);
  lastError_ = alGetError();
  // Only x carries the pan; setPan writes y and z as 0.
  return x;
}

bool CDSoundSource::looping() {
  ALint value = AL_FALSE;
  alGetSourcei(_sourceId, AL_LOOPING, &value);
  lastError_ = alGetError();
  return value != 0;
}

float CDSoundSource::gain() {
  if (mute_) return _preMuteGain;
  ALfloat value = 0.0f;
  alGetSourcef(_sourceId, AL_GAIN, &value);
  lastError_ = alGetError();
  return value;
}

bool CDSoundSource::stop() {
  alSourceStop(_sourceId);
  lastError_ = alGetError();
  return lastError_ == AL_NO_ERROR;
}

bool CDSoundSource::pause() {
  alSourcePause(_sourceId);
  lastError_ = alGetError();
  return lastError_ == AL_NO_ERROR;
}

bool CDSoundSource::rewind() {
  alSourceRewind(_sourceId);
  lastError_ = alGetError();
  return lastError_ == AL_NO_ERROR;
}

bool CDSoundSource::play() {
  // A disabled handle answers false without calling OpenAL.
  if (!enabled_) return false;
  alSourcePlay(_sourceId);
  lastError_ = alGetError();
  if (lastError_ == AL_NO_ERROR) return true;
  // Playing fails this way when an audio interruption took the context away: the audio manager restores it.
  if (alcGetCurrentContext() == nullptr) {
    os::NotificationCenter::defaultCenter()->postNotification(kCDN_BadAlContext);
  }
  return false;
}

void CDSoundSource::setSoundId(int32_t soundId) {
  // _soundId is not written here; with no engine the call does nothing.
  if (_engine) _engine->_soundSourceAttachToBuffer(this, soundId);
}

float CDSoundSource::durationInSeconds() {
  return _engine ? _engine->bufferDurationInSeconds(_soundId) : -1.0f;
}

void CDSoundSource::setMute(bool newMuteValue) {
  if (newMuteValue == mute_) return;
  // Order matters: muting reads the gain before mute_ is set, so the source itself is read and
  // then zeroed; unmuting clears mute_ first so setGain writes through. Example: gain 0.8, mute,
  // setGain(0.5), unmute leaves the source at 0.5.
  if (newMuteValue) {
    _preMuteGain = gain();
    setGain(0.0f);
    mute_ = true;
  } else {
    mute_ = false;
    setGain(_preMuteGain);
  }
}

void CDSoundSource::setEnabled(bool enabledValue) {
  if (enabledValue == enabled_) return;
  enabled_ = enabledValue;
  // Re-enabling does not restart the sound.
  if (!enabled_) stop();
}
