// Ranks, counts, share texts, sounds, the statistics reset and the network check of the game state.

#include <net/if.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <regex>

#include "Classes/GameData/Config.h"
#include "Classes/GameData/Deployment.h"
#include "Classes/GameData/Pack.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/Reachability.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/GameData/TextFormat.h"
#include "os/foundation/Assert.h"
#include "os/foundation/FileIO.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

using Queries = GameDataTest;

// Each pair is a puzzle's minimum move count and the difficulty level it falls in, taken at both
// edges of every band: up to 20 is level 0, 21 to 25 level 1, 26 to 30 level 2, and 31 or more
// level 3.
TEST(StarRank, DifficultyLevels) {
  for (auto [minimum, level] : {std::pair{0u, 0}, {20u, 0}, {21u, 1}, {25u, 1}, {26u, 2}, {30u, 2}, {31u, 3}}) {
    EXPECT_EQ(AppGlobals::difficultyLevelForBestMoves(minimum), level) << minimum;
  }
}

TEST_F(Queries, StarRanksAtEachBoundary) {
  // Puzzle 0 of each pack gets its own minimum.
  const uint8_t minimum[6] = {10, 10, 20, 10, 21, 27};
  for (int pack = 0; pack < 6; ++pack) {
    std::vector<uint8_t> table(10, 10);
    table[0] = minimum[pack];
    // The tables go into the bundle before start(), so the started globals find them.
    os::writeFileAtomically(bundleFile(os::format("minmoves%03d.dat", pack)), table);
  }
  AppGlobals* globals = start();
  // Each case is a pack, a move count, a mode and the expected rank.
  struct Case {
    uint32_t pack, moves, mode;
    int32_t rank;
  };
  // Rank 3 is at the minimum, rank 2 runs up to the minimum plus five moves per level above 0, and
  // rank 1 is past that. For example, pack 2 has minimum 20 at level 2, so 20 moves rank 3, 35
  // rank 2 and 36 rank 1. Mode 2 reads the daily minimum of 12, not the table's 10.
  for (Case c : {Case{0, 10, 0, 3}, Case{0, 15, 0, 2}, Case{0, 16, 0, 1},  // level 0: min + 5
                 Case{1, 20, 1, 2}, Case{1, 21, 1, 1},                     // level 1: min + 10
                 Case{2, 20, 1, 3}, Case{2, 35, 1, 2}, Case{2, 36, 1, 1},  // level 2: min + 15
                 Case{3, 30, 0, 2}, Case{3, 31, 0, 1},                     // level 3: min + 20
                 Case{4, 31, 0, 2}, Case{4, 32, 0, 1},                     // pack 4, minimum 21: level 1
                 Case{5, 42, 1, 2}, Case{5, 43, 1, 1},                     // pack 5, minimum 27: level 2
                 Case{0, 12, 2, 3}, Case{0, 17, 2, 2}, Case{0, 18, 2, 1}}) {  // daily, minimum 12: level 0
    EXPECT_EQ(globals->rankForPuzzle(0, c.pack, c.moves, c.mode), c.rank)
        << "pack " << c.pack << ", " << c.moves << " moves, mode " << c.mode;
  }
  // Pack 6 is past the six packs and raises os::AssertionError with that text. FAIL() is reached
  // only if nothing was thrown.
  try {
    globals->rankForPuzzle(0, 6, 10, 0);
    FAIL();
  } catch (const os::AssertionError& error) {
    EXPECT_STREQ(error.what(), "Error: invalid pack number.");
  }
  // The stored best: a never-solved puzzle ranks 3.
  EXPECT_EQ(globals->rankForPuzzle(0, 2, 1), 3);
  // 36 stored moves lies past the rank-2 bound of 35 traced for pack 2 above.
  globals->setMovesForPuzzle(0, 2, 1, 36);
  EXPECT_EQ(globals->rankForPuzzle(0, 2, 1), 1);
}

TEST_F(Queries, MinimumMovesFromTheTableAndTheDatabase) {
  AppGlobals* globals = start();
  EXPECT_EQ(globals->minimumMovesForPuzzle(3, 1, false), 13u);
  EXPECT_EQ(globals->minimumMovesForPuzzle(3, 0, true), 12u);
  EXPECT_EQ(globals->minimumMovesForPuzzle(3, 7, false), 0u);
  // With the current mode set to 2, the two-argument form gives the 12 that the true flag gave.
  globals->currentProfile()->setCurrentMode(2);
  EXPECT_EQ(globals->minimumMovesForPuzzle(3, 0), 12u);

  EXPECT_EQ(globals->minimumMovesDBForPuzzle(4, 2), 14u);
  EXPECT_EQ(globals->minimumMovesDBForPuzzle(4, 0, true), 12u);
  // This drops the prepared statements, so the next query has to prepare its statement again.
  AppGlobals::finalizeStatements();
  EXPECT_EQ(globals->minimumMovesDBForPuzzle(5, 2), 15u);  // prepared again
  try {
    // Puzzle 99 has no row, and SQLite's message is carried into the assertion text.
    globals->minimumMovesDBForPuzzle(99, 2);
    FAIL();
  } catch (const os::AssertionError& error) {
    EXPECT_STREQ(error.what(), "Error: failed to select a puzzle with message 'no more rows available'.");
  }
  // A query made after the failure still returns its row.
  EXPECT_EQ(globals->minimumMovesDBForPuzzle(6, 2), 16u);
}

TEST_F(Queries, DailyPuzzlesOpenByDayCount) {
  execPuzzles("UPDATE daily_packs SET puzzles=400");
  AppGlobals* globals = start();
  // At a day count of 30, 130 of the 400 daily puzzles are open. With only 120 in the pack, the
  // count stops at 120.
  services_.dayCount = 30;
  EXPECT_EQ(globals->getCurrentDailyPuzzleCount(), 130u);
  execPuzzles("UPDATE daily_packs SET puzzles=120");
  globals = restart();
  EXPECT_EQ(globals->getCurrentDailyPuzzleCount(), 120u);
}

TEST_F(Queries, ShareTexts) {
  AppGlobals* globals = start();
  Statistics* statistics = globals->statistics();
  statistics->setValue(1, "relax.beginner.count");
  statistics->setValue(2, "challenge.expert.count");
  statistics->setValue(40, "moves.count");

  std::string general = globals->shareGeneralStatistics();
  // 1 + 2 solved counters give 3 puzzles, and moves.count gives 40. The regex allows any run of
  // spaces between the words.
  EXPECT_TRUE(std::regex_search(general, std::regex("3 +#Vardle +puzzles in only 40 +moves"))) << general;
  statistics->setValue(9, "moves.count");
  // The general text is built once and kept, so the new move count shows only after the reset.
  EXPECT_EQ(globals->shareGeneralStatistics(), general);  // kept until reset
  globals->resetShareStatisticsText();
  EXPECT_NE(globals->shareGeneralStatistics().find(" 9 "), std::string::npos);

  // "puzzle" is singular for both 1 and 0, and "puzzles" is used for 2. Relax and challenge count
  // out of 60, daily out of 10.
  EXPECT_EQ(globals->getShareStatisticsMode(1), "I've solved 1/60 puzzle in #Vardle Relax mode.");
  EXPECT_EQ(globals->getShareStatisticsMode(2), "I've solved 2/60 puzzles in #Vardle Challenge mode.");
  EXPECT_EQ(globals->getShareStatisticsMode(3), "I've solved 0/10 puzzle in #Vardle Daily Puzzle mode.");
  globals->currentProfile()->setCurrentMode(1);
  EXPECT_EQ(globals->getShareDescription(), "I've just solved 2 puzzles in Vardle Challenge mode. Beat that! #vardle");

  globals->shareFBStatistics(2);
  globals->shareCompelete_FB();
  // The fake services record each share as title, icon address, store page and text, joined by
  // pipes.
  ASSERT_EQ(services_.shares.size(), 2u);
  EXPECT_EQ(services_.shares[0], "Vardle|" + Deployment::shareIconHost() + "/share/share_icon_challenge.png|" +
                                     Deployment::storePageAddress() + "|" + globals->getShareStatisticsMode(2));
  EXPECT_NE(services_.shares[1].find("/share/share_icon_challenge.png|"), std::string::npos);
}

TEST_F(Queries, SoundsFollowTheSwitch) {
  AppGlobals* globals = start();
  // Start preloads these three sounds.
  EXPECT_EQ(services_.preloaded, (std::vector<std::string>{"click.wav", "solved.wav", "touched.wav"}));
  EXPECT_TRUE(globals->playSound("click.wav"));
  globals->config()->setSound(0);
  // With sound off, playSound returns false and plays nothing, so only the first sound is
  // recorded.
  EXPECT_FALSE(globals->playSound("solved.wav"));
  EXPECT_EQ(services_.played, (std::vector<std::string>{"click.wav"}));
}

TEST_F(Queries, ResetOfTheStatistics) {
  AppGlobals* globals = start();
  globals->setMovesForPuzzle(1, 2, 0, 30);
  globals->setMovesForPuzzle(4, 0, 2, 12);
  globals->statistics()->setValue(5, "moves.count");
  PlayerProfile* profile = globals->currentProfile();
  profile->setCurrentMode(2);
  profile->setCurrentPack(0);
  profile->setCurrentPuzzle(7);
  profile->setCurrentMode(1);
  profile->setCurrentPack(3);
  profile->updateDatabase();

  globals->resetStatistics();
  // The reset returns the profile to mode 2 at puzzle 0 and stores pack2 as 5. The mode-2 pack set
  // to 0 above does not survive.
  EXPECT_EQ(profile->currentMode(), 2u);
  EXPECT_EQ(profile->currentPuzzle(), 0u);
  EXPECT_EQ(queryUsersInt("SELECT pack2 FROM profiles"), 5);
  EXPECT_EQ(queryUsersInt("SELECT mode FROM profiles"), 2);
  EXPECT_EQ(globals->statistics()->valueForStat("moves.count"), 0);
  // Each moves file is cleared to 40 zero bytes, solved or not.
  for (const char* file : {"relax00.mvs", "relax02.mvs", "challenge05.mvs", "daily00.mvs"}) {
    std::vector<uint8_t> bytes = readDocs(file);
    EXPECT_EQ(bytes, std::vector<uint8_t>(40, 0)) << file;
  }
  ASSERT_EQ(services_.alerts.size(), 1u);
  // The remote statistics are deleted only when state 15 is on.
  EXPECT_EQ(services_.deletions, 0);

  globals->config()->setState(15, 1);  // statistics sync on
  globals->resetStatistics();
  EXPECT_EQ(services_.deletions, 1);
}

TEST(TextFormat, PlatformFormats) {
  // %@ takes a string and %d an integer, and %% gives a single percent sign.
  EXPECT_EQ(formatText("%d puzzle%@ in %@ mode, %%", {int64_t{2}, std::string("s"), std::string("Relax")}),
            "2 puzzles in Relax mode, %");
  // Positional arguments can reorder the values.
  EXPECT_EQ(formatText("%2$@ %1$d", {int64_t{7}, std::string("x")}), "x 7");
  EXPECT_EQ(formatText("%02d/%ld/%lu", {int64_t{5}, int64_t{-3}, int64_t{4}}), "05/-3/4");
  // Missing or mismatched arguments print 0 for %d and nothing for %@.
  EXPECT_EQ(formatText("%d %@ %d", {std::string("a")}), "0  0");
  // Specifiers the format does not know, and a trailing %, are left as written.
  EXPECT_EQ(formatText("%s %n %", {int64_t{1}}), "%s %n %");
}

// Interfaces as the check sees them.
struct FakeInterface {
  ifaddrs entry{};
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  FakeInterface(unsigned flags, const char* address) {
    entry.ifa_flags = flags;
    // A colon in the address marks it as IPv6.
    if (std::string(address).find(':') == std::string::npos) {
      v4.sin_family = AF_INET;
      inet_pton(AF_INET, address, &v4.sin_addr);
      entry.ifa_addr = reinterpret_cast<sockaddr*>(&v4);
    } else {
      v6.sin6_family = AF_INET6;
      inet_pton(AF_INET6, address, &v6.sin6_addr);
      entry.ifa_addr = reinterpret_cast<sockaddr*>(&v6);
    }
  }
};

TEST(Reachability, InterfacesThatCount) {
  struct Case {
    unsigned flags;
    const char* address;
    bool counts;
  };
  // An interface counts only if it is up and running, is not loopback, and is not link-local
  // (169.254.x.x or fe80::).
  for (Case c : {Case{IFF_UP | IFF_RUNNING, "192.168.1.20", true}, Case{IFF_UP | IFF_RUNNING, "2a01:4f8::1", true},
                 Case{IFF_UP | IFF_RUNNING | IFF_LOOPBACK, "127.0.0.1", false},
                 Case{IFF_UP, "192.168.1.20", false}, Case{IFF_UP | IFF_RUNNING, "169.254.3.4", false},
                 Case{IFF_UP | IFF_RUNNING, "fe80::1", false}}) {
    FakeInterface fake(c.flags, c.address);
    EXPECT_EQ(Reachability::isUsableInterface(&fake.entry), c.counts) << c.address;
  }
  FakeInterface loopback(IFF_UP | IFF_RUNNING | IFF_LOOPBACK, "127.0.0.1");
  FakeInterface wired(IFF_UP | IFF_RUNNING, "10.0.0.2");
  EXPECT_FALSE(Reachability::hasUsableInterface(&loopback.entry));
  // hasUsableInterface follows ifa_next, so the loopback alone fails, and the wired entry chained
  // after it passes.
  loopback.entry.ifa_next = &wired.entry;
  EXPECT_TRUE(Reachability::hasUsableInterface(&loopback.entry));
}

TEST_F(Queries, NoNetworkShowsTheAlert) {
  AppGlobals* globals = start();
  // The answer has to match the host's real reachability, so which branch is checked depends on
  // the network the test runs on.
  bool available = globals->isInternetAvailable();
  EXPECT_EQ(available, Reachability::isInternetReachable());
  if (!available) {
    // The alert is recorded as title, message and button, joined by pipes.
    EXPECT_EQ(services_.alerts,
              (std::vector<std::string>{"No Internet Connection|Please make sure your device has internet connectivity.|OK"}));
  } else {
    EXPECT_TRUE(services_.alerts.empty());
  }
}

}  // namespace
}  // namespace gamedata_test
