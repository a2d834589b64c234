/*
 * The statistics page: each move in from the right builds a new StatisticViewController, slides
 * its view over the GL view, and keeps it in statViewController_ until onExit removes it. onEnter
 * reloads that list after a stored-statistics load when sync is on. Share requests from the rows
 * fade the screen out and open a SocialShareDialog on this page, and dialogDidClose fades the
 * screen back in.
 */
#include "Classes/Menu/Settings/StatisticMenu.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/Menu/Lists/ListScreen.h"
#include "Classes/Menu/Settings/StatisticViewController.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Services/SocialShareDialog.h"
#include "Classes/Storage/StorageController.h"
#include "engine/CCDirector.h"

StatisticMenu* StatisticMenu::node() { return os::create<StatisticMenu>(); }

StatisticMenu::~StatisticMenu() = default;

bool StatisticMenu::init() {
  if (!MenuLayer::init()) return false;
  setPosition(CGPointMake(CCDirector::sharedDirector()->winSize().width, position().y));
  return true;
}

void StatisticMenu::setStatViewController(StatisticViewController* controller) { statViewController_ = controller; }

void StatisticMenu::moveInFromRight() {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  // The statistics are verified before the new screen reads them.
  if (Statistics* stats = globals->statistics()) stats->verifyStats();
  // Any screen left from an earlier visit is removed before the new one slides in, so only one
  // screen is shown at a time.
  list_screen::removeScreen(statViewController_);
  StatisticViewController* controller = StatisticViewController::controllerWithParent(this);
  list_screen::slideIn(controller->view());
  setStatViewController(controller);
  // Config state 0 is cleared on each move in.
  if (Config* config = globals->config()) config->setState(0, 0);
  MenuLayer::moveInFromRight();
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent("Statistic Menu", os::Value());
}

void StatisticMenu::onEnter() {
  MenuLayer::onEnter();
  Config* config = AppGlobals::sharedAppGlobals()->config();
  // The load runs only while state 15, written by the options page's sync switch, is 1 or more.
  if (config && config->getState(15) >= 1) {
    // The page may have left (and its screen gone) by the time the load answers: then nothing happens.
    os::Ref<StatisticMenu> self(this);
    StorageController::sharedStorageController()->loadStatisticsWithBlock([self](bool success) {
      // A failed load leaves the list as it was. After onExit the controller is null, so a late
      // answer is ignored.
      if (success && self->statViewController_) self->statViewController_->reloadData();
    });
  }
}

void StatisticMenu::onExit() {
  MenuLayer::onExit();
  // The screen is removed and the reference dropped, so the next moveInFromRight starts from
  // nothing.
  list_screen::removeScreen(statViewController_);
  setStatViewController(nullptr);
}

void StatisticMenu::backButtonPressed(NavigationBar*) {
  moveOutToRightAndCall(os::Selector(&StatisticMenu::switchToOptionsMenu, "switchToOptionsMenu"));
}

void StatisticMenu::shareDialog(int64_t row) {
  if (statViewController_ && statViewController_->isViewLoaded()) {
    UIView* view = statViewController_->view();
    // A 0.2-second fade to invisible. The view is only faded, not removed, so dialogDidClose can
    // bring it back.
    UIView::animateWithDuration(0.2, [view] { view->setAlpha(0); });
  }
  // The share text is reset before the dialog for the row is created.
  AppGlobals::sharedAppGlobals()->resetShareStatisticsText();
  SocialShareDialog* dialog =
      os::create<SocialShareDialog>([row](SocialShareDialog* d) { return d->initMode(row); });
  // If the dialog fails to initialise, the screen stays faded out.
  if (!dialog) return;
  dialog->setDelegate(this);
  // Added at z 10, above the page's other children.
  addChild(dialog, 10);
}

void StatisticMenu::dialogDidClose(CCNode*) {
  if (statViewController_ && statViewController_->isViewLoaded()) {
    UIView* view = statViewController_->view();
    UIView::animateWithDuration(0.2, [view] { view->setAlpha(1); });
  }
}
