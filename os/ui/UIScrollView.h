#pragma once
// A view whose bounds origin is the content offset: its subviews are the content, contentSize big, shown through
// the view's frame with an inset around it. A finger that moves 10 points drags the content (the views under the
// finger got the touch until then, and get a cancel at that moment); let go while moving, the content goes on and
// decelerates; past an end it follows the finger at half speed and springs back when let go. A notch of the mouse
// wheel glides the content kWheelLine points in a fifth of a second or so; past an end it goes half the way (at
// most kWheelBounce) and springs back. Motion runs at every refresh of the view layer's display link on the main
// clock, so it keeps display rate over a paused director.

#include <cstdint>
#include <functional>
#include <vector>

#include "os/ui/UIButton.h"

class UIScrollView;

class UIScrollViewDelegate {
 public:
  virtual ~UIScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(UIScrollView* scrollView) { (void)scrollView; }
  virtual void scrollViewWillBeginDragging(UIScrollView* scrollView) { (void)scrollView; }
  virtual void scrollViewDidEndDecelerating(UIScrollView* scrollView) { (void)scrollView; }
};

class UIScrollView : public UIView {
 public:
  // How far a touch moves, in points, before it scrolls.
  static constexpr double kScrollThreshold = 10;
  // How far one notch of the wheel scrolls, in points, and how far past an end the wheel takes the content.
  static constexpr double kWheelLine = 40;
  static constexpr double kWheelBounce = 30;

  static UIScrollView* scrollViewWithFrame(CGRect frame);
  bool initWithFrame(CGRect frame) override;

  CGSize contentSize() const { return contentSize_; }
  void setContentSize(CGSize size);
  UIEdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(UIEdgeInsets inset);
  CGPoint contentOffset() const { return bounds().origin; }
  // Stops any motion and shows the content from that point (not clamped).
  void setContentOffset(CGPoint offset);
  // The offsets at rest: from -inset to the end of the content plus its inset, never below the first.
  CGPoint minimumContentOffset() const;
  CGPoint maximumContentOffset() const;
  // Bounce vertically even when the content fits (lists do).
  void setAlwaysBounceVertical(bool on) { alwaysBounceVertical_ = on; }

  UIScrollViewDelegate* delegate() const { return delegate_; }
  // Not retained: the owner clears it before it goes.
  void setDelegate(UIScrollViewDelegate* delegate) { delegate_ = delegate; }
  // Told of every touch phase on the view or its subviews, before they see it.
  void setTouchHook(std::function<void(UITouch*, UITouch::Phase)> hook) { touchHook_ = std::move(hook); }

  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return moving_; }
  // The touch being followed has moved far enough to scroll.
  bool isTracking() const { return tracking_ != nullptr; }

  // Touches on the content's views pass through here first (the window calls it); answers whether the scroll view
  // takes the touch over from its owner.
  bool observeTouch(UITouch* touch, UITouch::Phase phase, UIView* owner) override;
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

  // The mouse wheel turned by notches (positive to the right and away from the user: the content then shows what
  // lies to its right, or above). Answers false when the view does not scroll that way, so that a scroll view
  // around it may; a finger holding the content takes the wheel and nothing moves.
  bool scrollByWheel(double notchesX, double notchesY);

  // Every scroll view in motion takes one step to the time (the layer's display link calls it).
  static void stepAll(double now);
  static bool anyMoving();
  // Before the layer draws: every scroll view in a window lays out its content.
  static void layoutAll();

  const char* className() const override { return "UIScrollView"; }

 protected:
  ~UIScrollView() override;
  // The content offset changed (drag, motion or a call).
  virtual void contentOffsetChanged();
  // Before drawing, and after the offset, size or frame changed.
  virtual void layoutContent() {}
  // A touch that stayed a tap or became a scroll (it is then cancelled for the views under it).
  virtual void touchBeganAt(CGPoint point, UIView* owner) { (void)point, (void)owner; }
  virtual void touchEndedAsTap(CGPoint point, UIView* owner) { (void)point, (void)owner; }
  virtual void touchBecameScroll() {}
  // The followed touch ended or was cancelled, after touchEndedAsTap.
  virtual void touchFinished() {}

 private:
  void beginTouch(UITouch* touch, UIView* owner);
  bool moveTouch(UITouch* touch);
  void endTouch(UITouch* touch, bool cancelled);
  void step(double now);
  void startMotion(double now);
  void stopMotion(bool notify);
  void setOffsetInternal(CGPoint offset);
  double rubberBand(double offset, double low, double high) const;
  // Whether the content moves along the axis (0 x, 1 y).
  bool scrollsAlong(int axis) const;
  // One step of the wheel's glide to its target; then the spring takes a content left past an end.
  void glide(double elapsed);

  CGSize contentSize_ = CGSizeZero;
  UIEdgeInsets contentInset_;
  bool alwaysBounceVertical_ = false;
  UIScrollViewDelegate* delegate_ = nullptr;
  std::function<void(UITouch*, UITouch::Phase)> touchHook_;

  UITouch* touch_ = nullptr;  // the touch followed (owned by the window while it lasts)
  UITouch* tracking_ = nullptr;
  CGPoint touchStart_ = CGPointZero;
  CGPoint offsetStart_ = CGPointZero;
  bool dragging_ = false;
  struct Sample {
    double time;
    CGPoint point;
  };
  std::vector<Sample> samples_;

  bool moving_ = false;
  bool wheeling_ = false;  // the motion is the wheel's glide to wheelTarget_
  CGPoint wheelTarget_ = CGPointZero;
  double lastStep_ = 0;
  CGPoint velocity_ = CGPointZero;  // points a second
};
