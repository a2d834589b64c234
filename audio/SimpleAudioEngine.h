#pragma once
// The one object through which the game makes sound: effects by file name (loaded on first use and kept until
// unloaded), background music, mute, enable and two volumes. Effects play in source group 0 of the sound engine.

#include <AL/al.h>

#include <cstdint>
#include <string>

#include "audio/CDAudioInterruptProtocol.h"
#include "os/foundation/Object.h"

class CDAudioManager;
class CDBufferManager;
class CDSoundEngine;
class CDSoundSource;

class SimpleAudioEngine : public os::Object, public CDAudioInterruptProtocol {
 public:
  // Creates the facade, and the audio manager with its configured mode when there is none yet.
  static SimpleAudioEngine* sharedEngine();
  // Releases the facade and the audio manager.
  static void end();

  // A second facade while the shared one exists fails the assertion of singletons.
  SimpleAudioEngine();
  bool init();

  void preloadBackgroundMusic(const std::string& filePath);
  void playBackgroundMusic(const std::string& filePath);
  void playBackgroundMusic(const std::string& filePath, bool loop);
  void stopBackgroundMusic();
  void pauseBackgroundMusic();
  void resumeBackgroundMusic();
  void rewindBackgroundMusic();
  bool isBackgroundMusicPlaying();
  bool willPlayBackgroundMusic();

  // The OpenAL source playing the effect, or kCDSoundNotPlayed / kCDNoSourceFree.
  ALuint playEffect(const std::string& filePath);
  ALuint playEffect(const std::string& filePath, float pitch, float pan, float gain);
  void stopEffect(ALuint soundId);
  void preloadEffect(const std::string& filePath);
  void unloadEffect(const std::string& filePath);

  bool mute() override { return mute_; }
  void setMute(bool muteValue) override;
  bool enabled() override { return enabled_; }
  void setEnabled(bool enabledValue) override;

  float backgroundMusicVolume();
  void setBackgroundMusicVolume(float volume);
  float effectsVolume();
  void setEffectsVolume(float volume);

  // A sound source on the effect, held until released; nullptr when the file cannot be loaded or no source is free.
  CDSoundSource* soundSourceForFile(const std::string& filePath);

 protected:
  ~SimpleAudioEngine() override;

 private:
  bool mute_ = false;
  bool enabled_ = true;
};
