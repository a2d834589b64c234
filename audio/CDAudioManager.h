#pragma once
// The audio engine's root object, one per process: chooses the audio-session category from a session mode
// configured before first use, owns the sound engine and two long-audio channels (channel 0 plays background
// music), follows the application's resign, become-active and terminate notifications by a resign behaviour, and
// recovers the sound after an audio-session interruption.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "audio/CDAudioInterruptProtocol.h"
#include "audio/CDLongAudioSource.h"
#include "audio/CDLongAudioSourceDelegate.h"
#include "audio/CDSoundEngine.h"
#include "os/foundation/Object.h"
#include "os/foundation/Selector.h"
#include "os/media/AudioSession.h"

// Session modes.
enum : int32_t {
  kCDAudioModeEffectsOnly = 0,                // mixes with other audio, never plays music
  kCDAudioModeEffectsAndMusic = 1,            // plays alone, with music
  kCDAudioModeMusicUnlessOtherAudio = 2,      // music only when no other program plays (the default)
  kCDAudioModeMediaPlayback = 3,              // plays alone, with music, also when the device is silenced
  kCDAudioModePlayAndRecord = 4,              // plays and records
};

// What happens to the long-audio channels when the application resigns active.
enum : int32_t {
  kCDResignDoNothing = 0,
  kCDResignPauseAndResume = 1,  // channels playing at resign are stopped and resumed at return
  kCDResignStop = 2,
};

// Life of the shared manager.
enum : int32_t {
  kCDManagerNotCreated = 0,
  kCDManagerBeingCreated = 1,
  kCDManagerCreated = 2,
};

// Long-audio channels.
enum : int32_t {
  kCDChannelBackgroundMusic = 0,
  kCDChannelSecond = 1,
};

// Application notifications the manager follows when it handles resignation itself.
inline constexpr const char* kCDApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kCDApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kCDApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";

class CDAudioManager : public os::Object,
                       public CDLongAudioSourceDelegate,
                       public CDAudioInterruptProtocol,
                       public os::AudioSessionDelegate {
 public:
  // The shared manager, created with the configured mode (kCDAudioModeMusicUnlessOtherAudio when none was) on
  // first use, which posts "kCDN_AudioManagerInitialised".
  static CDAudioManager* sharedManager();
  static int32_t sharedManagerState();
  // Creates the shared manager on a background thread, unless it exists or is being created.
  static void initAsynchronously(int32_t mode);
  // Records the session mode of the manager yet to be created.
  static void configure(int32_t mode);
  // Releases the shared manager; the next sharedManager() makes a new one.
  static void end();

  // What the manager does between retries of activating the session after an interruption: the default sleeps
  // briefly on the calling thread. Tests install one that only counts (or ends the interruption).
  static void setSessionRetrySleep(std::function<void(double seconds)> sleep);
  static constexpr int kSessionRetries = 10;
  static constexpr double kSessionRetryDelay = 0.02;

  // Forgets the configured mode and the manager state, releasing any manager (tests).
  static void _resetClassState();

  // A second manager while the shared one exists fails the assertion of singletons.
  CDAudioManager();
  bool init(int32_t mode);

  bool audioSessionSetActive(bool active);
  bool audioSessionSetCategory(const std::string& category);
  bool isOtherAudioPlaying();
  void setMode(int32_t mode);
  void badAlContextHandler();

  CDLongAudioSource* audioSourceForChannel(int32_t channel);
  CDLongAudioSource* audioSourceLoad(const std::string& filePath, int32_t channel);
  bool isBackgroundMusicPlaying();
  bool isDeviceMuted();

  bool mute() override { return _mute; }
  void setMute(bool muteValue) override;
  bool enabled() override { return enabled_; }
  void setEnabled(bool enabledValue) override;

  CDLongAudioSource* backgroundMusic() const { return backgroundMusic_; }
  void preloadBackgroundMusic(const std::string& filePath);
  void playBackgroundMusic(const std::string& filePath, bool loop);
  void stopBackgroundMusic();
  void pauseBackgroundMusic();
  void rewindBackgroundMusic();
  void resumeBackgroundMusic();
  // The listener is not retained; the selector takes no argument.
  void setBackgroundMusicCompletionListener(os::Object* listener, os::Selector selector);

  void setResignBehavior(int32_t resignBehavior, bool autoHandle);
  void applicationWillResignActive();
  void applicationDidBecomeActive();
  void applicationWillTerminate();

  void cdAudioSourceDidFinishPlaying(CDLongAudioSource* audioSource) override;

  // The audio session's delegate calls.
  void beginInterruption() override;
  void endInterruption() override;
  void endInterruptionWithFlags(uint32_t flags) override;
  void audioSessionInterrupted();
  void audioSessionResumed();

  CDSoundEngine* soundEngine() const { return soundEngine_; }
  bool willPlayBackgroundMusic() const { return willPlayBackgroundMusic_; }
  int32_t mode() const { return _mode; }
  int32_t resignBehavior() const { return _resignBehavior; }
  const std::string& audioSessionCategory() const { return _audioSessionCategory; }

 protected:
  ~CDAudioManager() override;

 private:
  os::Ref<CDSoundEngine> soundEngine_;
  CDLongAudioSource* backgroundMusic_ = nullptr;  // channel 0, held by the channel array
  std::vector<os::Ref<CDLongAudioSource>> audioSourceChannels;
  std::string _audioSessionCategory;
  bool _audioWasPlayingAtStartup = false;
  int32_t _mode = kCDAudioModeMusicUnlessOtherAudio;
  os::Selector backgroundMusicCompletionSelector;
  os::Object* backgroundMusicCompletionListener = nullptr;
  bool willPlayBackgroundMusic_ = false;
  bool _mute = false;
  bool _resigned = false;
  bool _interrupted = false;
  bool _audioSessionActive = false;
  bool enabled_ = true;
  bool _isObservingAppEvents = false;
  int32_t _resignBehavior = kCDResignDoNothing;
};
