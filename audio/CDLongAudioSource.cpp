/*
 * Wraps one os::AudioPlayer per loaded file and keeps volume, mute, enabled and loop count in the
 * source itself. load replaces the player, or rewinds it when the same file is asked for again,
 * and then reapplies those settings. The player reports end of play and interruptions to the
 * source, and the source passes end of play on to its delegate. The audio manager reads
 * systemPaused and systemPauseLocation when the application resigns and returns.
 */
#include "audio/CDLongAudioSource.h"

#include "audio/CDAudioManager.h"
#include "audio/CDUtilities.h"
#include "os/foundation/Log.h"

bool CDLongAudioSource::init() {
  state_ = kLAS_Init;
  volume_ = 1.0f;
  mute_ = false;
  enabled_ = true;
  return true;
}

CDLongAudioSource::~CDLongAudioSource() {
  // Detaching stops the player, which may outlive the source, from calling back into it.
  if (audioSourcePlayer_) audioSourcePlayer_->setDelegate(nullptr);
}

void CDLongAudioSource::load(const std::string& filePath) {
  // The same file, already loaded, is paused and set back to time 0 instead of being read again.
  if (state_ == kLAS_Loaded && filePath == audioSourceFilePath_) {
    audioSourcePlayer_->pause();
    audioSourcePlayer_->setCurrentTime(0.0);
  } else {
    // The old player is detached before it is dropped, so that it cannot report to this source
    // once replaced.
    if (audioSourcePlayer_) audioSourcePlayer_->setDelegate(nullptr);
    audioSourcePlayer_ = nullptr;
    audioSourceFilePath_.clear();
    state_ = kLAS_Init;

    std::string path = CDUtilities::fullPathFromRelativePath(filePath);
    std::string error;
    os::AudioPlayer* player =
        os::createOwned<os::AudioPlayer>([&](os::AudioPlayer* p) { return p->initWithContentsOfFile(path, &error); });
    if (!player) {
      // Nothing is loaded, so asking for the same file again tries again.
      os::log("CDLongAudioSource: %s", error.c_str());
      return;
    }
    audioSourcePlayer_.adopt(player);
    audioSourceFilePath_ = filePath;
    player->prepareToPlay();
    player->setDelegate(this);
    // The delegate hears of a new file only when a player was actually created.
    if (delegate_) delegate_->cdAudioSourceFileDidChange(this);
  }
  // Both branches end here, so a reload or a rewind takes up the source's current volume and loop
  // count.
  audioSourcePlayer_->setVolume(volume_);
  audioSourcePlayer_->setNumberOfLoops(numberOfLoops_);
  state_ = kLAS_Loaded;
}

void CDLongAudioSource::play() {
  // A disabled source ignores play, but resume does not check enabled.
  if (!enabled_) return;
  // An explicit play means the source is no longer waiting to be resumed after a resign.
  systemPaused = false;
  if (audioSourcePlayer_) audioSourcePlayer_->play();
}

void CDLongAudioSource::stop() {
  if (audioSourcePlayer_) audioSourcePlayer_->stop();
}

void CDLongAudioSource::pause() {
  if (audioSourcePlayer_) audioSourcePlayer_->pause();
}

void CDLongAudioSource::rewind() {
  if (audioSourcePlayer_) audioSourcePlayer_->setCurrentTime(0.0);
}

void CDLongAudioSource::resume() {
  if (audioSourcePlayer_) audioSourcePlayer_->play();
}

bool CDLongAudioSource::isPlaying() {
  // A source in the init state reports false without asking any player.
  if (state_ == kLAS_Init || !audioSourcePlayer_) return false;
  return audioSourcePlayer_->isPlaying();
}

void CDLongAudioSource::setVolume(float newVolume) {
  volume_ = newVolume;
  // The volume is always stored, but it reaches the player only when a file is loaded and the
  // source is unmuted. A muted source therefore keeps the new volume for when it is unmuted.
  if (state_ == kLAS_Loaded && !mute_ && audioSourcePlayer_) audioSourcePlayer_->setVolume(newVolume);
}

void CDLongAudioSource::setMute(bool muteValue) {
  if (muteValue == mute_) return;
  // Mute is applied as a player volume of 0, and unmuting restores the stored volume instead of a
  // saved copy.
  if (audioSourcePlayer_) audioSourcePlayer_->setVolume(muteValue ? 0.0f : volume_);
  mute_ = muteValue;
}

void CDLongAudioSource::setEnabled(bool enabledValue) {
  if (enabledValue == enabled_) return;
  enabled_ = enabledValue;
  if (!enabled_) {
    // Disabling also pauses and rewinds, so a later play starts from the beginning.
    pause();
    rewind();
  }
}

void CDLongAudioSource::setNumberOfLoops(int64_t loops) {
  if (audioSourcePlayer_) audioSourcePlayer_->setNumberOfLoops(loops);
  // The count is kept for players created by later loads.
  numberOfLoops_ = loops;
}

void CDLongAudioSource::audioPlayerDidFinishPlaying(os::AudioPlayer*, bool) {
  if (delegate_) delegate_->cdAudioSourceDidFinishPlaying(this);
}

void CDLongAudioSource::audioPlayerBeginInterruption(os::AudioPlayer*) {}

void CDLongAudioSource::audioPlayerEndInterruption(os::AudioPlayer* player) {
  // A background-music source restarts after an interruption only when the manager will play
  // background music. Any other source always restarts.
  if (backgroundMusic_ && !CDAudioManager::sharedManager()->willPlayBackgroundMusic()) return;
  if (player) player->play();
}
