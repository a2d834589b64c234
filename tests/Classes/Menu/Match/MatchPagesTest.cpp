// The two-player lobby, the preview and the tutorial's two pages on the in-process application, with a signed-in
// player: the lobby's record texts, bet stepper, "new" mark and delegate hand-over, photos that come late, the
// preview's panels from held records, its exit question and automatic start, and the tutorial's steps and exits.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Match/GameServiceClient.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchScreens.h"
#include "Classes/Match/MultiplayerGame.h"
#include "Classes/Match/PeerMessages.h"
#include "Classes/Match/TutorialMultiplayerGame.h"
#include "Classes/Menu/Match/MatchMenu.h"
#include "Classes/Menu/Match/MatchPreviewMenu.h"
#include "Classes/Menu/Match/MatchProfilePanel.h"
#include "Classes/Menu/Match/TutorialMatchMenu.h"
#include "Classes/Menu/Match/TutorialMatchPreviewMenu.h"
#include "Classes/Menu/MultiplexMenu.h"
#include "Classes/Menu/Scene/MenuScene.h"
#include "Classes/Play/IngameTutorialDialog.h"
#include "Classes/Play/IntroduceDialog.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Widgets/FittedName.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/ShadowText.h"
#include "Classes/Widgets/WaitingView.h"
#include "engine/CCDirector.h"
#include "engine/CCTransition.h"
#include "engine/ccMacros.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCMenuItem.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCTexture2D.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/foundation/UserDefaults.h"
#include "os/media/Image.h"
#include "os/services/gameservice/GameService.h"
#include "os/services/gameservice/LeaderboardViewController.h"
#include "os/ui/UIAlertView.h"
#include "os/ui/UIButton.h"
#include "os/ui/UILabel.h"
#include "os/ui/UIWindow.h"
#include "tests/Classes/App/AppFixture.h"

namespace app_test {
namespace {

// One second of the application's clock, counted in steps() calls: kSecond / 2 is 30 steps and 2 *
// kSecond is 120.
constexpr int64_t kSecond = 60;  // steps

// A match manager's delegate of another screen.
struct OtherScreen : MatchManagerDelegate {};

// Shared fixture for every page test below; MatchTutorial, MatchPageShots and MatchTextShots all
// derive from it and reuse its helpers.
class MatchPages : public AppTest {
 protected:
  // Dismisses every alert still up and resets the game-service identity before the base teardown,
  // so the next test does not start with an alert or a signed-in player left over from this one.
  void TearDown() override {
    for (UIAlertView* alert : UIWindow::alerts()) alert->dismiss();
    os::GameService::shared().setIdentity("", "", "");
    AppTest::TearDown();
  }
  // A second start of an installed game, signed in as Ann, run until the main menu has come in; `before`
  // changes the stored data first.
  void launchSignedIn(const std::string& device = "iphone", const std::string& photo = "",
                      const std::function<void(AppGlobals*)>& before = nullptr) {
    // The order matters: the stored data, the device and the identity are all set before launch()
    // so that the launched application sees them.
    prepareSecondStart(before);
    useDevice(device);
    os::GameService::shared().setIdentity("ann", "Ann", photo);
    launch();
    // A failing ASSERT inside a void helper only returns from the helper and the test goes on, so
    // each test's own checks on the opened pages guard what follows.
    ASSERT_TRUE(runUntilMenu());
    // Lets the main menu's entrance run to its end before a test switches pages.
    steps(2 * kSecond);
  }
  // The match scene ends its match when it leaves the stage: it leaves while the game still runs.
  void leaveMatchScene() {
    // An empty scene replaces the match scene so that its exit ends the match; the two steps let
    // the director carry out the replacement.
    CCDirector::sharedDirector()->replaceScene(CCScene::node());
    steps(2);
  }
  // The shared objects are fetched on every call rather than cached, because purgeSharedManager
  // replaces the manager during a test.
  static AppGlobals* globals() { return AppGlobals::sharedAppGlobals(); }
  static MatchManager* manager() { return MatchManager::sharedManager(); }
  static MultiplexMenu* multiplex() { return MenuScene::runningMultiplex(); }
  template <class Page>
  Page* open(uint32_t index) {
    // Half a second lets the slide to the page finish. The result is nullptr when the page at that
    // index is not a Page.
    multiplex()->switchTo(index);
    steps(kSecond / 2);
    return dynamic_cast<Page*>(multiplex()->menuAtIndex(index));
  }
  static std::string text(ShadowText* node) { return node ? node->string() : "<none>"; }
  static std::string localized(const char* id) { return globals()->getLocalizeString(id); }
  // Looks up the tag among the children of the page's menu; the result is nullptr when the page
  // has no menu or the child is not a CCMenuItem.
  static CCMenuItem* item(MenuLayer* page, int64_t tag) {
    return page->menu() ? dynamic_cast<CCMenuItem*>(page->menu()->getChildByTag(tag)) : nullptr;
  }
  // Fires the tagged button's action directly, without a touch. A missing button fails here and
  // ends only this helper.
  static void press(MenuLayer* page, int64_t tag) {
    CCMenuItem* button = item(page, tag);
    ASSERT_NE(button, nullptr);
    button->activate();
  }
  // The analytics lines of an event.
  std::vector<std::string> events(const std::string& name) {
    std::vector<std::string> found;
    std::ifstream in(os::documentsPath(AnalyticsManager::kLogFileName));
    for (std::string line; std::getline(in, line);)
      if (line.find("\"event\":\"" + name + "\"") != std::string::npos) found.push_back(line);
    return found;
  }
  // Wins and draws are set outright. The played count is raised by the difference from its current
  // value: from 0, it adds 10.
  static void setRecord(int32_t win, int32_t draw, int32_t played) {
    manager()->setMeWin(win);
    manager()->setMeDraw(draw);
    manager()->increaseMePlayed(played - manager()->mePlayed());
  }
  // Frames one peer record of the given type around the payload, in the form the manager's
  // receiveData takes; the size is narrowed to uint32_t.
  static std::vector<uint8_t> record(uint8_t type, const std::vector<uint8_t>& payload) {
    return framePeerRecord(type, payload.data(), static_cast<uint32_t>(payload.size()));
  }
};

// Pure checks of the panel's helpers, with no application running.
TEST(MatchPanel, TextsAndFillsKeepToTheirBounds) {
  // Losses: played − wins − draws, never below 0 (records merged field by field).
  EXPECT_EQ(match_panel::winsLossesText(4, 10, 1), "W:4  L:5");
  EXPECT_EQ(match_panel::winsLossesText(4, 3, 1), "W:4  L:0");
  // Each case gives e and f and the expected fill width for a bar 86 wide.
  struct Case {
    int32_t e, f;
    double width;
  } cases[] = {{0, 400, 0}, {100, 400, 21.5}, {400, 400, 86}, {900, 400, 86}, {0, 0, 86}, {5, 0, 86}, {-40, 400, 0}};
  // The width is 86 · e / f clamped to the bar: 100/400 gives 21.5, 900/400 is capped at 86, a
  // zero f fills the whole bar whatever e is, and a negative e gives 0.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(match_panel::expFillWidth(86, c.e, c.f), c.width) << c.e << "/" << c.f;
}

TEST_F(MatchPages, TheLobbyShowsTheRecordAndStepsTheBetWithinItsBounds) {
  launchSignedIn();
  // Ten played with 4 wins and 1 draw, so the panel reads W:4 L:5.
  setRecord(4, 1, 10);
  PlayerProfile* profile = globals()->currentProfile();
  ASSERT_NE(profile, nullptr);
  auto* lobby = open<MatchMenu>(MenuLayer::kMatchMenu);
  ASSERT_NE(lobby, nullptr);
  EXPECT_EQ(text(lobby->meNameLabel()), "Ann");
  EXPECT_EQ(text(lobby->meWinPerPlayedLabel()), "W:4  L:5");
  EXPECT_EQ(profile->currentMode(), 3u);
  // Entering the lobby makes it the match manager's delegate.
  EXPECT_EQ(manager()->delegate(), lobby);

  // Each case sets the hints held and the stored bet, re-enters the lobby and presses one stepper.
  // A decrease at 0 stays 0, an increase at 5 with 9 hints stays 5, 3 rises to 4, and a stored 5
  // with only 2 hints shows 2 and cannot rise.
  struct Case {
    uint32_t hints;
    int32_t storedBet;
    int64_t pressed;
    std::string shownOnEntry, shownAfter;
  } cases[] = {
      {9, 0, MatchMenu::kDecreaseTag, "0", "0"},
      {9, 5, MatchMenu::kIncreaseTag, "5", "5"},
      {9, 3, MatchMenu::kIncreaseTag, "3", "4"},
      {2, 5, MatchMenu::kIncreaseTag, "2", "2"},  // the bet never exceeds the hints held
  };
  for (const Case& c : cases) {
    profile->setHintPoint(c.hints);
    // The stored bet is read through the user defaults under the manager's key.
    os::UserDefaults::standardUserDefaults()->setInteger(c.storedBet, MatchManager::kMaxBetHintsKey);
    // A new manager is made so that the stored bet is read again rather than kept from the
    // previous case.
    MatchManager::purgeSharedManager();
    // Leaving first makes the following open a fresh entry into the lobby, so the entry reads the
    // new values.
    multiplex()->switchTo(MenuLayer::kMainMenu);
    lobby = open<MatchMenu>(MenuLayer::kMatchMenu);
    EXPECT_EQ(lobby->hintsNumberLabel()->string(), c.shownOnEntry) << c.hints << " " << c.storedBet;
    press(lobby, c.pressed);
    EXPECT_EQ(lobby->hintsNumberLabel()->string(), c.shownAfter) << c.hints << " " << c.storedBet;
  }
  // The last case left 2 hints, which the hints label shows.
  EXPECT_EQ(text(lobby->hintsLabel()), localized("hints") + ": 2");
  EXPECT_EQ(events("Match Menu").size(), 4u + 5u);  // one per entry (and the first), one per press
}

// Every name stays under the photo, clear of the experience bar, and at a size that reads on the screen: a name
// that would have to be smaller is shortened at its end instead (on the 1x phone it is never made smaller).
class LobbyNames : public MatchPages, public ::testing::WithParamInterface<const char*> {};

// The own name is refitted for each case on each device, with the drawn width held to the room
// between the photo and the bar.
TEST_P(LobbyNames, EveryNameTheGameAcceptsStaysUnderThePhotoClearOfTheExperienceBar) {
  launchSignedIn(GetParam());
  auto* lobby = open<MatchMenu>(MenuLayer::kMatchMenu);
  ASSERT_NE(lobby, nullptr);
  ShadowText* name = lobby->meNameLabel();
  ASSERT_NE(name, nullptr);
  // The photo is 90 points wide from x = 12 of the panel, the bar starts at 111: a name has 86 points (doubled on
  // tablets).
  const double room = 86 * (menu_art::isPad() ? 2 : 1);
  // The panel helper gives the same room that the test derives from the layout.
  EXPECT_DOUBLE_EQ(match_panel::nameWidth(), room);
  std::string cjk, thai;
  for (int i = 0; i < 21; ++i) cjk += "\u5BFE";   // 63 bytes
  for (int i = 0; i < 21; ++i) thai += "\u0E01";  // 63 bytes
  // kEither allows either outcome for scripts whose glyph widths vary. A shortened result is still
  // checked for its form.
  enum Fit { kWhole, kShortened, kEither };
  struct Case {
    std::string name;
    Fit fit;
  } cases[] = {{"Bob", kWhole}, {std::string(64, 'W'), kShortened}, {cjk, kEither}, {thai, kEither},
               {"Ann-Kathrin", kWhole}, {"Ann-Kathrin Weber", menu_art::isPad() || CC_CONTENT_SCALE_FACTOR() > 1 ? kWhole : kEither}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::GameService::shared().setIdentity("ann", c.name, "");
    // Re-reads the identity's name and fits the label again.
    lobby->updateMeInfo();
    // The drawn width is the content width times the node's scale; half a point allows for
    // rounding.
    EXPECT_LE(name->contentSize().width * name->scale(), room + 0.5);
    // Font size × node scale × content scale factor is the glyph height in screen pixels, which
    // must not fall below fitted_name::kMinPixels, less a tiny float margin.
    EXPECT_GE(name->label()->fontSize() * name->scale() * CC_CONTENT_SCALE_FACTOR(), fitted_name::kMinPixels - 1e-3)
        << "pixels of the screen";
    // The label is never scaled below three quarters.
    EXPECT_GE(name->scale(), 0.75f);
    bool whole = name->string() == c.name;
    if (c.fit != kEither) {
      EXPECT_EQ(whole, c.fit == kWhole) << name->string();
    }
    // A shortened name ends with U+2026 and keeps its first three bytes. For the CJK and Thai
    // names those three bytes are one whole character.
    if (!whole) {
      EXPECT_TRUE(name->string().ends_with("\u2026")) << name->string();
      EXPECT_EQ(name->string().substr(0, 3), c.name.substr(0, 3));
    }
    // For a look by eye: the short name, 64 "W" and 21 CJK characters.
    if (&c - cases < 3) {
      steps(2);
      EXPECT_TRUE(runScript("screenshot " + screenshotPath("lobby-name-" + std::to_string(&c - cases))));
    }
  }
}

// Runs the name suite on the three device classes.
INSTANTIATE_TEST_SUITE_P(Devices, LobbyNames, ::testing::Values("iphone", "iphone5", "ipad"));

// Config state 13 survives a visit to the tutorial lobby and is cleared by the real lobby. Each
// lobby also sets the tutorial multiplayer mode flag, to true or to false.
TEST_F(MatchPages, TheLobbyClearsTheNewMarkAndTheTutorialLobbyKeepsIt) {
  launchSignedIn();
  Config* config = globals()->config();
  config->setState(13, 1);
  open<TutorialMatchMenu>(MenuLayer::kTutorialMatchMenu);
  EXPECT_EQ(config->getState(13), 1);
  EXPECT_TRUE(globals()->IsTutorialMultiplayerMode());
  open<MatchMenu>(MenuLayer::kMatchMenu);
  EXPECT_EQ(config->getState(13), 0);
  EXPECT_FALSE(globals()->IsTutorialMultiplayerMode());
}

TEST_F(MatchPages, LeavingKeepsAnotherScreensDelegateAndBackReturnsWhereTheLobbyCameFrom) {
  launchSignedIn();
  // Back from the lobby should return to the puzzle mode menu, and the value is reset to 0 once it
  // has been used.
  globals()->setBackFromMatchMenu(MenuLayer::kPuzzleModeMenu);
  auto* lobby = open<MatchMenu>(MenuLayer::kMatchMenu);
  // A delegate set by another screen after entry stays in place when the lobby is left.
  OtherScreen other;
  manager()->setDelegate(&other);
  lobby->backButtonPressed(lobby->navigationBar());
  steps(kSecond / 2);
  EXPECT_EQ(multiplex()->enabledLayer(), MenuLayer::kPuzzleModeMenu);
  EXPECT_EQ(manager()->delegate(), &other);
  EXPECT_EQ(globals()->backFromMatchMenu(), 0u);
  // The other screen lives on the stack and goes out of scope with the test while the manager
  // lives on, so the delegate must not be left pointing at it.
  manager()->setDelegate(nullptr);
}

TEST_F(MatchPages, APhotoTakesThePlaceholdersHeightOnlyWhileTheVisitLasts) {
  // The documents directory may not exist yet on a fresh start, and writing the PNG needs it.
  std::filesystem::create_directories(os::documentsPath(""));
  std::string photo = os::documentsPath("ann.png");
  // The photo file is written before launch, but the identity only names it after launch, so the
  // lobby is built with no photo.
  launchSignedIn("iphone", "", [&](AppGlobals*) {
    ASSERT_TRUE(os::writePNG(*os::Image::imageWithPixels(96, 96, std::vector<uint8_t>(96 * 96 * 4, 200)), photo));
  });
  os::GameService::shared().setIdentity("ann", "Ann", photo);
  auto* lobby = dynamic_cast<MatchMenu*>(multiplex()->menuAtIndex(MenuLayer::kMatchMenu));
  // A 64 × 64 placeholder is set directly on the lobby, so its height is known: the 96-pixel photo
  // is then drawn at 64 / 96 = 2/3 scale.
  os::Ref<CCTexture2D> holder(os::create<CCTexture2D>([](CCTexture2D* t) {
    return t->initWithImage(os::Image::imageWithPixels(64, 64, std::vector<uint8_t>(64 * 64 * 4, 90)), 0);
  }));
  lobby->setProfileHolderTex(holder.get());
  open<MatchMenu>(MenuLayer::kMatchMenu);
  // On entry the photo replaces the placeholder and is scaled to the placeholder's height.
  EXPECT_FLOAT_EQ(lobby->meProfileSprite()->scale(), 2.0f / 3.0f);
  EXPECT_NE(lobby->meProfileSprite()->texture(), holder.get());

  // Left before the photo arrives: the sprite keeps the placeholder.
  multiplex()->switchTo(MenuLayer::kMainMenu);
  EXPECT_EQ(lobby->meProfileSprite()->texture(), holder.get());
  // Entering and leaving with no steps in between, then running half a second, shows that a photo
  // coming in after the visit leaves the placeholder at scale 1.
  multiplex()->switchTo(MenuLayer::kMatchMenu);
  multiplex()->switchTo(MenuLayer::kMainMenu);
  steps(kSecond / 2);
  EXPECT_EQ(lobby->meProfileSprite()->texture(), holder.get());
  EXPECT_FLOAT_EQ(lobby->meProfileSprite()->scale(), 1.0f);
}

// The opponent's info, a bet of 3 and a game-ready record are sent as one byte stream while the
// lobby is the delegate.
TEST_F(MatchPages, HeldOpponentRecordsFillThePreviewAndGameRecordsWaitForThePlayScene) {
  launchSignedIn();
  globals()->currentProfile()->setHintPoint(9);
  manager()->setMeMaxBetHints(4);
  // The preview shows W:7 L:3 for these values, that is 12 − 7 − 2 losses.
  MPPlayerInfo bob{7, 2, 12, 500, 12};
  MPPlayerInfo::Bytes info = bob.encode();
  std::vector<uint8_t> bytes = record(kPackagePlayerInfo, {info.begin(), info.end()});
  std::vector<uint8_t> bet = record(kPackageMaxBetHints, encodeInt32(3));
  std::vector<uint8_t> ready = record(kPackageGameReady, {});
  bytes.insert(bytes.end(), bet.begin(), bet.end());
  bytes.insert(bytes.end(), ready.begin(), ready.end());
  // Arrived while the lobby listened (it takes none of them).
  open<MatchMenu>(MenuLayer::kMatchMenu);
  manager()->receiveData(bytes.data(), bytes.size());
  // The lobby takes no record, so every byte stays buffered for the next page.
  ASSERT_EQ(manager()->bufferedBytes(), bytes.size());

  // The preview takes the info and bet records from the buffer on entry and leaves the game-ready
  // record for the play scene.
  multiplex()->switchTo(MenuLayer::kMatchPreviewMenu);
  auto* preview = dynamic_cast<MatchPreviewMenu*>(multiplex()->currentMenu());
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(text(preview->friendNodes().winPerPlayed), "W:7  L:3");
  EXPECT_EQ(text(preview->friendNodes().hints), localized("max_hint") + " : 3");
  EXPECT_EQ(text(preview->meNodes().hints), localized("max_hint") + " : 4");
  // The bet shown is 3 here, the lower of the opponent's 3 and the player's 4.
  EXPECT_EQ(text(preview->betHintsLabel()), "3");
  EXPECT_EQ(manager()->bufferedBytes(), ready.size());
  // The test leaves the preview without running any steps, so its timed start never comes due.
  multiplex()->switchTo(MenuLayer::kMatchMenu);
}

TEST_F(MatchPages, ThePreviewAnimatesAndItsExitQuestionNeverHoldsTheStart) {
  launchSignedIn();
  auto* preview = open<MatchPreviewMenu>(MenuLayer::kMatchPreviewMenu);
  ASSERT_NE(preview, nullptr);
  double w = CCDirector::sharedDirector()->winSize().width;
  // From 0.5 s to 0.8 s the gloves meet in the middle; the strike has popped by 0.8 s.
  steps(kSecond / 10);
  EXPECT_NEAR(preview->redGroveSprite()->position().x + preview->redGroveSprite()->contentSize().width, w / 2, 0.5);
  // By about 0.93 s the strike has popped to full scale and the gloves rest tilted; −345° is the
  // same angle as +15°.
  steps(kSecond / 3);
  EXPECT_FLOAT_EQ(preview->strikeSprite()->scale(), 1.0f);
  EXPECT_FLOAT_EQ(preview->redGroveSprite()->rotation(), -15.0f);
  EXPECT_FLOAT_EQ(preview->blueGroveSprite()->rotation(), -345.0f);

  // "No" leaves the start running.
  preview->backButtonPressed(nullptr);
  UIAlertView* question = UIWindow::shownAlert();
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->buttonTitles(), (std::vector<std::string>{localized("dlg_yes"), localized("dlg_no")}));
  question->pressButton(1);
  EXPECT_NE(preview->getActionByTag(MatchPreviewMenu::kStartActionTag), nullptr);
  EXPECT_EQ(multiplex()->currentMenu(), preview);

  // An open question is dismissed when the page goes; its late answer reaches nobody.
  preview->backButtonPressed(nullptr);
  // The reference keeps the alert alive after the page dismisses it, so its delegate can still be
  // checked.
  os::Ref<UIAlertView> late(UIWindow::shownAlert());
  ASSERT_NE(late.get(), nullptr);
  // Leaving the page dismisses the open question and clears the question's delegate.
  multiplex()->switchTo(MenuLayer::kMatchMenu);
  EXPECT_EQ(UIWindow::shownAlert(), nullptr);
  EXPECT_EQ(late->delegate(), nullptr);

  // "Yes" goes back to the lobby and cancels the start.
  preview = open<MatchPreviewMenu>(MenuLayer::kMatchPreviewMenu);
  // The first button, "Yes", removes the start action at once and slides back to the lobby.
  preview->backButtonPressed(nullptr);
  UIWindow::shownAlert()->pressButton(0);
  EXPECT_EQ(preview->getActionByTag(MatchPreviewMenu::kStartActionTag), nullptr);
  steps(kSecond / 2);
  EXPECT_EQ(multiplex()->enabledLayer(), MenuLayer::kMatchMenu);
  EXPECT_EQ(events("Match Preview Menu").size(), 2u + 1u);  // two entries, one cancel

  // A question still open does not hold the start: 3.0 s after entering, the match scene fades in.
  preview = open<MatchPreviewMenu>(MenuLayer::kMatchPreviewMenu);
  preview->backButtonPressed(nullptr);
  // With open's 30 steps this makes 177 steps, three short of 3.0 s, so the menu scene is still
  // running.
  steps(kSecond * 5 / 2 - 3);
  EXPECT_TRUE(dynamic_cast<MenuScene*>(CCDirector::sharedDirector()->runningScene()));
  // Six more steps, 183 in all, put the fade transition on the stage.
  steps(6);
  EXPECT_NE(dynamic_cast<CCTransitionFade*>(CCDirector::sharedDirector()->runningScene()), nullptr);
  // Once the fade has ended, the running scene's first child is the match layer, and the
  // unanswered question has been dismissed.
  steps(kSecond * 3 / 2);
  CCScene* running = CCDirector::sharedDirector()->runningScene();
  ASSERT_NE(running, nullptr);
  EXPECT_NE(dynamic_cast<MultiplayerGame*>(running->children() ? running->children()->objectAtIndex(0) : nullptr),
            nullptr);
  EXPECT_TRUE(UIWindow::alerts().empty());
  leaveMatchScene();
}

// The tutorial lobby's steps, each closed as the player closes it.
class MatchTutorial : public MatchPages {
 protected:
  // The play-selected value records where the tutorial was started from. The skip and exit cases
  // show 0 leading back to the tutorials menu and 1 or 2 leading to the real lobby.
  TutorialMatchMenu* openTutorial(uint64_t from) {
    globals()->setPlaySelected(from);
    return open<TutorialMatchMenu>(MenuLayer::kTutorialMatchMenu);
  }
  // Closes the tagged panel the way the player would: the introduction through its start button,
  // an instruction board through its dismissal. A panel of any other type is left open.
  static void closePanel(TutorialMatchMenu* page, int64_t tag) {
    CCNode* panel = page->getChildByTag(tag);
    ASSERT_NE(panel, nullptr) << "step " << page->tutorialStep();
    if (auto* intro = dynamic_cast<IntroduceDialog*>(panel)) intro->startTutorialButtonDidPress(nullptr);
    if (auto* board = dynamic_cast<IngameTutorialDialog*>(panel)) board->dismissDialog();
  }
};

TEST_F(MatchTutorial, StepsLockTheLobbyUntilOnlyPlayIsLeftAndPlayLeadsToTheTutorialPreview) {
  launchSignedIn();
  TutorialMatchMenu* page = openTutorial(0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->tutorialStep(), 0u);
  // The lobby's menu takes no touches while the introduction or the spotlight steps are up.
  EXPECT_FALSE(page->menu()->isTouchEnabled());
  EXPECT_NE(dynamic_cast<IntroduceDialog*>(page->getChildByTag(TutorialMatchMenu::kIntroductionTag)), nullptr);
  closePanel(page, TutorialMatchMenu::kIntroductionTag);
  // A second passes so that the introduction can close and the spotlight of step 1 can come in.
  steps(kSecond);
  EXPECT_EQ(page->tutorialStep(), 1u);
  EXPECT_NE(page->getChildByTag(TutorialMatchMenu::kSpotlightTag), nullptr);
  EXPECT_FALSE(page->menu()->isTouchEnabled());
  closePanel(page, TutorialMatchMenu::kInstructionTag);
  EXPECT_EQ(page->tutorialStep(), 2u);
  closePanel(page, TutorialMatchMenu::kInstructionTag);
  EXPECT_EQ(page->tutorialStep(), 3u);
  EXPECT_EQ(page->getChildByTag(TutorialMatchMenu::kSpotlightTag), nullptr);
  EXPECT_NE(page->getChildByTag(TutorialMatchMenu::kFingerTag), nullptr);
  // At step 3 only Play is enabled, with the finger pointing at it; both bet steppers stay
  // disabled.
  EXPECT_TRUE(page->menu()->isTouchEnabled());
  EXPECT_FALSE(item(page, MatchMenu::kDecreaseTag)->isEnabled());
  EXPECT_FALSE(item(page, MatchMenu::kIncreaseTag)->isEnabled());
  EXPECT_TRUE(item(page, MatchMenu::kPlayTag)->isEnabled());

  // One plain event on entering, and the steps' values: no step sends "3".
  std::vector<std::string> values;
  for (const std::string& line : events("Multiplayer Tutorial")) {
    // Extracts the value of the "Event" key; at + 9 skips the 9 characters of "Event":" itself. A
    // line without the key records "-".
    size_t at = line.find("\"Event\":\"");
    values.push_back(at == std::string::npos ? "-" : line.substr(at + 9, line.find('"', at + 9) - at - 9));
  }
  EXPECT_EQ(values, (std::vector<std::string>{"1", "-", "2", "4", "5"}));

  // Play: the tutorial connects at once, and the page slides out to the tutorial preview.
  press(page, MatchMenu::kPlayTag);
  steps(kSecond / 2);
  EXPECT_EQ(multiplex()->enabledLayer(), MenuLayer::kTutorialMatchPreviewMenu);
  EXPECT_EQ(page->getChildByTag(TutorialMatchMenu::kFingerTag), nullptr);
  EXPECT_TRUE(globals()->IsTutorialMultiplayerMode());
  // The echo of the player's own record comes back as the opponent's, under the player's own name.
  steps(kSecond);
  // A second later, the echoed record sets the opponent's experience to the tutorial's constant,
  // and the opponent's name is the player's own.
  EXPECT_EQ(manager()->friendExpRaw(), MatchManager::kTutorialExpRaw);
  auto* preview = dynamic_cast<TutorialMatchPreviewMenu*>(multiplex()->menuAtIndex(MenuLayer::kTutorialMatchPreviewMenu));
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(text(preview->friendNodes().name), "Ann");
  // The tutorial preview starts the tutorial's match scene.
  steps(kSecond * 3);
  CCScene* running = CCDirector::sharedDirector()->runningScene();
  ASSERT_NE(running, nullptr);
  // Three more seconds let the tutorial preview start the tutorial's match scene.
  EXPECT_NE(dynamic_cast<TutorialMultiplayerGame*>(running->children() ? running->children()->objectAtIndex(0) : nullptr),
            nullptr);
  leaveMatchScene();
}

TEST_F(MatchTutorial, TheMatchScenesRetryReopensTheTutorialLobbyAtItsFirstStepAndNextLeavesWhereItCameFrom) {
  launchSignedIn();
  // Each case builds the tutorial match scene directly and runs it, then either retries or exits,
  // and checks which menu page comes up.
  struct Case {
    uint64_t from;
    bool retry;
    uint32_t landsOn;
  } cases[] = {{2, true, MenuLayer::kTutorialMatchMenu},
               {0, false, MenuLayer::kTutorialModeMenu},
               {1, false, MenuLayer::kMatchMenu}};
  for (const Case& c : cases) {
    globals()->setPlaySelected(c.from);
    // The scene's first child is the tutorial game layer, which is reached without going through
    // any lobby.
    CCScene* scene = TutorialMultiplayerGame::scene();
    auto* game = dynamic_cast<TutorialMultiplayerGame*>(scene->children()->objectAtIndex(0));
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(game->isTutorialMultiplayerGame());
    CCDirector::sharedDirector()->replaceScene(scene);
    steps(2);
    if (c.retry) {
      game->restartTutorial();
    } else {
      game->exitTutorial();
    }
    // One and a half seconds let the menu scene come back in.
    steps(kSecond * 3 / 2);
    ASSERT_NE(multiplex(), nullptr) << c.from;
    EXPECT_EQ(multiplex()->enabledLayer(), c.landsOn) << c.from;
    // Only the retry lands on the tutorial lobby, which must have restarted at step 0 with its
    // introduction shown.
    if (auto* lobby = dynamic_cast<TutorialMatchMenu*>(multiplex()->currentMenu())) {
      EXPECT_EQ(lobby->tutorialStep(), 0u);
      EXPECT_NE(lobby->getChildByTag(TutorialMatchMenu::kIntroductionTag), nullptr);
    }
  }
}

TEST_F(MatchTutorial, TheMatchSceneStepsRunOverAStoppedClockAndALockedBoard) {
  launchSignedIn();
  globals()->setPlaySelected(0);
  // The mode and the origin are set by hand because the preview is opened directly, skipping the
  // tutorial lobby.
  globals()->setIsTutorialMultiplayerMode(true);
  open<TutorialMatchPreviewMenu>(MenuLayer::kTutorialMatchPreviewMenu);
  manager()->findMatchWithPuzzleCount(5);  // the tutorial's connection, as its lobby's play button makes it
  TutorialMultiplayerGame* game = nullptr;
  // Polls one step at a time, up to 10 s, until the tutorial game is running with its first
  // instruction board. The dynamic_cast yields null while a transition is the running scene.
  for (int i = 0; i < 10 * kSecond && !(game && game->getChildByTag(TutorialMultiplayerGame::kInstructionTag)); ++i) {
    steps(1);
    CCScene* running = CCDirector::sharedDirector()->runningScene();
    if (running && running->children() && running->children()->count() > 0)
      game = dynamic_cast<TutorialMultiplayerGame*>(running->children()->objectAtIndex(0));
  }
  ASSERT_NE(game, nullptr);
  ASSERT_EQ(game->tutorialStep(), 0u);
  EXPECT_NE(game->getChildByTag(TutorialMultiplayerGame::kSpotlightTag), nullptr);
  // The clock does not run and nothing can be touched.
  int32_t time = game->meTime();
  steps(2 * kSecond);
  EXPECT_EQ(game->meTime(), time);
  ASSERT_NE(game->puzzleTableView(), nullptr);
  EXPECT_FALSE(game->puzzleTableView()->isUserInteractionEnabled());
  EXPECT_EQ(manager()->friendExpRaw(), MatchManager::kTutorialExpRaw);

  // Four boards are dismissed in turn, each one advancing the step. After the first the table is
  // dimmed to 0.3, and after the third it is back at full opacity.
  for (uint64_t step = 0; step < 4; ++step) {
    auto* board = dynamic_cast<IngameTutorialDialog*>(game->getChildByTag(TutorialMultiplayerGame::kInstructionTag));
    ASSERT_NE(board, nullptr) << step;
    board->dismissDialog();
    EXPECT_EQ(game->tutorialStep(), step + 1);
    if (step == 0) {
      EXPECT_DOUBLE_EQ(game->puzzleTableView()->alpha(), 0.3);
    }
    if (step == 2) {
      EXPECT_DOUBLE_EQ(game->puzzleTableView()->alpha(), 1.0);
    }
  }
  EXPECT_EQ(game->getChildByTag(TutorialMultiplayerGame::kSpotlightTag), nullptr);
  auto* finale = dynamic_cast<IntroduceDialog*>(game->getChildByTag(TutorialMultiplayerGame::kFinaleTag));
  ASSERT_NE(finale, nullptr);
  // One plain event is logged on entering and then the values 1 to 5, one per step.
  std::vector<std::string> values;
  for (const std::string& line : events("Multiplayer Game Tutorial")) {
    size_t at = line.find("\"Event\":\"");
    values.push_back(at == std::string::npos ? "-" : line.substr(at + 9, line.find('"', at + 9) - at - 9));
  }
  EXPECT_EQ(values, (std::vector<std::string>{"-", "1", "2", "3", "4", "5"}));

  // Next on the finale: the tutorials menu, where the tutorial was started.
  finale->startTutorialButtonDidPress(nullptr);
  steps(3 * kSecond);
  ASSERT_NE(multiplex(), nullptr);
  EXPECT_EQ(multiplex()->enabledLayer(), MenuLayer::kTutorialModeMenu);
}

TEST_F(MatchTutorial, TheTutorialPreviewsBackLeadsToTheTutorialsMenuWithoutAQuestion) {
  launchSignedIn();
  auto* preview = open<TutorialMatchPreviewMenu>(MenuLayer::kTutorialMatchPreviewMenu);
  ASSERT_NE(preview, nullptr);
  // Unlike the real preview, Back here raises no question.
  preview->backButtonPressed(nullptr);
  EXPECT_EQ(UIWindow::shownAlert(), nullptr);
  steps(kSecond / 2);
  EXPECT_EQ(multiplex()->enabledLayer(), MenuLayer::kTutorialModeMenu);
}

TEST_F(MatchTutorial, TheIntroductionsSkipReturnsToTheTutorialsMenuOrGoesOnToTheRealLobby) {
  launchSignedIn();
  // Config state 13 is set so that its clearing by the real lobby can be seen at the end.
  globals()->config()->setState(13, 1);
  struct Case {
    uint64_t from;
    uint32_t landsOn;
    uint32_t backFromMatchMenu;
  } cases[] = {{0, MenuLayer::kTutorialModeMenu, 0}, {1, MenuLayer::kMatchMenu, 1}, {2, MenuLayer::kMatchMenu, 2}};
  for (const Case& c : cases) {
    // Reset before each case, so the value checked comes from this skip alone.
    globals()->setBackFromMatchMenu(0);
    TutorialMatchMenu* page = openTutorial(c.from);
    auto* intro = dynamic_cast<IntroduceDialog*>(page->getChildByTag(TutorialMatchMenu::kIntroductionTag));
    ASSERT_NE(intro, nullptr);
    intro->skipTutorialButtonDidPress(nullptr);
    steps(kSecond / 2);
    EXPECT_EQ(multiplex()->enabledLayer(), c.landsOn) << c.from;
    EXPECT_EQ(globals()->backFromMatchMenu(), c.backFromMatchMenu) << c.from;
    // The introduction is removed from the page whichever way the skip goes.
    EXPECT_EQ(page->getChildByTag(TutorialMatchMenu::kIntroductionTag), nullptr);
  }
  // The real lobby, once reached, cleared the mark.
  EXPECT_EQ(globals()->config()->getState(13), 0);
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

// Each page on each device class: everything within the window, and a screenshot of it (the preview
// mid-animation, the tutorial lobby at its first spotlight) for a look by eye.
class MatchPageShots : public MatchPages, public ::testing::WithParamInterface<const char*> {
 protected:
  // Runs the application's screenshot script command and expects it to succeed.
  void shoot(const std::string& name) { EXPECT_TRUE(runScript("screenshot " + screenshotPath(name))); }
  // The world position of the node's local origin, its lower-left corner, whose y is the node's
  // bottom in window coordinates.
  static double bottomOf(CCNode* node) {
    CGPoint world = node->convertToWorldSpace(CGPointZero);
    return world.y;
  }
};

TEST_P(MatchPageShots, ThePagesFitTheWindow) {
  launchSignedIn(GetParam());
  setRecord(4, 1, 10);
  globals()->currentProfile()->setHintPoint(9);
  manager()->setMeMaxBetHints(3);
  CGSize win = CCDirector::sharedDirector()->winSize();

  auto* lobby = open<MatchMenu>(MenuLayer::kMatchMenu);
  CCNode* play = lobby->menu()->getChildByTag(MatchMenu::kPlayTag);
  ASSERT_NE(play, nullptr);
  // The Play button must not reach below the window's bottom edge.
  EXPECT_GE(bottomOf(play), 0);
  CCNode* profile = lobby->getChildByTag(MatchMenu::kProfilePanelTag);
  ASSERT_NE(profile, nullptr);
  // The profile panel sits below the navigation bar.
  EXPECT_LE(profile->position().y, win.height - lobby->navigationBar()->contentSize().height);
  shoot("match-lobby");

  auto* preview = open<MatchPreviewMenu>(MenuLayer::kMatchPreviewMenu);
  // The gloves have met and the strike pops; the bet panel must stay inside the window.
  steps(kSecond / 3);  // the gloves have met, the strike pops
  EXPECT_GE(bottomOf(preview->betHintsLabel()->parent()), 0);
  shoot("match-preview");

  auto* tutorial = open<TutorialMatchMenu>(MenuLayer::kTutorialMatchMenu);
  steps(kSecond);
  shoot("match-tutorial-intro");
  // Pressing the introduction's start brings up the first spotlight step for the next picture.
  if (auto* intro = dynamic_cast<IntroduceDialog*>(tutorial->getChildByTag(TutorialMatchMenu::kIntroductionTag)))
    intro->startTutorialButtonDidPress(nullptr);
  steps(kSecond);
  shoot("match-tutorial-profile");
  open<TutorialMatchPreviewMenu>(MenuLayer::kTutorialMatchPreviewMenu);
  steps(kSecond / 3);
  shoot("match-tutorial-preview");
}

// Four device classes, each with its own window size.
INSTANTIATE_TEST_SUITE_P(Devices, MatchPageShots, ::testing::Values("iphone5", "ipad", "iphone", "iphonex"));

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

// The matchmaking screens, the waiting panel and a lobby with the longest name, in four languages on a phone and a
// tablet: every text is the language's own, and the pictures are for a look by eye.
class MatchTextShots : public MatchPages,
                       public ::testing::WithParamInterface<std::tuple<const char*, int32_t, const char*>> {
 protected:
  // Each picture name carries the language code, so the eight combinations do not overwrite each
  // other's pictures.
  void shoot(const std::string& name) {
    EXPECT_TRUE(runScript("screenshot " + screenshotPath(name + "-" + std::get<2>(GetParam()))));
  }
};

TEST_P(MatchTextShots, MatchmakingTextsAreTheLanguagesOwnAndFit) {
  auto [device, language, code] = GetParam();
  // The game's English texts in place of the fixture's few (the other languages are the game's already).
  std::filesystem::copy_file(std::string(VARDLE_BUNDLE_DIR) + "/en.lproj/Localizable.strings",
                             bundleFile("en.lproj/Localizable.strings"),
                             std::filesystem::copy_options::overwrite_existing);
  std::string longName;
  for (int i = 0; i < 16; ++i) longName += "\u0E01\u0E32";  // 64 bytes of Thai
  launchSignedIn(device);
  // The language index, paired with its code in the instantiation, is set after launch, so the
  // pages opened next use it.
  globals()->setCurrentLanguage(language);
  os::GameService::shared().setIdentity("ann", longName, "");
  open<MatchMenu>(MenuLayer::kMatchMenu);
  steps(kSecond / 2);
  shoot("match-lobby-long-name");

  // The matchmaking panel is built in the key window, and its parts are found there by their tags.
  ViewMatchScreens screens;
  screens.showMatchmaking([] {});
  steps(10);
  UIWindow* window = UIWindow::keyWindow();
  auto* message = dynamic_cast<UILabel*>(window->viewWithTag(ViewMatchScreens::kPanelMessageTag));
  auto* cancel = dynamic_cast<UIButton*>(window->viewWithTag(ViewMatchScreens::kPanelCancelTag));
  auto* spinner = dynamic_cast<UIActivityIndicatorView*>(window->viewWithTag(ViewMatchScreens::kPanelSpinnerTag));
  ASSERT_TRUE(message && cancel && spinner);
  EXPECT_EQ(message->text(), localized("mp_finding_opponent"));
  EXPECT_EQ(cancel->title(), localized("game_dlg_cancle"));
  EXPECT_TRUE(spinner->isAnimating());
  shoot("matchmaking");
  // The same message label is reused with the unreachable text, and the spinner stops.
  screens.showMatchmakingUnreachable();
  steps(10);
  EXPECT_EQ(message->text(), localized("mp_server_unreachable"));
  EXPECT_FALSE(spinner->isAnimating());
  shoot("matchmaking-unreachable");
  screens.dismissMatchmaking();

  // Alerts of the launch (a game-service notice) out of the way first.
  auto clearAlerts = [this] {
    for (UIAlertView* alert : UIWindow::alerts()) alert->dismiss();
    steps(5);
  };
  clearAlerts();
  manager()->matchServiceInvited({"bob", "Bob", {}}, 5);
  steps(20);
  UIAlertView* invitation = UIWindow::shownAlert();
  ASSERT_NE(invitation, nullptr);
  EXPECT_EQ(invitation->buttonTitles(),
            (std::vector<std::string>{localized("mp_invitation_accept"), localized("mp_invitation_decline")}));
  shoot("match-invitation");
  clearAlerts();
  // The expiry is raised through the os::MatchServiceDelegate interface, the way the match service
  // would call it.
  static_cast<os::MatchServiceDelegate*>(manager())->matchServiceInvitationExpired("bob");
  steps(20);
  ASSERT_NE(UIWindow::shownAlert(), nullptr);
  EXPECT_EQ(UIWindow::shownAlert()->message(), localized("mp_invitation_expired"));
  shoot("match-invitation-expired");
  UIWindow::shownAlert()->dismiss();
  // A search the relay refused: too many matches from this machine, or no room for another.
  for (auto [refusal, text] : {std::pair{os::MatchRefusal::TooManyMatches, "mp_too_many_matches"},
                               std::pair{os::MatchRefusal::NoRoom, "mp_server_busy"}}) {
    screens.showMatchmaking([] {});
    static_cast<os::MatchServiceDelegate*>(manager())->matchServiceRefused(refusal);
    steps(20);
    EXPECT_EQ(window->viewWithTag(ViewMatchScreens::kPanelTag), nullptr);
    ASSERT_NE(UIWindow::shownAlert(), nullptr);
    EXPECT_EQ(UIWindow::shownAlert()->message(), localized(text));
    shoot(std::string("match-refused-") + text);
    UIWindow::shownAlert()->dismiss();
  }

  // The leaderboard controller must be presented with the localized title; it is dismissed without
  // animation.
  GameServiceClient::sharedClient()->showLeaderboard(MatchManager::kLeaderboardId);
  steps(kSecond);
  ASSERT_NE(LeaderboardViewController::presented(), nullptr);
  EXPECT_EQ(LeaderboardViewController::presented()->title(), localized("leaderboard_title"));
  shoot("leaderboard");
  LeaderboardViewController::dismiss(false);

  // A waiting view covering the whole window, with a half-transparent black background, is added
  // only for its picture.
  WaitingView* waiting = WaitingView::viewWithFrame(window->bounds());
  waiting->setBackgroundColor(UIColor::colorWithWhite(0, 0.5));
  waiting->setMessage(localized("mp_waiting_opponent"));
  waiting->startAnimating();
  window->addSubview(waiting);
  steps(10);
  shoot("match-waiting");
  waiting->removeFromSuperview();
  // Sets the language back to index 0 once the pictures are taken.
  globals()->setCurrentLanguage(0);
}

// Four languages, each on a phone and on a tablet: eight runs.
INSTANTIATE_TEST_SUITE_P(
    Languages, MatchTextShots,
    ::testing::Values(std::tuple{"iphone5", 0, "en"}, std::tuple{"iphone5", 10, "ja"}, std::tuple{"iphone5", 13, "th"},
                      std::tuple{"iphone5", 8, "ru"}, std::tuple{"ipad", 0, "en"}, std::tuple{"ipad", 10, "ja"},
                      std::tuple{"ipad", 13, "th"}, std::tuple{"ipad", 8, "ru"}));

}  // namespace
}  // namespace app_test
