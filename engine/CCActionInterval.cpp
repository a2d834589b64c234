/*
 * Implements the interval base and the actions that combine other actions. The base's step() turns
 * frame deltas into a progress t clamped to [0, 1] and calls update(t). Composites map their own t
 * to a t for each child and call the child's startWithTarget(), update() and stop() themselves, so
 * children are never stepped. Sequences and spawns hold exactly two children, and longer lists
 * fold into nested pairs; repeats and reverse-time wrappers hold one. Copies of sequences, spawns,
 * repeats and reverse-time wrappers copy their children as well.
 */
#include "engine/CCActionInterval.h"

#include <algorithm>
#include <cmath>

#include "engine/CCActionInstant.h"
#include "engine/CCNode.h"
#include "engine/support/CCArray.h"
#include "os/foundation/Assert.h"

namespace {

// Folds the actions up to the first null from the left with the pair maker; one action is answered itself.
template <class Pair>
CCFiniteTimeAction* foldActions(std::initializer_list<CCFiniteTimeAction*> actions, Pair pair) {
  // An empty list, or one whose first entry is null, leaves result null. For (a, b, c) the loop
  // gives pair(pair(a, b), c); for (a, null, c) it stops after a and answers a itself.
  CCFiniteTimeAction* result = nullptr;
  for (CCFiniteTimeAction* action : actions) {
    if (!action) break;
    result = result ? pair(result, action) : action;
  }
  return result;
}

template <class Pair>
CCFiniteTimeAction* foldArray(CCArray* actions, Pair pair) {
  // Unlike foldActions, there is no stop at a null element: every element from index 0 to count -
  // 1 is cast to CCFiniteTimeAction and passed to the pair maker.
  if (!actions || actions->count() == 0) return nullptr;
  CCFiniteTimeAction* result = static_cast<CCFiniteTimeAction*>(actions->objectAtIndex(0));
  for (uint64_t i = 1; i < actions->count(); ++i) {
    result = pair(result, static_cast<CCFiniteTimeAction*>(actions->objectAtIndex(i)));
  }
  return result;
}

// copy() answers a new object; autoreleasing it lets the composites below pass it straight to
// initOne or initWithAction, where it is stored in an os::Ref field.
template <class T>
T* autoreleasedCopy(const T* action) {
  return os::autorelease(static_cast<T*>(action->copy()));
}

}  // namespace

// ---- CCActionInterval

CCActionInterval* CCActionInterval::actionWithDuration(float duration) {
  return os::create<CCActionInterval>([&](CCActionInterval* a) { return a->initWithDuration(duration); });
}

bool CCActionInterval::init() {
  CCAssert(false, "IntervalActionInit: Init not supported. Use InitWithDuration");
  return false;
}

bool CCActionInterval::initWithDuration(float duration) {
  if (!CCAction::init()) return false;
  // Only exactly 0 is replaced. step() also divides by max(duration_, kCCActionZeroDuration), so a
  // zero-duration action gets t = 0 on its first step and t = 1 on its second, with no division by
  // zero.
  duration_ = duration == 0 ? kCCActionZeroDuration : duration;
  elapsed_ = 0;
  firstTick_ = true;
  return true;
}

CCAction* CCActionInterval::copyWithZone(void*) const {
  return newOfSameClass<CCActionInterval>([&](CCActionInterval* a) { return a->initWithDuration(duration_); });
}

bool CCActionInterval::isDone() { return elapsed_ >= duration_; }

void CCActionInterval::step(float dt) {
  // The first step after init or a start ignores dt and reports t = 0, so the start values are
  // shown once. With duration 2 and steps of 0.5, the updates get 0, 0.25, 0.5, 0.75, 1, and any
  // later overshoot is clamped to 1 by the min below.
  if (firstTick_) {
    firstTick_ = false;
    elapsed_ = 0;
  } else {
    elapsed_ += dt;
  }
  float t = elapsed_ / std::max(duration_, kCCActionZeroDuration);
  update(std::min(t, 1.0f));
}

void CCActionInterval::startWithTarget(CCNode* target) {
  CCFiniteTimeAction::startWithTarget(target);
  // Resetting elapsed_ and firstTick_ lets the same action object run again from t = 0 after it
  // ended.
  elapsed_ = 0;
  firstTick_ = true;
}

CCActionInterval* CCActionInterval::reverse() {
  CCAssert(false, "CCIntervalAction: reverse not implemented.");
  return nullptr;
}

void CCActionInterval::setAmplitudeRate(float) { CCAssert(false, "Abstract class needs implementation"); }

float CCActionInterval::getAmplitudeRate() {
  CCAssert(false, "Abstract class needs implementation");
  return 0;
}

// ---- CCSequence

CCFiniteTimeAction* CCSequence::actions(std::initializer_list<CCFiniteTimeAction*> actions) {
  return foldActions(actions, &CCSequence::actionOne);
}

CCFiniteTimeAction* CCSequence::actionsWithArray(CCArray* actions) {
  return foldArray(actions, &CCSequence::actionOne);
}

CCSequence* CCSequence::actionOne(CCFiniteTimeAction* one, CCFiniteTimeAction* two) {
  return os::create<CCSequence>([&](CCSequence* a) { return a->initOne(one, two); });
}

bool CCSequence::initOne(CCFiniteTimeAction* one, CCFiniteTimeAction* two) {
  CCAssert(one != nullptr && two != nullptr, "Sequence: arguments must be non-nil");
  CCAssert(one != actions_[0] && one != actions_[1] && two != actions_[0] && two != actions_[1],
           "Sequence: re-init using the same parameters is not supported");
  // The sequence lasts as long as both children together: 1 s then 3 s gives 4 s.
  if (!initWithDuration(one->duration() + two->duration())) return false;
  actions_[0] = one;
  actions_[1] = two;
  return true;
}

CCAction* CCSequence::copyWithZone(void*) const {
  // Both children are copied too, so the copy and the original never share a running child.
  CCFiniteTimeAction* one = autoreleasedCopy(actions_[0].get());
  CCFiniteTimeAction* two = autoreleasedCopy(actions_[1].get());
  return newOfSameClass<CCSequence>([&](CCSequence* a) { return a->initOne(one, two); });
}

void CCSequence::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  // split_ is the share of the total time given to the first child. For 1 s then 3 s it is 0.25; a
  // first child of duration 0 gives 0, a second child of duration 0 gives 1.
  split_ = actions_[0]->duration() / std::max(duration_, kCCActionZeroDuration);
  // A last_ of -1 marks that no child has been started yet in this run.
  last_ = -1;
}

void CCSequence::stop() {
  actions_[0]->stop();
  actions_[1]->stop();
  CCActionInterval::stop();
}

void CCSequence::update(float t) {
  int32_t found;
  float newT;
  // The sequence's t is mapped into the chosen child's own 0..1. With split 0.25, t = 0.1 gives
  // child 0 at 0.4, and t = 0.5 gives child 1 at (0.5 - 0.25) / 0.75 = 1/3. The ternaries keep a
  // split of exactly 0 or 1 from dividing by zero.
  if (t >= split_) {
    found = 1;
    newT = split_ == 1 ? 1 : (t - split_) / (1 - split_);
  } else {
    found = 0;
    newT = split_ != 0 ? t / split_ : 1;
  }

  // The first update already lies past the split: the first action's whole effect happens now.
  if (found == 1 && last_ == -1) {
    // This happens when the first child has zero duration, because split_ is then 0 and even the
    // first t of 0 picks child 1. It also happens when a parent composite passes a t at or past
    // the split as the first value. The first child is started, finished and stopped in one go, so
    // its effect is not skipped.
    actions_[0]->startWithTarget(target_);
    actions_[0]->update(1.0f);
    actions_[0]->stop();
  }

  // The hand-over only happens when the child changes; on every other call the current child just
  // gets its new local t. While last_ is still -1, nothing is finished and the chosen child is
  // only started.
  if (last_ != found) {
    // The action whose turn ends is finished at its end value before the other takes over.
    if (last_ != -1) {
      actions_[last_]->update(1.0f);
      actions_[last_]->stop();
    }
    actions_[found]->startWithTarget(target_);
  }

  actions_[found]->update(newT);
  last_ = found;
}

CCActionInterval* CCSequence::reverse() {
  // The reversed second child plays first: reversing (a then b) gives (reverse of b, then reverse
  // of a).
  CCFiniteTimeAction* one = actions_[1]->reverse();
  CCFiniteTimeAction* two = actions_[0]->reverse();
  return os::autorelease(newOfSameClass<CCSequence>([&](CCSequence* a) { return a->initOne(one, two); }));
}

// ---- CCRepeat

CCRepeat* CCRepeat::actionWithAction(CCFiniteTimeAction* action, uint64_t times) {
  return os::create<CCRepeat>([&](CCRepeat* a) { return a->initWithAction(action, times); });
}

bool CCRepeat::initWithAction(CCFiniteTimeAction* action, uint64_t times) {
  // The total is the inner duration times the count: a 0.5 s action repeated 4 times lasts 2 s. An
  // instant inner action gives 0, which initWithDuration turns into kCCActionZeroDuration.
  if (!initWithDuration(action->duration() * static_cast<float>(times))) return false;
  // count_ keeps the requested count for copies and reverses, because times_ is lowered below for
  // an instant action.
  count_ = times;
  times_ = times;
  setInnerAction(action);
  isActionInstant_ = os::isKind<CCActionInstant>(action);
  // The start of an instant action already performs one repetition.
  if (isActionInstant_ && times_ > 0) times_--;
  // For 3 repetitions of an instant action, times_ is 2 at this point: the start performs the
  // first repetition, and the two restarts in update perform the rest.
  total_ = 0;
  return true;
}

CCAction* CCRepeat::copyWithZone(void*) const {
  CCFiniteTimeAction* inner = autoreleasedCopy(innerAction_.get());
  return newOfSameClass<CCRepeat>([&](CCRepeat* a) { return a->initWithAction(inner, count_); });
}

void CCRepeat::startWithTarget(CCNode* target) {
  total_ = 0;
  // nextDt_ is the t at which the first repetition ends. It is 0.25 for 4 repetitions, and 0 for
  // an instant inner action, whose share of the duration is 0.
  nextDt_ = innerAction_->duration() / duration_;
  CCActionInterval::startWithTarget(target);
  // With a count of 0 the inner action is never started, and update returns at once.
  if (count_ > 0) innerAction_->startWithTarget(target);
}

void CCRepeat::stop() {
  innerAction_->stop();
  CCActionInterval::stop();
}

void CCRepeat::update(float t) {
  if (count_ == 0) return;
  float share = innerAction_->duration() / duration_;
  // Still inside the first repetition, the local t is the fractional part of t times the count: t
  // = 0.1 with 4 repetitions gives 0.4.
  if (t < nextDt_) {
    innerAction_->update(std::fmod(t * static_cast<float>(times_), 1.0f));
    return;
  }
  // Each repetition boundary passed since the last update finishes the inner action at 1, stops it
  // and starts it again. With 4 repetitions and nextDt_ 0.25, a jump to t = 0.6 runs this loop
  // twice, leaving total_ 2 and nextDt_ 0.75.
  while (t > nextDt_ && total_ < times_) {
    innerAction_->update(1.0f);
    total_++;
    innerAction_->stop();
    innerAction_->startWithTarget(target_);
    nextDt_ += share;
  }
  // At t = 1 the last boundary equals nextDt_, which the strict > above does not pass. This line
  // counts the final repetition: with 4 repetitions, total_ goes from 3 to 4 and isDone() turns
  // true.
  if (t == 1.0f && total_ < times_) total_++;
  // An instant action is neither reset nor updated: its starts did the work.
  if (isActionInstant_) return;
  // Once the count is reached, the inner action is ended at 1 and stopped. Otherwise it gets its
  // place inside the current repetition: t = 0.6 with nextDt_ 0.75 and share 0.25 gives (0.6 -
  // 0.5) / 0.25 = 0.4.
  if (total_ == times_) {
    innerAction_->update(1.0f);
    innerAction_->stop();
  } else {
    innerAction_->update((t - (nextDt_ - share)) / share);
  }
}

// The repeat is done once every repetition has been counted; with a count of 0 that holds from the
// start.
bool CCRepeat::isDone() { return total_ == times_; }

CCActionInterval* CCRepeat::reverse() {
  // The reversed inner action is repeated the same requested number of times.
  CCFiniteTimeAction* inner = innerAction_->reverse();
  return os::autorelease(newOfSameClass<CCRepeat>([&](CCRepeat* a) { return a->initWithAction(inner, count_); }));
}

// ---- CCSpawn

CCFiniteTimeAction* CCSpawn::actions(std::initializer_list<CCFiniteTimeAction*> actions) {
  return foldActions(actions, &CCSpawn::actionOne);
}

CCFiniteTimeAction* CCSpawn::actionsWithArray(CCArray* actions) { return foldArray(actions, &CCSpawn::actionOne); }

CCSpawn* CCSpawn::actionOne(CCFiniteTimeAction* one, CCFiniteTimeAction* two) {
  return os::create<CCSpawn>([&](CCSpawn* a) { return a->initOne(one, two); });
}

bool CCSpawn::initOne(CCFiniteTimeAction* one, CCFiniteTimeAction* two) {
  CCAssert(one != nullptr && two != nullptr, "Spawn: arguments must be non-nil");
  CCAssert(one != one_ && one != two_ && two != one_ && two != two_,
           "Spawn: reinit using same parameters is not supported");
  float d1 = one->duration();
  float d2 = two->duration();
  // The longer child sets the duration.
  if (!initWithDuration(d1 > d2 ? d1 : d2)) return false;
  one_ = one;
  two_ = two;
  // The shorter child is wrapped in a sequence with a delay of the difference. For 2 s and 0.5 s,
  // the second child becomes (itself, then 1.5 s of nothing), so both children can be given the
  // same t.
  if (d1 > d2) {
    two_ = CCSequence::actionOne(two, CCDelayTime::actionWithDuration(d1 - d2));
  } else if (d1 < d2) {
    one_ = CCSequence::actionOne(one, CCDelayTime::actionWithDuration(d2 - d1));
  }
  return true;
}

CCAction* CCSpawn::copyWithZone(void*) const {
  // The stored children already include any padding delay, so their copies have equal durations
  // and initOne adds no more padding.
  CCFiniteTimeAction* one = autoreleasedCopy(one_.get());
  CCFiniteTimeAction* two = autoreleasedCopy(two_.get());
  return newOfSameClass<CCSpawn>([&](CCSpawn* a) { return a->initOne(one, two); });
}

void CCSpawn::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  one_->startWithTarget(target_);
  two_->startWithTarget(target_);
}

void CCSpawn::stop() {
  one_->stop();
  two_->stop();
  CCActionInterval::stop();
}

void CCSpawn::update(float t) {
  // Both children get the same t. Where both set the same property, two_ is written last and wins.
  one_->update(t);
  two_->update(t);
}

CCActionInterval* CCSpawn::reverse() {
  // Reversing a padded child also reverses its sequence, so the delay comes first. In the reversed
  // spawn, the shorter action therefore plays during the final part of the time.
  CCFiniteTimeAction* one = one_->reverse();
  CCFiniteTimeAction* two = two_->reverse();
  return os::autorelease(newOfSameClass<CCSpawn>([&](CCSpawn* a) { return a->initOne(one, two); }));
}

// ---- CCDelayTime

CCDelayTime* CCDelayTime::actionWithDuration(float duration) {
  return os::create<CCDelayTime>([&](CCDelayTime* a) { return a->initWithDuration(duration); });
}

void CCDelayTime::update(float) {}

CCActionInterval* CCDelayTime::reverse() {
  // A delay is its own reverse: a fresh delay of the same duration.
  return os::autorelease(
      newOfSameClass<CCDelayTime>([&](CCDelayTime* a) { return a->initWithDuration(duration_); }));
}

// ---- CCReverseTime

CCReverseTime* CCReverseTime::actionWithAction(CCFiniteTimeAction* action) {
  return os::create<CCReverseTime>([&](CCReverseTime* a) { return a->initWithAction(action); });
}

bool CCReverseTime::initWithAction(CCFiniteTimeAction* action) {
  CCAssert(action != nullptr, "CCReverseTime: action should not be nil");
  CCAssert(action != other_, "CCReverseTime: re-init doesn't support using the same arguments");
  if (!initWithDuration(action->duration())) return false;
  other_ = action;
  return true;
}

CCAction* CCReverseTime::copyWithZone(void*) const {
  CCFiniteTimeAction* other = autoreleasedCopy(other_.get());
  return newOfSameClass<CCReverseTime>([&](CCReverseTime* a) { return a->initWithAction(other); });
}

void CCReverseTime::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  // The wrapped action is started on the same node, so it reads its start values from the node as
  // the node is when the reverse begins.
  other_->startWithTarget(target_);
}

void CCReverseTime::stop() {
  other_->stop();
  CCActionInterval::stop();
}

// The wrapped action is driven from its end back to its start: t = 0.25 becomes 0.75.
void CCReverseTime::update(float t) { other_->update(1 - t); }

CCActionInterval* CCReverseTime::reverse() {
  // A wrapped instant action has no interval form to answer.
  CCAction* copy = os::autorelease(other_->copy());
  return dynamic_cast<CCActionInterval*>(copy);
}

// ---- CCTargetedAction

CCTargetedAction* CCTargetedAction::actionWithTarget(CCNode* target, CCFiniteTimeAction* action) {
  return os::create<CCTargetedAction>([&](CCTargetedAction* a) { return a->initWithTarget(target, action); });
}

bool CCTargetedAction::initWithTarget(CCNode* target, CCFiniteTimeAction* action) {
  // The inner action's duration becomes this action's own, so the action passed here must not be
  // null.
  if (!initWithDuration(action->duration())) return false;
  forcedTarget_ = target;
  action_ = action;
  return true;
}

void CCTargetedAction::setForcedTarget(CCNode* target) { forcedTarget_ = target; }

void CCTargetedAction::startWithTarget(CCNode* target) {
  CCActionInterval::startWithTarget(target);
  if (action_) action_->startWithTarget(forcedTarget_);
}

void CCTargetedAction::stop() {
  if (action_) action_->stop();
}

void CCTargetedAction::update(float t) {
  // The inner action gets this action's t unchanged.
  if (action_) action_->update(t);
}
