/*
 * Builds and runs the options page. initMenus creates the title bar and one CCMenu of toggles and
 * buttons a single time, sets each toggle's index from the Switches that readMenuState fills from
 * Config and the notification manager, and stacks the entries in one column. onEnter then settles
 * the hidden reminder entry and the more-games badge. Most toggle handlers write the toggle's new
 * index straight to Config and save the database. The sync toggle goes through a yes/no alert
 * instead, and clickedButtonAtIndex then runs the storage save or load behind a waiting panel on
 * the GL view that is found by its tag.
 */
#include "Classes/Menu/Settings/OptionsMenu.h"

#include <cmath>
#include <limits>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/AppGlobalsServices.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/Deployment.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Services/NotificationManager.h"
#include "Classes/Storage/StorageController.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/MenuButton.h"
#include "Classes/Widgets/WaitingView.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCMenuItemToggle.h"
#include "engine/platform/EAGLView.h"
#include "os/foundation/Device.h"
#include "os/services/desktop/URLOpener.h"

namespace {

AppGlobals* globals() { return AppGlobals::sharedAppGlobals(); }

void click() { globals()->playSound("click.wav"); }

// The feature state that marks an entry's news, by the entry's tag.
int32_t newFeatureStateOf(int64_t tag) { return tag == OptionsMenu::kMoreGamesTag ? 18 : -1; }

}  // namespace

// Tablets get the larger column start and gap and the -hd images; every other device gets the
// phone values.
OptionsMenu::Layout OptionsMenu::layout() {
  if (menu_art::isPad()) return {330, 20, "btn_lightwood-hd.png", "btn_lightwood_selected-hd.png"};
  return {145, 10, "btn_lightwood.png", "btn_lightwood_selected.png"};
}

bool OptionsMenu::hasResetConfirmation() {
  // A difference below double epsilon amounts to an exact match, so only a screen height of
  // exactly 568 points qualifies among phones.
  return menu_art::isPad() ||
         std::fabs(os::currentDeviceProfile().screenHeight - 568) < std::numeric_limits<double>::epsilon();
}

OptionsMenu* OptionsMenu::node() { return os::create<OptionsMenu>(); }

bool OptionsMenu::init() {
  if (!MenuLayer::init()) return false;
  // The page starts one window width to the right, keeping its current y.
  setPosition(CGPointMake(CCDirector::sharedDirector()->winSize().width, position().y));
  return true;
}

// Both the normal and selected images come from layout(), so every button on the page shares the
// device's art. The title is looked up in the main bundle, and the text id is set only when the
// button was created.
MenuButton* OptionsMenu::button(const char* title, const char* textId, os::Selector selector) {
  Layout l = layout();
  MenuButton* b = MenuButton::buttonWithNormalImage(l.normal, l.selected, globals()->getMainBundleString(title), this,
                                                    selector);
  if (b) b->setLocalizeTextId(textId);
  return b;
}

// Index 0 is the off button and index 1 the on button. The two buttons get empty selectors, so
// only the toggle's own selector fires on a press.
CCMenuItemToggle* OptionsMenu::toggle(const char* offTitle, const char* offId, const char* onTitle, const char* onId,
                                      os::Selector selector) {
  return CCMenuItemToggle::itemWithTarget(
      this, selector, {button(offTitle, offId, os::Selector()), button(onTitle, onId, os::Selector())});
}

// The guard builds the entries only once, but the base class's initMenus runs on every call.
void OptionsMenu::initMenus() {
  if (!isInit_) {
    AppGlobals* g = globals();
    CGSize size = CCDirector::sharedDirector()->winSize();
    titleBar_ = NavigationBar::barWithTitle(g->getMainBundleString("Options"));
    if (titleBar_) {
      titleBar_->setDelegate(this);
      titleBar_->setLocalizeTextId("menu_options");
      // Centred horizontally, with the bar's top edge at the top of the window.
      titleBar_->setPosition(CGPointMake(size.width / 2, size.height - titleBar_->contentSize().height / 2));
      addChild(titleBar_, 1);
    }

    readMenuStateForItems();
    soundToggle_ = toggle("Sound Off", "menu_sound_off", "Sound On", "menu_sound_on",
                          os::Selector(&OptionsMenu::soundButtonDidPress, "soundButtonDidPress"));
    // Devices without the reset entry leave resetConfirmToggle_ null, and every later use checks
    // for that.
    if (hasResetConfirmation())
      resetConfirmToggle_ =
          toggle("Reset Dialog On", "menu_reset_confirm_on", "Reset Dialog Off", "menu_reset_confirm_off",
                 os::Selector(&OptionsMenu::onResetConfirmedDidPress, "onResetConfirmedDidPress"));
    previewToggle_ = toggle("Preview Off", "option_preview_off", "Preview On", "option_preview_on",
                            os::Selector(&OptionsMenu::puzzlePreviewButtonDidPress, "puzzlePreviewButtonDidPress"));
    MenuButton* themes =
        button("Themes", "menu_themes", os::Selector(&OptionsMenu::themesButtonDidPress, "themesButtonDidPress"));
    MenuButton* stats =
        button("Statistics", "menu_statistics", os::Selector(&OptionsMenu::statsButtonDidPress, "statsButtonDidPress"));
    MenuButton* tutorial = button("Tutorial", "menu_tutorial",
                                  os::Selector(&OptionsMenu::tutorialsButtonDidPress, "tutorialsButtonDidPress"));
    CCMenuItemToggle* notification =
        toggle("Notification Off", "menu_notify_off", "Notification On", "menu_notify_on",
               os::Selector(&OptionsMenu::notificationButtonDidPress, "notificationButtonDidPress"));
    CCMenuItemToggle* sync =
        toggle("Sync Data Off", "save_stats_off", "Sync Data On", "save_stats_on",
               os::Selector(&OptionsMenu::autoSaveStatsButtonDidPress, "autoSaveStatsButtonDidPress"));
    MenuButton* moreGames = button("More Games", "menu_more_games",
                                   os::Selector(&OptionsMenu::moreGamesButtonDidPress, "moreGamesButtonDidPress"));
    themes->setTag(kThemesTag);
    stats->setTag(kStatisticsTag);
    tutorial->setTag(kTutorialTag);
    notification->setTag(kNotificationTag);
    // Hidden until onEnter learns whether notifications are enabled.
    notification->setVisible(false);
    sync->setTag(kSyncTag);
    moreGames->setTag(kMoreGamesTag);

    // Each toggle shows its stored value: true selects index 1, the on button.
    soundToggle_->setSelectedIndex(switches_.sound ? 1 : 0);
    previewToggle_->setSelectedIndex(switches_.preview ? 1 : 0);
    if (resetConfirmToggle_) resetConfirmToggle_->setSelectedIndex(switches_.neverReset ? 1 : 0);
    notification->setSelectedIndex(switches_.notification ? 1 : 0);
    sync->setSelectedIndex(switches_.sync ? 1 : 0);

    // Menu child order differs from the column order. Nothing depends on it, because every
    // position is set explicitly below.
    std::vector<CCMenuItem*> items = {soundToggle_, previewToggle_, themes, stats, tutorial, sync, moreGames};
    if (resetConfirmToggle_) items.push_back(resetConfirmToggle_);
    items.push_back(notification);
    CCMenu* menu = CCMenu::menuWithItems({});
    for (CCMenuItem* item : items) menu->addChild(item, 0);
    // The menu sits at the window centre, so the column's y values are offsets from the centre.
    menu->setPosition(CGPointMake(size.width / 2, size.height / 2));
    addChild(menu, 1, kItemMenuTag);
    setMenu(menu);

    // The column in the table's order; the hidden reminder entry keeps its slot.
    std::vector<CCMenuItem*> column = {soundToggle_};
    if (resetConfirmToggle_) column.push_back(resetConfirmToggle_);
    for (CCMenuItem* item : {static_cast<CCMenuItem*>(previewToggle_), static_cast<CCMenuItem*>(themes),
                             static_cast<CCMenuItem*>(stats), static_cast<CCMenuItem*>(tutorial),
                             static_cast<CCMenuItem*>(notification), static_cast<CCMenuItem*>(sync),
                             static_cast<CCMenuItem*>(moreGames)})
      column.push_back(item);
    Layout l = layout();
    // Each entry's y is the previous y less the gap and the previous entry's height. For example,
    // on a phone with entries 30 high: 145, then 145 - (10 + 30) = 105, then 65, and so on.
    float y = l.top;
    for (size_t i = 0; i < column.size(); ++i) {
      if (i > 0) y = y - (l.gap + static_cast<float>(column[i - 1]->contentSize().height));
      column[i]->setPosition(CGPointMake(0, y));
    }
    addNewIconIn(moreGames);
  }
  MenuLayer::initMenus();
}

void OptionsMenu::readMenuState() {
  Config* config = globals()->config();
  // A missing Config leaves all three Config-backed switches off.
  switches_.sound = config && config->sound();
  switches_.preview = config && config->puzzle_preview();
  switches_.neverReset = config && config->never_reset_puzzle();
  switches_.notification = NotificationManager::sharedNotificationManager()->getCanSentNotifiy();
  // The sync switch is on only when Config state 15 is exactly 1. The sync handlers write that
  // state.
  switches_.sync = config && config->getState(15) == 1;
}

void OptionsMenu::addNewIconIn(CCNode* button) { menu_art::addNewBadge(button, 0.85, kNewIconTag, true); }

CCMenuItem* OptionsMenu::entry(int64_t tag) const {
  // The item menu is found by its tag. It is absent before initMenus has built it, and then entry
  // returns nullptr.
  CCNode* menu = const_cast<OptionsMenu*>(this)->getChildByTag(kItemMenuTag);
  return menu ? dynamic_cast<CCMenuItem*>(menu->getChildByTag(tag)) : nullptr;
}

void OptionsMenu::setNewIconVisibility(int64_t tag) {
  int32_t state = newFeatureStateOf(tag);
  Config* config = globals()->config();
  CCMenuItem* item = entry(tag);
  // This returns for tags without a badge state and for entries that are not (or no longer) in the
  // menu.
  if (state < 0 || !item) return;
  // The badge shows only while the entry's state in Config is exactly 1; a missing Config hides
  // it.
  if (CCNode* badge = item->getChildByTag(kNewIconTag)) badge->setVisible(config && config->getState(state) == 1);
}

void OptionsMenu::onEnter() {
  MenuLayer::onEnter();
  setNewIconVisibility(kMoreGamesTag);
  if (CCMenuItem* notification = entry(kNotificationTag)) {
    // When services are off, the reminder entry is removed and the entries below it move up one
    // slot each. More games takes sync's old y before sync moves into the reminder's y; the order
    // matters, because the reverse would put both entries at the same y. Once removed, entry() no
    // longer finds the reminder, so this runs only on the first entry with services off.
    if (NotificationManager::sharedNotificationManager()->isNotificationServicesEnabled()) {
      notification->setVisible(true);
    } else {
      CCMenuItem* sync = entry(kSyncTag);
      CCMenuItem* moreGames = entry(kMoreGamesTag);
      if (moreGames && sync) moreGames->setPosition(CGPointMake(moreGames->position().x, sync->position().y));
      if (sync) sync->setPosition(CGPointMake(sync->position().x, notification->position().y));
      getChildByTag(kItemMenuTag)->removeChild(notification, true);
    }
  }
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent("Option Menu", os::Value());
}

// The toggle has already switched by the time its selector runs (autoSaveStatsButtonDidPress
// relies on this when it switches back), so selectedIndex is the new value.
void OptionsMenu::soundButtonDidPress(os::Object* sender) {
  auto* item = dynamic_cast<CCMenuItemToggle*>(sender);
  Config* config = globals()->config();
  // With no Config, the press is dropped without a click sound, though the toggle has still
  // switched.
  if (!item || !config) return;
  config->setSound(static_cast<int32_t>(item->selectedIndex()));
  config->updateDatabase();
  click();
}

void OptionsMenu::puzzlePreviewButtonDidPress(os::Object* sender) {
  auto* item = dynamic_cast<CCMenuItemToggle*>(sender);
  Config* config = globals()->config();
  if (!item || !config) return;
  config->setPuzzle_preview(static_cast<int32_t>(item->selectedIndex()));
  config->updateDatabase();
  click();
}

void OptionsMenu::onResetConfirmedDidPress(os::Object* sender) {
  auto* item = dynamic_cast<CCMenuItemToggle*>(sender);
  Config* config = globals()->config();
  if (!item || !config) return;
  config->setNever_reset_puzzle(static_cast<int32_t>(item->selectedIndex()));
  config->updateDatabase();
  click();
}

void OptionsMenu::notificationButtonDidPress(os::Object* sender) {
  auto* item = dynamic_cast<CCMenuItemToggle*>(sender);
  if (!item) return;
  // Any index but 0 allows notifications. This setting goes to the notification manager, not
  // Config.
  NotificationManager::sharedNotificationManager()->setCanSentNotifiy(item->selectedIndex() != 0);
  click();
}

void OptionsMenu::autoSaveStatsButtonDidPress(os::Object* sender) {
  // The click plays first, so even a press that returns early is heard.
  click();
  auto* item = dynamic_cast<CCMenuItemToggle*>(sender);
  Config* config = globals()->config();
  if (!item || !config) return;
  // Switches the toggle back, so it keeps showing the old state while the user confirms. Only
  // clickedButtonAtIndex changes it afterwards.
  item->setSelectedIndex(item->selectedIndex() == 0 ? 1 : 0);
  // State 14 is cleared and the badge on this toggle hidden on every press, whether or not an
  // alert follows.
  config->setState(14, 0);
  if (CCNode* badge = item->getChildByTag(kNewIconTag)) badge->setVisible(false);
  // Here "on" means any value of 1 or more, while readMenuState needs exactly 1.
  bool on = config->getState(15) >= 1;
  // Switching off always asks for confirmation. Switching on asks only when cloud storage is
  // supported and the internet is available; otherwise the press ends with the toggle still off.
  // The && short-circuits, so the cloud check runs only when switching on, and the internet check
  // only after it passes.
  if (!on && !(isCloudSupported() && globals()->isInternetAvailable())) return;
  AppGlobals* g = globals();
  UIAlertView* alert = UIAlertView::alertWithTitle(
      g->getLocalizeString("dlg_save_stats"),
      g->getLocalizeString(on ? "dlg_save_stats_off_confirm" : "dlg_save_stats_on_confirm"), this,
      {g->getLocalizeString("dlg_yes"), g->getLocalizeString("dlg_no")});
  // The tag records which way the user is switching, so clickedButtonAtIndex knows whether to save
  // or load.
  alert->setTag(on ? kSyncOffAlertTag : kSyncOnAlertTag);
  alert->show();
}

bool OptionsMenu::isCloudSupported() {
  AppGlobals* g = globals();
  // Asks the storage controller with its show-message flag set, passing the sync title and the
  // "cloud needed" text.
  return StorageController::sharedStorageController()->isCloudSupportedAndShowMessage(
      true, g->getLocalizeString("dlg_save_stats"),
      g->getLocalizeString("dlg_save_stats_cloud_needed"));
}

void OptionsMenu::clickedButtonAtIndex(UIAlertView* alertView, int64_t buttonIndex) {
  // Button 0 is "yes", the first title given in autoSaveStatsButtonDidPress; "no" and a missing
  // alert do nothing.
  if (!alertView || buttonIndex != 0) return;
  Config* config = globals()->config();
  auto* sync = dynamic_cast<CCMenuItemToggle*>(entry(kSyncTag));
  if (!config || !sync) return;
  // The completions keep the page; the panel is found by its tag, so a page that has left is harmless.
  os::Ref<OptionsMenu> self(this);
  if (alertView->tag() == kSyncOnAlertTag) {
    addWaitViewWithMessage(globals()->getLocalizeString("dlg_save_stats"));
    // The toggle and state 15 change only when the save answers: success turns both on, and
    // failure leaves them off and shows the error alert. The toggle is found again through entry()
    // rather than through the captured local.
    StorageController::sharedStorageController()->saveStatisticsWithBlock([self](bool success) {
      self->removeWaitView();
      if (Config* c = globals()->config()) c->setState(15, success ? 1 : 0);
      if (auto* toggle = dynamic_cast<CCMenuItemToggle*>(self->entry(kSyncTag)))
        toggle->setSelectedIndex(success ? 1 : 0);
      if (!success) {
        AppGlobals* g = globals();
        AppGlobals::services()->showAlert(g->getLocalizeString("dlg_save_stats"),
                                          g->getLocalizeString("dlg_save_stats_error"), g->getLocalizeString("dlg_ok"));
      }
    });
  } else if (alertView->tag() == kSyncOffAlertTag) {
    // Switching off takes effect before storage answers, and the load only merges the stored copy
    // in. Its result is ignored apart from removing the panel.
    sync->setSelectedIndex(0);
    config->setState(15, 0);
    addWaitViewWithMessage(globals()->getLocalizeString("dlg_save_stats"));
    StorageController::sharedStorageController()->loadStatisticsWithBlock([self](bool) { self->removeWaitView(); });
  }
}

void OptionsMenu::addWaitViewWithMessage(const std::string& text) {
  EAGLView* glView = CCDirector::sharedDirector()->openGLView();
  if (!glView) return;
  // A 180-point square, centred on the GL view's bounds below. The tag is what lets removeWaitView
  // find it later.
  WaitingView* panel = WaitingView::viewWithFrame(CGRectMake(0, 0, 180, 180));
  panel->setTag(kWaitViewTag);
  panel->startAnimating();
  panel->setMessage(globals()->getMainBundleString(text));
  glView->addSubview(panel);
  CGRect b = glView->bounds();
  panel->setCenter(CGPointMake(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2));
}

void OptionsMenu::removeWaitView() {
  // This removes the view that viewWithTag returns, and does nothing when no panel is shown.
  if (EAGLView* glView = CCDirector::sharedDirector()->openGLView())
    if (UIView* panel = glView->viewWithTag(kWaitViewTag)) panel->removeFromSuperview();
}

// Plays the click, then hands the selector to moveOutToLeftAndCall, so the page switch is deferred
// to that call.
void OptionsMenu::slideLeftTo(os::Selector selector) {
  click();
  moveOutToLeftAndCall(selector);
}

void OptionsMenu::themesButtonDidPress(os::Object*) {
  slideLeftTo(os::Selector(&OptionsMenu::switchToThemesMenu, "switchToThemesMenu"));
}

void OptionsMenu::statsButtonDidPress(os::Object*) {
  slideLeftTo(os::Selector(&OptionsMenu::switchToStatMenu, "switchToStatMenu"));
}

void OptionsMenu::tutorialsButtonDidPress(os::Object*) {
  slideLeftTo(os::Selector(&OptionsMenu::switchToPuzzleModeMenu, "switchToPuzzleModeMenu"));
}

void OptionsMenu::switchToPuzzleModeMenu() {
  // The play selection is reset to 0 before the tutorial page is shown.
  globals()->setPlaySelected(0);
  switchToPage(kTutorialModeMenu);
}

void OptionsMenu::moreGamesButtonDidPress(os::Object*) {
  click();
  // The store page opens only with the internet available. Either way, state 18 is cleared below,
  // so setNewIconVisibility keeps the badge hidden on later entries.
  if (globals()->isInternetAvailable()) os::URLOpener::open(Deployment::developerStorePageAddress());
  if (Config* config = globals()->config()) config->setState(18, 0);
  if (CCMenuItem* item = entry(kMoreGamesTag))
    if (CCNode* badge = item->getChildByTag(kNewIconTag)) badge->setVisible(false);
}

void OptionsMenu::backButtonPressed(NavigationBar*) {
  moveOutToRightAndCall(os::Selector(&OptionsMenu::switchToMainMenu, "switchToMainMenu"));
}

void OptionsMenu::setMenuIsTouchEnabled(bool enabled) {
  MenuLayer::setMenuIsTouchEnabled(enabled);
  // The title bar is a separate child, so it receives the same touch setting as the menu.
  if (titleBar_) titleBar_->setMenuIsTouchEnabled(enabled);
}
