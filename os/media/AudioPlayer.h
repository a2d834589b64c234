#pragma once
// The player of long sounds (music): a file decoded by libsndfile a few thousand frames at a time into OpenAL
// buffers queued on one source. Players sound on the sound engine's device, in a context of their own, so that the
// engine's master gain and mute, and an interruption taking the engine's context away, leave music alone. A
// background thread keeps the queues filled; tests switch it off and call serviceAll() after rendering a loopback
// device, so playback moves exactly as far as they say.
//
// Without an output device a player still opens files and keeps its settings, but play() answers false. The
// delegate hears of finished playback and of interruptions on the main queue. Players are released on the main
// thread.

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "os/foundation/Object.h"

struct sf_private_tag;

namespace os {

class AudioPlayer;

class AudioPlayerDelegate {
 public:
  // The file played to its end (after its loops); the player is stopped at time 0.
  virtual void audioPlayerDidFinishPlaying(AudioPlayer* player, bool successfully) {
    (void)player;
    (void)successfully;
  }
  // An audio-session interruption paused the player.
  virtual void audioPlayerBeginInterruption(AudioPlayer* player) { (void)player; }
  // The interruption that paused the player ended; the player stays paused until told to play.
  virtual void audioPlayerEndInterruption(AudioPlayer* player) { (void)player; }

 protected:
  ~AudioPlayerDelegate() = default;
};

class AudioPlayer : public Object {
 public:
  // Opens a mono or stereo file that libsndfile decodes. On failure answers false and, when asked, the reason.
  bool initWithContentsOfFile(const std::string& path, std::string* error = nullptr);

  // Makes the OpenAL source and buffers ready; answers false without an output context.
  bool prepareToPlay();
  // Plays from the current time; answers false without an output context. Playing while playing does nothing.
  bool play();
  // Both keep the current time; play() continues from it.
  void pause();
  void stop();
  bool isPlaying() const;

  // Seconds from the start of the file.
  double currentTime() const;
  void setCurrentTime(double seconds);
  double duration() const;
  // 0.0 to 1.0.
  float volume() const;
  void setVolume(float volume);
  // Repeats after the first play: -1 forever, 0 play once.
  int64_t numberOfLoops() const;
  void setNumberOfLoops(int64_t loops);
  const std::string& path() const { return path_; }

  // Not retained; nullptr for none. Read on the main queue when a callback is delivered.
  void setDelegate(AudioPlayerDelegate* delegate);
  AudioPlayerDelegate* delegate() const;

  // The device players sound on (the sound engine's), with the attributes its contexts are made with (pairs
  // ending in 0, or empty); nullptr silences them. Changing it stops every player, which keeps its current time,
  // and frees the players' context and OpenAL objects on the old device.
  static void setOutputDevice(ALCdevice* device, const std::vector<ALCint>& contextAttributes);
  static ALCdevice* outputDevice();
  // Leaves the device as setOutputDevice(nullptr, {}) does, but hands the players' context to the caller to
  // destroy (nullptr when none was made): the caller closes the device, a wait on the audio library it bounds.
  static ALCcontext* leaveOutputDevice();
  // The players' context, made on the first call that needs it (this one, or a player's first play); nullptr
  // without a device.
  static ALCcontext* outputContext();
  // Whether the background thread keeps playing players' queues filled (on at start).
  static void setAutomaticStreaming(bool automatic);
  // Refills the queues of every playing player and notices those that reached their end.
  static void serviceAll();

  // Called by the audio session.
  static void interruptAll();
  static void endInterruptionAll();

  // Frames decoded into each queued buffer, and the number of buffers.
  static constexpr int kFramesPerBuffer = 4096;
  static constexpr int kBufferCount = 4;

 protected:
  ~AudioPlayer() override;

 private:
  struct Segment {
    int64_t start;
    int64_t frames;
    int64_t loop;  // which repetition of the file it belongs to
  };

  bool ensureOpenAL();
  void releaseOpenAL();
  bool startStreaming();
  void stopStreaming();
  bool queueNext(ALuint buffer);
  void service();
  void finish();
  int64_t currentFrame() const;
  // Calls the delegate on the main queue, if the player still exists then.
  void deliver(void (*callback)(AudioPlayerDelegate*, AudioPlayer*));

  std::string path_;
  uint64_t serial_ = 0;
  sf_private_tag* file_ = nullptr;
  int64_t totalFrames_ = 0;
  int32_t channels_ = 0;
  int32_t sampleRate_ = 0;

  ALCcontext* alContext_ = nullptr;  // the context the source and buffers below belong to
  ALuint source_ = 0;
  ALuint buffers_[kBufferCount] = {};
  std::vector<ALuint> freeBuffers_;
  std::deque<Segment> queued_;
  std::vector<int16_t> decoded_;

  int64_t positionFrame_ = 0;  // where playback continues when not streaming
  int64_t decodeFrame_ = 0;    // next frame to decode while streaming
  int64_t loopsDone_ = 0;      // repetitions started so far
  bool endOfData_ = false;
  bool playing_ = false;
  bool interrupted_ = false;

  float volume_ = 1.0f;
  int64_t numberOfLoops_ = 0;
  AudioPlayerDelegate* delegate_ = nullptr;
};

}  // namespace os
