/*
 * Runs the application's root window: it routes each touch to an owner kept per touch, offering
 * every phase to the owner's ancestors first; it draws its views and the front alert over the
 * engine's frame; and it keeps a late display link on the main run loop while animations, moving
 * scroll views or overlays exist. The state that all windows share lives in file statics: the key
 * window, the background flag, the link id and the alert queue. While the link runs,
 * drawOverEngineFrame copies each engine frame into a texture, and refreshLayer draws that copy
 * under the views on refreshes where nothing else presented. Anything that adds or removes
 * animations, overlays or the key window must end in updateLayerLink so the link starts or stops.
 */
#include "os/ui/UIWindow.h"

#include <EGL/egl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "os/display/GLWindow.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Log.h"
#include "os/ui/UIAlertView.h"
#include "os/ui/UIButton.h"
#include "os/ui/UIDrawContext.h"
#include "os/ui/UIScrollView.h"

namespace {

UIWindow* keyWindow_ = nullptr;  // not retained; cleared when it goes
bool applicationInBackground_ = false;
// Id of the layer's display link on the main run loop; 0 means none.
os::RunLoop::Id layerLink = 0;

// Reads the environment once, on the first call, into a static; the returned reference lets
// setChecksHeldFrame change it later.
bool& checkHeldFrame() {
  static bool on = [] {
    const char* value = std::getenv("VARDLE_CHECK_HELD_FRAME");
    return value && std::string(value) == "1";
  }();
  return on;
}

std::deque<os::Ref<UIAlertView>>& alertQueue() {
  // Never destroyed, so the queue stays usable during static destruction at exit.
  static auto* queue = new std::deque<os::Ref<UIAlertView>>();
  return *queue;
}

// Starts the link when there is per-refresh work (pending view animations, a moving scroll view,
// or overlays on the key window) and stops it otherwise, so an idle window costs no refresh
// callbacks.
void updateLayerLink() {
  os::RunLoop& loop = os::RunLoop::main();
  // The run loop may have dropped the link on its own; its id is forgotten so a new link can be
  // added.
  if (layerLink && !loop.isValid(layerLink)) layerLink = 0;
  bool wanted = UIView::animationsPending() || UIScrollView::anyMoving() || (keyWindow_ && keyWindow_->hasOverlays());
  if (wanted && !layerLink) {
    layerLink = loop.addLateDisplayLink(1, [] { UIWindow::refreshLayer(); });
  } else if (!wanted && layerLink) {
    os::RunLoop::Id link = layerLink;
    layerLink = 0;
    loop.invalidate(link);
  }
}

// Four numbers as a JSON array: x, y, width, height; %g drops trailing zeros, so a 320x44 frame at
// (0,20) gives [0,20,320,44].
std::string frameJSON(CGRect r) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "[%g,%g,%g,%g]", r.origin.x, r.origin.y, r.size.width, r.size.height);
  return buf;
}

// Fields from appendJSONFields land after "hidden" in the same object, and subviews are written in
// subview order.
void describeView(const UIView* view, std::string& out) {
  char alpha[32];
  std::snprintf(alpha, sizeof alpha, "%g", view->alpha());
  out += "{\"class\":" + os::jsonString(view->className()) + ",\"tag\":" + std::to_string(view->tag()) +
         ",\"frame\":" + frameJSON(view->frame()) + ",\"alpha\":" + alpha +
         ",\"hidden\":" + (view->isHidden() ? "true" : "false");
  view->appendJSONFields(out);
  out += ",\"subviews\":[";
  bool first = true;
  for (const os::Ref<UIView>& child : view->subviews()) {
    if (!first) out += ",";
    first = false;
    describeView(child.get(), out);
  }
  out += "]}";
}

// The framebuffer pixels that the opaque background fills of the view and its subviews surely cover, as drawTree
// draws them from that state: whatever was drawn under those pixels before does not show.
void collectCoveredPixels(const UIView* view, const UIDrawContext& context, UIDrawContext::State state,
                          std::vector<UIDrawContext::PixelRect>& out) {
  if (view->isHidden()) return;
  double alpha = view->presentationAlpha();
  // A fully transparent view and its whole subtree cover nothing.
  if (alpha <= 0) return;
  CGPoint parent = state.origin;
  CGRect f = view->presentationFrame();
  CGRect b = view->presentationBounds();
  state.alpha *= alpha;
  // The fill sits at the frame origin; subviews are then shifted by the negated bounds origin, so
  // in a list scrolled to bounds y 100, a row at y 120 lands 20 points below the list's top.
  state.origin.x += f.origin.x;
  state.origin.y += f.origin.y;
  if (view->backgroundColor().alpha > 0) {
    UIDrawContext::PixelRect r =
        context.opaqueFillPixels(state, CGRectMake(0, 0, f.size.width, f.size.height), view->backgroundColor());
    // A zero-width rect means no pixel is surely covered.
    if (r.width > 0) out.push_back(r);
  }
  state.origin.x -= b.origin.x;
  state.origin.y -= b.origin.y;
  if (view->clipsToBounds()) {
    // The clip is the frame in the parent's space, intersected with any outer clip, so rows
    // scrolled out of a clipping list cover only what lies inside it.
    CGRect mine = CGRectMake(parent.x + f.origin.x, parent.y + f.origin.y, f.size.width, f.size.height);
    state.clip = state.clipping ? CGRectIntersection(state.clip, mine) : mine;
    state.clipping = true;
  }
  for (const os::Ref<UIView>& child : view->subviews()) collectCoveredPixels(child.get(), context, state, out);
}

}  // namespace

UIWindow* UIWindow::windowWithFrame(CGRect frame) {
  return os::create<UIWindow>([&](UIWindow* w) { return w->initWithFrame(frame); });
}

bool UIWindow::initWithFrame(CGRect frame) { return UIView::initWithFrame(frame); }

UIWindow::~UIWindow() {
  // Clearing the static first keeps hasOverlays from being asked of a window that is going, and
  // lets the link stop.
  if (keyWindow_ == this) {
    keyWindow_ = nullptr;
    updateLayerLink();
  }
  dropFrameCopy();
}

void UIWindow::dropFrameCopy() {
  // The texture is deleted only in the EGL context that made it; otherwise its name is just
  // forgotten. Every copy field is reset, so holdsEngineFrame reports false afterwards.
  if (frameCopy_ && copyUsable()) glDeleteTextures(1, &frameCopy_);
  frameCopy_ = 0;
  copyTextureWidth_ = copyTextureHeight_ = 0;
  copyContext_ = nullptr;
  haveCopy_ = false;
}

bool UIWindow::copyUsable() const {
  // With no context current, no copy is usable.
  EGLContext current = eglGetCurrentContext();
  return current != EGL_NO_CONTEXT && copyContext_ == current;
}

bool UIWindow::holdsEngineFrame(int32_t pixelWidth, int32_t pixelHeight) const {
  // Every condition must hold. After a resize from 640x960 to 960x640 the size check fails, and
  // the engine must draw its frame again.
  return this == keyWindow_ && hasDisplayLink() && !finalFrame_ && !applicationInBackground_ && haveCopy_ &&
         copyUsable() && copyWidth_ == pixelWidth && copyHeight_ == pixelHeight;
}

void UIWindow::makeKeyAndVisible() {
  // The static is set before updateLayerLink, so the overlays of this window count for the link.
  keyWindow_ = this;
  setHidden(false);
  updateLayerLink();
}

UIWindow* UIWindow::keyWindow() { return keyWindow_; }

void UIWindow::setGLView(UIView* view) {
  if (view == glView_) return;
  // The old GL view is retained so it outlives its own removal; the new one goes to index 0,
  // behind every other subview.
  os::Ref<UIView> old(glView_);
  glView_ = view;
  if (old && old->superview() == this) old->UIView::removeFromSuperview();
  if (view) insertSubview(view, 0);
}

// ---- Touches

void UIWindow::layoutSubviews() {
  // A copy of the list, so children that add or remove views while laying out cannot disturb the
  // loop.
  std::vector<os::Ref<UIView>> children = subviews();
  for (os::Ref<UIView>& child : children) child->layoutSubviews();
}

UIView* UIWindow::touchTarget(CGPoint point) {
  if (UIAlertView* alert = shownAlert()) {
    // The alert is laid out for the current screen size before the hit test; a point off its
    // buttons still returns the alert itself, so nothing under it gets the touch.
    alert->layoutForScreen(bounds().size);
    UIView* hit = alert->hitTest(point, nullptr);
    return hit ? hit : alert;
  }
  UIView* hit = hitTest(point, nullptr);
  // A hit on the window itself means no subview took the point, so the touch goes to the engine's
  // GL view.
  if (!hit || hit == this) hit = glView_;
  return hit;
}

void UIWindow::scrollWheel(CGPoint point, double notchesX, double notchesY) {
  if (shownAlert()) return;
  // The window is retained while scroll views handle the wheel. The walk goes outward from the hit
  // view, and the first scroll view that actually moves ends it.
  os::Ref<UIWindow> keep(this);
  for (UIView* view = hitTest(point, nullptr); view && view != this; view = view->superview()) {
    auto* scrollView = dynamic_cast<UIScrollView*>(view);
    if (scrollView && scrollView->scrollByWheel(notchesX, notchesY)) return;
  }
}

UIView* UIWindow::touchOwner(const UITouch* touch) const {
  auto it = owners_.find(touch);
  return it == owners_.end() ? nullptr : it->second.get();
}

void UIWindow::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  for (UITouch* touch : touches) {
    UIView* target = touchTarget(touch->locationInView(nullptr));
    if (!target) continue;
    // The owner is retained in owners_ for the touch's life; touchesBegan reaches it only if no
    // ancestor took the touch in offerTouch.
    os::Ref<UIView> owner(target);
    owners_[touch] = owner;
    UIView* taker = offerTouch(touch, UITouch::Phase::Began, owner.get(), event);
    if (taker == owner.get()) owner->touchesBegan(UITouchSet{touch}, event);
  }
}

UIView* UIWindow::offerTouch(UITouch* touch, UITouch::Phase phase, UIView* owner, UIEvent* event) {
  // Ancestors are gathered nearest first and retained before any is asked, so callbacks that
  // change the tree cannot free one mid-walk.
  std::vector<os::Ref<UIView>> ancestors;
  for (UIView* v = owner->superview(); v && v != this; v = v->superview()) ancestors.emplace_back(v);
  for (os::Ref<UIView>& ancestor : ancestors) {
    // The first ancestor that takes the phase decides. On Ended or Cancelled ownership stays put.
    // On Began it moves with no cancel, since the owner was told nothing yet. On Moved it moves
    // and the old owner is cancelled. For example, view A owned a touch and its parent P takes a
    // Moved phase: owners_ maps the touch to P, A gets touchesCancelled, and touchesMoved skips A.
    if (!ancestor->observeTouch(touch, phase, owner)) continue;
    if (phase == UITouch::Phase::Ended || phase == UITouch::Phase::Cancelled) return owner;
    os::Ref<UIView> old(owner);
    owners_[touch] = ancestor;
    if (phase != UITouch::Phase::Began) old->touchesCancelled(UITouchSet{touch}, event);
    return ancestor.get();
  }
  return owner;
}

void UIWindow::touchesMoved(const UITouchSet& touches, UIEvent* event) {
  for (UITouch* touch : touches) {
    auto it = owners_.find(touch);
    // A touch that found no target when it began has no entry and is ignored.
    if (it == owners_.end()) continue;
    os::Ref<UIView> owner = it->second;
    if (offerTouch(touch, UITouch::Phase::Moved, owner.get(), event) != owner.get()) continue;
    owner->touchesMoved(UITouchSet{touch}, event);
  }
}

void UIWindow::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  for (UITouch* touch : touches) {
    auto it = owners_.find(touch);
    if (it == owners_.end()) continue;
    os::Ref<UIView> owner = it->second;
    offerTouch(touch, UITouch::Phase::Ended, owner.get(), event);
    // The entry goes before touchesEnded runs, so the handler sees the touch unowned; the local
    // Ref keeps the owner alive through the call.
    owners_.erase(touch);
    owner->touchesEnded(UITouchSet{touch}, event);
  }
}

void UIWindow::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
  for (UITouch* touch : touches) {
    auto it = owners_.find(touch);
    if (it == owners_.end()) continue;
    os::Ref<UIView> owner = it->second;
    offerTouch(touch, UITouch::Phase::Cancelled, owner.get(), event);
    owners_.erase(touch);
    owner->touchesCancelled(UITouchSet{touch}, event);
  }
}

void UIWindow::tap(CGPoint point) {
  os::Ref<UITouch> touch;
  // The same touch object serves both phases, because owners_ is keyed by the touch pointer.
  touch.adopt(os::createOwned<UITouch>([](UITouch*) { return true; }));
  touch->setLocation(point);
  touch->setTapCount(1);
  touch->setView(this);
  os::Ref<UIEvent> event;
  event.adopt(os::createOwned<UIEvent>([](UIEvent*) { return true; }));
  touch->setPhase(UITouch::Phase::Began);
  touchesBegan(UITouchSet{touch.get()}, event.get());
  touch->setPhase(UITouch::Phase::Ended);
  touchesEnded(UITouchSet{touch.get()}, event.get());
}

// ---- Drawing

bool UIWindow::hasOverlays() const {
  // Any queued alert counts, as does any subview other than the GL view or a GL view with
  // subviews. A window holding only a bare GL view returns false, and the link may stop.
  if (!alertQueue().empty()) return true;
  for (const os::Ref<UIView>& child : subviews()) {
    if (child.get() != glView_) return true;
    if (!child->subviews().empty()) return true;
  }
  return false;
}

// Needs both a nonzero id and a link the run loop still knows.
bool UIWindow::hasDisplayLink() { return layerLink != 0 && os::RunLoop::main().isValid(layerLink); }

void UIWindow::viewsChanged() {
  // Only the key window drives the link.
  if (this != keyWindow_) return;
  bool linked = hasDisplayLink();
  updateLayerLink();
  // The last overlay went while the layer ran: one more frame of the layer shows the engine's without it.
  if (linked && !hasDisplayLink() && haveCopy_) {
    finalFrame_ = true;
    // This link is added directly, because updateLayerLink would not want it; refreshLayer draws
    // the copy without views once, then removes the link.
    layerLink = os::RunLoop::main().addLateDisplayLink(1, [] { UIWindow::refreshLayer(); });
  }
}

void UIWindow::animationsChanged() {
  updateLayerLink();
}

void UIWindow::drawLayer(UIDrawContext& context, bool laidOut) {
  // refreshLayer passes true, having laid out the scroll views already for its covered-pixel pass,
  // so both passes see the same frames.
  if (!laidOut) UIScrollView::layoutAll();
  std::vector<os::Ref<UIView>> children = subviews();
  for (os::Ref<UIView>& child : children) child->drawTree(context);
  if (UIAlertView* alert = shownAlert()) {
    alert->layoutForScreen(bounds().size);
    os::Ref<UIAlertView> keep(alert);
    // The alert is drawn last, on top of everything, and is retained while drawing.
    alert->drawTree(context);
    alert->drawnInAFrame();
  }
}

void UIWindow::drawOverEngineFrame(int32_t pixelWidth, int32_t pixelHeight) {
  // Set before any early return: this refresh counts as presented, so refreshLayer does not
  // present a second time.
  presentedRefresh_ = os::RunLoop::main().refreshCount();
  if (this != keyWindow_ || !hasDisplayLink()) {
    if (haveCopy_) dropFrameCopy();
    return;
  }
  CGSize size = bounds().size;
  if (size.width <= 0 || size.height <= 0 || pixelWidth <= 0 || pixelHeight <= 0) return;
  // Kept for the refreshes on which the engine draws nothing.
  if (frameCopy_ && !copyUsable()) {
    frameCopy_ = 0;
    copyTextureWidth_ = copyTextureHeight_ = 0;
  }
  // The texture's own size is tracked apart from the frame's size, and both are passed to
  // drawFramebufferCopy.
  haveCopy_ = copyFramebufferToTexture(frameCopy_, pixelWidth, pixelHeight, copyTextureWidth_, copyTextureHeight_);
  copyContext_ = haveCopy_ ? eglGetCurrentContext() : nullptr;
  if (haveCopy_) ++frameCopies_;
  // With the check off, any earlier readback is freed.
  if (checkHeldFrame() && haveCopy_) {
    checkedCopy_ = os::readFramebuffer(0, 0, pixelWidth, pixelHeight).rgba;
  } else if (!checkedCopy_.empty()) {
    checkedCopy_.clear();
  }
  // The size is recorded even when the copy failed; readers also require haveCopy_.
  copyWidth_ = pixelWidth;
  copyHeight_ = pixelHeight;
  UIDrawContext context(size.width, size.height, pixelWidth, pixelHeight);
  drawLayer(context);
}

void UIWindow::setApplicationInBackground(bool inBackground) { applicationInBackground_ = inBackground; }

bool UIWindow::checksHeldFrame() { return checkHeldFrame(); }

void UIWindow::setChecksHeldFrame(bool on) { checkHeldFrame() = on; }

std::string UIWindow::heldFrameDifference(int32_t pixelWidth, int32_t pixelHeight) const {
  if (!checkHeldFrame() || !haveCopy_ || copyWidth_ != pixelWidth || copyHeight_ != pixelHeight) return "";
  // The readback must be exactly width x height x 4 bytes; 640x960 needs 2457600.
  if (checkedCopy_.size() != static_cast<size_t>(pixelWidth) * static_cast<size_t>(pixelHeight) * 4) return "";
  std::vector<uint8_t> drawn = os::readFramebuffer(0, 0, pixelWidth, pixelHeight).rgba;
  size_t differing = 0, first = 0;
  // The copy keeps red, green and blue only.
  for (size_t i = 0; i < drawn.size(); i += 4) {
    if (drawn[i] == checkedCopy_[i] && drawn[i + 1] == checkedCopy_[i + 1] && drawn[i + 2] == checkedCopy_[i + 2])
      continue;
    if (differing++ == 0) first = i;
  }
  if (differing == 0) return "";
  // Byte offset to pixel, then column and row: at width 640, byte 2564 is pixel 641, which is (1,
  // 1).
  size_t pixel = first / 4;
  auto colour = [](const std::vector<uint8_t>& p, size_t i) {
    return std::to_string(p[i]) + "," + std::to_string(p[i + 1]) + "," + std::to_string(p[i + 2]);
  };
  return std::to_string(differing) + " pixels differ, the first at (" + std::to_string(pixel % pixelWidth) + ", " +
         std::to_string(pixel / pixelWidth) + ") from the top left: kept " +
         colour(checkedCopy_, first) + ", drawn " + colour(drawn, first);
}

void UIWindow::refreshLayer() {
  // The key window is retained for the refresh. Animations and scroll views step even in the
  // background, so they resume at the right place.
  os::Ref<UIWindow> window(keyWindow_);
  UIView::stepAnimations(os::mainClock().now());
  UIScrollView::stepAll(os::mainClock().now());
  // In the background nothing is shown: the animations go on, the drawing waits.
  bool shown = !applicationInBackground_;
  // A copy made in another GL context (the context was lost and made anew) is no copy.
  if (shown && window && window->haveCopy_ && !window->copyUsable()) {
    window->frameCopy_ = 0;
    window->dropFrameCopy();
  }
  if (shown && window && !window->haveCopy_ && window->engineFrameSource_ &&
      window->presentedRefresh_ != os::RunLoop::main().refreshCount()) {
    // A copy is taken because the source may replace engineFrameSource_ while it runs. If the
    // source reaches drawOverEngineFrame, the refresh is marked presented there and the block
    // below does nothing.
    std::function<void()> source = window->engineFrameSource_;
    source();
  }
  // Runs only when no engine frame was presented on this refresh.
  if (shown && window && window->haveCopy_ && window->presentedRefresh_ != os::RunLoop::main().refreshCount()) {
    CGSize size = window->bounds().size;
    {
      UIDrawContext context(size.width, size.height, window->copyWidth_, window->copyHeight_);
      // The copy is left out where the views' opaque fills (the rows of a list) cover it anyway.
      std::vector<UIDrawContext::PixelRect> covered;
      // On the final frame no rects are covered, so the whole copy shows with no views over it.
      if (!window->finalFrame_) {
        UIScrollView::layoutAll();
        for (const os::Ref<UIView>& child : window->subviews())
          collectCoveredPixels(child.get(), context, context.state(), covered);
      }
      context.drawFramebufferCopy(window->frameCopy_, window->copyWidth_, window->copyHeight_,
                                  window->copyTextureWidth_, window->copyTextureHeight_, covered);
      if (!window->finalFrame_) window->drawLayer(context, true);
    }
    window->presentedRefresh_ = os::RunLoop::main().refreshCount();
    ++window->layerFrames_;
    if (os::GLWindow* gl = os::GLWindow::main()) gl->present(window->copyWidth_, window->copyHeight_);
  }
  // After the final frame the link is removed directly; updateLayerLink then decides anew and may
  // add one if something started meanwhile.
  if (window && window->finalFrame_) {
    window->finalFrame_ = false;
    os::RunLoop::main().invalidate(layerLink);
    layerLink = 0;
  }
  updateLayerLink();
}

// ---- Alerts

UIAlertView* UIWindow::shownAlert() {
  auto& queue = alertQueue();
  return queue.empty() ? nullptr : queue.front().get();
}

std::vector<UIAlertView*> UIWindow::alerts() {
  std::vector<UIAlertView*> out;
  for (os::Ref<UIAlertView>& alert : alertQueue()) out.push_back(alert.get());
  return out;
}

void UIWindow::enqueueAlert(UIAlertView* alert) {
  // Null or already queued alerts are ignored, so an alert appears in the queue at most once.
  if (!alert || alert->queued_) return;
  alert->queued_ = true;
  alertQueue().emplace_back(alert);
  // The key window is told so its link starts for the new overlay.
  if (keyWindow_) keyWindow_->viewsChanged();
}

void UIWindow::removeAlert(UIAlertView* alert) {
  auto& queue = alertQueue();
  auto it = std::find_if(queue.begin(), queue.end(), [alert](const os::Ref<UIAlertView>& a) { return a == alert; });
  if (it == queue.end()) return;
  // Retained so that erasing the entry cannot free the alert before queued_ is cleared.
  os::Ref<UIAlertView> keep = *it;
  queue.erase(it);
  alert->queued_ = false;
  if (keyWindow_) keyWindow_->viewsChanged();
}

bool UIWindow::alertButtonCenter(int64_t index, CGPoint& point) {
  UIAlertView* alert = shownAlert();
  if (!alert) return false;
  // Laid out for the key window's size first, so the button's frame is current. A button with
  // bounds (0,0,120,44) gives (60,22), converted to window points.
  if (keyWindow_) alert->layoutForScreen(keyWindow_->bounds().size);
  UIButton* button = alert->buttonAtIndex(index);
  if (!button) return false;
  CGRect b = button->bounds();
  point = button->convertPointToView(CGPointMake(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2),
                                     nullptr);
  return true;
}

// ---- Test interface

std::string UIWindow::describeJSON() const {
  std::string out = "{\"views\":";
  describeView(this, out);
  out += ",\"alerts\":[";
  bool first = true;
  // Alerts follow queue order, front first, each written as its own summaryJSON.
  for (os::Ref<UIAlertView>& alert : alertQueue()) {
    if (!first) out += ",";
    first = false;
    out += alert->summaryJSON();
  }
  return out + "]}";
}
