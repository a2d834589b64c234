// The text columns of the user database as another program may leave them: a text up to the bound is read, a
// longer one is damaged (its default) and never loaded, and the rest of the row or table is read as usual.

#include <sqlite3.h>

#include "Classes/GameData/Config.h"
#include "Classes/GameData/Database.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/Statistics.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

using UserDatabaseTexts = GameDataTest;

// SQL for a text of `bytes` bytes: `start` padded with spaces.
std::string paddedText(const std::string& start, int bytes) {
  return "'" + start + "' || CAST(replace(CAST(zeroblob(" + std::to_string(bytes - static_cast<int>(start.size())) +
         ") AS TEXT), char(0), ' ') AS TEXT)";
}

// SQLite's largest allocation over a start of the game: a cell loaded whole shows here.
template <typename Start>
int64_t sqlitePeak(Start start) {
  sqlite3_memory_highwater(1);
  int64_t before = sqlite3_memory_used();
  start();
  return sqlite3_memory_highwater(0) - before;
}

TEST_F(UserDatabaseTexts, ATextUpToTheBoundIsReadALongerOneIsItsDefault) {
  struct Case {
    int bytes;
    bool read;
  };
  const Case cases[] = {{sql::kMaxTextCellBytes, true}, {sql::kMaxTextCellBytes + 1, false}};
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    execUsers("UPDATE config SET state = " + paddedText("0:0", c.bytes) +
              ", newpacks = " + paddedText("2:3", c.bytes) +
              ", config_version = " + std::to_string(AppGlobals::packVersion("2.0.0")));
    execUsers("UPDATE profiles SET name = " + paddedText("Ann", c.bytes) + " WHERE pk = 1");
    execUsers("UPDATE statistics SET value = 4 WHERE name = 'moves.count'");
    execUsers("DELETE FROM statistics WHERE length(name) > 100");
    execUsers("INSERT INTO statistics VALUES (" + paddedText("puzzlemaster.count", c.bytes) + ", 7)");
    vardle::test::LogCapture log;
    AppGlobals* globals = restart();
    Config* config = globals->config();
    EXPECT_EQ(config->getState(0), c.read ? 0 : 1);  // the default text gives state 0 a 1
    EXPECT_EQ(config->isContainNewPuzzleInPack(2, 3), c.read);
    EXPECT_EQ(globals->currentProfile()->playerName().substr(0, 3), c.read ? "Ann" : "Pla");
    EXPECT_EQ(globals->statistics()->valueForStat("moves.count"), 4);  // the rest of the table is read
    EXPECT_EQ(log.contains("longer than 4096 bytes"), !c.read);
  }
}

// Cells of 16 MiB in each text column: the start reads none of them and plays on the defaults.
TEST_F(UserDatabaseTexts, OversizedTextsAreNeverLoaded) {
  start();
  const std::string huge = "CAST(zeroblob(16 * 1024 * 1024) AS TEXT)";
  execUsers("UPDATE config SET state = " + huge + ", newpacks = " + huge);
  execUsers("UPDATE profiles SET name = " + huge);
  execUsers("UPDATE statistics SET value = 4 WHERE name = 'moves.count'");
  execUsers("INSERT INTO statistics VALUES (" + huge + ", 1)");
  vardle::test::LogCapture log;
  AppGlobals* globals = nullptr;
  int64_t peak = sqlitePeak([&] { globals = restart(); });
  EXPECT_LT(peak, 8 * 1024 * 1024);
  EXPECT_EQ(globals->config()->getState(0), 1);
  EXPECT_EQ(globals->currentProfile()->playerName(), "Player");
  EXPECT_EQ(globals->statistics()->valueForStat("moves.count"), 4);
  EXPECT_TRUE(log.contains("Statistics: damaged rows passed over (a cell longer than 4096 bytes): 1"));
}

}  // namespace
}  // namespace gamedata_test
