// Numbers read from the user database and the sealed profile file: each is held to what the game can make, on the
// game's own start-up path, and nothing out of range is shown or sealed again.

#include <cstdint>
#include <limits>
#include <string>

#include "Classes/GameData/Config.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/SecureConfig.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/GameData/ValueRanges.h"
#include "os/foundation/FileIO.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

using ValueRanges = GameDataTest;

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kMax = ranges::kMaxHints;

struct CountCase {
  const char* cell;  // SQL literal
  int64_t held;
};

// The cells as SQL literals and what each reads as.
const CountCase kHintCases[] = {
    {"-1", 0},
    {"0", 0},
    {"5", 5},
    {"99999", kMax},
    {"100000", kMax},
    {"2147483647", kMax},
    {"9223372036854775807", kMax},
    {"4294967303", kMax},  // 2^32 + 7: never 7
    {"-9223372036854775808", 0},
    {"1e300", kMax},
    {"NULL", 0},
};

// With no sealed file the table's values are sealed: only values held to the range.
TEST_F(ValueRanges, HintsOfTheTableAreHeldBeforeTheyAreSealed) {
  start();
  for (const CountCase& c : kHintCases) {
    SCOPED_TRACE(c.cell);
    execUsers(std::string("UPDATE profiles SET hintpoint=") + c.cell + ", hslot=" + c.cell);
    os::removeFile(docs("profiles.scfg"));
    PlayerProfile* profile = restart()->currentProfile();
    EXPECT_EQ(profile->hintPoint(), static_cast<uint32_t>(c.held));
    EXPECT_EQ(profile->hSlot(), static_cast<uint32_t>(c.held));
    os::Value sealed = SecureConfig::readConfig("profiles.scfg");
    EXPECT_EQ(sealed["hintpoint"].integerValue(), c.held);
    EXPECT_EQ(sealed["hintslot"].integerValue(), c.held);
  }
}

TEST_F(ValueRanges, HintsOfTheSealedFileAreHeld) {
  start();
  struct Case {
    const char* name;
    os::Value stored;
    int64_t held;
  };
  const Case cases[] = {
      {"-1", os::Value(int64_t{-1}), 0},
      {"0", os::Value(int64_t{0}), 0},
      {"the largest", os::Value(kMax), kMax},
      {"one past", os::Value(kMax + 1), kMax},
      {"INT32_MAX", os::Value(kInt32Max), kMax},
      {"INT64_MAX", os::Value(kInt64Max), kMax},
      {"2^32 + 7", os::Value(int64_t{4294967303}), kMax},
      {"NaN", os::Value(std::numeric_limits<double>::quiet_NaN()), 0},
      {"text", os::Value(std::string("12")), 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table at the top of the range, so that the seal's count is the smaller one, the one taken.
    execUsers("UPDATE profiles SET hintpoint=" + std::to_string(kMax));
    ASSERT_TRUE(SecureConfig::writeConfig(os::Value::dictionary({{"hintpoint", c.stored}, {"hintslot", c.stored}}),
                                          "profiles.scfg"));
    PlayerProfile* profile = restart()->currentProfile();
    EXPECT_EQ(profile->hintPoint(), static_cast<uint32_t>(c.held));
    EXPECT_EQ(profile->hSlot(), static_cast<uint32_t>(c.held));
    // What the next write seals and stores is the value held.
    profile->updateDatabase();
    EXPECT_EQ(SecureConfig::readConfig("profiles.scfg")["hintpoint"].integerValue(), c.held);
    EXPECT_EQ(queryUsersInt("SELECT hintpoint FROM profiles WHERE pk=1"), c.held);
  }
}

TEST_F(ValueRanges, HintsAddedPastTheRangeStopAtItsEnds) {
  PlayerProfile* profile = start()->currentProfile();
  profile->setHintPoint(UINT32_MAX);
  EXPECT_EQ(profile->hintPoint(), static_cast<uint32_t>(kMax));
  struct Case {
    uint32_t held;
    int64_t gain;
    uint32_t sum;
  };
  for (Case c : {Case{3, 2, 5}, Case{99998, 2, 99999}, Case{99999, 1, 99999}, Case{UINT32_MAX, 1, 99999},
                 Case{2, -5, 0}, Case{0, kInt64Max, 99999}, Case{7, std::numeric_limits<int64_t>::min(), 0}}) {
    EXPECT_EQ(ranges::addHints(c.held, c.gain), c.sum) << c.held << " + " << c.gain;
  }
}

// The theme, the language and the mode: a code the game has stands, any other is its default.
TEST_F(ValueRanges, CodesOutOfRangeReadAsTheirDefaults) {
  start();
  struct Case {
    const char* column;  // "config.theme", "config.language" or "profiles.mode"
    const char* cell;
    int64_t held;
  };
  const Case cases[] = {
      {"config.theme", "-1", 0},         {"config.theme", "13", 13},
      {"config.theme", "14", 0},         {"config.theme", "99", 0},
      {"config.theme", "2147483647", 0}, {"config.theme", "9223372036854775807", 0},
      {"config.theme", "4294967302", 0},  // 2^32 + 6: never theme 6
      {"config.language", "999", 0},     {"config.language", "4", 4},
      {"config.language", "1", 0},       {"config.language", "14", 0},
      {"config.language", "16", 0},      {"config.language", "21", 21},
      {"config.language", "22", 0},      {"config.language", "-1", 0},
      {"config.language", "4294967300", 0},
      {"profiles.mode", "9223372036854775807", 0},
      {"profiles.mode", "3", 3},         {"profiles.mode", "4", 0},
      {"profiles.mode", "-1", 0},        {"profiles.mode", "4294967297", 0},
  };
  for (const Case& c : cases) {
    const std::string column(c.column);
    SCOPED_TRACE(column + "=" + c.cell);
    const std::string table = column.substr(0, column.find('.'));
    const std::string name = column.substr(column.find('.') + 1);
    execUsers("UPDATE config SET theme=0, language=0; UPDATE profiles SET mode=0");
    execUsers("UPDATE " + table + " SET " + name + "=" + c.cell);
    vardle::test::LogCapture log;
    AppGlobals* globals = restart();
    if (name == "theme") {
      EXPECT_EQ(globals->config()->theme(), c.held);
    }
    if (name == "language") {
      EXPECT_EQ(globals->getCurrentLanguage(), c.held);
      EXPECT_EQ(globals->getLocalizeString("dlg_ok"), c.held == 4 ? "D'accord" : "OK");
    }
    if (name == "mode") {
      EXPECT_EQ(globals->currentGameMode(), static_cast<uint32_t>(c.held));
    }
    // A value replaced is said once.
    EXPECT_EQ(log.contains(std::string("held ") + c.cell), std::to_string(c.held) != c.cell);
  }
}

// Counters of the table past what the game can count (2^63 and past, more than a pack's puzzles) or below 0: damage
// of that counter, read as 0 (rebuilt from the records, of which there are none here) and written so; never a
// count the game could not have made on the statistics page or in a share text.
TEST_F(ValueRanges, StatisticsCountersOfTheTableAreHeld) {
  start();
  execUsers("UPDATE statistics SET value=1e300 WHERE name LIKE 'relax.%.count'");
  execUsers("UPDATE statistics SET value=9223372036854775808.0 WHERE name='moves.count'");
  execUsers("UPDATE statistics SET value=-3 WHERE name='puzzlemaster.count'");
  execUsers("UPDATE statistics SET value=-1e300 WHERE name='dailypuzzle.puzzles.count'");
  execUsers("UPDATE statistics SET value=2 WHERE name='challenge.beginner.count'");
  AppGlobals* globals = restart();
  Statistics* statistics = globals->statistics();
  EXPECT_EQ(statistics->valueForStat("relax.beginner.count"), 0);
  EXPECT_EQ(statistics->valueForStat("moves.count"), 0);
  EXPECT_EQ(statistics->valueForStat("puzzlemaster.count"), 0);
  EXPECT_EQ(statistics->valueForStat("dailypuzzle.puzzles.count"), 0);
  EXPECT_EQ(queryUsersInt("SELECT max(value) FROM statistics WHERE name LIKE 'relax.%.count'"), 0);
  EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='moves.count'"), 0);

  // The counter of challenge solves without their records: rebuilt from them by the start's check.
  EXPECT_EQ(globals->countSolvedPuzzleInMode(0), 0u);
  EXPECT_EQ(globals->countSolvedPuzzleInMode(1), 0u);
  EXPECT_EQ(globals->countSolvedPuzzleInMode(2), 0u);
  EXPECT_EQ(globals->countSolvedPuzzles(), 0);
  EXPECT_EQ(globals->generalStatistics(), "0 puzzles solved, 0 moves, 0 perfects");
  EXPECT_EQ(globals->getStatisticsMode(1).find('-'), std::string::npos);
  EXPECT_EQ(globals->getStatisticsMode(3), "daily 0/10");

  // A counter at the end of its range stays there; a value out of it is 0.
  EXPECT_TRUE(statistics->setValue(1e11, "moves.count"));
  EXPECT_TRUE(statistics->increaseValueForStat("moves.count", true));
  EXPECT_EQ(statistics->valueForStat("moves.count"), 1e11);
  EXPECT_TRUE(statistics->setValue(-1, "moves.count"));
  EXPECT_EQ(queryUsersInt("SELECT value FROM statistics WHERE name='moves.count'"), 0);
}

TEST(CountConversions, DoublesNeverPassTheSignedRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    int64_t count;
  };
  for (Case c : {Case{nan, 0}, Case{-inf, 0}, Case{-1, 0}, Case{0, 0}, Case{57.9, 57},
                 Case{9223372036854774784.0, 9223372036854774784}, Case{9223372036854775808.0, kInt64Max},
                 Case{1e300, kInt64Max}, Case{inf, kInt64Max}}) {
    EXPECT_EQ(ranges::countOf(c.value), c.count) << c.value;
  }
  // An integer past INT64_MAX is past every range, not its two's complement.
  EXPECT_EQ(ranges::valueCount(os::Value::unsignedInteger(UINT64_MAX), 0, kMax, "a count"), kMax);
  EXPECT_EQ(ranges::valueCode(os::Value::unsignedInteger(UINT64_MAX), 0, 13, 0, "a code"), 0);
  EXPECT_EQ(ranges::addCounts(kInt64Max, 1), kInt64Max);
  EXPECT_EQ(ranges::addCounts(kInt64Max - 1, 1), kInt64Max);
  EXPECT_EQ(ranges::addCounts(-5, 3), 3);
}

}  // namespace
}  // namespace gamedata_test
