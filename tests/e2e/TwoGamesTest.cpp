// Two paced headless games beside one relay, as a match between two players on one machine starts: each reaches
// the main menu on its own folders and ends; the relay runs on and stops on SIGTERM. The whole run is bounded by
// ceilings for a hung run only.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

}  // namespace
