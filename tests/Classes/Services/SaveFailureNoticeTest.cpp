// Every save the player would miss tells its failure, once: the sealed service states (login reward, reminders),
// the local match record, the version file, the settings and the save files kept by the storage controller. A
// folder where the file should be stands in for a full disk (the file cannot be replaced), as the failing writes of
// the cloud container do for the save files.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Services/NotificationManager.h"
#include "Classes/Services/RetentionManager.h"
#include "Classes/Storage/StorageController.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/OwedNotices.h"
#include "os/foundation/UserDefaults.h"
#include "os/services/cloud/CloudContainer.h"
#include "tests/Classes/Services/ServicesFixture.h"
#include "tests/Classes/Storage/StorageFixture.h"
#include "tests/support/FolderShapes.h"
#include "tests/support/TestEnvironment.h"

namespace services_test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kToldOnce = {"save_notice_failed"};

class SaveFailureNotice : public ServicesTest {
 protected:
  void TearDown() override {
    storage_test::settle();
    os::CloudContainer::failNextWrites(0);
    ServicesTest::TearDown();
  }
};

TEST_F(SaveFailureNotice, AFileThatCannotBeWrittenIsToldOnce) {
  struct Case {
    std::string file;
    std::function<void()> save;
  };
  const Case cases[] = {
      {"retention.scfg", [] { RetentionManager::sharedRetentionManager()->saveData(); }},
      {"notification.scfg", [] { NotificationManager::sharedNotificationManager()->saveData(); }},
      {MatchManager::kRecordFileName, [] { MatchManager::sharedManager()->saveDataToFile(); }},
      {"version.dat", [] { AppGlobals::sharedAppGlobals()->updateSavedGameVersion(); }},
      // Settings below a plain file (a folder in place of the standard file is moved aside as damaged).
      {"settings",
       [this] {
         std::ofstream(docs("plain")) << "x";
         os::UserDefaults(docs("plain/UserDefaults.plist")).setInteger(3, "bet");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(docs(c.file));  // an earlier case may have written it
    fs::remove(docs(os::kOwedNoticesName));  // and owed its failure, never drawn here
    fs::create_directories(docs(c.file) + "/in-the-way");
    // Kept in place at start: every name a damaged copy may take is in use.
    vardle::test::takeEveryKeptName(docs(c.file), os::kMaxKeptAside);
    AppGlobals* globals = restart();
    purgeServices();
    ASSERT_TRUE(globals->databaseNotices().empty());
    c.save();
    c.save();
    // A whole file's failure comes from the file writer's thread (the match record's from its match files' queue).
    os::FileWriter::settle();
    MatchManager::matchFileWriter().waitFor(MatchManager::matchFileWriter().lastHanded());
    os::MainQueue::shared().drain();
    EXPECT_EQ(globals->databaseNotices(), kToldOnce);
    fs::remove_all(docs(c.file));
    purgeServices();
  }
}

// A save failure told holds back no notice that comes after it (a counter's row made again), and is itself owed
// until a frame draws it, as every notice of the start is: a start ended before its alerts were drawn leaves both
// to the next, which tells each once.
TEST_F(SaveFailureNotice, AFailureToldHoldsBackNoLaterNoticeAndIsOwedItself) {
  fs::create_directories(docs("retention.scfg") + "/in-the-way");
  vardle::test::takeEveryKeptName(docs("retention.scfg"), os::kMaxKeptAside);
  AppGlobals* globals = restart();
  purgeServices();
  RetentionManager::sharedRetentionManager()->saveData();
  os::FileWriter::settle();
  os::MainQueue::shared().drain();
  AppGlobals::reportSaveNotice("save_notice_counters_made");
  const std::vector<std::string> both = {"save_notice_failed", "save_notice_counters_made"};
  EXPECT_EQ(globals->databaseNotices(), both);
  std::string ledger;
  os::readFile(docs(os::kOwedNoticesName), ledger);
  EXPECT_EQ(ledger, "notice\tsave_notice_failed\nnotice\tsave_notice_counters_made\n");

  fs::remove_all(docs("retention.scfg"));
  purgeServices();
  EXPECT_EQ(restart()->databaseNotices(), both);
  purgeServices();
}

TEST_F(SaveFailureNotice, ASaveFileThatCannotBeWrittenIsToldOnce) {
  for (bool statistics : {true, false}) {
    SCOPED_TRACE(statistics ? "statistics" : "match record");
    AppGlobals* globals = restart();
    purgeServices();
    MatchManager::sharedManager();  // the keeper of the match record
    os::CloudContainer::failNextWrites(2);
    StorageController* storage = StorageController::sharedStorageController();
    std::vector<bool> outcomes;
    for (int i = 0; i < 2; ++i) {
      if (statistics) {
        storage->saveStatisticsWithBlock([&](bool ok) { outcomes.push_back(ok); });
      } else {
        storage->saveMultiplayerWithPlayerId(std::string("ann"), [&](bool ok) { outcomes.push_back(ok); });
      }
    }
    storage_test::settle();
    EXPECT_EQ(outcomes, (std::vector<bool>{false, false}));
    EXPECT_EQ(globals->databaseNotices(), kToldOnce);
    purgeServices();
  }
}

// A cloud container left out after the start's wait for its lock (another program held it throughout): the save
// files are not written to it, but nothing the player saves is lost (the data folder takes every save), so the one
// notice is that the cloud is not used this time, never that the game can no longer save.
TEST_F(SaveFailureNotice, ACloudLeftOutAfterItsWaitIsNotToldAsAFailedSave) {
  gamedata_test::ScratchDir cloud;
  const std::string lockPath = cloud.str() + "/" + os::CloudContainer::kLockName;
  const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  os::CloudContainer::setRoot(cloud.str());
  os::CloudContainer::setLockWaitLimit(0.05);
  std::string reason;
  ASSERT_TRUE(os::CloudContainer::prepare(reason)) << reason;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
       os::CloudContainer::waitingAtStart() && std::chrono::steady_clock::now() < end;)
    ::usleep(1000);
  os::CloudContainer::finishStartWait();
  ASSERT_TRUE(os::CloudContainer::isLeftOut());
  AppGlobals* globals = restart();
  purgeServices();
  MatchManager::sharedManager();  // the keeper of the match record
  StorageController* storage = StorageController::sharedStorageController();
  std::vector<bool> outcomes;
  storage->saveStatisticsWithBlock([&](bool ok) { outcomes.push_back(ok); });
  storage->saveMultiplayerWithPlayerId(std::string("ann"), [&](bool ok) { outcomes.push_back(ok); });
  storage_test::settle();
  EXPECT_EQ(outcomes, (std::vector<bool>{false, false})) << "nothing reaches the container";
  const std::vector<std::string> notices = globals->databaseNotices();
  EXPECT_EQ(std::count(notices.begin(), notices.end(), "save_notice_failed"), 0);
  purgeServices();
  ::close(held);
  os::CloudContainer::setLockWaitLimit(30);
  os::CloudContainer::setRoot("");
  ASSERT_TRUE(os::CloudContainer::prepare(reason));  // the next start is ready again
}

}  // namespace
}  // namespace services_test
