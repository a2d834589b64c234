/*
 * Builds the page-turn transition. A direction flag is stored before the base initialiser runs. It
 * picks the scene on top, and whether the turn runs forwards on the outgoing scene or
 * time-reversed on the incoming one. Either way, the grid action then finishes the transition and
 * switches the grid off.
 */
#include "engine/CCTransitionPageTurn.h"

#include "engine/CCActionInstant.h"
#include "engine/CCDirector.h"
#include "engine/effects/CCActionGrid3D.h"

CCTransitionPageTurn* CCTransitionPageTurn::transitionWithDuration(float duration, CCScene* scene, bool backwards) {
  return os::create<CCTransitionPageTurn>(
      [&](CCTransitionPageTurn* t) { return t->initWithDuration(duration, scene, backwards); });
}

bool CCTransitionPageTurn::initWithDuration(float duration, CCScene* scene, bool backwards) {
  back_ = backwards;
  return CCTransitionScene::initWithDuration(duration, scene);
}

void CCTransitionPageTurn::sceneOrder() { inSceneOnTop_ = back_; }

void CCTransitionPageTurn::onEnter() {
  CCTransitionScene::onEnter();
  const CGSize size = CCDirector::sharedDirector()->winSize();
  const ccGridSize grid = size.width > size.height ? ccGridSize{16, 12} : ccGridSize{12, 16};
  CCActionInterval* turn = actionWithSize(grid);
  if (back_) {
    // The incoming scene stays hidden until CCShow, first in the sequence, runs, so the top scene
    // is not drawn flat over the outgoing one before the turn starts.
    inScene_->setVisible(false);
    inScene_->runAction(thenFinishAndStopGrid(CCSequence::actions({CCShow::action(), turn})));
  } else {
    runOnOutScene(thenFinishAndStopGrid(turn));
  }
}

CCActionInterval* CCTransitionPageTurn::actionWithSize(ccGridSize size) {
  CCActionInterval* turn = CCPageTurn3D::actionWithSize(size, duration_);
  return back_ ? CCReverseTime::actionWithAction(turn) : turn;
}
