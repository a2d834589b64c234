// A quit from a match's result screen: the game lets its own link go. Nobody's connection was lost and the opponent
// did not leave, so neither is told (the window would show it as it closes, the log would keep it); leaving for the
// background there still tells the lost connection, as the link is gone when the player comes back.

#include <gtest/gtest.h>

#include <algorithm>

#include "os/foundation/RunLoop.h"
#include "tests/Classes/Match/MultiplayerGameFixture.h"

namespace {

using namespace match_scene_test;

class QuitAtTheResult : public MultiplayerGameTest {
 protected:
  void TearDown() override {
    os::clearQuitRequest();
    MultiplayerGameTest::TearDown();
  }
  // Both sides solve the set; ann is shown her result, and then the application stops (a quit, or the background).
  bool stopAtTheResult(bool quit) {
    play(3, 10, 0.5);
    if (!ann) return false;
    for (int i = 0; i < 3; ++i) solveTogether(5);
    run(3);
    if (ann->state() != MultiplayerGame::kStateResult || ann->dialogResult() == nullptr) {
      ADD_FAILURE() << "no result shown";
      return false;
    }
    screensA.calls.clear();
    if (quit) os::requestQuit();
    managerA->appStop();
    run(1);
    return true;
  }
  bool alerted() const {
    return std::any_of(screensA.calls.begin(), screensA.calls.end(),
                       [](const std::string& call) { return call.starts_with("alert"); });
  }
};

TEST_F(QuitAtTheResult, AQuitTellsNoLostConnectionNorTheOpponentsGoing) {
  if (!stopAtTheResult(true)) return;
  EXPECT_FALSE(alerted()) << screensA.calls.back();
  EXPECT_EQ(ann->messageDialog(), nullptr) << "no word that the opponent left";
  EXPECT_FALSE(log.contains("mp_connection_err_body"));
  EXPECT_FALSE(managerA->isConnect()) << "the link is let go all the same";
  EXPECT_FALSE(ann->dialogResult()->btnRematch()->isEnabled());
}

TEST_F(QuitAtTheResult, TheBackgroundStillTellsTheLostConnection) {
  if (!stopAtTheResult(false)) return;
  EXPECT_TRUE(alerted());
  EXPECT_NE(ann->messageDialog(), nullptr);
  EXPECT_FALSE(managerA->isConnect());
}

}  // namespace
