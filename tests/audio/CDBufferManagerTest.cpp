/*
 * Tests the name table that hands out engine buffer ids for sound files, the engine's asynchronous
 * batch loading, and the group that passes mute and enable switches on to its members. The fixture
 * builds an engine over a loopback device and a manager bound to that engine. sound() writes a
 * tone file into a fresh temporary directory. Buffer ids are checked by exact value, so each test
 * relies on the manager starting from id 0. The asynchronous test waits on a notification
 * observer, then on the global work queue, before it checks engine state.
 */
#include "audio/CDBufferManager.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "audio/CDAudioInterruptTargetGroup.h"
#include "audio/CDBufferLoadRequest.h"
#include "audio/CDLongAudioSource.h"
#include "audio/CDSoundSource.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Paths.h"
#include "os/foundation/WorkQueue.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/TestEnvironment.h"

using vardle::test::LoopbackDevice;
using vardle::test::TempDir;

namespace {

class BufferManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    engine.adopt(os::createOwned<CDSoundEngine>());
    // The manager is initialised with the engine so its loads land in that engine's buffer table,
    // so the engine must be created first.
    manager.adopt(os::createOwned<CDBufferManager>([&](CDBufferManager* m) { return m->initWithEngine(engine); }));
  }
  // Returns the written file's path; the byte sizes checked below show two bytes per frame, so 100
  // frames give 200 bytes.
  std::string sound(const std::string& name, int frames = 100) { return vardle::test::writeTone(dir.path(), name, frames); }

  TempDir dir;
  LoopbackDevice device;
  os::Ref<CDSoundEngine> engine;
  os::Ref<CDBufferManager> manager;
};

}  // namespace

TEST_F(BufferManagerTest, NamesKeepTheirIdsAndFreedIdsAreReusedLastFirst) {
  std::string a = sound("a.wav", 100), b = sound("b.wav", 200), c = sound("c.wav"), d = sound("d.wav"),
              e = sound("e.wav");
  // With loading off, a name never asked for yields -1 and reserves no id, so the first real load
  // below still gets 0.
  EXPECT_EQ(manager->bufferForFile(a, false), -1);
  EXPECT_EQ(manager->bufferForFile(a, true), 0);
  EXPECT_EQ(manager->bufferForFile(b, true), 1);
  EXPECT_EQ(manager->bufferForFile(c, true), 2);
  // Asking again loads nothing: replacing the file on disk does not change the loaded sound.
  sound("a.wav", 5000);
  EXPECT_EQ(manager->bufferForFile(a, true), 0);
  // 100 frames at two bytes each; reloading the 5000-frame rewrite would have given 10000.
  EXPECT_EQ(engine->bufferSizeInBytes(0), 200);

  manager->releaseBufferForFile(b);
  EXPECT_FALSE(engine->validateBufferId(1));
  EXPECT_EQ(manager->bufferForFile(b, false), -1);
  manager->releaseBufferForFile(b);  // unknown now: nothing happens
  // Id 1, freed by releasing b, is handed out again before any new id; e then takes the next
  // unused id, 3.
  EXPECT_EQ(manager->bufferForFile(d, true), 1);
  EXPECT_EQ(manager->bufferForFile(e, true), 3);
}

TEST_F(BufferManagerTest, AFailedLoadConsumesNoIdAndIsTriedAgain) {
  std::string late = (dir.path() / "late.wav").string();
  // The file does not exist yet: the failure gives -1 and leaves id 0 free for other.wav.
  EXPECT_EQ(manager->bufferForFile(late, true), -1);
  EXPECT_EQ(manager->bufferForFile(sound("other.wav"), true), 0);
  sound("late.wav");
  // Once the file exists, the same name loads on the next request and takes the next id, 1.
  EXPECT_EQ(manager->bufferForFile(late, true), 1);
}

TEST_F(BufferManagerTest, BundleNamesAndPathsAreDifferentNames) {
  // Relative names are resolved against this directory; it is reset at the end so later tests see
  // no bundle directory.
  os::setBundleDirectory(dir.str());
  std::filesystem::create_directories(dir.path() / "sounds");
  sound("sounds/tap.wav");
  sound("top.wav");
  EXPECT_EQ(manager->bufferForFile("sounds/tap.wav", true), 0);
  // The absolute path to the same file is a different key from its bundle-relative name, so the
  // file loads again under a new id.
  EXPECT_EQ(manager->bufferForFile((dir.path() / "sounds/tap.wav").string(), true), 1);
  EXPECT_EQ(manager->bufferForFile("top.wav", true), 2);
  EXPECT_EQ(manager->bufferForFile("tap.wav", true), -1);  // not in the bundle's top folder
  os::setBundleDirectory("");
}

TEST_F(BufferManagerTest, AsynchronousLoadingEndsWithFullProgressAndItsNotification) {
  std::mutex mutex;
  std::condition_variable done;
  int completions = 0;
  // The observer counts completion notifications under the mutex and wakes the waiter; it is
  // removed at the end because the lambda refers to this test's locals.
  os::NotificationCenter::defaultCenter()->addObserver(this, kCDN_AsynchLoadComplete, nullptr,
                                                       [&](const os::Notification&) {
                                                         std::lock_guard<std::mutex> lock(mutex);
                                                         ++completions;
                                                         done.notify_all();
                                                       });
  auto loadAndWait = [&](std::vector<os::Ref<CDBufferLoadRequest>> requests) {
    // Each call expects exactly one more completion than before it, with a timeout so a load that
    // never finishes fails the test instead of hanging it.
    int before = completions;
    engine->loadBuffersAsynchronously(requests);
    bool completed;
    {
      std::unique_lock<std::mutex> lock(mutex);
      completed = done.wait_for(lock, std::chrono::seconds(vardle::test::kHungRunSeconds), [&] { return completions == before + 1; });
    }
    os::WorkQueue::global().waitUntilIdle();  // the loader lets go of the engine
    return completed;
  };
  auto request = [](int32_t id, const std::string& path) {
    os::Ref<CDBufferLoadRequest> r;
    r.adopt(os::createOwned<CDBufferLoadRequest>([&](CDBufferLoadRequest* q) { return q->init(id, path); }));
    return r;
  };

  // The middle request names a file that does not exist; the batch still completes, and id 70
  // stays invalid.
  ASSERT_TRUE(loadAndWait({request(0, sound("a.wav")), request(70, (dir.path() / "missing.wav").string()),
                           request(5, sound("b.wav", 300))}));
  EXPECT_EQ(engine->asynchLoadProgress(), 1.0f);
  EXPECT_TRUE(engine->validateBufferId(0));
  EXPECT_FALSE(engine->validateBufferId(70));
  // 300 frames at two bytes each.
  EXPECT_EQ(engine->bufferSizeInBytes(5), 600);

  // An empty batch still posts one completion and reports full progress.
  ASSERT_TRUE(loadAndWait({}));
  EXPECT_EQ(engine->asynchLoadProgress(), 1.0f);
  os::NotificationCenter::defaultCenter()->removeObserver(this);
}

TEST(CDAudioInterruptTargetGroup, MembersTakeTheGroupsSwitches) {
  os::Ref<CDAudioInterruptTargetGroup> group;
  group.adopt(os::createOwned<CDAudioInterruptTargetGroup>());
  os::Ref<CDLongAudioSource> first, second;
  first.adopt(os::createOwned<CDLongAudioSource>());
  second.adopt(os::createOwned<CDLongAudioSource>());

  group->addAudioInterruptTarget(first);
  // The group holds a reference to each member, so the count rises from 1 to 2.
  EXPECT_EQ(first->retainCount(), 2u);
  group->setMute(true);
  EXPECT_TRUE(first->mute());
  group->addAudioInterruptTarget(second);  // a member joining a muted group is muted at once
  EXPECT_TRUE(second->mute());

  second->setMute(false);
  // The group's mute is already on, so nothing is passed on and the member keeps its own setting.
  group->setMute(true);  // unchanged: the members hear nothing
  EXPECT_FALSE(second->mute());

  group->setEnabled(false);
  EXPECT_FALSE(first->enabled());
  EXPECT_FALSE(second->enabled());

  group->addAudioInterruptTarget(first);
  group->removeAudioInterruptTarget(first);
  // Adding first a second time and then removing it once leaves the group holding no reference, so
  // later switches reach only second.
  EXPECT_EQ(first->retainCount(), 1u);
  group->setEnabled(true);
  EXPECT_FALSE(first->enabled());
  EXPECT_TRUE(second->enabled());
}
