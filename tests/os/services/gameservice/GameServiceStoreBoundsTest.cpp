// The game service's store as another program may leave it: rows the game could not have written, names that
// break the name rule, cells far longer than any the game stores, boards of many rows. The store is made by each
// test in a temporary documents folder and read through the service.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/foundation/MainQueue.h"
#include "os/services/gameservice/GameService.h"
#include "os/services/store/WriteQueue.h"
#include "tests/support/KilledChild.h"
#include "tests/support/TestEnvironment.h"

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

using os::GameService;

constexpr const char* kBoard = "com.tessaly.vardle.multiplayer_rank";

class GameServiceStoreBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDocuments_ = os::documentsDirectory();
    os::setDocumentsDirectory(documents_.str());
    service().closeStore();
    ASSERT_EQ(sqlite3_open((documents_.str() + "/" + GameService::kStoreFileName).c_str(), &db_), SQLITE_OK);
    exec("PRAGMA synchronous = OFF");  // the test's own writes need not reach the disk
  }
  void TearDown() override {
    sqlite3_close(db_);
    service().closeStore();
    service().setIdentity("", "", "");
    os::setDocumentsDirectory(previousDocuments_);
  }
  static GameService& service() { return GameService::shared(); }
  // Runs SQL on the store as another program would.
  void exec(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
  }
  void makeTables() {
    exec("CREATE TABLE achievements (player TEXT NOT NULL, identifier TEXT NOT NULL, percent REAL NOT NULL, "
         "PRIMARY KEY (player, identifier));"
         "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, name TEXT NOT NULL, "
         "score INTEGER NOT NULL, PRIMARY KEY (player, board));");
  }
  // A row with a name (or any SQL value) given as SQL.
  void addScore(const std::string& player, const std::string& nameSql, const std::string& scoreSql,
                const std::string& board = kBoard) {
    exec("INSERT INTO scores VALUES ('" + player + "', '" + board + "', " + nameSql + ", " + scoreSql + ")");
  }
  static std::string quoted(const std::string& text) { return "'" + text + "'"; }
  // SQLite's largest allocation while `read` runs: a cell loaded whole shows here.
  template <typename Read>
  static int64_t sqlitePeak(Read read) {
    sqlite3_memory_highwater(1);
    int64_t before = sqlite3_memory_used();
    read();
    return sqlite3_memory_highwater(0) - before;
  }

  vardle::test::TempDir documents_;
  std::string previousDocuments_;
  sqlite3* db_ = nullptr;
};

// Each stored name is shown where the name rule of the command line takes it, else the player's id.
TEST_F(GameServiceStoreBounds, StoredNamesAreHeldToTheNameRule) {
  makeTables();
  struct Case {
    const char* player;
    std::string nameSql;
    std::string shown;
  };
  const std::string longest(64, 'n');
  const std::string accents = "\xc3\xa9" + std::string(62, 'e');  // 64 bytes, a two-byte character first
  const Case cases[] = {
      {"plain", quoted("Ann"), "Ann"},
      {"longest", quoted(longest), longest},
      {"accents", quoted(accents), accents},
      {"toolong", quoted(std::string(65, 'n')), "toolong"},
      {"newline", "'Ann' || char(10) || 'Bob'", "newline"},
      {"override", quoted("Ann\xe2\x80\xae" "boB"), "override"},
      {"isolate", quoted("Ann\xe2\x81\xa7x"), "isolate"},
      {"control", "'Ann' || char(127)", "control"},
      {"c1", "'Ann' || char(133)", "c1"},
      {"badutf8", "CAST(X'41FF42' AS TEXT)", "badutf8"},
      {"number", "42", "42"},  // the column keeps text: the number is stored as its text
      {"blob", "X'416E6E'", "blob"},
  };
  int score = 1000;
  for (const Case& c : cases) addScore(c.player, c.nameSql, std::to_string(score--));
  std::vector<os::GameServiceScore> scores = service().scores(kBoard).value();
  ASSERT_EQ(scores.size(), std::size(cases));
  for (size_t i = 0; i < scores.size(); ++i) {
    EXPECT_EQ(scores[i].playerId, cases[i].player);
    EXPECT_EQ(scores[i].displayName, cases[i].shown) << cases[i].player;
    EXPECT_EQ(scores[i].rank, static_cast<int64_t>(i) + 1);
  }
  // The command line holds to the same rule.
  EXPECT_FALSE(GameService::isValidPlayerName("Ann\xe2\x80\xae" "boB"));
  EXPECT_TRUE(GameService::isValidPlayerName("Ann\xe2\x80\xa9"));  // U+2029, beside the overrides, is a character
}

// Rows the game never writes are passed over; ties sort by the name shown, then the id.
TEST_F(GameServiceStoreBounds, RowsTheGameCannotWriteArePassedOver) {
  makeTables();
  addScore("ann", quoted("Ann"), "50");
  addScore("text", quoted("Text"), "'abc'");
  addScore("real", quoted("Real"), "60.5");
  addScore("blob", quoted("Blob"), "X'01'");
  addScore(".hidden", quoted("Hidden"), "70");
  addScore("has space", quoted("Space"), "70");
  addScore(std::string(33, 'i'), quoted("Long id"), "70");
  addScore("zed", quoted("Bob"), "50");    // sorts by "Bob"
  addScore("bob", "char(10)", "50");       // shown and sorted as "bob"
  addScore("cy", quoted("Cy"), "50", "another board");
  std::vector<os::GameServiceScore> scores = service().scores(kBoard).value();
  ASSERT_EQ(scores.size(), 3u);
  EXPECT_EQ(scores[0].displayName, "Ann");
  EXPECT_EQ(scores[1].displayName, "Bob");
  EXPECT_EQ(scores[1].playerId, "zed");
  EXPECT_EQ(scores[2].displayName, "bob");
}

// Cells far longer than any the game stores, in a name, a board, an id or a score, are never loaded: a row whose
// name alone is damaged shows its id, the others are passed over, and the rest of the board shows. (Cells beyond
// what the connection takes at all cost their cell as well: AnOversizedProgressCostsThatCellOnly.)
TEST_F(GameServiceStoreBounds, OversizedCellsAreNeverLoaded) {
  makeTables();
  const std::string huge = "zeroblob(512 * 1024)";
  addScore("ann", quoted("Ann"), "10");
  addScore("bob", quoted("Bob"), "20");
  addScore("name", "CAST(" + huge + " AS TEXT)", "99");
  addScore("score", quoted("Score"), "CAST(" + huge + " AS TEXT)");
  exec("INSERT INTO scores VALUES ('board', CAST(" + huge + " AS TEXT), 'Board', 98)");
  exec("INSERT INTO scores VALUES (CAST(" + huge + " AS TEXT), '" + kBoard + "', 'Id', 97)");
  service().setIdentity("ann", "Ann", "");
  service().scores(kBoard).value();  // opens the store
  std::vector<os::GameServiceScore> scores;
  vardle::test::LogCapture log;
  int64_t peak = sqlitePeak([&] { scores = service().scores(kBoard).value(); });
  ASSERT_EQ(scores.size(), 3u);
  EXPECT_EQ(scores[0].displayName, "name");
  EXPECT_EQ(scores[0].value, 99);
  EXPECT_EQ(scores[1].displayName, "Bob");
  EXPECT_EQ(scores[2].displayName, "Ann");
  EXPECT_LT(peak, 512 * 1024);
  EXPECT_TRUE(log.contains("2 scores with a cell longer than 4096 bytes are passed over, 1 show their id"));
}

// A board reads the rows it shows: the best ones, then the signed-in player's own with its rank.
TEST_F(GameServiceStoreBounds, ABoardReadsOnlyTheRowsItShows) {
  makeTables();
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
       "INSERT INTO scores SELECT 'p' || i, '" + std::string(kBoard) + "', 'Player ' || i, 1000 - i FROM n");
  addScore("me", quoted("Me"), "500");  // ties with p500: "Me" sorts before "Player 500"
  const size_t shown = GameService::kMaxScoresShown;

  std::vector<os::GameServiceScore> scores = service().scores(kBoard).value();  // signed out: the best only
  ASSERT_EQ(scores.size(), shown);
  EXPECT_EQ(scores.front().playerId, "p1");
  EXPECT_EQ(scores.back().playerId, "p" + std::to_string(shown));
  EXPECT_EQ(scores.back().rank, static_cast<int64_t>(shown));

  service().setIdentity("me", "Me", "");
  scores = service().scores(kBoard).value();
  ASSERT_EQ(scores.size(), shown + 1);
  EXPECT_EQ(scores.back().playerId, "me");
  EXPECT_EQ(scores.back().value, 500);
  EXPECT_EQ(scores.back().rank, 500);  // after p1 to p499

  service().setIdentity("p7", "Seven", "");
  scores = service().scores(kBoard).value();
  ASSERT_EQ(scores.size(), shown);  // among the best already
  EXPECT_EQ(scores[6].displayName, "Seven");
}

// A board of many rows (a view of a recursive query, as cheap to make as to count) is never read: a view is no
// table of the game's, and the store is set aside when it is opened.
TEST_F(GameServiceStoreBounds, AViewOfManyRowsIsSetAsideUnread) {
  exec("CREATE TABLE achievements (player TEXT NOT NULL, identifier TEXT NOT NULL, percent REAL NOT NULL, "
       "PRIMARY KEY (player, identifier));"
       "CREATE VIEW scores (player, board, name, score) AS WITH RECURSIVE n(i) AS "
       "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
       "SELECT 'p' || i, '" + std::string(kBoard) + "', 'Player', i FROM n");
  vardle::test::LogCapture log;
  EXPECT_TRUE(service().scores(kBoard).value().empty());
  EXPECT_TRUE(log.contains("a view in the schema: scores"));
}

// A stored progress the game could not have written reads as none, and the next report replaces it, so the
// achievement is unlocked once and not again at every solve.
TEST_F(GameServiceStoreBounds, AProgressTheGameCannotWriteReadsAsNone) {
  makeTables();
  struct Case {
    const char* identifier;
    const char* percentSql;
    double read;  // then 100 once reported, or this when it is more
  };
  const Case cases[] = {
      {"number", "55", 55},       {"whole", "100", 100},   {"text", "'abc'", 0},
      {"blob", "X'00'", 0},       {"above", "150", 150},   {"below", "-5", 0},
      {"huge", "CAST(zeroblob(1048576) AS TEXT)", 0},
  };
  for (const Case& c : cases)
    exec(std::string("INSERT INTO achievements VALUES ('ann', '") + c.identifier + "', " + c.percentSql + ")");
  service().setIdentity("ann", "Ann", "");
  for (const Case& c : cases) {
    EXPECT_EQ(service().achievementProgress(c.identifier), c.read) << c.identifier;
    EXPECT_TRUE(service().reportAchievement(c.identifier, 100));
    EXPECT_EQ(service().achievementProgress(c.identifier), std::max(c.read, 100.0)) << c.identifier;
  }
}

// A progress past the connection's bound (a 2 MB blob in the REAL column) is no damage of the store: SQLite's
// check at the open meets the game's own bound. That row's progress reads as none; every other row stands, and the
// store is not set aside, with or without SQLite's statistics of ANALYZE (a schema repaired, the row as the repair
// reads it).
TEST_F(GameServiceStoreBounds, AnOversizedProgressCostsThatCellOnly) {
  for (bool analyzed : {false, true}) {
    SCOPED_TRACE(analyzed ? "after ANALYZE" : "the game's schema");
    service().closeStore();
    sqlite3_close(db_);
    for (const char* name : {GameService::kStoreFileName, "gameservice.db.damaged"}) {
      std::remove((documents_.str() + "/" + name).c_str());
    }
    ASSERT_EQ(sqlite3_open((documents_.str() + "/" + GameService::kStoreFileName).c_str(), &db_), SQLITE_OK);
    makeTables();
    exec("INSERT INTO achievements VALUES ('ann', 'old', 40), ('ann', 'huge', zeroblob(2000000)), ('bob', 'x', 30)");
    addScore("ann", quoted("Ann"), "10");
    addScore("bob", quoted("Bob"), "20");
    if (analyzed) exec("ANALYZE");
    vardle::test::LogCapture log;
    service().setIdentity("ann", "Ann", "");
    EXPECT_EQ(service().achievementProgress("huge"), 0);
    EXPECT_EQ(service().achievementProgress("old"), 40);
    EXPECT_EQ(service().scores(kBoard).value().size(), 2u);
    EXPECT_EQ(std::filesystem::exists(documents_.str() + "/gameservice.db.damaged"), analyzed);
    EXPECT_FALSE(log.contains("set aside"));
    EXPECT_TRUE(service().reportAchievement("new", 100));
    EXPECT_EQ(service().achievementProgress("new"), 100);
    service().setIdentity("bob", "Bob", "");
    EXPECT_EQ(service().achievementProgress("x"), 30);
  }
}

// A report of an achievement whose stored progress is past the connection's bound (a 2 MB blob, which SQLite will
// not load even to learn its type) is made: that row is written anew, every other row stands, nothing is set aside,
// and the next report keeps the larger progress as for any row. The same for a report that waited for another
// program's lock and was kept in the data folder across a close or a kill: it is made at the next open.
TEST_F(GameServiceStoreBounds, AReportOverAnOversizedProgressIsMadeAndKept) {
  const std::string store = documents_.str() + "/" + GameService::kStoreFileName;
  const std::string waiting = documents_.str() + "/" + GameService::kWaitingReportsFile;
  auto count = [&](const std::string& where) {
    sqlite3_stmt* query = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, ("SELECT count(*) FROM achievements WHERE " + where).c_str(), -1, &query,
                                 nullptr),
              SQLITE_OK);
    int64_t rows = sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int64(query, 0) : -1;
    sqlite3_finalize(query);
    return rows;
  };
  makeTables();
  exec("INSERT INTO achievements VALUES ('ann', 'old', 40), ('ann', 'huge', zeroblob(2000000)), ('bob', 'huge', 30), "
       "('ann', 'waits', zeroblob(2000000)), ('ann', 'killed', CAST(zeroblob(2000000) AS TEXT))");
  addScore("ann", quoted("Ann"), "10");
  service().setIdentity("ann", "Ann", "");
  vardle::test::LogCapture log;
  EXPECT_EQ(service().achievementProgress("huge"), 0);
  EXPECT_TRUE(service().reportAchievement("huge", 25));
  EXPECT_EQ(service().achievementProgress("huge"), 25);
  EXPECT_TRUE(service().reportAchievement("huge", 10));
  EXPECT_EQ(service().achievementProgress("huge"), 25);
  EXPECT_EQ(service().achievementProgress("old"), 40);
  EXPECT_EQ(service().keptReportCount(), 0u);
  EXPECT_EQ(count("player = 'ann' AND identifier = 'huge' AND percent = 25"), 1);
  EXPECT_EQ(count("player = 'bob' AND identifier = 'huge' AND percent = 30"), 1);
  EXPECT_EQ(count("1"), 5);

  // Under another program's lock, closed or killed: kept in the data folder, made once the lock ends.
  for (const char* identifier : {"waits", "killed"}) {
    SCOPED_TRACE(identifier);
    const bool killed = std::string(identifier) == "killed";
    service().closeStore();
    exec("BEGIN IMMEDIATE; UPDATE scores SET score = score");
    if (killed) {
      ASSERT_TRUE(vardle::test::killedAfter([&] {
        service().reportAchievement(identifier, 60);
        os::WriteQueue::settleFiles();  // the file follows the report within a write of it
      }));
    } else {
      EXPECT_TRUE(service().reportAchievement(identifier, 60));
      EXPECT_GE(service().keptReportCount(), 1u);
      service().closeStore();
    }
    EXPECT_TRUE(os::fileExists(waiting));
    exec("ROLLBACK");
    service().closeStore();
    service().makeKeptReports();
    settleStoreCheck();
    EXPECT_EQ(service().keptReportCount(), 0u);
    EXPECT_FALSE(os::fileExists(waiting));
    EXPECT_EQ(service().achievementProgress(identifier), 60);
    EXPECT_EQ(count("player = 'ann' AND identifier = '" + std::string(identifier) + "' AND percent = 60"), 1);
  }
  EXPECT_EQ(service().achievementProgress("old"), 40);
  EXPECT_EQ(service().achievementProgress("huge"), 25);
  EXPECT_EQ(count("1"), 5);
  EXPECT_EQ(service().scores(kBoard).value().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(store + ".damaged"));
  EXPECT_FALSE(log.contains("set aside"));
  EXPECT_FALSE(log.contains("cannot be stored"));
}

// The player's name goes to each of their scores that a board shows, whatever another program left in the rows:
// a name past the connection's bound is written over (the row keeps its score); a score past it (which no board
// shows, and the next report replaces) is not read; a row whose board is past it (no board's) is deleted. None of
// them stops the name reaching the other rows.
TEST_F(GameServiceStoreBounds, TheNameReachesEveryShownScorePastOversizedCells) {
  makeTables();
  const std::string huge = "CAST(zeroblob(2000000) AS TEXT)";
  addScore("ann", quoted("Old"), "10", "plain");
  addScore("ann", huge, "20", "name");
  addScore("ann", quoted("Old"), "zeroblob(2000000)", "score");
  exec("INSERT INTO scores VALUES ('ann', " + huge + ", 'Old', 40)");
  addScore("bob", quoted("Bob"), "30", "plain");
  service().setIdentity("ann", "Anna", "");
  vardle::test::LogCapture log;
  for (const char* board : {"plain", "name"}) {
    std::vector<os::GameServiceScore> scores = service().scores(board).value();
    auto own = std::find_if(scores.begin(), scores.end(), [](const auto& s) { return s.playerId == "ann"; });
    ASSERT_NE(own, scores.end()) << board;
    EXPECT_EQ(own->displayName, "Anna") << board;
  }
  EXPECT_EQ(service().scores("plain").value()[0].displayName, "Bob");
  EXPECT_EQ(service().scores("name").value()[0].value, 20);
  EXPECT_TRUE(service().scores("score").value().empty());
  EXPECT_TRUE(service().reportScore("score", 7));
  std::vector<os::GameServiceScore> scores = service().scores("score").value();
  ASSERT_EQ(scores.size(), 1u);
  EXPECT_EQ(scores[0].displayName, "Anna");
  EXPECT_EQ(scores[0].value, 7);
  EXPECT_FALSE(log.contains("cannot be stored"));
  sqlite3_stmt* rows = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT group_concat(board, ',') FROM (SELECT board FROM scores ORDER BY rowid)",
                               -1, &rows, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(rows), SQLITE_ROW);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0))), "plain,name,score,plain");
  sqlite3_finalize(rows);
}

// A row that cannot be deleted (its board past what SQLite is let load to delete it) leaves the write failed, as it
// was, and puts back every row deleted for that write.
TEST_F(GameServiceStoreBounds, ARowThatCannotBeDeletedLeavesTheWriteAsItWas) {
  makeTables();
  exec("INSERT INTO scores VALUES ('ann', CAST(zeroblob(2000000) AS TEXT), 'Old', 40), "
       "('ann', CAST(zeroblob(17 * 1024 * 1024) AS TEXT), 'Old', 50), ('ann', 'plain', 'Old', 10)");
  service().setIdentity("ann", "Anna", "");
  vardle::test::LogCapture log;
  std::vector<os::GameServiceScore> scores = service().scores("plain").value();
  ASSERT_EQ(scores.size(), 1u);
  EXPECT_EQ(scores[0].displayName, "Old");
  EXPECT_TRUE(log.contains("cannot be deleted"));
  EXPECT_TRUE(log.contains("cannot be stored"));
  sqlite3_stmt* rows = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT count(*) FROM scores WHERE player = 'ann'", -1, &rows, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(rows), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(rows, 0), 3);
  sqlite3_finalize(rows);
}

// The same for a score: one stored as text is replaced by the next report, not kept above every number.
TEST_F(GameServiceStoreBounds, AScoreTheGameCannotWriteIsReplacedByTheNextReport) {
  makeTables();
  addScore("ann", quoted("Ann"), "'abc'");
  service().setIdentity("ann", "Ann", "");
  EXPECT_TRUE(service().scores(kBoard).value().empty());
  EXPECT_TRUE(service().reportScore(kBoard, 12));
  std::vector<os::GameServiceScore> scores = service().scores(kBoard).value();
  ASSERT_EQ(scores.size(), 1u);
  EXPECT_EQ(scores[0].value, 12);
}

}  // namespace
