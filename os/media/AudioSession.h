#pragma once
// The process's audio session: how the application's sound mixes with other programs (the category), whether it
// is active, whether other audio is playing, the output route, and interruptions (another program taking the
// sound away for a while).
//
// The application layer feeds it what the system reports: beginInterruption() when sound is taken away and
// endInterruption(shouldResume) when it comes back, setOtherAudioPlaying() and setRoute() when those change. Tests
// drive the same entry points. The session passes interruptions on, synchronously on the calling thread, to its
// delegate (the audio manager), and pauses every playing AudioPlayer, whose own delegates hear of it on the main
// queue.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace os {

// Categories.
inline constexpr const char* AudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr const char* AudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline constexpr const char* AudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline constexpr const char* AudioSessionCategoryRecord = "AVAudioSessionCategoryRecord";
inline constexpr const char* AudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";

// The flag of endInterruptionWithFlags: the session asks the application to resume its sound.
constexpr uint32_t AudioSessionInterruptionFlagShouldResume = 1;

class AudioSessionDelegate {
 public:
  virtual void beginInterruption() {}
  virtual void endInterruption() {}
  // Called when an interruption ends; the default passes on to endInterruption().
  virtual void endInterruptionWithFlags(uint32_t flags) {
    (void)flags;
    endInterruption();
  }

 protected:
  ~AudioSessionDelegate() = default;
};

class AudioSession {
 public:
  static AudioSession& shared();

  // What the application asks.
  // Answers false, changing nothing, for a name that is not one of the categories above.
  bool setCategory(const std::string& category);
  std::string category() const;
  // Activating fails while an interruption lasts; deactivating always works.
  bool setActive(bool active);
  bool isActive() const;
  bool isOtherAudioPlaying() const;
  // The name of the output the sound goes to: the route set by the application layer, else the default audio
  // device's name; "" when there is no output.
  std::string currentRoute() const;
  // Not retained; nullptr for none.
  void setDelegate(AudioSessionDelegate* delegate);
  AudioSessionDelegate* delegate() const;

  // What the system reports, through the application layer.
  // The session becomes inactive, players pause, and the delegate's beginInterruption runs. Nothing happens when
  // an interruption already lasts.
  void beginInterruption();
  // The delegate's endInterruptionWithFlags runs with AudioSessionInterruptionFlagShouldResume when shouldResume,
  // else 0; players paused by the interruption hear that it ended. Nothing happens without an interruption.
  void endInterruption(bool shouldResume);
  bool isInterrupted() const;
  void setOtherAudioPlaying(bool playing);
  // std::nullopt returns to the default device's name.
  void setRoute(std::optional<std::string> route);

  // Back to the state at start: solo-ambient category, inactive, no interruption, no other audio, default route, no
  // delegate (tests).
  void reset();

 private:
  AudioSession() = default;

  mutable std::mutex mutex_;
  std::string category_ = AudioSessionCategorySoloAmbient;
  bool active_ = false;
  bool interrupted_ = false;
  bool otherAudioPlaying_ = false;
  std::optional<std::string> route_;
  AudioSessionDelegate* delegate_ = nullptr;
};

}  // namespace os
