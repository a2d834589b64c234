// Whose reports read back from the file of those that wait are made here: the player signed in, the players who
// signed in on the data folder (kept in its file), the players the store has rows of.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/services/gameservice/GameService.h"
#include "os/services/gameservice/GameServicePlayers.h"
#include "os/services/store/KeptWrites.h"
#include "tests/support/TestEnvironment.h"

namespace {

using os::FolderPlayers;

TEST(GameServicePlayers, AReportIsMadeForThePlayerSignedInAndThePlayersTheFolderOrTheStoreHad) {
  vardle::test::TempDir dir;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE achievements (player TEXT NOT NULL, identifier TEXT NOT NULL, percent REAL "
                         "NOT NULL, PRIMARY KEY (player, identifier));"
                         "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, name TEXT NOT NULL, "
                         "score INTEGER NOT NULL, PRIMARY KEY (player, board));"
                         "INSERT INTO scores VALUES ('scored', 'rank', 'S', 5);"
                         "INSERT INTO achievements VALUES ('earned', 'a', 100);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  FolderPlayers folder;
  folder.signIn(dir.str() + "/players", "dora");

  struct Case {
    os::WriteValue player;
    std::string signedIn;
    int judged;
  };
  const Case cases[] = {
      {std::string("ann"), "ann", SQLITE_OK},  // her first reports: no row of hers yet, nor in the folder's file
      {std::string("dora"), "ann", SQLITE_OK},
      {std::string("scored"), "ann", SQLITE_OK},
      {std::string("earned"), "", SQLITE_OK},
      {std::string("ann"), "", SQLITE_CONSTRAINT},
      {std::string("cid"), "ann", SQLITE_CONSTRAINT},
      {int64_t{7}, "ann", SQLITE_CONSTRAINT},
  };
  for (const Case& c : cases) {
    const std::string* player = std::get_if<std::string>(&c.player);
    SCOPED_TRACE((player ? *player : "a number") + " with " + c.signedIn + " signed in");
    EXPECT_EQ(os::reportOfKnownPlayer(db, {c.player, std::string("a"), 100.0}, c.signedIn, folder), c.judged);
  }
  EXPECT_EQ(os::reportOfKnownPlayer(db, {}, "ann", folder), SQLITE_CONSTRAINT);
  sqlite3_close(db);
}

// The folder's file keeps each player once, in the order they first signed in, across runs; a line that is no player
// id is passed over; past the bound the player who first signed in makes way; a file past its size is damaged.
TEST(GameServicePlayers, TheFolderKeepsWhoSignedInOnIt) {
  vardle::test::TempDir dir;
  const std::string path = dir.str() + "/players";
  ASSERT_TRUE(os::writeFileAtomically(path, std::string_view("ann\n../x\n\n.hidden\nbob\nann\nbob")));
  FolderPlayers players;
  players.signIn(path, "carol");
  for (const char* had : {"ann", "bob", "carol"}) EXPECT_TRUE(players.had(had)) << had;
  for (const char* notHad : {"../x", ".hidden", ""}) EXPECT_FALSE(players.had(notHad)) << notHad;
  std::string text;
  ASSERT_TRUE(os::readFile(path, text));
  EXPECT_EQ(text, "ann\nbob\ncarol\n");

  std::string full;
  for (size_t i = 0; i < FolderPlayers::kMaxPlayers; ++i) full += "p" + std::to_string(i) + "\n";
  ASSERT_TRUE(os::writeFileAtomically(path, std::string_view(full)));
  FolderPlayers many;
  many.signIn(path, "p5");
  EXPECT_TRUE(many.had("p0"));
  many.signIn(path, "zed");
  FolderPlayers again;
  again.signIn(path, "");
  EXPECT_FALSE(again.had("p0"));
  EXPECT_TRUE(again.had("p1"));
  EXPECT_TRUE(again.had("zed"));

  os::clearKeptAsideFiles();
  ASSERT_TRUE(os::writeFileAtomically(path, std::string(FolderPlayers::kMaxFileBytes + 1, 'a')));
  FolderPlayers damaged;
  damaged.signIn(path, "ann");
  EXPECT_TRUE(damaged.had("ann"));
  EXPECT_FALSE(damaged.had(std::string(32, 'a')));
  EXPECT_TRUE(os::fileExists(path + ".damaged"));
  ASSERT_TRUE(os::readFile(path, text));
  EXPECT_EQ(text, "ann\n");
  os::clearKeptAsideFiles();
}

// A store of the game's two tables, with no row (the players' reports waiting are judged by the folder's list alone).
sqlite3* emptyStore() {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db,
                         "CREATE TABLE achievements (player TEXT NOT NULL, identifier TEXT NOT NULL, percent REAL "
                         "NOT NULL, PRIMARY KEY (player, identifier));"
                         "CREATE TABLE scores (player TEXT NOT NULL, board TEXT NOT NULL, name TEXT NOT NULL, "
                         "score INTEGER NOT NULL, PRIMARY KEY (player, board));",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  return db;
}

int judged(sqlite3* db, const std::string& player, const FolderPlayers& folder) {
  return os::reportOfKnownPlayer(db, {player, std::string("a"), 100.0}, "ann", folder);
}

// Carol signed in on the folder and her reports wait in it; then another program, or a damaged write, takes her out
// of the folder's file. Ann's start finds the list not whole: carol's report, and any other player's it does not
// hold, waits for its player, never kept aside as a stranger's; so do the starts after it (the file says so), until
// one finds no report waiting. With no report waiting when it is read, the list is whole again.
TEST(GameServicePlayers, AReportIsAStrangersOnlyWhileTheFoldersListIsWhole) {
  struct Shape {
    const char* what;
    void (*make)(const std::string& path);
  };
  const Shape shapes[] = {
      {"removed", [](const std::string& path) { std::filesystem::remove(path); }},
      {"grown past its bound",
       [](const std::string& path) {
         ASSERT_TRUE(os::writeFileAtomically(path, "carol\n" + std::string(FolderPlayers::kMaxFileBytes, '\n')));
       }},
      {"a folder in its place",
       [](const std::string& path) {
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
       }},
      {"her line damaged", [](const std::string& path) { ASSERT_TRUE(os::writeFileAtomically(path, "c/rol\n")); }},
      {"cut short in her line", [](const std::string& path) { ASSERT_TRUE(os::writeFileAtomically(path, "ca")); }},
  };
  sqlite3* db = emptyStore();
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    vardle::test::TempDir dir;
    const std::string path = dir.str() + "/" + os::GameService::kPlayersFile;
    const std::string waiting = dir.str() + "/" + os::GameService::kWaitingReportsFile;
    FolderPlayers first;
    first.signIn(path, "carol");
    ASSERT_TRUE(os::writeFileAtomically(waiting, "carol's reports"));
    FolderPlayers proof;
    proof.signIn(path, "ann");
    EXPECT_TRUE(proof.whole());
    EXPECT_EQ(judged(db, "zed", proof), SQLITE_CONSTRAINT) << "a stranger's, the list whole";

    shape.make(path);
    os::clearKeptAsideFiles();
    FolderPlayers lost;
    lost.signIn(path, "ann");
    EXPECT_FALSE(lost.whole());
    EXPECT_EQ(judged(db, "ann", lost), SQLITE_OK);
    for (const char* player : {"carol", "zed"}) EXPECT_EQ(judged(db, player, lost), os::kKeptUnjudged) << player;
    FolderPlayers next;
    next.signIn(path, "bob");
    EXPECT_FALSE(next.whole()) << "the next start knows the list lost players";
    EXPECT_EQ(judged(db, "carol", next), os::kKeptUnjudged);

    std::filesystem::remove(waiting);
    FolderPlayers healed;
    healed.signIn(path, "");
    EXPECT_TRUE(healed.whole()) << "no report waits that a lost player may have left";
    EXPECT_EQ(judged(db, "zed", healed), SQLITE_CONSTRAINT);
    os::clearKeptAsideFiles();
  }
  // A folder whose file was never written and where no report waits: the list is whole from the first sign-in.
  vardle::test::TempDir fresh;
  FolderPlayers none;
  none.signIn(fresh.str() + "/" + os::GameService::kPlayersFile, "ann");
  EXPECT_TRUE(none.whole());
  sqlite3_close(db);
}

// The players' bound, one off: 1,024 players signed in leave the list whole; the 1,025th lets the first go, and the
// list (in this run and as read back) is no longer proof that anyone it does not hold never signed in here.
TEST(GameServicePlayers, ThePlayerLetGoPastTheBoundIsNeverTakenForAStranger) {
  vardle::test::TempDir dir;
  const std::string path = dir.str() + "/" + os::GameService::kPlayersFile;
  ASSERT_TRUE(os::writeFileAtomically(dir.str() + "/" + os::GameService::kWaitingReportsFile, "reports"));
  std::string all;
  for (size_t i = 0; i + 1 < FolderPlayers::kMaxPlayers; ++i) all += "p" + std::to_string(i) + "\n";
  ASSERT_TRUE(os::writeFileAtomically(path, all));
  sqlite3* db = emptyStore();
  FolderPlayers players;
  players.signIn(path, "p1023");
  EXPECT_TRUE(players.whole());
  EXPECT_EQ(judged(db, "p0", players), SQLITE_OK);
  EXPECT_EQ(judged(db, "zed", players), SQLITE_CONSTRAINT);

  players.signIn(path, "p1024");
  FolderPlayers again;
  again.signIn(path, "");
  for (const FolderPlayers* list : {&players, &again}) {
    EXPECT_FALSE(list->whole());
    EXPECT_EQ(judged(db, "p1", *list), SQLITE_OK);
    EXPECT_EQ(judged(db, "p1024", *list), SQLITE_OK);
    for (const char* player : {"p0", "zed"}) EXPECT_EQ(judged(db, player, *list), os::kKeptUnjudged) << player;
  }
  sqlite3_close(db);
}

// The bound as the list is read, one off: a file of 1,024 players (written by another program or an earlier release,
// without the line that says it lost players) is whole; one of 1,025 lets the first go, and is no longer proof while
// reports wait (where none waits, nothing of the player let go can).
TEST(GameServicePlayers, AListReadPastTheBoundLetsTheFirstGo) {
  struct Case {
    size_t lines;
    bool reportsWait;
    bool whole;
  };
  const Case cases[] = {
      {FolderPlayers::kMaxPlayers, true, true},
      {FolderPlayers::kMaxPlayers + 1, true, false},
      {FolderPlayers::kMaxPlayers + 1, false, true},
  };
  sqlite3* db = emptyStore();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + (c.reportsWait ? " lines, reports waiting" : " lines"));
    vardle::test::TempDir dir;
    const std::string path = dir.str() + "/" + os::GameService::kPlayersFile;
    if (c.reportsWait) {
      ASSERT_TRUE(os::writeFileAtomically(dir.str() + "/" + os::GameService::kWaitingReportsFile, "reports"));
    }
    std::string all;
    for (size_t i = 0; i < c.lines; ++i) all += "p" + std::to_string(i) + "\n";
    ASSERT_TRUE(os::writeFileAtomically(path, all));
    FolderPlayers players;
    players.signIn(path, "");
    const bool past = c.lines > FolderPlayers::kMaxPlayers;
    EXPECT_EQ(players.whole(), c.whole);
    EXPECT_EQ(players.had("p0"), !past);
    EXPECT_TRUE(players.had("p1"));
    EXPECT_TRUE(players.had("p" + std::to_string(c.lines - 1)));
    EXPECT_EQ(judged(db, "p0", players), !past ? SQLITE_OK : c.whole ? SQLITE_CONSTRAINT : os::kKeptUnjudged);
  }
  sqlite3_close(db);
}

}  // namespace
