/*
 * Implements the root action, the finite-time root's reverse, and the three actions without a
 * fixed duration. Each is made through os::create with an initialiser, and its copy through
 * newOfSameClass, so a copy has the receiver's class and only then runs that class's init.
 * CCRepeatForever and CCSpeed wrap an inner interval action, starting it on their own target and
 * passing each frame's delta on to it. CCFollow ignores the delta and, on each step, moves its
 * target from the followed node's position.
 */
#include "engine/CCAction.h"

#include "engine/CCActionInterval.h"
#include "engine/CCDirector.h"
#include "engine/CCNode.h"
#include "engine/support/CGPointExtension.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"

// ---- CCAction

CCAction* CCAction::action() { return os::create<CCAction>(); }

// Clears both targets and the tag, so a copy made through newOfSameClass starts unattached until
// startWithTarget.
bool CCAction::init() {
  originalTarget_ = nullptr;
  target_ = nullptr;
  tag_ = kCCActionTagInvalid;
  return true;
}

std::string CCAction::description() const {
  return os::format("<%s = %08X | Tag = %i>", ccClassName(this).c_str(), ccAddress(this), static_cast<int>(tag_));
}

CCAction* CCAction::allocWithZone(void*) const { return new CCAction(); }

// The tag is the one field this root copies; subclasses with fields of their own override this.
CCAction* CCAction::copyWithZone(void*) const {
  CCAction* copy = newOfSameClass<CCAction>([](CCAction* a) { return a->init(); });
  if (copy) copy->setTag(tag_);
  return copy;
}

void CCAction::startWithTarget(CCNode* target) {
  originalTarget_ = target;
  target_ = target;
}

void CCAction::stop() { target_ = nullptr; }

bool CCAction::isDone() { return true; }

void CCAction::step(float) { os::log("[Action step]. override me"); }

void CCAction::update(float) { os::log("[Action update]. override me"); }

// ---- CCFiniteTimeAction

CCFiniteTimeAction* CCFiniteTimeAction::reverse() { return nullptr; }

// ---- CCRepeatForever

CCRepeatForever* CCRepeatForever::actionWithAction(CCActionInterval* action) {
  return os::create<CCRepeatForever>([&](CCRepeatForever* a) { return a->initWithAction(action); });
}

bool CCRepeatForever::initWithAction(CCActionInterval* action) {
  if (!init()) return false;
  setInnerAction(action);
  return true;
}

CCAction* CCRepeatForever::copyWithZone(void*) const {
  // The inner action is copied too, so the two repeats never step one inner action together.
  CCActionInterval* inner = os::autorelease(static_cast<CCActionInterval*>(innerAction_->copy()));
  return newOfSameClass<CCRepeatForever>([&](CCRepeatForever* a) { return a->initWithAction(inner); });
}

CCRepeatForever::CCRepeatForever() = default;
CCRepeatForever::~CCRepeatForever() = default;

void CCRepeatForever::setInnerAction(CCActionInterval* action) { innerAction_ = action; }

void CCRepeatForever::startWithTarget(CCNode* target) {
  CCAction::startWithTarget(target);
  // Uses target_ only after the base has set it, so the inner action runs on the same node.
  innerAction_->startWithTarget(target_);
}

void CCRepeatForever::step(float dt) {
  innerAction_->step(dt);
  if (innerAction_->isDone()) {
    // Example: with a duration of 1 and an elapsed time that reads 1.1 after this step, the
    // overshoot is 0.1, and the new cycle begins 0.1 seconds in.
    float overshoot = innerAction_->elapsed() - innerAction_->duration();
    innerAction_->startWithTarget(target_);
    // The first step after a start shows progress 0 and discards its delta; the overshoot then counts.
    innerAction_->step(0.0f);
    innerAction_->step(overshoot);
  }
}

bool CCRepeatForever::isDone() { return false; }

CCRepeatForever* CCRepeatForever::reverse() {
  CCActionInterval* inner = innerAction_->reverse();
  return os::autorelease(
      newOfSameClass<CCRepeatForever>([&](CCRepeatForever* a) { return a->initWithAction(inner); }));
}

// ---- CCSpeed

CCSpeed* CCSpeed::actionWithAction(CCActionInterval* action, float speed) {
  return os::create<CCSpeed>([&](CCSpeed* a) { return a->initWithAction(action, speed); });
}

bool CCSpeed::initWithAction(CCActionInterval* action, float speed) {
  if (!init()) return false;
  setInnerAction(action);
  speed_ = speed;
  return true;
}

CCAction* CCSpeed::copyWithZone(void*) const {
  CCActionInterval* inner = os::autorelease(static_cast<CCActionInterval*>(innerAction_->copy()));
  return newOfSameClass<CCSpeed>([&](CCSpeed* a) { return a->initWithAction(inner, speed_); });
}

CCSpeed::CCSpeed() = default;
CCSpeed::~CCSpeed() = default;

void CCSpeed::setInnerAction(CCActionInterval* action) { innerAction_ = action; }

void CCSpeed::startWithTarget(CCNode* target) {
  CCAction::startWithTarget(target);
  innerAction_->startWithTarget(target_);
}

// The inner action is stopped before this action forgets its own target.
void CCSpeed::stop() {
  innerAction_->stop();
  CCAction::stop();
}

// Example: at speed 0.5, a frame of 1/60 s steps the inner action by 1/120 s.
void CCSpeed::step(float dt) { innerAction_->step(dt * speed_); }

bool CCSpeed::isDone() { return innerAction_->isDone(); }

CCSpeed* CCSpeed::reverse() { return CCSpeed::actionWithAction(innerAction_->reverse(), speed_); }

// ---- CCFollow

CCFollow* CCFollow::actionWithTarget(CCNode* followedNode) {
  return os::create<CCFollow>([&](CCFollow* a) { return a->initWithTarget(followedNode); });
}

CCFollow* CCFollow::actionWithTarget(CCNode* followedNode, CGRect worldBoundary) {
  return os::create<CCFollow>([&](CCFollow* a) { return a->initWithTarget(followedNode, worldBoundary); });
}

CCFollow::CCFollow() = default;
CCFollow::~CCFollow() = default;

bool CCFollow::initWithTarget(CCNode* followedNode) {
  if (!init()) return false;
  followedNode_ = followedNode;
  boundarySet = false;
  boundaryFullyCovered = false;
  CGSize win = CCDirector::sharedDirector()->winSize();
  fullScreenSize = CGPointMake(win.width, win.height);
  halfScreenSize = CGPointMake(fullScreenSize.x * 0.5, fullScreenSize.y * 0.5);
  return true;
}

bool CCFollow::initWithTarget(CCNode* followedNode, CGRect rect) {
  if (!init()) return false;
  followedNode_ = followedNode;
  boundarySet = true;
  boundaryFullyCovered = false;
  CGSize win = CCDirector::sharedDirector()->winSize();
  fullScreenSize = CGPointMake(win.width, win.height);
  halfScreenSize = CGPointMake(fullScreenSize.x * 0.5, fullScreenSize.y * 0.5);

  // The bounds are for the target's position, not the followed node's. Example: a 480-wide window
  // and a world at x 0 that is 1000 wide give left -520 and right 0, so the layer moves by at most
  // 520.
  leftBoundary = static_cast<float>(-((rect.origin.x + rect.size.width) - fullScreenSize.x));
  rightBoundary = static_cast<float>(-rect.origin.x);
  topBoundary = static_cast<float>(-rect.origin.y);
  bottomBoundary = static_cast<float>(-((rect.origin.y + rect.size.height) - fullScreenSize.y));

  // A world narrower (or lower) than the window: the target stays at the middle.
  if (rightBoundary < leftBoundary) rightBoundary = leftBoundary = (leftBoundary + rightBoundary) * 0.5f;
  // Example: a world 200 high at y 0 in a 320-high window gives top 0 and bottom 120; since top is
  // below bottom, both become 60.
  if (topBoundary < bottomBoundary) topBoundary = bottomBoundary = (topBoundary + bottomBoundary) * 0.5f;

  // With both axes pinned, step leaves the target where it is.
  if (topBoundary == bottomBoundary && leftBoundary == rightBoundary) boundaryFullyCovered = true;
  return true;
}

void CCFollow::step(float) {
  if (!followedNode_ || !target_) return;
  CGPoint followed = followedNode_->position();
  // The offset that brings the followed node to the window's centre. Example: a half-width of 240
  // and a node at x 600 give -360.
  CGPoint p = CGPointMake(halfScreenSize.x - followed.x, halfScreenSize.y - followed.y);
  if (boundarySet) {
    if (boundaryFullyCovered) return;
    target_->setPosition(CGPointMake(ccClampFloat(static_cast<float>(p.x), leftBoundary, rightBoundary),
                                     ccClampFloat(static_cast<float>(p.y), bottomBoundary, topBoundary)));
  } else {
    target_->setPosition(p);
  }
}

// A copy has no followed node, so it is done at once.
bool CCFollow::isDone() { return !followedNode_ || !followedNode_->isRunning(); }

// Clears the target before the base stop, which clears it as well.
void CCFollow::stop() {
  target_ = nullptr;
  CCAction::stop();
}
