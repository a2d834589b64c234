// An accepted invitation brings the player to the match lobby, from the menus or from any other scene, on the
// view layer's invitation alert.

#include <gtest/gtest.h>

#include <filesystem>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Menu/MultiplexMenu.h"
#include "Classes/Menu/Scene/MenuScene.h"
#include "engine/CCDirector.h"
#include "engine/CCScene.h"
#include "os/foundation/UserDefaults.h"
#include "os/ui/UIAlertView.h"
#include "os/ui/UIWindow.h"
#include "tests/Classes/App/AppFixture.h"

namespace app_test {
namespace {

class MatchInvitationTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The game's English texts in place of the fixture's few.
    std::filesystem::copy_file(std::string(VARDLE_BUNDLE_DIR) + "/en.lproj/Localizable.strings",
                               bundleFile("en.lproj/Localizable.strings"),
                               std::filesystem::copy_options::overwrite_existing);
  }
  // The invitation alert comes up; its first button accepts.
  void acceptInvitationFrom(const std::string& id) {
    MatchManager::sharedManager()->matchServiceInvited({id, "Ann", {}}, 21);
    UIAlertView* alert = UIWindow::shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "Ann invites you to a match.");
    ASSERT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Accept", "Decline"}));
    alert->pressButton(0);
    steps(30);  // 0.2 s on the main queue, then the switch
  }
};

TEST_F(MatchInvitationTest, AcceptingOpensTheLobbyFromTheMenusAndFromAnyOtherScene) {
  start();
  AppGlobals::purgeSharedAppGlobals();
  os::UserDefaults::standardUserDefaults()->setBool(true, "did_first_started");
  launch();
  ASSERT_TRUE(runUntilMenu());
  steps(120);

  acceptInvitationFrom("ann");
  steps(30);
  MultiplexMenu* multiplex = MenuScene::runningMultiplex();
  ASSERT_NE(multiplex, nullptr);
  EXPECT_EQ(multiplex->enabledLayer(), 12u);
  EXPECT_EQ(AppGlobals::sharedAppGlobals()->backFromMatchMenu(), 1u);

  // Another scene runs: a new menu scene opens on the lobby.
  CCDirector::sharedDirector()->replaceScene(CCScene::node());
  steps(2);
  ASSERT_EQ(MenuScene::runningMultiplex(), nullptr);
  acceptInvitationFrom("ann");
  steps(30);
  EXPECT_EQ(AppGlobals::sharedAppGlobals()->startMenu(), 12u);
  ASSERT_NE(MenuScene::runningMultiplex(), nullptr);
  EXPECT_EQ(MenuScene::runningMultiplex()->enabledLayer(), 12u);
}

}  // namespace
}  // namespace app_test
