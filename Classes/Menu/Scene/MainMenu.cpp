/*
 * The main menu page, built around a title sprite and one CCMenu. That menu holds three labelled
 * wood buttons, a social button and a leaderboard button, sized per device by layout. The page
 * also shows a language flag and, when the daily reward arrives, a reward icon beside it. The main
 * buttons slide the page out to the left and then switch the multiplex. At the first start,
 * menuLoaded builds every page and may first convert old best-move files on the work queue behind
 * an alert and a waiting panel. Only after that does moveInFromRight slide the buttons in from off
 * screen.
 */
#include "Classes/Menu/Scene/MainMenu.h"

#include <cmath>
#include <iterator>
#include <limits>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/Deployment.h"
#include "Classes/GameData/GameStateReport.h"
#include "Classes/GameData/Pack.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/Match/GameServiceClient.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Menu/MultiplexMenu.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Services/DailyRewardDialog.h"
#include "Classes/Services/NotificationManager.h"
#include "Classes/Services/RetentionData.h"
#include "Classes/Services/RetentionManager.h"
#include "Classes/Storage/StorageController.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/MenuButton.h"
#include "Classes/Widgets/SpriteManager.h"
#include "Classes/Widgets/WaitingView.h"
#include "engine/CCAction.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCMenuItemSprite.h"
#include "engine/graphics/CCSprite.h"
#include "engine/platform/EAGLView.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Device.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/UserDefaults.h"
#include "os/foundation/WorkQueue.h"
#include "os/services/desktop/URLOpener.h"

namespace {

bool screenIsTall(double height) {
  // Compares the device's screen height with a given height within double epsilon, so only that
  // exact height counts.
  return std::fabs(os::currentDeviceProfile().screenHeight - height) < std::numeric_limits<double>::epsilon();
}

CCSprite* sprite(const std::string& name) { return SpriteManager::sharedSpriteManager()->getSpriteFromName(name); }

// The social row's y: the integer part of -3s - 1.15s in single precision.
int32_t socialRowY(float s) { return static_cast<int32_t>(-3.0f * s - 1.15f * s); }

}  // namespace

MainMenu::Layout MainMenu::layout() {
  double h = os::currentDeviceProfile().screenHeight;
  if (menu_art::isPad()) return {"title-hd.png", 760, 80, h / 2, socialRowY(80)};
  // The tall phone's social row: -150 - 57.5 is cut towards zero to -207, then lowered by 50 to
  // -257. On a tablet the row is -332 (-240 - 92); on the other phones it is -166 (-120 - 46).
  // These are offsets from the button menu's position.
  if (screenIsTall(812)) return {"title-iphonex.png", 612, 50, h / 2, socialRowY(50) - 50};
  if (screenIsTall(568)) return {"title-hd.png", 425, 40, 1.05 * h / 2, socialRowY(40)};
  return {"title.png", 370, 40, 1.05 * h / 2, socialRowY(40)};
}

MainMenu* MainMenu::node() { return os::create<MainMenu>(); }

MainMenu::~MainMenu() { os::NotificationCenter::defaultCenter()->removeObserver(this); }

bool MainMenu::init() {
  if (!MenuLayer::init()) return false;
  Layout l = layout();
  if (CCSprite* title = sprite(l.title)) {
    title->setPosition(CGPointMake(CCDirector::sharedDirector()->winSize().width / 2, l.titleY));
    addChild(title, 0, kTitleTag);
  }
  // No language has index -1, so the first initQuickLangMenu always builds the flag.
  currentLangIndex_ = -1;
  return true;
}

void MainMenu::initMenus() {
  if (!isInit_) {
    AppGlobals* globals = AppGlobals::sharedAppGlobals();
    CGSize size = CCDirector::sharedDirector()->winSize();
    Layout l = layout();
    // Images: "-hd" on tablets and 568-point phones, "-iphonex" on the tall phone, none on other phones.
    std::string suffix = screenIsTall(812) ? "-iphonex" : (menu_art::isPad() || screenIsTall(568)) ? "-hd" : "";
    auto image = [&](const char* base) { return std::string(base) + suffix + ".png"; };
    auto button = [&](const char* id, os::Selector selector, int64_t tag) {
      MenuButton* b = MenuButton::buttonWithNormalImage(image("btn_lightwood"), image("btn_lightwood_selected"),
                                                        globals->getLocalizeString(id), this, selector);
      b->setLocalizeTextId(id);
      b->setTag(tag);
      return b;
    };
    MenuButton* play = button("menu_play", os::Selector(&MainMenu::playButtonDidPress, "playButtonDidPress"), kPlayTag);
    MenuButton* puzzles =
        button("menu_puzzles", os::Selector(&MainMenu::puzzlesButtonDidPress, "puzzlesButtonDidPress"), kPuzzlesTag);
    MenuButton* options =
        button("menu_options", os::Selector(&MainMenu::optionsButtonDidPress, "optionsButtonDidPress"), kOptionsTag);
    // The puzzles badge shows while the config value is 0; the options badge shows while feature
    // state 18 is 1. refreshBadges applies the same conditions on each entry.
    addNewIcon(puzzles, kBadgeTag, Config::getConfigValue("config_open_starter_pack") == 0);
    addNewIcon(options, kBadgeTag, isNewOptions());

    CCMenuItemImage* social = menu_art::imageItem(image("btn_fb"), image("btn_fb_selected"), this,
                                                  os::Selector(&MainMenu::fbButtonDidPress, "fbButtonDidPress"));
    social->setScale(0.9f);
    CCMenuItemImage* leaderboard = menu_art::imageItem(image("btn_crown"), image("btn_crown_selected"), this,
                                                       os::Selector(&MainMenu::gcButtonDidPress, "gcButtonDidPress"));

    CCMenu* buttons = CCMenu::menuWithItems({play, puzzles, options, social, leaderboard});
    buttons->setTag(kButtonMenuTag);
    // At the first start the menu waits at one and a half window widths, off screen to the right.
    // MainMenu::moveInFromRight slides it to the centre.
    buttons->setPosition(CGPointMake(globals->firstStart() ? 1.5 * size.width : size.width / 2, l.menuY));
    // Item positions are relative to the menu: one button spacing between buttons, and the two
    // round buttons two thirds of their own width to either side of centre.
    play->setPosition(CGPointMake(0, 0));
    puzzles->setPosition(CGPointMake(0, -l.spacing));
    options->setPosition(CGPointMake(0, -2 * l.spacing));
    social->setPosition(CGPointMake(-2.0 / 3.0 * social->contentSize().width, l.socialY));
    leaderboard->setPosition(CGPointMake(2.0 / 3.0 * leaderboard->contentSize().width, l.socialY));
    // The page keeps the menu so that the first-start slide can move it.
    setMenu(buttons);
    addChild(buttons, 1);

    // A start after an update: the saved version is brought up to date (the start marked the options' news as it
    // made the saved games this version's: AppGlobals::markSavedGamesOfThisVersion; the one writer of version.dat
    // writes an update from 1.6.0's notification mark before it).
    uint32_t saved = globals->savedGameVersion();
    if (saved != 0 && saved < globals->getAppIntVersion()) globals->updateSavedGameVersion();
  }
  MenuLayer::initMenus();
}

void MainMenu::addNewIcon(CCNode* button, int64_t tag, bool visible) {
  menu_art::addNewBadge(button, 0.85, tag, visible);
}

bool MainMenu::isNewOptions() {
  Config* config = AppGlobals::sharedAppGlobals()->config();
  return config && config->getState(18) == 1;
}

void MainMenu::refreshBadges() {
  CCNode* buttons = getChildByTag(kButtonMenuTag);
  if (!buttons) return;
  // Each lookup may find nothing; the badge is then left as it is.
  if (CCNode* puzzles = buttons->getChildByTag(kPuzzlesTag))
    if (CCNode* badge = puzzles->getChildByTag(kBadgeTag))
      badge->setVisible(Config::getConfigValue("config_open_starter_pack") == 0);
  if (CCNode* options = buttons->getChildByTag(kOptionsTag))
    if (CCNode* badge = options->getChildByTag(kBadgeTag)) badge->setVisible(isNewOptions());
}

void MainMenu::onEnter() {
  MenuLayer::onEnter();
  // Its transition begins; its notices show when that has finished.
  reportGameState("entering");
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  if (globals->firstStart()) RatingDialogView::sharedInstance()->logEvent(globals->getLanguageBundle(), this);
  refreshBadges();
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent("Main Menu", os::Value());
  // Rebuilt only when the language has changed since the last build, for example after a return
  // from the language menu.
  initQuickLangMenu();
}

void MainMenu::onEnterTransitionDidFinish() {
  MenuLayer::onEnterTransitionDidFinish();
  // Shown, its buttons in place; at the first start once they have slid in (moveInFromRight).
  if (!AppGlobals::sharedAppGlobals()->firstStart()) reportGameState("menu");
  if (AppGlobals::sharedAppGlobals()->firstStart()) {
    // Builds every page, then either slides the buttons in or waits for the conversion of old
    // files.
    menuLoaded(this);
    // Purges cached engine data once, after the first-start build.
    CCDirector::sharedDirector()->purgeCachedData();
  }
  setIsTouchEnabled(true);
  if (MatchManager::sharedManager()->isReceiveMatchInvite())
    moveOutToLeftAndCall(os::Selector(&MainMenu::switchToPlayMenu, "switchToPlayMenu"));
  os::NotificationCenter* center = os::NotificationCenter::defaultCenter();
  // Removing first keeps a second entry from registering a second observer.
  center->removeObserver(this);
  center->addObserver(this, RetentionManager::kRewardNotification, nullptr,
                      [this](const os::Notification&) { userReceiveDailyReward(); });
  // The reward observer is already registered when the login streak is counted.
  RetentionManager::sharedRetentionManager()->loginRetention();
  // What the player must know about saving (a reset users.db, a data folder that cannot be written, files kept aside
  // as damaged), once: after the login reward's state is read, so that one notice tells every file of the start.
  AppGlobals::sharedAppGlobals()->showDatabaseNotices();
}

void MainMenu::onExit() {
  MenuLayer::onExit();
  // Leaving the page stops reward notifications; the next shown entry registers again.
  os::NotificationCenter::defaultCenter()->removeObserver(this);
}

void MainMenu::moveInFromRight() {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  if (!globals->firstStart()) {
    MenuLayer::moveInFromRight();
    return;
  }
  // The first start ends here; the flag is also saved in the user defaults.
  globals->setFirstStart(false);
  os::UserDefaults* defaults = os::UserDefaults::standardUserDefaults();
  defaults->setBool(true, "did_first_started");
  defaults->synchronize();
  menuWillMove();
  // Raised by hand, as slide would: only the button menu moves, not the page.
  ++menuLevel_;
  if (!menu_) return;
  CGPoint at = menu_->position();
  // The menu goes from one and a half widths to the centre. Touch returns after the move, then the
  // menu state is reported.
  menu_->runAction(CCSequence::actions({
      CCMoveTo::actionWithDuration(kSlideDuration, CGPointMake(CCDirector::sharedDirector()->winSize().width / 2, at.y)),
      CCCallFunc::actionWithTarget(this, os::Selector(&MainMenu::menuDidMove, "menuDidMove")),
      CCCallFunc::actionWithTarget(this, os::Selector(&MainMenu::reportShown, "reportShown")),
  }));
}

void MainMenu::reportShown() { reportGameState("menu"); }

// --- buttons

void MainMenu::_preparePressed() { setIsTouchEnabled(false); }

void MainMenu::slideTo(os::Selector selector) {
  AppGlobals::sharedAppGlobals()->playSound("click.wav");
  // Slides left, raising the level, so a later return comes in from the left.
  moveOutToLeftAndCall(selector);
}

void MainMenu::playButtonDidPress(os::Object*) {
  _preparePressed();
  slideTo(os::Selector(&MainMenu::switchToPlayMenu, "switchToPlayMenu"));
}

void MainMenu::puzzlesButtonDidPress(os::Object*) {
  _preparePressed();
  slideTo(os::Selector(&MainMenu::switchToPuzzleModeMenu, "switchToPuzzleModeMenu"));
}

void MainMenu::optionsButtonDidPress(os::Object*) {
  _preparePressed();
  slideTo(os::Selector(&MainMenu::switchToOptionsMenu, "switchToOptionsMenu"));
}

void MainMenu::fbButtonDidPress(os::Object*) {
  _preparePressed();
  AppGlobals::sharedAppGlobals()->playSound("click.wav");
  // No desktop opens the network's own application: the web page it is.
  os::URLOpener::open(Deployment::makerPageWebAddress());
}

void MainMenu::gcButtonDidPress(os::Object*) {
  _preparePressed();
  AppGlobals::sharedAppGlobals()->playSound("click.wav");
  GameServiceClient::sharedClient()->showLeaderboard(MatchManager::kLeaderboardId);
}

void MainMenu::langButtonDidPress(os::Object*) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  globals->playSound("click.wav");
  globals->setUseQuickSwitchLang(1);
  moveOutToLeftAndCall(os::Selector(&MainMenu::switchToLangMenu, "switchToLangMenu"));
}

void MainMenu::switchToLangMenu() {
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent("Main Menu Langauge Menu", os::Value());
  switchToPage(kLanguageMenu);
}

// --- the quick-language flag and the daily reward

std::string MainMenu::flagImageName(int64_t language) {
  static const char* const kFlags[] = {"lang_us", nullptr,   "lang_ch", "lang_ch2", "lang_fr", "lang_it", "lang_gm",
                                       "lang_sp", "lang_ru", "lang_kr", "lang_jp",  "lang_ph", "lang_ma", "lang_th",
                                       nullptr,   "lang_pt", nullptr,   "lang_tr",  "lang_id", "lang_uk", "lang_ca",
                                       "lang_au"};
  const char* base = "lang_us";
  // Out-of-range indices and null entries fall back to "lang_us".
  if (language >= 0 && language < static_cast<int64_t>(std::size(kFlags)) && kFlags[language]) base = kFlags[language];
  bool pad = menu_art::isPad();
  const char* suffix = pad ? "-ipad" : "";
  if (CCDirector::sharedDirector()->contentScaleFactor() >= 2.0) suffix = pad ? "@2x~ipad" : "@2x";
  return std::string(base) + suffix + ".png";
}

void MainMenu::initQuickLangMenu() {
  int64_t language = AppGlobals::sharedAppGlobals()->getCurrentLanguage();
  if (language == currentLangIndex_) return;
  currentLangIndex_ = language;
  // The old flag menu goes, with any reward icon inside it.
  removeChildByTag(kQuickLangMenuTag, true);

  CGSize size = CCDirector::sharedDirector()->winSize();
  CCMenu* quick = CCMenu::menuWithItems({});
  quick->setAnchorPoint(CGPointMake(1, 1));
  if (CCSprite* flagSprite = sprite(flagImageName(language))) {
    CCMenuItemSprite* flag = CCMenuItemSprite::itemFromNormalSprite(
        flagSprite, nullptr, this, os::Selector(&MainMenu::langButtonDidPress, "langButtonDidPress"));
    flag->setTag(kFlagTag);
    double w = flag->contentSize().width;
    double h = flag->contentSize().height;
    // The flag sits one flag width and two thirds of its height in from the half-window offsets.
    // For example, a 320×480 window and a 40×30 flag give (120, 220).
    flag->setPosition(CGPointMake(size.width / 2 - w, size.height / 2 - 2 * h / 3));
    quick->addChild(flag);
  }
  addChild(quick, 0, kQuickLangMenuTag);
}

void MainMenu::userReceiveDailyReward() {
  CCNode* quick = getChildByTag(kQuickLangMenuTag);
  // Without the flag menu there is nowhere to put the icon.
  if (!quick) return;
  // Replaces an earlier icon, so there is at most one.
  quick->removeChildByTag(kDailyRewardIconTag, true);

  bool pad = menu_art::isPad();
  const char* image = pad ? "icon_dailypuzzle-hd.png" : "icon_dailypuzzle.png";
  CCSprite* normal = sprite(image);
  CCSprite* selected = sprite(image);
  if (!normal) return;
  CCMenuItemSprite* icon = CCMenuItemSprite::itemFromNormalSprite(
      normal, selected, this, os::Selector(&MainMenu::dailyRewardDidPress, "dailyRewardDidPress"));
  CGSize size = CCDirector::sharedDirector()->winSize();
  double w = icon->contentSize().width;
  if (CCNode* flag = quick->getChildByTag(kFlagTag)) {
    CGPoint at = flag->position();
    // Next to the flag, one icon width to its left. On the 812-point phone it sits at the window's
    // left side instead, at the flag's height.
    icon->setPosition(screenIsTall(812) ? CGPointMake(w - size.width / 2, at.y) : CGPointMake(at.x - w, at.y));
  } else {
    // Fixed offsets when no flag sprite was found.
    icon->setPosition(pad ? CGPointMake(size.width / 2 - 120, size.height / 2 - 45)
                          : CGPointMake(size.width / 2 - 80, size.height / 2 - 20));
  }
  icon->setTag(kDailyRewardIconTag);
  icon->setScale(0.65f);
  quick->addChild(icon);

  if (CCSprite* glow = sprite("fx_ray.png")) {
    glow->setOpacity(150);
    glow->setScale(1.25f);
    glow->setPosition(CGPointMake(icon->contentSize().width / 2, icon->contentSize().height / 2));
    glow->runAction(CCRepeatForever::actionWithAction(CCRotateBy::actionWithDuration(25, 360)));
    // Rotates once every 25 s without end. It fades once from 150 to 50 and back over 24 s, then
    // stays at 150.
    glow->runAction(CCSequence::actions({CCFadeTo::actionWithDuration(12, 50), CCFadeTo::actionWithDuration(12, 150)}));
    // Drawn behind the icon, at its centre.
    icon->addChild(glow, -1);
  }
  // One icon per entry: further reward notifications are ignored until the next entry registers
  // again.
  os::NotificationCenter::defaultCenter()->removeObserver(this, RetentionManager::kRewardNotification);
}

void MainMenu::dailyRewardDidPress(os::Object* sender) {
  removeChildByTag(kDailyRewardDialogTag, true);
  RetentionData* data = RetentionManager::sharedRetentionManager()->dailyData();
  // Shows the dialog at z 255, above everything else on the page; with no daily data the day count
  // is 0. An earlier dialog is removed first.
  if (DailyRewardDialog* dialog = DailyRewardDialog::dialogWithDay(data ? data->hintDailyCount() : 0))
    addChild(dialog, 255, kDailyRewardDialogTag);
  // The pressed icon is hidden, not removed.
  if (auto* icon = dynamic_cast<CCNode*>(sender)) icon->setVisible(false);
}

// --- the first start

void MainMenu::menuLoaded(os::Object*) {
  auto* multiplex = dynamic_cast<MultiplexMenu*>(parent());
  CCAssert(multiplex != nullptr, "imagesLoaded - Unexpected multiplex menu state!");
  // Every page's items are built before the buttons slide in.
  multiplex->initMenus();
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  if (globals->savedGameVersion() < globals->getAppIntVersion()) {
    // Old best-move files wait to be converted. Statistics merges are held, and the in-memory
    // statistics are reset, until the conversion ends. The slide in is postponed until then.
    if (globals->oldSaveFileExists("challenge.mvs") || globals->oldSaveFileExists("relax.mvs")) {
      StorageController::sharedStorageController()->holdStatisticsMerges();
      if (Statistics* stats = globals->statistics()) stats->resetStats();
      UIAlertView* alert = UIAlertView::alertWithTitle(
          globals->getMainBundleString("Update"),
          globals->getMainBundleString("There is a previous version of the game detected. Saved data have to be "
                                       "updated. Please wait while the updating is in progress. This will only "
                                       "happen once."),
          this, {globals->getMainBundleString("OK")});
      alert->setTag(kUpdateAlertTag);
      alert->show();
      return;
    }
    // No old files: the running version is recorded now.
    globals->updateSavedGameVersion();
  }
  moveInFromRight();
}

void MainMenu::clickedButtonAtIndex(UIAlertView* alertView, int64_t) {
  // Only the update alert starts the conversion.
  if (!alertView || alertView->tag() != kUpdateAlertTag) return;
  if (EAGLView* glView = CCDirector::sharedDirector()->openGLView()) {
    WaitingView* panel = WaitingView::viewWithFrame(CGRectMake(0, 0, 180, 180));
    panel->setTag(kWaitingViewTag);
    panel->startAnimating();
    panel->setMessage(AppGlobals::sharedAppGlobals()->getMainBundleString("Updating saved stats..."));
    glView->addSubview(panel);
    CGRect b = glView->bounds();
    // The 180×180 panel is centred in the GL view's bounds. endDidFinishUpdataStats removes it by
    // its tag.
    panel->setCenter(CGPointMake(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2));
  }
  // One task on the work queue that touches only the conversion and its files; the page stays alive for it.
  retain();
  os::WorkQueue::global().post([this] { updateOldSavedStatsThread(); });
}

void MainMenu::updateOldSavedStatsThread() {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  if (globals->oldSaveFileExists("relax.mvs")) {
    globals->convertRelaxStatsToNewFormat();
    // Each file is converted and then backed up, so the existence check fails at the next start.
    globals->backupOldSaveFile("relax.mvs");
  }
  if (globals->oldSaveFileExists("challenge.mvs")) {
    globals->convertChallengeStatsToNewFormat();
    globals->backupOldSaveFile("challenge.mvs");
  }
  os::dispatchMain([this] {
    // Finishes before the release, so the page is still alive for the slide in.
    didFinishUpdateStats();
    release();
  });
}

void MainMenu::didFinishUpdateStats() {
  // Reloads the statistics the conversion wrote.
  AppGlobals::sharedAppGlobals()->loadStatisticsFromFile();
  endDidFinishUpdataStats();
}

void MainMenu::endDidFinishUpdataStats() {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  for (uint32_t i = 0; i < globals->numberOfPacks(); ++i)
    if (Pack* pack = globals->packFromId(i)) pack->collectGameStatistics();
  if (Statistics* stats = globals->statistics()) stats->updateAllStats();
  if (EAGLView* glView = CCDirector::sharedDirector()->openGLView())
    if (UIView* panel = glView->viewWithTag(kWaitingViewTag)) panel->removeFromSuperview();
  globals->updateSavedGameVersion();
  // The converted records are in memory now: statistics merges that waited for them run. A stored copy merged
  // before the conversion began was overwritten by it: with sync on, it is merged in again.
  StorageController* storage = StorageController::sharedStorageController();
  storage->releaseStatisticsMerges();
  // Sync on (feature state 15 at 1 or more) reloads the stored statistics so they are merged
  // again.
  if (globals->config() && globals->config()->getState(15) >= 1) storage->loadStatisticsWithBlock(nullptr);
  // The slide in that menuLoaded postponed.
  moveInFromRight();
}
