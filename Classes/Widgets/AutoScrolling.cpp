/*
 * Builds the self-rolling layer and drives its two-stage timer. startWithInterval arms a one-shot
 * startScroll after the pause, and startScroll swaps itself for a per-frame step that moves the
 * items by speed times frame time. move is shared by that step and by finger drags, and it wraps
 * items that pass the top or bottom limit. A touch on a visible layer restarts the pause, and
 * drags then carry the items by the finger's vertical travel.
 */
#include "Classes/Widgets/AutoScrolling.h"

#include "engine/CCDirector.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "os/foundation/Touch.h"

AutoScrolling* AutoScrolling::autoScrollingWithItems(std::initializer_list<CCNode*> items) {
  return autoScrollingWithArray(std::vector<CCNode*>(items));
}

AutoScrolling* AutoScrolling::autoScrollingWithArray(const std::vector<CCNode*>& items) {
  return os::create<AutoScrolling>([&](AutoScrolling* layer) { return layer->initWithArray(items); });
}

bool AutoScrolling::initWithArray(const std::vector<CCNode*>& items) {
  if (!CCLayer::init()) return false;
  setAnchorPoint(CGPointMake(0, 0));
  setIsRelativeAnchorPoint(false);
  setContentSize(CCDirector::sharedDirector()->winSize());
  setPosition(CGPointMake(0, 0));
  int64_t z = 0;
  for (CCNode* item : items) {
    // A null entry ends the list, so later items are not added; each added item gets the next z
    // order from 0.
    if (!item) break;
    addChild(item, z++);
  }
  setIsTouchEnabled(true);
  return true;
}

void AutoScrolling::startWithInterval(float seconds) {
  // Clearing both the pending start and a running step first makes a second call restart the pause
  // instead of stacking timers.
  stop();
  schedule(os::Selector(&AutoScrolling::startScroll, "startScroll:"), seconds);
}

void AutoScrolling::stop() {
  unschedule(os::Selector(&AutoScrolling::startScroll, "startScroll:"));
  unschedule(os::Selector(&AutoScrolling::step, "step:"));
}

void AutoScrolling::startScroll(float) {
  // The pause timer fires only once: it removes itself and hands over to a step on every frame.
  unschedule(os::Selector(&AutoScrolling::startScroll, "startScroll:"));
  schedule(os::Selector(&AutoScrolling::step, "step:"));
}

void AutoScrolling::step(float dt) { move(speed_ * dt); }

void AutoScrolling::move(double d) {
  if (!children()) return;
  double height = contentSize().height;
  for (os::Object* object : *children()) {
    auto* c = static_cast<CCNode*>(object);
    CGPoint p = c->position();
    p.y += d;
    // Example: layer 480 high, offsetY 0, item 100 high at y 99 moved by 2 reaches 101 ≥ 100 and
    // goes to 0 with quick rescroll, else to -480.
    if (p.y >= c->contentSize().height + offsetY_)
      p.y = shouldQuickRescroll_ ? 0 : offsetY_ - height;
    else if (p.y <= offsetY_ - height - space_)
      p.y += height + c->contentSize().height;
    c->setPosition(p);
  }
}

void AutoScrolling::registerWithTouchDispatcher() {
  CCTouchDispatcher::sharedDispatcher()->addTargetedDelegate(this, 0, true);
}

bool AutoScrolling::ccTouchBegan(UITouch*, UIEvent*) {
  // The touch is refused while the layer or any ancestor is hidden, so it passes on to other
  // handlers.
  for (CCNode* node = this; node; node = node->parent())
    if (!node->visible()) return false;
  // start() also unschedules the step, so the items halt under the finger and roll on only after
  // the full idle time.
  start();
  return true;
}

void AutoScrolling::ccTouchMoved(UITouch* touch, UIEvent*) {
  CCDirector* director = CCDirector::sharedDirector();
  CGPoint now = director->convertToGL(touch->locationInView(touch->view()));
  CGPoint before = director->convertToGL(touch->previousLocationInView(touch->view()));
  // Both points are in GL coordinates, where y grows upwards, so dragging up moves the items up.
  move(now.y - before.y);
}

void AutoScrolling::onExit() {
  // The targeted delegate added at priority 0 is taken off here before the layer leaves.
  CCTouchDispatcher::sharedDispatcher()->removeDelegate(this);
  CCLayer::onExit();
}
