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
#include "Classes/Match/MatchQuestionFile.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "Classes/Storage/StorageSecure.h"
#include "os/services/cloud/CloudContainer.h"
#include "os/services/gameservice/GameService.h"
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
    // The record is written anew (on the match files' writer), and read back.
    manager->saveDataToFile();
    ASSERT_TRUE(MatchManager::matchFileWriter().waitFor(MatchManager::matchFileWriter().lastHanded()));
    manager->loadDataFromFile();
    EXPECT_EQ(manager->mePlayerInfo().played, 0);
    EXPECT_TRUE(os::isRegularFile(docs(MatchManager::kRecordFileName)));
    std::filesystem::remove(docs(MatchManager::kRecordFileName));
  }
}

// A question of the current form reads back whole through the file, its note at the last exchange with the relay
// with it; the same with that note out of its bounds is a damaged file, kept aside.
TEST_F(MatchFilesBeyondTheirBound, AQuestionDamagedInItsLastExchangeIsKeptAside) {
  match_question_file::Entry entry;
  const std::string id = "ann";
  std::copy(id.begin(), id.end(), entry.owner.begin());
  MatchResultSettlement::PlayQuestion& q = entry.question;
  q.match = 7;
  q.puzzleCount = 3;
  q.time = 180;
  q.side.own.told = {61, 0};
  q.lastExchange = MatchResultSettlement::PlayQuestion::LastExchange{match_rules::Note::Nothing, 0, {}};
  q.lastExchange->own.told = {56.5f, 0};
  const std::vector<uint8_t> plain = match_question_file::encode({entry});
  writeDocs(match_question_file::kFileName, StorageSecure::encodeWithData(plain));
  std::optional<MatchResultSettlement::PlayQuestion> read = MatchResultSettlement::questionFor(id);
  ASSERT_TRUE(read);
  EXPECT_TRUE(*read == q);
  // The last exchange's three numbers, before the sign of life's three and the starts on the relay's clock.
  const size_t exchange = plain.size() - 36;
  for (const size_t at : {exchange, exchange + 4, exchange + 8}) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> damaged = plain;
    damaged[at + 3] = 0x7F;  // flags no writer sets, a result beyond any, a clock far past the match
    os::clearKeptAsideFiles();
    writeDocs(match_question_file::kFileName, StorageSecure::encodeWithData(damaged));
    vardle::test::LogCapture log;
    EXPECT_FALSE(MatchResultSettlement::questionFor(id));
    EXPECT_TRUE(log.contains("multiplayer.question is damaged"));
    EXPECT_TRUE(os::isRegularFile(docs(match_question_file::kFileName) + ".damaged"));
    EXPECT_FALSE(os::fileExists(docs(match_question_file::kFileName)));
    EXPECT_EQ(os::takeKeptAsideFiles().size(), 1u);
    std::filesystem::remove(docs(match_question_file::kFileName) + ".damaged");
  }
}

}  // namespace
}  // namespace services_test
