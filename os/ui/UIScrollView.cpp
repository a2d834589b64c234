/*
 * Scrolls content by moving the bounds origin. Each scroll view adds itself to a global list at
 * init and removes itself in its destructor; stepAll, anyMoving and layoutAll walk that list.
 * Touches arrive either directly or through observeTouch for touches owned by subviews.
 * beginTouch, moveTouch and endTouch follow one finger, turn it into a drag past kScrollThreshold,
 * rubber-band it past the ends and take a release velocity from recent samples. startMotion sets
 * moving_; step then advances momentum and the edge spring until rest, and stopMotion notifies the
 * delegate. Wheel notches set a target that glide approaches under the same moving_ flag.
 */
#include "os/ui/UIScrollView.h"

#include <algorithm>
#include <cmath>

#include "os/foundation/Clock.h"
#include "os/foundation/Heap.h"
#include "os/ui/UIWindow.h"

namespace {

// Every live scroll view (not retained: each leaves the list as it goes).
std::vector<UIScrollView*>& allScrollViews() {
  // Allocated once and not deleted; it holds raw pointers, and the destructor below removes each
  // view.
  static auto* list = new std::vector<UIScrollView*>();
  return *list;
}

// The velocity a finger leaves with is read from its last tenth of a second.
constexpr double kVelocityWindow = 0.1;
// Momentum loses this share of its speed every millisecond inside the content.
constexpr double kDecelerationRate = 0.998;
// Past an end the content hangs on a critically damped spring to it.
constexpr double kSpringStiffness = 150;
// Below this speed (points a second) the content is at rest.
constexpr double kRestSpeed = 10;
// A long frame is split into steps of at most 1/240 s, so the spring and the decay advance in
// small steps whatever the frame rate.
constexpr double kSubstep = 1.0 / 240;

// Axis 0 is x and axis 1 is y, throughout this file.
double axisValue(CGPoint p, int axis) { return axis == 0 ? p.x : p.y; }
void setAxis(CGPoint& p, int axis, double v) { (axis == 0 ? p.x : p.y) = v; }

}  // namespace

UIScrollView* UIScrollView::scrollViewWithFrame(CGRect frame) {
  return os::create<UIScrollView>([&](UIScrollView* v) { return v->initWithFrame(frame); });
}

bool UIScrollView::initWithFrame(CGRect frame) {
  if (!UIView::initWithFrame(frame)) return false;
  setClipsToBounds(true);
  // Registration puts the view into stepAll, anyMoving and layoutAll.
  allScrollViews().push_back(this);
  return true;
}

UIScrollView::~UIScrollView() {
  auto& list = allScrollViews();
  // Removed before the memory goes, so the walks over the list do not reach a destroyed view.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void UIScrollView::setContentSize(CGSize size) {
  contentSize_ = size;
  layoutContent();
}

void UIScrollView::setContentInset(UIEdgeInsets inset) {
  contentInset_ = inset;
  layoutContent();
}

CGPoint UIScrollView::minimumContentOffset() const {
  // A top inset of 20 lets the offset reach y = −20.
  return CGPointMake(-contentInset_.left, -contentInset_.top);
}

CGPoint UIScrollView::maximumContentOffset() const {
  CGPoint low = minimumContentOffset();
  CGSize size = bounds().size;
  // Content 1000 high in 400-high bounds, with no bottom inset, gives a maximum y of 600. Content
  // shorter than the bounds makes the maximum equal the minimum.
  return CGPointMake(std::max(low.x, contentSize_.width + contentInset_.right - size.width),
                     std::max(low.y, contentSize_.height + contentInset_.bottom - size.height));
}

void UIScrollView::setContentOffset(CGPoint offset) {
  // An explicit offset stops momentum or a wheel glide without telling the delegate.
  if (moving_) stopMotion(false);
  setOffsetInternal(offset);
}

void UIScrollView::setOffsetInternal(CGPoint offset) {
  CGRect b = bounds();
  // An unchanged offset returns early, so the delegate gets no scroll callback.
  if (b.origin.x == offset.x && b.origin.y == offset.y) return;
  b.origin = offset;
  setBounds(b);
  contentOffsetChanged();
}

void UIScrollView::contentOffsetChanged() {
  layoutContent();
  if (delegate_) delegate_->scrollViewDidScroll(this);
}

// ---- Touches

bool UIScrollView::observeTouch(UITouch* touch, UITouch::Phase phase, UIView* owner) {
  // The hook sees every phase before any handling.
  if (touchHook_) touchHook_(touch, phase);
  switch (phase) {
    case UITouch::Phase::Began:
      beginTouch(touch, owner);
      // A touch that stops the content in motion scrolls at once: the views under it never see it.
      return tracking_ == touch;
    case UITouch::Phase::Moved:
      return moveTouch(touch);
    case UITouch::Phase::Ended:
    case UITouch::Phase::Cancelled:
      if (touch == touch_) {
        os::Ref<UIScrollView> keep(this);
        // A finger that never became a drag counts as a tap; keep holds the view alive through
        // touchEndedAsTap.
        if (phase == UITouch::Phase::Ended && !tracking_) touchEndedAsTap(locationOfTouch(touch), owner);
        endTouch(touch, phase == UITouch::Phase::Cancelled);
      }
      return false;
    default:
      return false;
  }
}

void UIScrollView::touchesBegan(const UITouchSet& touches, UIEvent*) {
  if (touches.empty()) return;
  if (touchHook_) touchHook_(touches.front(), UITouch::Phase::Began);
  beginTouch(touches.front(), this);
}

void UIScrollView::touchesMoved(const UITouchSet& touches, UIEvent*) {
  if (touches.empty()) return;
  if (touchHook_) touchHook_(touches.front(), UITouch::Phase::Moved);
  moveTouch(touches.front());
}

void UIScrollView::touchesEnded(const UITouchSet& touches, UIEvent*) {
  if (touches.empty()) return;
  UITouch* touch = touches.front();
  if (touchHook_) touchHook_(touch, UITouch::Phase::Ended);
  if (touch != touch_) return;
  os::Ref<UIScrollView> keep(this);
  if (!tracking_) touchEndedAsTap(locationOfTouch(touch), this);
  endTouch(touch, false);
}

void UIScrollView::touchesCancelled(const UITouchSet& touches, UIEvent*) {
  if (touches.empty()) return;
  if (touchHook_) touchHook_(touches.front(), UITouch::Phase::Cancelled);
  endTouch(touches.front(), true);
}

void UIScrollView::beginTouch(UITouch* touch, UIView* owner) {
  // A second finger is ignored while the first is down.
  if (touch_) return;  // one finger scrolls
  touch_ = touch;
  // Start, samples and moves are all read with locationInView(nullptr), so they share one frame.
  touchStart_ = touch->locationInView(nullptr);
  offsetStart_ = contentOffset();
  samples_.clear();
  samples_.push_back({os::mainClock().now(), touchStart_});
  // Catching moving content stops it silently and makes the touch a drag at once, restarting from
  // the current offset.
  if (moving_) {
    stopMotion(false);
    tracking_ = touch;
    dragging_ = true;
    offsetStart_ = contentOffset();
    if (delegate_) delegate_->scrollViewWillBeginDragging(this);
    return;
  }
  touchBeganAt(locationOfTouch(touch), owner);
}

bool UIScrollView::moveTouch(UITouch* touch) {
  if (touch != touch_) return false;
  CGPoint p = touch->locationInView(nullptr);
  double now = os::mainClock().now();
  samples_.push_back({now, p});
  while (samples_.size() > 2 && samples_.front().time < now - kVelocityWindow) samples_.erase(samples_.begin());
  bool claimed = false;
  if (!tracking_) {
    // Below the threshold the touch remains a possible tap for the views under it.
    if (std::hypot(p.x - touchStart_.x, p.y - touchStart_.y) < kScrollThreshold) return false;
    tracking_ = touch;
    dragging_ = true;
    // Resetting the start point here keeps the content from jumping by the threshold distance.
    touchStart_ = p;
    offsetStart_ = contentOffset();
    claimed = true;
    os::Ref<UIScrollView> keep(this);
    touchBecameScroll();
    if (delegate_) delegate_->scrollViewWillBeginDragging(this);
  }
  CGPoint low = minimumContentOffset(), high = maximumContentOffset();
  CGPoint offset = contentOffset();
  for (int axis = 0; axis < 2; ++axis) {
    if (!scrollsAlong(axis)) continue;
    // With offsetStart_ y = 100 and the finger 30 points lower than at the start, the wanted
    // offset is 70.
    double wanted = axisValue(offsetStart_, axis) - (axisValue(p, axis) - axisValue(touchStart_, axis));
    setAxis(offset, axis, rubberBand(wanted, axisValue(low, axis), axisValue(high, axis)));
  }
  setOffsetInternal(offset);
  return claimed;
}

bool UIScrollView::scrollsAlong(int axis) const {
  if (axis == 0) return contentSize_.width + contentInset_.left + contentInset_.right > bounds().size.width;
  // Vertical scrolling is allowed with content that fits when alwaysBounceVertical_ is set;
  // horizontal scrolling has no such switch.
  return alwaysBounceVertical_ || contentSize_.height + contentInset_.top + contentInset_.bottom > bounds().size.height;
}

double UIScrollView::rubberBand(double offset, double low, double high) const {
  // Past an end the content follows the finger at half the distance.
  if (offset < low) return low - (low - offset) / 2;
  if (offset > high) return high + (offset - high) / 2;
  return offset;
}

void UIScrollView::endTouch(UITouch* touch, bool cancelled) {
  if (touch != touch_) return;
  bool wasTracking = tracking_ != nullptr;
  touch_ = nullptr;
  tracking_ = nullptr;
  dragging_ = false;
  velocity_ = CGPointZero;
  // A tap or a cancelled touch leaves with velocity zero.
  if (wasTracking && !cancelled && samples_.size() >= 2) {
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    double dt = last.time - first.time;
    // When the last sample is over 0.1 s old, the finger was held still before lifting and no
    // velocity is taken.
    if (dt > 1e-6 && last.time >= os::mainClock().now() - kVelocityWindow) {
      // Negated so the content moves opposite the finger: a 200-point upward move over 0.1 s gives
      // an offset velocity of +2000 points a second.
      velocity_ = CGPointMake(-(last.point.x - first.point.x) / dt, -(last.point.y - first.point.y) / dt);
    }
  }
  samples_.clear();
  touchFinished();
  // Motion starts only after a drag, even one with zero velocity, so that content left past an end
  // springs back.
  if (wasTracking) startMotion(os::mainClock().now());
}

// ---- Motion

void UIScrollView::startMotion(double now) {
  CGPoint low = minimumContentOffset(), high = maximumContentOffset(), offset = contentOffset();
  bool outside = offset.x < low.x || offset.x > high.x || offset.y < low.y || offset.y > high.y;
  // Inside the range and slower than 10 points a second, the content stays where it was released.
  if (!outside && std::hypot(velocity_.x, velocity_.y) < kRestSpeed) {
    velocity_ = CGPointZero;
    // At rest where the finger left it: what the rows that scrolled past freed goes back.
    os::releaseFreedHeapSoon();
    return;
  }
  // Horizontal speed is dropped when the content cannot scroll sideways.
  if (!scrollsAlong(0)) velocity_.x = 0;
  moving_ = true;
  lastStep_ = now;
  UIWindow::animationsChanged();
}

void UIScrollView::stopMotion(bool notify) {
  // Calling this when already stopped does nothing.
  if (!moving_) return;
  moving_ = false;
  wheeling_ = false;
  velocity_ = CGPointZero;
  UIWindow::animationsChanged();
  // At rest after coasting: what the rows that scrolled past freed goes back.
  os::releaseFreedHeapSoon();
  // step and glide pass true; setContentOffset and beginTouch stop silently.
  if (notify && delegate_) delegate_->scrollViewDidEndDecelerating(this);
}

void UIScrollView::step(double now) {
  double elapsed = now - lastStep_;
  if (elapsed <= 0) return;
  lastStep_ = now;
  // While gliding to a wheel target, momentum and spring are skipped.
  if (wheeling_) {
    glide(elapsed);
    return;
  }
  CGPoint low = minimumContentOffset(), high = maximumContentOffset(), offset = contentOffset();
  bool atRest = true;
  for (int axis = 0; axis < 2; ++axis) {
    double x = axisValue(offset, axis), v = axisValue(velocity_, axis);
    double lo = axisValue(low, axis), hi = axisValue(high, axis);
    // An elapsed time of 1/60 s runs four substeps.
    for (double left = elapsed; left > 1e-12; left -= kSubstep) {
      double dt = std::min(left, kSubstep);
      if (x < lo || x > hi) {
        double edge = x < lo ? lo : hi;
        // Damping of 2√k makes the spring critically damped, so it settles without oscillating.
        double a = -kSpringStiffness * (x - edge) - 2 * std::sqrt(kSpringStiffness) * v;
        v += a * dt;
        x += v * dt;
        // The spring brings it back to the end, not beyond.
        if ((edge == lo && x > lo) || (edge == hi && x < hi)) x = edge, v = 0;
      } else {
        // Applied per millisecond: after one second, 0.998^1000 ≈ 0.135 of the speed is left.
        v *= std::pow(kDecelerationRate, dt * 1000);
        x += v * dt;
      }
    }
    bool outside = x < lo || x > hi;
    double edge = x < lo ? lo : hi;
    // An axis rests when it is slow and either inside the range or within 0.25 points of the end,
    // which it then snaps to.
    if (std::fabs(v) < kRestSpeed && (!outside || std::fabs(x - edge) < 0.25)) {
      if (outside) x = edge;
      v = 0;
    } else {
      atRest = false;
    }
    setAxis(offset, axis, x);
    setAxis(velocity_, axis, v);
  }
  // Held alive because setOffsetInternal calls the delegate, and stopMotion may follow.
  os::Ref<UIScrollView> keep(this);
  setOffsetInternal(offset);
  if (atRest) stopMotion(true);
}

// ---- The wheel

bool UIScrollView::scrollByWheel(double notchesX, double notchesY) {
  // The y delta is negated, so a positive notchesY moves the offset toward smaller y.
  double delta[2] = {notchesX * kWheelLine, -notchesY * kWheelLine};
  bool scrolls = false;
  for (int axis = 0; axis < 2; ++axis) {
    // Non-finite deltas and axes that cannot scroll contribute nothing.
    if (!scrollsAlong(axis) || !std::isfinite(delta[axis])) delta[axis] = 0;
    scrolls = scrolls || delta[axis] != 0;
  }
  if (!scrolls) return false;
  // With a finger down the wheel is consumed but does nothing.
  if (touch_) return true;
  // Notches in a row add up: each counts from where the last one goes.
  CGPoint from = wheeling_ ? wheelTarget_ : contentOffset();
  CGPoint low = minimumContentOffset(), high = maximumContentOffset();
  CGPoint target = from;
  for (int axis = 0; axis < 2; ++axis) {
    if (delta[axis] == 0) continue;
    double lo = axisValue(low, axis), hi = axisValue(high, axis);
    // Starting from a clamped value keeps a bounce target from compounding with the next notch.
    double wanted = std::clamp(axisValue(from, axis), lo, hi) + delta[axis];
    // Overshoot past an end is halved and capped at kWheelBounce; glide stops there and the spring
    // in step returns it.
    if (wanted > hi) wanted = hi + std::min(kWheelBounce, (wanted - hi) / 2);
    if (wanted < lo) wanted = lo - std::min(kWheelBounce, (lo - wanted) / 2);
    setAxis(target, axis, wanted);
  }
  // Only the first notch from rest starts motion and sends the will-begin-dragging call.
  bool resting = !moving_;
  wheelTarget_ = target;
  wheeling_ = true;
  velocity_ = CGPointZero;
  if (resting) {
    moving_ = true;
    lastStep_ = os::mainClock().now();
    UIWindow::animationsChanged();
    os::Ref<UIScrollView> keep(this);
    if (delegate_) delegate_->scrollViewWillBeginDragging(this);
  }
  return true;
}

void UIScrollView::glide(double elapsed) {
  // Closes in on the target exponentially, most of the way in a tenth of a second.
  constexpr double kGlideTime = 0.05;
  // After 0.05 s, e^−1 ≈ 0.37 of the distance remains; after 0.1 s, about 0.135.
  double keep = std::exp(-elapsed / kGlideTime);
  CGPoint offset = contentOffset();
  bool arrived = true;
  for (int axis = 0; axis < 2; ++axis) {
    double target = axisValue(wheelTarget_, axis);
    double x = target + (axisValue(offset, axis) - target) * keep;
    if (std::fabs(x - target) < 0.25) {
      x = target;
    } else {
      arrived = false;
    }
    setAxis(offset, axis, x);
  }
  os::Ref<UIScrollView> hold(this);
  setOffsetInternal(offset);
  // The delegate called from setOffsetInternal may have stopped motion already.
  if (!arrived || !moving_) return;
  wheeling_ = false;
  CGPoint low = minimumContentOffset(), high = maximumContentOffset();
  bool outside = offset.x < low.x || offset.x > high.x || offset.y < low.y || offset.y > high.y;
  // Left past an end, the spring brings it back; else it is at rest.
  if (!outside) stopMotion(true);
}

void UIScrollView::stepAll(double now) {
  // References are gathered first so that stepping can change the list or release views without
  // breaking the walk.
  std::vector<os::Ref<UIScrollView>> moving;
  for (UIScrollView* view : allScrollViews())
    if (view->moving_) moving.emplace_back(view);
  for (os::Ref<UIScrollView>& view : moving)
    if (view->moving_) view->step(now);
}

bool UIScrollView::anyMoving() {
  return std::any_of(allScrollViews().begin(), allScrollViews().end(), [](UIScrollView* v) { return v->moving_; });
}

void UIScrollView::layoutAll() {
  std::vector<os::Ref<UIScrollView>> shown;
  for (UIScrollView* view : allScrollViews())
    if (view->window()) shown.emplace_back(view);
  // Only views in a window are laid out.
  for (os::Ref<UIScrollView>& view : shown) view->layoutContent();
}
