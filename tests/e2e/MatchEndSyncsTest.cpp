// A whole match between two paced headless games over one relay on 127.0.0.1, each with the main thread's syncs told
// on its standard error (tests/programs/main_thread_syncs, preloaded): from the match's preview to the game's end, its
// quit included, neither game's main thread waits for the disk, the end of the match (its note, the match record, the
// hints, the leaderboard's report of the experience gained) included; every write of it is made on a writer thread.
// Afterwards the files hold the match as the other match tests find it, the board the experience Ann gained.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Classes/Match/MPPlayerInfo.h"
#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/MatchPlay.h"
#include "tests/e2e/TwoGames.h"
#include "tests/support/TestEnvironment.h"

namespace {

using vardle::test::hints;
using vardle::test::localRecord;
using vardle::test::sealedRecord;
using vardle::test::solvePuzzle;
using vardle::test::toTheLobbyWithABetOf2;
using vardle::test::waitFor;

// The variables that tell a game's main-thread syncs on its standard error.
std::vector<std::string> syncsTold() {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  return {"LD_PRELOAD=" + os::executableDirectory() + "/libmain_thread_syncs.so",
          std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"};
}

// The main thread's syncs the log tells after `from` (the first line holding it), one line each.
std::string syncsAfter(const std::string& log, const std::string& from) {
  const size_t start = log.find(from);
  if (start == std::string::npos) return "(\"" + from + "\" never logged)";
  std::string syncs;
  for (size_t at = log.find("main thread sync: ", start); at != std::string::npos;
       at = log.find("main thread sync: ", at + 1))
    syncs += log.substr(at, log.find('\n', at) - at + 1);
  return syncs;
}

TEST(MatchEndSyncs, NoFrameOfAMatchOrItsEndWaitsForTheDisk) {
  vardle::test::TempDir dir;
  const std::string root = dir.path().string();
  vardle::test::MatchRelay relay;
  ASSERT_TRUE(relay.start(root)) << "the relay named no port";
  std::string ann = toTheLobbyWithABetOf2();
  for (int n = 1; n <= 5; ++n) ann += solvePuzzle(n);
  ann += waitFor("result") + "wait 1\nquit\n";
  const std::string bob = toTheLobbyWithABetOf2() + waitFor("result") + "wait 1\nquit\n";
  vardle::test::NetworkedGame annGame, bobGame;
  annGame.environment = bobGame.environment = syncsTold();
  ASSERT_TRUE(annGame.start(root + "/ann", "ann", ann, relay.port()));
  ASSERT_TRUE(bobGame.start(root + "/bob", "bob", bob, relay.port()));
  EXPECT_EQ(annGame.process().wait(vardle::test::kHungRunSeconds), 0) << annGame.log();
  EXPECT_EQ(bobGame.process().wait(vardle::test::kHungRunSeconds), 0) << bobGame.log();
  relay.process().stop();

  // The preload is in: the start, which writes on the main thread before the writer threads are on, told its syncs.
  EXPECT_NE(annGame.log().find("main thread sync: "), std::string::npos) << annGame.log();
  EXPECT_EQ(syncsAfter(annGame.log(), "Game state: preview"), "") << annGame.log();
  EXPECT_EQ(syncsAfter(bobGame.log(), "Game state: preview"), "") << bobGame.log();

  // The match is on disk as it ended: Ann's win and the stake hers, Bob's loss.
  std::optional<MPPlayerInfo> winner = sealedRecord(annGame, "ann");
  ASSERT_TRUE(winner) << annGame.log();
  EXPECT_EQ(winner->win, 1);
  std::optional<MPPlayerInfo> local = localRecord(annGame);
  ASSERT_TRUE(local) << annGame.log();
  EXPECT_EQ(local->win, 1);
  EXPECT_EQ(local->expRaw, 34);
  EXPECT_EQ(hints(annGame), (std::pair<std::string, int64_t>{"5", 5}));
  EXPECT_EQ(hints(bobGame), (std::pair<std::string, int64_t>{"1", 1}));
  EXPECT_EQ(vardle::test::sqlText(annGame.dataDir() + "/gameservice.db", "SELECT score FROM scores WHERE player='ann'"),
            "34");
}

}  // namespace
