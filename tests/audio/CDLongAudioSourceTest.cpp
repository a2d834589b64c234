/*
 * Tests the streamed music source on a loopback device: loading, failing to load, volume and mute,
 * enabling, and looping. The fixture turns automatic streaming off, and the tests move playback
 * forward themselves with device.advance. The delegate records each callback by name in the order
 * it arrives. The main queue is cleared before and after each test, and a test drains it where it
 * expects the finished callback.
 */
#include "audio/CDLongAudioSource.h"

#include <gtest/gtest.h>

#include "os/foundation/MainQueue.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/TestEnvironment.h"

using vardle::test::LoopbackDevice;
using vardle::test::TempDir;

namespace {

// Stores each callback as a short word so a test can compare the whole sequence at once.
struct RecordingDelegate : CDLongAudioSourceDelegate {
  std::vector<std::string> calls;
  void cdAudioSourceDidFinishPlaying(CDLongAudioSource*) override { calls.push_back("finished"); }
  void cdAudioSourceFileDidChange(CDLongAudioSource*) override { calls.push_back("changed"); }
};

class LongAudioSourceTest : public testing::Test {
 protected:
  void SetUp() override {
    os::AudioPlayer::setAutomaticStreaming(false);
    // Clearing drops callbacks still queued from an earlier test, so they cannot reach this test's
    // delegate.
    os::MainQueue::shared().clear();
    engine.adopt(os::createOwned<CDSoundEngine>());
    source.adopt(os::createOwned<CDLongAudioSource>());
    source->setDelegate(&delegate);
  }
  void TearDown() override { os::MainQueue::shared().clear(); }

  std::string tone(const char* name, int frames = 44100) { return vardle::test::writeTone(dir.path(), name, frames); }

  TempDir dir;
  LoopbackDevice device;
  os::Ref<CDSoundEngine> engine;
  RecordingDelegate delegate;
  os::Ref<CDLongAudioSource> source;
};

}  // namespace

TEST_F(LongAudioSourceTest, LoadingTheLoadedFileRewindsItAndAnotherFileReplacesThePlayer) {
  std::string song = tone("song.wav");
  source->load(song);
  EXPECT_EQ(source->state(), kLAS_Loaded);
  EXPECT_EQ(source->audioSourceFilePath(), song);
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"changed"});
  os::Ref<os::AudioPlayer> first = source->audioSourcePlayer();

  source->play();
  device.advance(8192);
  // Loading the file that is already loaded keeps the same player, stops it, rewinds it to zero
  // and reports no file change.
  source->load(song);
  EXPECT_EQ(source->audioSourcePlayer(), first);
  EXPECT_FALSE(source->isPlaying());
  EXPECT_EQ(first->currentTime(), 0.0);
  EXPECT_EQ(delegate.calls.size(), 1u);

  // A different file replaces the player and reports a second change.
  source->load(tone("other.wav"));
  EXPECT_NE(source->audioSourcePlayer(), first);
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"changed", "changed"}));
}

TEST_F(LongAudioSourceTest, AFileThatFailsToOpenIsNotLoadedAndIsTriedAgain) {
  std::string late = (dir.path() / "late.wav").string();
  vardle::test::LogCapture log;
  source->load(late);
  // The failed open writes one log line and leaves no player and no path, so play has nothing to
  // start.
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(source->state(), kLAS_Init);
  EXPECT_EQ(source->audioSourcePlayer(), nullptr);
  EXPECT_TRUE(source->audioSourceFilePath().empty());
  source->play();
  EXPECT_FALSE(source->isPlaying());

  tone("late.wav");
  source->load(late);
  EXPECT_EQ(source->state(), kLAS_Loaded);
  source->play();
  EXPECT_TRUE(source->isPlaying());

  // A failing file after a good one leaves nothing loaded either.
  source->load((dir.path() / "gone.wav").string());
  EXPECT_EQ(source->state(), kLAS_Init);
  EXPECT_FALSE(source->isPlaying());
}

TEST_F(LongAudioSourceTest, VolumeSurvivesLoadsAndMute) {
  source->setVolume(0.4f);
  source->setNumberOfLoops(3);
  source->load(tone("song.wav"));
  // Volume and loop count set before any load are applied to the player that the load creates.
  EXPECT_EQ(source->audioSourcePlayer()->volume(), 0.4f);
  EXPECT_EQ(source->audioSourcePlayer()->numberOfLoops(), 3);

  source->setMute(true);
  EXPECT_EQ(source->audioSourcePlayer()->volume(), 0.0f);
  // Mute silences the player but keeps the stored volume; a volume set while muted reaches the
  // player only on unmute, so it plays at 0.7, not 0.4.
  EXPECT_EQ(source->volume(), 0.4f);
  source->setVolume(0.7f);
  EXPECT_EQ(source->audioSourcePlayer()->volume(), 0.0f);
  source->setMute(false);
  EXPECT_EQ(source->audioSourcePlayer()->volume(), 0.7f);
}

TEST_F(LongAudioSourceTest, DisablingPausesAndRewindsAndOnlyResumeStillPlays) {
  source->load(tone("song.wav"));
  source->play();
  device.advance(4096);
  // Disabling pauses, rewinds to zero and makes play refuse; resume still starts playback while
  // disabled.
  source->setEnabled(false);
  EXPECT_FALSE(source->isPlaying());
  EXPECT_EQ(source->audioSourcePlayer()->currentTime(), 0.0);
  source->play();
  EXPECT_FALSE(source->isPlaying());
  source->resume();
  EXPECT_TRUE(source->isPlaying());
}

TEST_F(LongAudioSourceTest, LoopingForeverRepeatsUntilStoppedAndTheEndIsReported) {
  source->setNumberOfLoops(-1);
  source->load(tone("short.wav", 3000));
  source->play();
  // The tone is 3000 frames long, so 20000 frames of device time pass through it several times;
  // with -1 loops it is still playing.
  device.advance(20000);
  EXPECT_TRUE(source->isPlaying());
  source->stop();
  EXPECT_FALSE(source->isPlaying());

  source->setNumberOfLoops(0);
  source->rewind();
  source->play();
  // With no loops, 5000 frames outlast the 3000-frame tone, so playback has ended.
  device.advance(5000);
  EXPECT_FALSE(source->isPlaying());
  // The finished callback arrives only when the main queue runs; the first entry is the change
  // reported by the load.
  os::MainQueue::shared().drain();
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"changed", "finished"}));
}
