// A repair's reading and its install, on files the test makes: only the columns the file stores are read, a journal
// that still holds the original's pages keeps the repaired file out, the empty ones go with the original, and the
// player is owed a notice of every file repaired.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/services/store/DatabaseRepair.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using Kind = os::DatabaseCell::Kind;

void makeDatabase(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

std::string contentOf(const std::string& path) {
  std::string content;
  os::readFile(path, content);
  return content;
}

// A generated column of the game's name is no column of the file's: the repair takes the game's default for it
// (Missing), never what the file's expression makes.
TEST(DatabaseRepairReading, AGeneratedColumnIsNotRead) {
  vardle::test::TempDir dir;
  const os::DatabaseTable table{"settings", {{"music", "INTEGER"}, {"theme", "INTEGER"}}, 2, "", true};
  struct Case {
    const char* what;
    const char* columns;
  };
  const Case cases[] = {
      {"virtual", "music INTEGER, theme AS (music + 7)"},
      {"stored", "music INTEGER, theme INTEGER AS (music + 7) STORED"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.str() + "/" + std::to_string(index++) + ".db";
    makeDatabase(path, std::string("CREATE TABLE settings (") + c.columns + "); INSERT INTO settings VALUES (1)");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::vector<os::DatabaseRow> rows;
    EXPECT_TRUE(os::readRowsForRepair(db, table, 100, [&](os::DatabaseRow& row) {
      rows.push_back(row);
      return true;
    }));
    sqlite3_close(db);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].kind, Kind::Integer);
    EXPECT_EQ(rows[0][0].integer, 1);
    EXPECT_EQ(rows[0][1].kind, Kind::Missing);
  }
}

// The original's companions at the install: a journal or log that holds anything would be played over the repaired
// file in its place, so the original stays as it is, untold; empty ones (and the shared memory index, which holds
// no pages) go, and the player is owed the notice of the repair.
TEST(DatabaseRepairInstall, AJournalThatHoldsPagesKeepsTheOriginalAndEmptyOnesGo) {
  vardle::test::TempDir dir;
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> companions;  // suffix, content
    bool installed;
  };
  const Case cases[] = {
      {"no companions", {}, true},
      {"empty companions, an index of the log", {{"-journal", ""}, {"-wal", ""}, {"-shm", "index"}}, true},
      {"a journal that holds pages", {{"-journal", "pages"}}, false},
      {"a log that holds pages", {{"-wal", "pages"}, {"-shm", "index"}}, false},
  };
  const std::vector<uint8_t> repaired = {'r', 'e', 'p', 'a', 'i', 'r', 'e', 'd'};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.str() + "/" + std::to_string(index++) + ".db";
    makeDatabase(path, "CREATE TABLE t (x); INSERT INTO t VALUES ('the original')");
    const std::string original = contentOf(path);
    for (const auto& [suffix, content] : c.companions) ASSERT_TRUE(os::writeFileAtomically(path + suffix, content));
    os::clearKeptAsideFiles();

    const std::string aside = os::installRepairedDatabase(path, repaired);

    EXPECT_EQ(aside.empty(), !c.installed);
    // (compared whole, not shown: the original is a database)
    EXPECT_TRUE(contentOf(path) == (c.installed ? std::string(repaired.begin(), repaired.end()) : original));
    for (const auto& [suffix, content] : c.companions) {
      EXPECT_EQ(fs::exists(path + suffix), !c.installed) << suffix;
    }
    const std::vector<os::KeptAsideFile> told = os::keptAsideFiles();
    if (c.installed) {
      EXPECT_TRUE(contentOf(aside) == original);
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].path, path);
      EXPECT_EQ(told[0].keptAs, aside);
      EXPECT_TRUE(told[0].repaired);
    } else {
      EXPECT_TRUE(told.empty());
      EXPECT_FALSE(fs::exists(path + ".damaged"));
    }
  }
  os::clearKeptAsideFiles();
}

}  // namespace
