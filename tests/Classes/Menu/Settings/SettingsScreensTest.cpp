// The options page and the pages it leads to (statistics, language, themes, credits) on the in-process
// application with its fake clock: layouts by device class, the switches and the sync phases, the list screens over
// the GL view, the resets and their race with a statistics load, and the rolling credits.

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Classes/App/AppControllerServices.h"
#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/Reachability.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Menu/MultiplexMenu.h"
#include "Classes/Menu/Scene/MenuScene.h"
#include "Classes/Menu/Settings/CreditsMenu.h"
#include "Classes/Menu/Settings/LanguageMenu.h"
#include "Classes/Menu/Settings/LanguageTableCell.h"
#include "Classes/Menu/Settings/LanguageViewController.h"
#include "Classes/Menu/Settings/OptionsMenu.h"
#include "Classes/Menu/Settings/StatisticMenu.h"
#include "Classes/Menu/Settings/StatisticTableCell.h"
#include "Classes/Menu/Settings/StatisticViewController.h"
#include "Classes/Menu/Settings/ThemeSelectTableCell.h"
#include "Classes/Menu/Settings/ThemeSelectViewController.h"
#include "Classes/Menu/Settings/ThemesMenu.h"
#include "Classes/Services/SocialShareDialog.h"
#include "Classes/Storage/MultiplayerRecord.h"
#include "Classes/Storage/StorageController.h"
#include "Classes/Storage/StorageSecure.h"
#include "Classes/Widgets/AutoScrolling.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCMenuItemToggle.h"
#include "engine/platform/EAGLView.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/foundation/UserDefaults.h"
#include "os/foundation/WorkQueue.h"
#include "os/media/Image.h"
#include "os/services/CloudContainer.h"
#include "os/ui/UIAlertView.h"
#include "os/ui/UIButton.h"
#include "os/ui/UITableView.h"
#include "os/ui/UIWindow.h"
#include "os/media/Text.h"
#include "tests/Classes/App/AppFixture.h"
#include "tests/support/TestEnvironment.h"

namespace app_test {
namespace {

// Worked values: kSecond / 2 is 30 steps, kSecond / 10 is 6, and 2 * kSecond is 120.
constexpr int64_t kSecond = 60;  // steps

// The tests below share this fixture. Each starts the application on one device class, switches
// the multiplex menu to a page, then pumps frames and the work queue until the storage threads
// have answered.
class SettingsScreens : public AppTest {
 protected:
  // The network counts as reachable unless a test turns it off, as the sync test does before its
  // offline try.
  void SetUp() override {
    AppTest::SetUp();
    // Must follow AppTest::SetUp so the override applies to the application that the base fixture
    // prepares.
    Reachability::overrideForTesting(true);
  }
  void TearDown() override {
    // Alerts are shared by every window: none may outlive the test.
    for (UIAlertView* alert : UIWindow::alerts()) alert->dismiss();
    // The cleanup runs in reverse of what tests may have set: the reachability override, any cloud
    // write failures not yet used up, and the cloud root. The next test then starts with no cloud
    // container, unless it calls useCloud.
    Reachability::clearOverride();
    os::CloudContainer::failNextWrites(0);
    os::CloudContainer::setRoot("");
    // The base teardown runs last, after every override above is undone.
    AppTest::TearDown();
  }
  // A second start of an installed game on the device, run until the main menu has come in; `before` changes the
  // stored data first.
  void launchToMenu(const std::string& device, const std::function<void(AppGlobals*)>& before = nullptr) {
    // The stored data is changed before the device is picked and the application launched, so the
    // launch reads the changed data. `before` may be empty.
    prepareSecondStart(before);
    useDevice(device);
    launch();
    // An ASSERT inside a helper only returns from the helper, so a failed menu wait ends
    // launchToMenu while the calling test goes on.
    ASSERT_TRUE(runUntilMenu());
    // 120 more steps let the main menu's entry animations end before any page is switched in.
    steps(2 * kSecond);
  }
  void useCloud() {
    // The folder must exist before it is made the cloud root. A test that never calls this runs
    // with no cloud container, as SyncNeedsTheCloudAndTheNetwork relies on.
    std::filesystem::create_directories(cloud_);
    os::CloudContainer::setRoot(cloud_);
  }
  static AppGlobals* globals() { return AppGlobals::sharedAppGlobals(); }
  static Config* config() { return globals()->config(); }
  static MultiplexMenu* multiplex() { return MenuScene::runningMultiplex(); }
  template <class Page>
  Page* open(uint32_t index) {
    // The page gets 30 steps to come in before it is looked up.
    multiplex()->switchTo(index);
    steps(kSecond / 2);
    // Yields null when the page at `index` is not a `Page`. open<CCNode> accepts any page, and a
    // caller may ignore the result when only the switch matters.
    return dynamic_cast<Page*>(multiplex()->menuAtIndex(index));
  }
  // Steps frames while the save storage works on its threads, until `done` holds (bounded only against a hung run).
  bool stepUntil(const std::function<bool()>& done) {
    // The deadline is on the real steady clock, not the fake one, so it bounds wall time only. A
    // correct run ends on `done`.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
    while (std::chrono::steady_clock::now() < limit) {
      // `done` is checked before every step, so a condition that already holds costs no frame.
      // After the deadline it is checked once more.
      if (done()) return true;
      // The work queue is drained before each frame, so results that the storage threads post back
      // are handled in the next step.
      os::WorkQueue::global().waitUntilIdle();
      steps(1);
    }
    return done();
  }
  // Lets the storage finish everything queued.
  void settleStorage() {
    // 20 rounds of an idle wait plus 3 steps give 60 steps in all, one fake second. The repeated
    // rounds also catch work that queued further work.
    for (int i = 0; i < 20; ++i) {
      os::WorkQueue::global().waitUntilIdle();
      steps(3);
    }
  }
  static UIWindow* window() { return UIWindow::keyWindow(); }
  // The row standing at the middle of the visible list.
  static int64_t middleRowOf(UITableView* table) {
    // The point is in content coordinates: offset plus half the visible height, with x = 10 inside
    // every row. Offset 300 and height 424 give y = 512.
    return table->rowAtPoint(CGPointMake(10, table->contentOffset().y + table->bounds().size.height / 2));
  }
  static UIAlertView* shownAlert() { return UIWindow::shownAlert(); }
  static UIView* glView() { return CCDirector::sharedDirector()->openGLView(); }
  // A solved relax puzzle, as the play scene records it.
  static void solveRelax(AppGlobals* g, uint32_t puzzle) {
    // Records puzzle `puzzle` with 12 moves in the moves store and in the statistics. After
    // solveRelax(g, 0), countSolvedPuzzleInMode(0) reads 1 and movesForPuzzle(0, 0, 0) is not
    // zero.
    g->setMovesForPuzzle(puzzle, 0, 0, 12);
    g->collectStatisticsForPuzzle(puzzle, 0, 12, 0);
  }
  std::string shot(const std::string& name, const std::string& device) {
    const char* dir = std::getenv("VARDLE_SHOT_DIR");
    // The folder is $VARDLE_SHOT_DIR with a slash added, or gtest's temporary folder. Name
    // "options" on "ipad" gives ".../vardle-options-ipad.png".
    std::string path = (dir ? std::string(dir) + "/" : ::testing::TempDir()) + "vardle-" + name + "-" + device + ".png";
    std::vector<os::ScriptCommand> commands;
    std::string error;
    // The picture is taken through the headless runner's own "screenshot" script command, parsed
    // here and run at once, so it matches what a script would capture.
    EXPECT_TRUE(os::HeadlessRunner::parseScript("screenshot " + path + "\n", commands, error)) << error;
    EXPECT_TRUE(runner().execute(commands[0])) << path;
    return path;
  }

  // Must stay declared before cloud_. Members are initialised in declaration order, and cloud_'s
  // initialiser reads cloudDir_.str().
  gamedata_test::ScratchDir cloudDir_;
  std::string cloud_ = cloudDir_.str() + "/cloud";
};

// ---- Options

struct ColumnCase {
  // The device class, whether its options page has the reset-confirm toggle, and the expected y of
  // the sound toggle, preview toggle and sync entry, in points.
  const char* device;
  bool reset;
  float sound, preview, sync;
};
class OptionsColumn : public SettingsScreens, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(OptionsColumn, ByDeviceClass) {
  const ColumnCase& c = GetParam();
  launchToMenu(c.device);
  auto* options = open<OptionsMenu>(MenuLayer::kOptionsMenu);
  ASSERT_NE(options, nullptr);
  // The reset-confirm toggle exists exactly when the case says so.
  EXPECT_EQ(options->resetConfirmToggle() != nullptr, c.reset);
  EXPECT_FLOAT_EQ(options->soundToggle()->position().y, c.sound);
  EXPECT_FLOAT_EQ(options->previewToggle()->position().y, c.preview);
  EXPECT_FLOAT_EQ(options->entry(OptionsMenu::kSyncTag)->position().y, c.sync);
  // Besides the entry positions, the whole item menu sits at half the window height.
  EXPECT_EQ(options->getChildByTag(OptionsMenu::kItemMenuTag)->position().y,
            CCDirector::sharedDirector()->winSize().height / 2);
}

// The expected y values step down from the sound toggle. On the 480-point phone, preview is one
// step below (145 - 46 = 99) and sync six steps below (145 - 276 = -131). The iphone5's reset
// entry adds a step, so preview = 145 - 92 = 53 and sync = 145 - 322 = -177. The tall phone steps
// by 54, so preview = 91 and sync = 145 - 324 = -179. The tablet steps by 92 = 72 + 20, so preview
// = 146 and sync = 330 - 644 = -314.
INSTANTIATE_TEST_SUITE_P(Devices, OptionsColumn,
                         ::testing::Values(
                             // 480-point phone: no reset entry; 46 points a step.
                             ColumnCase{"iphone", false, 145, 99, 145 - 6 * 46.0f},
                             ColumnCase{"iphone5", true, 145, 53, 145 - 7 * 46.0f},
                             // The tall phone's buttons are 44 high.
                             ColumnCase{"iphonex", false, 145, 91, 145 - 6 * 54.0f},
                             // Tablet: 72-point buttons, 20 apart.
                             ColumnCase{"ipad", true, 330, 330 - 2 * 92.0f, 330 - 7 * 92.0f}));

class NotificationEntry : public SettingsScreens, public ::testing::WithParamInterface<bool> {};

// Permission is decided once, when the page is built. Refused permission removes the entry and
// closes the gap below the tutorial entry.
TEST_P(NotificationEntry, ShownOrRemovedOnEntry) {
  bool permitted = GetParam();
  // Set before launch, so the options page reads it when it is first built.
  notifications_.enabled = permitted;
  launchToMenu("iphone");
  auto* options = open<OptionsMenu>(MenuLayer::kOptionsMenu);
  CCMenuItem* notification = options->entry(OptionsMenu::kNotificationTag);
  float tutorialY = options->entry(OptionsMenu::kTutorialTag)->position().y;
  if (permitted) {
    ASSERT_NE(notification, nullptr);
    EXPECT_TRUE(notification->visible());
    // Permitted: notification, sync and "more games" follow the tutorial entry one 46-point step
    // apart, which puts "more games" at 3 × 46 = 138 below it.
    EXPECT_FLOAT_EQ(notification->position().y, tutorialY - 46);
    EXPECT_FLOAT_EQ(options->entry(OptionsMenu::kMoreGamesTag)->position().y, tutorialY - 3 * 46);
  } else {
    EXPECT_EQ(notification, nullptr);
    // Without the entry, sync moves up to one step below the tutorial entry and "more games" to
    // two steps below.
    EXPECT_FLOAT_EQ(options->entry(OptionsMenu::kSyncTag)->position().y, tutorialY - 46);
    EXPECT_FLOAT_EQ(options->entry(OptionsMenu::kMoreGamesTag)->position().y, tutorialY - 2 * 46);
    // Leaving and coming back does not bring it back.
    open<OptionsMenu>(MenuLayer::kMainMenu);
    notifications_.enabled = true;
    open<OptionsMenu>(MenuLayer::kOptionsMenu);
    // The same `options` pointer is read again. The page object outlives the switch away and back
    // and is not rebuilt with the new permission.
    EXPECT_EQ(options->entry(OptionsMenu::kNotificationTag), nullptr);
  }
}

// Runs both cases, refused (false) and permitted (true).
INSTANTIATE_TEST_SUITE_P(Permission, NotificationEntry, ::testing::Bool());

TEST_F(SettingsScreens, SoundClicksOnlyWhenItGoesOnAndSwitchesAreStored) {
  launchToMenu("iphone5");
  auto* options = open<OptionsMenu>(MenuLayer::kOptionsMenu);
  CCMenuItemToggle* sound = options->soundToggle();
  // Sound starts on: index 1 of the toggle.
  ASSERT_EQ(sound->selectedIndex(), 1u);
  // Counts the sounds played so far, so only sounds from the switching below are checked.
  size_t clicks = services_.played.size();
  sound->activate();
  EXPECT_EQ(config()->sound(), 0);
  EXPECT_EQ(services_.played.size(), clicks) << "switching sound off plays nothing";
  sound->activate();
  EXPECT_EQ(config()->sound(), 1);
  // Turning sound back on plays exactly one sound, the click.
  ASSERT_EQ(services_.played.size(), clicks + 1);
  EXPECT_EQ(services_.played.back(), "click.wav");

  options->resetConfirmToggle()->activate();
  options->previewToggle()->activate();
  // Reloads the configuration from the database, so the checks below read stored values rather
  // than memory.
  globals()->initializeConfiguration();
  EXPECT_EQ(config()->never_reset_puzzle(), 1) << "written to the database";
  // The preview's starting state is not fixed by this test, so the stored value is compared with
  // the toggle's own index.
  EXPECT_EQ(config()->puzzle_preview(), options->previewToggle()->selectedIndex() == 1 ? 1 : 0);
}

TEST_F(SettingsScreens, SyncPhasesWithStorageAnsweringSuccessAndFailure) {
  // The cloud root is set before launch, so the sync switch finds a container.
  useCloud();
  // One solved puzzle, so there are statistics to save.
  launchToMenu("iphone", [](AppGlobals* g) { solveRelax(g, 3); });
  auto* options = open<OptionsMenu>(MenuLayer::kOptionsMenu);
  auto* sync = dynamic_cast<CCMenuItemToggle*>(options->entry(OptionsMenu::kSyncTag));
  ASSERT_NE(sync, nullptr);

  // Confirming: the toggle shows the old state; "No" changes nothing.
  sync->activate();
  EXPECT_EQ(sync->selectedIndex(), 0u);
  ASSERT_NE(shownAlert(), nullptr);
  EXPECT_EQ(shownAlert()->tag(), OptionsMenu::kSyncOnAlertTag);
  // Button 1 declines: state 15 and the toggle both stay at 0.
  shownAlert()->pressButton(1);
  EXPECT_EQ(config()->getState(15), 0);
  EXPECT_EQ(sync->selectedIndex(), 0u);

  // A failed save: busy, then off with the error alert.
  os::CloudContainer::failNextWrites(1);
  sync->activate();
  shownAlert()->pressButton(0);
  // The wait view is on the GL view right after "Yes", before any step. Its removal marks the end
  // of the save.
  ASSERT_NE(glView()->viewWithTag(OptionsMenu::kWaitViewTag), nullptr);
  ASSERT_TRUE(stepUntil([] { return !glView()->viewWithTag(OptionsMenu::kWaitViewTag); }));
  EXPECT_EQ(config()->getState(15), 0);
  EXPECT_EQ(sync->selectedIndex(), 0u);
  ASSERT_FALSE(services_.alerts.empty());
  // The fixture's services record each alert as title, message and button text joined by "|", all
  // localised.
  EXPECT_EQ(services_.alerts.back(), globals()->getLocalizeString("dlg_save_stats") + "|" +
                                         globals()->getLocalizeString("dlg_save_stats_error") + "|" +
                                         globals()->getLocalizeString("dlg_ok"));

  // A good save: on.
  services_.alerts.clear();
  sync->activate();
  shownAlert()->pressButton(0);
  ASSERT_TRUE(stepUntil([] { return !glView()->viewWithTag(OptionsMenu::kWaitViewTag); }));
  // A good save sets state 15 to 1 and moves the toggle to index 1, with no alert.
  EXPECT_EQ(config()->getState(15), 1);
  EXPECT_EQ(sync->selectedIndex(), 1u);
  EXPECT_TRUE(services_.alerts.empty());
  // The statistics file appears under Documents in the cloud root.
  EXPECT_TRUE(std::filesystem::exists(cloud_ + "/Documents/vdms_statistics.dat"));

  // Off: at once, then the stored copy is merged in under the panel; the copy stays.
  sync->activate();
  ASSERT_EQ(shownAlert()->tag(), OptionsMenu::kSyncOffAlertTag);
  shownAlert()->pressButton(0);
  // Off takes effect before any step. The wait view still comes up while the stored copy is
  // merged, and the file is left in place.
  EXPECT_EQ(config()->getState(15), 0);
  EXPECT_EQ(sync->selectedIndex(), 0u);
  ASSERT_TRUE(stepUntil([] { return !glView()->viewWithTag(OptionsMenu::kWaitViewTag); }));
  EXPECT_TRUE(std::filesystem::exists(cloud_ + "/Documents/vdms_statistics.dat"));
}

TEST_F(SettingsScreens, SyncNeedsTheCloudAndTheNetwork) {
  launchToMenu("iphone");  // no cloud container
  auto* options = open<OptionsMenu>(MenuLayer::kOptionsMenu);
  auto* sync = dynamic_cast<CCMenuItemToggle*>(options->entry(OptionsMenu::kSyncTag));
  sync->activate();
  // Without a cloud container the toggle shows no confirmation. It reports straight through the
  // services' alert instead.
  EXPECT_EQ(shownAlert(), nullptr) << "no confirmation";
  ASSERT_EQ(services_.alerts.size(), 1u);
  // rfind(prefix, 0) == 0 checks only that the recorded alert starts with title and message; the
  // button text after them is not checked.
  EXPECT_EQ(services_.alerts[0].rfind(globals()->getLocalizeString("dlg_save_stats") + "|" +
                                         globals()->getLocalizeString("dlg_save_stats_cloud_needed") + "|", 0), 0u)
      << services_.alerts[0];
  useCloud();
  // The cloud is now present but the network is not, so a different alert is reported and state 15
  // stays 0.
  Reachability::overrideForTesting(false);
  sync->activate();
  EXPECT_EQ(shownAlert(), nullptr);
  ASSERT_FALSE(services_.alerts.empty());
  EXPECT_EQ(services_.alerts.back().rfind("No Internet Connection|", 0), 0u);
  EXPECT_EQ(config()->getState(15), 0);
}

TEST_F(SettingsScreens, MoreGamesOfflineClearsItsBadgeWithoutOpening) {
  // State 18 is set to 1 before launch. The checks below show it shows the badge on "more games"
  // and is cleared to 0 by a press.
  launchToMenu("iphone", [](AppGlobals* g) { g->config()->setState(18, 1); });
  auto* options = open<OptionsMenu>(MenuLayer::kOptionsMenu);
  CCNode* badge = options->entry(OptionsMenu::kMoreGamesTag)->getChildByTag(OptionsMenu::kNewIconTag);
  ASSERT_NE(badge, nullptr);
  EXPECT_TRUE(badge->visible());
  Reachability::overrideForTesting(false);
  // The press handler is called directly, with no sender.
  options->moreGamesButtonDidPress(nullptr);
  // Offline the press opens nothing, yet it still hides the badge and clears state 18.
  EXPECT_TRUE(opened_.empty());
  EXPECT_FALSE(badge->visible());
  EXPECT_EQ(config()->getState(18), 0);
  Reachability::overrideForTesting(true);
  options->moreGamesButtonDidPress(nullptr);
  // Online the same press opens one link. The check reads the last element of that recorded open.
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].back(), "https://apps.example.org/developer/tessaly");
}

// ---- Statistics

class StatisticsScreen : public SettingsScreens {
 protected:
  // Null when the statistics page is not that type or has dropped its controller, as it does on
  // leaving (see LeavingDuringTheLoadEndsWithoutEffect).
  StatisticViewController* controller() {
    auto* page = dynamic_cast<StatisticMenu*>(multiplex()->menuAtIndex(MenuLayer::kStatisticMenu));
    return page ? page->statViewController() : nullptr;
  }
  StatisticTableCell* row(int64_t r) {
    // Yields null for rows without a cell on screen, which is why shareShown scrolls each row into
    // view first.
    return dynamic_cast<StatisticTableCell*>(controller()->tableView()->cellForRowAtIndexPath(NSIndexPath{0, r}));
  }
  // Each row scrolled into view in turn (short screens do not show all four).
  std::vector<bool> shareShown() {
    std::vector<bool> out;
    UITableView* table = controller()->tableView();
    // The table has four rows. Each one is scrolled to the top without animation, and
    // layoutSubviews creates its cell at once. A row with no cell counts as hidden.
    for (int64_t r = 0; r < 4; ++r) {
      table->scrollToRowAtIndexPath(NSIndexPath{0, r}, UITableViewScrollPosition::Top, false);
      table->layoutSubviews();
      StatisticTableCell* cell = row(r);
      out.push_back(cell && !cell->shareButton()->isHidden());
    }
    // Back to the top, so later checks start from the same offset.
    table->setContentOffset(CGPointZero);
    return out;
  }
};

TEST_F(StatisticsScreen, ShareButtonsFollowTheSolvedCounts) {
  launchToMenu("iphone5");
  open<StatisticMenu>(MenuLayer::kStatisticMenu);
  ASSERT_NE(controller(), nullptr);
  // The iphone5 loads its own interface file. Its table starts 44 points down and is 424 points
  // high.
  EXPECT_EQ(StatisticViewController::interfaceFileName(), "StatisticView-568h");
  EXPECT_EQ(controller()->view()->superview(), glView());
  EXPECT_EQ(controller()->tableView()->frame().origin.y, 44);
  EXPECT_EQ(controller()->tableView()->frame().size.height, 424);
  // With nothing solved, no row offers sharing.
  EXPECT_EQ(shareShown(), (std::vector<bool>{false, false, false, false}));
  solveRelax(globals(), 0);
  // The list does not follow the statistics by itself. It has to be reloaded before the new counts
  // show.
  controller()->reloadData();
  // One solved relax puzzle turns on sharing in rows 0 and 1 only.
  EXPECT_EQ(shareShown(), (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(row(1)->statDescription()->text(), globals()->getStatisticsMode(1));
}

// A label's text at its font: the lines it is drawn in within its width and their height, in points.
struct DrawnText {
  // Width of the widest drawn line, total height, and line count.
  double widest = 0, height = 0;
  size_t lines = 0;
};
DrawnText drawn(UILabel* label) {
  // A local pool holds the temporary objects made while measuring.
  os::AutoreleasePool pool;
  DrawnText out;
  // The scale-1 font, so every size is in points. With no font, all fields stay zero.
  os::Font* font = label->font().fontAtScale(1);
  if (!font) return out;
  // Width 0 is passed for a one-line label; other labels are wrapped at their bounds' width.
  double width = label->numberOfLines() == 1 ? 0 : label->bounds().size.width;
  for (const std::string& line : font->linesOfString(label->text(), width, os::LineBreakModeWordWrap)) {
    out.widest = std::max(out.widest, font->sizeWithString(line).width);
    ++out.lines;
  }
  // A one-line label is measured unconstrained. Others are measured wrapped at `width` with height
  // 0, meaning unbounded, so the result is the full wrapped height.
  out.height = label->numberOfLines() == 1 ? font->sizeWithString(label->text()).height
                                            : font->sizeWithString(label->text(), CGSizeMake(width, 0),
                                                                   os::LineBreakModeWordWrap).height;
  return out;
}

// The reset rows in the languages whose texts are longest: each button as wide as its title, each caption whole in
// the rest of its row; the summaries whole in their rows.
struct TextCase {
  // Device class and the language index passed to setCurrentLanguage.
  const char* device;
  int32_t language;
};
class StatisticTexts : public StatisticsScreen, public ::testing::WithParamInterface<TextCase> {};

TEST_P(StatisticTexts, ResetRowsAndSummariesShowTheirTextsWhole) {
  const TextCase c = GetParam();
  {
    // The language is set before launch, so the statistics page is built in it.
    launchToMenu(c.device, [&](AppGlobals* g) { g->setCurrentLanguage(c.language); });
    open<StatisticMenu>(MenuLayer::kStatisticMenu);
    ASSERT_NE(controller(), nullptr);
    double w = controller()->view()->bounds().size.width;
    // Checks the statistics reset pair and the multiplayer reset pair alike.
    for (auto [caption, button] : {std::pair{controller()->resetCaption(), controller()->resetButton()},
                                   std::pair{controller()->resetMultiplayerCaption(),
                                             controller()->resetMultiplayerButton()}}) {
      ASSERT_NE(caption, nullptr);
      SCOPED_TRACE(caption->text());
      CGRect b = button->frame(), t = caption->frame();
      DrawnText title = drawn(button->titleLabel()), text = drawn(caption);
      EXPECT_EQ(title.lines, 1u);
      // The title fits in one line with 8 points of the button's width to spare.
      EXPECT_LE(title.widest, b.size.width - 8);
      // The button ends inside the view. The caption ends before the button begins, and its
      // wrapped text fits the caption's frame.
      EXPECT_LE(CGRectGetMaxX(b), w);
      EXPECT_LE(CGRectGetMaxX(t), b.origin.x);
      EXPECT_LE(text.widest, t.size.width);
      EXPECT_LE(text.height, t.size.height);
    }
    UITableView* table = controller()->tableView();
    // The four rows are scrolled in one at a time, as in shareShown, so every cell exists when it
    // is measured.
    for (int64_t r = 0; r < 4; ++r) {
      table->scrollToRowAtIndexPath(NSIndexPath{0, r}, UITableViewScrollPosition::Top, false);
      table->layoutSubviews();
      StatisticTableCell* cell = row(r);
      ASSERT_NE(cell, nullptr);
      for (UILabel* label : {cell->statName(), cell->statDescription()}) {
        DrawnText text = drawn(label);
        EXPECT_LE(text.widest, label->bounds().size.width) << label->text();
        EXPECT_LE(text.height, label->bounds().size.height) << label->text();
      }
    }
  }
}

// German, Russian, Filipino and Japanese have the longest texts here.
INSTANTIATE_TEST_SUITE_P(Languages, StatisticTexts,
                         ::testing::Values(TextCase{"iphone", 6}, TextCase{"iphone", 8}, TextCase{"iphone", 11},
                                           TextCase{"iphone", 10}, TextCase{"ipad", 6}, TextCase{"ipad", 9}),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                           // Names each case by device and language index, such as "ipad_9", so
                           // the six cases stay apart in results.
                           return std::string(info.param.device) + "_" + std::to_string(info.param.language);
                         });

// The alert the fixture records for a multiplayer reset: localised title, localised `message` and
// OK, joined by "|" in the current language.
std::string resetAlert(const std::string& message) {
  AppGlobals* g = AppGlobals::sharedAppGlobals();
  return g->getLocalizeString("reset_multiplayer_data") + "|" + g->getLocalizeString(message) + "|" +
         g->getLocalizeString("dlg_ok");
}

TEST_F(StatisticsScreen, ResetsWithBothAnswers) {
  launchToMenu("iphone", [](AppGlobals* g) { solveRelax(g, 0); });
  open<StatisticMenu>(MenuLayer::kStatisticMenu);
  // The handler is called directly with no sender. It shows the confirmation alert tagged for
  // statistics.
  controller()->resetStatsDidPressed(nullptr);
  ASSERT_EQ(shownAlert()->tag(), StatisticViewController::kResetStatsAlertTag);
  // Button 1 keeps the solved puzzle; button 0 below removes it.
  shownAlert()->pressButton(1);
  EXPECT_EQ(globals()->countSolvedPuzzleInMode(0), 1u);
  controller()->resetStatsDidPressed(nullptr);
  shownAlert()->pressButton(0);
  EXPECT_EQ(globals()->countSolvedPuzzleInMode(0), 0u);
  // Every share button is hidden after the reset, so the list was reloaded.
  EXPECT_EQ(shareShown(), (std::vector<bool>{false, false, false, false})) << "the list reloads";

  // The multiplayer records: "No" does nothing; with nothing to delete the failure is reported.
  controller()->resetMultiplayerDidPressed(nullptr);
  ASSERT_EQ(shownAlert()->tag(), StatisticViewController::kResetMultiplayerAlertTag);
  // Declining starts no storage work. settleStorage makes sure of that before the alerts are
  // cleared.
  shownAlert()->pressButton(1);
  settleStorage();
  services_.alerts.clear();
  controller()->resetMultiplayerDidPressed(nullptr);
  shownAlert()->pressButton(0);
  // The reset answers from the storage threads, so the test waits until an alert has been
  // recorded.
  ASSERT_TRUE(stepUntil([&] { return !services_.alerts.empty(); }));
  EXPECT_EQ(services_.alerts.back(), resetAlert("dlg_reset_multiplayer_data_failed"));

  // A stored record of the signed-in player: replaced by a fresh one, and success reported.
  struct Record : MultiplayerRecord {
    Bytes toData() override { return Bytes(52, 0); }
    void initWithData(const Bytes&) override {}
    Bytes mergeWithCurrentData(const Bytes& current, const Bytes&) override { return current; }
    void saveDataToFile() override {}
  } record;
  // The installed record is kept and put back at the end. The local one lives on the stack and
  // must not stay installed after the test returns.
  MultiplayerRecord* keeper = StorageController::multiplayerRecord();
  StorageController::setMultiplayerRecord(&record);
  // Signs in as player "ann", which makes "ann" the owner of the stored record below.
  MatchManager::sharedManager()->gameServiceAvailabilityChanged(true, "ann", false, "", "");
  settleStorage();  // the sign-in's own load of the record is done before a stored one is put in place
  const std::string stored = os::documentsPath("vdms_multiplayer_ann.dat");
  // 52 bytes of 1, encoded, so the file differs from anything built from the local record's zero
  // bytes.
  const std::vector<uint8_t> old = StorageSecure::encodeWithData(std::vector<uint8_t>(52, 1));
  os::writeFileAtomically(stored, old);
  services_.alerts.clear();
  controller()->resetMultiplayerDidPressed(nullptr);
  shownAlert()->pressButton(0);
  ASSERT_TRUE(stepUntil([&] { return !services_.alerts.empty(); }));
  EXPECT_EQ(services_.alerts.back(), resetAlert("dlg_reset_multiplayer_data_success"));
  std::vector<uint8_t> now;
  os::readFile(stored, now);
  // The file's bytes differ from those written above.
  EXPECT_NE(now, old) << "the stored record was deleted and written afresh";
  // Queued storage work finishes while the local record is still installed.
  settleStorage();
  StorageController::setMultiplayerRecord(keeper);
}

TEST_F(StatisticsScreen, AResetDuringTheEntryLoadStaysAndTheStoredCopyGoes) {
  useCloud();
  // From here to the switch back, the globals use a real AppControllerServices in place of the
  // fixture's services_.
  AppControllerServices real;
  launchToMenu("iphone", [](AppGlobals* g) {
    solveRelax(g, 0);
    solveRelax(g, 1);
    // Sync is on before launch, so entering statistics starts a load of the stored copy.
    g->config()->setState(15, 1);
  });
  AppGlobals::setServices(&real);
  bool saved = false;
  StorageController::sharedStorageController()->saveStatisticsWithBlock([&](bool ok) { saved = ok; });
  // `saved` only turns true on a successful save. A failed save leaves the wait to run into its
  // bound.
  ASSERT_TRUE(stepUntil([&] { return saved; }));
  const std::string stored = cloud_ + "/Documents/vdms_statistics.dat";
  ASSERT_TRUE(std::filesystem::exists(stored));

  // Entering starts a load of the stored copy; the reset comes before it completes.
  multiplex()->switchTo(MenuLayer::kStatisticMenu);
  // A hand-made alert with the reset tag is answered with button 0 through the controller's alert
  // handler, as if "Yes" had been pressed.
  controller()->clickedButtonAtIndex(
      [] {
        UIAlertView* a = UIAlertView::alertWithTitle("", "", nullptr, {"Yes"});
        a->setTag(StatisticViewController::kResetStatsAlertTag);
        return a;
      }(),
      0);
  // Lets both the load and the reset finish, in whatever order the threads take.
  settleStorage();
  AppGlobals::setServices(&services_);
  // The reset wins over the load: no solved puzzle and no moves for puzzle 0 remain.
  EXPECT_EQ(globals()->countSolvedPuzzleInMode(0), 0u);
  EXPECT_EQ(globals()->movesForPuzzle(0, 0, 0), 0u);
  std::vector<uint8_t> file;
  ASSERT_TRUE(os::readFile(os::documentsPath("relax00.mvs"), file));
  // Every byte of the best-move file is zero.
  EXPECT_TRUE(std::all_of(file.begin(), file.end(), [](uint8_t b) { return b == 0; })) << "best-move file zeroed";
  EXPECT_FALSE(std::filesystem::exists(stored)) << "the stored copy is deleted";
}

TEST_F(StatisticsScreen, LeavingDuringTheLoadEndsWithoutEffect) {
  useCloud();
  launchToMenu("iphone", [](AppGlobals* g) { g->config()->setState(15, 1); });
  // Switched in without steps, so the load started by entering is still running when the page is
  // left.
  multiplex()->switchTo(MenuLayer::kStatisticMenu);
  auto* page = dynamic_cast<StatisticMenu*>(multiplex()->menuAtIndex(MenuLayer::kStatisticMenu));
  ASSERT_NE(page->statViewController(), nullptr);
  // The reference keeps the view alive after the controller lets it go, so its superview can still
  // be read.
  os::Ref<UIView> view = page->statViewController()->view();
  multiplex()->switchTo(MenuLayer::kOptionsMenu);
  // Leaving drops the controller and takes its view off screen at once.
  EXPECT_EQ(page->statViewController(), nullptr);
  EXPECT_EQ(view->superview(), nullptr);
  settleStorage();
  // The finished load does not bring the controller back.
  EXPECT_EQ(page->statViewController(), nullptr);
}

TEST_F(StatisticsScreen, BackSlidesTheScreenOutThenTheOptionsIn) {
  launchToMenu("iphonex");
  open<StatisticMenu>(MenuLayer::kStatisticMenu);
  EXPECT_EQ(StatisticViewController::interfaceFileName(), "StatisticView-iphonex");
  // The tall phone loads its own interface file, with an 88-point navigation bar.
  EXPECT_EQ(controller()->navigationBar()->frame().size.height, 88);
  os::Ref<UIView> view = controller()->view();
  controller()->backButtonPressed();
  // Six steps later the statistics page is still enabled: the list screen slides out first.
  steps(kSecond / 10);
  EXPECT_EQ(multiplex()->enabledLayer(), MenuLayer::kStatisticMenu);
  steps(kSecond);
  EXPECT_EQ(view->superview(), nullptr);
  // A second later the view is gone and the options page is enabled.
  EXPECT_EQ(multiplex()->enabledLayer(), MenuLayer::kOptionsMenu);
}

TEST_F(StatisticsScreen, TapsReachTheShareDialogOverTheFadedScreen) {
  launchToMenu("iphone", [](AppGlobals* g) { solveRelax(g, 0); });
  auto* page = open<StatisticMenu>(MenuLayer::kStatisticMenu);
  UIButton* share = row(1)->shareButton();
  ASSERT_FALSE(share->isHidden());
  // The share button is what a touch at that point reaches. convertPointToView with null gives
  // window coordinates.
  ASSERT_EQ(window()->touchTarget(share->convertPointToView(CGPointMake(10, 10), nullptr)), share);
  window()->tap(share->convertPointToView(CGPointMake(10, 10), nullptr));
  steps(kSecond);
  // A second after the tap the list screen has faded out completely.
  EXPECT_EQ(controller()->view()->alpha(), 0);
  // Finds the first share dialog among the statistics page's children, or null.
  auto* dialog = dynamic_cast<SocialShareDialog*>([&]() -> CCNode* {
    for (os::Object* child : *page->children())
      if (dynamic_cast<SocialShareDialog*>(child)) return static_cast<CCNode*>(child);
    return nullptr;
  }());
  ASSERT_NE(dialog, nullptr);
  // Row 1 was tapped, and the dialog's share mode is 1.
  EXPECT_EQ(dialog->shareMode(), 1);
  // The cancel button, found in the dialog's menu, is reached through the window as a finger would.
  CCNode* cancel = static_cast<CCNode*>(dialog->buttonMenu()->children()->objectAtIndex(0));
  // The cancel button's centre in GL coordinates, origin bottom left. Flipping y with the window
  // height gives window coordinates: GL y 100 in a 480-point window is window y 380.
  CGPoint gl = cancel->convertToWorldSpace(CGPointMake(cancel->contentSize().width / 2, cancel->contentSize().height / 2));
  CGSize win = CCDirector::sharedDirector()->winSize();
  // With the list faded out, the touch at that point goes to the GL view, so the engine dialog
  // receives it.
  EXPECT_EQ(window()->touchTarget(CGPointMake(gl.x, win.height - gl.y)), glView());
  window()->tap(CGPointMake(gl.x, win.height - gl.y));
  steps(kSecond);
  EXPECT_EQ(dialog->parent(), nullptr);
  // Closing the dialog removes it from the page and fades the list screen back to full.
  EXPECT_EQ(controller()->view()->alpha(), 1);
}

// ---- Language

class LanguageScreen : public SettingsScreens {
 protected:
  LanguageViewController* controller() {
    auto* page = dynamic_cast<LanguageMenu*>(multiplex()->menuAtIndex(MenuLayer::kLanguageMenu));
    // Null when the language page is not that type or has no controller.
    return page ? page->languageViewController() : nullptr;
  }
  int64_t middleRow() { return middleRowOf(controller()->tableView()); }
  std::vector<int64_t> checkedRows() {
    std::vector<int64_t> out;
    // Only cells on screen are counted. Each is taken to be a LanguageTableCell, and it counts
    // when its check icon is not hidden.
    for (UITableViewCell* cell : controller()->tableView()->visibleCells())
      if (!static_cast<LanguageTableCell*>(cell)->checkIcon()->isHidden()) out.push_back(cell->row());
    return out;
  }
};

TEST_F(LanguageScreen, OpensOnTheCurrentLanguageAndAnUnknownOneOnRowZero) {
  launchToMenu("iphone", [](AppGlobals* g) { g->setCurrentLanguage(8); });  // Russian, row 10
  open<LanguageMenu>(MenuLayer::kLanguageMenu);
  // The list opens centred on the current language's row, and only that row is checked.
  EXPECT_EQ(middleRow(), 10);
  EXPECT_EQ(checkedRows(), std::vector<int64_t>{10});
  EXPECT_EQ(controller()->navigationBar()->topItem()->title(), "Язык") << "the title in Russian";
  // convertLanguageIndexToRow maps language 1 to row 0 and language 21 to row 18.
  EXPECT_EQ(LanguageViewController::convertLanguageIndexToRow(1), 0);
  EXPECT_EQ(LanguageViewController::convertLanguageIndexToRow(21), 18);
  EXPECT_EQ(std::string(LanguageViewController::kLanguages[10].name).substr(0, 1), "P") << "a Latin P";
}

TEST_F(LanguageScreen, ChoosingJapaneseRetitlesTheOpenScreen) {
  launchToMenu("ipad");
  open<LanguageMenu>(MenuLayer::kLanguageMenu);
  UITableView* table = controller()->tableView();
  // Row 6 is scrolled to the middle without animation. One step lets the table lay out before the
  // tap.
  table->scrollToRowAtIndexPath(NSIndexPath{0, 6}, UITableViewScrollPosition::Middle, false);
  steps(1);
  // The tap lands 30 points below row 6's top, in table content coordinates converted to the
  // window, as a finger would.
  window()->tap(table->convertPointToView(CGPointMake(100, table->rectForRowAtIndexPath(NSIndexPath{0, 6}).origin.y + 30), nullptr));
  steps(2);
  // Row 6 selects language 10. Title, back button and check mark follow at once, and the choice is
  // stored in the configuration.
  EXPECT_EQ(globals()->getCurrentLanguage(), 10);
  EXPECT_EQ(controller()->navigationBar()->topItem()->title(), globals()->getLocalizeString("language"));
  EXPECT_EQ(controller()->backButton()->title(), globals()->getLocalizeString("menu_back"));
  EXPECT_NE(controller()->backButton()->title(), "Back");
  EXPECT_EQ(checkedRows(), std::vector<int64_t>{6});
  EXPECT_EQ(config()->language(), 10) << "stored at once";
}

TEST_F(LanguageScreen, TallPhoneKeepsItsBarTitle) {
  launchToMenu("iphonex");
  open<LanguageMenu>(MenuLayer::kLanguageMenu);
  EXPECT_EQ(LanguageViewController::interfaceFileName(), "LanguageView-iphonex");
  // The tall phone's bar shows no title here.
  EXPECT_EQ(controller()->navigationBar()->topItem()->title(), "");
  CGRect table = controller()->tableView()->frame();
  // The table runs from 88 points down to 812 - 34 = 778.
  EXPECT_EQ(table.origin.y, 88);
  EXPECT_EQ(table.origin.y + table.size.height, 812 - 34);
}

TEST_F(LanguageScreen, ArrowStripsFadeInAfterRestAndGoOnDragging) {
  launchToMenu("iphone", [](AppGlobals* g) { g->setCurrentLanguage(10); });  // Japanese, row 6: rows above and below
  open<LanguageMenu>(MenuLayer::kLanguageMenu);
  UITableView* table = controller()->tableView();
  // A point 150 points below the visible top, converted to window coordinates.
  CGPoint middle = table->convertPointToView(CGPointMake(100, table->contentOffset().y + 150), nullptr);
  // A drag, then rest: nothing for 2.1 s, then a 1 s fade to full.
  std::vector<os::ScriptCommand> commands;
  std::string error;
  // A 0.5 s upward drag of 40 points from that point, parsed now and run below.
  ASSERT_TRUE(os::HeadlessRunner::parseScript("drag " + std::to_string(middle.x) + " " + std::to_string(middle.y) +
                                                  " " + std::to_string(middle.x) + " " + std::to_string(middle.y - 40) +
                                                  " 0.5\n",
                                              commands, error));
  steps(2 * kSecond);  // earlier strips, if any, are up by now
  ASSERT_NE(controller()->overlayUP(), nullptr);
  runner().execute(commands[0]);
  // The drag removes both strips at once.
  EXPECT_EQ(controller()->overlayUP(), nullptr) << "dragging removes both at once";
  EXPECT_EQ(controller()->overlayDown(), nullptr);
  // Waits until the table has stopped both dragging and decelerating.
  ASSERT_TRUE(stepUntil([&] { return !table->isDecelerating() && !table->isDragging(); }));
  steps(kSecond);  // the idle second
  steps(1);
  ASSERT_NE(controller()->overlayUP(), nullptr);
  ASSERT_NE(controller()->overlayDown(), nullptr);
  // 61 steps after rest the strips exist but are clear.
  EXPECT_EQ(controller()->overlayUP()->presentationAlpha(), 0);
  // 64 more steps make 125 since rest, about 2.08 s, just short of the 2.1 s at which the fade
  // starts.
  steps(kSecond + kSecond / 10 - 2);
  EXPECT_EQ(controller()->overlayDown()->presentationAlpha(), 0) << "still clear 2.1 s after rest";
  // 30 more make 155 steps, about 2.58 s, partway through the fade.
  steps(kSecond / 2);
  EXPECT_GT(controller()->overlayDown()->presentationAlpha(), 0.2);
  EXPECT_LT(controller()->overlayDown()->presentationAlpha(), 1);
  // 32 more make 187 steps, about 3.12 s, past the 3.1 s at which the fade ends.
  steps(kSecond / 2 + 2);
  EXPECT_EQ(controller()->overlayDown()->presentationAlpha(), 1) << "opaque 1 s later";
}

// ---- Themes

class ThemeScreen : public SettingsScreens {
 protected:
  ThemeSelectViewController* controller() {
    auto* page = dynamic_cast<ThemesMenu*>(multiplex()->menuAtIndex(MenuLayer::kThemesMenu));
    // Null when the themes page is not that type or has no controller.
    return page ? page->themeSelectViewController() : nullptr;
  }
  int64_t middleRow() { return middleRowOf(controller()->tableView()); }
  std::vector<double> checkAlphas() {
    std::vector<double> out;
    // Alphas of the visible check icons, in the order the table gives its visible cells.
    for (UITableViewCell* cell : controller()->tableView()->visibleCells())
      out.push_back(static_cast<ThemeSelectTableCell*>(cell)->themeCheckIcon()->alpha());
    return out;
  }
};

TEST_F(ThemeScreen, OpensOnTheCurrentThemeAndAChoiceIsStoredAtOnce) {
  // Sets the stored theme with SQL before launch, so the application reads theme 7 on starting.
  launchToMenu("iphone", [this](AppGlobals*) { execUsers("UPDATE config SET theme=7"); });
  open<ThemesMenu>(MenuLayer::kThemesMenu);
  EXPECT_EQ(middleRow(), 7);
  EXPECT_EQ(controller()->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 7}) != nullptr, true);
  auto* seven = static_cast<ThemeSelectTableCell*>(controller()->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 7}));
  EXPECT_EQ(seven->themeCheckIcon()->alpha(), 1.0);
  // Row 7 shows the name keyed "str_theme_08", the row number plus one.
  EXPECT_EQ(seven->themeName()->text(), globals()->getLocalizeString("str_theme_08"));

  // The same theme again: the sheets stay, the list is marked again.
  controller()->didSelectRowAtIndexPath(controller()->tableView(), NSIndexPath{0, 7});
  EXPECT_EQ(config()->theme(), 7);
  controller()->didSelectRowAtIndexPath(controller()->tableView(), NSIndexPath{0, 8});
  EXPECT_EQ(config()->theme(), 8);
  EXPECT_EQ(middleRow(), 8);
  // Reread from the database, so the check reads the stored choice.
  globals()->initializeConfiguration();
  EXPECT_EQ(config()->theme(), 8) << "stored";

  // With the themes page's menu level at 0, back leads to the options page.
  multiplex()->menuAtIndex(MenuLayer::kThemesMenu)->setMenuLevel(0);
  controller()->backButtonPressed();
  steps(kSecond);
  EXPECT_EQ(multiplex()->enabledLayer(), MenuLayer::kOptionsMenu);
}

TEST_F(ThemeScreen, TheNoticeOpensOnThirteenAndReturnsToTheMainMenu) {
  launchToMenu("ipad");
  // Set before opening, so the page opens on row 13 and back leads to the main menu.
  globals()->bNewThemeNotificationPressed = true;
  open<ThemesMenu>(MenuLayer::kThemesMenu);
  // As near the middle as the list's end allows.
  UITableView* table = controller()->tableView();
  // Row 13 cannot be centred, so the list stops at its largest offset with row 13 still visible.
  EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y);
  EXPECT_NE(table->cellForRowAtIndexPath(NSIndexPath{0, 13}), nullptr);
  controller()->backButtonPressed();
  steps(kSecond);
  EXPECT_EQ(multiplex()->enabledLayer(), MenuLayer::kMainMenu);
  // Going back clears the notice flag.
  EXPECT_FALSE(globals()->bNewThemeNotificationPressed);
}

// A stored theme the game does not have is read as the default theme: the list opens at its top with theme 0
// checked.
TEST_F(ThemeScreen, AStoredThemeOutsideTheListIsTheDefaultTheme) {
  launchToMenu("iphone5", [this](AppGlobals*) { execUsers("UPDATE config SET theme=14"); });
  // Theme 14 is read as theme 0 as soon as the configuration is loaded.
  EXPECT_EQ(config()->theme(), 0);
  open<ThemesMenu>(MenuLayer::kThemesMenu);
  EXPECT_EQ(ThemeSelectViewController::interfaceFileName(), "ThemeSelectView");
  EXPECT_EQ(controller()->tableView()->contentOffset().y, 0);
  std::vector<double> alphas = checkAlphas();
  ASSERT_FALSE(alphas.empty());
  // At offset 0 the visible cells are rows 0, 1 and so on. Row 0's check is at full alpha and
  // every other row's is at 0.2.
  for (size_t row = 0; row < alphas.size(); ++row) EXPECT_EQ(alphas[row], row == 0 ? 1.0 : 0.2) << row;
  // Theme 14 has no name.
  EXPECT_EQ(ThemeSelectViewController::getThemeName(14), std::nullopt);
}

// ---- Credits

TEST_F(SettingsScreens, AutoScrollingMoveRules) {
  launchToMenu("iphone");
  CCNode* item = CCNode::node();
  item->setContentSize(CGSizeMake(100, 200));
  // One 100 × 200 item with 10 points of space; H is the layer's resulting height.
  AutoScrolling* layer = AutoScrolling::autoScrollingWithItems({item});
  layer->setSpace(10);
  const double H = layer->contentSize().height;
  struct Case {
    bool quick;
    double from, by, to;
  } cases[] = {
      {true, 190, 15, 0},             // run out past the top: back at 0
      {false, 190, 15, -H},           // without quick rescroll: one layer height lower
      {true, 50, 20, 70},             // an ordinary step
      {true, -H - 5, -5, -H - 10 + H + 200},  // dragged down past the bottom: up by H plus its height
      {true, -H, -5, -H - 5},         // not yet past the space
  };
  // Each case sets the rescroll mode and the item's y, moves once, and checks the new y. x must
  // stay at 7 every time.
  for (const Case& c : cases) {
    layer->setShouldQuickRescroll(c.quick);
    item->setPosition(CGPointMake(7, c.from));
    layer->move(c.by);
    EXPECT_DOUBLE_EQ(item->position().y, c.to) << c.from << " by " << c.by;
    EXPECT_EQ(item->position().x, 7);
  }
}

class CreditsTitle : public SettingsScreens, public ::testing::WithParamInterface<std::pair<const char*, int>> {};

TEST_P(CreditsTitle, OffsetAndRolling) {
  auto [device, offset] = GetParam();
  launchToMenu(device);
  auto* credits = open<CreditsMenu>(MenuLayer::kCreditsMenu);
  ASSERT_NE(credits, nullptr);
  // Child tag 1 of the info node is the title, placed `offset` points below the node's origin.
  CCNode* title = credits->info()->getChildByTag(1);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->position().y, -offset);
  float begin = credits->beginScroll();
  // The info node starts at the page's begin-scroll position.
  EXPECT_EQ(credits->info()->position().y, begin);
  steps(2 * kSecond);
  // Still at the start after 120 more steps.
  EXPECT_EQ(credits->info()->position().y, begin) << "still before 3 s";
  steps(kSecond + 2);
  float rolling = credits->info()->position().y;
  steps(kSecond);
  // Over the next 60 steps it rises 32 points, give or take one.
  EXPECT_NEAR(credits->info()->position().y, rolling + 32, 1) << "32 points a second";
}

// Each pair is a device class and the title offset its credits page uses.
INSTANTIATE_TEST_SUITE_P(Devices, CreditsTitle,
                         ::testing::Values(std::pair{"iphone5", 108}, std::pair{"iphone", 66}, std::pair{"ipad", 192}));

TEST_F(SettingsScreens, CreditsLinkButtonsAreServedBeforeTheRollingLayer) {
  launchToMenu("iphone");
  auto* credits = open<CreditsMenu>(MenuLayer::kCreditsMenu);
  steps(kSecond);
  // The link menu comes from the credits page. Its first item is the one tapped below.
  auto* links = dynamic_cast<CCMenu*>(credits->linkMenu());
  ASSERT_NE(links, nullptr);
  CCNode* eula = static_cast<CCNode*>(links->children()->objectAtIndex(0));
  // Roll the link menu into view, then hold the list still.
  credits->autoScrolling()->move(300);
  CGPoint gl = eula->convertToWorldSpace(CGPointMake(eula->contentSize().width / 2, eula->contentSize().height / 2));
  CGSize win = CCDirector::sharedDirector()->winSize();
  // The item's centre must be on screen and below the top 44 points in GL terms before it is
  // tapped.
  ASSERT_GT(gl.y, 0);
  ASSERT_LT(gl.y, win.height - 44);
  // Tapped in window coordinates, y flipped. The link menu takes the touch before the rolling
  // layer does.
  window()->tap(CGPointMake(gl.x, win.height - gl.y));
  steps(2);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].back(), "https://www.example.org/vardle/eula");

  // Anywhere else: the list pauses 1.5 s after the touch began.
  float y = credits->info()->position().y;
  // A tap away from the links reaches the rolling layer and pauses it.
  window()->tap(CGPointMake(20, win.height / 2 + 100));
  steps(kSecond);
  // Still held a second after the touch began; moving again a second later, inside 1.5 s of
  // further frames.
  EXPECT_EQ(credits->info()->position().y, y);
  steps(kSecond);
  EXPECT_GT(credits->info()->position().y, y);
}

// ---- The title background's decoration keeps clear of every control and list

// A pixel of one of the loose blocks the background could show: a blue or red block, or a light wood one. The
// table, its grain and the light on it have none of these colours.
bool blockColour(const uint8_t* p) {
  // RGBA bytes; only red, green and blue are read.
  int r = p[0], g = p[1], b = p[2];
  // The first test catches blue blocks, the second red ones with green and blue under half of red,
  // the third light wood. (200, 60, 50) passes the second.
  return b > r + 25 || (r > 150 && g * 2 < r && b * 2 < r) || (r > 200 && g > 150);
}

struct Place {
  std::string what;
  // Also in window coordinates once converted, so engine and view controls compare directly.
  CGRect frame;  // points, origin top left
};

// The controls of the screen: the engine's menu items and the list screens' tables and buttons.
void engineControls(CCNode* node, double height, std::vector<Place>& out) {
  // An invisible node hides its whole subtree, so nothing below it is collected.
  if (!node || !node->visible()) return;
  if (dynamic_cast<CCMenuItem*>(node)) {
    CGSize size = node->contentSize();
    // Two opposite corners go into world (GL) space. y is then flipped with the window height, and
    // min, max and fabs keep the rectangle right under any flip. Corners (10, 20) and (110, 64) at
    // height 480 give (10, 416) 100 × 44.
    CGPoint a = node->convertToWorldSpace(CGPointZero);
    CGPoint b = node->convertToWorldSpace(CGPointMake(size.width, size.height));
    out.push_back({"menu item", CGRectMake(std::min(a.x, b.x), height - std::max(a.y, b.y), std::fabs(b.x - a.x),
                                           std::fabs(b.y - a.y))});
    return;  // a toggle's pictures are items too
  }
  if (node->children()) {
    for (os::Object* child : *node->children()) engineControls(static_cast<CCNode*>(child), height, out);
  }
}

void viewControls(UIView* view, std::vector<Place>& out) {
  // A hidden or nearly clear view, with everything inside it, is skipped.
  if (!view || view->isHidden() || view->alpha() < 0.01) return;
  if (dynamic_cast<UITableView*>(view)) {
    out.push_back({"list", view->convertRectToView(view->bounds(), nullptr)});
    return;  // its rows and check marks lie inside
  }
  // A button is recorded and its subviews are still searched.
  if (dynamic_cast<UIButton*>(view)) out.push_back({"button", view->convertRectToView(view->bounds(), nullptr)});
  for (const auto& sub : view->subviews()) viewControls(sub.get(), out);
}

// Whether two frames share more than an edge.
bool overlap(CGRect a, CGRect b) {
  constexpr double kSlack = 1e-3;
  // Strict comparisons with 1e-3 of slack, so frames that only touch, or overlap by rounding, do
  // not count.
  return a.origin.x < b.origin.x + b.size.width - kSlack && b.origin.x < a.origin.x + a.size.width - kSlack &&
         a.origin.y < b.origin.y + b.size.height - kSlack && b.origin.y < a.origin.y + a.size.height - kSlack;
}
bool inside(CGRect inner, CGRect outer) {
  constexpr double kSlack = 1e-3;
  // Lets a frame stick out by up to 1e-3 on any side and still count as inside.
  return inner.origin.x >= outer.origin.x - kSlack && inner.origin.y >= outer.origin.y - kSlack &&
         inner.origin.x + inner.size.width <= outer.origin.x + outer.size.width + kSlack &&
         inner.origin.y + inner.size.height <= outer.origin.y + outer.size.height + kSlack;
}
std::string describe(const Place& c) {
  return os::format("%s at (%g, %g) %g x %g", c.what.c_str(), c.frame.origin.x, c.frame.origin.y, c.frame.size.width,
                    c.frame.size.height);
}

class TitleDecoration : public SettingsScreens, public ::testing::WithParamInterface<const char*> {};

TEST_P(TitleDecoration, ControlsKeepApartOnScreenAndOverNoPaintedBlock) {
  const char* device = GetParam();
  // Puzzle 0 is solved, so the statistics rows show share buttons.
  launchToMenu(device, [](AppGlobals* g) { solveRelax(g, 0); });
  os::Image* background =
      os::Image::imageWithContentsOfFile(os::pathForResource(MenuScene::titleBackgroundName(), "", ""));
  ASSERT_NE(background, nullptr) << MenuScene::titleBackgroundName();
  CGSize size = CCDirector::sharedDirector()->winSize();
  const CGRect screenFrame = CGRectMake(0, 0, size.width, size.height);
  // Image pixels per point. A 640-pixel image on a 320-point screen gives 2.
  const double k = background->pixelsWide() / size.width;  // pixels a point
  auto blockPixelsIn = [&](CGRect r) {
    int wide = background->pixelsWide();
    // floor on the near edges and ceil on the far ones take in pixels a frame only partly covers.
    // Clamping keeps the range inside the image.
    int x0 = std::max(0, static_cast<int>(std::floor(r.origin.x * k)));
    int y0 = std::max(0, static_cast<int>(std::floor(r.origin.y * k)));
    int x1 = std::min(wide, static_cast<int>(std::ceil((r.origin.x + r.size.width) * k)));
    int y1 = std::min(background->pixelsHigh(), static_cast<int>(std::ceil((r.origin.y + r.size.height) * k)));
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      // Four bytes a pixel, row by row. Image row 0 matches the top of the screen, since frames
      // have their origin top left.
      for (int x = x0; x < x1; ++x) n += blockColour(&background->pixels()[(static_cast<size_t>(y) * wide + x) * 4]);
    }
    return n;
  };
  const std::pair<const char*, uint32_t> kScreens[] = {
      {"main menu", MenuLayer::kMainMenu},       {"options", MenuLayer::kOptionsMenu},
      {"statistics", MenuLayer::kStatisticMenu}, {"language list", MenuLayer::kLanguageMenu},
      {"theme list", MenuLayer::kThemesMenu},    {"match lobby", MenuLayer::kMatchMenu},
  };
  for (const auto& [screen, index] : kScreens) {
    // Any page type is accepted here. A further second lets list screens come in before their
    // controls are collected.
    open<CCNode>(index);
    steps(kSecond);
    std::vector<Place> all;
    // Engine menu items from the running scene and views from the window go into one list.
    engineControls(CCDirector::sharedDirector()->runningScene(), size.height, all);
    viewControls(window(), all);
    std::vector<Place> shown;  // a page that slid away lies outside the screen
    for (const Place& c : all) {
      // Only controls at least partly on screen are kept.
      if (overlap(c.frame, screenFrame)) shown.push_back(c);
    }
    // Every screen listed must show at least one control.
    EXPECT_FALSE(shown.empty()) << screen;
    for (size_t i = 0; i < shown.size(); ++i) {
      std::string where = std::string(device) + ", " + screen + ": " + describe(shown[i]);
      // Each kept control must cover no block pixel, lie wholly on screen, and overlap no later
      // control in the list.
      EXPECT_EQ(blockPixelsIn(shown[i].frame), 0) << where << " lies over a painted block";
      EXPECT_TRUE(inside(shown[i].frame, screenFrame)) << where << " leaves the screen";
      for (size_t j = i + 1; j < shown.size(); ++j) {
        EXPECT_FALSE(overlap(shown[i].frame, shown[j].frame)) << where << " overlaps " << describe(shown[j]);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, TitleDecoration, ::testing::Values("iphone", "iphone5", "iphonex", "ipad"));

// ---- The five screens on the four device classes, for a look by eye.

class SettingsShots : public SettingsScreens, public ::testing::WithParamInterface<const char*> {};

// Pictures only; nothing is checked beyond the screenshot commands succeeding.
TEST_P(SettingsShots, FiveScreens) {
  const char* device = GetParam();
  // In English: the language list opens at its top, with the Thai, Chinese, Japanese and Korean names in view.
  launchToMenu(device, [](AppGlobals* g) {
    solveRelax(g, 0);
    solveRelax(g, 1);
  });
  open<OptionsMenu>(MenuLayer::kOptionsMenu);
  shot("options", device);
  open<StatisticMenu>(MenuLayer::kStatisticMenu);
  shot("statistics", device);
  open<LanguageMenu>(MenuLayer::kLanguageMenu);
  // Four more seconds on the language list before its picture.
  steps(4 * kSecond);
  shot("language", device);
  open<ThemesMenu>(MenuLayer::kThemesMenu);
  shot("themes", device);
  open<CreditsMenu>(MenuLayer::kCreditsMenu);
  // Five more seconds, past the credits' 3 s hold, so the list has begun rolling in the picture.
  steps(5 * kSecond);
  shot("credits", device);
}

INSTANTIATE_TEST_SUITE_P(Devices, SettingsShots, ::testing::Values("iphone", "iphone5", "iphonex", "ipad"));

}  // namespace
}  // namespace app_test
