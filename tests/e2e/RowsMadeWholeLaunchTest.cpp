// The built game's start, where rows are missing from users.db (the profile, the settings, two counters) beside the
// files of an old version (game.sav, game.cfg), killed (SIGKILL) at each of its writes in turn: strace kills it as it
// commits a transaction of users.db (the journal's removal), writes the ledger of notices owed or a file of the data
// folder (their renames), so that the kill lands on every step whatever the machine's speed. Whichever step it cuts,
// each row is absent (the next start makes it again and tells it) or whole, with the sealed hints and what the import
// takes, and the notice in the true words for it owed; the next start then shows each notice once, in those words.
// And the version file: an old file put in a folder of this version is not imported over its rows, and a first start
// ended before the menu leaves a folder of this version.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/OwedNotices.h"
#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/StartFixture.h"
#include "tests/e2e/TwoGames.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::countOf;
using vardle::test::kOldSettings;
using vardle::test::kProfile;
using vardle::test::kSettings;
using vardle::test::kThisVersion;
using vardle::test::oldSave;
using vardle::test::readWhole;
using vardle::test::sqlExec;
using vardle::test::sqlText;
using vardle::test::usableStrace;

constexpr const char* kCountersBack =
    "SELECT count(*) FROM statistics WHERE name IN ('moves.count', 'puzzle.2star.in.a.row.count')";
// 1.9.0, as version.dat holds it.
const std::string kOlderVersion("\x00\x00\x09\x01", 4);

class RowsMadeWholeLaunch : public vardle::test::StartFixture {
 protected:
  // The game on the script; "" where it ended with status 0, else its status and what it said.
  std::string start(const std::string& script, const std::string& tracer = "") {
    const int status = startStatus(script, tracer);
    return status == 0 ? "" : "status " + std::to_string(status) + "\n" + output_;
  }
  // A data folder played, its version.dat `version`.
  void played(const std::string& version) {
    ASSERT_EQ(start("waitfor menu 60\nquit\n"), "");
    ASSERT_TRUE(os::writeFileAtomically(data_ + "/version.dat", std::string_view(version)));
  }
  // What a start killed on the folder left: each row absent, its old file still there for the next start to import,
  // or whole with its notice owed in its true words; then the next start tells each notice once, in those words.
  void expectWholeOrAbsent() {
    const std::string ledger = owed();
    // A transaction cut off is rolled back, as the next start's open would (a read-only look cannot).
    ASSERT_TRUE(sqlExec(users_, "SELECT count(*) FROM config"));
    // The profile row: none, game.sav still there to be imported; or whole, its notice owed in its true words.
    const std::string profile = sqlText(users_, kProfile);
    if (profile.empty()) {
      EXPECT_TRUE(fs::exists(file("game.sav")));
    } else {
      EXPECT_EQ(profile, "1|2|7|0|3|5") << output_;
      EXPECT_EQ(countOf(ledger, "notice\tsave_notice_profile_made_imported\n"), 1u) << ledger;
    }
    EXPECT_EQ(countOf(ledger, "notice\tsave_notice_profile_made\n"), 0u) << ledger;
    // The settings row alike.
    const std::string settings = sqlText(users_, kSettings);
    if (settings.empty()) {
      EXPECT_TRUE(fs::exists(file("game.cfg")));
    } else {
      EXPECT_EQ(settings, "0|1|4") << output_;
      EXPECT_EQ(countOf(ledger, "notice\tsave_notice_settings_made_imported\n"), 1u) << ledger;
    }
    EXPECT_EQ(countOf(ledger, "notice\tsave_notice_settings_made\n"), 0u) << ledger;
    // The counters: neither or both, told.
    const std::string counters = sqlText(users_, kCountersBack);
    EXPECT_TRUE(counters == "0" || counters == "2") << counters;
    if (counters == "2") {
      EXPECT_EQ(countOf(ledger, "notice\tsave_notice_counters_made\n"), 1u) << ledger;
    }

    // The next start tells each notice once, in its true words, and the rows are whole: once for each state a kill
    // left (two kills that left the same make the same next start).
    const std::string state = profile + "," + settings + "," + counters + "," + ledger + "," +
                              std::to_string(fs::exists(file("game.sav"))) + std::to_string(fs::exists(file("game.cfg")));
    if (!statesSeen_.insert(state).second) return;
    const std::string shown = dir_.str() + "/shown.json";
    ASSERT_EQ(start("waitfor menu 60\nwait 2\nviews " + shown + "\nquit\n"), "");
    const std::string views = readWhole(shown);
    EXPECT_EQ(countOf(views, "your place in the puzzle packs was taken from the saved game of an older version"), 1u)
        << views;
    EXPECT_EQ(countOf(views, "the sound and the theme were taken from the settings of an older version"), 1u) << views;
    EXPECT_EQ(countOf(views, "Some of your statistics were missing from your saved games"), 1u) << views;
    EXPECT_EQ(views.find("starts again from the first puzzles"), std::string::npos) << views;
    EXPECT_EQ(views.find("set again to their defaults"), std::string::npos) << views;
    EXPECT_EQ(sqlText(users_, kProfile), "1|2|7|0|3|5") << output_;
    EXPECT_EQ(sqlText(users_, kSettings), "0|1|4") << output_;
    EXPECT_EQ(sqlText(users_, kCountersBack), "2");
  }

  // strace's words for killing the game at the `step`th `call` on the files named.
  static std::string killedAt(const std::string& strace, const std::string& files, const std::string& call, int step) {
    return cutAt(strace, files, call, "SIGKILL", step);
  }
  std::string owed() const { return readWhole(file(os::kOwedNoticesName)); }

  std::set<std::string> statesSeen_;  // the states the killed starts left, each taken to the next start once
};

TEST_F(RowsMadeWholeLaunch, AStartKilledAtEachWriteLeavesEachRowAbsentOrWholeWithItsTrueNoticeOwed) {
  const std::string strace = usableStrace("getpid:signal=SIGKILL:when=1", why_);
  if (strace.empty()) GTEST_SKIP() << why_;
  // Saved games of this version whose player holds 5 hints, sealed (the seal takes the row's where there is none).
  played(kThisVersion);
  ASSERT_TRUE(sqlExec(users_, "UPDATE profiles SET hintpoint=5"));
  fs::remove(file("profiles.scfg"));
  ASSERT_EQ(start("waitfor menu 60\nquit\n"), "");
  // Then another program removes the profile row, the settings row and two counters, and the old files are put in.
  ASSERT_TRUE(sqlExec(users_, "DELETE FROM profiles; DELETE FROM config; DELETE FROM statistics WHERE name IN "
                              "('moves.count', 'puzzle.2star.in.a.row.count')"));
  ASSERT_TRUE(os::writeFileAtomically(file("game.sav"), std::string_view(oldSave())));
  ASSERT_TRUE(os::writeFileAtomically(file("game.cfg"), std::string_view(kOldSettings)));
  ASSERT_FALSE(fs::exists(file(os::kOwedNoticesName)));
  const std::string before = dir_.str() + "/before";
  fs::copy(data_, before, fs::copy_options::recursive);

  // The steps strace kills at: a transaction of users.db committed (its journal removed), the ledger or a file of the
  // data folder written or moved (renamed); strace counts each call on its own, so each is swept in turn. The window
  // is closed as the menu enters, before a frame draws an alert: what was owed stays owed.
  int kills = 0;
  for (const char* call : {"unlinkat", "renameat"}) {
    bool killed = true;
    for (int step = 1; killed && step <= 30; ++step) {
      SCOPED_TRACE(std::string("killed at ") + call + " " + std::to_string(step));
      fs::remove_all(data_);
      fs::copy(before, data_, fs::copy_options::recursive);
      const std::string files =
          "-P users.db-journal -P .vardle-notices-owed -P profiles.scfg -P game.sav -P game.cfg -P version.dat";
      killed = !start("waitfor entering 60\nquit\n", killedAt(strace, files, call, step)).empty();
      kills += killed;
      expectWholeOrAbsent();
    }
    EXPECT_FALSE(killed) << "a start that no kill cut came last";
  }
  EXPECT_GE(kills, 6) << "each of the rows' notices and transactions, at least, was cut";
}

// Another program removes users.db, and the start takes the template again: the profile row holds the 5 hints sealed
// (which outlived the file) from the moment the file is there, wherever a kill cuts the start.
TEST_F(RowsMadeWholeLaunch, AUsersDbStartedAgainHoldsTheSealedHintsWhereverTheStartIsKilled) {
  const std::string strace = usableStrace("getpid:signal=SIGKILL:when=1", why_);
  if (strace.empty()) GTEST_SKIP() << why_;
  played(kThisVersion);
  ASSERT_TRUE(sqlExec(users_, "UPDATE profiles SET hintpoint=5"));
  fs::remove(file("profiles.scfg"));
  ASSERT_EQ(start("waitfor menu 60\nquit\n"), "");
  fs::remove(users_);
  const std::string before = dir_.str() + "/before";
  fs::copy(data_, before, fs::copy_options::recursive);
  bool killed = true;
  for (int step = 1; killed && step <= 30; ++step) {
    SCOPED_TRACE("killed at the commit " + std::to_string(step));
    fs::remove_all(data_);
    fs::copy(before, data_, fs::copy_options::recursive);
    killed = !start("waitfor entering 60\nquit\n", killedAt(strace, "-P users.db-journal", "unlinkat", step)).empty();
    if (!fs::exists(users_)) continue;
    ASSERT_TRUE(sqlExec(users_, "SELECT count(*) FROM profiles"));  // a transaction cut off rolled back
    EXPECT_EQ(sqlText(users_, "SELECT hintpoint FROM profiles"), "5") << output_;
  }
  EXPECT_FALSE(killed) << "a start that no kill cut came last";
}

// Old files put in a folder whose saved games are of this version (their rows say so, whatever version.dat says:
// current, or removed by another program) are not imported over them: the place, the music and the theme stay the
// player's, nothing is told, the files are moved to their backup names and version.dat is written again. In an older
// version's folder they are imported over its rows, as every update did, and the player told what they changed, in
// one alert.
TEST_F(RowsMadeWholeLaunch, AnOldFileIsImportedOverRowsOnlyInAnOlderVersionsFolder) {
  struct Case {
    const char* what;
    const std::string& version;  // version.dat as played; "" removed after
    const char* rows;            // config_version after it
    const char* profile;         // kProfile after the start
    const char* settings;        // kSettings
    bool told;
  };
  const std::string removed;
  const Case cases[] = {
      {"a folder of this version", kThisVersion, "33554432", "0|5|4|5|0|3", "1|1|2", false},
      {"a folder of this version without version.dat", removed, "33554432", "0|5|4|5|0|3", "1|1|2", false},
      {"a folder of version 1.9.0", kOlderVersion, "17367040", "1|2|7|0|3|3", "0|1|4", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data_);
    played(c.version.empty() ? kThisVersion : c.version);
    if (c.version.empty()) fs::remove(file("version.dat"));
    ASSERT_TRUE(sqlExec(users_, std::string("UPDATE profiles SET mode=0, pack1=5, puzzle1=4; UPDATE config SET "
                                            "theme=2, config_version=") + c.rows));
    ASSERT_TRUE(os::writeFileAtomically(file("game.sav"), std::string_view(oldSave())));
    ASSERT_TRUE(os::writeFileAtomically(file("game.cfg"), std::string_view(kOldSettings)));
    const std::string shown = dir_.str() + "/shown.json";
    ASSERT_EQ(start("waitfor menu 60\nwait 2\nviews " + shown + "\nquit\n"), "");
    EXPECT_EQ(sqlText(users_, kProfile), c.profile) << output_;
    EXPECT_EQ(sqlText(users_, kSettings), c.settings) << output_;
    EXPECT_EQ(readWhole(file("version.dat")), kThisVersion);
    const std::string views = readWhole(shown);
    if (c.told) {
      // One alert for the one import: its place and its settings.
      EXPECT_EQ(countOf(views, "\"message\""), 1u) << views;
      EXPECT_EQ(countOf(views, "your place in the puzzle packs was taken from the saved game of an older version"),
                0u) << views;
      EXPECT_EQ(countOf(views, "Your place in the puzzle packs was taken from the saved game of an older version"),
                1u) << views;
      EXPECT_EQ(countOf(views, "The sound and the theme were taken from the settings of an older version"), 1u)
          << views;
    } else {
      EXPECT_NE(views.find("\"alerts\":[]"), std::string::npos) << views;
    }
    EXPECT_FALSE(fs::exists(file("game.sav")));
    EXPECT_FALSE(fs::exists(file("game.cfg")));
    EXPECT_EQ(readWhole(file("game.sav.vdk130")), oldSave());
  }
}

// A first start ended before the main menu has made the folder's saved games this version's: version.dat holds the
// running version, so that a counter of later versions that another program then removes is told as missing, as any
// counter of this version's saved games is.
TEST_F(RowsMadeWholeLaunch, AFirstStartEndedBeforeTheMenuLeavesSavedGamesOfThisVersion) {
  ASSERT_EQ(start("quit\n"), "");
  EXPECT_EQ(readWhole(file("version.dat")), kThisVersion);
  ASSERT_TRUE(sqlExec(users_, "DELETE FROM statistics WHERE name='multiplayer.puzzles.count'"));
  ASSERT_EQ(start("quit\n"), "");
  EXPECT_NE(output_.find("are made again: multiplayer.puzzles.count"), std::string::npos) << output_;
  EXPECT_TRUE(fs::exists(file(os::kOwedNoticesName)));
}

}  // namespace
