#pragma once
// One long sound file (music) played through the system's long-sound player, which streams and decodes the file
// itself. Volume, mute, enable and loop count belong to the source and survive a change of file.

#include <cstdint>
#include <string>

#include "audio/CDAudioInterruptProtocol.h"
#include "audio/CDLongAudioSourceDelegate.h"
#include "os/foundation/Object.h"
#include "os/media/AudioPlayer.h"

// Load states.
constexpr int32_t kLAS_Init = 0;    // nothing loaded
constexpr int32_t kLAS_Loaded = 1;  // a file is loaded and its player works

class CDLongAudioSource : public os::Object, public os::AudioPlayerDelegate, public CDAudioInterruptProtocol {
 public:
  bool init();

  // Loads the file (a bundle name or a path); the file already loaded is rewound instead of reloaded.
  void load(const std::string& filePath);
  void play();
  void stop();
  void pause();
  void rewind();
  // Plays whether enabled or not.
  void resume();
  bool isPlaying();

  float volume() const { return volume_; }
  void setVolume(float newVolume);
  bool mute() override { return mute_; }
  void setMute(bool muteValue) override;
  bool enabled() override { return enabled_; }
  void setEnabled(bool enabledValue) override;
  int64_t numberOfLoops() const { return numberOfLoops_; }
  void setNumberOfLoops(int64_t loops);

  void audioPlayerDidFinishPlaying(os::AudioPlayer* player, bool flag) override;
  void audioPlayerBeginInterruption(os::AudioPlayer* player) override;
  void audioPlayerEndInterruption(os::AudioPlayer* player) override;

  os::AudioPlayer* audioSourcePlayer() const { return audioSourcePlayer_.get(); }
  const std::string& audioSourceFilePath() const { return audioSourceFilePath_; }
  CDLongAudioSourceDelegate* delegate() const { return delegate_; }
  void setDelegate(CDLongAudioSourceDelegate* delegate) { delegate_ = delegate; }
  bool backgroundMusic() const { return backgroundMusic_; }
  void setBackgroundMusic(bool value) { backgroundMusic_ = value; }
  int32_t state() const { return state_; }

  // Kept by the audio manager across the application's resignation.
  bool systemPaused = false;        // stopped at resign while playing, to be resumed at return
  double systemPauseLocation = 0;  // the player's time at that moment

 protected:
  ~CDLongAudioSource() override;

 private:
  os::Ref<os::AudioPlayer> audioSourcePlayer_;
  std::string audioSourceFilePath_;
  int64_t numberOfLoops_ = 0;
  float volume_ = 1.0f;
  CDLongAudioSourceDelegate* delegate_ = nullptr;
  bool mute_ = false;
  bool enabled_ = true;
  bool backgroundMusic_ = false;
  int32_t state_ = kLAS_Init;
};
