// The menu scene on the in-process application: page levels through the slides, the main menu's layout and first
// start, and the mode menus' redirections.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/Deployment.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Match/GameServiceClient.h"
#include "Classes/Menu/Lists/ListBrowserMenu.h"
#include "Classes/Menu/Match/MatchMenu.h"
#include "Classes/Menu/MultiplexMenu.h"
#include "Classes/Menu/Scene/MainMenu.h"
#include "Classes/Menu/Scene/MenuScene.h"
#include "Classes/Menu/Scene/PlayMenu.h"
#include "Classes/Menu/Scene/PuzzleModeMenu.h"
#include "Classes/Menu/Scene/TutorialModeMenu.h"
#include "Classes/Menu/Settings/OptionsMenu.h"
#include "Classes/Menu/VardleModeMenu.h"
#include "Classes/Play/Game.h"
#include "Classes/Play/IngameTutorial.h"
#include "Classes/Services/DailyRewardDialog.h"
#include "Classes/Services/RatingDialogView.h"
#include "Classes/Services/RetentionManager.h"
#include "Classes/Storage/StorageController.h"
#include "Classes/Storage/StorageSecure.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCMenuItem.h"
#include "engine/graphics/CCMenuItemToggle.h"
#include "engine/platform/EAGLView.h"
#include "os/app/HeadlessRunner.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Paths.h"
#include "os/foundation/UserDefaults.h"
#include "os/foundation/WorkQueue.h"
#include "os/services/desktop/URLOpener.h"
#include "os/ui/UIAlertView.h"
#include "os/ui/UIWindow.h"
#include "tests/Classes/App/AppFixture.h"

namespace app_test {
namespace {

// kSecond / 2 is 30 steps and 2 * kSecond is 120.
constexpr int64_t kSecond = 60;  // steps

// prepare writes the documents by starting the app once and dropping its globals; a test then
// launches the app from those documents and runs it to the menu scene.
class MenuSceneTest : public AppTest {
 protected:
  // Prepares the documents for a start: `firstStart` leaves "did_first_started" out; `savedVersion` writes the
  // running version first (a second start), else none is saved (a fresh installation).
  void prepare(bool firstStart, bool savedVersion) {
    // The globals are brought up so the saved version and database can be set as a real start
    // would leave them; purging them afterwards makes the launch build new ones from the
    // documents.
    AppGlobals* globals = start();
    if (savedVersion) globals->updateSavedGameVersion();
    // The start made the saved games this version's: none is saved for a fresh installation, in version.dat nor in
    // the rows.
    if (!savedVersion) {
      // Both the file and the config rows' version are cleared, so the launch finds no saved
      // version in either place.
      os::removeFile(os::documentsPath("version.dat"));
      sqlite3_exec(globals->usersDB(), "UPDATE config SET config_version=0", nullptr, nullptr, nullptr);
    }
    // The hook runs while the globals are still alive, before they are purged.
    prepareMore(globals);
    AppGlobals::purgeSharedAppGlobals();
    if (!firstStart) {
      // Synchronized at once, so the launch reads the flag from the stored defaults.
      os::UserDefaults::standardUserDefaults()->setBool(true, "did_first_started");
      os::UserDefaults::standardUserDefaults()->synchronize();
    }
  }
  virtual void prepareMore(AppGlobals*) {}

  // Launches and runs until the menu scene has entered and its page has slid in.
  void launchToMenu(const std::string& device = "iphone") {
    useDevice(device);
    launch();
    ASSERT_TRUE(runUntilMenu());
    // Two seconds of steps let the menu's entry slide finish before a test looks at positions.
    steps(2 * kSecond);
  }

  static MultiplexMenu* multiplex() { return MenuScene::runningMultiplex(); }
  // Pages by index: 0 main, 1 play, 2 puzzle mode; the casts answer null when a page is of another
  // class.
  static MenuLayer* page(uint32_t index) { return multiplex()->menuAtIndex(index); }
  static MainMenu* mainMenu() { return dynamic_cast<MainMenu*>(page(0)); }
  static PlayMenu* playMenu() { return dynamic_cast<PlayMenu*>(page(1)); }
  static PuzzleModeMenu* puzzleModeMenu() { return dynamic_cast<PuzzleModeMenu*>(page(2)); }
  static AppGlobals* globals() { return AppGlobals::sharedAppGlobals(); }
  void slide() { steps(kSecond / 2); }
  // menuAtIndex makes a page when first asked, so reading all 16 levels makes every page.
  std::vector<int32_t> levels() {
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < 16; ++i) out.push_back(page(i)->menuLevel());
    return out;
  }
};

TEST_F(MenuSceneTest, LevelsFollowForwardBackForward) {
  prepare(false, true);
  launchToMenu();
  ASSERT_NE(multiplex(), nullptr);
  EXPECT_EQ(multiplex()->enabledLayer(), 0u);
  EXPECT_EQ(mainMenu()->menuLevel(), 0);
  EXPECT_EQ(mainMenu()->position().x, 0);

  mainMenu()->playButtonDidPress(nullptr);
  slide();
  EXPECT_EQ(multiplex()->enabledLayer(), 1u);
  EXPECT_EQ(mainMenu()->menuLevel(), 1);
  EXPECT_EQ(playMenu()->menuLevel(), 0);
  EXPECT_EQ(playMenu()->position().x, 0);

  playMenu()->backButtonPressed(nullptr);
  slide();
  EXPECT_EQ(multiplex()->enabledLayer(), 0u);
  EXPECT_EQ(mainMenu()->menuLevel(), 0);
  EXPECT_EQ(playMenu()->menuLevel(), -1);

  mainMenu()->playButtonDidPress(nullptr);
  slide();
  EXPECT_EQ(playMenu()->menuLevel(), 0) << "each entry from the right ends at level 0";
  EXPECT_EQ(mainMenu()->menuLevel(), 1);
}

TEST_F(MenuSceneTest, StartOnTheMatchMenuComesBackThroughThePuzzleModeMenu) {
  prepare(false, true);
  launchToMenu();
  // Config state 13 is raised first so the match menu's clearing of it can be seen.
  globals()->config()->setState(13, 1);
  globals()->setStartMenu(12);
  globals()->setBackFromMatchMenu(2);
  // A new scene built with start menu 12 puts the pages on the path 0, 2, 12 at level 1 and the
  // play menu at -1 before it runs.
  MenuScene* scene = MenuScene::node();
  auto* m = dynamic_cast<MultiplexMenu*>(scene->getChildByTag(MenuScene::kMultiplexTag));
  EXPECT_EQ(m->enabledLayer(), 12u);
  for (uint32_t i : {0u, 2u, 12u}) EXPECT_EQ(m->menuAtIndex(i)->menuLevel(), 1) << i;
  EXPECT_EQ(m->menuAtIndex(1)->menuLevel(), -1);
  CCDirector::sharedDirector()->replaceScene(scene);
  steps(2);
  EXPECT_EQ(page(12)->position().x, -320) << "the match menu enters from the left";
  slide();
  EXPECT_EQ(page(12)->menuLevel(), 0);
  EXPECT_EQ(globals()->config()->getState(13), 0) << "the match menu clears the tutorial's due state";

  // Back goes to page 2 because backFromMatchMenu was 2, and the value is reset to 0 on the way.
  dynamic_cast<MatchMenu*>(page(12))->backButtonPressed(nullptr);
  slide();
  steps(1);
  EXPECT_EQ(multiplex()->enabledLayer(), 2u);
  EXPECT_EQ(page(2)->menuLevel(), 0);
  EXPECT_EQ(globals()->backFromMatchMenu(), 0u);
  puzzleModeMenu()->backButtonPressed(nullptr);
  slide();
  EXPECT_EQ(multiplex()->enabledLayer(), 0u);
  EXPECT_EQ(mainMenu()->menuLevel(), 0);
  // Start menu goes back to 0 so a scene built later in the run does not open on the match menu.
  globals()->setStartMenu(0);
}

TEST_F(MenuSceneTest, MainMenuLayoutByDeviceClass) {
  struct Case {
    const char* device;
    double titleY, menuY, spacing;
    int32_t socialY;
  };
  for (Case c : {Case{"iphone", 370, 1.05 * 480 / 2, 40, -166}, Case{"iphone5", 425, 1.05 * 568 / 2, 40, -166},
                 Case{"iphonex", 612, 812 / 2.0, 50, -257}, Case{"ipad", 760, 1024 / 2.0, 80, -332}}) {
    useDevice(c.device);
    // layout reads only the current device profile, so each device is checked before any launch:
    // iphone's menuY is 1.05 * 480 / 2 = 252.
    MainMenu::Layout l = MainMenu::layout();
    EXPECT_EQ(l.titleY, c.titleY) << c.device;
    EXPECT_EQ(l.menuY, c.menuY) << c.device;
    EXPECT_EQ(l.spacing, c.spacing) << c.device;
    EXPECT_EQ(l.socialY, c.socialY) << c.device;
  }
  prepare(false, true);
  launchToMenu("ipad");
  CCNode* buttons = mainMenu()->getChildByTag(MainMenu::kButtonMenuTag);
  ASSERT_NE(buttons, nullptr);
  // On the iPad the button menu sits at (384, 512), half of 768 by 1024, and the options item 160
  // below it, twice the iPad spacing of 80.
  EXPECT_EQ(buttons->position(), CGPointMake(384, 512));
  EXPECT_EQ(buttons->getChildByTag(MainMenu::kOptionsTag)->position(), CGPointMake(0, -160));
  EXPECT_EQ(mainMenu()->getChildByTag(MainMenu::kTitleTag)->position(), CGPointMake(384, 760));
  EXPECT_NE(mainMenu()->getChildByTag(MainMenu::kQuickLangMenuTag)->getChildByTag(MainMenu::kFlagTag), nullptr);

  // The social button opens the maker's web page through the URL opener, which records it here.
  os::URLOpener::setRecording(true);
  os::URLOpener::clearRecorded();
  mainMenu()->fbButtonDidPress(nullptr);
  // The recorded list holds only the web address; the app address is refused and returns false.
  EXPECT_EQ(os::URLOpener::recorded(), std::vector<std::string>{Deployment::makerPageWebAddress()});
  EXPECT_FALSE(os::URLOpener::open(Deployment::makerPageAppAddress())) << "other schemes are refused";
}

TEST_F(MenuSceneTest, FlagNamesAndTheDailyRewardIcon) {
  EXPECT_EQ(MainMenu::flagImageName(0), "lang_us.png");
  // Among the values checked only 4 gives the French flag; the others, -1 included, give the US
  // flag.
  for (int64_t language : {1, 14, 16, 22, -1}) EXPECT_EQ(MainMenu::flagImageName(language), "lang_us.png");
  EXPECT_EQ(MainMenu::flagImageName(4), "lang_fr.png");

  prepare(false, true);
  launchToMenu();
  CCNode* quick = mainMenu()->getChildByTag(MainMenu::kQuickLangMenuTag);
  ASSERT_NE(quick, nullptr);
  os::NotificationCenter::defaultCenter()->postNotification(RetentionManager::kRewardNotification);
  CCNode* icon = quick->getChildByTag(MainMenu::kDailyRewardIconTag);
  ASSERT_NE(icon, nullptr);
  // A second notification during the same entry adds no second icon.
  os::NotificationCenter::defaultCenter()->postNotification(RetentionManager::kRewardNotification);
  EXPECT_EQ(quick->getChildByTag(MainMenu::kDailyRewardIconTag), icon) << "once per entry";
  // Pressed: the reward dialog over the menu and the icon gone; a second press replaces the open dialog.
  mainMenu()->dailyRewardDidPress(icon);
  auto* dialog = dynamic_cast<DailyRewardDialog*>(mainMenu()->getChildByTag(MainMenu::kDailyRewardDialogTag));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->zOrder(), 255);
  EXPECT_FALSE(icon->visible());
  mainMenu()->dailyRewardDidPress(icon);
  EXPECT_NE(mainMenu()->getChildByTag(MainMenu::kDailyRewardDialogTag), dialog);
  // Counting the dialog children shows the second press replaced the dialog instead of stacking
  // another.
  int dialogs = 0;
  for (os::Object* child : *mainMenu()->children())
    if (dynamic_cast<DailyRewardDialog*>(child)) ++dialogs;
  EXPECT_EQ(dialogs, 1);
  // The dialog is removed so the menu's later entries start without it.
  mainMenu()->removeChildByTag(MainMenu::kDailyRewardDialogTag, true);

  // Back from the play menu without a language change: the same flag menu, icon and all.
  mainMenu()->playButtonDidPress(nullptr);
  slide();
  playMenu()->backButtonPressed(nullptr);
  slide();
  EXPECT_EQ(mainMenu()->getChildByTag(MainMenu::kQuickLangMenuTag), quick);
  EXPECT_NE(quick->getChildByTag(MainMenu::kDailyRewardIconTag), nullptr);

  // A language change: rebuilt on the next entry, without the icon.
  mainMenu()->playButtonDidPress(nullptr);
  slide();
  // The language changes while the play menu shows; on the way back the quick menu is rebuilt for
  // language 4 and has no icon.
  globals()->setCurrentLanguage(4);
  playMenu()->backButtonPressed(nullptr);
  slide();
  CCNode* rebuilt = mainMenu()->getChildByTag(MainMenu::kQuickLangMenuTag);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(mainMenu()->currentLangIndex(), 4);
  EXPECT_EQ(rebuilt->getChildByTag(MainMenu::kDailyRewardIconTag), nullptr);
}

TEST_F(MenuSceneTest, FirstStartWithoutOldFilesSlidesTheButtonsInOnce) {
  prepare(true, false);
  useDevice("iphone");
  launch();
  ASSERT_TRUE(runUntilMenu());
  steps(2 * kSecond);
  EXPECT_FALSE(globals()->firstStart());
  EXPECT_TRUE(os::UserDefaults::standardUserDefaults()->boolForKey("did_first_started"));
  EXPECT_TRUE(page(1)->isInit());
  // The layer stays at x 0 while its button menu ends at 160, the iphone screen's centre.
  EXPECT_EQ(mainMenu()->position().x, 0) << "the layer itself never slid";
  EXPECT_EQ(mainMenu()->menu()->position().x, 160);
  EXPECT_EQ(mainMenu()->menuLevel(), 0);
  EXPECT_EQ(os::UserDefaults::standardUserDefaults()->integerForKey(RatingDialogView::kEventCountKey), 1);
  EXPECT_EQ(globals()->savedGameVersion(), globals()->getAppIntVersion());
  EXPECT_EQ(UIWindow::shownAlert(), nullptr);

  // First start is raised only for this scene and lowered after, so the flag does not carry into
  // later checks.
  globals()->setFirstStart(true);
  MenuScene* scene = MenuScene::node();
  auto* m = dynamic_cast<MultiplexMenu*>(scene->getChildByTag(MenuScene::kMultiplexTag));
  EXPECT_FALSE(m->menuAtIndex(1)->isInit()) << "on a first start the scene leaves the pages to the main menu";
  globals()->setFirstStart(false);
}

// The scene makes the main menu; the mode menus and the options are made to read the game's state, their items
// waiting; every other page is made, and every page built, when first needed.
TEST_F(MenuSceneTest, PagesAreMadeAndBuiltWhenFirstNeeded) {
  prepare(false, true);
  launchToMenu();
  MultiplexMenu* m = multiplex();
  ASSERT_NE(m->madeMenuAtIndex(0), nullptr);
  EXPECT_TRUE(m->madeMenuAtIndex(0)->isInit());
  // Of pages 1 to 15 only play, puzzle mode and options are made up front, and none of them built;
  // index 16 is past the last page and is never made.
  for (uint32_t i = 1; i < 16; ++i) {
    bool readsState = i == MenuLayer::kPlayMenu || i == MenuLayer::kPuzzleModeMenu || i == MenuLayer::kOptionsMenu;
    MenuLayer* made = m->madeMenuAtIndex(i);
    EXPECT_EQ(made != nullptr, readsState) << i;
    if (made) {
      EXPECT_FALSE(made->isInit()) << i;
    }
  }
  EXPECT_EQ(m->madeMenuAtIndex(16), nullptr);
  EXPECT_EQ(m->menuAtIndex(16), nullptr);

  // Shown through a slide, or switched to.
  mainMenu()->playButtonDidPress(nullptr);
  slide();
  EXPECT_EQ(m->currentMenu(), m->madeMenuAtIndex(MenuLayer::kPlayMenu));
  EXPECT_TRUE(playMenu()->isInit());
  for (uint32_t page : {MenuLayer::kTutorialModeMenu, MenuLayer::kCreditsMenu, MenuLayer::kMatchMenu}) {
    m->switchTo(page);
    MenuLayer* made = m->madeMenuAtIndex(page);
    ASSERT_NE(made, nullptr) << page;
    EXPECT_TRUE(made->isInit()) << page;
    EXPECT_EQ(m->currentMenu(), made) << page;
    slide();
  }

  // Reached without being shown; a level set before the page is made is where it starts.
  m->setMenuLevelAt(MenuLayer::kTutorialMatchPreviewMenu, 2);
  EXPECT_EQ(m->madeMenuAtIndex(MenuLayer::kTutorialMatchPreviewMenu), nullptr);
  MenuLayer* preview = m->menuAtIndex(MenuLayer::kTutorialMatchPreviewMenu);
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->isInit());
  EXPECT_EQ(preview->menuLevel(), 2);
  EXPECT_EQ(m->menuAtIndex(MenuLayer::kTutorialMatchPreviewMenu), preview) << "made once";
}

// The mode menus of a first start redirect to the tutorial, as the installation was when the main menu built the
// pages' items (the saved version is written right after), whenever the player first opens them.
TEST_F(MenuSceneTest, FirstStartModeMenusKeepTheInstallationOfTheirBuild) {
  prepare(true, false);
  useDevice("iphone");
  launch();
  ASSERT_TRUE(runUntilMenu());
  steps(2 * kSecond);
  // The saved version is already written, yet the play and puzzle mode menus still report a first
  // installation, read when their items were built.
  ASSERT_FALSE(globals()->isFirstInstalled()) << "the saved version is written";
  EXPECT_FALSE(multiplex()->madeMenuAtIndex(MenuLayer::kPlayMenu)->isInit());
  mainMenu()->playButtonDidPress(nullptr);
  slide();
  EXPECT_TRUE(playMenu()->isFirstInstalled());
  EXPECT_TRUE(puzzleModeMenu()->isFirstInstalled());

  // A later scene reads the installation anew.
  MenuScene* scene = MenuScene::node();
  auto* m = dynamic_cast<MultiplexMenu*>(scene->getChildByTag(MenuScene::kMultiplexTag));
  auto* play = dynamic_cast<PlayMenu*>(m->menuAtIndex(MenuLayer::kPlayMenu));
  ASSERT_NE(play, nullptr);
  EXPECT_FALSE(play->isFirstInstalled());
}

// The options' switches show the settings as they were when the scene built the pages' items, as before the page
// was made only when first opened.
TEST_F(MenuSceneTest, OptionsShowTheSwitchesOfTheirBuild) {
  prepare(false, true);
  launchToMenu();
  Config* config = globals()->config();
  int32_t sound = config->sound();
  // The sound is flipped after the scene built the options' items, so the toggle still shows the
  // old value; it is restored at the end.
  config->setSound(sound ? 0 : 1);
  multiplex()->switchTo(MenuLayer::kOptionsMenu);
  slide();
  auto* options = dynamic_cast<OptionsMenu*>(page(MenuLayer::kOptionsMenu));
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->soundToggle()->selectedIndex(), sound ? 1u : 0u);
  config->setSound(sound);
}

TEST_F(MenuSceneTest, ADamagedDatabaseIsToldOnceWhenTheMenuAppears) {
  prepare(false, true);
  // Overwriting users.db with 5000 filler bytes makes the launch find the database damaged.
  writeDocs("users.db", std::vector<uint8_t>(5000, 0x5A));
  launchToMenu();
  EXPECT_EQ(services_.alerts, std::vector<std::string>{
                                 "save_notice_title|save_notice_reset\n\nmenu_statistics\nsave_notice_word_place\n"
                                 "save_notice_word_settings\n\nsave_notice_kept_hints\nsave_notice_kept_language\n\n"
                                 "save_notice_kept|OK"});
  // The notices are emptied once the alert is shown, so entering the main menu again adds no
  // alert.
  EXPECT_TRUE(globals()->databaseNotices().empty());
  // The main menu entered again: nothing more.
  mainMenu()->playButtonDidPress(nullptr);
  slide();
  playMenu()->backButtonPressed(nullptr);
  slide();
  EXPECT_EQ(multiplex()->enabledLayer(), 0u);
  EXPECT_EQ(services_.alerts.size(), 1u);
}

class FirstStartWithOldFiles : public MenuSceneTest {
 protected:
  bool sync_ = false;
  void prepareMore(AppGlobals* g) override {
    // The stored statistics copy holds pack 0 puzzle 1 in 14 moves; the old relax file puzzle 0 in 17.
    g->config()->setState(15, sync_ ? 1 : 0);
    // The 14 moves are set only so statisticToData captures them, then cleared, so only the stored
    // copy holds them.
    g->setMovesForPuzzle(1, 0, 0, 14);
    writeDocs(std::string("vdms_") + StorageController::kStatisticsFileName,
              StorageSecure::encodeWithData(StorageController::sharedStorageController()->statisticToData()));
    g->setMovesForPuzzle(1, 0, 0, 0);
    // The old relax file is 25 words, the first holding 17 moves.
    std::vector<uint32_t> old(25, 0);
    old[0] = 17;
    writeDocs("relax.mvs", gamedata_test::words(old));
  }
  void run() {
    prepare(true, false);
    useDevice("iphone");
    launch();
    ASSERT_TRUE(runUntilMenu());
    steps(2 * kSecond);
    UIAlertView* alert = UIWindow::shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->tag(), MainMenu::kUpdateAlertTag);
    EXPECT_EQ(alert->title(), "Update");
    EXPECT_EQ(mainMenu()->menu()->position().x, 480) << "the buttons wait off-screen";
    EXPECT_TRUE(StorageController::sharedStorageController()->isHoldingStatisticsMerges());
    // Pressing the first button starts the conversion and shows the waiting view.
    alert->pressButton(0);
    EXPECT_NE(CCDirector::sharedDirector()->openGLView()->viewWithTag(MainMenu::kWaitingViewTag), nullptr);
    // Thirty rounds of waiting for the work queue and stepping 6 frames give the conversion 3
    // seconds of frames to end.
    for (int i = 0; i < 30; ++i) {
      os::WorkQueue::global().waitUntilIdle();
      steps(kSecond / 10);
    }
    EXPECT_EQ(CCDirector::sharedDirector()->openGLView()->viewWithTag(MainMenu::kWaitingViewTag), nullptr);
    EXPECT_EQ(mainMenu()->menu()->position().x, 160);
    EXPECT_FALSE(StorageController::sharedStorageController()->isHoldingStatisticsMerges());
    // The old relax file is converted into relax00.mvs and removed.
    EXPECT_TRUE(os::fileExists(os::documentsPath("relax00.mvs")));
    EXPECT_FALSE(os::fileExists(os::documentsPath("relax.mvs")));
    EXPECT_EQ(globals()->movesForPuzzle(0, 0, 0), 17u) << "converted";
    EXPECT_EQ(globals()->savedGameVersion(), globals()->getAppIntVersion());
  }
};

TEST_F(FirstStartWithOldFiles, AlertThenWaitingViewThenConvertedRecords) {
  run();
  EXPECT_EQ(globals()->movesForPuzzle(1, 0, 0), 0u) << "sync off: the stored copy stays out";
}

TEST_F(FirstStartWithOldFiles, WithSyncOnNothingIsLost) {
  sync_ = true;
  run();
  // With sync on, the stored 14 moves are merged next to the old file's 17.
  EXPECT_EQ(globals()->movesForPuzzle(1, 0, 0), 14u);
  EXPECT_EQ(gamedata_test::wordsOf(readDocs("relax00.mvs"))[0], 17u);
  EXPECT_EQ(gamedata_test::wordsOf(readDocs("relax00.mvs"))[1], 14u);
}

TEST_F(MenuSceneTest, AStartAfterAnUpdateMarksTheOptions) {
  setAppVersion("1.0.0");
  prepare(false, true);
  setAppVersion("1.1.0");
  launchToMenu();
  // A newer running version than the saved one raises config state 18 and shows the options badge.
  EXPECT_EQ(globals()->config()->getState(18), 1);
  EXPECT_TRUE(MainMenu::isNewOptions());
  EXPECT_EQ(globals()->savedGameVersion(), globals()->getAppIntVersion());
  CCNode* options = mainMenu()->menu()->getChildByTag(MainMenu::kOptionsTag);
  ASSERT_NE(options->getChildByTag(MainMenu::kBadgeTag), nullptr);
  EXPECT_TRUE(options->getChildByTag(MainMenu::kBadgeTag)->visible());
}

// ---- mode menus

class ModeMenus : public MenuSceneTest {
 protected:
  // Presses a main-menu button through a member pointer and waits out the slide.
  void toPage(void (MainMenu::*button)(os::Object*)) {
    (mainMenu()->*button)(nullptr);
    slide();
  }
  // Runs the fade out and answers whether the play scene runs.
  bool playSceneRuns() {
    steps(2 * kSecond);
    // Any running scene that is not a MenuScene counts as the play scene.
    CCScene* scene = CCDirector::sharedDirector()->runningScene();
    return scene && !dynamic_cast<MenuScene*>(scene);
  }
};

TEST_F(ModeMenus, FirstInstallRedirectsRelaxAndChallengeToTheTutorial) {
  // Not a first start, but no saved version: a first installation, so relax and challenge go
  // through the tutorial.
  prepare(false, false);
  launchToMenu();
  toPage(&MainMenu::playButtonDidPress);
  PlayMenu* play = playMenu();  // the scene is a transition once the fade begins
  ASSERT_TRUE(play->isFirstInstalled());
  uint64_t made = IngameTutorial::scenesMade();
  play->GameModeChallengeDidPress();
  slide();
  EXPECT_EQ(IngameTutorial::scenesMade(), made + 1);
  // The challenge choice makes one tutorial scene and sets play choice and profile mode to 1.
  EXPECT_EQ(globals()->playSelected(), 1u);
  EXPECT_EQ(globals()->playerProfiles()[0]->currentMode(), 1u);
  play->GameModeRelaxDidPress();
  slide();
  EXPECT_EQ(IngameTutorial::scenesMade(), made + 1) << "a second choice during the fade is ignored";
  EXPECT_TRUE(playSceneRuns());
}

TEST_F(ModeMenus, FirstInstallPuzzleModeGoesToTheTutorialButDailyToItsBrowser) {
  prepare(false, false);
  launchToMenu();
  toPage(&MainMenu::puzzlesButtonDidPress);
  // With state 21 raised, the daily choice opens the browser on page 4 with puzzle mode 2.
  globals()->config()->setState(21, 1);
  puzzleModeMenu()->GameModeDailyPuzzleDidPress();
  slide();
  EXPECT_EQ(multiplex()->enabledLayer(), 4u);
  EXPECT_EQ(globals()->selectedPuzzleMode(), 2);

  // Page 4 is built before its back button is pressed.
  page(4)->initMenus();
  dynamic_cast<ListBrowserMenu*>(page(4))->backButtonPressed(nullptr);
  slide();
  ASSERT_EQ(multiplex()->enabledLayer(), 2u);
  uint64_t made = IngameTutorial::scenesMade();
  // The daily row itself clears feature state 21.
  auto* list = dynamic_cast<VardleModeMenu*>(puzzleModeMenu()->menu());
  list->dailyPuzzleButtonDidPress(nullptr);
  EXPECT_EQ(globals()->config()->getState(21), 0);
  slide();
  dynamic_cast<ListBrowserMenu*>(page(4))->backButtonPressed(nullptr);
  slide();
  // Relax from the puzzle mode menu makes one tutorial scene and sets play choice 2.
  puzzleModeMenu()->GameModeRelaxDidPress();
  EXPECT_EQ(IngameTutorial::scenesMade(), made + 1);
  EXPECT_EQ(globals()->playSelected(), 2u);
  EXPECT_TRUE(playSceneRuns());
}

TEST_F(ModeMenus, SecondStartRelaxPlaysAndPuzzlesOpenThePacks) {
  prepare(false, true);
  launchToMenu();
  toPage(&MainMenu::puzzlesButtonDidPress);
  EXPECT_FALSE(puzzleModeMenu()->isFirstInstalled());
  // On a second start relax opens the pack browser on page 3.
  puzzleModeMenu()->GameModeRelaxDidPress();
  slide();
  EXPECT_EQ(multiplex()->enabledLayer(), 3u);
  dynamic_cast<ListBrowserMenu*>(page(3))->backButtonPressed(nullptr);
  slide();
  puzzleModeMenu()->backButtonPressed(nullptr);
  slide();
  toPage(&MainMenu::playButtonDidPress);
  uint64_t made = IngameTutorial::scenesMade();
  playMenu()->GameModeDailyPuzzleDidPress();
  slide();
  // The daily choice from the play menu makes no tutorial scene and sets profile mode 2.
  EXPECT_EQ(IngameTutorial::scenesMade(), made);
  EXPECT_EQ(globals()->playerProfiles()[0]->currentMode(), 2u);
  EXPECT_TRUE(playSceneRuns()) << "the daily choice plays at once";
}

TEST_F(ModeMenus, RowsAreDisabledWhileSliding) {
  prepare(false, true);
  launchToMenu();
  mainMenu()->puzzlesButtonDidPress(nullptr);
  steps(kSecond / 5 + 3);  // the main menu is out, the mode menu slides in
  auto* list = dynamic_cast<VardleModeMenu*>(puzzleModeMenu()->menu());
  // Every tag from relax to daily is checked, so the rows' tags are taken to run in one range.
  for (int64_t tag = VardleModeMenu::kRelaxTag; tag <= VardleModeMenu::kDailyPuzzleTag; ++tag)
    EXPECT_FALSE(dynamic_cast<CCMenuItem*>(list->getChildByTag(tag))->isEnabled()) << tag;
  slide();
  for (int64_t tag = VardleModeMenu::kRelaxTag; tag <= VardleModeMenu::kDailyPuzzleTag; ++tag)
    EXPECT_TRUE(dynamic_cast<CCMenuItem*>(list->getChildByTag(tag))->isEnabled()) << tag;
}

TEST_F(ModeMenus, MultiplayerStopsWithoutTheServiceAndTheTutorialMenuRoutes) {
  prepare(false, true);
  launchToMenu();
  toPage(&MainMenu::playButtonDidPress);
  ASSERT_FALSE(GameServiceClient::sharedClient()->isAvailable());
  // Without the game service the multiplayer choice leaves the play menu on page 1 and the mode at
  // 0.
  playMenu()->GameModeMultiplayerDidPress();
  slide();
  EXPECT_EQ(multiplex()->enabledLayer(), 1u) << "no game service: the choice stops";
  EXPECT_EQ(globals()->playerProfiles()[0]->currentMode(), 0u);

  multiplex()->switchTo(MenuLayer::kTutorialModeMenu);
  slide();
  auto* tutorials = dynamic_cast<TutorialModeMenu*>(page(9));
  // The two-player tutorial opens page 14 without changing the play choice.
  tutorials->multiplayerButtonDidPress(nullptr);
  slide();
  EXPECT_EQ(multiplex()->enabledLayer(), 14u);
  EXPECT_EQ(globals()->playSelected(), 0u);
  dynamic_cast<NavigationMenuLayer*>(page(14))->backButtonPressed(nullptr);
  slide();
  EXPECT_EQ(multiplex()->enabledLayer(), 9u) << "the two-player tutorial goes back where it was started";
  tutorials->backButtonPressed(nullptr);
  slide();
  EXPECT_EQ(multiplex()->enabledLayer(), 5u) << "the tutorial menu goes back to the options";

  multiplex()->switchTo(MenuLayer::kTutorialModeMenu);
  slide();
  uint64_t made = IngameTutorial::scenesMade();
  // The challenge tutorial makes one tutorial scene and sets puzzle mode 1 at once, with no slide.
  tutorials->challengeButtonDidPress(nullptr);
  EXPECT_EQ(IngameTutorial::scenesMade(), made + 1);
  EXPECT_EQ(globals()->selectedPuzzleMode(), 1);
  EXPECT_TRUE(playSceneRuns());
}

// The main menu, the play menu and the tutorial menu drawn on each device class, written as PNGs to the test's
// temporary folder (or $VARDLE_SHOT_DIR) for a look by eye.
class MenuShots : public MenuSceneTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MenuShots, MainPlayAndTutorialMenus) {
  const char* device = GetParam();
  prepare(false, true);
  {
    launchToMenu(device);
    const char* dir = std::getenv("VARDLE_SHOT_DIR");
    // Each shot is a one-line "screenshot" script run by the app's runner; the ASSERT returns only
    // from the lambda.
    auto shoot = [&](const std::string& page) {
      std::string path = (dir ? std::string(dir) + "/" : ::testing::TempDir()) + "vardle-menu-" + device + "-" + page +
                         ".png";
      std::vector<os::ScriptCommand> commands;
      std::string error;
      ASSERT_TRUE(os::HeadlessRunner::parseScript("screenshot " + path + "\n", commands, error)) << error;
      EXPECT_TRUE(runner().execute(commands[0])) << path;
      std::printf("screenshot: %s\n", path.c_str());
    };
    shoot("main");
    mainMenu()->playButtonDidPress(nullptr);
    slide();
    shoot("play");
    multiplex()->switchTo(MenuLayer::kTutorialModeMenu);
    slide();
    shoot("tutorial");
  }
}

// Each of the four device classes runs the shots once.
INSTANTIATE_TEST_SUITE_P(Devices, MenuShots, ::testing::Values("iphone", "iphone5", "iphonex", "ipad"));

}  // namespace
}  // namespace app_test
