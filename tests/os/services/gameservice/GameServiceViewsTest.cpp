// The game service's own views: the completion banner that slides in and away, one after another, and the
// leaderboard screen with its rows and its close button.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "os/foundation/Clock.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/foundation/RunLoop.h"
#include "os/services/gameservice/AchievementBanner.h"
#include "os/services/gameservice/GameService.h"
#include "os/services/gameservice/LeaderboardViewController.h"
#include "os/ui/UIButton.h"
#include "os/ui/UILabel.h"
#include "os/ui/UIWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

class GameServiceViews : public ::testing::Test {
 protected:
  // The main clock is set before the window is built so its animations run on fake time, and the
  // store is closed after the documents directory moves to the temporary folder so no store from
  // the previous folder stays open.
  void SetUp() override {
    os::setMainClock(&clock_);
    previousDocuments_ = os::documentsDirectory();
    os::setDocumentsDirectory(documents_.str());
    os::GameService::shared().closeStore();
    window_ = UIWindow::windowWithFrame(CGRectMake(0, 0, 320, 568));
    window_->setGLView(UIView::viewWithFrame(CGRectMake(0, 0, 320, 568)));
    window_->makeKeyAndVisible();
  }
  // Dismissal and the cleared banner queue come first, then 200 frames (about 3.3 s) let any
  // running slide finish before the window is dropped, the pool drained and the loop, queue and
  // clock reset.
  void TearDown() override {
    LeaderboardViewController::dismiss(false);
    AchievementBanner::clearQueue();
    refresh(200);
    window_ = nullptr;
    pool_.drain();
    os::RunLoop::main().reset();
    os::MainQueue::shared().clear();
    os::setMainClock(nullptr);
    os::GameService::shared().setIdentity("", "", "");
    os::GameService::shared().closeStore();
    os::setDocumentsDirectory(previousDocuments_);
  }
  // Each frame advances the fake clock by 1/60 s before the display refresh, so 30 frames are 0.5
  // s and 120 frames are 2 s.
  void refresh(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      clock_.advance(1.0 / 60);
      os::RunLoop::main().displayRefresh();
    }
  }
  // Looks the banner up by its tag on the window, so this is null whenever no banner is on screen.
  AchievementBanner* banner() { return static_cast<AchievementBanner*>(window_->viewWithTag(AchievementBanner::kTag)); }

  os::AutoreleasePool pool_;
  os::FakeClock clock_{100};
  vardle::test::TempDir documents_;
  std::string previousDocuments_;
  os::Ref<UIWindow> window_;
};

TEST_F(GameServiceViews, BannersSlideInForTwoSecondsOneAfterAnother) {
  EXPECT_EQ(AchievementBanner::displayNameForIdentifier("com.tessaly.vardle.move_the_world"), "Move the world");
  EXPECT_EQ(AchievementBanner::displayNameForIdentifier("solo"), "Solo");
  AchievementBanner::showForIdentifier("com.tessaly.vardle.novice");
  AchievementBanner::showForIdentifier("com.tessaly.vardle.expert");
  ASSERT_NE(banner(), nullptr);
  EXPECT_EQ(banner()->titleLabel()->text(), "Achievement unlocked");
  EXPECT_EQ(banner()->nameLabel()->text(), "Novice");
  EXPECT_LT(banner()->presentationFrame().origin.y, 0);  // above the screen, on its way in
  // After 30 frames (0.5 s) the first banner has finished sliding in and rests 8 points below the
  // top.
  refresh(30);
  EXPECT_EQ(banner()->presentationFrame().origin.y, 8);
  EXPECT_EQ(banner()->nameLabel()->text(), "Novice");
  // With 125 frames in all (about 2.08 s), the first banner's time is over and the queued second
  // one has replaced it.
  refresh(95);  // past 2 s: the first has gone, the second is on its way
  ASSERT_NE(banner(), nullptr);
  EXPECT_EQ(banner()->nameLabel()->text(), "Expert");
  // 130 more frames (about 2.17 s) cover the second banner's stay and its slide out, and the queue
  // is then empty.
  refresh(130);
  EXPECT_EQ(banner(), nullptr);
}

TEST_F(GameServiceViews, TheLeaderboardListsTheBoardBestFirstAndCloses) {
  os::GameService& service = os::GameService::shared();
  // Each player signs in and reports under their own identity, so the board holds two rows: ann
  // with 40 and bob with 75.
  for (auto [id, score] : {std::pair{"ann", 40}, std::pair{"bob", 75}}) {
    service.setIdentity(id, id == std::string("ann") ? "Ann" : "Bob", "");
    service.reportScore("rank", score);
  }
  LeaderboardViewController::present("rank");
  LeaderboardViewController::present("rank");  // one at a time
  refresh(30);
  LeaderboardViewController* screen = LeaderboardViewController::presented();
  ASSERT_NE(screen, nullptr);
  UIView* view = window_->viewWithTag(LeaderboardViewController::kViewTag);
  ASSERT_NE(view, nullptr);
  // The leaderboard's view covers the whole window.
  EXPECT_EQ(view->frame(), window_->bounds());
  UITableView* table = screen->tableView();
  ASSERT_EQ(table->numberOfRows(), 2);
  // Reads a label from a row's cell by tag: tag 1 is the rank, 2 the name and 3 the score, as the
  // checks below use them.
  auto label = [&](int64_t row, int64_t tag) {
    return static_cast<UILabel*>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0))
                                     ->contentView()
                                     ->viewWithTag(tag))
        ->text();
  };
  // Bob comes first because 75 beats 40, so Ann's row shows rank 2.
  EXPECT_EQ(label(0, 2), "Bob");
  EXPECT_EQ(label(0, 3), "75");
  EXPECT_EQ(label(1, 1), "2");
  EXPECT_EQ(label(1, 2), "Ann");

  auto* close = static_cast<UIButton*>(screen->navigationItem()->leftBarButtonItem()->customView());
  EXPECT_EQ(close->title(), "Close");
  // Fires the button's actions as a tap would, and the 30 frames let the dismissal finish.
  close->sendActions();
  refresh(30);
  EXPECT_EQ(window_->viewWithTag(LeaderboardViewController::kViewTag), nullptr);
  EXPECT_EQ(LeaderboardViewController::presented(), nullptr);
}

// A board opened while the start checks the store (its verdict not yet taken on the main queue) says its scores are
// being checked, not that another program uses them; once the check ends, the scores show on the screen that is up.
TEST_F(GameServiceViews, ABoardOpenedDuringTheStoresCheckShowsItsScoresWhenTheCheckEnds) {
  os::GameService& service = os::GameService::shared();
  for (auto [id, score] : {std::pair{"ann", 40}, std::pair{"bob", 75}}) {
    service.setIdentity(id, id, "");
    service.reportScore("rank", score);
  }
  // Closing the store after the reports means the start check begins from a closed store.
  service.closeStore();
  service.setIdentity("ann", "ann", "");
  service.checkStoreAtStart();
  // The check is still running when the call returns, and its verdict only lands once the main
  // queue is run.
  ASSERT_TRUE(service.checkingStore());
  LeaderboardViewController::present("rank");
  refresh(30);
  LeaderboardViewController* screen = LeaderboardViewController::presented();
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->checking());
  EXPECT_FALSE(screen->unreadable());
  // Returns the text of the first label placed directly on the table, which is the message line,
  // or an empty string when there is none.
  auto line = [&]() -> std::string {
    for (UIView* view : screen->tableView()->subviews()) {
      if (auto* label = dynamic_cast<UILabel*>(view)) return label->text();
    }
    return "";
  };
  EXPECT_EQ(line(), LeaderboardTexts().checking);

  // The loop polls against a wall-clock limit because the check finishes off the main thread;
  // running the main queue takes in its verdict, and the limit stops a hung check from hanging the
  // test.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  while (service.checkingStore() && std::chrono::steady_clock::now() < until) {
    os::MainQueue::shared().runPending();
    std::this_thread::yield();
  }
  // A single frame lets the screen that is already up redraw with the rows.
  refresh();
  ASSERT_EQ(LeaderboardViewController::presented(), screen);
  EXPECT_FALSE(screen->checking());
  ASSERT_EQ(screen->tableView()->numberOfRows(), 2);
  EXPECT_EQ(line(), "");
}

}  // namespace
