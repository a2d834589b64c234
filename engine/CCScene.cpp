/*
 * Sets a new scene to the window's size, positioned by its origin, with its anchor point centred.
 */
#include "engine/CCScene.h"

#include "engine/CCDirector.h"

CCScene* CCScene::node() { return os::create<CCScene>(); }

bool CCScene::init() {
  if (!CCNode::init()) return false;
  setIsRelativeAnchorPoint(false);
  anchorPoint_ = CGPointMake(0.5, 0.5);
  setContentSize(CCDirector::sharedDirector()->winSize());
  return true;
}
