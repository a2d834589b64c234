/*
 * Runs the multiplayer lobby page. It shows a profile panel under the navigation bar and an
 * options panel with a stepper for the hint bet. The play button asks the match manager for a
 * five-puzzle match. On each entry the menu becomes the manager's delegate, asks for the local
 * player's photo and stored multiplayer data, and fills the panel. visit_ rises on every entry and
 * exit, so a photo that arrives after its visit ended is dropped. Once a match connects, the page
 * slides out left to the preview page.
 */
#include "Classes/Menu/Match/MatchMenu.h"


#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/GameStateReport.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Match/GameServiceClient.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Services/AnalyticsEvents.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Storage/StorageController.h"
#include "Classes/Widgets/DeviceClass.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/MenuButton.h"
#include "Classes/Widgets/ShadowText.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCSprite.h"

namespace {

AppGlobals* globals() { return AppGlobals::sharedAppGlobals(); }

constexpr CGPoint kCentre = {0.5, 0.5};

using match_panel::fontSize;

// The gap between the navigation bar's lower edge and the profile panel's top.
double profileGap() { return byDevice(46.0, 52.0, 36.0, 3.0); }

}  // namespace

MatchMenu* MatchMenu::node() { return os::create<MatchMenu>(); }

bool MatchMenu::init() {
  if (!NavigationMenuLayer::init()) return false;
  // The layer starts with its x at a full window width to the right.
  setPosition(CGPointMake(CCDirector::sharedDirector()->winSize().width, position().y));
  return true;
}

void MatchMenu::initMenus() {
  // The nodes are built only while isInit_ is false; MenuLayer::initMenus runs either way.
  if (!isInit_) {
    CGSize size = CCDirector::sharedDirector()->winSize();
    NavigationBar* bar = addNavigationBar(globals()->getLocalizeString("str_menu_multiplayer_mode"),
                                          getTitleLocalizeTextId());
    // With no bar, the profile panel hangs from the window top.
    double barBottom = size.height;
    if (bar) {
      bar->setTag(kNavigationBarTag);
      barBottom -= bar->contentSize().height;
    }

    CCSprite* profile = menu_art::fileSprite(menu_art::hdName("dialog_profile"));
    if (profile) {
      profile->setAnchorPoint(CGPointMake(0.5, 1));
      profile->setPosition(CGPointMake(size.width / 2, barBottom - profileGap()));
      addChild(profile, 0, kProfilePanelTag);
    }
    // build receives the placeholder texture stored just above.
    setProfileHolderTex(match_panel::placeholderTexture());
    match_panel::Nodes nodes = match_panel::build(profile, false, profileHolderTex());
    meProfileSprite_ = nodes.photo;
    meNameLabel_ = nodes.name;
    meLevelLabel_ = nodes.level;
    meWinPerPlayedLabel_ = nodes.winPerPlayed;
    hintsLabel_ = nodes.hints;
    meExpProgressSprite_ = nodes.expProgress;
    meExpLabel_ = nodes.exp;
    // The untouched texture rect is kept and passed to every later fill.
    if (meExpProgressSprite_) expProgressRect_ = meExpProgressSprite_->textureRect();

    buildOptionsPanel(profile);
  }
  MenuLayer::initMenus();
}

void MatchMenu::buildOptionsPanel(CCSprite* profile) {
  CGSize size = CCDirector::sharedDirector()->winSize();
  double m = menu_art::multiplier();
  // The options panel sits 10 points (times the art multiplier) below the profile panel's bottom
  // edge; with no profile it hangs from mid-height.
  double top = profile ? profile->position().y - profile->contentSize().height - 10 * m : size.height / 2;
  CCSprite* options = menu_art::fileSprite(menu_art::hdName("dialog_menu"));
  // A fallback size keeps positions computable when the image is missing; with multiplier 2 it is
  // 520 by 460.
  CGSize panel = options ? options->contentSize() : CGSizeMake(260 * m, 230 * m);
  if (options) {
    options->setAnchorPoint(CGPointMake(0.5, 1));
    options->setPosition(CGPointMake(size.width / 2, top));
    addChild(options);
  }
  // Texts on the panel, each centred at a share of its height.
  auto addText = [&](const char* textId, double phone, double tablet, double heightShare) {
    ShadowText* text = match_panel::text(globals()->getLocalizeString(textId), fontSize(phone, tablet), kCentre);
    if (!text || !options) return;
    text->setLocalizeTextId(textId);
    // On a panel 230 high, the title sits at 195.5 and the hint-limit line at 112.7.
    text->setPosition(CGPointMake(panel.width / 2, panel.height * heightShare));
    options->addChild(text);
  };
  addText("match_options", 16, 32, 0.85);
  if (CCSprite* separator = menu_art::fileSprite(menu_art::hdName("dialog_separator")); separator && options) {
    separator->setPosition(CGPointMake(panel.width / 2, panel.height * 0.75));
    options->addChild(separator);
  }
  addText("max_hints_per_round", 12, 22, 0.49);

  // The bet display and its stepper, in page coordinates for the item menu.
  CGPoint bet = CGPointMake(size.width / 2, top - panel.height * (1 - 0.36));
  CCSprite* display = menu_art::fileSprite(menu_art::hdName("hint_number"));
  CGSize displaySize = display ? display->contentSize() : CGSizeMake(40 * m, 30 * m);
  if (display && options) {
    display->setPosition(CGPointMake(panel.width / 2, panel.height * 0.36));
    options->addChild(display);
  }
  hintsNumberLabel_ = CCLabelTTF::labelWithString("0", "Helvetica-Bold", fontSize(12, 22));
  if (hintsNumberLabel_ && display) {
    hintsNumberLabel_->setColor(ccBLACK);
    hintsNumberLabel_->setPosition(CGPointMake(displaySize.width / 2, displaySize.height / 2));
    display->addChild(hintsNumberLabel_);
  }
  CCMenuItemImage* decrease =
      menu_art::imageItem(menu_art::hdName("hint_minus_btn"), menu_art::hdName("hint_minus_btn_selected"), this,
                          os::Selector(&MatchMenu::decreaseHintsButtonDidPress, "decreaseHintsButtonDidPress:"));
  CCMenuItemImage* increase =
      menu_art::imageItem(menu_art::hdName("hint_plus_btn"), menu_art::hdName("hint_plus_btn_selected"), this,
                          os::Selector(&MatchMenu::increaseHintsButtonDidPress, "increaseHintsButtonDidPress:"));
  // Each button centre is offset by half the display width, plus a 10-point gap, plus half the
  // button width. For example, multiplier 1, display 40 and button 30 give 45.
  double stepperOffset = displaySize.width / 2 + 10 * m + decrease->contentSize().width / 2;
  decrease->setPosition(CGPointMake(bet.x - stepperOffset, bet.y));
  increase->setPosition(CGPointMake(bet.x + stepperOffset, bet.y));

  MenuButton* play = os::create<MenuButton>([&](MenuButton* button) {
    return button->initWithNormalImage(menu_art::hdName("btn_lightwood"), menu_art::hdName("btn_lightwood_selected"),
                                       globals()->getLocalizeString("menu_play"), fontSize(12, 22), this,
                                       os::Selector(&MatchMenu::with5ButtonDidPress, "with5ButtonDidPress:"));
  });
  CCMenu* menu = CCMenu::menuWithItems({});
  // The menu sits at the origin, so its items' positions are page coordinates.
  menu->setPosition(CGPointZero);
  menu->addChild(decrease, 0, kDecreaseTag);
  menu->addChild(increase, 0, kIncreaseTag);
  if (play) {
    play->setLocalizeTextId("menu_play");
    double gap = 10 * m;
    // The play button sits one gap plus its own half height below the panel's bottom edge.
    play->setPosition(CGPointMake(size.width / 2, top - panel.height - gap - play->contentSize().height / 2));
    menu->addChild(play, 0, kPlayTag);
  }
  addChild(menu, 1, kItemMenuTag);
  setMenu(menu);
}

void MatchMenu::onEnter() {
  // A new visit number invalidates photo callbacks from any earlier visit.
  ++visit_;
  AppGlobals* g = globals();
  if (!g->playerProfiles().empty()) g->playerProfiles()[0]->setCurrentMode(3);
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(AnalyticsEvents::kMatchMenu, os::Value());

  // The photo arrives later; it is put up only while this visit lasts.
  GameServiceClient* client = GameServiceClient::sharedClient();
  // Holding self in an os::Ref keeps the menu referenced by both callbacks.
  os::Ref<MatchMenu> self(this);
  uint64_t visit = visit_;
  client->loadLocalPlayerPhoto([self, visit](os::Image* photo) {
    // The photo is dropped if the visit has changed or the node is no longer running.
    if (self->visit_ != visit || !self->isRunning()) return;
    match_panel::applyPhoto(self->meProfileSprite_, self->profileHolderTex(), photo);
  });

  MatchManager* manager = MatchManager::sharedManager();
  manager->setDelegate(this);
  StorageController::sharedStorageController()->loadMultiplayerWithLocalPlayerId(
      client->localPlayerId(), [self](bool success) {
        // This callback has no visit check; a successful load always refreshes the panel.
        if (success) self->updateMeInfo();
      });
  // The panel is filled at once from the manager's current values, without waiting for the load.
  updateMeInfo();

  if (Config* config = g->config()) {
    // State 13 is reset only outside the tutorial lobby, but the database is written either way.
    if (!isTutorialLobby()) config->setState(13, 0);
    config->updateDatabase();
  }
  g->setIsTutorialMultiplayerMode(false);
  NavigationMenuLayer::onEnter();
}

void MatchMenu::onEnterTransitionDidFinish() {
  NavigationMenuLayer::onEnterTransitionDidFinish();
  MatchManager::sharedManager()->matchInvite();
  if (!isTutorialLobby()) reportGameState("lobby");
}

void MatchMenu::onExit() {
  ++visit_;
  MatchManager* manager = MatchManager::sharedManager();
  // The delegate is cleared only while it still points here, so a page that has taken over keeps
  // it.
  if (manager->delegate() == this) manager->setDelegate(nullptr);
  // The photo goes back to the placeholder until the next visit's load arrives.
  match_panel::resetPhoto(meProfileSprite_, profileHolderTex());
  NavigationMenuLayer::onExit();
}

void MatchMenu::updateMeInfo() {
  MatchManager* manager = MatchManager::sharedManager();
  AppGlobals* g = globals();
  PlayerProfile* profile = g->currentProfile();
  match_panel::PlayerValues values;
  values.name = GameServiceClient::sharedClient()->localPlayerDisplayName();
  values.level = manager->meLevel();
  values.win = manager->meWin();
  values.draw = manager->meDraw();
  values.played = manager->mePlayed();
  values.hintsLine =
      g->getLocalizeString("hints") + ": " + std::to_string(profile ? static_cast<int64_t>(profile->hintPoint()) : 0);
  values.expOfLevel = manager->meExpOfLevel();
  values.expFullOfLevel = manager->meExpFullOfLevel();
  match_panel::fill({meProfileSprite_, meNameLabel_, meLevelLabel_, meWinPerPlayedLabel_, hintsLabel_, meExpLabel_,
                     meExpProgressSprite_},
                    values, expProgressRect_);
  if (hintsNumberLabel_) hintsNumberLabel_->setString(std::to_string(manager->meMaxBetHints()));
}

void MatchMenu::logEvent(const char* eventValue) {
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(
      AnalyticsEvents::kMatchMenu, os::Value::dictionary({{AnalyticsEvents::kParamEvent, eventValue}}));
}

void MatchMenu::stepBet(int32_t step, const char* eventValue) {
  globals()->playSound("click.wav");
  // The manager keeps the bet within 0 to 5 and the hints held; the display shows what it kept.
  MatchManager* manager = MatchManager::sharedManager();
  manager->setMeMaxBetHints(manager->meMaxBetHints() + step);
  // The label re-reads the bet after the set, so a step past a limit leaves the shown value
  // unchanged.
  if (hintsNumberLabel_) hintsNumberLabel_->setString(std::to_string(manager->meMaxBetHints()));
  logEvent(eventValue);
}

void MatchMenu::decreaseHintsButtonDidPress(os::Object*) { stepBet(-1, AnalyticsEvents::kEventDecreaseHint); }

void MatchMenu::increaseHintsButtonDidPress(os::Object*) { stepBet(+1, AnalyticsEvents::kEventIncreaseHint); }

void MatchMenu::with5ButtonDidPress(os::Object*) {
  globals()->playSound("click.wav");
  MatchManager::sharedManager()->findMatchWithPuzzleCount(5);
}

void MatchMenu::backButtonPressed(NavigationBar*) {
  moveOutToRightAndCall(os::Selector(&MatchMenu::switchToBackMenu, "switchToBackMenu"));
}

void MatchMenu::switchToBackMenu() {
  AppGlobals* g = globals();
  uint32_t back = g->backFromMatchMenu();
  // Only the play menu and the puzzle-mode menu are honoured as return pages; any other stored
  // value, 0 included, leads to the main menu, and the value is then reset to 0.
  switchToPage(back == kPlayMenu || back == kPuzzleModeMenu ? back : kMainMenu);
  g->setBackFromMatchMenu(0);
}

void MatchMenu::switchToMatchPreview() { switchToPage(kMatchPreviewMenu); }

void MatchMenu::matchConnected() {
  moveOutToLeftAndCall(os::Selector(&MatchMenu::switchToMatchPreview, "switchToMatchPreview"));
}

bool MatchMenu::matchHandleAppStop() {
  // Both handlers stop running actions such as a page slide; they differ only in the value they
  // return.
  stopAllActions();
  return true;
}

bool MatchMenu::matchHandleLostConnect() {
  stopAllActions();
  return false;
}
