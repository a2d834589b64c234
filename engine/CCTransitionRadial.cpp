#include "engine/CCTransitionRadial.h"

#include "engine/CCDirector.h"
#include "engine/graphics/CCActionProgressTimer.h"
#include "engine/graphics/CCRenderTexture.h"

void CCTransitionRadialCCW::sceneOrder() { inSceneOnTop_ = false; }

void CCTransitionRadialCCW::onEnter() {
  CCTransitionScene::onEnter();
  const CGSize size = CCDirector::sharedDirector()->winSize();
  const CGPoint centre = CGPointMake(size.width / 2, size.height / 2);

  CCRenderTexture* snapshot =
      CCRenderTexture::renderTextureWithWidth(static_cast<int32_t>(size.width), static_cast<int32_t>(size.height));
  if (!snapshot) {
    // No drawing target: nothing to sweep, the incoming scene simply takes over after the duration.
    hideOutShowIn();
    runAction(thenFinish(CCDelayTime::actionWithDuration(duration_)));
    return;
  }
  snapshot->sprite()->setAnchorPoint(CGPointMake(0.5, 0.5));
  snapshot->setPosition(centre);
  snapshot->setAnchorPoint(CGPointMake(0.5, 0.5));

  snapshot->clear(0, 0, 0, 1);
  snapshot->begin();
  if (outScene_) outScene_->visit();
  snapshot->end();

  hideOutShowIn();

  CCProgressTimer* wipe = CCProgressTimer::progressWithTexture(snapshot->texture());
  wipe->sprite()->setFlipY(true);  // the render texture's rows are stored upside down
  wipe->setType(radialType());
  wipe->setPercentage(100);
  wipe->setPosition(centre);
  wipe->setAnchorPoint(CGPointMake(0.5, 0.5));
  wipe->runAction(thenFinish(CCProgressFromTo::actionWithDuration(duration_, 100, 0)));
  addChild(wipe, 2, kSceneRadial);
}

void CCTransitionRadialCCW::onExit() {
  removeChildByTag(kSceneRadial, false);
  CCTransitionScene::onExit();
}
