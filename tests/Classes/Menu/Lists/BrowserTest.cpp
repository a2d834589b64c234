// The pack and daily puzzle browsers on the in-process application: pack rows, picking by sub-pack count, the
// best playable row, pages, the cells' texts and places, back routing and the pick; and the thumbnails of the
// puzzle lists with the main queue pumped by the test.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/Pack.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/PreviewImage.h"
#include "Classes/GameData/SubPack.h"
#include "Classes/Menu/Lists/DailyPuzzleMenu.h"
#include "Classes/Menu/Lists/DailyPuzzleViewCell.h"
#include "Classes/Menu/Lists/DailyPuzzleViewController.h"
#include "Classes/Menu/Lists/PackViewController.h"
#include "Classes/Menu/Lists/PuzzlePackMenu.h"
#include "Classes/Menu/Lists/PuzzleViewCell.h"
#include "Classes/Menu/Lists/PuzzleViewController.h"
#include "Classes/Menu/Lists/SubPackViewController.h"
#include "Classes/Menu/MultiplexMenu.h"
#include "Classes/Menu/Scene/MenuScene.h"
#include "Classes/Puzzle/PuzzleThumbnail.h"
#include "engine/CCDirector.h"
#include "engine/CCTransition.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/UserDefaults.h"
#include "os/media/Image.h"
#include "os/ui/UIWindow.h"
#include "tests/Classes/App/AppFixture.h"
#include "tests/support/Memory.h"

namespace app_test {
namespace {

constexpr int64_t kSecond = 60;  // steps

std::string imageName(UIView* view) {
  auto* image = dynamic_cast<UIImageView*>(view);
  return image && image->image() ? image->image()->name() : "";
}

class Browsers : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    std::ofstream en(bundleFile("en.lproj/Localizable.strings"), std::ios::app);
    en << "\"game_puzzle\" = \"Puzzle\";\n\"game_daily\" = \"Daily\";\n\"game_your_record\" = \"Record:\";\n"
          "\"Perfect move:\" = \"Best:\";\n\"menu_puzzle_packs\" = \"Puzzle Packs\";\n\"menu_back\" = \"Back\";\n";
    std::ofstream fr(bundleFile("fr.lproj/Localizable.strings"), std::ios::app);
    fr << "\"game_your_record\" = \"Record :\";\n\"Perfect move:\" = \"Parfait :\";\n";
  }

  // A second start: the version saved and the first start done.
  void prepare(const std::function<void(AppGlobals*)>& more = nullptr) { prepareSecondStart(more); }
  void launchToMenu(const std::string& device = "iphone") {
    useDevice(device);
    launch();
    ASSERT_TRUE(runUntilMenu());
    steps(2 * kSecond);
  }
  static AppGlobals* globals() { return AppGlobals::sharedAppGlobals(); }
  static MultiplexMenu* multiplex() { return MenuScene::runningMultiplex(); }
  static ListBrowserMenu* browser(uint32_t page) {
    return dynamic_cast<ListBrowserMenu*>(multiplex()->menuAtIndex(page));
  }
  // Shows the page in the mode and lets its stack come in.
  UINavigationController* open(uint32_t page, int32_t mode) {
    globals()->setSelectedPuzzleMode(mode);
    multiplex()->switchTo(page);
    steps(kSecond / 2);
    return browser(page)->navigationController();
  }
  template <class T>
  static T* top(UINavigationController* navigation) {
    return dynamic_cast<T*>(navigation ? navigation->topViewController() : nullptr);
  }
  // Runs the fade out and answers whether the play scene runs.
  bool playSceneRuns() {
    steps(2 * kSecond);
    CCScene* scene = CCDirector::sharedDirector()->runningScene();
    return scene && !dynamic_cast<MenuScene*>(scene);
  }
};

struct PackRowCase {
  const char* device;
  const char* suffix;  // of the row images
  const char* icon;    // in challenge mode
};

class PackRows : public Browsers, public ::testing::WithParamInterface<PackRowCase> {};

TEST_P(PackRows, ByPositionDeviceAndMode) {
  const PackRowCase& c = GetParam();
  prepare();
  launchToMenu(c.device);
  UINavigationController* navigation = open(MenuLayer::kPuzzlePackMenu, 1);
  auto* packs = top<PackViewController>(navigation);
  ASSERT_NE(packs, nullptr);
  EXPECT_TRUE(CCDirector::sharedDirector()->isPaused());
  EXPECT_EQ(navigation->view()->window(), UIWindow::keyWindow());
  UITableView* table = packs->tableView();
  ASSERT_EQ(table->numberOfRows(), 6);
  for (int64_t row = 0; row < 6; ++row) {
    UITableViewCell* cell = table->cellForRowAtIndexPath(NSIndexPath{0, row});
    ASSERT_NE(cell, nullptr) << row;
    std::string background =
        std::string(row == 0 ? "table_topcell" : row == 5 ? "table_bottomcell" : "table_midcell") + c.suffix;
    EXPECT_EQ(imageName(cell->backgroundView()), background) << row;
    EXPECT_EQ(imageName(cell->selectedBackgroundView()), background) << row;
    EXPECT_EQ(cell->imageView()->image()->name(), c.icon) << row;
    UIView* badge = cell->contentView()->viewWithTag(PackViewController::kBadgeTag);
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->isHidden(), row != 5) << "the starter pack's badge only, while it is unopened";
  }
  if (std::string(c.device) == "iphonex") {
    EXPECT_EQ(navigation->view()->frame(), CGRectMake(0, -44, 375, 812 + 44)) << "laid at once";
    EXPECT_EQ(packs->title(), "") << "no titles on the tall phone";
  } else {
    EXPECT_EQ(packs->title(), "Puzzle Packs");
  }

  // Relax shows the relax icon; the badge goes once the value is set.
  browser(MenuLayer::kPuzzlePackMenu)->backButtonPressed(nullptr);
  steps(kSecond / 2);
  Config::setConfigValue("config_open_starter_pack", 1);
  packs = top<PackViewController>(open(MenuLayer::kPuzzlePackMenu, 0));
  UITableViewCell* starter = packs->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 5});
  EXPECT_EQ(starter->imageView()->image()->name(), std::string(c.icon).replace(6, 9, "relax"));
  EXPECT_TRUE(starter->contentView()->viewWithTag(PackViewController::kBadgeTag)->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Devices, PackRows,
                         ::testing::Values(PackRowCase{"iphone", ".png", "table_challengeicon.png"},
                                           PackRowCase{"iphonex", "-iphonex.png", "table_challengeicon.png"},
                                           PackRowCase{"ipad", "-ipad.png", "table_challengeicon-ipad.png"}),
                         [](const auto& info) { return std::string(info.param.device); });

TEST_F(Browsers, PickingFollowsTheSubPackCount) {
  prepare([](AppGlobals* g) {
    g->config()->setPackData("3:0 5:1");
    g->config()->updateDatabase();
  });
  launchToMenu();
  globals()->packFromId(3)->setSubPacks({globals()->packFromId(3)->subPacks()[0]});
  ASSERT_TRUE(globals()->config()->isContainNewPuzzleInPack(5, 1));
  UINavigationController* navigation = open(MenuLayer::kPuzzlePackMenu, 1);
  auto* packs = top<PackViewController>(navigation);
  ASSERT_NE(packs, nullptr);

  // One sub-pack: its puzzle list at once, and the pack's mark cleared.
  packs->didSelectRowAtIndexPath(packs->tableView(), NSIndexPath{0, 3});
  steps(kSecond / 2);
  auto* puzzles = top<PuzzleViewController>(navigation);
  ASSERT_NE(puzzles, nullptr);
  EXPECT_EQ(puzzles->packNumber(), 3);
  EXPECT_EQ(puzzles->subPackNumber(), 0);
  EXPECT_FALSE(globals()->config()->isContainNewPuzzleInPack(3, static_cast<uint64_t>(-1)));
  EXPECT_EQ(packs->viewLevel(), 1);
  puzzles->backButtonPressed();
  steps(kSecond / 2);
  EXPECT_EQ(navigation->topViewController(), packs);
  EXPECT_EQ(packs->viewLevel(), 0);

  // Two sub-packs: the sub-pack list; a marked row shows its badge until it is opened.
  packs->didSelectRowAtIndexPath(packs->tableView(), NSIndexPath{0, 5});
  steps(kSecond / 2);
  auto* subPacks = top<SubPackViewController>(navigation);
  ASSERT_NE(subPacks, nullptr);
  EXPECT_EQ(subPacks->packNumber(), 5);
  UITableViewCell* marked = subPacks->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 1});
  EXPECT_FALSE(marked->contentView()->viewWithTag(PackListController::kBadgeTag)->isHidden());
  subPacks->didSelectRowAtIndexPath(subPacks->tableView(), NSIndexPath{0, 1});
  steps(kSecond / 2);
  puzzles = top<PuzzleViewController>(navigation);
  ASSERT_NE(puzzles, nullptr);
  EXPECT_EQ(puzzles->subPackNumber(), 1);
  EXPECT_EQ(puzzles->getNumberOfPuzzlesInPack(), 5);
  EXPECT_FALSE(globals()->packFromId(5)->subPacks()[1]->containNewPuzzles());
  EXPECT_FALSE(globals()->config()->isContainNewPuzzleInPack(5, 1));
  EXPECT_EQ(Config::getConfigValue("config_open_starter_pack"), 1) << "the starter pack was opened";
}

TEST_F(Browsers, BestPlayableRow) {
  prepare();
  launchToMenu();
  // Pack 0's puzzles have minimum 10 + index; rank 2 within the minimum + 5.
  struct Case {
    const char* what;
    uint32_t mode;
    std::vector<uint32_t> moves;  // over (the minimum +) of puzzles 0..4; -1 never solved
    int64_t row;
  };
  const uint32_t kUnsolved = 999;
  for (const Case& c : {Case{"first unsolved at 0", 1, {kUnsolved, 0, 0, 0, 0}, 0},
                        Case{"first unsolved at 3", 1, {0, 0, 0, kUnsolved, 0}, 2},
                        Case{"all solved, a two-star at 2", 1, {0, 0, 3, 0, 4}, 2},
                        Case{"all three-star", 1, {0, 0, 0, 0, 0}, 4},
                        Case{"relax, all solved", 0, {0, 3, 3, 0, 0}, 4}}) {
    for (uint32_t i = 0; i < 5; ++i)
      globals()->setMovesForPuzzle(i, 0, c.mode, c.moves[i] == kUnsolved ? 0 : 10 + i + c.moves[i]);
    EXPECT_EQ(PuzzleListController::bestPlayableRow(0, 5, 0, c.mode), c.row) << c.what;
  }
  EXPECT_EQ(PuzzleListController::bestPlayableRow(0, 0, 0, 1), -1) << "an empty sub-pack is not scrolled";

}

// The menu under a puzzle list stands still: its frame is copied when the list comes in, then only once a second
// (the paused director's frame that stands no longer) while the list rests, is dragged or coasts; back from the
// background the list still holds the pause and the screen matches the one before pixel for pixel.
TEST_F(Browsers, TheMenuUnderAPuzzleListIsCopiedOnceWhileItStandsStill) {
  prepare();
  launchToMenu("iphone5");
  UINavigationController* navigation = open(MenuLayer::kPuzzlePackMenu, 1);
  auto* packs = top<PackViewController>(navigation);
  ASSERT_NE(packs, nullptr);
  packs->didSelectRowAtIndexPath(packs->tableView(), NSIndexPath{0, 0});
  steps(kSecond / 2);
  if (auto* subPacks = top<SubPackViewController>(navigation)) {
    subPacks->didSelectRowAtIndexPath(subPacks->tableView(), NSIndexPath{0, 0});
    steps(kSecond / 2);
  }
  ASSERT_NE(top<PuzzleViewController>(navigation), nullptr);
  CCDirector* director = CCDirector::sharedDirector();
  UIWindow* window = UIWindow::keyWindow();
  ASSERT_TRUE(director->isPaused());
  steps(kSecond);
  uint64_t copies = window->frameCopies(), frames = director->totalFrames();
  std::string still = screenshotPath("copy-once-still");
  ASSERT_TRUE(runScript("screenshot " + still));
  steps(2 * kSecond);
  ASSERT_TRUE(runScript("drag 160 450 160 200 0.5\ndrag 160 450 160 120 0.08\nwait 3\ndrag 160 120 160 450 0.08\nwait 4"));
  // Two seconds, the drags' 0.58 and seven of coasting, with the screenshot's frame: ten at most.
  EXPECT_LE(window->frameCopies() - copies, 10u) << "resting, dragged and coasting";
  EXPECT_LE(director->totalFrames() - frames, 10u);

  // To the background and back: the list keeps the director's pause, and the screen is as it was.
  ASSERT_TRUE(runScript("background\nwait 1\nforeground\nwait 1"));
  EXPECT_TRUE(director->isPaused());
  std::string back = screenshotPath("copy-once-back");
  ASSERT_TRUE(runScript("screenshot " + back));
  os::Image* before = os::Image::imageWithContentsOfFile(still);
  os::Image* after = os::Image::imageWithContentsOfFile(back);
  ASSERT_TRUE(before && after);
  ASSERT_EQ(before->pixelsWide(), after->pixelsWide());
  ASSERT_EQ(before->pixelsHigh(), after->pixelsHigh());
  EXPECT_TRUE(before->pixels() == after->pixels()) << "the list over the menu as it was";
}

TEST_F(Browsers, PagesOfFiftyRows) {
  prepare([](AppGlobals* g) {
    g->config()->setPuzzle_preview(0);
    g->config()->updateDatabase();
  });
  execPuzzles("UPDATE daily_packs SET puzzles=400");
  services_.dayCount = 7;
  launchToMenu();
  // A sub-pack of 120 puzzles, of which the first 9 are solved: it opens with row 8 at the top.
  globals()->packFromId(1)->subPacks()[0]->setEndPuzzle(119);
  for (uint32_t i = 0; i < 9; ++i) globals()->setMovesForPuzzle(i, 1, 0, 30);
  UINavigationController* navigation = open(MenuLayer::kPuzzlePackMenu, 0);
  auto* packs = top<PackViewController>(navigation);
  packs->didSelectRowAtIndexPath(packs->tableView(), NSIndexPath{0, 1});
  steps(kSecond / 2);
  top<SubPackViewController>(navigation)->didSelectRowAtIndexPath(
      top<SubPackViewController>(navigation)->tableView(), NSIndexPath{0, 0});
  steps(kSecond / 2);
  auto* puzzles = top<PuzzleViewController>(navigation);
  ASSERT_NE(puzzles, nullptr);
  ASSERT_NE(puzzles->pageControl(), nullptr);
  EXPECT_EQ(puzzles->tableView()->numberOfRows(), 120);
  EXPECT_EQ(puzzles->pageControl()->numberOfPages(), 3);
  UITableView* table = puzzles->tableView();
  EXPECT_EQ(table->rowAtPoint(CGPointMake(10, table->contentOffset().y + table->contentInset().top + 1)), 8);
  for (int64_t row : {99, 100, 119, 0, 50}) {
    puzzles->updatePageController(row);
    EXPECT_EQ(puzzles->pageControl()->currentPage(), row / 50) << row;
  }
  puzzles->pageControl()->setCurrentPage(2);
  puzzles->pageAction(puzzles->pageControl());
  EXPECT_NE(table->cellForRowAtIndexPath(NSIndexPath{0, 100}), nullptr);
  EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath{0, 0}), nullptr);

  // The daily list: 7 days back, so 107 rows.
  browser(MenuLayer::kPuzzlePackMenu)->backButtonPressed(nullptr);
  steps(kSecond / 2);
  auto* daily = top<DailyPuzzleViewController>(open(MenuLayer::kDailyPuzzleMenu, 2));
  ASSERT_NE(daily, nullptr);
  EXPECT_EQ(daily->tableView()->numberOfRows(), 107);
  EXPECT_EQ(daily->pageControl()->numberOfPages(), 3);
  daily->updatePageController(106);
  EXPECT_EQ(daily->pageControl()->currentPage(), 2);
}

TEST_F(Browsers, CellTextsAndPlaces) {
  prepare();
  launchToMenu("ipad");
  // Puzzle 2 of pack 0 (minimum 12) solved in 15 moves in relax and challenge; daily 4 (minimum 12) in 20.
  globals()->setMovesForPuzzle(2, 0, 0, 15);
  globals()->setMovesForPuzzle(2, 0, 1, 15);
  globals()->setMovesForPuzzle(4, 0, 2, 20);
  const double w = 768;
  struct Case {
    const char* what;
    bool daily;
    uint32_t mode, puzzle, moves, rank;
    const char* number;
    const char* record;
    std::optional<CGPoint> numberAt, recordAt, checkAt, rankAt;
    const char* check;
    const char* star;
  };
  UIImage* check = UIImage::imageNamed("checkmark-ipad.png");
  ASSERT_NE(check, nullptr);
  double centred = (46 - check->size().height) / 2;
  for (const Case& c : {
           Case{"relax solved", false, 0, 2, 15, 0, "Puzzle 3", "Record: 15 / Best: 12", CGPointMake(50, 10),
                std::nullopt, CGPointMake(w - 46, centred), std::nullopt, "checkmark-ipad.png", ""},
           Case{"relax unsolved", false, 0, 3, 0, 0, "Puzzle 4", "Record: --", CGPointMake(50, 10), std::nullopt,
                std::nullopt, std::nullopt, "checkmark-ipad.png", ""},
           Case{"challenge solved", false, 1, 2, 15, 2, "Puzzle 3", "Record: 15 / Best: 12", CGPointMake(50, 2),
                CGPointMake(50, 26), CGPointMake(w - 46, 4), CGPointMake(w - 60, 28), "checkmark-ipad.png",
                "cellstar2.png"},
           Case{"challenge unsolved", false, 1, 3, 0, 0, "Puzzle 4", "Record: --", CGPointMake(50, 2),
                CGPointMake(50, 26), std::nullopt, std::nullopt, "checkmark-ipad.png", ""},
           Case{"daily solved", true, 2, 4, 20, 1, "Daily 5", "Record: 20 / Best: 12", CGPointMake(50, 2),
                CGPointMake(50, 26), CGPointMake(w - 46, 4), CGPointMake(w - 60, 28), "checkmark.png",
                "cellstar1.png"},
           Case{"daily unsolved, relax", true, 0, 5, 0, 0, "Daily 6", "Record: --", CGPointMake(50, 2),
                CGPointMake(50, 26), std::nullopt, std::nullopt, "checkmark.png", ""}}) {
    SCOPED_TRACE(c.what);
    globals()->currentProfile()->setCurrentMode(c.daily ? 2 : c.mode);
    os::Ref<PuzzleViewCell> cell;
    if (c.daily) {
      DailyPuzzleViewCell* daily = DailyPuzzleViewCell::cell();
      daily->setPuzzle(c.puzzle, c.moves, c.rank, c.mode, c.moves != 0);
      cell = daily;
    } else {
      cell = PuzzleViewCell::cell();
      cell->setPuzzle(c.puzzle, 0, c.moves, c.rank, c.mode, c.moves != 0);
    }
    cell->setFrame(CGRectMake(0, 0, w, 46));
    EXPECT_EQ(cell->puzzleNumberText(), c.number);
    EXPECT_EQ(cell->recordText(), c.record);
    EXPECT_EQ(cell->rankImage() ? cell->rankImage()->name() : "", c.star);
    EXPECT_EQ(cell->checkmarkImage()->name(), c.check);
    PuzzleViewCell::Layout l = cell->layout();
    EXPECT_EQ(l.number, *c.numberAt);
    EXPECT_EQ(l.record, c.recordAt);
    EXPECT_EQ(l.checkmark, c.checkAt);
    EXPECT_EQ(l.rank, c.rankAt);
  }
  // "Perfect move:" follows the game's language, as the rest of the row does.
  globals()->setCurrentLanguage(4);
  globals()->currentProfile()->setCurrentMode(1);
  os::Ref<PuzzleViewCell> cell(PuzzleViewCell::cell());
  cell->setPuzzle(2, 0, 15, 2, 1, true);
  EXPECT_EQ(cell->recordText(), "Record : 15 / Parfait : 12");
}

TEST_F(Browsers, BackRouting) {
  prepare();
  launchToMenu();
  struct Case {
    uint32_t page;
    uint32_t startMenu;
    uint64_t playSelected;
    bool plays;
  };
  for (Case c : {Case{3, 3, 0, true}, Case{3, 3, 2, false}, Case{3, 0, 0, false}, Case{4, 4, 1, true},
                 Case{4, 4, 2, false}, Case{4, 3, 0, false}}) {
    SCOPED_TRACE(::testing::Message() << "page " << c.page << " start " << c.startMenu << " selected "
                                      << c.playSelected);
    globals()->setStartMenu(c.startMenu);
    globals()->setPlaySelected(c.playSelected);
    globals()->setSelectedPuzzleMode(c.page == 4 ? 2 : 1);
    CCDirector::sharedDirector()->replaceScene(MenuScene::node());
    steps(kSecond / 2);
    if (!multiplex() || multiplex()->enabledLayer() != c.page) multiplex()->switchTo(c.page);
    steps(kSecond / 2);
    os::Ref<UINavigationController> navigation(browser(c.page)->navigationController());
    ASSERT_NE(navigation, nullptr);
    EXPECT_TRUE(CCDirector::sharedDirector()->isPaused());
    if (c.page == 3) {
      top<PackViewController>(navigation)->backButtonPressed();
    } else {
      top<DailyPuzzleViewController>(navigation)->backButtonPressed();
    }
    steps(kSecond / 2);
    EXPECT_FALSE(CCDirector::sharedDirector()->isPaused());
    EXPECT_EQ(navigation->view()->window(), nullptr);
    if (c.plays) {
      EXPECT_TRUE(playSceneRuns());
    } else {
      ASSERT_NE(multiplex(), nullptr);
      EXPECT_EQ(multiplex()->enabledLayer(), MenuLayer::kPuzzleModeMenu);
      EXPECT_EQ(browser(c.page)->navigationController(), nullptr) << "the page's exit dropped the stack";
    }
  }
  globals()->setStartMenu(0);
}

// However a browser's stack leaves the screen, the director runs again: the page switched away (as an accepted
// invitation goes to the lobby), the menu scene replaced at once or through a fade, which then runs to its end.
TEST_F(Browsers, WhateverTakesTheListAwayResumesTheDirector) {
  prepare();
  launchToMenu();
  struct Case {
    const char* what;
    uint32_t page;
    std::function<void()> leave;
    bool newScene;
  };
  CCDirector* director = CCDirector::sharedDirector();
  const Case cases[] = {
      {"the match lobby's page shown", 3, [] { multiplex()->switchTo(MenuLayer::kMatchMenu); }, false},
      {"the daily list's page left", 4, [] { multiplex()->switchTo(MenuLayer::kMainMenu); }, false},
      {"the scene replaced", 3, [director] { director->replaceScene(MenuScene::node()); }, true},
      {"the scene faded out", 4,
       [director] { director->replaceScene(CCTransitionFade::transitionWithDuration(1.0f, MenuScene::node())); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    globals()->setStartMenu(0);
    director->replaceScene(MenuScene::node());
    steps(kSecond / 2);
    CCScene* menu = director->runningScene();
    os::Ref<UINavigationController> navigation(open(c.page, c.page == 4 ? 2 : 1));
    ASSERT_NE(navigation, nullptr);
    ASSERT_TRUE(director->isPaused());
    c.leave();
    steps(2 * kSecond);
    EXPECT_FALSE(director->isPaused());
    EXPECT_EQ(navigation->view()->window(), nullptr);
    if (c.newScene) {
      EXPECT_NE(director->runningScene(), menu);
      EXPECT_NE(dynamic_cast<MenuScene*>(director->runningScene()), nullptr) << "the fade has run to its end";
    }
  }
}

// The window hidden and shown again while a list is open: the list still holds the director's pause, and closing
// the list gives it back.
TEST_F(Browsers, HidingTheWindowLeavesTheListsPauseWithTheList) {
  prepare();
  launchToMenu();
  CCDirector* director = CCDirector::sharedDirector();
  os::Ref<UINavigationController> navigation(open(MenuLayer::kPuzzlePackMenu, 1));
  ASSERT_NE(navigation, nullptr);
  ASSERT_TRUE(director->isPaused());
  app().setVisible(false);
  app().setVisible(true);
  steps(kSecond / 2);
  EXPECT_TRUE(director->isPaused()) << "the list is still open";
  top<PackViewController>(navigation)->backButtonPressed();
  steps(kSecond);
  EXPECT_FALSE(director->isPaused());

  // Without a list, hiding pauses and showing resumes.
  app().setVisible(false);
  EXPECT_TRUE(director->isPaused());
  app().setVisible(true);
  EXPECT_FALSE(director->isPaused());
}

TEST_F(Browsers, PickWritesTheProfileAndPlays) {
  prepare();
  launchToMenu();
  struct Case {
    uint32_t page;
    int32_t mode;
    uint32_t pack, puzzle;
  };
  for (Case c : {Case{3, 1, 2, 3}, Case{4, 2, 0, 6}}) {
    SCOPED_TRACE(c.page);
    globals()->setStartMenu(0);
    CCDirector::sharedDirector()->replaceScene(MenuScene::node());
    steps(kSecond / 2);
    os::Ref<UINavigationController> navigation(open(c.page, c.mode));
    os::Ref<PuzzleListController> list;
    if (c.page == 3) {
      auto* packs = top<PackViewController>(navigation);
      packs->didSelectRowAtIndexPath(packs->tableView(), NSIndexPath{0, c.pack});
      steps(kSecond / 2);
      auto* subPacks = top<SubPackViewController>(navigation);
      subPacks->didSelectRowAtIndexPath(subPacks->tableView(), NSIndexPath{0, 0});  // puzzles 0 to 4
      steps(kSecond / 2);
      list = top<PuzzleViewController>(navigation);
      ASSERT_TRUE(list);
      list->didSelectRowAtIndexPath(list->tableView(), NSIndexPath{0, c.puzzle});
    } else {
      list = top<DailyPuzzleViewController>(navigation);
      ASSERT_TRUE(list);
      list->didSelectRowAtIndexPath(list->tableView(), NSIndexPath{0, c.puzzle});
    }
    EXPECT_EQ(list->puzzleNumber(), static_cast<int32_t>(c.puzzle));
    steps(kSecond / 4);
    EXPECT_TRUE(CCDirector::sharedDirector()->isPaused()) << "still dropping";
    steps(kSecond / 4 + 2);
    EXPECT_EQ(navigation->view()->window(), nullptr);
    EXPECT_FALSE(CCDirector::sharedDirector()->isPaused());
    EXPECT_EQ(queryUsersInt("SELECT mode FROM profiles WHERE pk=1"), c.mode);
    EXPECT_EQ(queryUsersInt(os::format("SELECT pack%d FROM profiles WHERE pk=1", c.mode + 1)), c.pack);
    EXPECT_EQ(queryUsersInt(os::format("SELECT puzzle%d FROM profiles WHERE pk=1", c.mode + 1)), c.puzzle);
    EXPECT_TRUE(playSceneRuns());
  }
}

// ---- Thumbnails

class ListThumbnails : public Browsers {
 protected:
  // A puzzle list of pack 0's first sub-pack (puzzles 0 to 4) in a table of its own, not shown.
  PuzzleViewController* list(int32_t mode) {
    globals()->setSelectedPuzzleMode(mode);
    PuzzleViewController* l = PuzzleViewController::controller();
    l->setPackNumber(0);
    l->setSubPackNumber(0);
    lists_.emplace_back(l);
    l->tableView()->setFrame(CGRectMake(0, 0, 320, 400));
    l->tableView()->reloadData();
    return l;
  }
  static std::string shownImage(PuzzleViewController* l, int64_t row) {
    auto* cell = dynamic_cast<PuzzleViewCell*>(l->tableView()->cellForRowAtIndexPath(NSIndexPath{0, row}));
    return cell && cell->previewImage() ? cell->previewImage()->name() : "";
  }
  static size_t rendering() { return globals()->previewCreation().size(); }
  // Holds the preview queue while it stands: what the queue is given waits, so that a row filled again meanwhile
  // sees what the list saw, not what the queue has drawn since. It lets go at its end, or at release().
  class PreviewHold {
   public:
    PreviewHold() {
      globals()->previewQueue().post([held = release_.get_future().share()] { held.wait(); });
    }
    ~PreviewHold() { release(); }
    void release() {
      if (!released_) release_.set_value();
      released_ = true;
    }

   private:
    std::promise<void> release_;
    bool released_ = false;
  };
  // Lets the preview queue finish; answers how many completions wait on the main queue.
  static size_t rendered() {
    globals()->previewQueue().waitUntilIdle();
    return os::MainQueue::shared().pendingCount();
  }
  void TearDown() override {
    lists_.clear();
    Browsers::TearDown();
  }
  std::vector<os::Ref<PuzzleViewController>> lists_;
};

TEST_F(ListThumbnails, AMissingThumbnailIsQueuedOnceAndItsRowReloaded) {
  start()->config()->setPuzzle_preview(1);
  PuzzleViewController* l = list(0);
  for (int i = 0; i < 3; ++i) l->tableView()->reloadData();
  EXPECT_EQ(rendering(), 5u) << "one key a row, however often it was filled";
  ASSERT_EQ(rendered(), 5u) << "one rendering each";
  for (uint32_t puzzle = 0; puzzle < 5; ++puzzle) {
    auto image = PreviewImage::imageWithContentsOfFile(PuzzleThumbnail::path(0, static_cast<int32_t>(puzzle), false));
    ASSERT_NE(image, nullptr) << "the whole file is there";
    EXPECT_EQ(image->width(), 44);
  }
  os::MainQueue::shared().runPending();
  EXPECT_EQ(rendering(), 0u);
  EXPECT_EQ(shownImage(l, 0), docs("thumbs/th00000000.png")) << "the row was reloaded";
  EXPECT_EQ(rendered(), 0u) << "the reload queues nothing";
}

TEST_F(ListThumbnails, AFailedWriteIsTriedOnce) {
  start()->config()->setPuzzle_preview(1);
  // A plain file where the folder belongs: no one can write under it.
  writeDocs("thumbs", {1, 2, 3});
  PuzzleViewController* l = list(0);
  EXPECT_EQ(rendering(), 5u);
  ASSERT_EQ(rendered(), 5u);
  os::MainQueue::shared().runPending();
  EXPECT_EQ(globals()->previewFailures().size(), 5u);
  l->tableView()->reloadData();
  EXPECT_EQ(rendering(), 0u) << "nothing is queued again";
  EXPECT_EQ(rendered(), 0u);
  EXPECT_EQ(shownImage(l, 0), "defpreview.png");
}

TEST_F(ListThumbnails, WithPreviewsOffOnlySolvedRowsGetTheirs) {
  AppGlobals* g = start();
  g->config()->setPuzzle_preview(0);
  g->setMovesForPuzzle(1, 0, 1, 14);
  PuzzleViewController* l = list(1);
  EXPECT_EQ(rendering(), 1u);
  EXPECT_EQ(g->previewCreation().contains("th00000001"), true);
  ASSERT_EQ(rendered(), 1u);
  os::MainQueue::shared().runPending();
  EXPECT_EQ(shownImage(l, 1), docs("thumbs/th00000001.png"));
  for (int64_t row : {0, 2, 3, 4}) EXPECT_EQ(shownImage(l, row), "defpreview.png") << row;
}

// A grey PNG of `side` x `side` pixels, one bit each, all black: a few KiB on the disk however large its side.
std::vector<uint8_t> blackPng(int side) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t length) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, side, side, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(side + 7) / 8, 0);
  for (int y = 0; y < side; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A preview is no larger than the game draws it (44 points at the file's scale) and its file no larger than a small
// bound; one that is, or does not decode, is damaged: never decoded (its size is read from its header), kept aside,
// and drawn again. The previews of a screen of scale 2 may be 88 pixels a side.
TEST_F(ListThumbnails, ADamagedPreviewIsKeptAsideUndecodedAndDrawnAgain) {
  start()->config()->setPuzzle_preview(1);
  os::createDirectories(docs("thumbs"));
  std::vector<uint8_t> beyondTheBound = blackPng(44);
  beyondTheBound.resize(300 * 1024, 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;  // as th0000000<row>.png; empty for none
    bool kept;                  // shown as it is
  };
  const Case cases[] = {
      {"8,192 pixels a side, 1 KiB on the disk", blackPng(8192), false},
      {"one pixel larger than the game draws", blackPng(45), false},
      {"larger than a preview's file may be", beyondTheBound, false},
      {"cut off after its header",
       {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H'}, false},
      {"the game's own size", blackPng(44), true},
  };
  for (size_t row = 0; row < std::size(cases); ++row) {
    writeDocs("thumbs/th0000000" + std::to_string(row) + ".png", cases[row].file);
  }
  const long before = vardle::test::peakMappedKiB();
  // The list fills its rows once as its view loads and again as it is laid out: the drawing waits until both are
  // seen, however fast the queue is.
  PreviewHold hold;
  PuzzleViewController* l = list(0);
  EXPECT_LT(vardle::test::peakMappedKiB() - before, 64 * 1024) << "no preview was decoded at its size";
  for (size_t row = 0; row < std::size(cases); ++row) {
    SCOPED_TRACE(cases[row].what);
    const std::string file = docs("thumbs/th0000000" + std::to_string(row) + ".png");
    EXPECT_EQ(shownImage(l, static_cast<int64_t>(row)), cases[row].kept ? file : "defpreview.png");
    EXPECT_EQ(os::fileExists(file + ".damaged"), !cases[row].kept);
  }
  EXPECT_EQ(rendering(), 4u) << "each damaged one is drawn again";
  hold.release();
  ASSERT_EQ(rendered(), 4u);
  os::MainQueue::shared().runPending();
  for (int64_t row = 0; row < 4; ++row) {
    EXPECT_EQ(shownImage(l, row), docs("thumbs/th0000000" + std::to_string(row) + ".png")) << row;
  }
}

// A link (to a preview of the game's own size elsewhere), a pipe or a folder in a preview's place is no preview: never
// followed nor waited on, kept aside (logged), and drawn again.
TEST_F(ListThumbnails, ALinkAPipeOrAFolderInAPreviewsPlaceIsKeptAsideAndDrawnAgain) {
  start()->config()->setPuzzle_preview(1);
  os::createDirectories(docs("thumbs"));
  writeDocs("elsewhere.png", blackPng(44));
  const char* const shapes[] = {"link", "pipe", "folder"};
  for (size_t row = 0; row < std::size(shapes); ++row) {
    const std::string name = docs("thumbs/th0000000" + std::to_string(row) + ".png");
    const std::string shape = shapes[row];
    bool made = true;
    if (shape == "link") made = ::symlink(docs("elsewhere.png").c_str(), name.c_str()) == 0;
    if (shape == "pipe") made = ::mkfifo(name.c_str(), 0644) == 0;
    if (shape == "folder") made = os::createDirectories(name + "/inside");
    ASSERT_TRUE(made) << name;
  }
  // The other rows on the screen hold previews of the game's own: shown as they are.
  for (size_t row = std::size(shapes); row < 5; ++row) {
    writeDocs("thumbs/th0000000" + std::to_string(row) + ".png", blackPng(44));
  }
  PreviewHold hold;
  PuzzleViewController* l = list(0);
  for (size_t row = 0; row < std::size(shapes); ++row) {
    SCOPED_TRACE(shapes[row]);
    const std::string file = docs("thumbs/th0000000" + std::to_string(row) + ".png");
    EXPECT_EQ(shownImage(l, static_cast<int64_t>(row)), "defpreview.png");
    EXPECT_NE(os::notAFile(file + ".damaged"), "");
  }
  EXPECT_EQ(rendering(), std::size(shapes)) << "each is drawn again";
  hold.release();
  ASSERT_EQ(rendered(), std::size(shapes));
  os::MainQueue::shared().runPending();
  for (size_t row = 0; row < std::size(shapes); ++row) {
    EXPECT_EQ(shownImage(l, static_cast<int64_t>(row)), docs("thumbs/th0000000" + std::to_string(row) + ".png"))
        << row;
  }
  EXPECT_TRUE(os::isRegularFile(docs("elsewhere.png")));
}

TEST_F(ListThumbnails, DailyAndNormalNamesAndTheScaleSuffix) {
  start();
  EXPECT_EQ(PuzzleThumbnail::path(0, 3, false), docs("thumbs/th00000003.png"));
  EXPECT_EQ(PuzzleThumbnail::path(0, 3, true), docs("thumbs/thda00000003.png"));
  EXPECT_EQ(PuzzleThumbnail::resourceName(0, 3, true), "thda00000003");
  services_.scale = 2;
  useDevice("iphone5");
  EXPECT_EQ(PuzzleThumbnail::key(4, 12, false), "th04000012@2x");
  ASSERT_TRUE(PuzzleThumbnail::render(0, 3, true, 2));
  ASSERT_TRUE(PuzzleThumbnail::render(0, 3, false, 2));
  os::FileWriter::settle();  // drawn on the main thread: written by the file writer's
  EXPECT_TRUE(os::fileExists(docs("thumbs/thda00000003@2x.png")));
  EXPECT_TRUE(os::fileExists(docs("thumbs/th00000003@2x.png")));
  UIImage* daily = PuzzleThumbnail::image(0, 3, true, true);
  ASSERT_NE(daily, nullptr);
  EXPECT_EQ(daily->scale(), 2) << "the file loader took the @2x file";
  EXPECT_EQ(daily->name(), docs("thumbs/thda00000003.png"));
}

}  // namespace
}  // namespace app_test
