/*
 * The base page. Its level starts at -1 and the page starts unbuilt. onEnter picks the side to
 * slide in from by that level. Each slide is one sequence: touch off, a 0.2 s move, touch on, then
 * an optional selector. The level is changed before the move starts. For example, a new page
 * (level -1) comes in from the right and goes to 0. Sliding it out to the left raises it to 1, so
 * its next entry comes from the left and returns it to 0.
 */
#include "Classes/Menu/MenuLayer.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Menu/MultiplexMenu.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCMenu.h"

bool MenuLayer::init() {
  if (!CCLayer::init()) return false;
  menuLevel_ = -1;
  isInit_ = false;
  return true;
}

void MenuLayer::initMenus() { isInit_ = true; }

void MenuLayer::readMenuStateAhead() {
  readMenuState();
  // The flag is set after the read, so readMenuStateForItems skips exactly one read.
  stateReadAhead_ = true;
}

void MenuLayer::readMenuStateForItems() {
  // Uses the read-ahead state once and clears the flag, so a later build reads again.
  if (stateReadAhead_) {
    stateReadAhead_ = false;
  } else {
    readMenuState();
  }
}

void MenuLayer::onEnter() {
  CCLayer::onEnter();
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  // At the first start, the main menu slides itself in later, once the pages are built.
  if (globals && globals->firstStart()) return;
  if (menuLevel_ < 1)
    moveInFromRight();
  else
    moveInFromLeft();
}

void MenuLayer::slide(bool fromStart, double startX, double x, int32_t levelStep, const os::Selector* after) {
  double y = position().y;
  // Slides out start where the page is; slides in first jump to the given edge. The y is kept
  // either way.
  if (fromStart) setPosition(CGPointMake(startX, y));
  menuLevel_ += levelStep;
  CCFiniteTimeAction* sequence = CCSequence::actions({
      CCCallFunc::actionWithTarget(this, os::Selector(&MenuLayer::menuWillMove, "menuWillMove")),
      CCMoveTo::actionWithDuration(kSlideDuration, CGPointMake(x, y)),
      CCCallFunc::actionWithTarget(this, os::Selector(&MenuLayer::menuDidMove, "menuDidMove")),
      after ? CCCallFunc::actionWithTarget(this, *after) : nullptr,
  });
  runAction(sequence);
}

void MenuLayer::moveInFromRight() {
  double w = CCDirector::sharedDirector()->winSize().width;
  slide(true, w, 0, +1, nullptr);
}

void MenuLayer::moveInFromLeft() {
  double w = CCDirector::sharedDirector()->winSize().width;
  slide(true, -w, 0, -1, nullptr);
}

void MenuLayer::moveOutToLeft() { slide(false, 0, -CCDirector::sharedDirector()->winSize().width, +1, nullptr); }

void MenuLayer::moveOutToRight() { slide(false, 0, CCDirector::sharedDirector()->winSize().width, -1, nullptr); }

void MenuLayer::moveOutToLeftAndCall(os::Selector selector) {
  slide(false, 0, -CCDirector::sharedDirector()->winSize().width, +1, &selector);
}

void MenuLayer::moveOutToRightAndCall(os::Selector selector) {
  slide(false, 0, CCDirector::sharedDirector()->winSize().width, -1, &selector);
}

// Touches arriving during a slide are ignored.
void MenuLayer::menuWillMove() { setIsTouchEnabled(false); }

void MenuLayer::menuDidMove() { setIsTouchEnabled(true); }

void MenuLayer::setMenuIsTouchEnabled(bool enabled) {
  if (menu_) menu_->setIsTouchEnabled(enabled);
}

void MenuLayer::setMenu(CCMenu* menu) { menu_ = menu; }

void MenuLayer::switchToPage(uint32_t page) {
  // Does nothing when the parent is not a multiplex.
  if (auto* multiplex = dynamic_cast<CCLayerMultiplex*>(parent())) multiplex->switchTo(page);
}
