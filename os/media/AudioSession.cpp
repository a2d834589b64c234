/*
 * Keeps the process's audio-session state behind one mutex and passes interruptions on to the
 * players and the session delegate. Getters and setters hold the mutex only briefly. The
 * interruption calls change state under the mutex and make their outside calls only after
 * releasing it.
 */
#include "os/media/AudioSession.h"

#include <AL/alc.h>

#include "os/media/AudioPlayer.h"

namespace os {

AudioSession& AudioSession::shared() {
  static AudioSession* session = new AudioSession();  // never destroyed: players may still ask at exit
  return *session;
}

bool AudioSession::setCategory(const std::string& category) {
  // Names are compared by content, so any string equal to one of the five constants is accepted.
  static const char* const known[] = {AudioSessionCategoryAmbient, AudioSessionCategorySoloAmbient,
                                      AudioSessionCategoryPlayback, AudioSessionCategoryRecord,
                                      AudioSessionCategoryPlayAndRecord};
  for (const char* name : known) {
    if (category == name) {
      std::lock_guard<std::mutex> lock(mutex_);
      category_ = category;
      return true;
    }
  }
  return false;
}

std::string AudioSession::category() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return category_;
}

bool AudioSession::setActive(bool active) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Refused while interrupted. endInterruption clears the flag but leaves the session inactive
  // until it is activated again.
  if (active && interrupted_) return false;
  active_ = active;
  return true;
}

bool AudioSession::isActive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return active_;
}

bool AudioSession::isOtherAudioPlaying() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return otherAudioPlaying_;
}

std::string AudioSession::currentRoute() const {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock is released before OpenAL is asked for the default device's name; a null name gives
    // "".
    if (route_) return *route_;
  }
  const ALCchar* name = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
  return name ? std::string(name) : std::string();
}

void AudioSession::setDelegate(AudioSessionDelegate* delegate) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegate_ = delegate;
}

AudioSessionDelegate* AudioSession::delegate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delegate_;
}

void AudioSession::beginInterruption() {
  AudioSessionDelegate* delegate;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (interrupted_) return;
    interrupted_ = true;
    active_ = false;
    delegate = delegate_;
  }
  // Called outside the non-recursive lock, so a delegate that calls back into the session, such as
  // setActive, does not deadlock. Players are paused before the delegate hears.
  AudioPlayer::interruptAll();
  if (delegate) delegate->beginInterruption();
}

void AudioSession::endInterruption(bool shouldResume) {
  AudioSessionDelegate* delegate;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!interrupted_) return;
    interrupted_ = false;
    delegate = delegate_;
  }
  // The reverse of beginInterruption's order: the delegate hears first, then the players'
  // delegates are told on the main queue.
  if (delegate) delegate->endInterruptionWithFlags(shouldResume ? AudioSessionInterruptionFlagShouldResume : 0);
  AudioPlayer::endInterruptionAll();
}

bool AudioSession::isInterrupted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return interrupted_;
}

void AudioSession::setOtherAudioPlaying(bool playing) {
  std::lock_guard<std::mutex> lock(mutex_);
  otherAudioPlaying_ = playing;
}

void AudioSession::setRoute(std::optional<std::string> route) {
  std::lock_guard<std::mutex> lock(mutex_);
  route_ = std::move(route);
}

void AudioSession::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Players and their interruption marks are left untouched.
  category_ = AudioSessionCategorySoloAmbient;
  active_ = false;
  interrupted_ = false;
  otherAudioPlaying_ = false;
  route_.reset();
  delegate_ = nullptr;
}

}  // namespace os
