/*
 * Adds the title bar to a page and wires its back button. The bar is added once, while the page is
 * unbuilt. A back press slides the page out to the right, lowering its level, and then switches to
 * backPage.
 */
#include "Classes/Menu/NavigationMenuLayer.h"

#include "Classes/GameData/AppGlobals.h"
#include "engine/CCDirector.h"

void NavigationMenuLayer::initMenus() {
  // isInit_ is set only by the base call below, so the bar is added before it and only on the
  // first build.
  if (!isInit_) {
    std::string id = getTitleLocalizeTextId();
    addNavigationBar(AppGlobals::sharedAppGlobals()->getLocalizeString(id), id);
  }
  MenuLayer::initMenus();
}

NavigationBar* NavigationMenuLayer::addNavigationBar(const std::string& title, const std::string& textId) {
  CGSize size = CCDirector::sharedDirector()->winSize();
  NavigationBar* bar = NavigationBar::barWithTitle(title);
  if (!bar) return nullptr;
  // Centred horizontally, with the bar's top edge at the top of the window.
  bar->setPosition(CGPointMake(size.width / 2, size.height - bar->contentSize().height / 2));
  // The page receives the bar's back presses.
  bar->setDelegate(this);
  bar->setLocalizeTextId(textId);
  addChild(bar, 0);
  return bar;
}

void NavigationMenuLayer::backButtonPressed(NavigationBar*) {
  moveOutToRightAndCall(os::Selector(&NavigationMenuLayer::switchBack, "switchBack"));
}

void NavigationMenuLayer::switchBack() { switchToPage(backPage()); }
