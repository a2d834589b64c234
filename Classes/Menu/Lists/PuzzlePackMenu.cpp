/*
 * Sets up the pack browser page. Each time the browser opens, it gets a fresh pack list parented
 * to this menu. Entering also asks storage to reload statistics when the config allows it, and
 * logs a "Puzzle Pack" analytics event.
 */
#include "Classes/Menu/Lists/PuzzlePackMenu.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/Menu/Lists/PackViewController.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Storage/StorageController.h"

PuzzlePackMenu* PuzzlePackMenu::node() { return os::create<PuzzlePackMenu>(); }

void PuzzlePackMenu::moveInFromRight() {
  PackViewController* packs = PackViewController::controller();
  packs->setParentMenu(this);
  openBrowser(packs);
}

void PuzzlePackMenu::onEnter() {
  ListBrowserMenu::onEnter();
  Config* config = AppGlobals::sharedAppGlobals()->config();
  // Without a config the reload is skipped, and the reload is given no completion block.
  if (config && config->getState(15) >= 1) StorageController::sharedStorageController()->loadStatisticsWithBlock(nullptr);
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent("Puzzle Pack", os::Value());
}
