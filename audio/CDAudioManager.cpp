/*
 * Manages one shared audio manager guarded by a recursive class lock, made either on demand or on
 * a worker thread. Its mode sets the session category and whether background music may play. It
 * owns a sound engine and two long-audio channels, the first of which is background music. On app
 * resign and return notifications it stops and resumes channels. On session interruptions it
 * deactivates the session and detaches the OpenAL context, restoring both on resume.
 */
#include "audio/CDAudioManager.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <chrono>
#include <thread>

#include "audio/CDAsynchInitialiser.h"
#include "audio/CDConfig.h"
#include "os/foundation/Assert.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/WorkQueue.h"

namespace {

std::recursive_mutex& classLock() {
  // The lock is allocated and never deleted, so it outlives static destruction. It is recursive
  // because locked paths re-enter it: initAsynchronously calls configure, and sharedManager runs
  // the constructor, and both lock again.
  static auto* m = new std::recursive_mutex();
  return *m;
}
CDAudioManager* gSharedManager = nullptr;
bool gConfigured = false;
// sharedManager uses this mode only after configure has set gConfigured.
int32_t gConfiguredMode = kCDAudioModeMusicUnlessOtherAudio;
// Set to BeingCreated by initAsynchronously and to Created by sharedManager; only _resetClassState
// sets it back to NotCreated.
int32_t gManagerState = kCDManagerNotCreated;

std::function<void(double)>& retrySleep() {
  // An empty function makes sleepBetweenRetries fall back to a real thread sleep.
  static auto* sleep = new std::function<void(double)>();
  return *sleep;
}

void sleepBetweenRetries(double seconds) {
  std::function<void(double)> sleep;
  {
    std::lock_guard<std::recursive_mutex> lock(classLock());
    // The sleeper is copied under the lock and called after it, so a replacement set meanwhile
    // cannot destroy it mid-call, and the lock is not held while sleeping.
    sleep = retrySleep();
  }
  if (sleep) {
    sleep(seconds);
  } else {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
}

}  // namespace

CDAudioManager* CDAudioManager::sharedManager() {
  std::lock_guard<std::recursive_mutex> lock(classLock());
  if (!gSharedManager) {
    int32_t mode = gConfigured ? gConfiguredMode : kCDAudioModeMusicUnlessOtherAudio;
    gSharedManager = os::createOwned<CDAudioManager>([&](CDAudioManager* m) { return m->init(mode); });
    gManagerState = kCDManagerCreated;
    // Posted while the lock is still held, on whichever thread made the manager; that is the
    // worker thread when initAsynchronously started it.
    os::NotificationCenter::defaultCenter()->postNotification(kCDN_AudioManagerInitialised);
  }
  return gSharedManager;
}

int32_t CDAudioManager::sharedManagerState() {
  std::lock_guard<std::recursive_mutex> lock(classLock());
  return gManagerState;
}

void CDAudioManager::initAsynchronously(int32_t mode) {
  std::lock_guard<std::recursive_mutex> lock(classLock());
  // Only the first request starts work; a later one, or one made after sharedManager has built the
  // manager, is ignored.
  if (gManagerState != kCDManagerNotCreated) return;
  gManagerState = kCDManagerBeingCreated;
  configure(mode);
  CDAsynchInitialiser* initialiser = os::createOwned<CDAsynchInitialiser>();
  CDAsynchInitialiser::start(initialiser);
  // start has already taken its own reference, so this release leaves the initialiser alive until
  // main has run.
  initialiser->release();
}

void CDAudioManager::configure(int32_t mode) {
  std::lock_guard<std::recursive_mutex> lock(classLock());
  gConfiguredMode = mode;
  gConfigured = true;
}

void CDAudioManager::end() {
  CDAudioManager* manager;
  {
    std::lock_guard<std::recursive_mutex> lock(classLock());
    manager = gSharedManager;
    gSharedManager = nullptr;
  }
  // Released outside the lock, so the next sharedManager call makes a fresh manager; gManagerState
  // is left unchanged.
  os::release(manager);
}

void CDAudioManager::setSessionRetrySleep(std::function<void(double)> sleep) {
  std::lock_guard<std::recursive_mutex> lock(classLock());
  retrySleep() = std::move(sleep);
}

void CDAudioManager::_resetClassState() {
  // end runs first, so the next manager is built with the default mode.
  end();
  std::lock_guard<std::recursive_mutex> lock(classLock());
  gConfigured = false;
  gConfiguredMode = kCDAudioModeMusicUnlessOtherAudio;
  gManagerState = kCDManagerNotCreated;
}

CDAudioManager::CDAudioManager() {
  std::lock_guard<std::recursive_mutex> lock(classLock());
  // Fires when a manager is constructed while a shared one is already recorded.
  CCAssert(gSharedManager == nullptr, "Attempted to allocate a second instance of a singleton.");
}

bool CDAudioManager::audioSessionSetActive(bool active) {
  if (!os::AudioSession::shared().setActive(active)) return false;
  // The flag is recorded only when the session accepts the change.
  _audioSessionActive = active;
  return true;
}

bool CDAudioManager::audioSessionSetCategory(const std::string& category) {
  return os::AudioSession::shared().setCategory(category);
}

bool CDAudioManager::isOtherAudioPlaying() { return os::AudioSession::shared().isOtherAudioPlaying(); }

void CDAudioManager::setMode(int32_t mode) {
  _mode = mode;
  switch (mode) {
    case kCDAudioModeEffectsOnly:
      _audioSessionCategory = os::AudioSessionCategoryAmbient;
      willPlayBackgroundMusic_ = false;
      break;
    case kCDAudioModeEffectsAndMusic:
      _audioSessionCategory = os::AudioSessionCategorySoloAmbient;
      willPlayBackgroundMusic_ = true;
      break;
    case kCDAudioModeMediaPlayback:
      _audioSessionCategory = os::AudioSessionCategoryPlayback;
      willPlayBackgroundMusic_ = true;
      break;
    case kCDAudioModePlayAndRecord:
      _audioSessionCategory = os::AudioSessionCategoryPlayAndRecord;
      willPlayBackgroundMusic_ = true;
      break;
    // Other audio is checked at each call, so the result can change every time setMode runs, as it
    // does on return to the app.
    default:  // kCDAudioModeMusicUnlessOtherAudio, and any other value
      if (isOtherAudioPlaying()) {
        _audioSessionCategory = os::AudioSessionCategoryAmbient;
        willPlayBackgroundMusic_ = false;
      } else {
        _audioSessionCategory = os::AudioSessionCategorySoloAmbient;
        willPlayBackgroundMusic_ = true;
      }
      break;
  }
  audioSessionSetCategory(_audioSessionCategory);
}

void CDAudioManager::badAlContextHandler() {
  // Recovers only when an interruption is still recorded and no context is current.
  if (_interrupted && alcGetCurrentContext() == nullptr) audioSessionResumed();
}

bool CDAudioManager::init(int32_t mode) {
  os::AudioSession::shared().setDelegate(this);
  _mode = mode;
  backgroundMusicCompletionSelector = os::Selector();
  backgroundMusicCompletionListener = nullptr;
  _isObservingAppEvents = false;
  _mute = false;
  _resigned = false;
  _interrupted = false;
  enabled_ = true;
  _audioSessionActive = false;
  setMode(mode);
  soundEngine_.adopt(os::createOwned<CDSoundEngine>());

  // Makes the music channel first, then a second, non-music channel.
  for (bool music : {true, false}) {
    os::Ref<CDLongAudioSource> channel;
    channel.adopt(os::createOwned<CDLongAudioSource>());
    channel->setBackgroundMusic(music);
    audioSourceChannels.push_back(channel);
  }
  backgroundMusic_ = audioSourceChannels[kCDChannelBackgroundMusic];
  // Only the music channel has this manager as delegate, so cdAudioSourceDidFinishPlaying hears
  // only music endings.
  backgroundMusic_->setDelegate(this);
  os::NotificationCenter::defaultCenter()->addObserver(this, kCDN_BadAlContext, nullptr,
                                                       [this](const os::Notification&) { badAlContextHandler(); });
  return true;
}

CDAudioManager::~CDAudioManager() {
  stopBackgroundMusic();
  // Clearing the delegate stops a finishing source from calling back into the manager being
  // destroyed.
  if (backgroundMusic_) backgroundMusic_->setDelegate(nullptr);
  soundEngine_ = nullptr;
  os::NotificationCenter::defaultCenter()->removeObserver(this);
  audioSessionSetActive(false);
  // The session keeps no reference: it must not call a manager that is gone.
  if (os::AudioSession::shared().delegate() == this) os::AudioSession::shared().setDelegate(nullptr);
  audioSourceChannels.clear();
}

CDLongAudioSource* CDAudioManager::audioSourceForChannel(int32_t channel) {
  // A channel outside the list gives nullptr, and audioSourceLoad then loads nothing.
  if (channel < 0 || channel >= static_cast<int32_t>(audioSourceChannels.size())) return nullptr;
  return audioSourceChannels[channel];
}

CDLongAudioSource* CDAudioManager::audioSourceLoad(const std::string& filePath, int32_t channel) {
  CDLongAudioSource* source = audioSourceForChannel(channel);
  if (source) source->load(filePath);
  return source;
}

bool CDAudioManager::isBackgroundMusicPlaying() { return backgroundMusic_->isPlaying(); }

bool CDAudioManager::isDeviceMuted() { return os::AudioSession::shared().currentRoute().empty(); }

void CDAudioManager::setMute(bool muteValue) {
  // An unchanged value is not forwarded; a change reaches the engine and every channel.
  if (muteValue == _mute) return;
  _mute = muteValue;
  soundEngine_->setMute(muteValue);
  for (auto& channel : audioSourceChannels) channel->setMute(muteValue);
}

void CDAudioManager::setEnabled(bool enabledValue) {
  if (enabledValue == enabled_) return;
  enabled_ = enabledValue;
  soundEngine_->setEnabled(enabledValue);
  for (auto& channel : audioSourceChannels) channel->setEnabled(enabledValue);
}

void CDAudioManager::preloadBackgroundMusic(const std::string& filePath) { backgroundMusic_->load(filePath); }

void CDAudioManager::playBackgroundMusic(const std::string& filePath, bool loop) {
  backgroundMusic_->load(filePath);
  // The file is loaded even when music is not allowed or is muted; only playing is skipped.
  if (!willPlayBackgroundMusic_ || _mute) return;
  // -1 loops without end; 0 plays once.
  backgroundMusic_->setNumberOfLoops(loop ? -1 : 0);
  backgroundMusic_->play();
}

void CDAudioManager::stopBackgroundMusic() {
  if (backgroundMusic_) backgroundMusic_->stop();
}

void CDAudioManager::pauseBackgroundMusic() { backgroundMusic_->pause(); }

void CDAudioManager::rewindBackgroundMusic() { backgroundMusic_->rewind(); }

void CDAudioManager::resumeBackgroundMusic() {
  // Uses the same gate as playing: nothing resumes while music is not allowed or is muted.
  if (!willPlayBackgroundMusic_ || _mute) return;
  backgroundMusic_->resume();
}

void CDAudioManager::setBackgroundMusicCompletionListener(os::Object* listener, os::Selector selector) {
  backgroundMusicCompletionListener = listener;
  backgroundMusicCompletionSelector = std::move(selector);
}

void CDAudioManager::setResignBehavior(int32_t resignBehavior, bool autoHandle) {
  // Observers are added only once, the first time autoHandle is true. Later calls change only the
  // behaviour, and passing false never removes them.
  if (!_isObservingAppEvents && autoHandle) {
    auto* center = os::NotificationCenter::defaultCenter();
    center->addObserver(this, kCDApplicationWillResignActiveNotification, nullptr,
                        [this](const os::Notification&) { applicationWillResignActive(); });
    center->addObserver(this, kCDApplicationDidBecomeActiveNotification, nullptr,
                        [this](const os::Notification&) { applicationDidBecomeActive(); });
    center->addObserver(this, kCDApplicationWillTerminateNotification, nullptr,
                        [this](const os::Notification&) { applicationWillTerminate(); });
    _isObservingAppEvents = true;
  }
  _resignBehavior = resignBehavior;
}

void CDAudioManager::applicationWillResignActive() {
  _resigned = true;
  // The category is ambient while resigned; applicationDidBecomeActive restores the mode's own
  // category through setMode.
  audioSessionSetCategory(os::AudioSessionCategoryAmbient);
  switch (_resignBehavior) {
    case kCDResignPauseAndResume:
      for (auto& channel : audioSourceChannels) {
        // Every channel is stopped once its state is noted; only those that were playing are
        // marked, with their position, for resume.
        if (channel->isPlaying()) {
          channel->systemPaused = true;
          channel->systemPauseLocation = channel->audioSourcePlayer()->currentTime();
        } else {
          channel->systemPaused = false;
        }
        channel->stop();
      }
      break;
    case kCDResignStop:
      for (auto& channel : audioSourceChannels) channel->stop();
      break;
    default:
      break;
  }
}

void CDAudioManager::applicationDidBecomeActive() {
  if (!_resigned) return;
  _resigned = false;
  // setMode rechecks other audio, which can turn willPlayBackgroundMusic_ off and leave the marked
  // channels stopped.
  setMode(_mode);
  if (_resignBehavior == kCDResignPauseAndResume && willPlayBackgroundMusic_) {
    for (auto& channel : audioSourceChannels) {
      if (!channel->systemPaused) continue;
      channel->resume();
      channel->systemPaused = false;
    }
  }
}

void CDAudioManager::applicationWillTerminate() { stopBackgroundMusic(); }

void CDAudioManager::cdAudioSourceDidFinishPlaying(CDLongAudioSource*) {
  // Calls the stored selector on the stored listener each time the music channel finishes, and
  // does nothing when no selector is set.
  if (backgroundMusicCompletionSelector) backgroundMusicCompletionSelector.invoke(backgroundMusicCompletionListener);
}

void CDAudioManager::beginInterruption() { audioSessionInterrupted(); }

void CDAudioManager::endInterruption() { audioSessionResumed(); }

void CDAudioManager::endInterruptionWithFlags(uint32_t flags) {
  // Only that exact flag value resumes; any other leaves the manager interrupted until a later
  // resume.
  if (flags == os::AudioSessionInterruptionFlagShouldResume) audioSessionResumed();
}

void CDAudioManager::audioSessionInterrupted() {
  // A repeated interruption is ignored until a resume clears _interrupted.
  if (_interrupted) return;
  _interrupted = true;
  audioSessionSetActive(false);
  if (alcGetCurrentContext() != nullptr) {
    // alGetError clears any pending OpenAL error before the context is detached.
    alGetError();
    alcMakeContextCurrent(nullptr);
  }
}

void CDAudioManager::audioSessionResumed() {
  if (!_interrupted) return;
  _interrupted = false;
  // The session may refuse for a moment after an interruption. The retries are few and short, so the main thread
  // never waits for more than a fifth of a second.
  bool active = audioSessionSetActive(true);
  // Makes one try plus at most kSessionRetries more, each after a kSessionRetryDelay pause.
  for (int attempt = 0; !active && attempt < kSessionRetries; ++attempt) {
    sleepBetweenRetries(kSessionRetryDelay);
    active = audioSessionSetActive(true);
  }
  // The context is restored even when the session stayed inactive, but only when none is current
  // and an engine exists.
  if (alcGetCurrentContext() == nullptr && soundEngine_) {
    alGetError();
    alcMakeContextCurrent(soundEngine_->openALContext());
  }
}
