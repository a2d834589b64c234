// The built game's start where what an old version's files hold goes into the saved games, cut off at each of its
// acts: strace kills it (SIGKILL) or asks it to end (SIGTERM, a quit) as it moves a file of the data folder (a
// rename: the ledger of notices owed written, users.db put in place or kept aside, an old file moved to its backup
// name, version.dat written) or commits a transaction of users.db (its journal removed), so that the cut lands on
// every act whatever the machine's speed. Whichever act it cuts, the next start holds the import and tells it once.
// And what the start leaves when the import's own save fails, and the one-time mark of an update from 1.6.0.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/OwedNotices.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyListReader.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/StartFixture.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::shellWord;
using vardle::test::sqlExec;
using vardle::test::sqlText;
using vardle::test::countOf;
using vardle::test::kOldSettings;
using vardle::test::kProfile;
using vardle::test::kSettings;
using vardle::test::kThisVersion;
using vardle::test::oldSave;
using vardle::test::readWhole;
using vardle::test::usableStrace;

const std::string kVersion160("\x00\x00\x06\x01", 4);
constexpr const char* kPlaceTold = "Your place in the puzzle packs was taken from the saved game of an older version";
constexpr const char* kSettingsTold = "The sound and the theme were taken from the settings of an older version";

class TemplateImportLaunch : public vardle::test::StartFixture {
 protected:
  int start(const std::string& script, const std::string& tracer = "") { return startStatus(script, tracer); }
  // The alerts the next start shows, as its views say.
  std::string shownByTheNextStart() {
    const std::string shown = dir_.str() + "/shown.json";
    fs::remove(shown);
    EXPECT_EQ(start("waitfor menu 60\nwait 2\nviews " + shown + "\nquit\n"), 0) << output_;
    return readWhole(shown);
  }
};

// users.db damaged beyond repair beside game.sav and game.cfg, version.dat current, 5 hints sealed: the start keeps
// it aside and takes the template again. Cut at any act, the next start has the places, the sound and the theme of
// the old files in the rows, the old files moved to their backup names only once they are, and tells once what was
// started again and what was taken from the old files (the hints kept, not told as started again).
TEST_F(TemplateImportLaunch, AUsersDbStartedAgainHoldsTheImportWhereverAKillOrAQuitCutsTheStart) {
  const std::string strace = usableStrace("getpid:signal=SIGKILL:when=1", why_);
  if (strace.empty()) GTEST_SKIP() << why_;
  ASSERT_EQ(start("waitfor menu 60\nquit\n"), 0) << output_;
  ASSERT_TRUE(sqlExec(users_, "UPDATE profiles SET hintpoint=5"));
  fs::remove(file("profiles.scfg"));
  ASSERT_EQ(start("waitfor menu 60\nquit\n"), 0) << output_;  // the seal takes the row's 5
  ASSERT_TRUE(os::writeFileAtomically(users_, std::string(4096, 'x')));
  ASSERT_TRUE(os::writeFileAtomically(file("version.dat"), std::string_view(kThisVersion)));
  ASSERT_TRUE(os::writeFileAtomically(file("game.sav"), std::string_view(oldSave())));
  ASSERT_TRUE(os::writeFileAtomically(file("game.cfg"), std::string_view(kOldSettings)));
  const std::string before = dir_.str() + "/before";
  fs::copy(data_, before, fs::copy_options::recursive);

  const std::string files =
      "-P users.db -P users.db-journal -P .vardle-notices-owed -P game.sav -P game.cfg -P version.dat";
  struct Sweep {
    const char* call;
    const char* signal;
  };
  std::set<std::string> statesSeen;  // each state a cut left is taken to the next start once
  int cuts = 0;
  int renames = 0;  // the renames a kill cut: a quit is asked for at each of them in turn
  for (const Sweep& sweep : {Sweep{"renameat", "SIGKILL"}, Sweep{"unlinkat", "SIGKILL"}, Sweep{"renameat", "SIGTERM"}}) {
    const bool quit = std::string(sweep.signal) == "SIGTERM";
    bool cut = true;
    for (int step = 1; quit ? step <= renames : cut && step <= 30; ++step) {
      SCOPED_TRACE(std::string(sweep.signal) + " at " + sweep.call + " " + std::to_string(step));
      fs::remove_all(data_);
      fs::copy(before, data_, fs::copy_options::recursive);
      // Closed as the menu enters, before a frame draws an alert: what was owed stays owed.
      const int status = start("waitfor entering 60\nquit\n", cutAt(strace, files, sweep.call, sweep.signal, step));
      // A quit ends with status 0, as an uncut start does.
      cut = status != 0;
      cuts += cut;
      if (cut && !quit && std::string(sweep.call) == "renameat") renames = step;
      // An old file moved away only once what it held is in its row.
      if (!fs::exists(file("game.sav")) && fs::exists(users_)) {
        ASSERT_TRUE(sqlExec(users_, "SELECT count(*) FROM config"));  // a transaction cut off rolled back
        EXPECT_EQ(sqlText(users_, kProfile), "1|2|7|0|3|5") << output_;
        EXPECT_EQ(sqlText(users_, kSettings), "0|1|4") << output_;
      }
      const std::string state = std::to_string(fs::exists(users_)) + sqlText(users_, kProfile) + "," +
                                sqlText(users_, kSettings) + "," + readWhole(file(os::kOwedNoticesName)) + "," +
                                std::to_string(fs::exists(file("game.sav"))) +
                                std::to_string(fs::exists(file("game.cfg")));
      if (!statesSeen.insert(state).second) continue;
      const std::string views = shownByTheNextStart();
      EXPECT_EQ(sqlText(users_, kProfile), "1|2|7|0|3|5") << output_;
      EXPECT_EQ(sqlText(users_, kSettings), "0|1|4") << output_;
      EXPECT_FALSE(fs::exists(file("game.sav")));
      EXPECT_FALSE(fs::exists(file("game.cfg")));
      EXPECT_EQ(countOf(views, "damaged and has been started again"), 1u) << views;
      EXPECT_EQ(countOf(views, kPlaceTold), 1u) << views;
      EXPECT_EQ(countOf(views, kSettingsTold), 1u) << views;
      EXPECT_EQ(countOf(views, "Your hints were kept."), 1u) << views;
      EXPECT_EQ(views.find("Statistics, hints and settings"), std::string::npos) << views;
      EXPECT_EQ(views.find("\\nHints\\n"), std::string::npos) << views;
    }
    if (!quit) EXPECT_FALSE(cut) << "a start that no cut reached came last";
  }
  EXPECT_GE(cuts, 8);
}

// The profile's save of game.sav's places fails (users.db's journal cannot be made: a full disk): game.sav stays for
// the next start, which imports it and tells it; so does game.cfg.
TEST_F(TemplateImportLaunch, AnImportWhoseSaveFailsLeavesItsFileForTheNextStart) {
  const std::string strace = usableStrace("getpid:signal=SIGKILL:when=1", why_);
  if (strace.empty()) GTEST_SKIP() << why_;
  ASSERT_EQ(start("waitfor menu 60\nquit\n"), 0) << output_;
  // Saved games of version 1.9.0, into whose rows the old files are imported.
  ASSERT_TRUE(os::writeFileAtomically(file("version.dat"), std::string_view("\x00\x00\x09\x01", 4)));
  ASSERT_TRUE(sqlExec(users_, "UPDATE config SET config_version=17367040"));
  ASSERT_TRUE(os::writeFileAtomically(file("game.sav"), std::string_view(oldSave())));
  ASSERT_TRUE(os::writeFileAtomically(file("game.cfg"), std::string_view(kOldSettings)));
  const std::string noJournal =
      shellWord(strace) + " -f -qq -o /dev/null -P users.db-journal -e inject=openat:error=ENOSPC ";
  ASSERT_EQ(start("waitfor entering 60\nquit\n", noJournal), 0) << output_;
  EXPECT_EQ(readWhole(file("game.sav")), oldSave()) << output_;
  EXPECT_EQ(readWhole(file("game.cfg")), kOldSettings) << output_;
  EXPECT_FALSE(fs::exists(file("game.sav.vdk130")));

  const std::string views = shownByTheNextStart();
  EXPECT_EQ(sqlText(users_, kProfile), "1|2|7|0|3|3") << output_;
  EXPECT_EQ(sqlText(users_, kSettings), "0|1|4") << output_;
  EXPECT_EQ(readWhole(file("game.sav.vdk130")), oldSave());
  EXPECT_EQ(countOf(views, kPlaceTold), 1u) << views;
  EXPECT_EQ(countOf(views, kSettingsTold), 1u) << views;
}

// An update from 1.6.0 marks that the daily puzzles' notification was asked for once: the mark is in the user defaults
// before version.dat forgets the version it came from, wherever a kill cuts the start.
TEST_F(TemplateImportLaunch, TheMarkOfAnUpdateFrom160OutlivesAKillAfterTheVersionIsWritten) {
  const std::string strace = usableStrace("getpid:signal=SIGKILL:when=1", why_);
  if (strace.empty()) GTEST_SKIP() << why_;
  ASSERT_EQ(start("waitfor menu 60\nquit\n"), 0) << output_;
  ASSERT_TRUE(sqlExec(users_, "UPDATE config SET config_version=17170432"));  // 1.6.0
  ASSERT_TRUE(os::writeFileAtomically(file("version.dat"), std::string_view(kVersion160)));
  fs::remove(file("UserDefaults.plist"));
  const std::string before = dir_.str() + "/before";
  fs::copy(data_, before, fs::copy_options::recursive);
  bool killed = true;
  for (int step = 1; killed && step <= 20; ++step) {
    SCOPED_TRACE("killed at rename " + std::to_string(step));
    fs::remove_all(data_);
    fs::copy(before, data_, fs::copy_options::recursive);
    killed = start("waitfor menu 60\nquit\n",
                   cutAt(strace, "-P version.dat -P UserDefaults.plist", "renameat", "SIGKILL", step)) != 0;
    if (readWhole(file("version.dat")) != kThisVersion) continue;
    // Read as the game reads it: the file is a binary list, whose bytes may hold anything.
    const std::string defaults = readWhole(file("UserDefaults.plist"));
    const os::PropertyListReadResult read = os::readPropertyList(defaults.data(), defaults.size());
    ASSERT_EQ(read.status, os::PropertyListReadStatus::Read) << defaults;
    const os::Value& asked = read.value["RequestedPermissions"];
    EXPECT_TRUE(asked.isBool() && asked.boolValue()) << defaults;
  }
  EXPECT_FALSE(killed) << "a start that no kill cut came last";
}

}  // namespace
