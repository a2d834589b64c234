// Closing the audio device when the sound goes (the quit's last step): both contexts go with the device, and a close
// that the audio library holds up never holds up the quit beyond its bound.

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "audio/CDSoundEngine.h"
#include "audio/SimpleAudioEngine.h"
#include "os/media/AudioPlayer.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

struct Closed {
  ALCcontext* engineContext = nullptr;
  ALCcontext* playersContext = nullptr;
  ALCdevice* device = nullptr;
};

void closeForReal(const Closed& closed) {
  if (closed.engineContext) alcDestroyContext(closed.engineContext);
  if (closed.playersContext) alcDestroyContext(closed.playersContext);
  if (closed.device) alcCloseDevice(closed.device);
}

class DeviceClose : public testing::Test {
 protected:
  void SetUp() override {
    os::AudioPlayer::setAutomaticStreaming(false);
    vardle::test::resetSharedAudio();
  }
  void TearDown() override {
    CDSoundEngine::setDeviceCloser({});
    vardle::test::resetSharedAudio();
  }
  os::AutoreleasePool pool;
};

// The long sounds' context lives on the engine's device: it is handed to the closer with the engine's own, never
// left to a device already closed.
TEST_F(DeviceClose, BothContextsGoWithTheDevice) {
  Closed closed;
  CDSoundEngine::setDeviceCloser([&](ALCcontext* engineContext, ALCcontext* playersContext, ALCdevice* device) {
    closed = {engineContext, playersContext, device};
    closeForReal(closed);
  });
  os::Ref<CDSoundEngine> engine;
  engine.adopt(os::createOwned<CDSoundEngine>());  // the null driver of the test environment
  ASSERT_TRUE(engine->functioning());
  ALCcontext* engineContext = engine->openALContext();
  ALCcontext* playersContext = os::AudioPlayer::outputContext();
  ASSERT_NE(playersContext, nullptr);
  engine = nullptr;
  EXPECT_EQ(closed.engineContext, engineContext);
  EXPECT_EQ(closed.playersContext, playersContext);
  EXPECT_NE(closed.device, nullptr);
  EXPECT_EQ(os::AudioPlayer::outputDevice(), nullptr);
  EXPECT_FALSE(CDSoundEngine::closeAbandoned());
}

// The quit's end of the sound, with a close that never returns (a mixer thread sleeping on a date set back): the
// end returns after the bound, says so, and the close is left behind for the process's end.
TEST_F(DeviceClose, ACloseThatNeverReturnsIsLeftBehindAfterTheBound) {
  // Shared with the close left behind, which outlives this test's frame by a few instructions.
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::promise<void> finished;
  };
  auto gate = std::make_shared<Gate>();
  std::future<void> finished = gate->finished.get_future();
  CDSoundEngine::setDeviceCloser(
      [gate](ALCcontext* engineContext, ALCcontext* playersContext, ALCdevice* device) {
        {
          std::unique_lock<std::mutex> lock(gate->mutex);
          gate->opened.wait(lock, [&] { return gate->open; });
        }
        closeForReal({engineContext, playersContext, device});
        gate->finished.set_value();
      },
      0.2);
  vardle::test::LogCapture log;
  SimpleAudioEngine::sharedEngine();
  SimpleAudioEngine::end();  // would never return, were the close waited for
  EXPECT_TRUE(CDSoundEngine::closeAbandoned());
  EXPECT_TRUE(log.contains("the audio device did not close within 0.2 s")) << "said on the terminal";

  // Let the close end, so that the device goes before the next test.
  {
    std::lock_guard<std::mutex> lock(gate->mutex);
    gate->open = true;
  }
  gate->opened.notify_all();
  finished.wait();
}

}  // namespace
