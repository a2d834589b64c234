/*
 * Sweeps a snapshot of the outgoing scene away over the live incoming scene. onEnter fills a
 * render texture, hides the outgoing scene and runs a progress timer on the snapshot; onExit
 * removes that timer.
 */
#include "engine/CCTransitionRadial.h"

#include "engine/graphics/CCActionProgressTimer.h"
#include "engine/graphics/CCRenderTexture.h"

void CCTransitionRadialCCW::sceneOrder() { inSceneOnTop_ = false; }

void CCTransitionRadialCCW::onEnter() {
  CCTransitionScene::onEnter();
  CCRenderTexture* snapshot = windowSnapshot();
  if (!snapshot) {
    // No drawing target: nothing to sweep.
    handOverAfterDuration();
    return;
  }

  // Opaque black, so any part the outgoing scene leaves uncovered shows black instead of whatever
  // the texture held before.
  snapshot->clear(0, 0, 0, 1);
  snapshot->begin();
  if (outScene_) outScene_->visit();
  snapshot->end();

  hideOutShowIn();

  CCProgressTimer* wipe = CCProgressTimer::progressWithTexture(snapshot->texture());
  wipe->sprite()->setFlipY(true);  // the render texture's rows are stored upside down
  wipe->setType(radialType());
  wipe->setPercentage(100);
  wipe->setPosition(snapshot->position());
  wipe->setAnchorPoint(CGPointMake(0.5, 0.5));
  wipe->runAction(thenFinish(CCProgressFromTo::actionWithDuration(duration_, 100, 0)));
  addChild(wipe, 2, kSceneRadial);
}

void CCTransitionRadialCCW::onExit() {
  removeChildByTag(kSceneRadial, false);
  CCTransitionScene::onExit();
}
