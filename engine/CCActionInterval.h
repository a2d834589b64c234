#pragma once
// Interval actions: actions with a fixed duration. CCActionInterval turns the deltas it is stepped with into a
// progress t from 0 to 1 (the first step after a start shows 0, the last exactly 1) and hands t to update(). This
// header holds that base and the actions that combine others: CCSequence, CCSpawn, CCRepeat, CCDelayTime,
// CCReverseTime and CCTargetedAction. Composites drive their children through update() directly, never through
// step(). The actions that change one node property are in CCActionIntervalProperties.h.

#include <cstdint>
#include <initializer_list>

#include "engine/CCAction.h"
#include "engine/CCNode.h"

class CCArray;

// The duration that stands in for 0: the single-precision machine epsilon.
inline constexpr float kCCActionZeroDuration = 1.1920929e-07f;

class CCActionInterval : public CCFiniteTimeAction {
 public:
  CC_ACTION_ALLOC(CCActionInterval)

  static CCActionInterval* actionWithDuration(float duration);

  // Refused: asserts "IntervalActionInit: Init not supported. Use InitWithDuration".
  bool init() override;
  // A duration of exactly 0 becomes kCCActionZeroDuration.
  virtual bool initWithDuration(float duration);
  // Same class and duration; the tag is not copied.
  CCAction* copyWithZone(void* zone) const override;

  bool isDone() override;
  void step(float dt) override;
  void startWithTarget(CCNode* target) override;
  // Asserts "CCIntervalAction: reverse not implemented." and answers null.
  CCActionInterval* reverse() override;

  float elapsed() const { return elapsed_; }

  // The strength of an effect as a factor of its amplitude, set by the amplitude wrappers. Only effects with an
  // amplitude have one: here both assert "Abstract class needs implementation".
  virtual void setAmplitudeRate(float amplitudeRate);
  virtual float getAmplitudeRate();

 protected:
  float elapsed_ = 0;
  bool firstTick_ = true;
};

// Two actions one after the other; longer lists nest from the left.
class CCSequence : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCSequence)
  using CCActionInterval::initWithDuration;

  // The actions up to the first null, folded from the left ((a then b) then c); one action is answered itself,
  // none (or a null first) answers null.
  static CCFiniteTimeAction* actions(std::initializer_list<CCFiniteTimeAction*> actions);
  // The same over the elements of an array; an empty or null array answers null.
  static CCFiniteTimeAction* actionsWithArray(CCArray* actions);
  static CCSequence* actionOne(CCFiniteTimeAction* one, CCFiniteTimeAction* two);
  // Asserts "Sequence: arguments must be non-nil" and "Sequence: re-init using the same parameters is not
  // supported".
  virtual bool initOne(CCFiniteTimeAction* one, CCFiniteTimeAction* two);
  CCAction* copyWithZone(void* zone) const override;

  // The children are started when their turn comes, not here.
  void startWithTarget(CCNode* target) override;
  // Stops both children, then itself.
  void stop() override;
  void update(float t) override;
  CCActionInterval* reverse() override;

  CCFiniteTimeAction* actionAt(int index) const { return actions_[index]; }
  float split() const { return split_; }

 protected:
  os::Ref<CCFiniteTimeAction> actions_[2];
  float split_ = 0;
  int32_t last_ = -1;
};

// An action run a fixed number of times. An instant action is performed once by the start and once by each
// restart. A count of 0 performs nothing and is done at once.
class CCRepeat : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCRepeat)
  using CCActionInterval::initWithDuration;

  static CCRepeat* actionWithAction(CCFiniteTimeAction* action, uint64_t times);
  virtual bool initWithAction(CCFiniteTimeAction* action, uint64_t times);
  CCAction* copyWithZone(void* zone) const override;

  void startWithTarget(CCNode* target) override;
  void stop() override;
  void update(float t) override;
  bool isDone() override;
  CCActionInterval* reverse() override;

  CCFiniteTimeAction* innerAction() const { return innerAction_; }
  void setInnerAction(CCFiniteTimeAction* action) { innerAction_ = action; }

 protected:
  uint64_t times_ = 0;
  uint64_t total_ = 0;
  float nextDt_ = 0;
  bool isActionInstant_ = false;
  os::Ref<CCFiniteTimeAction> innerAction_;

 private:
  uint64_t count_ = 0;  // the count the repeat was made with
};

// Two actions at the same time; the shorter one is padded with a delay so that both end together.
class CCSpawn : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCSpawn)
  using CCActionInterval::initWithDuration;

  static CCFiniteTimeAction* actions(std::initializer_list<CCFiniteTimeAction*> actions);
  static CCFiniteTimeAction* actionsWithArray(CCArray* actions);
  static CCSpawn* actionOne(CCFiniteTimeAction* one, CCFiniteTimeAction* two);
  // Asserts "Spawn: arguments must be non-nil" and "Spawn: reinit using same parameters is not supported".
  virtual bool initOne(CCFiniteTimeAction* one, CCFiniteTimeAction* two);
  CCAction* copyWithZone(void* zone) const override;

  void startWithTarget(CCNode* target) override;
  void stop() override;
  void update(float t) override;
  CCActionInterval* reverse() override;

 protected:
  os::Ref<CCFiniteTimeAction> one_;
  os::Ref<CCFiniteTimeAction> two_;
};

// Nothing, for a while.
class CCDelayTime : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCDelayTime)

  static CCDelayTime* actionWithDuration(float duration);
  void update(float t) override;
  CCActionInterval* reverse() override;
};

// Another action run backwards in time.
class CCReverseTime : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCReverseTime)
  using CCActionInterval::initWithDuration;

  static CCReverseTime* actionWithAction(CCFiniteTimeAction* action);
  // Asserts "CCReverseTime: action should not be nil" and "CCReverseTime: re-init doesn't support using the same
  // arguments".
  virtual bool initWithAction(CCFiniteTimeAction* action);
  CCAction* copyWithZone(void* zone) const override;

  void startWithTarget(CCNode* target) override;
  void stop() override;
  void update(float t) override;
  // A copy of the wrapped action.
  CCActionInterval* reverse() override;

 protected:
  os::Ref<CCFiniteTimeAction> other_;
};

// An action run on a forced target: the manager keeps it under the node it was run on, the inner action works on
// the forced target. Its copy has the duration only (no target, no action) and does nothing when run.
class CCTargetedAction : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(CCTargetedAction)
  using CCActionInterval::initWithDuration;

  static CCTargetedAction* actionWithTarget(CCNode* target, CCFiniteTimeAction* action);
  virtual bool initWithTarget(CCNode* target, CCFiniteTimeAction* action);

  void startWithTarget(CCNode* target) override;
  // Stops the inner action only.
  void stop() override;
  void update(float t) override;

  CCNode* forcedTarget() const { return forcedTarget_; }
  void setForcedTarget(CCNode* target);

 protected:
  os::Ref<CCNode> forcedTarget_;
  os::Ref<CCFiniteTimeAction> action_;
};
