/*
 * Tests sound-source handles taken from the engine, the float interpolator, and the modifiers that
 * move a property of a sound source, the engine or a music source along an interpolated curve. The
 * fixture loads two sounds on a loopback device, and source() asks the engine for a handle in
 * group 0; each handle controls one OpenAL source. modifier() builds a modifier from a target, a
 * curve type and start and end values. modify() takes the fraction of the run already done, so a
 * test drives it by hand or from a fake clock.
 */
#include <gtest/gtest.h>

#include "audio/CDFloatInterpolator.h"
#include "audio/CDLongAudioSource.h"
#include "audio/CDLongAudioSourceFader.h"
#include "audio/CDSoundEngineFader.h"
#include "audio/CDSoundSource.h"
#include "audio/CDSoundSourceFader.h"
#include "audio/CDSoundSourcePanner.h"
#include "audio/CDSoundSourcePitchBender.h"
#include "os/foundation/Clock.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/TestEnvironment.h"

using vardle::test::LoopbackDevice;
using vardle::test::sine16;

namespace {

// An engine on a loopback device with one four-second stereo sound (id 0) and one mono sound (id 1).
class SoundSourceTest : public testing::Test {
 protected:
  void SetUp() override {
    engine.adopt(os::createOwned<CDSoundEngine>());
    // 4 × 11025 stereo frames at 11025 Hz make a four-second sound.
    std::string stereo = sine16(2, 4 * 11025, 11025);
    ASSERT_TRUE(
        engine->loadBufferFromData(0, stereo.data(), kCDFormatStereo16, static_cast<int32_t>(stereo.size()), 11025));
    // 4410 frames at 44100 Hz make a tenth of a second.
    std::string mono = sine16(1, 4410);
    ASSERT_TRUE(engine->loadBufferFromData(1, mono.data(), kCDFormatMono16, static_cast<int32_t>(mono.size()), 44100));
  }
  os::Ref<CDSoundSource> source(int32_t soundId) { return engine->soundSourceForSound(soundId, 0); }

  LoopbackDevice device;
  os::Ref<CDSoundEngine> engine;
  os::AutoreleasePool pool;  // drained first: sound sources go before their engine
};

template <class T>
os::Ref<T> modifier(os::Object* target, int32_t type, float start, float end) {
  os::Ref<T> m;
  // All four modifier types used here share this init signature, so one template builds each of
  // them.
  m.adopt(os::createOwned<T>([&](T* t) { return t->init(target, type, start, end); }));
  return m;
}

}  // namespace

TEST_F(SoundSourceTest, StartsCentredAtFullGainOnItsSound) {
  auto s = source(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->soundId(), 0);
  EXPECT_EQ(s->pitch(), 1.0f);
  EXPECT_EQ(s->pan(), 0.0f);
  EXPECT_EQ(s->gain(), 1.0f);
  EXPECT_FALSE(s->looping());
  // Duration comes from the loaded buffer: four seconds for id 0, then 0.1 after switching to id
  // 1.
  EXPECT_FLOAT_EQ(s->durationInSeconds(), 4.0f);
  s->setSoundId(1);
  EXPECT_EQ(s->soundId(), 1);
  EXPECT_FLOAT_EQ(s->durationInSeconds(), 0.1f);
  s->setSoundId(500);  // outside the table: the sound stays
  EXPECT_EQ(s->soundId(), 1);
}

TEST_F(SoundSourceTest, TransportAndSettingsReachItsOpenALSource) {
  auto s = source(1);
  s->setPitch(0.5f);
  s->setPan(0.25f);
  s->setLooping(true);
  EXPECT_EQ(s->pitch(), 0.5f);
  EXPECT_EQ(s->pan(), 0.25f);
  EXPECT_TRUE(s->looping());
  EXPECT_TRUE(s->play());
  EXPECT_TRUE(s->isPlaying());
  // The looping sound can be heard through the device while it plays.
  EXPECT_GT(LoopbackDevice::peak(device.render(512)), 1000);
  EXPECT_TRUE(s->pause());
  EXPECT_FALSE(s->isPlaying());
  EXPECT_TRUE(s->rewind());
  EXPECT_TRUE(s->play());
  EXPECT_TRUE(s->stop());
  EXPECT_FALSE(s->isPlaying());
  // Every call above succeeded, so no OpenAL error is stored.
  EXPECT_EQ(s->lastError(), AL_NO_ERROR);
}

TEST_F(SoundSourceTest, MuteKeepsGainChangesForUnmute) {
  auto s = source(1);
  s->setGain(0.8f);
  s->setMute(true);
  ALfloat gain = -1;
  alGetSourcef(s->sourceId(), AL_GAIN, &gain);
  // Mute zeroes the OpenAL gain while gain() keeps 0.8; a later setGain is stored and reaches
  // OpenAL only on unmute.
  EXPECT_EQ(gain, 0.0f);
  EXPECT_EQ(s->gain(), 0.8f);
  s->setGain(0.3f);
  EXPECT_EQ(s->gain(), 0.3f);
  alGetSourcef(s->sourceId(), AL_GAIN, &gain);
  EXPECT_EQ(gain, 0.0f);
  s->setMute(false);
  alGetSourcef(s->sourceId(), AL_GAIN, &gain);
  EXPECT_EQ(gain, 0.3f);
}

TEST_F(SoundSourceTest, ADisabledSourceStopsAndRefusesToPlay) {
  auto s = source(0);
  ASSERT_TRUE(s->play());
  s->setEnabled(false);
  EXPECT_FALSE(s->isPlaying());
  // Play is refused while disabled and succeeds again once the source is re-enabled.
  EXPECT_FALSE(s->play());
  EXPECT_FALSE(s->isPlaying());
  s->setEnabled(true);
  EXPECT_TRUE(s->play());
}

TEST(CDFloatInterpolator, CurvesMapFractionsOntoTheRange) {
  struct Case {
    int32_t type;
    float start, end, t, expected;
  } cases[] = {
      {kIT_Linear, 2.0f, 4.0f, 0.25f, 2.5f},
      {kIT_Linear, 2.0f, 4.0f, 1.5f, 4.0f},
      {kIT_SCurve, 0.0f, 1.0f, 0.5f, 0.5f},
      {kIT_SCurve, 1.0f, 3.0f, 0.25f, 1.3125f},
      {kIT_Exponential, 0.0f, 1.0f, 0.0f, 0.0f},
      {kIT_Exponential, 0.0f, 1.0f, 1.0f, 1.0f},
      {kIT_Exponential, 0.0f, 1.0f, 0.5f, static_cast<float>(std::pow(2.0, -5.0) - 0.001)},
      {kIT_Exponential, 1.0f, 0.0f, 0.0f, 1.0f},
      {kIT_Exponential, 1.0f, 0.0f, 0.5f, static_cast<float>(std::pow(2.0, -5.0))},
      {7, 2.0f, 4.0f, 0.5f, 0.0f},
      {7, 2.0f, 4.0f, 1.0f, 4.0f},
  };
  // Worked values: linear from 2 to 4 at 0.25 is 2 + 0.25 × 2 = 2.5, and t = 1.5 stops at the end
  // value 4. The S-curve from 1 to 3 at 0.25 gives 1 + 2 × 0.15625 = 1.3125. Type 7, none of the
  // named curves, gives 0 midway and the end value at t = 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " from " << c.start << " to " << c.end << " at " << c.t);
    os::Ref<CDFloatInterpolator> i;
    i.adopt(
        os::createOwned<CDFloatInterpolator>([&](CDFloatInterpolator* f) { return f->init(c.type, c.start, c.end); }));
    EXPECT_FLOAT_EQ(i->interpolate(c.t), c.expected);
  }
}

TEST_F(SoundSourceTest, FadersStepTheirPropertyOverTimeAndStopTheTargetAtTheEnd) {
  auto s = source(0);
  ASSERT_TRUE(s->play());
  auto fader = modifier<CDSoundSourceFader>(s, kIT_Linear, 1.0f, 0.0f);
  fader->setStopTargetWhenComplete(true);
  EXPECT_EQ(fader->endValue(), 0.0f);

  // A one-second fade driven by a clock that moves a tenth of a second at a time.
  os::FakeClock clock(100.0);
  const double begin = clock.now(), duration = 1.0;
  std::vector<float> gains;
  for (int step = 0; step < 12; ++step) {
    // The fraction goes 0, 0.1 … 1.1; the last step lies past the end, so the gain holds at the
    // end value 0.
    fader->modify(static_cast<float>((clock.now() - begin) / duration));
    gains.push_back(s->gain());
    if (step == 5) {
      EXPECT_TRUE(s->isPlaying());
    }
    clock.advance(0.1);
  }
  for (int step = 0; step <= 10; ++step) EXPECT_NEAR(gains[step], 1.0f - step * 0.1f, 1e-5f) << "step " << step;
  EXPECT_EQ(gains[11], 0.0f);
  // Reaching the end with setStopTargetWhenComplete on stops the source.
  EXPECT_FALSE(s->isPlaying());

  // The other modifiers drive their own properties.
  auto panner = modifier<CDSoundSourcePanner>(s, kIT_Linear, -1.0f, 1.0f);
  panner->modify(0.75f);
  // Linear from -1 to 1 at 0.75: -1 + 0.75 × 2 = 0.5.
  EXPECT_FLOAT_EQ(s->pan(), 0.5f);
  auto bender = modifier<CDSoundSourcePitchBender>(s, kIT_Linear, 1.0f, 2.0f);
  bender->setEndValue(3.0f);
  bender->modify(0.5f);
  // The new end value 3 takes effect: 1 + 0.5 × 2 = 2.
  EXPECT_FLOAT_EQ(s->pitch(), 2.0f);
  auto engineFader = modifier<CDSoundEngineFader>(engine, kIT_SCurve, 1.0f, 0.0f);
  engineFader->modify(0.5f);
  // The S-curve from 1 to 0 passes its midpoint, 0.5, at 0.5.
  EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f);
  EXPECT_FLOAT_EQ(engineFader->_getTargetProperty(), 0.5f);
  engineFader->setStopTargetWhenComplete(true);
  ASSERT_TRUE(s->play());
  engineFader->modify(1.0f);
  EXPECT_EQ(engine->masterGain(), 0.0f);
  // Completing the engine fade with stopping on silences the engine and stops the sound source as
  // well.
  EXPECT_FALSE(s->isPlaying());

  os::Ref<CDLongAudioSource> music;
  music.adopt(os::createOwned<CDLongAudioSource>());
  auto musicFader = modifier<CDLongAudioSourceFader>(music, kIT_Linear, 0.0f, 1.0f);
  musicFader->modify(0.25f);
  // The fader sets the music source's volume even with no file loaded: 0 + 0.25 × 1 = 0.25.
  EXPECT_FLOAT_EQ(music->volume(), 0.25f);
  EXPECT_TRUE(musicFader->_allowableType(music));
  // The music fader accepts a music source as its target and refuses a sound source.
  EXPECT_FALSE(musicFader->_allowableType(s));
}
