#pragma once
// Owns every running action. Nodes hand their actions over with runAction and remove them with the stop
// operations; the manager is ticked by the scheduler once per frame (its update at priority 0), steps every action
// of every target that is not paused and removes an action once it is done. Targets are kept in a table that
// iterates in insertion order; actions may add or remove actions, their own included, from inside their step.

#include <cstdint>

#include "engine/CCAction.h"
#include "os/foundation/Object.h"

class CCNode;
struct _hashElement;

class CCActionManager : public os::Object {
 public:
  // The process-wide instance, made on first use and registered with the shared scheduler at once.
  static CCActionManager* sharedManager();
  // Unschedules and releases the instance; the next sharedManager() makes a new one.
  static void purgeSharedManager();

  // Fails the singleton assertion when an instance already exists.
  CCActionManager();
  bool init();

  // Adds the action to the node's list (the pause state only counts for a node without actions yet) and starts it.
  void addAction(CCAction* action, CCNode* target, bool paused);
  void removeAllActions();
  void removeAllActionsFromTarget(CCNode* target);
  void removeAction(CCAction* action);
  void removeActionByTag(int64_t tag, CCNode* target);
  CCAction* getActionByTag(int64_t tag, CCNode* target);
  uint64_t numberOfRunningActionsInTarget(CCNode* target);

  void pauseTarget(CCNode* target);
  void resumeTarget(CCNode* target);

  // One frame: steps every running action of every target that is not paused.
  void update(float dt);

 protected:
  ~CCActionManager() override;

 private:
  void deleteHashElement(_hashElement* element);
  void actionAllocWithHashElement(_hashElement* element);
  void removeActionAtIndex(uint64_t index, _hashElement* element);

  _hashElement* targets = nullptr;
  _hashElement* currentTarget = nullptr;
  bool currentTargetSalvaged = false;
};
