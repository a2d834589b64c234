// The ledger of notices owed, read back at a start: each line of a form it writes is told once, what it names still
// there; any other line, one naming a file elsewhere or gone, and a text id no notice has, tells nothing.

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/OwedNotices.h"
#include "os/foundation/Paths.h"
#include "tests/support/TestEnvironment.h"

namespace {

class OwedNotices : public ::testing::Test {
 protected:
  void SetUp() override { os::clearKeptAsideFiles(); }
  void TearDown() override { os::clearKeptAsideFiles(); }
  std::string path(const std::string& name) const { return dir_.str() + "/" + name; }
  std::string ledger() const { return path(os::kOwedNoticesName); }
  vardle::test::TempDir dir_;
};

TEST_F(OwedNotices, ALedgerTellsWhatItOwesOnceAndNothingElse) {
  std::ofstream(path("relax00.mvs.damaged")) << "12345";
  std::ofstream(ledger()) << "notice\tsave_notice_counters_made\n"
                          << "kept\trelax00.mvs\trelax00.mvs.damaged\n"
                          << "notice\tsave_notice_counters_made\n"          // one of a kind
                          << "kept\tdaily00.mvs\tdaily00.mvs.damaged\n"     // its copy gone
                          << "kept\trelax01.mvs\tusers.db.damaged\n"        // not a copy of it
                          << "kept\t../relax02.mvs\t../relax02.mvs.damaged\n"  // another folder's
                          << "notice\tSave Notice\n"
                          << "notice\t" << std::string(65, 'a') << "\n"
                          << "notice\n"
                          << "kept\trelax03.mvs\n";
  const std::vector<std::string> texts = os::recallOwedNotices(dir_.str());
  EXPECT_EQ(texts, std::vector<std::string>{"save_notice_counters_made"});
  const std::vector<os::KeptAsideFile> kept = os::keptAsideFiles();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].path, path("relax00.mvs"));
  EXPECT_EQ(kept[0].keptAs, path("relax00.mvs.damaged"));
  EXPECT_FALSE(kept[0].repaired);

  // Told: off the ledger, the one it holds then gone.
  os::forgetToldNotices(kept);
  os::forgetToldTextNotice("save_notice_counters_made");
  EXPECT_FALSE(os::fileExists(ledger()));
}

TEST_F(OwedNotices, ANoticeOwedIsRecordedOnceAndRetoldInOtherWords) {
  ASSERT_TRUE(os::oweTextNotice(dir_.str(), "save_notice_profile_made"));
  ASSERT_TRUE(os::oweTextNotice(dir_.str(), "save_notice_profile_made"));
  EXPECT_FALSE(os::oweTextNotice(dir_.str(), "no/such id"));
  os::retellOwedNotice(dir_.str(), "save_notice_profile_made", "save_notice_profile_made_imported");
  std::string text;
  ASSERT_EQ(os::readFile(ledger(), text, 4096), os::ReadStatus::Read);
  EXPECT_EQ(text, "notice\tsave_notice_profile_made_imported\n");
  EXPECT_EQ(os::recallOwedNotices(dir_.str()), std::vector<std::string>{"save_notice_profile_made_imported"});
}

// A damaged file of the player's that keepAside moves is on the ledger of the data folder before the move is made
// (looked at as the move is recorded), under the name it takes; one whose move fails is taken off again, and one of
// the game's own (not the player's) is never on it.
TEST_F(OwedNotices, AFileOfThePlayersIsOwedBeforeItsMoveAside) {
  os::setDocumentsDirectory(dir_.str());
  os::setOwedBeforeKeptAside([](const std::string& path) { return !path.ends_with(".lock"); });
  std::vector<std::string> ledgers;  // the ledger as each move is recorded
  os::setKeptAsideObserver([&] {
    std::string text;
    os::readFile(ledger(), text, 4096);
    ledgers.push_back(text);
  });
  std::ofstream(path("UserDefaults.plist")) << "damaged";
  std::ofstream(path("UserDefaults.plist.damaged")) << "kept before";
  std::ofstream(path("game.lock")) << "damaged";
  EXPECT_EQ(os::keepAside(path("UserDefaults.plist")), path("UserDefaults.plist.damaged-2"));
  EXPECT_EQ(os::keepAside(path("game.lock")), path("game.lock.damaged"));
  std::ofstream(path("UserDefaults.plist")) << "damaged again";
  os::forceRenameNoReplaceError(EIO);
  EXPECT_EQ(os::keepAside(path("UserDefaults.plist")), "");
  os::forceRenameNoReplaceError(0);
  os::setKeptAsideObserver({});
  os::setOwedBeforeKeptAside({});
  os::setDocumentsDirectory("");

  const std::string owed = "kept\tUserDefaults.plist\tUserDefaults.plist.damaged-2\n";
  EXPECT_EQ(ledgers, (std::vector<std::string>{owed, owed, owed})) << "moved, the lock, not moved";
  std::string text;
  os::readFile(ledger(), text, 4096);
  EXPECT_EQ(text, owed) << "the move that failed is owed nothing";
}

}  // namespace
