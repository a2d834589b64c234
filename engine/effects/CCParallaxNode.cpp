/*
 * Keeps a ratio-and-offset record for each child in parallaxArray_, beside the normal child list.
 * visit reads those records to reposition the children from the node's absolute position. Children
 * must come in through the four-argument addChild, which stores the record and places the child
 * once. removeChild drops the child's record before the base removal.
 */
#include "engine/effects/CCParallaxNode.h"

#include "os/foundation/Assert.h"

bool CCParallaxNode::init() {
  if (!CCNode::init()) return false;
  parallaxArray_ = ccArrayNew(5);
  lastPosition_ = CGPointMake(-100, -100);
  placed_ = false;
  return true;
}

CCParallaxNode::~CCParallaxNode() {
  ccArrayFree(parallaxArray_);
  parallaxArray_ = nullptr;
}

void CCParallaxNode::addChild(CCNode*, int64_t, int64_t) {
  CCAssert(false, "ParallaxNode: use addChild:z:parallaxRatio:positionOffset instead");
}

void CCParallaxNode::addChild(CCNode* child, int64_t z, CGPoint ratio, CGPoint offset) {
  CCAssert(child != nullptr, "Argument must be non-nil");
  // The record keeps the child so that visit and removeChild can find it; the child keeps its own
  // tag.
  CGPointObject* record = CGPointObject::pointWithCGPoint(ratio, offset);
  record->setChild(child);
  ccArrayAppendObjectWithResize(parallaxArray_, record);

  const CGPoint pos = position();
  child->setPosition(CGPointMake(offset.x + ratio.x * pos.x, offset.y + ratio.y * pos.y));
  CCNode::addChild(child, z, child->tag());
}

void CCParallaxNode::removeChild(CCNode* child, bool cleanup) {
  for (uint64_t i = 0; i < parallaxArray_->count; ++i) {
    // The search is linear and removes only the first record for this child.
    if (static_cast<CGPointObject*>(parallaxArray_->items[i])->child() == child) {
      ccArrayRemoveObjectAtIndex(parallaxArray_, i);
      break;
    }
  }
  CCNode::removeChild(child, cleanup);
}

void CCParallaxNode::removeAllChildrenWithCleanup(bool cleanup) {
  ccArrayRemoveAllObjects(parallaxArray_);
  CCNode::removeAllChildrenWithCleanup(cleanup);
}

CGPoint CCParallaxNode::absolutePosition_() const {
  CGPoint ret = position_;
  // Only the ancestors' positions are summed; their scale, rotation and anchor do not count.
  for (const CCNode* node = this; node->parent(); node = node->parent()) {
    const CGPoint p = node->parent()->position();
    ret = CGPointMake(ret.x + p.x, ret.y + p.y);
  }
  return ret;
}

void CCParallaxNode::visit() {
  const CGPoint pos = absolutePosition_();
  if (!placed_ || !CGPointEqualToPoint(pos, lastPosition_)) {
    for (uint64_t i = 0; i < parallaxArray_->count; ++i) {
      auto* point = static_cast<CGPointObject*>(parallaxArray_->items[i]);
      const CGPoint ratio = point->ratio();
      const CGPoint offset = point->offset();
      // Example: pos.x 100, ratio 0.5 and offset 0 give −50, so the child sits at 100 − 50 = 50 on
      // screen.
      const float x = static_cast<float>(pos.x * ratio.x - pos.x + offset.x);
      const float y = static_cast<float>(pos.y * ratio.y - pos.y + offset.y);
      point->child()->setPosition(CGPointMake(x, y));
    }
    lastPosition_ = pos;
    placed_ = true;
  }
  CCNode::visit();
}
