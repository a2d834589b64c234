/*
 * Tests the OpenAL sound engine: device and context setup, the buffer table, source groups,
 * per-play settings, locking a source through a sound-source handle, mute and enable, and the
 * sound that comes out of the loopback device. Most tests open a LoopbackDevice, build an engine
 * with makeEngine, and load a generated 16-bit tone with loadTone before playing it. Results are
 * read back through the engine's getters and also straight from OpenAL with alGet calls. The mixer
 * rate and the device opener are static settings, so each test that changes them sets them back
 * before it ends.
 */
#include "audio/CDSoundEngine.h"

#include <gtest/gtest.h>

#include <set>

#include "audio/CDSoundSource.h"
#include "os/foundation/NotificationCenter.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/TestEnvironment.h"

using vardle::test::LogCapture;
using vardle::test::LoopbackDevice;
using vardle::test::sine16;

namespace {

os::Ref<CDSoundEngine> makeEngine() {
  os::Ref<CDSoundEngine> engine;
  engine.adopt(os::createOwned<CDSoundEngine>());
  return engine;
}

// A mono 16-bit tone of the given length, loaded into a sound id.
bool loadTone(CDSoundEngine* engine, int32_t soundId, int frames = 44100) {
  // Mono 16-bit samples take two bytes per frame, so the default 44100 frames give 88200 bytes,
  // one second at 44100 Hz.
  std::string samples = sine16(1, frames);
  return engine->loadBufferFromData(soundId, samples.data(), kCDFormatMono16, static_cast<int32_t>(samples.size()),
                                    44100);
}

ALint stateOf(ALuint source) {
  ALint state = 0;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  return state;
}

float listenerGain() {
  // Starts at -1 so that a query which writes nothing cannot match an expected gain.
  ALfloat gain = -1.0f;
  alGetListenerf(AL_GAIN, &gain);
  return gain;
}

}  // namespace

TEST(CDSoundEngine, StartsOnTheDefaultDeviceWithOneGroupOfAllSources) {
  auto engine = makeEngine();  // the null driver of the test environment
  ASSERT_TRUE(engine->functioning());
  // Defaults: 32 sources in one group and a table of 64 buffer ids.
  EXPECT_EQ(engine->sourceTotal(), 32);
  EXPECT_EQ(engine->sourceGroupTotal(), 1u);
  EXPECT_TRUE(engine->getGainWorks());
  EXPECT_EQ(engine->bufferTotalCount(), 64);
  EXPECT_TRUE(engine->sourceGroupEnabled(0));
  EXPECT_NE(engine->openALContext(), nullptr);
}

TEST(CDSoundEngine, TheMixerRateReachesEnginesMadeAfterwards) {
  CDSoundEngine::setMixerSampleRate(22050.0f);
  auto engine = makeEngine();
  // The rate is read when the engine is made, so setting it back at once leaves this engine at
  // 22050 and later tests at 44100.
  CDSoundEngine::setMixerSampleRate(44100.0f);
  ALCint frequency = 0;
  alcGetIntegerv(alcGetContextsDevice(engine->openALContext()), ALC_FREQUENCY, 1, &frequency);
  EXPECT_EQ(frequency, 22050);
}

TEST(CDSoundEngine, ADeviceOpenedAheadServesTheNextEngineAtTheRateItAsks) {
  // The context made ahead is for the rate set when the opening started; a rate set later wins.
  for (float laterRate : {0.0f, 22050.0f}) {
    SCOPED_TRACE(laterRate);
    CDSoundEngine::setMixerSampleRate(44100.0f);
    // Opening starts while the rate is 44100; the later-rate case then sets 22050 before the
    // engine takes the device.
    CDSoundEngine::openDefaultDeviceAhead();
    if (laterRate > 0) CDSoundEngine::setMixerSampleRate(laterRate);
    auto engine = makeEngine();
    CDSoundEngine::setMixerSampleRate(44100.0f);
    ASSERT_TRUE(engine->functioning());
    EXPECT_EQ(alcGetCurrentContext(), engine->openALContext());
    ALCint frequency = 0;
    alcGetIntegerv(alcGetContextsDevice(engine->openALContext()), ALC_FREQUENCY, 1, &frequency);
    EXPECT_EQ(frequency, laterRate > 0 ? 22050 : 44100);
    ASSERT_TRUE(loadTone(engine.get(), 0));
    // The engine works normally on that device: a tone loads and plays.
    EXPECT_NE(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), kCDSoundNotPlayed);
  }
}

TEST(CDSoundEngine, WithoutADeviceOrAContextItIsSilentAndDoesNotFunction) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<LoopbackDevice>()> setUp;
  } cases[] = {
      {"no device",
       [] {
         // An opener that returns no device makes the engine start without one; the opener is
         // reset to the default once the engine exists.
         CDSoundEngine::setDeviceOpener([](float, std::vector<ALCint>&) { return nullptr; });
         return std::unique_ptr<LoopbackDevice>();
       }},
      {"no context", [] { return std::make_unique<LoopbackDevice>(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The returned loopback device, when there is one, stays alive for the rest of the iteration.
    auto device = c.setUp();
    LogCapture log;
    auto engine = makeEngine();
    CDSoundEngine::setDeviceOpener(nullptr);
    EXPECT_FALSE(engine->functioning());
    EXPECT_EQ(engine->openALContext(), nullptr);
    // Each of the two failures writes exactly one log line.
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_FALSE(loadTone(engine, 0));
    EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), kCDSoundNotPlayed);
    os::AutoreleasePool pool;
    EXPECT_EQ(engine->soundSourceForSound(0, 0), nullptr);
    engine->stopAllSounds();
    engine->stopSourceGroup(0);
    engine->setMasterGain(0.25f);
    // Without a working device the master gain is still stored and read back.
    EXPECT_EQ(engine->masterGain(), 0.25f);
  }
}

TEST(CDSoundEngine, BuffersLoadReplaceFailAndFreeById) {
  LoopbackDevice device;
  auto engine = makeEngine();
  ASSERT_TRUE(engine->functioning());

  // Stereo 16-bit takes four bytes per frame: 22050 frames give 88200 bytes, which is one second
  // at 22050 Hz.
  std::string second = sine16(2, 22050, 22050);  // 88200 bytes of stereo 16-bit at 22050 Hz
  ASSERT_TRUE(engine->loadBufferFromData(3, second.data(), kCDFormatStereo16, 88200, 22050));
  EXPECT_TRUE(engine->validateBufferId(3));
  EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(3), 1.0f);
  EXPECT_EQ(engine->bufferSizeInBytes(3), 88200);
  EXPECT_EQ(engine->bufferFrequencyInHertz(3), 22050);
  // Queries on an id with no data, or on a negative id, give -1.
  EXPECT_EQ(engine->bufferDurationInSeconds(4), -1.0f);
  EXPECT_EQ(engine->bufferSizeInBytes(4), -1);
  EXPECT_EQ(engine->bufferFrequencyInHertz(-1), -1);

  // Loading again replaces the data, also while the sound plays.
  ALuint source = engine->playSound(3, 0, 1.0f, 0.0f, 1.0f, true);
  ASSERT_LT(source, kCDSoundNotPlayed);
  // 4410 mono frames at two bytes each give 8820 bytes; replacing the data stops the source that
  // was playing it.
  ASSERT_TRUE(loadTone(engine, 3, 4410));
  EXPECT_EQ(engine->bufferSizeInBytes(3), 8820);
  EXPECT_NE(stateOf(source), AL_PLAYING);

  // Null data leaves the id failed; unloading returns it to empty.
  EXPECT_FALSE(engine->loadBufferFromData(5, nullptr, kCDFormatMono16, 100, 44100));
  EXPECT_FALSE(engine->validateBufferId(5));
  EXPECT_EQ(engine->playSound(5, 0, 1.0f, 0.0f, 1.0f, false), kCDSoundNotPlayed);
  EXPECT_TRUE(engine->unloadBuffer(3));
  EXPECT_FALSE(engine->validateBufferId(3));
  // 64 is past the last id of the 64-entry table and -1 is below the first, so neither can be
  // unloaded, and -1 cannot be loaded.
  EXPECT_FALSE(engine->unloadBuffer(64));
  EXPECT_FALSE(engine->unloadBuffer(-1));
  EXPECT_FALSE(loadTone(engine, -1));

  // Ids beyond the table grow it by sixteen at a time, always far enough.
  ASSERT_TRUE(loadTone(engine, 64, 100));
  // Id 64 needs one step of sixteen: 64 + 16 = 80.
  EXPECT_EQ(engine->bufferTotalCount(), 80);
  ASSERT_TRUE(loadTone(engine, 80, 100));
  EXPECT_EQ(engine->bufferTotalCount(), 96);
  ASSERT_TRUE(loadTone(engine, 130, 100));
  // From 96, id 130 needs three steps: 112 and 128 are still too small, 144 holds it.
  EXPECT_EQ(engine->bufferTotalCount(), 144);
  EXPECT_TRUE(engine->validateBufferId(64));
  EXPECT_TRUE(engine->validateBufferId(130));
}

TEST(CDSoundEngine, GroupsHandOutFreeSourcesRoundRobinAndCutOffTheOldest) {
  LoopbackDevice device;
  auto engine = makeEngine();
  ASSERT_TRUE(loadTone(engine, 0));
  // Three groups holding 1, 3 and 1 of the sources, numbered 0, 1 and 2.
  engine->defineSourceGroups({1, 3, 1});
  EXPECT_EQ(engine->sourceGroupTotal(), 3u);

  // Five plays in a one-source group: each takes the same source and cuts off the sound before.
  ALuint first = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), first);
  EXPECT_EQ(stateOf(first), AL_PLAYING);

  // Three sources round-robin, then the oldest is taken again.
  ALuint a = engine->playSound(0, 1, 1.0f, 0.0f, 1.0f, false);
  ALuint b = engine->playSound(0, 1, 1.0f, 0.0f, 1.0f, false);
  ALuint c = engine->playSound(0, 1, 1.0f, 0.0f, 1.0f, false);
  EXPECT_EQ(std::set<ALuint>({first, a, b, c}).size(), 4u);
  // The fourth play in group 1 returns to the first source it handed out.
  EXPECT_EQ(engine->playSound(0, 1, 1.0f, 0.0f, 1.0f, false), a);

  // A non-interruptible group takes only idle sources.
  engine->setSourceGroupNonInterruptible(2, true);
  ALuint idle = engine->playSound(0, 2, 1.0f, 0.0f, 1.0f, false);
  ASSERT_LT(idle, kCDSoundNotPlayed);
  // The group's only source is still playing and may not be cut off, so no source is free.
  EXPECT_EQ(engine->playSound(0, 2, 1.0f, 0.0f, 1.0f, false), kCDNoSourceFree);
  engine->stopSound(idle);
  EXPECT_EQ(engine->playSound(0, 2, 1.0f, 0.0f, 1.0f, false), idle);

  // Groups that do not exist, and switched-off groups.
  EXPECT_EQ(engine->playSound(0, 3, 1.0f, 0.0f, 1.0f, false), kCDNoSourceFree);
  // Group 3 is past the three defined groups, and -1 is below them.
  EXPECT_EQ(engine->playSound(0, -1, 1.0f, 0.0f, 1.0f, false), kCDNoSourceFree);
  engine->setSourceGroupEnabled(1, false);
  EXPECT_FALSE(engine->sourceGroupEnabled(1));
  EXPECT_NE(stateOf(a), AL_PLAYING);
  // A disabled group stops its playing sources and answers with kCDSoundNotPlayed rather than
  // kCDNoSourceFree.
  EXPECT_EQ(engine->playSound(0, 1, 1.0f, 0.0f, 1.0f, false), kCDSoundNotPlayed);
  engine->setSourceGroupEnabled(1, true);
  EXPECT_LT(engine->playSound(0, 1, 1.0f, 0.0f, 1.0f, false), kCDSoundNotPlayed);

  // Redefining the groups stops every sound.
  engine->defineSourceGroups({32});
  EXPECT_NE(stateOf(first), AL_PLAYING);
  EXPECT_NE(stateOf(idle), AL_PLAYING);
}

TEST(CDSoundEngine, PlayAppliesPitchPanGainAndLoopUnclamped) {
  LoopbackDevice device;
  auto engine = makeEngine();
  ASSERT_TRUE(loadTone(engine, 0));
  // Pitch 1.5, pan -0.75, gain 0.25 and looping are passed through as given; the pan becomes the
  // source's x position.
  ALuint source = engine->playSound(0, 0, 1.5f, -0.75f, 0.25f, true);
  ASSERT_LT(source, kCDSoundNotPlayed);
  ALfloat pitch = 0, gain = 0, x = 1, y = 1, z = 1;
  ALint looping = 0;
  alGetSourcef(source, AL_PITCH, &pitch);
  alGetSourcef(source, AL_GAIN, &gain);
  alGetSource3f(source, AL_POSITION, &x, &y, &z);
  alGetSourcei(source, AL_LOOPING, &looping);
  EXPECT_EQ(pitch, 1.5f);
  EXPECT_EQ(gain, 0.25f);
  EXPECT_EQ(x, -0.75f);
  EXPECT_EQ(looping, AL_TRUE);
}

TEST(CDSoundEngine, ALockedSlotIsNeverTakenUntilItsSourceIsReleased) {
  LoopbackDevice device;
  auto engine = makeEngine();
  ASSERT_TRUE(loadTone(engine, 0));
  // Two sources, so two handles can lock the whole group.
  engine->defineSourceGroups({2});
  ALuint held;
  {
    os::AutoreleasePool pool;
    os::Ref<CDSoundSource> handle = engine->soundSourceForSound(0, 0);
    ASSERT_NE(handle, nullptr);
    held = handle->sourceId();
    // While the handle exists its source is locked, so plays keep to the other source.
    for (int i = 0; i < 3; ++i) EXPECT_NE(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), held);
    // A second handle takes the other slot; then the group has nothing left to give.
    os::Ref<CDSoundSource> other = engine->soundSourceForSound(0, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), kCDNoSourceFree);
    EXPECT_EQ(engine->soundSourceForSound(0, 0), nullptr);
  }
  std::set<ALuint> taken;
  // Leaving the pool scope released both handles, so two plays now cover both sources, the held
  // one among them.
  for (int i = 0; i < 2; ++i) taken.insert(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false));
  EXPECT_TRUE(taken.count(held));
}

TEST(CDSoundEngine, MuteKeepsTheMasterGainAndEnableGatesPlaying) {
  LoopbackDevice device;
  auto engine = makeEngine();
  ASSERT_TRUE(loadTone(engine, 0));

  engine->setMute(true);
  // Mute sets the listener gain to zero; setMasterGain while muted only stores the value for
  // unmute.
  EXPECT_EQ(listenerGain(), 0.0f);
  engine->setMasterGain(0.5f);
  EXPECT_EQ(engine->masterGain(), 0.5f);
  EXPECT_EQ(listenerGain(), 0.0f);
  EXPECT_LT(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), kCDSoundNotPlayed);  // muted still plays
  engine->setMute(false);
  EXPECT_EQ(listenerGain(), 0.5f);

  engine->setMasterGain(0.3f);
  engine->setMute(true);
  engine->setMute(true);  // no change: the saved gain stays
  engine->setMute(false);
  EXPECT_EQ(listenerGain(), 0.3f);

  ALuint playing = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true);
  // Disabling stops the looping sound and makes play refuse until the engine is enabled again.
  engine->setEnabled(false);
  EXPECT_NE(stateOf(playing), AL_PLAYING);
  EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), kCDSoundNotPlayed);
  engine->setEnabled(true);
  EXPECT_LT(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), kCDSoundNotPlayed);
}

TEST(CDSoundEngine, ALoadedEffectRendersIntoSamplesThatAreNotSilent) {
  vardle::test::TempDir dir;
  std::string path = (dir.path() / "effect.wav").string();
  vardle::test::writeWave(path, vardle::test::WaveLayout{.channels = 1, .bits = 16}, sine16(1, 22050));
  LoopbackDevice device;
  auto engine = makeEngine();
  ASSERT_TRUE(engine->loadBuffer(0, path));
  constexpr int kDither = 2;  // the mixer dithers its 16-bit output by a step or so

  // Before anything plays, the rendered output holds nothing but dither.
  EXPECT_LE(LoopbackDevice::peak(device.render(1024)), kDither);
  ASSERT_LT(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), kCDSoundNotPlayed);
  // A playing tone lifts the peak far above the dither.
  EXPECT_GT(LoopbackDevice::peak(device.render(1024)), 4000);

  engine->setMute(true);
  device.render(8192);  // the mixer ramps the gain down over its next mixing steps
  EXPECT_LE(LoopbackDevice::peak(device.render(1024)), kDither);
}

TEST(CDSoundEngine, APlayWithoutACurrentContextReportsABadContext) {
  LoopbackDevice device;
  auto engine = makeEngine();
  ASSERT_TRUE(loadTone(engine, 0));
  std::vector<std::string> posted;
  // Records the names posted while the context is cleared; the test expects exactly one, the
  // bad-context notification.
  os::NotificationCenter::defaultCenter()->addObserver(
      &posted, "", nullptr, [&](const os::Notification& n) { posted.push_back(n.name); });
  alcMakeContextCurrent(nullptr);
  // With no current context, play posts that notification and returns kCDNoSourceFree.
  EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), kCDNoSourceFree);
  os::NotificationCenter::defaultCenter()->removeObserver(&posted);
  EXPECT_EQ(posted, std::vector<std::string>{kCDN_BadAlContext});
  // Making the engine's context current again lets play succeed.
  alcMakeContextCurrent(engine->openALContext());
  EXPECT_LT(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), kCDSoundNotPlayed);
}
