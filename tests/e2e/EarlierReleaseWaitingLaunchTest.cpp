// The built game started headless on a data folder where the release before it left saves and reports waiting for
// another program's lock, in the statements that release wrote: the first start after the update makes them all,
// keeps nothing aside and tells nothing damaged.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/services/store/KeptWrites.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/TwoGames.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using os::KeptWrite;
using os::WriteValue;
using vardle::test::keptWritesFile;
using vardle::test::run;
using vardle::test::shellWord;

// A data folder of this build's, where the game signed in as ann started once.
class EarlierReleaseWaitingLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = os::executableDirectory() + "/vardle";
    ASSERT_TRUE(fs::exists(game_)) << "build the game first: " << game_;
    fs::create_directories(data);
    std::ofstream(script_) << "wait 2\nquit\n";
    ASSERT_EQ(start(), 0) << output;
  }
  int start() {
    return run("timeout " + std::to_string(vardle::test::kHungRunSeconds) + " " + shellWord(game_) +
                   " --headless --player-id ann --no-cloud --data-dir " + shellWord(data.string()) + " --bundle " +
                   shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(script_.string()),
               output);
  }

  vardle::test::TempDir dir_;
  const fs::path data = dir_.path() / "Documents";
  const fs::path users = data / "users.db";
  const fs::path script_ = dir_.path() / "script.txt";
  std::string game_, output;
};

// users.db.waiting as the last release left it: a settings save in its own statement (today's is another), a
// profile's move-on and a counter, each under the key and with the values that release gave it. And
// gameservice.db.waiting with the player's name on their scores in the statement of a release before it.
TEST_F(EarlierReleaseWaitingLaunch, TheSavesAndReportsTheLastReleaseLeftWaitingAreMadeAfterTheUpdate) {
  const int64_t movesRow =
      std::stoll(vardle::test::sqlText(users.string(), "SELECT max(rowid) FROM statistics WHERE name='moves.count'"));
  ASSERT_TRUE(vardle::test::sqlExec(
      (data / "gameservice.db").string(),
      "CREATE TABLE IF NOT EXISTS achievements (player TEXT NOT NULL, identifier TEXT NOT NULL, "
      "percent REAL NOT NULL, PRIMARY KEY (player, identifier));"
      "CREATE TABLE IF NOT EXISTS scores (player TEXT NOT NULL, board TEXT NOT NULL, name TEXT NOT NULL, "
      "score INTEGER NOT NULL, PRIMARY KEY (player, board));"
      "INSERT INTO scores VALUES ('ann', 'com.tessaly.vardle.multiplayer_rank', 'A', 5)"));

  const std::string settings =
      "UPDATE config SET music=?,sound=?,theme=?,tutorial_hint=?,tutorial_undo=?,puzzle_preview=?,xmas_notification=?,"
      "newpacks=?,config_version=?,state=?,language=?,never_reset_puzzle=? WHERE rowid=(SELECT rowid FROM config "
      "ORDER BY rowid LIMIT 1)";
  const std::string profile =
      "UPDATE profiles SET name=?,mode=?,pack1=?,puzzle1=?,pack2=?,puzzle2=?,pack3=?,puzzle3=?,hintpoint=?,hslot=?  "
      "WHERE pk=?";
  const std::string counter =
      "UPDATE statistics SET value=?1 WHERE rowid=coalesce((SELECT rowid FROM statistics WHERE rowid=?2 AND name=?3),"
      "(SELECT max(rowid) FROM statistics WHERE name=?3))";
  std::string state;
  for (int i = 0; i < 16; ++i) state += (i ? "," : "") + std::to_string(i) + (i == 15 ? ":0" : ":1");
  const std::string saves = keptWritesFile({
      {"config", settings,
       {int64_t{1}, int64_t{0}, int64_t{3}, int64_t{0}, int64_t{1}, int64_t{1}, int64_t{1},
        std::string("0: 1: 2: 3: 4: 5:"), int64_t{16909056}, state, int64_t{0}, int64_t{0}}},
      {"profile 1", profile,
       {std::string("Player"), int64_t{0}, int64_t{5}, int64_t{7}, int64_t{5}, int64_t{0}, int64_t{0}, int64_t{0},
        int64_t{3}, int64_t{5}, int64_t{1}}},
      {"statistics moves.count", counter, {22.0, movesRow, std::string("moves.count")}},
  });
  const std::string reports =
      keptWritesFile({{"name\nann", "UPDATE scores SET name = ?2 WHERE player = ?1 AND name IS NOT ?2",
                {std::string("ann"), std::string("Ann")}}});
  ASSERT_TRUE(os::writeFileAtomically((data / "users.db.waiting").string(), std::string_view(saves)));
  ASSERT_TRUE(os::writeFileAtomically((data / "gameservice.db.waiting").string(), std::string_view(reports)));

  EXPECT_EQ(start(), 0) << output;
  EXPECT_EQ(output.find("damaged"), std::string::npos) << output;
  for (const char* file : {"users.db.waiting", "gameservice.db.waiting"}) {
    EXPECT_FALSE(fs::exists(data / file)) << file;
    EXPECT_FALSE(fs::exists(data / (std::string(file) + ".damaged"))) << file;
  }
  EXPECT_EQ(vardle::test::sqlText(users.string(), "SELECT sound||','||theme||','||tutorial_hint FROM config"),
            "0,3,0")
      << "the settings save made";
  EXPECT_EQ(vardle::test::sqlText(users.string(), "SELECT puzzle1 FROM profiles WHERE pk=1"), "7")
      << "the profile's move-on made";
  EXPECT_EQ(vardle::test::sqlText(users.string(), "SELECT CAST(value AS INTEGER) FROM statistics WHERE rowid=" +
                                                      std::to_string(movesRow)),
            "22")
      << "the counter made";
}

// users.db.waiting as earlier releases left it when they imported the oldest game's save files and another program
// held users.db: the first profile's places from game.sav and the settings from game.cfg, each in the import's own
// statement (today's imports write each row through its ordinary save). The first start after the update makes both,
// keeps nothing aside and tells nothing damaged.
TEST_F(EarlierReleaseWaitingLaunch, TheImportsOfOldSaveFilesThatEarlierReleasesLeftWaitingAreMadeAfterTheUpdate) {
  const std::string saves = keptWritesFile({
      {"profile 1 from game.sav", "UPDATE profiles SET mode=?,pack1=?,puzzle1=?,pack2=?,puzzle2=? WHERE pk=1",
       {int64_t{1}, int64_t{2}, int64_t{17}, int64_t{3}, int64_t{9}}},
      {"config from game.cfg",
       "UPDATE config SET music=?,sound=?,theme=? WHERE rowid=(SELECT rowid FROM config ORDER BY rowid LIMIT 1)",
       {int64_t{0}, int64_t{0}, int64_t{1}}},
  });
  ASSERT_TRUE(os::writeFileAtomically((data / "users.db.waiting").string(), std::string_view(saves)));
  EXPECT_EQ(start(), 0) << output;
  EXPECT_EQ(output.find("damaged"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(data / "users.db.waiting"));
  EXPECT_FALSE(fs::exists(data / "users.db.waiting.damaged"));
  EXPECT_EQ(vardle::test::sqlText(users.string(),
                                  "SELECT mode||','||pack1||','||puzzle1||','||pack2||','||puzzle2 FROM profiles "
                                  "WHERE pk=1"),
            "1,2,17,3,9")
      << "game.sav's import made";
  EXPECT_EQ(vardle::test::sqlText(users.string(), "SELECT music||','||sound||','||theme FROM config"), "0,0,1")
      << "game.cfg's import made";
}

}  // namespace
