/*
 * Tests the streamed audio player against a loopback device that mixes only when a test calls
 * advance, so position, end of file and volume are checked at exact frame counts. The fixture
 * turns automatic streaming off, so player queues are refilled only inside advance. Each test
 * plays sine tones written into a temporary directory. Delegate callbacks are posted to the main
 * queue, so they show up only after a drain. Silence is judged by the peak that advance returns,
 * which must not exceed kDither.
 */
#include <gtest/gtest.h>

#include "os/foundation/MainQueue.h"
#include "os/media/AudioPlayer.h"
#include "os/media/AudioSession.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/TestEnvironment.h"

using vardle::test::LoopbackDevice;
using vardle::test::TempDir;

namespace {

// Peak sample magnitude still counted as silence. A playing tone peaks near 0.5 * 32767, about
// 16383, so the checks for sound use a threshold of 4000.
constexpr int kDither = 2;

// Logs each callback as a word, so tests can compare the whole sequence and its order in one
// check.
struct RecordingDelegate : os::AudioPlayerDelegate {
  std::vector<std::string> calls;
  void audioPlayerDidFinishPlaying(os::AudioPlayer*, bool successfully) override {
    calls.push_back(successfully ? "finished" : "failed");
  }
  void audioPlayerBeginInterruption(os::AudioPlayer*) override { calls.push_back("begin"); }
  void audioPlayerEndInterruption(os::AudioPlayer*) override { calls.push_back("end"); }
};

// Long sounds on a loopback device whose mixing, and so playback, moves only when a test renders it.
class AudioPlayerTest : public testing::Test {
 protected:
  void SetUp() override {
    // With streaming off, refills happen only in serviceAll, called from device.advance, so buffer
    // state depends on nothing but the frames rendered.
    os::AudioPlayer::setAutomaticStreaming(false);
    // Drops callbacks queued by an earlier test, which would otherwise appear in this test's
    // delegate logs.
    os::MainQueue::shared().clear();
    // The device member is built before SetUp runs, so this engine opens the loopback device and
    // its context becomes the players' output.
    engine.adopt(os::createOwned<CDSoundEngine>());
    ASSERT_NE(os::AudioPlayer::outputContext(), nullptr);
  }
  void TearDown() override {
    os::MainQueue::shared().clear();
    os::AudioSession::shared().reset();
  }

  // A stereo 16-bit tone of the given frames at 44100 Hz.
  std::string tone(const char* name, int frames) { return vardle::test::writeTone(dir.path(), name, frames, 2); }
  // Returns a null Ref when initWithContentsOfFile fails; tests compare it with nullptr.
  os::Ref<os::AudioPlayer> open(const std::string& path) {
    os::Ref<os::AudioPlayer> player;
    player.adopt(os::createOwned<os::AudioPlayer>([&](os::AudioPlayer* p) { return p->initWithContentsOfFile(path); }));
    return player;
  }

  TempDir dir;
  LoopbackDevice device;
  os::Ref<CDSoundEngine> engine;
};

}  // namespace

// The error text must name the missing file. Six-channel FLAC is refused at open with no error
// argument.
TEST_F(AudioPlayerTest, FilesThatCannotBePlayedAreRefusedWithAReason) {
  std::string error;
  std::string missing = (dir.path() / "missing.ogg").string();
  EXPECT_EQ(
      os::createOwned<os::AudioPlayer>([&](os::AudioPlayer* p) { return p->initWithContentsOfFile(missing, &error); }),
      nullptr);
  EXPECT_NE(error.find("missing.ogg"), std::string::npos);
  std::string surround = (dir.path() / "surround.flac").string();
  ASSERT_TRUE(vardle::test::writeWithSndfile(surround, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 6, 44100, 100));
  EXPECT_EQ(open(surround), nullptr);
}

// 30000 frames is about 0.68 s. After 4096 + 20000 = 24096 frames it still plays, and 8192 more
// reach 32288, past the end.
TEST_F(AudioPlayerTest, PlaysStreamedToTheEndThenReportsOnTheMainQueue) {
  auto player = open(tone("song.wav", 30000));  // longer than the buffers queued at once
  ASSERT_NE(player, nullptr);
  RecordingDelegate delegate;
  player->setDelegate(&delegate);
  EXPECT_DOUBLE_EQ(player->duration(), 30000.0 / 44100.0);

  ASSERT_TRUE(player->play());
  EXPECT_TRUE(player->isPlaying());
  EXPECT_GT(device.advance(4096), 4000);
  EXPECT_NEAR(player->currentTime(), 4096.0 / 44100.0, 0.001);
  EXPECT_GT(device.advance(20000), 4000);
  EXPECT_TRUE(player->isPlaying());

  device.advance(8192);
  EXPECT_FALSE(player->isPlaying());
  // Reaching the end resets the position to zero instead of leaving it at the duration.
  EXPECT_EQ(player->currentTime(), 0.0);
  EXPECT_TRUE(delegate.calls.empty());  // not before the main queue runs
  os::MainQueue::shared().drain();
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"finished"});
  EXPECT_LE(device.advance(2048), kDither);
}

// 44100 frames make a 1 s file, so setCurrentTime(99.0) is clamped to 1.0.
TEST_F(AudioPlayerTest, PauseAndStopKeepThePositionAndPlayContinuesFromIt) {
  auto player = open(tone("song.wav", 44100));
  ASSERT_TRUE(player->play());
  device.advance(8192);
  player->pause();
  double at = player->currentTime();
  EXPECT_NEAR(at, 8192.0 / 44100.0, 0.001);
  EXPECT_FALSE(player->isPlaying());
  // This first render after pause may still carry the fade, so only the next block is checked for
  // silence.
  device.advance(1024);  // the mixer fades the stopped source out
  EXPECT_LE(device.advance(4096), kDither);
  EXPECT_EQ(player->currentTime(), at);

  ASSERT_TRUE(player->play());
  device.advance(4096);
  player->stop();
  EXPECT_NEAR(player->currentTime(), at + 4096.0 / 44100.0, 0.001);

  player->setCurrentTime(0.5);
  EXPECT_DOUBLE_EQ(player->currentTime(), 0.5);
  player->setCurrentTime(99.0);
  EXPECT_DOUBLE_EQ(player->currentTime(), 1.0);
}

// Three plays of 5000 frames give 15000 frames. At 14000 the third pass is 4000 frames in, with
// 1100 frames of slack. Another 3000 frames reach 17000 and stop it.
TEST_F(AudioPlayerTest, LoopsRepeatTheFileTheGivenNumberOfTimes) {
  auto player = open(tone("short.wav", 5000));
  RecordingDelegate delegate;
  player->setDelegate(&delegate);
  player->setNumberOfLoops(2);  // three plays in all
  ASSERT_TRUE(player->play());
  device.advance(14000);
  EXPECT_TRUE(player->isPlaying());
  EXPECT_NEAR(player->currentTime(), (14000 - 10000) / 44100.0, 1100 / 44100.0);
  device.advance(3000);
  EXPECT_FALSE(player->isPlaying());
  os::MainQueue::shared().drain();
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"finished"});

  // -1 repeats without end: 60000 frames cover twelve passes and it still plays.
  player->setNumberOfLoops(-1);
  ASSERT_TRUE(player->play());
  device.advance(60000);
  EXPECT_TRUE(player->isPlaying());
}

// The engine is muted and its master gain set to 0, yet the player stays loud. Only its own volume
// of 0 silences it, once 8192 frames have faded it out.
TEST_F(AudioPlayerTest, VolumeIsItsOwnAndTheEffectsEngineGainDoesNotReachIt) {
  auto player = open(tone("song.wav", 88200));
  ASSERT_TRUE(player->play());
  engine->setMute(true);
  engine->setMasterGain(0.0f);
  device.advance(8192);
  EXPECT_GT(device.advance(1024), 4000);
  player->setVolume(0.0f);
  EXPECT_EQ(player->volume(), 0.0f);
  device.advance(8192);
  EXPECT_LE(device.advance(1024), kDither);
}

// Only the player that was playing is paused and told. Its delegate hears begin and then end, each
// after a drain. The idle player's delegate hears nothing.
TEST_F(AudioPlayerTest, AnInterruptionPausesPlayersAndTellsTheirDelegates) {
  auto playing = open(tone("a.wav", 88200));
  auto idle = open(tone("b.wav", 88200));
  RecordingDelegate playingDelegate, idleDelegate;
  playing->setDelegate(&playingDelegate);
  idle->setDelegate(&idleDelegate);
  ASSERT_TRUE(playing->play());
  device.advance(2048);

  os::AudioSession::shared().beginInterruption();
  EXPECT_FALSE(playing->isPlaying());
  os::MainQueue::shared().drain();
  EXPECT_EQ(playingDelegate.calls, std::vector<std::string>{"begin"});
  os::AudioSession::shared().endInterruption(true);
  os::MainQueue::shared().drain();
  EXPECT_EQ(playingDelegate.calls, (std::vector<std::string>{"begin", "end"}));
  EXPECT_TRUE(idleDelegate.calls.empty());
  EXPECT_FALSE(playing->isPlaying());  // it is up to the delegate to play again
}

// 3000 frames end well within 8192, so the finish callback is queued while the player still
// exists. The player is released before the drain, and the callback never arrives.
TEST_F(AudioPlayerTest, APlayerReleasedBeforeItsCallbackIsNotCalledBack) {
  RecordingDelegate delegate;
  {
    auto player = open(tone("short.wav", 3000));
    player->setDelegate(&delegate);
    ASSERT_TRUE(player->play());
    device.advance(8192);
    EXPECT_FALSE(player->isPlaying());
  }
  os::MainQueue::shared().drain();
  EXPECT_TRUE(delegate.calls.empty());
}

// Releasing the engine removes the output context. A file still opens and keeps its volume
// setting, but play returns false.
TEST_F(AudioPlayerTest, WithoutADeviceFilesOpenButDoNotPlay) {
  std::string path = tone("song.wav", 4410);
  engine = nullptr;
  EXPECT_EQ(os::AudioPlayer::outputContext(), nullptr);
  auto player = open(path);
  ASSERT_NE(player, nullptr);
  EXPECT_FALSE(player->play());
  EXPECT_FALSE(player->isPlaying());
  player->setVolume(0.5f);
  EXPECT_EQ(player->volume(), 0.5f);
}
