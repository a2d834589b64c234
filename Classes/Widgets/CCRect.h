#pragma once
// A rectangle object for the mask layer's lists: a double-precision origin and size, with derived edges.

#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"

class CCRect : public os::Object {
 public:
  static CCRect* create(CGRect rect);
  bool initWithRect(CGRect rect);

  double MinX() const { return rect_.origin.x; }
  double MaxX() const { return rect_.origin.x + rect_.size.width; }
  double MinY() const { return rect_.origin.y; }
  double MaxY() const { return rect_.origin.y + rect_.size.height; }
  void setWidth(double width) { rect_.size.width = width; }
  CGPoint Origin() const { return rect_.origin; }
  CGSize Size() const { return rect_.size; }
  CGRect rect() const { return rect_; }

 private:
  CGRect rect_ = {};
};
