#pragma once
// The page turn: the outgoing scene curls away like a page over the incoming one; backwards, the incoming scene
// uncurls over the outgoing one. The page is a grid of 16 x 12 cells when the window is wider than high, else
// 12 x 16.

#include "engine/CCTransition.h"

class CCTransitionPageTurn : public CCTransitionScene {
 public:
  CC_TRANSITION_CREATE(CCTransitionPageTurn)
  using CCTransitionScene::initWithDuration;

  static CCTransitionPageTurn* transitionWithDuration(float duration, CCScene* scene, bool backwards);
  // The direction is stored before the base initialiser, whose sceneOrder reads it.
  virtual bool initWithDuration(float duration, CCScene* scene, bool backwards);

  // Forwards the outgoing scene on top, backwards the incoming one.
  void sceneOrder() override;
  void onEnter() override;
  // The page-turn effect over the duration; backwards, the same run backwards in time.
  virtual CCActionInterval* actionWithSize(ccGridSize size);

  bool backwards() const { return back_; }

 protected:
  bool back_ = false;
};
