#pragma once
// The view layer laid over the GL view: a tree of rectangles in points, origin at the top left of each view's
// superview. A view has a frame (derived from its centre and bounds size), bounds (whose origin shifts what its
// subviews show), alpha, a hidden flag, a background colour, a tag, touch handling on or off and clipping of its
// subviews. Superviews retain their subviews. Everything here runs on the main thread.
//
// Animations. Inside UIView::animateWithDuration(...)'s block, changes of frame, centre, bounds and alpha take
// their final values at once (reads and hit tests see them) while drawing moves from the shown value to the new
// one over the duration, after the delay, along the curve. When all changes of one call have ended the completion
// runs, told whether they all ran to their end. A change of the same property, animated or not, ends the one
// running unfinished. A view that leaves its window ends its animations unfinished. Completions always run at a
// display refresh of the window's layer (UIWindow), never inside the call that ended them. Time is the main clock
// (os/foundation/Clock.h), so a fake clock gives exact durations.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/display/AppView.h"
#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"
#include "os/foundation/Touch.h"
#include "os/ui/UIColor.h"

class UIWindow;
class UIDrawContext;

// The platform's curve codes.
enum class UIViewAnimationCurve : int32_t { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

class UIView : public os::Object, public os::AppView {
 public:
  // A new autoreleased view.
  static UIView* viewWithFrame(CGRect frame);

  virtual bool initWithFrame(CGRect frame);
  bool init() { return initWithFrame(CGRectZero); }

  // ---- Geometry (the model values; drawing may still be on its way to them)

  CGRect frame() const;
  void setFrame(CGRect frame);
  CGRect bounds() const { return bounds_; }
  void setBounds(CGRect bounds);
  CGPoint center() const { return center_; }
  void setCenter(CGPoint center);
  double alpha() const { return alpha_; }
  void setAlpha(double alpha);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  const UIColor& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const UIColor& color) { backgroundColor_ = color; }
  int64_t tag() const { return tag_; }
  void setTag(int64_t tag) { tag_ = tag; }
  // Whether the view takes touches (image views and labels do not by default). Off, it and its subviews are passed
  // over by the hit test.
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool on) { userInteractionEnabled_ = on; }
  bool clipsToBounds() const { return clipsToBounds_; }
  void setClipsToBounds(bool on) { clipsToBounds_ = on; }

  // ---- The tree

  UIView* superview() const { return superview_; }
  const std::vector<os::Ref<UIView>>& subviews() const { return subviews_; }
  // Adds the view in front of the other subviews, taking it from its former superview first. nullptr, the view
  // itself and one of its ancestors are refused.
  void addSubview(UIView* view);
  // At that position from the back (clamped to the count).
  void insertSubview(UIView* view, int64_t index);
  void bringSubviewToFront(UIView* view);
  void sendSubviewToBack(UIView* view);
  // Nothing when the view has no superview.
  virtual void removeFromSuperview();
  // This view or the first of its descendants with the tag, depth first, back to front; nullptr when none.
  UIView* viewWithTag(int64_t tag);
  // The window at the root of the tree, or nullptr.
  virtual UIWindow* window() const;
  bool isDescendantOfView(const UIView* view) const;

  // Points between this view's bounds and another view's (nullptr: the window's, which is the screen's).
  CGPoint convertPointToView(CGPoint point, const UIView* view) const;
  CGPoint convertPointFromView(CGPoint point, const UIView* view) const;
  CGRect convertRectToView(CGRect rect, const UIView* view) const;
  // A touch's location in this view's bounds.
  CGPoint locationOfTouch(const UITouch* touch) const;

  // ---- Touches

  // The deepest view under the point (in this view's bounds) that takes touches: hidden views, views below alpha
  // 0.01 and views that take no touches are passed over, subviews front to back. nullptr when none.
  virtual UIView* hitTest(CGPoint point, UIEvent* event);
  virtual bool pointInside(CGPoint point, UIEvent* event) const;

  void layoutSubviews() override {}
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
  // The window shows each phase of a touch owned by a descendant to the owner's ancestors, innermost first, before
  // the owner gets it. An ancestor answering true takes the touch over: the owner gets a cancel (nothing, for a
  // touch just begun) and the ancestor the rest of the touch. Scroll views do this once a finger drags.
  virtual bool observeTouch(UITouch* touch, UITouch::Phase phase, UIView* owner) {
    (void)touch, (void)phase, (void)owner;
    return false;
  }

  // ---- Animations

  static void animateWithDuration(double duration, double delay, UIViewAnimationCurve curve,
                                  const std::function<void()>& animations,
                                  std::function<void(bool finished)> completion);
  // Ease in and out, no delay.
  static void animateWithDuration(double duration, const std::function<void()>& animations,
                                  std::function<void(bool finished)> completion = nullptr);
  // What drawing shows now: the model values, or where their animations have got to on the main clock.
  CGRect presentationFrame() const;
  CGRect presentationBounds() const;
  CGPoint presentationCenter() const;
  double presentationAlpha() const;
  bool hasAnimations() const { return !animations_.empty(); }
  // Ends this view's animations and those of its subviews unfinished.
  void removeAllAnimations();

  // Every view with running animations, and completions waiting for a refresh.
  static bool animationsPending();
  // At a display refresh: ends the animations whose time is up and runs the completions due, in order.
  static void stepAnimations(double now);

  // ---- Drawing

  // Draws the view and its subviews, back to front, with the context at its superview's origin.
  void drawTree(UIDrawContext& context);
  // The view's own content inside its bounds (after the background colour, before the subviews).
  virtual void drawContent(UIDrawContext& context);
  // A rectangle of the view's frame space (origin at its top left, in points) that its content and subviews, drawn
  // next in this context, surely cover with opaque pixels, so that the background colour need not be drawn there;
  // false when there is none.
  virtual bool opaqueCover(UIDrawContext& context, CGRect& rect) {
    (void)context;
    (void)rect;
    return false;
  }

  std::string description() const override;
  // The class name shown in view dumps, and the fields of this kind of view as JSON members (",\"text\":...").
  virtual const char* className() const { return "UIView"; }
  virtual void appendJSONFields(std::string& out) const { (void)out; }

 protected:
  ~UIView() override;
  // The view's window changes (entered, left, or another).
  virtual void didMoveToWindow() {}
  // The size of the bounds changed (the model value): views that lay out their subviews by it do so here.
  virtual void boundsSizeDidChange() {}
  // Sent to a view when a subview was added or removed.
  virtual void didAddSubview(UIView* view) { (void)view; }
  virtual void willRemoveSubview(UIView* view) { (void)view; }
  // The shown alpha below which a view is neither hit nor drawn.
  static constexpr double kMinimumHitAlpha = 0.01;

 private:
  enum class Property { Center, Bounds, Alpha };
  struct Animation;
  struct AnimationGroup;

  void detach();
  void notifyMovedToWindow();
  void animate(Property property, const double* from, const double* to, int count, bool modelChanged);
  void endAnimation(Property property);
  bool animatedValue(Property property, double* values) const;

  CGPoint center_ = CGPointZero;
  CGRect bounds_ = CGRectZero;
  double alpha_ = 1;
  bool hidden_ = false;
  UIColor backgroundColor_ = UIColor::clearColor();
  int64_t tag_ = 0;
  bool userInteractionEnabled_ = true;
  bool clipsToBounds_ = false;
  UIView* superview_ = nullptr;  // not retained
  std::vector<os::Ref<UIView>> subviews_;
  std::vector<std::shared_ptr<Animation>> animations_;

  friend class UIWindow;
};
