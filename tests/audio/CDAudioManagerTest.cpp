/*
 * Tests the shared audio manager: its one-time creation and announcement, how mode and other audio
 * choose the session category and whether music plays, behaviour when the app resigns and returns,
 * recovery after interruptions, mute and enable spread over channels, the music completion
 * listener and asynchronous creation. The fixture resets the shared audio state before and after
 * each test and turns automatic streaming off, so device.advance alone drives the music. It also
 * replaces the session retry sleep with a recorder, so waits are counted and summed without real
 * sleeping. onSleep lets a test change the session partway through the retries.
 */
#include "audio/CDAudioManager.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "os/foundation/Assert.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/WorkQueue.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/TestEnvironment.h"

using vardle::test::LoopbackDevice;
using vardle::test::sine16;
using vardle::test::TempDir;

namespace {

class AudioManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    os::AudioPlayer::setAutomaticStreaming(false);
    vardle::test::resetSharedAudio();
    // onSleep runs after the push, so sleeps.size() inside it already counts the current wait. The
    // third call sees 3.
    CDAudioManager::setSessionRetrySleep([this](double seconds) {
      sleeps.push_back(seconds);
      if (onSleep) onSleep();
    });
  }
  void TearDown() override {
    vardle::test::resetSharedAudio();
    CDAudioManager::setSessionRetrySleep(nullptr);
  }

  // The default of 88200 frames gives a 2 s mono tone, long enough to keep playing through every
  // advance in these tests.
  std::string tone(const char* name, int frames = 88200) { return vardle::test::writeTone(dir.path(), name, frames); }
  static void post(const char* name) { os::NotificationCenter::defaultCenter()->postNotification(name); }
  // Loads a short effect into the manager's engine as sound id 0.
  static void loadEffect(CDAudioManager* manager) {
    // 4410 mono 16-bit frames make 0.1 s, or 8820 bytes. The size is passed in bytes.
    std::string samples = sine16(1, 4410);
    ASSERT_TRUE(manager->soundEngine()->loadBufferFromData(0, samples.data(), kCDFormatMono16,
                                                           static_cast<int32_t>(samples.size()), 44100));
  }
  // Tests treat a result below kCDSoundNotPlayed as a started sound and kCDNoSourceFree as a
  // failed play.
  static ALuint playEffect(CDAudioManager* manager) {
    return manager->soundEngine()->playSound(0, 0, 1.0f, 0.0f, 1.0f, false);
  }

  TempDir dir;
  LoopbackDevice device;
  std::vector<double> sleeps;
  std::function<void()> onSleep;
};

// Counts how often the music completion selector is invoked.
struct Listener : os::Object {
  int calls = 0;
  void musicDone() { ++calls; }
};

}  // namespace

TEST_F(AudioManagerTest, TheSharedManagerIsMadeOnceWithTheConfiguredModeAndAnnounced) {
  std::vector<std::string> posted;
  os::NotificationCenter::defaultCenter()->addObserver(
      &posted, kCDN_AudioManagerInitialised, nullptr, [&](const os::Notification& n) { posted.push_back(n.name); });
  // The state is read before sharedManager() is called, because that call creates the manager.
  EXPECT_EQ(CDAudioManager::sharedManagerState(), kCDManagerNotCreated);
  CDAudioManager* manager = CDAudioManager::sharedManager();
  EXPECT_EQ(manager->mode(), kCDAudioModeMusicUnlessOtherAudio);
  EXPECT_EQ(CDAudioManager::sharedManagerState(), kCDManagerCreated);
  EXPECT_EQ(CDAudioManager::sharedManager(), manager);
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_TRUE(manager->soundEngine()->functioning());
  EXPECT_TRUE(manager->backgroundMusic()->backgroundMusic());
  EXPECT_FALSE(manager->audioSourceForChannel(kCDChannelSecond)->backgroundMusic());
  EXPECT_EQ(manager->audioSourceForChannel(2), nullptr);

  // configure changes only a manager made later, as the check after end() shows.
  CDAudioManager::configure(kCDAudioModeEffectsOnly);  // too late for this manager
  EXPECT_EQ(CDAudioManager::sharedManager()->mode(), kCDAudioModeMusicUnlessOtherAudio);
  try {
    new CDAudioManager();
    ADD_FAILURE() << "a second manager was made";
  } catch (const os::AssertionError& e) {
    EXPECT_STREQ(e.what(), "Attempted to allocate a second instance of a singleton.");
  }

  // After end, the next sharedManager() builds a fresh manager with the configured mode and
  // announces it a second time.
  CDAudioManager::end();
  EXPECT_EQ(CDAudioManager::sharedManager()->mode(), kCDAudioModeEffectsOnly);
  EXPECT_EQ(posted.size(), 2u);
  os::NotificationCenter::defaultCenter()->removeObserver(&posted);
}

// Each row gives the mode, the other-audio state, the expected session category and whether music
// plays. Mode 7 gives the same results as kCDAudioModeMusicUnlessOtherAudio in both rows.
TEST_F(AudioManagerTest, ModesChooseTheSessionCategoryAndWhetherMusicPlays) {
  struct Case {
    int32_t mode;
    bool otherAudio;
    const char* category;
    bool music;
  } cases[] = {
      {kCDAudioModeEffectsOnly, false, os::AudioSessionCategoryAmbient, false},
      {kCDAudioModeEffectsAndMusic, true, os::AudioSessionCategorySoloAmbient, true},
      {kCDAudioModeMusicUnlessOtherAudio, false, os::AudioSessionCategorySoloAmbient, true},
      {kCDAudioModeMusicUnlessOtherAudio, true, os::AudioSessionCategoryAmbient, false},
      {kCDAudioModeMediaPlayback, true, os::AudioSessionCategoryPlayback, true},
      {kCDAudioModePlayAndRecord, false, os::AudioSessionCategoryPlayAndRecord, true},
      {7, true, os::AudioSessionCategoryAmbient, false},
      {7, false, os::AudioSessionCategorySoloAmbient, true},
  };
  CDAudioManager* manager = CDAudioManager::sharedManager();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.otherAudio ? " with" : " without") << " other audio");
    // Other audio is set before setMode, because the category and the music decision are checked
    // right after setMode.
    os::AudioSession::shared().setOtherAudioPlaying(c.otherAudio);
    manager->setMode(c.mode);
    EXPECT_EQ(os::AudioSession::shared().category(), c.category);
    EXPECT_EQ(manager->willPlayBackgroundMusic(), c.music);
  }
}

// While other audio plays, the file is still loaded, so its path is recorded, but neither play nor
// resume starts it.
TEST_F(AudioManagerTest, MusicIsLoadedButNotPlayedWhenOtherAudioPlays) {
  os::AudioSession::shared().setOtherAudioPlaying(true);
  CDAudioManager* manager = CDAudioManager::sharedManager();
  std::string song = tone("song.wav");
  manager->playBackgroundMusic(song, true);
  EXPECT_EQ(manager->backgroundMusic()->audioSourceFilePath(), song);
  EXPECT_FALSE(manager->isBackgroundMusicPlaying());
  manager->resumeBackgroundMusic();
  EXPECT_FALSE(manager->isBackgroundMusicPlaying());

  os::AudioSession::shared().setOtherAudioPlaying(false);
  manager->setMode(kCDAudioModeMusicUnlessOtherAudio);
  manager->setMute(true);
  // Mute also blocks starting music. After unmuting, the same call plays, and passing true gives
  // loops of -1.
  manager->playBackgroundMusic(song, true);
  EXPECT_FALSE(manager->isBackgroundMusicPlaying());
  manager->setMute(false);
  manager->playBackgroundMusic(song, true);
  EXPECT_TRUE(manager->isBackgroundMusicPlaying());
  EXPECT_EQ(manager->backgroundMusic()->numberOfLoops(), -1);
}

TEST_F(AudioManagerTest, ResignBehavioursStopAndResumeTheChannels) {
  CDAudioManager* manager = CDAudioManager::sharedManager();
  size_t observers = os::NotificationCenter::defaultCenter()->observerCount();
  manager->setResignBehavior(kCDResignStop, true);
  manager->setResignBehavior(kCDResignPauseAndResume, true);
  // Two calls add three observers, not six, so setting the behaviour again does not register them
  // twice.
  EXPECT_EQ(os::NotificationCenter::defaultCenter()->observerCount(), observers + 3);
  EXPECT_EQ(manager->resignBehavior(), kCDResignPauseAndResume);

  CDLongAudioSource* music = manager->backgroundMusic();
  CDLongAudioSource* second = manager->audioSourceLoad(tone("second.wav"), kCDChannelSecond);
  manager->playBackgroundMusic(tone("song.wav"), false);
  second->play();
  device.advance(4096);
  // The second channel is paused by the user before resigning, so it is not marked system paused
  // and stays stopped on return.
  second->pause();

  post(kCDApplicationWillResignActiveNotification);
  EXPECT_EQ(os::AudioSession::shared().category(), os::AudioSessionCategoryAmbient);
  EXPECT_FALSE(music->isPlaying());
  EXPECT_TRUE(music->systemPaused);
  // The music was stopped at 4096 frames, about 0.0929 s.
  EXPECT_NEAR(music->systemPauseLocation, 4096 / 44100.0, 0.001);
  EXPECT_FALSE(second->systemPaused);
  // Rendering while paused must not move the position; the check after becoming active confirms
  // it.
  device.advance(4096);

  post(kCDApplicationDidBecomeActiveNotification);
  EXPECT_EQ(os::AudioSession::shared().category(), os::AudioSessionCategorySoloAmbient);
  EXPECT_TRUE(music->isPlaying());
  EXPECT_FALSE(music->systemPaused);
  EXPECT_NEAR(music->audioSourcePlayer()->currentTime(), 4096 / 44100.0, 0.001);
  EXPECT_FALSE(second->isPlaying());

  // Becoming active without having resigned changes nothing.
  music->pause();
  // Nothing was system paused, so becoming active leaves the user's pause alone.
  post(kCDApplicationDidBecomeActiveNotification);
  EXPECT_FALSE(music->isPlaying());

  // The mode is chosen afresh at return: other audio started meanwhile keeps the music off.
  music->resume();
  // Resigning marks the music system paused. Other audio then starts, and becoming active picks
  // the ambient category and leaves the music paused but still marked.
  post(kCDApplicationWillResignActiveNotification);
  os::AudioSession::shared().setOtherAudioPlaying(true);
  post(kCDApplicationDidBecomeActiveNotification);
  EXPECT_EQ(os::AudioSession::shared().category(), os::AudioSessionCategoryAmbient);
  EXPECT_FALSE(manager->willPlayBackgroundMusic());
  EXPECT_FALSE(music->isPlaying());
  EXPECT_TRUE(music->systemPaused);
  os::AudioSession::shared().setOtherAudioPlaying(false);

  // Stop: nothing comes back.
  manager->setResignBehavior(kCDResignStop, true);
  music->resume();
  post(kCDApplicationWillResignActiveNotification);
  EXPECT_FALSE(music->isPlaying());
  // Under stop, becoming active finds nothing marked to resume.
  post(kCDApplicationDidBecomeActiveNotification);
  EXPECT_FALSE(music->isPlaying());

  // Do nothing: the music plays on; termination stops it.
  manager->setResignBehavior(kCDResignDoNothing, false);
  music->resume();
  post(kCDApplicationWillResignActiveNotification);
  EXPECT_TRUE(music->isPlaying());
  post(kCDApplicationWillTerminateNotification);
  EXPECT_FALSE(music->isPlaying());
}

// An end that asks to resume reactivates the session and makes the engine's context current again
// at once, with no retry waits.
TEST_F(AudioManagerTest, ResumingAfterAnInterruptionRestoresTheSessionAndTheContext) {
  CDAudioManager* manager = CDAudioManager::sharedManager();
  loadEffect(manager);
  ASSERT_TRUE(manager->audioSessionSetActive(true));

  os::AudioSession::shared().beginInterruption();
  EXPECT_FALSE(os::AudioSession::shared().isActive());
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
  os::AudioSession::shared().endInterruption(true);
  EXPECT_TRUE(os::AudioSession::shared().isActive());
  EXPECT_EQ(alcGetCurrentContext(), manager->soundEngine()->openALContext());
  EXPECT_TRUE(sleeps.empty());
  EXPECT_LT(playEffect(manager), kCDSoundNotPlayed);

  // An end that does not ask to resume leaves everything off until a play fails for want of a context.
  os::AudioSession::shared().beginInterruption();
  os::AudioSession::shared().endInterruption(false);
  EXPECT_FALSE(os::AudioSession::shared().isActive());
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
  // The failing play reactivates the session, so the next play succeeds. No retry sleep is
  // recorded.
  EXPECT_EQ(playEffect(manager), kCDNoSourceFree);
  EXPECT_TRUE(os::AudioSession::shared().isActive());
  EXPECT_LT(playEffect(manager), kCDSoundNotPlayed);
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(AudioManagerTest, WaitingForTheSessionIsShortAndDoesNotSleepForReal) {
  CDAudioManager* manager = CDAudioManager::sharedManager();
  loadEffect(manager);

  // A play failing while the interruption lasts: the session refuses every retry, the context comes back anyway.
  os::AudioSession::shared().beginInterruption();
  // The session refuses every retry, so the recorder sees exactly kSessionRetries waits, summing
  // to at most 0.25 s.
  EXPECT_EQ(playEffect(manager), kCDNoSourceFree);
  EXPECT_EQ(sleeps.size(), static_cast<size_t>(CDAudioManager::kSessionRetries));
  double waited = 0;
  for (double s : sleeps) waited += s;
  EXPECT_LE(waited, 0.25);
  EXPECT_FALSE(os::AudioSession::shared().isActive());
  // Even with the session still inactive, the context is back, so this play succeeds.
  EXPECT_LT(playEffect(manager), kCDSoundNotPlayed);
  os::AudioSession::shared().endInterruption(true);

  // The session accepting after the third wait ends the retries there.
  sleeps.clear();
  os::AudioSession::shared().beginInterruption();
  // Ending the interruption during the third wait lets the next activation succeed, and the
  // retries stop there.
  onSleep = [&] {
    if (sleeps.size() == 3) os::AudioSession::shared().endInterruption(false);
  };
  manager->audioSessionResumed();
  EXPECT_EQ(sleeps.size(), 3u);
  EXPECT_TRUE(os::AudioSession::shared().isActive());
}

TEST_F(AudioManagerTest, MuteEnableAndTheMusicCompletionListener) {
  CDAudioManager* manager = CDAudioManager::sharedManager();
  // Mute reaches the engine, the background music and the second channel. Enable reaches the
  // engine and the second channel.
  manager->setMute(true);
  EXPECT_TRUE(manager->soundEngine()->mute());
  EXPECT_TRUE(manager->backgroundMusic()->mute());
  EXPECT_TRUE(manager->audioSourceForChannel(kCDChannelSecond)->mute());
  manager->setMute(false);
  manager->setEnabled(false);
  EXPECT_FALSE(manager->soundEngine()->enabled());
  EXPECT_FALSE(manager->audioSourceForChannel(kCDChannelSecond)->enabled());
  manager->setEnabled(true);

  os::Ref<Listener> listener;
  listener.adopt(new Listener());
  manager->setBackgroundMusicCompletionListener(listener, OS_SELECTOR(Listener, musicDone));
  // 2000 frames end within the 4096 rendered. The listener is called once, and only after the main
  // queue drains.
  manager->playBackgroundMusic(tone("short.wav", 2000), false);
  device.advance(4096);
  os::MainQueue::shared().drain();
  EXPECT_EQ(listener->calls, 1);

  // An empty route counts as muted; a named route does not.
  os::AudioSession::shared().setRoute("");
  EXPECT_TRUE(manager->isDeviceMuted());
  os::AudioSession::shared().setRoute("Speakers");
  EXPECT_FALSE(manager->isDeviceMuted());
}

TEST_F(AudioManagerTest, MusicPausedByAnInterruptionResumesWhenItEnds) {
  CDAudioManager* manager = CDAudioManager::sharedManager();
  // Music paused by an interruption comes back after an end that asks to resume, once the main
  // queue drains.
  manager->playBackgroundMusic(tone("song.wav"), false);
  device.advance(2048);
  os::AudioSession::shared().beginInterruption();
  EXPECT_FALSE(manager->isBackgroundMusicPlaying());
  os::AudioSession::shared().endInterruption(true);
  os::MainQueue::shared().drain();
  EXPECT_TRUE(manager->isBackgroundMusicPlaying());

  // Background music stays silent when the mode no longer lets it play.
  os::AudioSession::shared().beginInterruption();
  os::AudioSession::shared().setOtherAudioPlaying(true);
  manager->setMode(kCDAudioModeMusicUnlessOtherAudio);
  os::AudioSession::shared().endInterruption(true);
  os::MainQueue::shared().drain();
  EXPECT_FALSE(manager->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, AsynchronousCreationMakesOneManager) {
  std::mutex mutex;
  std::condition_variable created;
  bool announced = false;
  os::NotificationCenter::defaultCenter()->addObserver(this, kCDN_AudioManagerInitialised, nullptr,
                                                       [&](const os::Notification&) {
                                                         std::lock_guard<std::mutex> lock(mutex);
                                                         announced = true;
                                                         created.notify_all();
                                                       });
  // The mode of the first request wins. The second call comes while creation is under way and is
  // ignored.
  CDAudioManager::initAsynchronously(kCDAudioModeEffectsAndMusic);
  CDAudioManager::initAsynchronously(kCDAudioModeEffectsOnly);  // already on its way: ignored
  {
    std::unique_lock<std::mutex> lock(mutex);
    // The wait is capped at kHungRunSeconds, so a creation that never announces itself fails
    // instead of hanging.
    ASSERT_TRUE(created.wait_for(lock, std::chrono::seconds(vardle::test::kHungRunSeconds), [&] { return announced; }));
  }
  // Waits for the background work to finish before the observer is removed and the state is
  // checked.
  os::WorkQueue::global().waitUntilIdle();
  os::NotificationCenter::defaultCenter()->removeObserver(this);
  EXPECT_EQ(CDAudioManager::sharedManagerState(), kCDManagerCreated);
  EXPECT_EQ(CDAudioManager::sharedManager()->mode(), kCDAudioModeEffectsAndMusic);
}
