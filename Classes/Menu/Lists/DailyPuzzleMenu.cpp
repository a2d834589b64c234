/*
 * Opens the daily puzzle browser page. moveInFromRight builds a fresh daily list, points it back
 * at this page so its back button can reach the page, and hands it to openBrowser; onEnter adds a
 * daily puzzle analytics event after the inherited entry.
 */
#include "Classes/Menu/Lists/DailyPuzzleMenu.h"

#include "Classes/Menu/Lists/DailyPuzzleViewController.h"
#include "Classes/Services/AnalyticsManager.h"

DailyPuzzleMenu* DailyPuzzleMenu::node() { return os::create<DailyPuzzleMenu>(); }

void DailyPuzzleMenu::moveInFromRight() {
  DailyPuzzleViewController* list = DailyPuzzleViewController::controller();
  list->setParentMenu(this);
  openBrowser(list);
}

void DailyPuzzleMenu::onEnter() {
  ListBrowserMenu::onEnter();
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent("Daily Puzzle", os::Value());
}
