#pragma once
// The engine's clock. Once per frame the director calls tick(dt); the scheduler then calls every registered
// per-frame update (lower priority first: the negative list, then priority 0 in registration order, then the
// positive list) and advances every selector timer, firing those that are due. Targets are kept in tables that
// iterate in insertion order; registrations may change during a tick, even from the callbacks themselves.
//
// A target has at most one per-frame update (its `update(float)` member) and at most one timer per selector. The
// scheduler retains every registered target until its last registration goes.

#include <cstdint>

#include "engine/CCTimer.h"
#include "engine/ccMacros.h"
#include "os/foundation/Object.h"
#include "os/foundation/Selector.h"

struct _listEntry;
struct _hashUpdateEntry;
struct _hashSelectorEntry;

class CCScheduler : public os::Object {
 public:
  // The process-wide instance, made on first use (main thread only).
  static CCScheduler* sharedScheduler();
  // Releases the instance; the next sharedScheduler() makes a fresh one.
  static void purgeSharedScheduler();

  // Fails the singleton assertion when an instance already exists.
  CCScheduler();
  bool init();

  float timeScale() const { return timeScale_; }
  void setTimeScale(float scale) { timeScale_ = scale; }

  // One frame: updates, then timers, then the removals deferred during them.
  void tick(float dt);

  // Timers. Scheduling a selector the target already has only changes its interval.
  void scheduleSelector(os::Selector selector, os::Object* target, float interval, bool paused);
  void scheduleSelector(os::Selector selector, os::Object* target, float interval, bool paused, uint32_t repeat,
                        float delay);
  void unscheduleSelector(os::Selector selector, os::Object* target);

  // Per-frame updates: the target's `update(float)` member. A target already registered keeps its priority and
  // pause state.
  template <class T>
  void scheduleUpdateForTarget(T* target, int64_t priority, bool paused) {
    scheduleUpdateForTarget(target, os::Selector(static_cast<void (T::*)(float)>(&T::update), "update"), priority,
                            paused);
  }
  // The same with the update member given as a selector.
  void scheduleUpdateForTarget(os::Object* target, os::Selector update, int64_t priority, bool paused);
  void unscheduleUpdateForTarget(os::Object* target);

  // Removes every timer and update of every target / of one target (its update registration too).
  void unscheduleAllSelectors();
  void unscheduleAllSelectorsForTarget(os::Object* target);

  void pauseTarget(os::Object* target);
  void resumeTarget(os::Object* target);
  // The pause state of the target's timers; false when it has none (its update's state is not consulted).
  bool isTargetPaused(os::Object* target);

 protected:
  ~CCScheduler() override;

 private:
  void removeHashElement(_hashSelectorEntry* element);
  void removeUpdateFromHash(_listEntry* entry);
  void priorityIn(_listEntry** list, os::Object* target, os::Selector update, int64_t priority, bool paused);
  void appendIn(_listEntry** list, os::Object* target, os::Selector update, bool paused);

  float timeScale_ = 1;
  _listEntry* updatesNeg = nullptr;
  _listEntry* updates0 = nullptr;
  _listEntry* updatesPos = nullptr;
  _hashUpdateEntry* hashForUpdates = nullptr;
  _hashSelectorEntry* hashForSelectors = nullptr;
  _hashSelectorEntry* currentTarget = nullptr;
  bool currentTargetSalvaged = false;
  bool updateHashLocked = false;
};
