/*
 * Implements a tappable button with a title label, and a spinning activity indicator. A button
 * tracks one touch: a press highlights it, and a move keeps the highlight only within kTouchSlop
 * of the bounds. A release there while enabled sends every action and target in the order added.
 * Background images and title colours each keep two slots chosen by the state's low bit, and the
 * second slot is used while highlighted. The indicator draws twelve spokes whose brightest one
 * moves with the main clock once it is started.
 */
#include "os/ui/UIButton.h"

#include <cmath>
#include <numbers>

#include "os/foundation/Clock.h"
#include "os/ui/UIDrawContext.h"
#include "os/ui/UIWindow.h"

// ---- Button

UIButton* UIButton::buttonWithFrame(CGRect frame) {
  return os::create<UIButton>([&](UIButton* b) { return b->initWithFrame(frame); });
}

bool UIButton::initWithFrame(CGRect frame) {
  if (!UIView::initWithFrame(frame)) return false;
  // The label is owned by the button and not added as a subview here; drawContent frames and draws
  // it itself.
  titleLabel_.adopt(os::createOwned<UILabel>([&](UILabel* l) { return l->initWithFrame(CGRectZero); }));
  titleLabel_->setTextAlignment(os::TextAlignmentCenter);
  titleLabel_->setFont(UIFont::boldSystemFontOfSize(15));
  return true;
}

void UIButton::setBackgroundImage(UIImage* image, UIControlState state) {
  // The state's low bit picks slot 0 or 1; drawContent uses slot 1 while highlighted and slot 0
  // otherwise.
  backgrounds_[static_cast<int32_t>(state) & 1] = image;
}

UIImage* UIButton::backgroundImage(UIControlState state) const {
  return backgrounds_[static_cast<int32_t>(state) & 1].get();
}

void UIButton::setTitle(const std::string& title) { titleLabel_->setText(title); }

void UIButton::setTitleColor(const UIColor& color, UIControlState state) {
  titleColors_[static_cast<int32_t>(state) & 1] = color;
}

void UIButton::addTarget(os::Object* target, const os::Selector& action) {
  targets_.push_back(Target{target, action, nullptr});
}

void UIButton::addAction(std::function<void(UIButton*)> action) {
  targets_.push_back(Target{nullptr, os::Selector(), std::move(action)});
}

void UIButton::setEnabled(bool enabled) {
  enabled_ = enabled;
  // Disabling mid-touch drops the highlight; tracking_ stays set, but touchesEnded sends nothing
  // while the button is disabled.
  if (!enabled) setHighlighted(false);
}

void UIButton::setHighlighted(bool on) { highlighted_ = on; }

void UIButton::sendActions() {
  os::Ref<UIButton> keep(this);
  // The button and a copy of the list are held for the loop, so an action that adds targets or
  // releases the button does not disturb it.
  std::vector<Target> targets = targets_;
  for (Target& t : targets) {
    // A closure is used before a target; an entry with neither is skipped.
    if (t.action) {
      t.action(this);
    } else if (t.target) {
      t.selector.invoke(t.target, static_cast<os::Object*>(this));
    }
  }
}

UIView* UIButton::hitTest(CGPoint point, UIEvent* event) {
  // The title is part of the button.
  UIView* hit = UIView::hitTest(point, event);
  // Whatever the base hit test finds inside is answered as the button itself, so touches reach its
  // own handlers.
  return hit ? this : nullptr;
}

void UIButton::touchesBegan(const UITouchSet& touches, UIEvent*) {
  if (!enabled_ || touches.empty()) return;
  tracking_ = true;
  setHighlighted(true);
}

void UIButton::touchesMoved(const UITouchSet& touches, UIEvent*) {
  if (!tracking_ || touches.empty()) return;
  CGPoint p = locationOfTouch(touches.front());
  // The bounds are grown by kTouchSlop on every side, so a finger slightly outside the button
  // still keeps it highlighted.
  setHighlighted(CGRectContainsPoint(CGRectInset(bounds(), -kTouchSlop, -kTouchSlop), p));
}

void UIButton::touchesEnded(const UITouchSet& touches, UIEvent*) {
  if (!tracking_ || touches.empty()) return;
  tracking_ = false;
  CGPoint p = locationOfTouch(touches.front());
  bool inside = CGRectContainsPoint(CGRectInset(bounds(), -kTouchSlop, -kTouchSlop), p);
  setHighlighted(false);
  // The release uses the same grown bounds, so dragging back inside before lifting still fires the
  // actions.
  if (inside && enabled_) sendActions();
}

void UIButton::touchesCancelled(const UITouchSet&, UIEvent*) {
  tracking_ = false;
  setHighlighted(false);
}

void UIButton::drawContent(UIDrawContext& context) {
  CGRect b = bounds();
  // The fill goes under the image, so an image with transparency shows the highlight through it; a
  // fully transparent colour draws nothing.
  if (highlighted_ && highlightedBackgroundColor_.alpha > 0) context.fillRect(b, highlightedBackgroundColor_);
  // The highlighted image falls back to the normal one when none is set.
  UIImage* background = (highlighted_ && backgrounds_[1]) ? backgrounds_[1].get() : backgrounds_[0].get();
  if (background) {
    if (UITexture* texture = background->texture()) context.drawTexture(*texture, b, UIColor::whiteColor());
  }
  CGRect titleFrame = CGRectMake(b.origin.x + titleEdgeInsets_.left, b.origin.y + titleEdgeInsets_.top,
                                 b.size.width - titleEdgeInsets_.left - titleEdgeInsets_.right,
                                 b.size.height - titleEdgeInsets_.top - titleEdgeInsets_.bottom);
  // The label frame is worked out from the title insets on every draw, so a change to the insets
  // shows at the next frame without any layout pass.
  titleLabel_->setFrame(titleFrame);
  // A highlighted colour with alpha 0 falls back to the normal colour.
  UIColor color = (highlighted_ && titleColors_[1].alpha > 0) ? titleColors_[1] : titleColors_[0];
  titleLabel_->setTextColor(color);
  titleLabel_->drawTree(context);
}

void UIButton::appendJSONFields(std::string& out) const {
  out += ",\"title\":" + os::jsonString(title());
  // Only the normal background's name is reported.
  if (backgrounds_[0]) out += ",\"image\":" + os::jsonString(backgrounds_[0]->name());
}

// ---- Spinner

UIActivityIndicatorView* UIActivityIndicatorView::indicator() {
  return os::create<UIActivityIndicatorView>(
      [](UIActivityIndicatorView* v) { return v->initWithFrame(CGRectMake(0, 0, kSize, kSize)); });
}

bool UIActivityIndicatorView::initWithFrame(CGRect frame) {
  if (!UIView::initWithFrame(frame)) return false;
  // The spinner never takes touches.
  setUserInteractionEnabled(false);
  return true;
}

void UIActivityIndicatorView::startAnimating() {
  if (animating_) return;
  animating_ = true;
  // startTime_ is set only on a start from stopped, so a repeated call does not reset the phase.
  startTime_ = os::mainClock().now();
  UIWindow::animationsChanged();
}

void UIActivityIndicatorView::stopAnimating() {
  animating_ = false;
  UIWindow::animationsChanged();
}

void UIActivityIndicatorView::drawContent(UIDrawContext& context) {
  // Stopped and set to hide, nothing is drawn; stopped otherwise, the still spinner shows with
  // spoke 0 brightest.
  if (!animating_ && hidesWhenStopped_) return;
  constexpr int kSpokes = 12;
  CGRect b = bounds();
  double cx = b.origin.x + b.size.width / 2, cy = b.origin.y + b.size.height / 2;
  double radius = std::min(b.size.width, b.size.height) / 2;
  // The brightest spoke steps round once a second while turning; still, it stays at the top.
  int lead = 0;
  if (animating_) {
    double turns = (os::mainClock().now() - startTime_) * 1.0;
    // Example: 2.3 turns leave a fraction of 0.3, times 12 is 3.6, so lead is 3; lead always stays
    // within 0–11.
    lead = static_cast<int>(std::floor((turns - std::floor(turns)) * kSpokes)) % kSpokes;
  }
  for (int i = 0; i < kSpokes; ++i) {
    double angle = 2 * std::numbers::pi * i / kSpokes;
    // Spoke 0 has angle 0 and dy = -1, the top spoke, the same as the still case.
    double dx = std::sin(angle), dy = -std::cos(angle);
    double px = -dy, py = dx;  // across the spoke
    // Each spoke runs from 45 % to 95 % of the radius and is 18 % of the radius wide.
    double inner = radius * 0.45, outer = radius * 0.95, half = radius * 0.09;
    std::vector<CGPoint> quad = {
        CGPointMake(cx + dx * inner - px * half, cy + dy * inner - py * half),
        CGPointMake(cx + dx * outer - px * half, cy + dy * outer - py * half),
        CGPointMake(cx + dx * outer + px * half, cy + dy * outer + py * half),
        CGPointMake(cx + dx * inner + px * half, cy + dy * inner + py * half),
    };
    // age counts the spokes behind the lead: the lead has age 0 and full alpha, while the spoke
    // just after it has age 11 and keeps 30 % of it.
    int age = (lead - i + kSpokes) % kSpokes;
    UIColor color = color_;
    color.alpha *= 1.0 - 0.7 * age / (kSpokes - 1);
    context.fillPolygon(quad, color);
  }
}

void UIActivityIndicatorView::appendJSONFields(std::string& out) const {
  out += std::string(",\"animating\":") + (animating_ ? "true" : "false");
}
