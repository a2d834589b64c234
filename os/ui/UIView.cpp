/*
 * Implements the view tree: geometry stored as a center plus bounds, subview order and window
 * membership, hit testing, coordinate conversion, implicit animations and recursive drawing.
 * Setting center, bounds or alpha inside an animateWithDuration block records an Animation on the
 * view, tied to a shared group that counts its pending animations. Outside a block, a new value
 * replaces any running animation on that property. One process-wide AnimationState holds the open
 * blocks, the views that are animating and the completions that are due. stepAnimations removes
 * finished animations and runs completions in order, and drawTree draws the interpolated
 * presentation values.
 */
#include "os/ui/UIView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "os/foundation/Clock.h"
#include "os/ui/UIDrawContext.h"
#include "os/ui/UIWindow.h"

// ---- Animation records

struct UIView::AnimationGroup {
  // Creation order. Groups that end in the same step complete in this order.
  uint64_t order = 0;
  // The group's animations still running. When this reaches zero, its completion is queued.
  int32_t pending = 0;
  // Cleared as soon as any of its animations is ended early. The completion receives this value.
  bool finished = true;
  std::function<void(bool)> completion;
};

struct UIView::Animation {
  Property property = Property::Alpha;
  // Up to four values: bounds uses four, center two and alpha one; count says how many are used.
  double from[4] = {0, 0, 0, 0};
  double to[4] = {0, 0, 0, 0};
  int count = 1;
  // Absolute clock time, with the block's delay already added.
  double start = 0;
  double duration = 0;
  UIViewAnimationCurve curve = UIViewAnimationCurve::EaseInOut;
  std::shared_ptr<AnimationGroup> group;
};

namespace {

// Clock readings built from repeated fractional steps may land a hair before an end computed by addition.
constexpr double kEndTolerance = 1e-7;

// The timing of an animation block while its closure runs; start is the clock time at the call
// plus the delay.
struct OpenAnimation {
  double duration = 0;
  double delay = 0;
  UIViewAnimationCurve curve = UIViewAnimationCurve::EaseInOut;
  double start = 0;
};

struct AnimationState {
  std::vector<OpenAnimation> open;  // nested animation blocks, innermost last
  // Parallel to open: the group that each open block feeds. It is stored type-erased and cast back
  // to AnimationGroup in animate.
  std::vector<std::shared_ptr<void>> openGroups;
  std::vector<os::Ref<UIView>> animating;  // views with animations, retained while they run
  // Groups whose last animation has ended, waiting for the next refresh, in the order they ended.
  std::vector<std::pair<std::function<void(bool)>, bool>> due;
  uint64_t nextOrder = 1;
};

AnimationState& animationState() {
  // Heap-allocated and never deleted, so no destructor runs at exit.
  static AnimationState* state = new AnimationState();  // lives as long as the process
  return *state;
}

// The platform's timing curves: cubic Béziers from (0, 0) to (1, 1).
double bezier(double t, double p1, double p2) {
  // One coordinate of a cubic Bézier with end values 0 and 1 and control values p1 and p2, at
  // parameter t.
  double u = 1 - t;
  return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

double solveCurve(double x, double x1, double y1, double x2, double y2) {
  // Bisection on t, starting from t = x, for the point where the x coordinate equals x; with these
  // control points x(t) rises from 0 to 1. The search stops after 40 halvings or on a 1e-9 match,
  // and y at that t is returned.
  double lo = 0, hi = 1, t = x;
  for (int i = 0; i < 40; ++i) {
    double v = bezier(t, x1, x2);
    if (std::fabs(v - x) < 1e-9) break;
    if (v < x) lo = t; else hi = t;
    t = (lo + hi) / 2;
  }
  return bezier(t, y1, y2);
}

double curveValue(UIViewAnimationCurve curve, double x) {
  switch (curve) {
    case UIViewAnimationCurve::Linear:
      return x;
    case UIViewAnimationCurve::EaseIn:
      return solveCurve(x, 0.42, 0, 1, 1);
    case UIViewAnimationCurve::EaseOut:
      return solveCurve(x, 0, 0, 0.58, 1);
    case UIViewAnimationCurve::EaseInOut:
    default:
      return solveCurve(x, 0.42, 0, 0.58, 1);
  }
}

}  // namespace

// ---- Life

UIView* UIView::viewWithFrame(CGRect frame) {
  return os::create<UIView>([&](UIView* v) { return v->initWithFrame(frame); });
}

bool UIView::initWithFrame(CGRect frame) {
  setFrame(frame);
  return true;
}

UIView::~UIView() {
  // Children that outlive this view stop pointing back at it.
  for (os::Ref<UIView>& view : subviews_) view->superview_ = nullptr;
}

std::string UIView::description() const {
  CGRect f = frame();
  char buf[160];
  std::snprintf(buf, sizeof buf, "<UIView %p; frame = (%g %g; %g %g); tag = %lld>", static_cast<const void*>(this),
                f.origin.x, f.origin.y, f.size.width, f.size.height, static_cast<long long>(tag_));
  return buf;
}

// ---- Geometry

CGRect UIView::frame() const {
  // The frame is derived: the center minus half the bounds size. For example, center (50, 30) with
  // size 100x40 gives origin (0, 10). The bounds origin plays no part.
  return CGRectMake(center_.x - bounds_.size.width / 2, center_.y - bounds_.size.height / 2, bounds_.size.width,
                    bounds_.size.height);
}

void UIView::setFrame(CGRect frame) {
  // Negative sizes are normalized first. The size goes to the bounds, keeping their origin, and
  // the position goes to the center, so one call can start both a Bounds and a Center animation.
  frame = CGRectStandardize(frame);
  CGRect b = bounds_;
  b.size = frame.size;
  setBounds(b);
  setCenter(CGPointMake(frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2));
}

void UIView::setBounds(CGRect bounds) {
  bounds = CGRectStandardize(bounds);
  // from starts as the model value. If an animation is running, animatedValue overwrites it with
  // the value now on screen, so a new animation starts where the old one visibly was.
  double from[4] = {bounds_.origin.x, bounds_.origin.y, bounds_.size.width, bounds_.size.height};
  double to[4] = {bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
  bool changed = !(bounds == bounds_);
  // changed also covers an origin move; only a size change calls boundsSizeDidChange.
  bool resized = !(bounds.size == bounds_.size);
  animatedValue(Property::Bounds, from);
  bounds_ = bounds;
  animate(Property::Bounds, from, to, 4, changed);
  if (resized) boundsSizeDidChange();
}

void UIView::setCenter(CGPoint center) {
  double from[2] = {center_.x, center_.y};
  double to[2] = {center.x, center.y};
  bool changed = !(center == center_);
  animatedValue(Property::Center, from);
  center_ = center;
  animate(Property::Center, from, to, 2, changed);
}

void UIView::setAlpha(double alpha) {
  alpha = std::clamp(alpha, 0.0, 1.0);
  double from[1] = {alpha_};
  double to[1] = {alpha};
  bool changed = alpha != alpha_;
  animatedValue(Property::Alpha, from);
  alpha_ = alpha;
  animate(Property::Alpha, from, to, 1, changed);
}

// ---- Tree

void UIView::addSubview(UIView* view) { insertSubview(view, static_cast<int64_t>(subviews_.size())); }

void UIView::insertSubview(UIView* view, int64_t index) {
  // Refuses null, the view itself and any of its ancestors, since any of these would make a cycle.
  if (!view || view == this || isDescendantOfView(view)) return;
  // Held so that removal from the old parent cannot free the view before it is inserted again.
  os::Ref<UIView> keep(view);
  UIWindow* oldWindow = view->window();
  if (view->superview_) {
    // When reordering inside this view, the view is removed first, so the index counts only the
    // other subviews.
    if (view->superview_ == this) {
      auto it = std::find(subviews_.begin(), subviews_.end(), keep);
      subviews_.erase(it);
    } else {
      view->detach();
    }
  }
  // Out-of-range indices clamp: a huge index appends, and a negative one puts the view at the
  // back.
  index = std::clamp<int64_t>(index, 0, static_cast<int64_t>(subviews_.size()));
  subviews_.insert(subviews_.begin() + index, keep);
  view->superview_ = this;
  didAddSubview(view);
  // Only when the view crossed windows: its animations end if it left one, the subtree hears
  // didMoveToWindow, and each affected window is told.
  if (view->window() != oldWindow) {
    // Taken out of its window: what it was animating ends there.
    if (oldWindow) view->removeAllAnimations();
    view->notifyMovedToWindow();
    if (oldWindow && oldWindow != window()) oldWindow->viewsChanged();
  }
  if (UIWindow* w = window()) w->viewsChanged();
}

void UIView::bringSubviewToFront(UIView* view) {
  // Reinserting at the end makes it last, so it is drawn on top and hit-tested first.
  if (view && view->superview_ == this) insertSubview(view, static_cast<int64_t>(subviews_.size()));
}

void UIView::sendSubviewToBack(UIView* view) {
  if (view && view->superview_ == this) insertSubview(view, 0);
}

// Unlinks from the parent with no window notifications; removeFromSuperview and insertSubview send
// those themselves.
void UIView::detach() {
  UIView* parent = superview_;
  if (!parent) return;
  parent->willRemoveSubview(this);
  // Erasing the parent's reference could release the last one.
  os::Ref<UIView> keep(this);
  auto it = std::find_if(parent->subviews_.begin(), parent->subviews_.end(),
                         [this](const os::Ref<UIView>& v) { return v.get() == this; });
  if (it != parent->subviews_.end()) parent->subviews_.erase(it);
  superview_ = nullptr;
}

void UIView::removeFromSuperview() {
  if (!superview_) return;
  os::Ref<UIView> keep(this);
  // Read before detach, because window() walks the superview chain that detach cuts.
  UIWindow* oldWindow = window();
  detach();
  if (oldWindow) {
    // Leaving the window ends what it was animating; the completions wait for the next refresh.
    removeAllAnimations();
    notifyMovedToWindow();
    oldWindow->viewsChanged();
  }
}

void UIView::notifyMovedToWindow() {
  os::Ref<UIView> keep(this);
  didMoveToWindow();
  // A copy, because a didMoveToWindow handler may change the subviews while they are walked.
  std::vector<os::Ref<UIView>> children = subviews_;
  for (os::Ref<UIView>& child : children) child->notifyMovedToWindow();
}

// Depth-first: this view first, then each subview in order. The first match is returned.
UIView* UIView::viewWithTag(int64_t tag) {
  if (tag_ == tag) return this;
  for (os::Ref<UIView>& child : subviews_) {
    if (UIView* found = child->viewWithTag(tag)) return found;
  }
  return nullptr;
}

// A view with no superview reports no window here.
UIWindow* UIView::window() const { return superview_ ? superview_->window() : nullptr; }

bool UIView::isDescendantOfView(const UIView* view) const {
  for (const UIView* v = this; v; v = v->superview_)
    if (v == view) return true;
  return false;
}

// ---- Coordinates

namespace {

// The view's bounds origin in screen points (model values).
CGPoint originInScreen(const UIView* view) {
  // Sums each ancestor's frame origin minus its bounds origin. The topmost view adds no frame
  // origin. Example: a view with frame origin (10, 20) in a root with bounds origin (0, 5) gives
  // (10, 15).
  CGPoint p = CGPointZero;
  for (const UIView* v = view; v; v = v->superview()) {
    CGRect f = v->frame();
    CGRect b = v->bounds();
    p.x += -b.origin.x;
    p.y += -b.origin.y;
    if (v->superview()) {
      p.x += f.origin.x;
      p.y += f.origin.y;
    }
  }
  return p;
}

}  // namespace

// Passes through screen space: out of this view by its origin, then into the other by its origin.
// nullptr stands for screen coordinates.
CGPoint UIView::convertPointToView(CGPoint point, const UIView* view) const {
  CGPoint mine = originInScreen(this);
  CGPoint theirs = view ? originInScreen(view) : CGPointZero;
  return CGPointMake(point.x + mine.x - theirs.x, point.y + mine.y - theirs.y);
}

CGPoint UIView::convertPointFromView(CGPoint point, const UIView* view) const {
  CGPoint mine = originInScreen(this);
  CGPoint theirs = view ? originInScreen(view) : CGPointZero;
  return CGPointMake(point.x + theirs.x - mine.x, point.y + theirs.y - mine.y);
}

CGRect UIView::convertRectToView(CGRect rect, const UIView* view) const {
  CGPoint p = convertPointToView(rect.origin, view);
  return CGRectMake(p.x, p.y, rect.size.width, rect.size.height);
}

CGPoint UIView::locationOfTouch(const UITouch* touch) const {
  // The touch's screen location converted into this view's bounds space.
  return touch ? convertPointFromView(touch->locationInView(nullptr), nullptr) : CGPointZero;
}

// ---- Touches

bool UIView::pointInside(CGPoint point, UIEvent*) const { return CGRectContainsPoint(bounds_, point); }

UIView* UIView::hitTest(CGPoint point, UIEvent* event) {
  // A hidden, non-interactive or nearly transparent view takes no touch, and neither does any of
  // its subviews.
  if (hidden_ || !userInteractionEnabled_ || alpha_ < kMinimumHitAlpha) return nullptr;
  if (!pointInside(point, event)) return nullptr;
  // The last subview, which is drawn in front, is tried first.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    UIView* child = it->get();
    CGRect f = child->frame();
    // Into the child's bounds space: subtract its frame origin and add its bounds origin. Model
    // frames are used here, not presentation ones.
    CGPoint local = CGPointMake(point.x - f.origin.x + child->bounds_.origin.x, point.y - f.origin.y + child->bounds_.origin.y);
    if (UIView* hit = child->hitTest(local, event)) return hit;
  }
  return this;
}

void UIView::touchesBegan(const UITouchSet&, UIEvent*) {}
void UIView::touchesMoved(const UITouchSet&, UIEvent*) {}
void UIView::touchesEnded(const UITouchSet&, UIEvent*) {}
void UIView::touchesCancelled(const UITouchSet&, UIEvent*) {}

// ---- Animations

void UIView::animateWithDuration(double duration, double delay, UIViewAnimationCurve curve,
                                 const std::function<void()>& animations,
                                 std::function<void(bool finished)> completion) {
  // Pushes the block's timing and group, runs the closure so that each property set inside becomes
  // an animation in this group, then pops both. In nested blocks, the innermost one applies.
  AnimationState& state = animationState();
  auto group = std::make_shared<AnimationGroup>();
  group->order = state.nextOrder++;
  group->completion = std::move(completion);
  OpenAnimation open;
  // Negative durations and delays become zero.
  open.duration = std::max(0.0, duration);
  open.delay = std::max(0.0, delay);
  open.curve = curve;
  open.start = os::mainClock().now() + open.delay;
  state.open.push_back(open);
  state.openGroups.push_back(group);
  if (animations) animations();
  state.open.pop_back();
  state.openGroups.pop_back();
  // A block that changed nothing still completes, at the next refresh.
  if (group->pending == 0) state.due.emplace_back(std::move(group->completion), true);
  UIWindow::animationsChanged();
}

void UIView::animateWithDuration(double duration, const std::function<void()>& animations,
                                 std::function<void(bool finished)> completion) {
  animateWithDuration(duration, 0, UIViewAnimationCurve::EaseInOut, animations, std::move(completion));
}

// animate ends the old animation before adding a new one, so there is at most one per property.
// Ending it marks the group unfinished. If it was the group's last animation, the completion is
// queued with false for the next refresh.
void UIView::endAnimation(Property property) {
  for (auto it = animations_.begin(); it != animations_.end(); ++it) {
    if ((*it)->property != property) continue;
    std::shared_ptr<AnimationGroup> group = (*it)->group;
    animations_.erase(it);
    group->finished = false;
    if (--group->pending == 0) animationState().due.emplace_back(std::move(group->completion), false);
    return;
  }
}

void UIView::animate(Property property, const double* from, const double* to, int count, bool modelChanged) {
  AnimationState& state = animationState();
  // Set again to the same value outside an animation block: a running animation goes on.
  if (state.open.empty() && !modelChanged) return;
  // Whether the visible starting value differs from the target.
  bool changed = !std::equal(from, from + count, to);
  // A new value of a property ends the animation that ran on it.
  endAnimation(property);
  // Outside a block, or when nothing would move, the value simply jumps. The view leaves the
  // animating list if no other property is animating.
  if (state.open.empty() || !changed) {
    if (animations_.empty()) {
      auto& list = state.animating;
      list.erase(std::remove_if(list.begin(), list.end(), [this](const os::Ref<UIView>& v) { return v.get() == this; }),
                 list.end());
    }
    return;
  }
  const OpenAnimation& open = state.open.back();
  auto animation = std::make_shared<Animation>();
  animation->property = property;
  animation->count = count;
  std::copy(from, from + count, animation->from);
  std::copy(to, to + count, animation->to);
  // Timing comes from the innermost open block.
  animation->start = open.start;
  animation->duration = open.duration;
  animation->curve = open.curve;
  animation->group = std::static_pointer_cast<AnimationGroup>(state.openGroups.back());
  ++animation->group->pending;
  animations_.push_back(animation);
  auto& list = state.animating;
  // Listed once and retained, so that stepAnimations can reach it.
  if (std::none_of(list.begin(), list.end(), [this](const os::Ref<UIView>& v) { return v.get() == this; })) {
    list.emplace_back(this);
  }
}

bool UIView::animatedValue(Property property, double* values) const {
  for (const std::shared_ptr<Animation>& a : animations_) {
    if (a->property != property) continue;
    double now = os::mainClock().now();
    // x is the elapsed fraction; with zero duration it jumps to 1 at the start, within the
    // tolerance. Example: start 10, duration 2, now 11 gives x = 0.5, which ease-in-out also maps
    // to 0.5.
    double x = a->duration > 0 ? (now - a->start) / a->duration : (now + kEndTolerance >= a->start ? 1 : 0);
    // Clamped, so the view holds the from value during the delay and the to value after the end.
    x = std::clamp(x, 0.0, 1.0);
    double y = curveValue(a->curve, x);
    for (int i = 0; i < a->count; ++i) values[i] = a->from[i] + (a->to[i] - a->from[i]) * y;
    return true;
  }
  return false;
}

CGPoint UIView::presentationCenter() const {
  double v[2] = {center_.x, center_.y};
  animatedValue(Property::Center, v);
  return CGPointMake(v[0], v[1]);
}

CGRect UIView::presentationBounds() const {
  double v[4] = {bounds_.origin.x, bounds_.origin.y, bounds_.size.width, bounds_.size.height};
  animatedValue(Property::Bounds, v);
  return CGRectMake(v[0], v[1], v[2], v[3]);
}

CGRect UIView::presentationFrame() const {
  CGPoint c = presentationCenter();
  CGRect b = presentationBounds();
  return CGRectMake(c.x - b.size.width / 2, c.y - b.size.height / 2, b.size.width, b.size.height);
}

double UIView::presentationAlpha() const {
  double v[1] = {alpha_};
  animatedValue(Property::Alpha, v);
  return v[0];
}

// Ends every animation in this view and its subtree. Their completions are queued with false.
void UIView::removeAllAnimations() {
  os::Ref<UIView> keep(this);
  while (!animations_.empty()) endAnimation(animations_.front()->property);
  auto& list = animationState().animating;
  list.erase(std::remove_if(list.begin(), list.end(), [this](const os::Ref<UIView>& v) { return v.get() == this; }),
             list.end());
  std::vector<os::Ref<UIView>> children = subviews_;
  for (os::Ref<UIView>& child : children) child->removeAllAnimations();
}

bool UIView::animationsPending() {
  AnimationState& state = animationState();
  return !state.animating.empty() || !state.due.empty();
}

void UIView::stepAnimations(double now) {
  AnimationState& state = animationState();
  // Completions that waited for this refresh (ended early), then the groups whose time is up now, in the order
  // they began.
  std::vector<std::pair<std::function<void(bool)>, bool>> run;
  // Takes the queued completions. Any that the completions below queue wait for the next step.
  run.swap(state.due);
  std::vector<std::shared_ptr<AnimationGroup>> ended;
  std::vector<os::Ref<UIView>> views = state.animating;
  for (os::Ref<UIView>& view : views) {
    auto& list = view->animations_;
    for (auto it = list.begin(); it != list.end();) {
      const Animation& a = **it;
      // An animation has ended once now reaches start + duration, within kEndTolerance.
      if (now + kEndTolerance >= a.start + a.duration) {
        std::shared_ptr<AnimationGroup> group = a.group;
        it = list.erase(it);
        if (--group->pending == 0) ended.push_back(group);
      } else {
        ++it;
      }
    }
  }
  auto& animating = state.animating;
  // Views with nothing left to animate are dropped, which releases their reference.
  animating.erase(std::remove_if(animating.begin(), animating.end(),
                                 [](const os::Ref<UIView>& v) { return v->animations_.empty(); }),
                  animating.end());
  // Groups that end in the same step complete in the order they were created.
  std::sort(ended.begin(), ended.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
  for (auto& group : ended) run.emplace_back(std::move(group->completion), group->finished);
  // Completions run only after this step's bookkeeping is done, so animations they start are
  // stepped next time.
  for (auto& [completion, finished] : run) {
    if (completion) completion(finished);
  }
}

// ---- Drawing

void UIView::drawContent(UIDrawContext&) {}

void UIView::drawTree(UIDrawContext& context) {
  if (hidden_) return;
  // Presentation values are drawn, so animations show. Zero alpha skips the whole subtree.
  double alpha = presentationAlpha();
  if (alpha <= 0) return;
  // The caller's state is restored at the end, so siblings draw with their own origin, alpha and
  // clip.
  UIDrawContext::State saved = context.state();
  UIDrawContext::State state = saved;
  CGRect f = presentationFrame();
  CGRect b = presentationBounds();
  // Alpha multiplies down the tree: 0.5 inside 0.5 draws at 0.25.
  state.alpha *= alpha;
  state.origin.x += f.origin.x;
  state.origin.y += f.origin.y;
  context.setState(state);
  if (backgroundColor_.alpha > 0) {
    CGRect covered;
    // When opaqueCover returns true, the fill is also given the covered rect.
    if (opaqueCover(context, covered))
      context.fillRect(CGRectMake(0, 0, f.size.width, f.size.height), backgroundColor_, covered);
    else
      context.fillRect(CGRectMake(0, 0, f.size.width, f.size.height), backgroundColor_);
  }
  // Content and subviews are drawn in the bounds' space.
  state.origin.x -= b.origin.x;
  state.origin.y -= b.origin.y;
  if (clipsToBounds_) {
    // The frame placed in the parent's drawing origin, intersected with any clip already in force.
    CGRect mine = CGRectMake(saved.origin.x + f.origin.x, saved.origin.y + f.origin.y, f.size.width, f.size.height);
    state.clip = state.clipping ? CGRectIntersection(state.clip, mine) : mine;
    state.clipping = true;
  }
  context.setState(state);
  drawContent(context);
  // A copy, because drawing code may change the subviews.
  std::vector<os::Ref<UIView>> children = subviews_;
  for (os::Ref<UIView>& child : children) child->drawTree(context);
  context.setState(saved);
}
