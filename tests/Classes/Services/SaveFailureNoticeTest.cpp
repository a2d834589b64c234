// Every save the player would miss tells its failure, once: the sealed service states (login reward, reminders),
// the local match record, the version file, the settings and the save files kept by the storage controller. A
// folder where the file should be stands in for a full disk (the file cannot be replaced), as the failing writes of
// the cloud container do for the save files.

#include <gtest/gtest.h>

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
#include "os/foundation/UserDefaults.h"
#include "os/services/CloudContainer.h"
#include "tests/Classes/Services/ServicesFixture.h"
#include "tests/Classes/Storage/StorageFixture.h"
#include "tests/support/FolderShapes.h"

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
    fs::create_directories(docs(c.file) + "/in-the-way");
    // Kept in place at start: every name a damaged copy may take is in use.
    vardle::test::takeEveryKeptName(docs(c.file), os::kMaxKeptAside);
    AppGlobals* globals = restart();
    purgeServices();
    ASSERT_TRUE(globals->databaseNotices().empty());
    c.save();
    c.save();
    EXPECT_EQ(globals->databaseNotices(), kToldOnce);
    fs::remove_all(docs(c.file));
    purgeServices();
  }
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

}  // namespace
}  // namespace services_test
