// The match screen in the launched application, with its views: playing (the puzzle table live), waiting (the
// table as a picture under the waiting panel) and with the opponent's rematch message, on the four screen classes.
// The opponent is a bare match manager that sends the records by hand. Pictures go to $VARDLE_SCREENSHOT_DIR.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MultiplayerGame.h"
#include "Classes/Match/MultiplayerResultDialog.h"
#include "Classes/Match/MultiplayerResultHost.h"
#include "Classes/Match/PeerMessages.h"
#include "Classes/Widgets/WaitingView.h"
#include "engine/CCDirector.h"
#include "engine/CCScene.h"
#include "engine/platform/EAGLView.h"
#include "os/services/match/MatchService.h"
#include "tests/Classes/App/AppFixture.h"
#include "tests/Classes/Match/RecordingMatchScreens.h"

namespace {

// Runs once per device name. Two match managers are joined by a pair of loopback services: ann's
// manager drives the scene under test, and bob's manager plays the opponent.
class MatchScreens : public app_test::AppTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // The order matters. The static hooks are cleared first, so no later scene picks up this test's
  // manager. Next the scene is swapped out and delegates are detached. The managers are released
  // only after the app fixture has shut down.
  void TearDown() override {
    MultiplayerGame::setMatchManagerForNewScenes(nullptr);
    MultiplayerGame::setLeaveToLobbyForNewScenes(nullptr);
    if (CCDirector::sharedDirector()->runningScene()) {
      // The match scene leaves the stage while its manager is still there.
      CCDirector::sharedDirector()->replaceScene(CCScene::node());
      steps(2);
    }
    for (MatchManager* manager : {ann_, bob_})
      if (manager) manager->setDelegate(nullptr);
    AppTest::TearDown();
    for (MatchManager* manager : {ann_, bob_})
      if (manager) manager->release();
  }

  // Bob sends one record to ann over the loopback link. The two steps let it arrive and be handled
  // before the test checks the game.
  void send(uint8_t type, const std::vector<uint8_t>& payload) {
    bob_->sendDataWithPackageType(type, payload);
    steps(2);
  }

  std::shared_ptr<os::LoopbackMatchService> linkA_, linkB_;
  RecordingMatchScreens screens_;
  MatchManager* ann_ = nullptr;
  MatchManager* bob_ = nullptr;
};

TEST_P(MatchScreens, PlayingWaitingAndAMessage) {
  useDevice(GetParam());
  launch();
  ASSERT_TRUE(runUntilMenu());
  // The services are kept in fields because the managers are built from references to them. The
  // fields keep them alive through TearDown.
  auto [a, b] = os::LoopbackMatchService::makePair();
  linkA_ = a;
  linkB_ = b;
  ann_ = makeTestMatchManager(*linkA_, screens_, "ann");
  bob_ = makeTestMatchManager(*linkB_, screens_, "bob");
  // Both sides must ask for the same puzzle count to be matched. The six steps give the loopback
  // time to pair them.
  for (MatchManager* m : {ann_, bob_}) {
    m->setMeMaxBetHints(3);
    m->findMatchWithPuzzleCount(3);
  }
  steps(6);
  ASSERT_TRUE(ann_->matchStarted());
  // These hooks are read when a scene is created, so they must be set before
  // MultiplayerGame::scene() is called. The lobby callback does nothing here.
  MultiplayerGame::setMatchManagerForNewScenes(ann_);
  MultiplayerGame::setLeaveToLobbyForNewScenes([] {});
  CCScene* scene = MultiplayerGame::scene();
  CCDirector::sharedDirector()->replaceScene(scene);
  steps(3);
  // The game layer is the scene's first child.
  auto* game = dynamic_cast<MultiplayerGame*>(static_cast<CCNode*>(scene->children()->objectAtIndex(0)));
  ASSERT_NE(game, nullptr);
  // A new match opens behind the waiting view until both sides are ready.
  ASSERT_NE(game->waitingView(), nullptr);
  EXPECT_TRUE(runScript("screenshot " + screenshotPath("match-start")));

  // The opponent's set (a higher draw), its readiness, a solved puzzle, moves and its board.
  MPPuzzles set;
  set.puzzleCount = 3;
  set.packs[0] = set.packs[1] = set.packs[2] = 4;
  set.puzzles[0] = 1, set.puzzles[1] = 2, set.puzzles[2] = 3;
  set.time = 180;
  send(kPackageLotPuzzles, encodeLotPuzzles({100000 - 1, set}));
  send(kPackageGameReady, {});
  // Once the set and the ready record have arrived, the game is playing and the waiting view is
  // gone.
  ASSERT_EQ(game->state(), MultiplayerGame::kStatePlaying);
  EXPECT_EQ(game->waitingView(), nullptr);
  // Each move-count payload is a puzzle index and a move count. After these records the opponent
  // is on puzzle 1 with 2 moves.
  send(kPackagePuzzleMoveCount, encodePuzzleMoveCount({0, 7}));
  send(kPackagePuzzleSolved, {});
  send(kPackagePuzzleMoveCount, encodePuzzleMoveCount({1, 2}));
  send(kPackagePreview, encodePreview({(0u << 8) | (2u << 4) | 8 | 4 | 2, (3u << 8) | (0u << 4) | 3,
                                       (1u << 8) | (4u << 4) | 8 | 2, (5u << 8) | (5u << 4) | 1}));
  // The player's own count is set and redrawn directly. The 90 steps let the screen settle before
  // the picture is taken.
  game->setMoveCount(3);
  game->updateMoveCount();
  steps(90);
  EXPECT_FALSE(game->puzzleTableView()->isHidden());
  // Each preview word becomes one child node, so four words give four children.
  EXPECT_EQ(game->previewNode()->children()->count(), 4u);
  EXPECT_TRUE(runScript("screenshot " + screenshotPath("match")));

  // Waiting hides the live table and puts a sprite picture of it in its place. The waiting view
  // itself is added to the GL view under kWaitingViewTag.
  game->showWaitingWithTimeOut(60);
  steps(20);
  EXPECT_TRUE(game->puzzleTableView()->isHidden());
  EXPECT_NE(game->puzzleTableSprite(), nullptr);
  EAGLView* glView = CCDirector::sharedDirector()->openGLView();
  EXPECT_EQ(glView->viewWithTag(MultiplayerGame::kWaitingViewTag), game->waitingView());
  EXPECT_TRUE(runScript("screenshot " + screenshotPath("match-waiting")));

  // Closing with ready shows the live table again at once, without any steps in between.
  game->closeWaitingWithReady(true);
  EXPECT_FALSE(game->puzzleTableView()->isHidden());
  game->showFriendRematchMessage();
  steps(90);
  EXPECT_NE(game->messageDialog(), nullptr);
  EXPECT_TRUE(runScript("screenshot " + screenshotPath("match-message")));
}

// A draw's result says under its stake that the stake is kept.
struct DrawnMatch : CCLayer, MultiplayerResultHost {
  // The host gives fixed answers: a draw with five of five solved on each side, equal moves, a
  // stake of one hint, and no profile textures. Its actions do nothing.
  static DrawnMatch* make() { return os::create<DrawnMatch>([](DrawnMatch* m) { return m->init(); }); }
  int32_t checkFightResult() override { return kDraw; }
  int32_t puzzleCountPerGame() override { return 5; }
  int32_t currentBetHints() override { return 1; }
  int32_t meSolvedPuzzleCount() override { return 5; }
  int32_t friendSolvedPuzzleCount() override { return 5; }
  int32_t meMove() override { return 120; }
  int32_t friendMove() override { return 120; }
  CCTexture2D* meProfileTex() override { return nullptr; }
  CCTexture2D* friendProfileTex() override { return nullptr; }
  void rematch() override {}
  void newMatch() override {}
  void showNotEnoughHints() override {}
};

TEST_P(MatchScreens, ADrawSaysItsStakeIsKept) {
  useDevice(GetParam());
  launch();
  ASSERT_TRUE(runUntilMenu());
  CCScene* scene = CCScene::node();
  DrawnMatch* match = DrawnMatch::make();
  scene->addChild(match);
  CCDirector::sharedDirector()->replaceScene(scene);
  steps(3);
  // The dialog reads everything it shows from the host. It is added at z-order 100 so it sits
  // above the layer's other children.
  MultiplayerResultDialog* dialog = MultiplayerResultDialog::dialogWithGame(match);
  ASSERT_NE(dialog, nullptr);
  match->addChild(dialog, 100);
  steps(30);
  EXPECT_TRUE(runScript("screenshot " + screenshotPath("match-result-draw")));

  EXPECT_EQ(dialog->settlement().hintsAfter, dialog->settlement().hintsBefore) << "a draw moves no hints";
}

// Every test in the suite runs once for each of these device names.
INSTANTIATE_TEST_SUITE_P(Devices, MatchScreens, ::testing::Values("iphone", "iphone5", "iphonex", "ipad"));

}  // namespace
