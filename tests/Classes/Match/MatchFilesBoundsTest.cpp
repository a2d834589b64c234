// The match files of the data folder beyond what they may hold: the local record "multiplayer.dat" and the note of
// matches not yet written whole "multiplayer.pending", each a sparse file of 1 GiB (no room taken on the disk). Each
// is damaged: never read, kept aside with a line naming it; the record starts from zero and no match is finished.

#include <gtest/gtest.h>

#include <string>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "os/foundation/FileIO.h"
#include "os/services/CloudContainer.h"
#include "os/services/GameService.h"
#include "tests/Classes/Services/ServicesFixture.h"
#include "tests/Classes/Storage/StorageFixture.h"

namespace services_test {
namespace {

class MatchFilesBeyondTheirBound : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    os::GameService::shared().closeStore();
    os::CloudContainer::setRoot("");
    start();
  }
  void TearDown() override {
    storage_test::settle();
    os::GameService::shared().closeStore();
    ServicesTest::TearDown();
  }
};

TEST_F(MatchFilesBeyondTheirBound, AreKeptAsideUnread) {
  MatchManager* manager = MatchManager::sharedManager();
  for (const char* name : {MatchManager::kRecordFileName, MatchResultSettlement::kPendingFileName}) {
    ASSERT_TRUE(vardle::test::writeSparseFile(docs(name), vardle::test::kOneGiB));
  }
  const uint32_t hints = AppGlobals::sharedAppGlobals()->currentProfile()->hintPoint();
  vardle::test::LogCapture log;
  manager->loadDataFromFile();
  EXPECT_EQ(manager->mePlayerInfo().played, 0);
  EXPECT_EQ(manager->mePlayerInfo().win, 0);
  EXPECT_FALSE(MatchResultSettlement::recoverPending(*manager, AppGlobals::sharedAppGlobals()->currentProfile()));
  EXPECT_EQ(AppGlobals::sharedAppGlobals()->currentProfile()->hintPoint(), hints);
  for (const std::string name : {MatchManager::kRecordFileName, MatchResultSettlement::kPendingFileName}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(log.contains(docs(name) + " is damaged (too large): kept as " + name + ".damaged"));
    EXPECT_TRUE(os::isRegularFile(docs(name) + ".damaged"));
    EXPECT_FALSE(os::fileExists(docs(name)));
  }
  // The record is written anew, and read back.
  manager->saveDataToFile();
  manager->loadDataFromFile();
  EXPECT_EQ(manager->mePlayerInfo().played, 0);
  EXPECT_TRUE(os::isRegularFile(docs(MatchManager::kRecordFileName)));
}

}  // namespace
}  // namespace services_test
