// The game service on this machine: the photo checks, and the store of achievements and leaderboard scores in a
// temporary documents folder.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <thread>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/Object.h"
#include "os/foundation/Paths.h"
#include "os/media/Image.h"
#include "os/foundation/KeptAside.h"
#include "os/services/store/DatabaseRepair.h"
#include "os/services/gameservice/GameService.h"
#include "os/services/store/KeptWrites.h"
#include "os/services/store/KeptWritesFile.h"
#include "os/services/store/WriteQueue.h"
#include "os/foundation/Clock.h"
#include "os/foundation/MainQueue.h"
#include "tests/support/FolderShapes.h"
#include "tests/support/KilledChild.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/OtherProgram.h"

namespace {

// The start's check of the store runs on a thread of its own, its verdict taken on the main queue: pumped here until
// it is in (at most kHungRunSeconds).
void settleStoreCheck() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  while (os::GameService::shared().checkingStore() && std::chrono::steady_clock::now() < until) {
    os::MainQueue::shared().runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A start's work on the store settled: its check taken, and the file of the reports that wait as its writer leaves it
// (a write or a removal in flight done).
void settleStart() {
  settleStoreCheck();
  os::WriteQueue::settleFiles();
}

using os::GameService;

class GameServiceStore : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDocuments_ = os::documentsDirectory();
    os::setDocumentsDirectory(documents_.str());
    service().closeStore();
  }
  void TearDown() override {
    service().closeStore();
    service().setIdentity("", "", "");
    os::setDocumentsDirectory(previousDocuments_);
  }
  static GameService& service() { return GameService::shared(); }
  std::string file(const std::string& name) const { return documents_.str() + "/" + name; }
  // A PNG of the given size, written to a file.
  std::string writePhoto(const std::string& name, int32_t width, int32_t height) {
    os::Image* image = os::Image::imageWithPixels(width, height, std::vector<uint8_t>(size_t(width) * height * 4, 200));
    std::string path = file(name);
    EXPECT_TRUE(os::writePNG(*image, path));
    return path;
  }

  os::AutoreleasePool pool_;
  vardle::test::TempDir documents_;
  std::string previousDocuments_;
};

TEST_F(GameServiceStore, ThePhotoIsCheckedBeforeItIsDecoded) {
  std::string good = writePhoto("good.png", 256, 200);
  std::string wide = writePhoto("wide.png", 257, 10);
  std::vector<uint8_t> big(GameService::kMaxPhotoBytes + 1, 0);
  std::vector<uint8_t> header;
  ASSERT_TRUE(os::readFile(good, header));
  std::copy(header.begin(), header.begin() + 33, big.begin());  // a PNG's start on an oversized file
  ASSERT_TRUE(os::writeFileAtomically(file("big.png"), big));
  ASSERT_TRUE(os::writeFileAtomically(file("fake.png"), std::string("GIF89a not a png at all, but long enough")));
  std::vector<uint8_t> cut(header.begin(), header.begin() + 33);  // a sound header, no image data
  ASSERT_TRUE(os::writeFileAtomically(file("cut.png"), cut));
  // 63 bytes whose text chunk claims 1.5 GiB.
  std::vector<uint8_t> crafted(header.begin(), header.begin() + 33);
  const std::string chunk("\x60\0\0\0tEXt", 8);
  for (char c : chunk) crafted.push_back(static_cast<uint8_t>(c));
  crafted.resize(63, 'x');
  ASSERT_TRUE(os::writeFileAtomically(file("crafted.png"), crafted));

  struct Case {
    std::string path;
    const char* log;  // nullptr: a photo
  };
  const Case cases[] = {
      {good, nullptr},
      {wide, "257 by 10 pixels"},
      {file("big.png"), "more than 65536"},
      {file("fake.png"), "not a PNG"},
      {file("cut.png"), "cannot be decoded"},
      {file("crafted.png"), "a chunk of 1610612736 bytes in 18 bytes left"},
      {file("missing.png"), "no such file"},
  };
  for (const Case& c : cases) {
    vardle::test::LogCapture log;
    os::Image* photo = GameService::loadPlayerPhoto(c.path);
    EXPECT_EQ(photo != nullptr, c.log == nullptr) << c.path;
    if (c.log) {
      EXPECT_TRUE(log.contains(c.log)) << c.path;
    }
  }
  EXPECT_EQ(GameService::loadPlayerPhoto(good)->pixelsWide(), 256);
}

TEST_F(GameServiceStore, AchievementsAreKeptPerPlayerAndNeverGoDown) {
  service().setIdentity("ann", "", "");
  EXPECT_EQ(service().displayName(), "ann");  // the id when no name is given
  const std::string quoted = "com.tessaly.vardle.it's_\"quoted\"";
  EXPECT_EQ(service().achievementProgress(quoted), 0.0);
  EXPECT_TRUE(service().reportAchievement(quoted, 100));
  EXPECT_TRUE(service().reportAchievement("com.tessaly.vardle.novice", 40));
  EXPECT_TRUE(service().reportAchievement("com.tessaly.vardle.novice", 20));  // lower: kept at 40
  EXPECT_EQ(service().achievementProgress(quoted), 100.0);
  EXPECT_EQ(service().achievementProgress("com.tessaly.vardle.novice"), 40.0);

  // Another player on the same folder has none of them; the store survives closing.
  service().closeStore();
  service().setIdentity("bob", "Bob", "");
  EXPECT_EQ(service().achievementProgress(quoted), 0.0);
  service().setIdentity("ann", "Ann", "");
  EXPECT_EQ(service().achievementProgress(quoted), 100.0);

  // Signed out: reads answer 0 and reports are dropped with a log line.
  service().setIdentity("", "", "");
  vardle::test::LogCapture log;
  EXPECT_EQ(service().achievementProgress(quoted), 0.0);
  EXPECT_FALSE(service().reportAchievement("com.tessaly.vardle.expert", 100));
  EXPECT_FALSE(service().reportScore("board", 5));
  EXPECT_TRUE(log.contains("no player signed in"));
  service().setIdentity("ann", "Ann", "");
  EXPECT_EQ(service().achievementProgress("com.tessaly.vardle.expert"), 0.0);
  EXPECT_TRUE(service().scores("board").value().empty());
}

TEST_F(GameServiceStore, ScoresListBestFirstWithTheLatestNames) {
  for (auto [id, name, score] : {std::tuple{"ann", "Ann", 300}, std::tuple{"bob", "Bob", 900},
                                 std::tuple{"cy", "Cy", 300}, std::tuple{"ann", "Annie", 200}}) {
    service().setIdentity(id, name, "");
    EXPECT_TRUE(service().reportScore("rank", score));
  }
  service().reportScore("other", 5000);
  std::vector<os::GameServiceScore> scores = service().scores("rank").value();
  ASSERT_EQ(scores.size(), 3u);
  EXPECT_EQ(scores[0].displayName, "Bob");
  EXPECT_EQ(scores[0].value, 900);
  // Ann's best stays 300 under her latest name; ties in name order.
  EXPECT_EQ(scores[1].displayName, "Annie");
  EXPECT_EQ(scores[1].value, 300);
  EXPECT_EQ(scores[2].playerId, "cy");
}

// A player who posted under one name and starts again under another is listed under the new one, without a new
// score; other players' rows keep theirs.
TEST_F(GameServiceStore, ASignInUnderANewNameRenamesThePlayersScores) {
  const std::string longName(64, 'W');
  service().setIdentity("bob", "Bob", "");
  ASSERT_TRUE(service().reportScore("rank", 50));
  service().setIdentity("ann", longName, "");
  ASSERT_TRUE(service().reportScore("rank", 300));
  ASSERT_TRUE(service().reportScore("other", 7));
  service().closeStore();  // the next run

  service().setIdentity("ann", "Ann", "");
  std::vector<os::GameServiceScore> scores = service().scores("rank").value();
  ASSERT_EQ(scores.size(), 2u);
  EXPECT_EQ(scores[0].displayName, "Ann");
  EXPECT_EQ(scores[0].value, 300);
  EXPECT_EQ(scores[1].displayName, "Bob");
  EXPECT_EQ(service().scores("other").value().at(0).displayName, "Ann");

  // Signed out, or under the id as name: nothing else is renamed.
  service().setIdentity("", "", "");
  EXPECT_EQ(service().scores("rank").value()[0].displayName, "Ann");
  service().setIdentity("bob", "", "");
  EXPECT_EQ(service().scores("rank").value()[1].displayName, "bob");
  EXPECT_EQ(service().scores("rank").value()[0].displayName, "Ann");
}

TEST_F(GameServiceStore, ADamagedStoreIsSetAsideAndANewOneStarted) {
  ASSERT_TRUE(os::writeFileAtomically(file(GameService::kStoreFileName),
                                      std::string(4096, 'x')));  // not a database
  service().setIdentity("ann", "Ann", "");
  vardle::test::LogCapture log;
  EXPECT_TRUE(service().reportAchievement("com.tessaly.vardle.novice", 100));
  EXPECT_EQ(service().achievementProgress("com.tessaly.vardle.novice"), 100.0);
  EXPECT_TRUE(os::fileExists(file("gameservice.db.damaged")));
  EXPECT_TRUE(log.contains("set aside"));
}

// A store whose schema is not the game's (statistics of ANALYZE, a trigger, a view, a generated column, a unique
// constraint where the game has its keys) is repaired before anything of it runs: its rows that the game could have
// written go on in a new store of the game's own, the original is set aside, and every report goes on.
TEST_F(GameServiceStore, AStoreWithASchemaNotTheGamesIsRepaired) {
  const std::string achievements =
      "CREATE TABLE achievements (player TEXT NOT NULL, identifier TEXT NOT NULL, percent REAL NOT NULL, "
      "PRIMARY KEY (player, identifier));";
  const std::string scores =
      "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, name TEXT NOT NULL, score INTEGER NOT NULL, "
      "PRIMARY KEY (player, board));";
  const std::string rows =
      "INSERT INTO achievements VALUES ('ann', 'old', 40), ('bob', 'old', 250), ('../x', 'old', 5);"
      "INSERT INTO scores VALUES ('bob', 'rank', 'Bob', 12), ('ann', 'rank', 'Ann', 3), ('eve', 'rank', 'Eve', 'x');";
  struct Case {
    const char* what;
    std::string sql;
    bool repaired;
    bool scoresKept;
  };
  const Case cases[] = {
      {"the game's own", achievements + scores + rows, false, true},
      {"SQLite's statistics of ANALYZE", achievements + scores + rows + "ANALYZE;", true, true},
      {"a slow trigger at every achievement report",
       achievements + scores + rows +
           "CREATE TRIGGER slow AFTER INSERT ON achievements BEGIN WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
           "SELECT x+1 FROM c WHERE x<1000000000) SELECT count(*) FROM c; END;",
       true, true},
      {"unique constraints on other columns than the keys",
       "CREATE TABLE achievements (player TEXT NOT NULL, identifier TEXT NOT NULL, percent REAL NOT NULL, "
       "UNIQUE (identifier, player, percent));"
       "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, name TEXT NOT NULL, score INTEGER NOT NULL, "
       "UNIQUE (name));" + rows,
       true, true},
      {"a view in place of the scores",
       achievements +
           "CREATE VIEW scores AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<2000000) "
           "SELECT 'p' || x AS player, 'rank' AS board, 'n' AS name, x AS score FROM c;"
           "INSERT INTO achievements VALUES ('ann', 'old', 40), ('bob', 'old', 250);",
       true, false},
      {"a stored generated column",
       "CREATE TABLE achievements (player TEXT NOT NULL, identifier TEXT NOT NULL, percent REAL NOT NULL, "
       "big TEXT GENERATED ALWAYS AS (printf('%.*c', 1000000, 'x')) STORED, PRIMARY KEY (player, identifier));" +
           scores + rows,
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service().closeStore();
    service().setIdentity("ann", "Ann", "");
    os::removeFile(file(GameService::kStoreFileName));
    os::removeFile(file("gameservice.db.damaged"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file(GameService::kStoreFileName).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, c.sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    EXPECT_EQ(service().achievementProgress("old"), 40.0);
    EXPECT_TRUE(service().reportAchievement("com.tessaly.vardle.novice", 100));
    EXPECT_EQ(service().achievementProgress("com.tessaly.vardle.novice"), 100.0);
    EXPECT_TRUE(service().reportScore("rank", 10));
    EXPECT_EQ(os::fileExists(file("gameservice.db.damaged")), c.repaired);
    std::vector<os::GameServiceScore> board = service().scores("rank").value();
    ASSERT_EQ(board.size(), c.scoresKept ? 2u : 1u);
    if (c.scoresKept) {
      EXPECT_EQ(std::tie(board[0].playerId, board[0].value), std::make_tuple(std::string("bob"), 12));
    }
    EXPECT_EQ(std::tie(board.back().playerId, board.back().value), std::make_tuple(std::string("ann"), 10));
    // Another player's progress is held to what a report can give.
    service().setIdentity("bob", "Bob", "");
    EXPECT_EQ(service().achievementProgress("old"), c.repaired ? 100.0 : 250.0);
  }
}

// A store to repair that holds more rows than a repair keeps (other players' first, 21 MB with long board names,
// then the signed-in player's own): the player's own rows are kept first, the others' as far as the bound, and the
// notice says that other players' rows were left out.
TEST_F(GameServiceStore, ARepairKeepsThePlayersOwnRowsFirstAndSaysWhatItLeftOut) {
  os::clearKeptAsideFiles();
  ASSERT_TRUE(vardle::test::OtherProgram(file(GameService::kStoreFileName)).exec(
      "PRAGMA synchronous=OFF;"
      "CREATE TABLE achievements (player TEXT NOT NULL, identifier TEXT NOT NULL, percent REAL NOT NULL, "
      "PRIMARY KEY (player, identifier));"
      "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, name TEXT NOT NULL, score INTEGER NOT NULL, "
      "PRIMARY KEY (player, board));"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
      "INSERT INTO scores SELECT 'p' || i, 'b' || printf('%.*c', 300, 'x'), 'P', i FROM n;"
      "INSERT INTO scores VALUES ('ann', 'rank', 'Ann', 7); INSERT INTO achievements VALUES ('ann', 'old', 40);"
      "ANALYZE"));
  service().setIdentity("ann", "Ann", "");
  std::vector<os::GameServiceScore> board = service().scores("rank").value();
  ASSERT_EQ(board.size(), 1u);
  EXPECT_EQ(std::tie(board[0].playerId, board[0].value), std::make_tuple(std::string("ann"), 7));
  EXPECT_EQ(service().achievementProgress("old"), 40.0);
  EXPECT_TRUE(os::fileExists(file("gameservice.db.damaged")));
  const int64_t others = vardle::test::OtherProgram(file(GameService::kStoreFileName))
                             .query("SELECT count(*) FROM scores WHERE player <> 'ann'");
  EXPECT_GT(others, 10000);
  EXPECT_LT(others, 40000);
  std::vector<os::KeptAsideFile> kept = os::takeKeptAsideFiles();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].repaired);
  EXPECT_EQ(kept[0].leftOut, os::LeftOut::OthersRows);
}

// A store that another program holds when it is opened is left as it is (not set aside), its report kept and made
// once it is free.
TEST_F(GameServiceStore, AStoreInUseIsNotSetAside) {
  service().setIdentity("ann", "Ann", "");
  ASSERT_TRUE(service().reportScore("rank", 5));
  service().closeStore();
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(file(GameService::kStoreFileName).c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; UPDATE scores SET score=score", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_TRUE(service().reportScore("rank", 7)) << "kept";
  EXPECT_EQ(service().keptReportCount(), 1u);
  EXPECT_FALSE(os::fileExists(file("gameservice.db.damaged")));
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  service().retryKeptReports();
  EXPECT_EQ(service().keptReportCount(), 0u);
  ASSERT_EQ(service().scores("rank").value().size(), 1u);
  EXPECT_EQ(service().scores("rank").value()[0].value, 7);
}

using vardle::test::OtherProgram;

// Another program's write lock on the store: each report waits for nothing, is kept (a later report of its key
// merged into it, the larger value kept), the player told that saving waits, and made once the lock ends.
TEST_F(GameServiceStore, AReportRefusedForALockIsKeptAndMadeWhenTheLockEnds) {
  int told = 0;
  GameService::setWriteWaitingHandler([&] { ++told; });
  service().setIdentity("ann", "Ann", "");
  ASSERT_TRUE(service().reportScore("rank", 5));
  OtherProgram other(file(GameService::kStoreFileName));
  ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; UPDATE scores SET score=score"));
  const int64_t waited = os::WriteQueue::busyWaitMilliseconds();
  EXPECT_TRUE(service().reportScore("rank", 9));
  EXPECT_TRUE(service().reportScore("rank", 7));
  EXPECT_TRUE(service().reportAchievement("a", 60));
  EXPECT_TRUE(service().reportAchievement("a", 30));
  service().retryKeptReports();  // a try while the lock lasts
  EXPECT_EQ(service().keptReportCount(), 2u);
  os::WriteQueue::settleFiles();  // told once the file holds them
  EXPECT_GE(told, 1);
  EXPECT_EQ(os::WriteQueue::busyWaitMilliseconds(), waited) << "no try waited for the lock";
  ASSERT_TRUE(other.exec("ROLLBACK"));
  service().retryKeptReports();
  EXPECT_EQ(service().keptReportCount(), 0u);
  EXPECT_EQ(other.query("SELECT score FROM scores WHERE player='ann' AND board='rank'"), 9);
  EXPECT_EQ(other.query("SELECT percent FROM achievements WHERE player='ann' AND identifier='a'"), 60);
  GameService::setWriteWaitingHandler({});
}

// Another program holds the store over a score and an achievement, and still holds it when the game closes or is
// killed: held for writing (the store opens, the reports wait) or whole (the store cannot even be checked; the
// reports are taken all the same). The reports wait in the data folder, and the next run makes them once the store
// is free; a next run under the lock reads them back, tells that they wait, and makes them when it ends.
TEST_F(GameServiceStore, ReportsThatWaitOutliveACloseAndAKill) {
  const std::string store = file(GameService::kStoreFileName);
  const std::string waiting = file(GameService::kWaitingReportsFile);
  struct Case {
    const char* what;
    const char* lock;
    bool killed;
    bool heldAtTheNextStart;
  };
  const char* const forWriting = "BEGIN IMMEDIATE; UPDATE scores SET score=score";
  const char* const whole = "BEGIN EXCLUSIVE; UPDATE scores SET score=score";
  const Case cases[] = {
      {"held for writing, closed", forWriting, false, false},
      {"held for writing, killed", forWriting, true, false},
      {"held whole, closed", whole, false, false},
      {"held whole, killed", whole, true, false},
      {"held for writing, closed, held at the next start", forWriting, false, true},
      {"held whole, killed, held at the next start", whole, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service().closeStore();
    std::filesystem::remove(store);
    service().setIdentity("ann", "Ann", "");
    ASSERT_TRUE(service().reportScore("rank", 5));
    service().closeStore();
    {
      OtherProgram other(store);
      ASSERT_TRUE(other.exec(c.lock));
      auto play = [&] {
        service().reportScore("rank", 9);
        service().reportAchievement("a", 60);
        service().reportAchievement("a", 30);
        os::WriteQueue::settleFiles();  // the file follows the reports within a write of it
      };
      if (c.killed) {
        ASSERT_TRUE(vardle::test::killedAfter(play));
      } else {
        play();
        EXPECT_GE(service().keptReportCount(), 2u) << "the score and the achievement (and, open, the name)";
        service().closeStore();
      }
      EXPECT_TRUE(os::fileExists(waiting));
      if (c.heldAtTheNextStart) {
        int told = 0;
        GameService::setWriteWaitingHandler([&] { ++told; });
        service().makeKeptReports();
        settleStoreCheck();
        os::WriteQueue::settleFiles();
        EXPECT_GE(service().keptReportCount(), 2u) << "read back, waiting";
        EXPECT_GE(told, 1);
        GameService::setWriteWaitingHandler({});
      }
      ASSERT_TRUE(other.exec("ROLLBACK"));
      EXPECT_EQ(other.query("SELECT score FROM scores WHERE player='ann'"), 5);
    }
    // The next run: the start makes what waited (or, held at its start, the queue's next try).
    if (c.heldAtTheNextStart) {
      service().retryKeptReports();
    } else {
      service().makeKeptReports();
      settleStoreCheck();
    }
    os::WriteQueue::settleFiles();  // the file follows the reports made within a write of it
    EXPECT_EQ(service().keptReportCount(), 0u);
    EXPECT_FALSE(os::fileExists(waiting));
    OtherProgram after(store);
    EXPECT_EQ(after.query("SELECT score FROM scores WHERE player='ann' AND board='rank'"), 9);
    EXPECT_EQ(after.query("SELECT percent FROM achievements WHERE player='ann' AND identifier='a'"), 60);
  }
}

// Another program holds the store whole (no read gets through), taken once the store is open and its progress read,
// or before the store is opened: no read waits for it. A progress answers what the store holds or will hold once
// the reports that wait are made: the player's stored figures where they were read, the run's reports (a lower one
// changes nothing), 0 for what is known of neither; the board is told unreadable, not empty. Once the lock ends the
// store is read again.
TEST_F(GameServiceStore, UnderALockReadsAnswerFromWhatTheRunKnowsAndWaitForNothing) {
  const std::string store = file(GameService::kStoreFileName);
  for (bool openFirst : {true, false}) {
    SCOPED_TRACE(openFirst ? "taken once the store is open" : "taken before the store is opened");
    service().closeStore();
    std::filesystem::remove(store);
    service().setIdentity("bob", "Bob", "");
    ASSERT_TRUE(service().reportScore("rank", 7));
    service().setIdentity("ann", "Ann", "");
    ASSERT_TRUE(service().reportScore("rank", 5));
    ASSERT_TRUE(service().reportAchievement("a", 40));
    ASSERT_TRUE(service().reportAchievement("b", 100));
    service().closeStore();
    if (openFirst) {
      EXPECT_EQ(service().achievementProgress("b"), 100.0) << "the store opened, its rows read";
    }
    OtherProgram other(store);
    ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE; UPDATE scores SET score=score"));
    const int64_t waited = os::WriteQueue::busyWaitMilliseconds();
    EXPECT_EQ(service().achievementProgress("a"), openFirst ? 40.0 : 0.0);
    EXPECT_EQ(service().achievementProgress("b"), openFirst ? 100.0 : 0.0);
    EXPECT_EQ(service().achievementProgress("c"), 0.0);
    EXPECT_TRUE(service().reportAchievement("c", 100)) << "kept";
    EXPECT_TRUE(service().reportAchievement("a", 30)) << "kept";
    EXPECT_EQ(service().achievementProgress("c"), 100.0);
    EXPECT_EQ(service().achievementProgress("a"), openFirst ? 40.0 : 30.0);
    EXPECT_FALSE(service().scores("rank").has_value()) << "cannot be read now";
    EXPECT_EQ(os::WriteQueue::busyWaitMilliseconds(), waited) << "no read waited for the lock";
    ASSERT_TRUE(other.exec("ROLLBACK"));
    service().retryKeptReports();
    EXPECT_EQ(service().keptReportCount(), 0u);
    EXPECT_EQ(service().achievementProgress("a"), 40.0);
    EXPECT_EQ(service().achievementProgress("b"), 100.0);
    EXPECT_EQ(service().achievementProgress("c"), 100.0);
    std::optional<std::vector<os::GameServiceScore>> board = service().scores("rank");
    ASSERT_TRUE(board.has_value());
    EXPECT_EQ(board->size(), 2u);
  }
}

// A report that an earlier run left waiting, under a lock that still holds at this run's start: this run answers its
// progress before the store can be read.
TEST_F(GameServiceStore, AProgressThatWaitsInTheFileIsAnsweredUnderALock) {
  const std::string store = file(GameService::kStoreFileName);
  service().setIdentity("ann", "Ann", "");
  ASSERT_TRUE(service().reportScore("rank", 5));
  service().closeStore();
  OtherProgram other(store);
  ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE; UPDATE scores SET score=score"));
  ASSERT_TRUE(service().reportAchievement("first", 100));
  os::WriteQueue::settleFiles();
  service().closeStore();  // the run ends, its report in the file
  ASSERT_TRUE(os::fileExists(file(GameService::kWaitingReportsFile)));
  const int64_t waited = os::WriteQueue::busyWaitMilliseconds();
  service().makeKeptReports();
  settleStoreCheck();
  EXPECT_EQ(service().achievementProgress("first"), 100.0);
  EXPECT_EQ(os::WriteQueue::busyWaitMilliseconds(), waited);
  ASSERT_TRUE(other.exec("ROLLBACK"));
  service().retryKeptReports();
  EXPECT_EQ(other.query("SELECT percent FROM achievements WHERE player='ann' AND identifier='first'"), 100);
}

// A lock on the store that another program holds 1.9 s and lets go for 0.1 s, over and over (on the main clock), from
// before the store is opened: the reports get through within a few of its turns.
TEST_F(GameServiceStore, ALockThatComesAndGoesOnItsOwnBeatLetsTheReportsThrough) {
  os::FakeClock clock(100);
  os::setMainClock(&clock);
  os::MainQueue::shared().clear();
  service().setIdentity("ann", "Ann", "");
  ASSERT_TRUE(service().reportScore("rank", 5));
  service().closeStore();
  OtherProgram other(file(GameService::kStoreFileName));
  const double begins = clock.now();
  bool held = false;
  auto hold = [&] {
    bool shouldHold = std::fmod(clock.now() - begins, 2.0) < 1.9;
    if (shouldHold == held) return;
    ASSERT_TRUE(other.exec(shouldHold ? "BEGIN EXCLUSIVE; UPDATE scores SET score=score" : "ROLLBACK"));
    held = shouldHold;
  };
  hold();
  EXPECT_TRUE(service().reportScore("rank", 8));
  ASSERT_EQ(service().keptReportCount(), 1u);
  for (int step = 0; step < 2000 && service().keptReportCount() > 0; ++step) {
    clock.advance(0.01);
    hold();
    os::MainQueue::shared().runPending();
  }
  EXPECT_EQ(service().keptReportCount(), 0u);
  EXPECT_LT(clock.now() - begins, 4.0) << "through within two turns";
  if (held) {
    ASSERT_TRUE(other.exec("ROLLBACK"));
  }
  EXPECT_EQ(other.query("SELECT score FROM scores WHERE player='ann' AND board='rank'"), 8);
  os::MainQueue::shared().clear();
  os::setMainClock(nullptr);
}

// A store that is damaged and can be neither repaired in its place nor set aside is left as it is, unused for the
// run: told once as a file left in its place (not as one started again), and tried again at the next run.
TEST_F(GameServiceStore, AStoreThatCanBeNeitherRepairedInPlaceNorSetAsideIsLeftUnused) {
  const std::string path = file(GameService::kStoreFileName);
  struct Case {
    const char* what;
    std::string sql;       // the store's content, made by another program ("" noise)
    os::RepairInstallStep failing;
    int taken;             // damaged copies kept already
  };
  const Case cases[] = {
      {"damaged, twenty copies kept already", "", os::RepairInstallStep::None, os::kMaxKeptAside},
      {"repairable, the repaired store cannot take its place",
       "CREATE TABLE achievements (player TEXT NOT NULL, identifier TEXT NOT NULL, percent REAL NOT NULL, "
       "PRIMARY KEY (player, identifier)); CREATE INDEX i ON achievements (percent);"
       "INSERT INTO achievements VALUES ('ann', 'old', 40)",
       os::RepairInstallStep::Replace, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service().closeStore();
    std::filesystem::remove_all(documents_.str());
    std::filesystem::create_directories(documents_.str());
    if (c.sql.empty()) {
      ASSERT_TRUE(os::writeFileAtomically(path, std::string(4096, 'x')));
    } else {
      OtherProgram(path).exec(c.sql);
    }
    vardle::test::takeEveryKeptName(path, c.taken);
    std::vector<uint8_t> before;
    ASSERT_TRUE(os::readFile(path, before));
    os::clearKeptAsideFiles();
    os::interruptRepairInstall(c.failing, false);
    service().setIdentity("ann", "Ann", "");
    EXPECT_FALSE(service().reportScore("rank", 5));
    EXPECT_FALSE(service().reportAchievement("a", 50));
    EXPECT_EQ(service().achievementProgress("old"), 0.0);
    os::interruptRepairInstall(os::RepairInstallStep::None, false);
    std::vector<os::KeptAsideFile> told = os::keptAsideFiles();
    ASSERT_EQ(told.size(), 1u) << "told once";
    EXPECT_EQ(told[0].path, path);
    EXPECT_EQ(told[0].keptAs, "");
    EXPECT_TRUE(told[0].leftInPlace);
    std::vector<uint8_t> after;
    ASSERT_TRUE(os::readFile(path, after));
    EXPECT_EQ(after, before) << "left as it was";
    EXPECT_FALSE(os::fileExists(path + ".damaged") && c.taken == 0);
    os::clearKeptAsideFiles();
  }
  // At the next run the repair takes its place.
  service().closeStore();
  EXPECT_EQ(service().achievementProgress("old"), 40.0);
  EXPECT_TRUE(os::fileExists(path + ".damaged"));
  os::clearKeptAsideFiles();
}

// The reports that wait in the data folder are each their own player's, whoever reads them back: left as they are
// while nobody is signed in (whatever opens the store), made as their player's where the store has had that player
// or the player signed in on the folder before (told to nobody), and a report of a player the folder never had kept
// aside alone, told to nobody, the others made.
TEST_F(GameServiceStore, WaitingReportsAreTheirOwnPlayersWhoeverSignsIn) {
  const std::string waiting = file(GameService::kWaitingReportsFile);
  auto report = [](const std::string& player, const std::string& id) {
    return os::KeptWrite{"achievement\n" + player + "\n" + id, GameService::keptReports().at(0).text,
                         {player, id, 100.0}};
  };
  auto put = [&](const std::vector<os::KeptWrite>& writes) {
    std::optional<std::vector<uint8_t>> bytes = os::encodeKeptWrites(writes);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(os::writeFileAtomically(waiting, *bytes));
  };
  // The achievements made, one bit a player and identifier.
  auto made = [&] {
    return OtherProgram(file(GameService::kStoreFileName))
        .query("SELECT coalesce(sum(CASE player || ':' || identifier WHEN 'ann:a' THEN 1 WHEN 'ann:b' THEN 2 "
               "WHEN 'carol:a' THEN 4 WHEN 'carol:b' THEN 8 ELSE 16 END), 0) FROM achievements");
  };
  service().setIdentity("ann", "Ann", "");
  ASSERT_TRUE(service().reportScore("rank", 5));  // the store has had ann
  service().closeStore();
  os::clearKeptAsideFiles();

  service().setIdentity("", "", "");
  put({report("ann", "a")});
  std::vector<uint8_t> before, after;
  ASSERT_TRUE(os::readFile(waiting, before));
  service().makeKeptReports();
  settleStart();
  EXPECT_EQ(service().scores("rank").value().size(), 1u) << "the store open with nobody signed in";
  ASSERT_TRUE(os::readFile(waiting, after));
  EXPECT_EQ(after, before) << "waiting as it was";
  EXPECT_EQ(made(), 0);
  service().closeStore();

  service().setIdentity("bob", "Bob", "");
  service().makeKeptReports();
  settleStart();
  EXPECT_FALSE(os::fileExists(waiting));
  EXPECT_EQ(made(), 1) << "made as ann's";
  EXPECT_TRUE(os::keptAsideFiles().empty());
  service().closeStore();

  // Carol signs in on the folder and leaves no row in the store; her reports, with a stranger's between them, are
  // read back by bob's next start.
  service().setIdentity("carol", "Carol", "");
  service().makeKeptReports();
  settleStart();
  service().closeStore();
  service().setIdentity("bob", "Bob", "");
  const os::KeptWrite stranger = report("cid", "a");
  put({report("carol", "a"), stranger, report("ann", "b"), report("carol", "b")});
  service().makeKeptReports();
  settleStart();
  EXPECT_FALSE(os::fileExists(waiting));
  EXPECT_EQ(made(), 1 + 2 + 4 + 8) << "ann's and carol's, nothing of cid's";
  std::vector<uint8_t> aside;
  ASSERT_TRUE(os::readFile(waiting + ".damaged", aside));
  EXPECT_EQ(aside, os::encodeKeptWrites({stranger}).value()) << "the stranger's report alone";
  EXPECT_TRUE(os::keptAsideFiles().empty()) << "told to nobody";
}

// Ann's three reports wait, and with them a damaged one of carol's (a percent past any the game reports): ann's
// start makes her three and keeps carol's aside alone, told as a damaged file is.
TEST_F(GameServiceStore, ADamagedReportTakesNoOtherReportWithIt) {
  const std::string waiting = file(GameService::kWaitingReportsFile);
  auto report = [](const std::string& player, const std::string& id, double percent) {
    return os::KeptWrite{"achievement\n" + player + "\n" + id, GameService::keptReports().at(0).text,
                         {player, id, percent}};
  };
  service().setIdentity("ann", "Ann", "");
  service().makeKeptReports();
  service().closeStore();
  os::clearKeptAsideFiles();
  const os::KeptWrite damaged = report("carol", "a", 1000);
  const std::vector<os::KeptWrite> reports = {report("ann", "a", 100), damaged, report("ann", "b", 100),
                                              report("ann", "c", 100)};
  ASSERT_TRUE(os::writeFileAtomically(waiting, os::encodeKeptWrites(reports).value()));
  service().makeKeptReports();
  EXPECT_FALSE(os::fileExists(waiting));
  EXPECT_EQ(OtherProgram(file(GameService::kStoreFileName))
                .query("SELECT count(*) FROM achievements WHERE player = 'ann' AND percent = 100"),
            3);
  std::vector<uint8_t> aside;
  ASSERT_TRUE(os::readFile(waiting + ".damaged", aside));
  EXPECT_EQ(aside, os::encodeKeptWrites({damaged}).value()) << "carol's alone";
  EXPECT_EQ(os::keptAsideFiles().size(), 1u) << "told";
  os::clearKeptAsideFiles();
}

// The file of the reports that wait cannot be written (a full disk) while another program holds the store: the
// player is told that they cannot be kept meanwhile, never that they are kept; they are made when the lock ends.
TEST_F(GameServiceStore, AFileOfWaitingReportsThatCannotBeWrittenIsToldSo) {
  int waiting = 0, unkept = 0;
  GameService::setWriteWaitingHandler([&] { ++waiting; }, [&] { ++unkept; });
  os::KeptWritesFile::setWrite([](const std::string&, const std::vector<uint8_t>&) { return false; });
  service().setIdentity("ann", "Ann", "");
  ASSERT_TRUE(service().reportScore("rank", 5));
  {
    OtherProgram other(file(GameService::kStoreFileName));
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; UPDATE scores SET score=score"));
    EXPECT_TRUE(service().reportScore("rank", 9));
    os::WriteQueue::settleFiles();
    EXPECT_EQ(unkept, 1);
    EXPECT_EQ(waiting, 0) << "never told as kept";
    EXPECT_FALSE(os::fileExists(file(GameService::kWaitingReportsFile)));
  }
  os::KeptWritesFile::setWrite({});
  service().retryKeptReports();
  EXPECT_EQ(service().keptReportCount(), 0u);
  EXPECT_EQ(service().scores("rank").value().at(0).value, 9);
  GameService::setWriteWaitingHandler({});
}

}  // namespace
