// The built game given its relay by a name whose lookup never ends (a name server that does not answer) or finds
// nothing: the lookup waits off the main thread, so the game runs on, tells the player that the match server cannot
// be reached, and ends at once when asked (SIGTERM) while the lookup still hangs. The network's name servers are
// stood in for by a library preloaded into the game (tests/programs/hanging_lookup.cpp): names under hang.test never
// resolve, names under fail.test resolve to nothing, and names under silent.test end as a lookup no name server
// answered does. Every wait is for what the game logs, bounded by a hung run's ceiling.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/Paths.h"
#include "tests/e2e/TwoGames.h"
#include "tests/support/TestEnvironment.h"

namespace {

using vardle::test::ChildProcess;
using vardle::test::kHungRunSeconds;

class RelayNameLookup : public ::testing::Test {
 protected:
  // Starts the game headless and paced as ann, its relay `relay`, on `script`, with the lookups stood in for; any
  // further options after.
  bool start(ChildProcess& game, const std::string& relay, const std::string& script,
             const std::vector<std::string>& more = {}) {
    std::filesystem::create_directories(root() + "/Documents");
    std::filesystem::create_directories(root() + "/cloud");
    std::ofstream(root() + "/script.txt") << script;
    const std::string library = os::executableDirectory() + "/libhanging_lookup.so";
    if (!std::filesystem::exists(library)) return false;
    // A sanitizer build's runtime does not come first with a library preloaded: it is told that is meant.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> argv{"/usr/bin/env",
                                  "LD_PRELOAD=" + library,
                                  std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") +
                                      ":verify_asan_link_order=0",
                                  os::executableDirectory() + "/vardle",
                                  "--headless",
                                  "--realtime",
                                  "--device",
                                  "iphone5",
                                  "--bundle",
                                  VARDLE_BUNDLE_DIR,
                                  "--data-dir",
                                  root() + "/Documents",
                                  "--cloud-dir",
                                  root() + "/cloud",
                                  "--player-id",
                                  "ann",
                                  "--match-server",
                                  relay,
                                  "--script",
                                  root() + "/script.txt"};
    argv.insert(argv.end(), more.begin(), more.end());
    return game.start(argv, log());
  }
  std::string root() const { return dir_.path().string(); }
  std::string log() const { return root() + "/game.log"; }
  std::string logged() const { return vardle::test::fileText(log()); }
  // Waits until the game has logged `text` (`times` over), or has ended, at most the ceiling of a hung run.
  bool waitForLog(ChildProcess& game, const std::string& text, size_t times = 1) {
    auto count = [&] {
      const std::string all = logged();
      size_t n = 0;
      for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
      return n;
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kHungRunSeconds);
    while (count() < times && game.running() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return count() >= times;
  }

  vardle::test::TempDir dir_;
};

// Ann invites bob at her start, her relay named by a name whose lookup never ends. The game's own timer gives up on
// the lookup while it hangs, the invitation ends with the player told the match server cannot be reached, and a
// SIGTERM ends the game at once, the lookup still hanging: nothing of the game waited for it. Then a name that
// resolves to nothing, and one whose name server gives no answer: told the same to the player, each logged as what it
// was, and each looked up again as the game links again (a lookup that ended without an address is not kept for the
// run).
TEST_F(RelayNameLookup, AHangingOrFailingLookupOfTheRelaysNameHoldsNoFrameAndIsToldUnreachable) {
  // A first start to the menus (its relay a port where nothing listens), so that the next goes to the invitation
  // rather than the first-run tutorial.
  {
    ChildProcess first;
    ASSERT_TRUE(start(first, "127.0.0.1:9", "wait 2\nquit\n")) << "build the game and libhanging_lookup.so first";
    ASSERT_EQ(first.wait(kHungRunSeconds), 0) << logged();
  }
  const struct {
    const char* relay;
    const char* lookup;      // what the stand-in logs as the lookup begins
    const char* givenUp;     // the game's own line as it gives up on reaching the relay
    const char* toldWhy;     // why the invitation failed
    bool again;              // looked up again as the game links again
  } cases[] = {
      {"relay.hang.test:7790", "hanging lookup: relay.hang.test",
       "the lookup of the relay's name relay.hang.test gave no answer in time",
       "Error finding match: the relay cannot be reached", false},
      {"relay.fail.test:7790", "failed lookup: relay.fail.test", "the relay's name relay.fail.test does not resolve",
       "Error finding match: the relay's name does not resolve", true},
      {"relay.silent.test:7790", "silent lookup: relay.silent.test",
       "the lookup of the relay's name relay.silent.test: the name server did not answer",
       "Error finding match: the relay's name server did not answer", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relay);
    ChildProcess game;
    // Stays until asked to end (its wait is the ceiling of a hung run).
    ASSERT_TRUE(start(game, c.relay, "waitfor result " + std::to_string(kHungRunSeconds) + "\n", {"--invite", "bob"}));
    EXPECT_TRUE(waitForLog(game, c.lookup)) << logged();
    EXPECT_TRUE(waitForLog(game, c.givenUp)) << logged();
    // The player told: the matchmaking panel says the match server cannot be reached.
    EXPECT_TRUE(waitForLog(game, c.toldWhy)) << logged();
    EXPECT_NE(logged().find("match service: link to " + std::string(c.relay) + " closed"), std::string::npos)
        << logged();
    if (c.again) EXPECT_TRUE(waitForLog(game, c.lookup, 2)) << "looked up again in the run\n" << logged();
    ASSERT_TRUE(game.running()) << logged();
    // A quit while the lookup hangs: the game ends as a quit does.
    game.signal(SIGTERM);
    EXPECT_EQ(game.wait(kHungRunSeconds), 0) << logged();
    EXPECT_TRUE(waitForLog(game, "asked to end (SIGTERM or SIGINT)")) << logged();
  }
}

}  // namespace
