/*
 * Exercises the audio facade against a bundle of generated tones played on a loopback device:
 * effects preloaded and played, mute against disable, a failed load tried again, background music,
 * the one-instance rule and a facade with no device. Each test starts from reset shared audio with
 * automatic streaming off and the bundle pointed at a fresh folder holding three 22050-frame
 * tones. Teardown ends the facade only after the pool is drained, then resets shared audio and
 * clears the bundle folder.
 */
#include "audio/SimpleAudioEngine.h"

#include <gtest/gtest.h>

#include <set>

#include "audio/CDAudioManager.h"
#include "audio/CDSoundSource.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/TestEnvironment.h"

using vardle::test::LoopbackDevice;
using vardle::test::TempDir;

namespace {

// The facade over a bundle holding the game's three effects, on a loopback device.
class SimpleAudioEngineTest : public testing::Test {
 protected:
  void SetUp() override {
    os::AudioPlayer::setAutomaticStreaming(false);
    vardle::test::resetSharedAudio();
    os::setBundleDirectory(bundle.str());
    for (const char* name : {"click.wav", "solved.wav", "touched.wav"}) effect(name, 22050);
  }
  void TearDown() override {
    pool.drain();  // sound sources go before their engine
    SimpleAudioEngine::end();
    vardle::test::resetSharedAudio();
    os::setBundleDirectory("");
  }
  void effect(const char* name, int frames) { vardle::test::writeTone(bundle.path(), name, frames); }
  // A play result names a source only when it is neither sentinel: not played, or no source free.
  static bool isSource(ALuint played) { return played != kCDSoundNotPlayed && played != kCDNoSourceFree; }

  TempDir bundle;
  LoopbackDevice device;
  os::AutoreleasePool pool;
};

}  // namespace

TEST_F(SimpleAudioEngineTest, TheGamesThreeEffectsPreloadAndPlay) {
  CDAudioManager::configure(kCDAudioModeMusicUnlessOtherAudio);
  SimpleAudioEngine* audio = SimpleAudioEngine::sharedEngine();
  for (const char* name : {"click.wav", "solved.wav", "touched.wav"}) audio->preloadEffect(name);
  CDSoundEngine* engine = CDAudioManager::sharedManager()->soundEngine();
  // The three preloads hold buffer ids 0 to 2, and the check on id 3 below shows no fourth was
  // made.
  for (int32_t id = 0; id < 3; ++id) EXPECT_TRUE(engine->validateBufferId(id));

  // Played from what was preloaded, not from the files as they are now.
  for (const char* name : {"click.wav", "solved.wav", "touched.wav"}) effect(name, 100);
  // Three distinct values prove that each effect got a source of its own.
  std::set<ALuint> sources;
  for (const char* name : {"click.wav", "solved.wav", "touched.wav"}) {
    ALuint played = audio->playEffect(name);
    EXPECT_TRUE(isSource(played)) << name;
    sources.insert(played);
  }
  EXPECT_EQ(sources.size(), 3u);
  // 44100 bytes is the preloaded 22050 frames at two bytes a frame, not the 100-frame files just
  // written.
  EXPECT_EQ(engine->bufferSizeInBytes(1), 44100);
  EXPECT_FALSE(engine->validateBufferId(3));
  // All three tones sound together in the first 2048 rendered frames.
  EXPECT_GT(LoopbackDevice::peak(device.render(2048)), 4000);

  audio->stopEffect(*sources.begin());
  ALint state = 0;
  alGetSourcei(*sources.begin(), AL_SOURCE_STATE, &state);
  EXPECT_EQ(state, AL_STOPPED);
}

// Mute silences the output but keeps the stored effects volume, which can still be changed while
// muted; disabling refuses to play at all.
TEST_F(SimpleAudioEngineTest, MuteStillPlaysDisableDoesNot) {
  SimpleAudioEngine* audio = SimpleAudioEngine::sharedEngine();
  audio->setEffectsVolume(0.5f);
  audio->setMute(true);
  EXPECT_TRUE(CDAudioManager::sharedManager()->mute());
  EXPECT_EQ(audio->effectsVolume(), 0.5f);
  audio->setEffectsVolume(0.25f);
  EXPECT_EQ(audio->effectsVolume(), 0.25f);
  EXPECT_TRUE(isSource(audio->playEffect("click.wav")));
  device.render(8192);
  // After 8192 frames have been rendered, the next 1024 stay within a peak of 2 while muted.
  EXPECT_LE(LoopbackDevice::peak(device.render(1024)), 2);
  audio->setMute(false);
  EXPECT_EQ(audio->effectsVolume(), 0.25f);

  audio->setEnabled(false);
  EXPECT_EQ(audio->playEffect("click.wav"), kCDSoundNotPlayed);
  audio->setEnabled(true);
  // Play still succeeds with the three extra arguments once the facade is enabled again.
  EXPECT_TRUE(isSource(audio->playEffect("click.wav", 1.2f, -0.5f, 0.8f)));
}

// A failed load leaves no source behind, so the file is read again on the next play.
TEST_F(SimpleAudioEngineTest, AnEffectThatCannotLoadIsTriedAgainLater) {
  SimpleAudioEngine* audio = SimpleAudioEngine::sharedEngine();
  EXPECT_EQ(audio->playEffect("later.wav"), kCDSoundNotPlayed);
  EXPECT_EQ(audio->soundSourceForFile("later.wav"), nullptr);
  effect("later.wav", 1000);
  EXPECT_TRUE(isSource(audio->playEffect("later.wav")));

  CDSoundSource* source = audio->soundSourceForFile("later.wav");
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->play());

  audio->unloadEffect("later.wav");
  // later.wav was the first effect loaded here, so its buffer was id 0.
  EXPECT_FALSE(CDAudioManager::sharedManager()->soundEngine()->validateBufferId(0));
}

TEST_F(SimpleAudioEngineTest, MusicGoesThroughTheManagersFirstChannel) {
  SimpleAudioEngine* audio = SimpleAudioEngine::sharedEngine();
  audio->setBackgroundMusicVolume(0.6f);
  EXPECT_EQ(audio->backgroundMusicVolume(), 0.6f);
  effect("music.wav", 44100);
  EXPECT_TRUE(audio->willPlayBackgroundMusic());
  audio->playBackgroundMusic("music.wav");
  EXPECT_TRUE(audio->isBackgroundMusicPlaying());
  // Music started with no loop count loops for good, shown as -1.
  EXPECT_EQ(CDAudioManager::sharedManager()->backgroundMusic()->numberOfLoops(), -1);
  audio->pauseBackgroundMusic();
  EXPECT_FALSE(audio->isBackgroundMusicPlaying());
  audio->resumeBackgroundMusic();
  EXPECT_TRUE(audio->isBackgroundMusicPlaying());
  audio->stopBackgroundMusic();
  audio->rewindBackgroundMusic();
  // A rewind after a stop does not start the music again.
  EXPECT_FALSE(audio->isBackgroundMusicPlaying());
}

TEST_F(SimpleAudioEngineTest, OneFacadeAndWithoutADeviceItIsSilent) {
  SimpleAudioEngine* audio = SimpleAudioEngine::sharedEngine();
  EXPECT_EQ(SimpleAudioEngine::sharedEngine(), audio);
  try {
    new SimpleAudioEngine();
    ADD_FAILURE() << "a second facade was made";
  } catch (const os::AssertionError& e) {
    EXPECT_STREQ(e.what(), "Attempted to allocate a second instance of a singleton.");
  }
  // Ending the facade lets the next sharedEngine call make a new one.
  SimpleAudioEngine::end();

  // An opener that returns no device makes the next facade silent; it is cleared right after, so
  // later opens work as usual.
  CDSoundEngine::setDeviceOpener([](float, std::vector<ALCint>&) { return nullptr; });
  vardle::test::LogCapture log;
  audio = SimpleAudioEngine::sharedEngine();
  CDSoundEngine::setDeviceOpener(nullptr);
  // Exactly one line is logged for the missing device.
  EXPECT_EQ(log.lines().size(), 1u);
  audio->preloadEffect("click.wav");
  EXPECT_EQ(audio->playEffect("click.wav"), kCDSoundNotPlayed);
  audio->setEffectsVolume(0.5f);
  EXPECT_EQ(audio->effectsVolume(), 0.5f);
  audio->setMute(true);
  audio->playBackgroundMusic("click.wav");
  EXPECT_FALSE(audio->isBackgroundMusicPlaying());
}
