// The match files of the data folder, damaged every way: the local record "multiplayer.dat", the note of matches
// not yet written whole "multiplayer.pending" and the questions of matches cut off for the relay
// "multiplayer.question", beyond what they may hold (a sparse file of 1 GiB, no room taken on
// the disk), failing their seal, or sealed but of no form the game writes. Each is damaged: kept aside with a line
// naming it, and recorded for the player to be told, never removed or written over; the record starts from zero and
// no match is finished.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "Classes/Storage/StorageSecure.h"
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

TEST_F(MatchFilesBeyondTheirBound, AreKeptAsideAndToldWhateverTheDamage) {
  MatchManager* manager = MatchManager::sharedManager();
  enum class Damage { TooLarge, SealBroken, NoForm };
  struct Case {
    const char* what;
    Damage damage;
    const char* line;  // what the log says of each file
  };
  const Case cases[] = {
      {"beyond the bound", Damage::TooLarge, " is damaged (too large): kept as "},
      {"a seal that fails", Damage::SealBroken, "is damaged"},
      {"sealed, of no form", Damage::NoForm, "is damaged"},
  };
  const std::string files[] = {MatchManager::kRecordFileName, MatchResultSettlement::kPendingFileName,
                               "multiplayer.question"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::clearKeptAsideFiles();
    for (const std::string& name : files) {
      if (c.damage == Damage::TooLarge) {
        ASSERT_TRUE(vardle::test::writeSparseFile(docs(name), vardle::test::kOneGiB));
      } else if (c.damage == Damage::SealBroken) {
        writeDocs(name, std::vector<uint8_t>(64, 0x5A));
      } else {
        writeDocs(name, StorageSecure::encodeWithData(std::vector<uint8_t>(3, 1)));
      }
    }
    const uint32_t hints = AppGlobals::sharedAppGlobals()->currentProfile()->hintPoint();
    vardle::test::LogCapture log;
    manager->loadDataFromFile();
    EXPECT_EQ(manager->mePlayerInfo().played, 0);
    EXPECT_EQ(manager->mePlayerInfo().win, 0);
    EXPECT_FALSE(MatchResultSettlement::recoverPending(*manager, AppGlobals::sharedAppGlobals()->currentProfile()));
    EXPECT_FALSE(MatchResultSettlement::questionFor("ann"));
    EXPECT_EQ(AppGlobals::sharedAppGlobals()->currentProfile()->hintPoint(), hints);
    std::vector<std::string> told;
    for (const os::KeptAsideFile& file : os::takeKeptAsideFiles()) told.push_back(file.path);
    EXPECT_EQ(told, (std::vector<std::string>{docs(files[0]), docs(files[1]), docs(files[2])}));
    for (const std::string& name : files) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(log.contains(c.line)) << name;
      EXPECT_TRUE(log.contains("kept as " + name + ".damaged")) << name;
      EXPECT_TRUE(os::isRegularFile(docs(name) + ".damaged"));
      EXPECT_FALSE(os::fileExists(docs(name)));
      std::filesystem::remove(docs(name) + ".damaged");
    }
    // The record is written anew, and read back.
    manager->saveDataToFile();
    manager->loadDataFromFile();
    EXPECT_EQ(manager->mePlayerInfo().played, 0);
    EXPECT_TRUE(os::isRegularFile(docs(MatchManager::kRecordFileName)));
    std::filesystem::remove(docs(MatchManager::kRecordFileName));
  }
}

}  // namespace
}  // namespace services_test
