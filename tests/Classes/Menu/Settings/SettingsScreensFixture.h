#pragma once
// What the tests of the options page and the pages it leads to share: the in-process application started again on
// a device, run to its main menu, the pages switched in, the save storage let finish, screenshots.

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
#include "os/services/cloud/CloudContainer.h"
#include "os/ui/UIAlertView.h"
#include "os/ui/UIButton.h"
#include "os/ui/UITableView.h"
#include "os/ui/UIWindow.h"
#include "os/media/Text.h"
#include "tests/Classes/App/AppFixture.h"
#include "tests/support/TestEnvironment.h"

namespace app_test {

inline constexpr int64_t kSecond = 60;  // steps

class SettingsScreens : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    Reachability::overrideForTesting(true);
  }
  void TearDown() override {
    // Alerts are shared by every window: none may outlive the test.
    for (UIAlertView* alert : UIWindow::alerts()) alert->dismiss();
    Reachability::clearOverride();
    os::CloudContainer::failNextWrites(0);
    os::CloudContainer::setRoot("");
    AppTest::TearDown();
  }
  // A second start of an installed game on the device, run until the main menu has come in; `before` changes the
  // stored data first.
  void launchToMenu(const std::string& device, const std::function<void(AppGlobals*)>& before = nullptr) {
    prepareSecondStart(before);
    useDevice(device);
    launch();
    ASSERT_TRUE(runUntilMenu());
    steps(2 * kSecond);
  }
  void useCloud() {
    std::filesystem::create_directories(cloud_);
    os::CloudContainer::setRoot(cloud_);
  }
  static AppGlobals* globals() { return AppGlobals::sharedAppGlobals(); }
  static Config* config() { return globals()->config(); }
  static MultiplexMenu* multiplex() { return MenuScene::runningMultiplex(); }
  template <class Page>
  Page* open(uint32_t index) {
    multiplex()->switchTo(index);
    steps(kSecond / 2);
    return dynamic_cast<Page*>(multiplex()->menuAtIndex(index));
  }
  // Steps frames while the save storage works on its threads, until `done` holds (bounded only against a hung run).
  bool stepUntil(const std::function<bool()>& done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
    while (std::chrono::steady_clock::now() < limit) {
      if (done()) return true;
      os::WorkQueue::global().waitUntilIdle();
      steps(1);
    }
    return done();
  }
  // Lets the storage finish everything queued.
  void settleStorage() {
    for (int i = 0; i < 20; ++i) {
      os::WorkQueue::global().waitUntilIdle();
      steps(3);
    }
  }
  static UIWindow* window() { return UIWindow::keyWindow(); }
  // The row standing at the middle of the visible list.
  static int64_t middleRowOf(UITableView* table) {
    return table->rowAtPoint(CGPointMake(10, table->contentOffset().y + table->bounds().size.height / 2));
  }
  static UIAlertView* shownAlert() { return UIWindow::shownAlert(); }
  static UIView* glView() { return CCDirector::sharedDirector()->openGLView(); }
  // A solved relax puzzle, as the play scene records it.
  static void solveRelax(AppGlobals* g, uint32_t puzzle) {
    g->setMovesForPuzzle(puzzle, 0, 0, 12);
    g->collectStatisticsForPuzzle(puzzle, 0, 12, 0);
  }
  std::string shot(const std::string& name, const std::string& device) {
    const char* dir = std::getenv("VARDLE_SHOT_DIR");
    std::string path = (dir ? std::string(dir) + "/" : ::testing::TempDir()) + "vardle-" + name + "-" + device + ".png";
    std::vector<os::ScriptCommand> commands;
    std::string error;
    EXPECT_TRUE(os::HeadlessRunner::parseScript("screenshot " + path + "\n", commands, error)) << error;
    EXPECT_TRUE(runner().execute(commands[0])) << path;
    return path;
  }

  gamedata_test::ScratchDir cloudDir_;
  std::string cloud_ = cloudDir_.str() + "/cloud";
};

}  // namespace app_test
