#pragma once
// A node whose children move at their own fraction of its movement: a child of ratio 0.5 moves half as far on
// screen as the node does, one of ratio 2 twice as far. Before each visit in which the node's absolute position
// (its position plus its ancestors', translation only) has changed, every child is placed at
// p × ratio − p + offset inside the node; the first visit always places them.

#include "engine/CCNode.h"
#include "engine/effects/CGPointObject.h"
#include "engine/support/ccCArray.h"

class CCParallaxNode : public CCNode {
 public:
  using CCNode::addChild;

  static CCParallaxNode* node() { return os::create<CCParallaxNode>(); }
  bool init() override;

  // Asserts "Argument must be non-nil".
  void addChild(CCNode* child, int64_t z, CGPoint ratio, CGPoint offset);
  // Refused: "ParallaxNode: use addChild:z:parallaxRatio:positionOffset instead".
  void addChild(CCNode* child, int64_t z, int64_t tag) override;
  void removeChild(CCNode* child, bool cleanup) override;
  void removeAllChildrenWithCleanup(bool cleanup) override;
  void visit() override;

  CGPoint absolutePosition_() const;
  ccArray* parallaxArray() const { return parallaxArray_; }
  void setParallaxArray(ccArray* array) { parallaxArray_ = array; }

 protected:
  ~CCParallaxNode() override;

 private:
  ccArray* parallaxArray_ = nullptr;
  CGPoint lastPosition_ = CGPointMake(-100, -100);
  // The first visit places the children wherever the node is (even at the starting lastPosition).
  bool placed_ = false;
};
