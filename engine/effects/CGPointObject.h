#pragma once
// What a parallax node keeps of each child: the ratio of the node's movement the child follows, its offset, and
// the child itself (not retained).

#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"

class CCNode;

class CGPointObject : public os::Object {
 public:
  static CGPointObject* pointWithCGPoint(CGPoint ratio, CGPoint offset) {
    return os::create<CGPointObject>([&](CGPointObject* p) { return p->initWithCGPoint(ratio, offset); });
  }
  bool initWithCGPoint(CGPoint ratio, CGPoint offset) {
    ratio_ = ratio;
    offset_ = offset;
    return true;
  }

  CGPoint ratio() const { return ratio_; }
  void setRatio(CGPoint ratio) { ratio_ = ratio; }
  CGPoint offset() const { return offset_; }
  void setOffset(CGPoint offset) { offset_ = offset; }
  CCNode* child() const { return child_; }
  void setChild(CCNode* child) { child_ = child; }

 private:
  CGPoint ratio_ = CGPointZero;
  CGPoint offset_ = CGPointZero;
  CCNode* child_ = nullptr;
};
