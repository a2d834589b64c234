// Two paced headless games beside one relay, as a match between two players on one machine starts: each reaches
// the main menu on its own folders and ends; the relay runs on and stops on SIGTERM. An invitation accepted over
// a puzzle list starts the match on both sides. The whole run is bounded by ceilings for a hung run only.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/TwoGames.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(TwoGames, ReachTheMenuBesideOneRelayAndEnd) {
  vardle::test::TempDir dir;
  std::string root = dir.path().string();
  vardle::test::MatchRelay relay;
  ASSERT_TRUE(relay.start(root)) << "the relay named no port";

  // Menu scene after the launch's second or so; a picture of it, then the end.
  auto script = [&](const std::string& who) { return "wait 3\nscreenshot " + root + "/" + who + ".png\nquit\n"; };
  vardle::test::NetworkedGame ann, bob;
  ASSERT_TRUE(ann.start(root + "/ann", "ann", script("ann"), relay.port()));
  ASSERT_TRUE(bob.start(root + "/bob", "bob", script("bob"), relay.port()));
  EXPECT_EQ(ann.process().wait(vardle::test::kHungRunSeconds), 0) << ann.log();
  EXPECT_EQ(bob.process().wait(vardle::test::kHungRunSeconds), 0) << bob.log();
  EXPECT_NE(ann.log().find("steps paced at 1/60 s of wall time"), std::string::npos) << ann.log();

  for (const char* who : {"ann", "bob"}) {
    EXPECT_GT(vardle::test::loadPicture(root + "/" + who + ".png").width, 0) << who;
    EXPECT_TRUE(std::filesystem::exists(root + "/" + who + "/Documents/users.db")) << who;
  }
  EXPECT_TRUE(relay.process().running());
  relay.process().signal(SIGTERM);
  EXPECT_EQ(relay.process().wait(vardle::test::kHungRunSeconds), 0);
}

// Waits, at most the ceiling of a hung run, until the condition holds or the process has ended; answers whether it
// holds.
bool waitUntil(vardle::test::ChildProcess& process, const std::function<bool()>& condition) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  while (!condition() && process.running() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return condition();
}

// Bob is looking at a puzzle list (the director paused under it) when Ann's invitation comes; he accepts, the list
// goes, and both games go through the lobby and the preview to a puzzle that takes moves.
TEST(TwoGames, AnInvitationAcceptedOverThePuzzleListStartsTheMatch) {
  vardle::test::TempDir dir;
  std::string root = dir.path().string();
  vardle::test::MatchRelay relay;
  ASSERT_TRUE(relay.start(root)) << "the relay named no port";
  std::string ceiling = " " + std::to_string(vardle::test::kHungRunSeconds) + "\n";

  // A first start each, so that the menus lead to the lists rather than to the first-run tutorial.
  vardle::test::NetworkedGame ann, bob;
  ASSERT_TRUE(ann.start(root + "/ann", "ann", "wait 3\nquit\n", relay.port()));
  ASSERT_TRUE(bob.start(root + "/bob", "bob", "wait 3\nquit\n", relay.port()));
  ASSERT_EQ(ann.process().wait(vardle::test::kHungRunSeconds), 0) << ann.log();
  ASSERT_EQ(bob.process().wait(vardle::test::kHungRunSeconds), 0) << bob.log();

  // Puzzles, challenge, the first pack, its first set: the puzzle list. Then the invitation, accepted.
  std::string list = root + "/bob-list.png";
  std::string bobScript = "wait 2\ntap 160 310\nwait 1.5\ntap 160 191\nwait 1.5\ntap 160 66\nwait 1.5\n"
                          "tap 160 88\nwait 1.5\nscreenshot " + list + "\nwaitfor invited" + ceiling +
                          "alert 0\nwaitfor lobby" + ceiling + "waitfor playing" + ceiling + "waitfor result" + ceiling;
  ASSERT_TRUE(bob.start(root + "/bob", "bob", bobScript, relay.port()));
  std::string relayLog = root + "/relay.log";
  auto text = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  };
  ASSERT_TRUE(waitUntil(bob.process(), [&] {
    return std::filesystem::exists(list) && text(relayLog).find("signed in as bob") != std::string::npos;
  })) << bob.log();

  std::string annScript = "waitfor lobby" + ceiling + "waitfor playing" + ceiling + "waitfor result" + ceiling;
  ASSERT_TRUE(ann.start(root + "/ann", "ann", annScript, relay.port(), "iphone5", {"--invite", "bob"}));
  EXPECT_TRUE(bob.waitForState("invited")) << bob.log();
  EXPECT_TRUE(bob.waitForState("lobby")) << bob.log();
  EXPECT_TRUE(ann.waitForState("playing")) << ann.log();
  EXPECT_TRUE(bob.waitForState("playing")) << bob.log();
  EXPECT_EQ(bob.log().find("Assertion"), std::string::npos) << bob.log();
  ann.process().stop();
  bob.process().stop();
  relay.process().stop();
}

}  // namespace
