// The built game started headless on a data folder where players' achievement reports wait in
// gameservice.db.waiting (another program held the store when they quit), by the next player to sign in: each report
// is judged by its own player. The reports of a player the store has had, or who signed in on the folder, are made as
// that player's and told to nobody (that player's next solve finds them made and shows no banner a second time);
// while nobody is signed in they wait, told to nobody; a report of a player the folder never had is kept aside on
// its own, told to nobody, and takes nobody's reports with it.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/services/gameservice/GameService.h"
#include "os/services/gameservice/GameServicePlayers.h"
#include "os/services/store/KeptWrites.h"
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

// The file as the file system knows it: a write of it (a temporary renamed over it) changes its inode and its time.
std::string identity(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  return std::to_string(st.st_ino) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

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
    makeFolder(data_);
  }

  // A data folder of ann's at `data`, used from now on, its store holding the game's tables.
  void makeFolder(const fs::path& data) {
    data_ = data;
    store_ = data_ / "gameservice.db";
    waiting_ = data_ / "gameservice.db.waiting";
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

  // A quick solve of a relax puzzle by `player`, its views in `views` half a second after it: it earns "Fast
  // Thinking" and "First Time" where they are not earned yet. Where reports of an earlier run wait for a lock
  // (`told`), the alert that says so is closed first.
  int solves(const std::string& player, int puzzle, const fs::path& views, bool told = false) {
    EXPECT_TRUE(vardle::test::sqlExec((data_ / "users.db").string(),
                                      "UPDATE profiles SET mode=0, pack1=0, puzzle1=" + std::to_string(puzzle)));
    return start(player,
                 std::string("wait 2\n") + (told ? "alert 0\n" : "") + "solve 0.1\nwait 0.5\nviews " +
                     views.string() + "\nquit\n",
                 " --start-scene play");
  }
  int annSolves(int puzzle, const fs::path& views) { return solves("ann", puzzle, views); }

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

// Carol, then ann, both new to the store and to the folder, solve while another program holds it; ann signs in
// once it is gone. Each player's reports are made as that player's, nothing is told as damaged, and ann's next solve
// shows no banner of what she earned under the lock.
TEST_F(OtherPlayersReports, TwoNewPlayersWaitingReportsAreEachMadeAsTheirOwn) {
  {
    Holder holder(store_);
    ASSERT_EQ(solves("carol", 0, dir_.path() / "carol.json"), 0) << output_;
    ASSERT_EQ(solves("ann", 1, dir_.path() / "held.json", true), 0) << output_;
    ASSERT_TRUE(fs::exists(waiting_)) << output_;
  }
  EXPECT_NE(text(dir_.path() / "held.json").find("\"class\":\"AchievementBanner\""), std::string::npos)
      << "earned in that solve";
  const std::string views = shown("ann");
  EXPECT_NE(views.find("\"alerts\":[]"), std::string::npos) << "nothing to tell ann: " << views << output_;
  EXPECT_EQ(output_.find("damaged"), std::string::npos) << output_;
  EXPECT_FALSE(fs::exists(waiting_));
  EXPECT_FALSE(fs::exists(data_ / "gameservice.db.waiting.damaged"));
  EXPECT_EQ(vardle::test::sqlText(store_.string(), kAchievements), kAnnsReports) << "made as ann's";
  EXPECT_NE(vardle::test::sqlText(store_.string(), "SELECT count(*) FROM achievements WHERE player = 'carol'"), "0")
      << "made as carol's";

  const fs::path again = dir_.path() / "again.json";
  ASSERT_EQ(annSolves(2, again), 0) << output_;
  EXPECT_EQ(text(again).find("\"class\":\"AchievementBanner\""), std::string::npos)
      << "earned once, shown once: " << text(again);
}

// Ann's reports wait (she signed in here, the store has no row of hers), a report of zed, who never signed in here,
// between them; bob signs in next. Ann's are made as hers; zed's alone is kept aside, told to nobody, nothing of it
// made.
TEST_F(OtherPlayersReports, AReportOfAPlayerTheFolderNeverHadIsKeptAsideAloneAndToldToNobody) {
  auto report = [](const std::string& player, const std::string& id) {
    return os::KeptWrite{"achievement\n" + player + "\n" + id, os::GameService::keptReports().at(0).text,
                         {player, id, 100.0}};
  };
  const os::KeptWrite zeds = report("zed", "com.tessaly.vardle.fast_thinking");
  ASSERT_TRUE(os::writeFileAtomically(
      waiting_.string(),
      std::string_view(vardle::test::keptWritesFile(
          {report("ann", "com.tessaly.vardle.fast_thinking"), zeds, report("ann", "com.tessaly.vardle.first_time")}))));
  const std::string views = shown("bob");
  EXPECT_NE(views.find("\"alerts\":[]"), std::string::npos) << "nothing to tell bob: " << views << output_;
  EXPECT_FALSE(fs::exists(waiting_));
  EXPECT_EQ(vardle::test::sqlText(store_.string(), kAchievements), kAnnsReports) << "made as ann's";
  EXPECT_EQ(vardle::test::sqlText(store_.string(), "SELECT count(*) FROM achievements WHERE player <> 'ann'"), "0");
  EXPECT_EQ(text(data_ / "gameservice.db.waiting.damaged"), vardle::test::keptWritesFile({zeds})) << "zed's alone";
}

// Carol signed in on the folder and solved while another program held the store: her two reports wait. Then another
// program removes the folder's file of its players, grows it past its bound, or puts a folder in its place, and ann
// signs in: carol's reports are not known to be a stranger's, and wait for her, neither made nor kept aside; her own
// next start makes them.
TEST_F(OtherPlayersReports, ReportsOfAPlayerTheFoldersListLostWaitForThatPlayer) {
  struct Shape {
    const char* what;
    void (*make)(const fs::path& players);
  };
  const Shape shapes[] = {
      {"removed", [](const fs::path& players) { fs::remove(players); }},
      {"grown past its bound",
       [](const fs::path& players) {
         std::ofstream(players, std::ios::app) << std::string(os::FolderPlayers::kMaxFileBytes, '\n');
       }},
      {"a folder in its place",
       [](const fs::path& players) {
         fs::remove(players);
         fs::create_directory(players);
       }},
  };
  const std::string carols = "SELECT count(*) FROM achievements WHERE player = 'carol'";
  int folder = 0;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    makeFolder(dir_.path() / ("Documents-" + std::to_string(++folder)));
    {
      Holder holder(store_);
      ASSERT_EQ(solves("carol", 0, dir_.path() / "carol.json"), 0) << output_;
    }
    ASSERT_TRUE(fs::exists(waiting_)) << output_;
    const std::string kept = text(waiting_);
    const std::string file = identity(waiting_);
    shape.make(data_ / os::GameService::kPlayersFile);

    shown("ann");
    EXPECT_EQ(text(waiting_), kept) << "carol's, waiting for her: " << output_;
    EXPECT_FALSE(fs::exists(data_ / "gameservice.db.waiting.damaged")) << output_;
    EXPECT_EQ(vardle::test::sqlText(store_.string(), carols), "0");
    shown("ann");
    EXPECT_EQ(text(waiting_), kept) << "and at the start after it: " << output_;
    EXPECT_EQ(identity(waiting_), file) << "neither start wrote it again: " << output_;

    shown("carol");
    EXPECT_FALSE(fs::exists(waiting_)) << output_;
    EXPECT_EQ(vardle::test::sqlText(store_.string(), carols), "2") << "made as hers";
    EXPECT_FALSE(fs::exists(data_ / "gameservice.db.waiting.damaged")) << output_;
  }
}

}  // namespace
