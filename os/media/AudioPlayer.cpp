/*
 * Streams files to OpenAL. Every player is listed in one global registry, and all of its state is
 * guarded by a single recursive lock. ensureOpenAL() creates a source and kBufferCount buffers on
 * a shared context that is itself created lazily. startStreaming() fills the free buffers through
 * queueNext() and starts the source. A detached streaming thread then calls serviceAll() at least
 * every 20 ms; service() recycles the buffers the source has played, refills them and notices the
 * end. queued_ mirrors the source's buffer queue, which is how the current time is derived, and
 * delegate calls reach the main queue through deliver().
 */
#define AL_ALEXT_PROTOTYPES
#include "os/media/AudioPlayer.h"

#include <AL/alext.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "os/foundation/MainQueue.h"

namespace os {

namespace {

// Every player's state is guarded by one lock: there are only ever a few players, and the streaming thread, the
// session and the main thread all reach them.
std::recursive_mutex& playersMutex() {
  // Allocated and never deleted, so it stays usable during static destruction, when the detached
  // streaming thread may still take it.
  static auto* m = new std::recursive_mutex();
  return *m;
}
std::vector<AudioPlayer*>& allPlayers() {
  static auto* players = new std::vector<AudioPlayer*>();
  return *players;
}
ALCdevice* gOutputDevice = nullptr;
// Either empty or ending in the 0 terminator that setOutputDevice adds, so it can be handed to
// alcCreateContext as it is.
std::vector<ALCint> gOutputAttributes;
// Made when a player first needs it: a context on a device costs megabytes of mixing state, and most runs never
// play a long sound.
ALCcontext* gOutputContext = nullptr;
// Read and bumped only under playersMutex(); starting at 1 leaves serial 0 for a player that never
// opened a file.
uint64_t gNextSerial = 1;

// OpenAL calls of the players go to the output context on whatever thread makes them, whichever context is
// current for the rest of the process.
class ContextScope {
 public:
  // alcGetThreadContext gives only this thread's own context, null when none was set, so the
  // destructor restores exactly what an enclosing scope had and never touches the process-wide
  // current context.
  explicit ContextScope(ALCcontext* context) : previous_(alcGetThreadContext()) { alcSetThreadContext(context); }
  ~ContextScope() { alcSetThreadContext(previous_); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  ALCcontext* previous_;
};

// The players' context on the output device, made on first use; nullptr without a device. Under playersMutex().
ALCcontext* outputContextLocked() {
  if (!gOutputContext && gOutputDevice) {
    // A failed creation leaves gOutputContext null, so the next caller tries again.
    gOutputContext = alcCreateContext(gOutputDevice, gOutputAttributes.empty() ? nullptr : gOutputAttributes.data());
  }
  return gOutputContext;
}

// The thread that keeps playing players' queues filled.
class Streamer {
 public:
  static Streamer& shared() {
    static auto* streamer = new Streamer();  // never destroyed: it may be mid-pass at exit
    return *streamer;
  }
  void setAutomatic(bool automatic) {
    std::lock_guard<std::mutex> lock(mutex_);
    automatic_ = automatic;
  }
  // Starts the thread on the first play.
  void wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) {
      started_ = true;
      // Detached and never joined; the thread runs for the rest of the process.
      std::thread([this] { run(); }).detach();
    }
    wake_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      bool automatic;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Waits at most 20 ms, so queues are refilled at least that often without any wake(); a
        // wake() ends the wait early.
        wake_.wait_for(lock, std::chrono::milliseconds(20));
        automatic = automatic_;
      }
      // The streamer's lock is released before serviceAll takes playersMutex(). play() takes the
      // two locks in the opposite order (players, then streamer), so holding both here could
      // deadlock.
      if (automatic) AudioPlayer::serviceAll();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool automatic_ = true;
  bool started_ = false;
};

}  // namespace

bool AudioPlayer::initWithContentsOfFile(const std::string& path, std::string* error) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    if (error) *error = "cannot open \"" + path + "\": " + sf_strerror(nullptr);
    return false;
  }
  // Only the 16-bit mono and stereo OpenAL formats are used below. On every failure nothing is
  // stored, and the player stays unopened and unregistered.
  if (info.channels < 1 || info.channels > 2 || info.samplerate <= 0) {
    sf_close(file);
    if (error) *error = "\"" + path + "\" is neither mono nor stereo";
    return false;
  }
  // Float files are scaled to the full 16-bit range when sf_readf_short reads them.
  sf_command(file, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
  path_ = path;
  file_ = file;
  totalFrames_ = info.frames;
  channels_ = info.channels;
  sampleRate_ = info.samplerate;
  // Holds one buffer of interleaved samples: 4096 frames times 2 channels is 8192 shorts for
  // stereo.
  decoded_.resize(static_cast<size_t>(kFramesPerBuffer) * channels_);
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  serial_ = gNextSerial++;
  allPlayers().push_back(this);
  return true;
}

void AudioPlayer::deliver(void (*callback)(AudioPlayerDelegate*, AudioPlayer*)) {
  // Players are released on the main thread, so one that is still registered when the task runs there stays alive
  // for the call; the serial tells it from a later player at the same address.
  AudioPlayer* player = this;
  uint64_t serial = serial_;
  dispatchMain([player, serial, callback] {
    AudioPlayerDelegate* delegate = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(playersMutex());
      const auto& players = allPlayers();
      if (std::find(players.begin(), players.end(), player) == players.end() || player->serial_ != serial) return;
      delegate = player->delegate_;
    }
    // The delegate runs after the lock is dropped, so it does not hold up the streaming thread or
    // other players.
    if (delegate) callback(delegate, player);
  });
}

AudioPlayer::~AudioPlayer() {
  // Unregistering under the lock means the streaming thread can no longer service this player, and
  // deliveries still pending find it gone.
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  auto& players = allPlayers();
  players.erase(std::remove(players.begin(), players.end(), this), players.end());
  releaseOpenAL();
  if (file_) sf_close(file_);
}

// Callers hold playersMutex(). Answers true at once when the source exists; each failure leaves
// source_ at 0, so a later call retries.
bool AudioPlayer::ensureOpenAL() {
  if (source_ != 0) return true;
  if (!file_ || !outputContextLocked()) return false;
  ContextScope scope(gOutputContext);
  // Clears any earlier error so the checks below see only errors from these generations.
  alGetError();
  alGenSources(1, &source_);
  if (alGetError() != AL_NO_ERROR) {
    source_ = 0;
    return false;
  }
  alGenBuffers(kBufferCount, buffers_);
  if (alGetError() != AL_NO_ERROR) {
    alDeleteSources(1, &source_);
    source_ = 0;
    return false;
  }
  // Music is not placed in space.
  alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(source_, AL_POSITION, 0.0f, 0.0f, 0.0f);
  alSourcef(source_, AL_GAIN, volume_);
  alGetError();
  // Later calls use this context even after gOutputContext has been cleared or replaced.
  alContext_ = gOutputContext;
  // Every buffer starts free; the buffers move between freeBuffers_ and the source's queue from
  // here on.
  freeBuffers_.assign(buffers_, buffers_ + kBufferCount);
  return true;
}

void AudioPlayer::releaseOpenAL() {
  if (source_ == 0) return;
  // Stopping first saves the current time and unqueues every buffer, since a buffer still queued
  // on a source cannot be deleted.
  stopStreaming();
  ContextScope scope(alContext_);
  alDeleteSources(1, &source_);
  alDeleteBuffers(kBufferCount, buffers_);
  alGetError();
  source_ = 0;
  alContext_ = nullptr;
  freeBuffers_.clear();
}

bool AudioPlayer::queueNext(ALuint buffer) {
  // Decodes the next stretch into `buffer` and queues it. Answers false, leaving the buffer free,
  // once nothing is left. For a 10000-frame file the buffers hold frames 0–4095, 4096–8191 and
  // 8192–9999 (1808 frames), then 0 onwards again if loops remain.
  if (endOfData_) return false;
  if (decodeFrame_ >= totalFrames_) {
    // With numberOfLoops_ of 2, loopsDone_ goes 0, 1, 2, so the file sounds three times; -1 never
    // ends.
    if (numberOfLoops_ < 0 || loopsDone_ < numberOfLoops_) {
      ++loopsDone_;
      decodeFrame_ = 0;
    } else {
      endOfData_ = true;
      return false;
    }
  }
  // Seeking on every call keeps the decoder at decodeFrame_ after a wrap or a restart from
  // positionFrame_.
  if (sf_seek(file_, decodeFrame_, SEEK_SET) < 0) {
    endOfData_ = true;
    return false;
  }
  // Never reads past the end, so the last buffer of each repetition may be short.
  sf_count_t wanted = std::min<int64_t>(kFramesPerBuffer, totalFrames_ - decodeFrame_);
  sf_count_t got = sf_readf_short(file_, decoded_.data(), wanted);
  if (got <= 0) {
    endOfData_ = true;
    return false;
  }
  ALenum format = channels_ == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
  // Size in bytes is frames times channels times 2: 4096 stereo frames make 16384.
  alBufferData(buffer, format, decoded_.data(), static_cast<ALsizei>(got * channels_ * 2), sampleRate_);
  alSourceQueueBuffers(source_, 1, &buffer);
  // queued_ stays in the source's queue order; currentFrame() and stopStreaming() depend on that.
  queued_.push_back(Segment{decodeFrame_, got, loopsDone_});
  decodeFrame_ += got;
  return true;
}

// Callers hold the lock, have made the source and have nothing queued. Fills the free buffers from
// positionFrame_; answers false when nothing could be decoded, as for an empty file.
bool AudioPlayer::startStreaming() {
  ContextScope scope(alContext_);
  decodeFrame_ = positionFrame_;
  endOfData_ = false;
  while (!freeBuffers_.empty() && queueNext(freeBuffers_.back())) freeBuffers_.pop_back();
  if (queued_.empty()) return false;
  alSourcef(source_, AL_GAIN, volume_);
  alGetError();
  alSourcePlay(source_);
  if (alGetError() != AL_NO_ERROR) {
    // playing_ is still false, so this only unqueues the buffers and leaves positionFrame_ as it
    // was.
    stopStreaming();
    return false;
  }
  playing_ = true;
  return true;
}

void AudioPlayer::stopStreaming() {
  if (source_ == 0) return;
  if (playing_) {
    // Saves the frame being heard, so play() after pause, stop or a device change continues there.
    positionFrame_ = currentFrame();
    if (!queued_.empty()) {
      // The repetitions decoded ahead have not been heard: count only up to the one playing now.
      int64_t offset = positionFrame_;
      for (const Segment& s : queued_) {
        if (offset >= s.start && offset < s.start + s.frames) {
          loopsDone_ = s.loop;
          break;
        }
      }
    }
  }
  playing_ = false;
  ContextScope scope(alContext_);
  alSourceStop(source_);
  alSourcei(source_, AL_BUFFER, 0);  // unqueues everything
  alGetError();
  queued_.clear();
  // All buffers are free again, matching the now empty queue.
  freeBuffers_.assign(buffers_, buffers_ + kBufferCount);
}

// AL_SAMPLE_OFFSET counts from the first buffer still queued, and service() pops queued_ in step
// with unqueueing. Take segments {8192, 1808, loop 0} and {0, 4096, loop 1} with an offset of
// 2000: the offset passes the first segment (2000 - 1808 = 192) and gives frame 192.
int64_t AudioPlayer::currentFrame() const {
  if (!playing_ || source_ == 0 || queued_.empty()) return positionFrame_;
  ContextScope scope(alContext_);
  ALint offset = 0;
  alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);
  alGetError();
  int64_t remaining = offset;
  for (const Segment& s : queued_) {
    if (remaining < s.frames) return s.start + remaining;
    remaining -= s.frames;
  }
  // An offset beyond every queued frame counts as the end of the last segment.
  const Segment& last = queued_.back();
  return last.start + last.frames;
}

void AudioPlayer::service() {
  if (!playing_ || source_ == 0) return;
  ContextScope scope(alContext_);
  ALint processed = 0;
  alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
  // Processed buffers are always at the front of the source's queue, so each one unqueued matches
  // the front of queued_.
  while (processed-- > 0 && !queued_.empty()) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(source_, 1, &buffer);
    queued_.pop_front();
    freeBuffers_.push_back(buffer);
  }
  while (!freeBuffers_.empty() && queueNext(freeBuffers_.back())) freeBuffers_.pop_back();
  ALint state = AL_STOPPED;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  // Checked after refilling. A stopped source with nothing left to queue has reached the end; with
  // buffers still queued it had only starved.
  if (state != AL_PLAYING) {
    if (queued_.empty()) {
      finish();
    } else {
      alSourcePlay(source_);  // it ran dry before the queue was refilled
    }
  }
  alGetError();
}

void AudioPlayer::finish() {
  // Rewinds and resets the loop count so the next play() starts over, then tells the delegate;
  // `successfully` is always true here.
  stopStreaming();
  positionFrame_ = 0;
  loopsDone_ = 0;
  deliver([](AudioPlayerDelegate* d, AudioPlayer* p) { d->audioPlayerDidFinishPlaying(p, true); });
}

bool AudioPlayer::prepareToPlay() {
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  return ensureOpenAL();
}

bool AudioPlayer::play() {
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  if (playing_) return true;
  if (!ensureOpenAL()) return false;
  // A player that stopped at its end starts again from frame 0.
  if (positionFrame_ >= totalFrames_) positionFrame_ = 0;
  if (!startStreaming()) return false;
  // Starts the streaming thread on first use and cuts its current wait short.
  Streamer::shared().wake();
  return true;
}

void AudioPlayer::pause() {
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  stopStreaming();
}

void AudioPlayer::stop() {
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  stopStreaming();
}

bool AudioPlayer::isPlaying() const {
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  return playing_;
}

double AudioPlayer::currentTime() const {
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  return sampleRate_ > 0 ? static_cast<double>(currentFrame()) / sampleRate_ : 0.0;
}

void AudioPlayer::setCurrentTime(double seconds) {
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  bool wasPlaying = playing_;
  stopStreaming();
  // 1.5 s at 44100 Hz gives frame 66150. Negative times go to 0 and times past the end to
  // totalFrames_; loopsDone_ is kept.
  int64_t frame = static_cast<int64_t>(seconds * sampleRate_);
  positionFrame_ = std::clamp<int64_t>(frame, 0, totalFrames_);
  if (wasPlaying) startStreaming();
}

double AudioPlayer::duration() const {
  // No lock: reads only values that initWithContentsOfFile sets.
  return sampleRate_ > 0 ? static_cast<double>(totalFrames_) / sampleRate_ : 0.0;
}

float AudioPlayer::volume() const {
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  return volume_;
}

void AudioPlayer::setVolume(float volume) {
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  // Stored even without a source; ensureOpenAL and startStreaming apply it later.
  volume_ = volume;
  if (source_ == 0) return;
  ContextScope scope(alContext_);
  alSourcef(source_, AL_GAIN, volume_);
  alGetError();
}

int64_t AudioPlayer::numberOfLoops() const {
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  return numberOfLoops_;
}

void AudioPlayer::setNumberOfLoops(int64_t loops) {
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  numberOfLoops_ = loops;
}

void AudioPlayer::setDelegate(AudioPlayerDelegate* delegate) {
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  delegate_ = delegate;
}

AudioPlayerDelegate* AudioPlayer::delegate() const {
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  return delegate_;
}

void AudioPlayer::setOutputDevice(ALCdevice* device, const std::vector<ALCint>& contextAttributes) {
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  // Each player's source and buffers belong to the old context, so they are deleted before it is;
  // players keep their time and stay stopped.
  for (AudioPlayer* player : allPlayers()) player->releaseOpenAL();
  if (gOutputContext) {
    // Clears this thread's context so the thread is not left with a destroyed one current.
    if (alcGetThreadContext() == gOutputContext) alcSetThreadContext(nullptr);
    alcDestroyContext(gOutputContext);
    gOutputContext = nullptr;
  }
  gOutputDevice = device;
  gOutputAttributes = contextAttributes;
  // Adds the terminator when the caller left it off: {ALC_FREQUENCY, rate} becomes {ALC_FREQUENCY,
  // rate, 0}.
  if (!gOutputAttributes.empty() && gOutputAttributes.back() != 0) gOutputAttributes.push_back(0);
}

ALCcontext* AudioPlayer::leaveOutputDevice() {
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  for (AudioPlayer* player : allPlayers()) player->releaseOpenAL();
  // Same teardown as setOutputDevice, except the context is not destroyed here; the caller now
  // owns it.
  ALCcontext* context = gOutputContext;
  if (context && alcGetThreadContext() == context) alcSetThreadContext(nullptr);
  gOutputContext = nullptr;
  gOutputDevice = nullptr;
  gOutputAttributes.clear();
  return context;
}

ALCdevice* AudioPlayer::outputDevice() {
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  return gOutputDevice;
}

ALCcontext* AudioPlayer::outputContext() {
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  // Takes the lock because this call may create the context.
  return outputContextLocked();
}

void AudioPlayer::setAutomaticStreaming(bool automatic) { Streamer::shared().setAutomatic(automatic); }

void AudioPlayer::serviceAll() {
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  for (AudioPlayer* player : allPlayers()) player->service();
}

void AudioPlayer::interruptAll() {
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  for (AudioPlayer* player : allPlayers()) {
    // Only players that were playing are paused and marked, so endInterruptionAll tells just
    // those; it clears the mark without resuming them.
    if (!player->playing_) continue;
    player->stopStreaming();
    player->interrupted_ = true;
    player->deliver([](AudioPlayerDelegate* d, AudioPlayer* p) { d->audioPlayerBeginInterruption(p); });
  }
}

void AudioPlayer::endInterruptionAll() {
  std::lock_guard<std::recursive_mutex> lock(playersMutex());
  for (AudioPlayer* player : allPlayers()) {
    if (!player->interrupted_) continue;
    player->interrupted_ = false;
    player->deliver([](AudioPlayerDelegate* d, AudioPlayer* p) { d->audioPlayerEndInterruption(p); });
  }
}

}  // namespace os
