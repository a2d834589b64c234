#pragma once
// A handle on one source of the sound engine, for callers that keep control of a sound after starting it. While
// the handle exists the engine never hands its source to another sound. The engine must outlive its handles.

#include <AL/al.h>

#include <cstdint>

#include "audio/CDAudioInterruptProtocol.h"
#include "audio/CDAudioTransportProtocol.h"
#include "os/foundation/Object.h"

class CDSoundEngine;

class CDSoundSource : public os::Object, public CDAudioTransportProtocol, public CDAudioInterruptProtocol {
 public:
  // Made only by CDSoundEngine::soundSourceForSound, which also locks the slot.
  bool init(ALuint theSourceId, int32_t index, CDSoundEngine* engine);

  void setPitch(float pitchValue);
  void setGain(float gainValue);
  void setPan(float panValue);
  void setLooping(bool newLoopingValue);
  bool isPlaying();
  float pitch();
  float pan();
  bool looping();
  float gain();

  bool stop() override;
  bool pause() override;
  bool rewind() override;
  bool play() override;

  void setSoundId(int32_t soundId);
  int32_t soundId() const { return _soundId; }
  float durationInSeconds();

  bool mute() override { return mute_; }
  void setMute(bool newMuteValue) override;
  bool enabled() override { return enabled_; }
  void setEnabled(bool enabledValue) override;

  int32_t lastError() const { return lastError_; }
  ALuint sourceId() const { return _sourceId; }
  int32_t sourceIndex() const { return _sourceIndex; }

 protected:
  ~CDSoundSource() override;

 private:
  friend class CDSoundEngine;

  int32_t lastError_ = 0;
  ALuint _sourceId = 0;
  int32_t _sourceIndex = -1;
  CDSoundEngine* _engine = nullptr;
  int32_t _soundId = -1;
  float _preMuteGain = 1.0f;
  bool enabled_ = true;
  bool mute_ = false;
};
