// Whose reports read back from the file of those that wait are made here: the player signed in, the players who
// signed in on the data folder (kept in its file), the players the store has rows of.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/services/GameServicePlayers.h"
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

}  // namespace
