// The built game started headless on a data folder where one player's achievement reports wait in
// gameservice.db.waiting (another program held the store when that player quit), by the next player to sign in: the
// reports of a player the store has had are made as that player's and told to nobody (that player's next solve
// finds them made and shows no banner a second time); while nobody is signed in they wait, told to nobody; a file of
// reports of a player the store never had is kept aside and told, named for what it held.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::run;
using vardle::test::shellWord;

const std::string kBoard = "com.tessaly.vardle.multiplayer_rank";
const std::string kAchievements =
    "SELECT group_concat(identifier || '=' || percent, ',') FROM "
    "(SELECT identifier, percent FROM achievements WHERE player = 'ann' ORDER BY identifier)";
const std::string kAnnsReports = "com.tessaly.vardle.fast_thinking=100.0,com.tessaly.vardle.first_time=100.0";

std::string text(const fs::path& path) {
  std::string content;
  os::readFile(path.string(), content);
  return content;
}

class OtherPlayersReports : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = os::executableDirectory() + "/vardle";
    ASSERT_TRUE(fs::exists(game_)) << "build the game first: " << game_;
    fs::create_directories(data_);
    ASSERT_EQ(start("ann", "quit\n"), 0) << output_;
    ASSERT_TRUE(vardle::test::sqlExec(
        store_.string(),
        "CREATE TABLE IF NOT EXISTS achievements (player TEXT NOT NULL, identifier TEXT NOT NULL, "
        "percent REAL NOT NULL, PRIMARY KEY (player, identifier));"
        "CREATE TABLE IF NOT EXISTS scores (player TEXT NOT NULL, board TEXT NOT NULL, name TEXT NOT NULL, "
        "score INTEGER NOT NULL, PRIMARY KEY (player, board));"));
  }

  // The game headless on the script, with `player` signed in ("" nobody); answers its exit status.
  int start(const std::string& player, const std::string& script, const std::string& options = "") {
    std::ofstream(dir_.path() / "script.txt") << script;
    return run("timeout " + std::to_string(vardle::test::kHungRunSeconds) + " " + shellWord(game_) +
                   " --headless --no-cloud --data-dir " + shellWord(data_.string()) + " --bundle " +
                   shellWord(VARDLE_BUNDLE_DIR) + (player.empty() ? "" : " --player-id " + player) + options +
                   " --script " + shellWord((dir_.path() / "script.txt").string()),
               output_);
  }

  // A quick solve of a relax puzzle by ann, its views in `views` half a second after it: it earns "Fast Thinking"
  // and "First Time" where they are not earned yet.
  int annSolves(int puzzle, const fs::path& views) {
    EXPECT_TRUE(vardle::test::sqlExec((data_ / "users.db").string(),
                                      "UPDATE profiles SET mode=0, pack1=0, puzzle1=" + std::to_string(puzzle)));
    return start("ann", "wait 2\nsolve 0.1\nwait 0.5\nviews " + views.string() + "\nquit\n", " --start-scene play");
  }

  // Ann solves while another program holds the store: her reports wait in its file when she quits.
  void annSolvesUnderALock() {
    Holder holder(store_);
    ASSERT_EQ(annSolves(0, dir_.path() / "held.json"), 0) << output_;
    ASSERT_TRUE(fs::exists(waiting_)) << output_;
    ASSERT_EQ(vardle::test::sqlText(store_.string(), kAchievements), "");
  }

  // Another program's lock on a database, while it lives.
  struct Holder {
    explicit Holder(const fs::path& path) {
      EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE; UPDATE scores SET score = score", nullptr, nullptr, nullptr),
                SQLITE_OK);
    }
    ~Holder() {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db);
    }
    sqlite3* db = nullptr;
  };

  // A start of `player` that shows its first screen and quits: the views over that screen.
  std::string shown(const std::string& player) {
    const fs::path views = dir_.path() / "shown.json";
    fs::remove(views);
    EXPECT_EQ(start(player, "wait 3\nviews " + views.string() + "\nquit\n"), 0) << output_;
    return text(views);
  }

  vardle::test::TempDir dir_;
  std::string game_, output_;
  fs::path data_ = dir_.path() / "Documents";
  fs::path store_ = data_ / "gameservice.db";
  fs::path waiting_ = data_ / "gameservice.db.waiting";
};

// Ann, who has a score on the board, solves while another program holds the store; bob signs in next. Her reports
// are made as hers, and nobody is told of damage; her next solve finds them and shows no banner again.
TEST_F(OtherPlayersReports, AnotherPlayersWaitingReportsAreMadeAsTheirsAndToldToNobody) {
  ASSERT_TRUE(vardle::test::sqlExec(store_.string(),
                                    "INSERT INTO scores VALUES ('ann', '" + kBoard + "', 'Ann', 5)"));
  annSolvesUnderALock();
  EXPECT_NE(text(dir_.path() / "held.json").find("\"class\":\"AchievementBanner\""), std::string::npos)
      << "earned in that solve";

  const std::string views = shown("bob");
  EXPECT_NE(views.find("\"alerts\":[]"), std::string::npos) << "nothing to tell bob: " << views << output_;
  EXPECT_EQ(output_.find("damaged"), std::string::npos) << output_;
  EXPECT_FALSE(fs::exists(waiting_));
  EXPECT_FALSE(fs::exists(data_ / "gameservice.db.waiting.damaged"));
  EXPECT_EQ(vardle::test::sqlText(store_.string(), kAchievements), kAnnsReports) << "made as ann's";
  EXPECT_EQ(vardle::test::sqlText(store_.string(), "SELECT count(*) FROM achievements WHERE player <> 'ann'"), "0");
  EXPECT_EQ(vardle::test::sqlText(store_.string(), "SELECT name || ',' || score FROM scores WHERE player = 'ann'"),
            "Ann,5");

  const fs::path again = dir_.path() / "again.json";
  ASSERT_EQ(annSolves(1, again), 0) << output_;
  EXPECT_EQ(text(again).find("\"class\":\"AchievementBanner\""), std::string::npos)
      << "earned once, shown once: " << text(again);
  EXPECT_EQ(output_.find("damaged"), std::string::npos) << output_;
}

// Ann, new to the store, solves while another program holds it. Starts with nobody signed in, the store free or
// held, read nothing of her file and tell nothing; her own next start makes her reports.
TEST_F(OtherPlayersReports, WaitingReportsWaitWhileNobodyIsSignedIn) {
  annSolvesUnderALock();
  const std::string kept = text(waiting_);
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "the store held" : "the store free");
    std::string views;
    if (held) {
      Holder holder(store_);
      views = shown("");
    } else {
      views = shown("");
    }
    EXPECT_NE(views.find("\"alerts\":[]"), std::string::npos) << "nothing to tell: " << views << output_;
    EXPECT_EQ(text(waiting_), kept) << output_;
    EXPECT_EQ(vardle::test::sqlText(store_.string(), kAchievements), "");
  }
  const std::string views = shown("ann");
  EXPECT_NE(views.find("\"alerts\":[]"), std::string::npos) << views << output_;
  EXPECT_FALSE(fs::exists(waiting_));
  EXPECT_EQ(vardle::test::sqlText(store_.string(), kAchievements), kAnnsReports);
}

// Ann, new to the store, solves while another program holds it; bob signs in next. The store never had ann: the
// file is none the game made here, and is kept aside and told as the reports it held, nothing of it made.
TEST_F(OtherPlayersReports, AWaitingFileOfAPlayerTheStoreNeverHadIsKeptAsideAndNamedForWhatItHeld) {
  annSolvesUnderALock();
  const std::string kept = text(waiting_);
  const std::string views = shown("bob");
  EXPECT_NE(views.find("\"message\":\"Some of your saved data was damaged and has been started again:\\n\\n"
                       "Achievements and leaderboard scores reported while another program was using them\\n\\n"
                       "The damaged data was kept in the game's data folder."),
            std::string::npos)
      << views << output_;
  EXPECT_EQ(views.find("Leaderboard\\n"), std::string::npos) << views;
  EXPECT_EQ(text(data_ / "gameservice.db.waiting.damaged"), kept);
  EXPECT_EQ(vardle::test::sqlText(store_.string(), "SELECT count(*) FROM achievements"), "0") << "nothing made";
}

}  // namespace
