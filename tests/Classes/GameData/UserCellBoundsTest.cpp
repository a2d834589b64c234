// Cells of users.db within the connection's own limit but past what the game writes: a counter's value longer
// than the game's texts is not read, whatever its leading digits say; and a profile's hints that are no value (NULL,
// or past the bound) leave the sealed count as it is.

#include <string>

#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/SecureConfig.h"
#include "Classes/GameData/Statistics.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

using UserCellBounds = GameDataTest;

// A text of 5000 bytes (well within the connection's 1 MiB, past the 4096 of the game's texts) in a counter's
// value, starting with a number: the counter starts again from 0, logged; the others stand.
TEST_F(UserCellBounds, ACounterLongerThanTheGamesTextsIsNotRead) {
  AppGlobals* globals = start();
  execUsers("UPDATE statistics SET value = 6 WHERE name = 'puzzlemaster.count';"
            "UPDATE statistics SET value = '42 ' || printf('%.*c', 5000, 'x') WHERE name = 'moves.count'");
  vardle::test::LogCapture log;
  os::Ref<Statistics> statistics;
  statistics.adopt(
      os::createOwned<Statistics>([&](Statistics* s) { return s->initWithDatabase(globals->usersDB()); }));
  ASSERT_TRUE(statistics);
  EXPECT_EQ(statistics->valueForStat("moves.count"), 0);
  EXPECT_EQ(statistics->valueForStat("puzzlemaster.count"), 6);
  EXPECT_TRUE(log.contains("statistics.value is longer than 4096 bytes"));
}

// The sealed hints are weighed against the row's only where the row holds a count: a cell that is NULL or past the
// bound gives the profile its default, which says nothing of hints spent, and the seal's count stands.
TEST_F(UserCellBounds, HintsThatAreNoValueInTheRowLeaveTheSealsCount) {
  start();
  for (const char* cell : {"NULL", "printf('%.*c', 5000, 'x')"}) {
    SCOPED_TRACE(cell);
    ASSERT_TRUE(
        SecureConfig::writeConfig(os::Value::dictionary({{"hintpoint", 9}, {"hintslot", 9}}), "profiles.scfg"));
    execUsers(std::string("UPDATE profiles SET hintpoint = ") + cell);
    EXPECT_EQ(restart()->currentProfile()->hintPoint(), 9u);
  }
}

}  // namespace
}  // namespace gamedata_test
