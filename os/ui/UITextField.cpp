/*
 * Implements a one-line editable field: a UILabel subview shows text_, and the field itself draws
 * only the caret and the clear button. Editing state is one file-level pointer shared by every
 * field, so isEditing compares against it and becoming first responder first resigns the field
 * that held it. Every keyboard or clear-button edit goes through replace, which clamps the range
 * and asks the delegate before calling setText. setText itself asks no one. Entering or leaving
 * editing lays out the label again to make or give back room for the clear button.
 */
#include "os/ui/UITextField.h"

#include <algorithm>
#include <cmath>

#include "os/foundation/Clock.h"
#include "os/foundation/Utf8.h"
#include "os/ui/UIDrawContext.h"

namespace {

// Shared by every field. The destructor clears it when it points at the field being destroyed.
UITextField* responder = nullptr;  // not retained: a field leaving its window resigns

constexpr double kClearButtonSize = 19;
constexpr double kMargin = 4;

}  // namespace

UITextField* UITextField::textFieldWithFrame(CGRect frame) {
  return os::create<UITextField>([&](UITextField* f) { return f->initWithFrame(frame); });
}

bool UITextField::initWithFrame(CGRect frame) {
  if (!UIView::initWithFrame(frame)) return false;
  label_ = UILabel::labelWithFrame(CGRectZero);
  label_->setFont(font_);
  label_->setUserInteractionEnabled(false);
  addSubview(label_);
  layoutLabel();
  return true;
}

UITextField::~UITextField() {
  if (responder == this) responder = nullptr;
}

void UITextField::didMoveToWindow() {
  if (!window()) resignFirstResponder();
}

void UITextField::layoutLabel() {
  CGRect b = bounds();
  // Example for a field 200 points wide: while editing, right = 4 + 19 + 4 = 27 and the label is
  // 200 - 4 - 27 = 169 wide; when not editing it is 192. The width never goes below zero.
  double right = kMargin + (isEditing() ? kClearButtonSize + kMargin : 0);
  label_->setFrame(CGRectMake(kMargin, 0, std::max(0.0, b.size.width - kMargin - right), b.size.height));
}

void UITextField::setText(const std::string& text) {
  text_ = text;
  label_->setText(text);
}

void UITextField::setFont(const UIFont& font) {
  font_ = font;
  label_->setFont(font);
}

void UITextField::setTextColor(const UIColor& color) { label_->setTextColor(color); }

void UITextField::setTextAlignment(os::TextAlignment alignment) { label_->setTextAlignment(alignment); }

UITextField* UITextField::firstResponder() { return responder; }

bool UITextField::becomeFirstResponder() {
  if (responder == this) return true;
  if (responder && !responder->resignFirstResponder()) return false;
  // Set before layoutLabel so that isEditing is already true and the label narrows; the delegate
  // hears only after that.
  responder = this;
  layoutLabel();
  if (delegate_) delegate_->textFieldDidBeginEditing(this);
  return true;
}

bool UITextField::resignFirstResponder() {
  if (responder != this) return true;
  // Cleared before layoutLabel so the label widens again before the delegate is told.
  responder = nullptr;
  layoutLabel();
  if (delegate_) delegate_->textFieldDidEndEditing(this);
  return true;
}

void UITextField::replace(size_t location, size_t length, const std::string& replacement) {
  // Clamped so that substr never throws. A location of 10 in a 6-byte text becomes 6, the length
  // then becomes 0, and the edit is an append.
  location = std::min(location, text_.size());
  length = std::min(length, text_.size() - location);
  // The delegate sees the clamped range. If it refuses, the text stays as it was.
  if (delegate_ && !delegate_->shouldChangeCharactersInRange(this, location, length, replacement)) return;
  setText(text_.substr(0, location) + replacement + text_.substr(location + length));
}

void UITextField::insertText(const std::string& text) {
  // Only whole, valid UTF-8 and no line breaks: this is one line.
  if (text.empty() || !os::isUtf8(text) || text.find_first_of("\r\n") != std::string::npos) return;
  replace(text_.size(), 0, text);
}

void UITextField::deleteBackward() {
  if (text_.empty()) return;
  // Walks back over UTF-8 continuation bytes (10xxxxxx) to the last lead byte, so a multi-byte
  // character goes whole. For "aé" (3 bytes), start moves from 2 to 1 and 2 bytes are removed.
  size_t start = text_.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80) --start;
  replace(start, text_.size() - start, "");
}

void UITextField::returnKey() {
  if (delegate_) delegate_->textFieldShouldReturn(this);
}

void UITextField::clearText() {
  if (!text_.empty()) replace(0, text_.size(), "");
}

CGRect UITextField::clearButtonRect() const {
  CGRect b = bounds();
  return CGRectMake(b.size.width - kMargin - kClearButtonSize, (b.size.height - kClearButtonSize) / 2,
                    kClearButtonSize, kClearButtonSize);
}

// Empty so that the touch is handled here; the field acts only when the touch ends.
void UITextField::touchesBegan(const UITouchSet&, UIEvent*) {}

void UITextField::touchesEnded(const UITouchSet& touches, UIEvent*) {
  if (touches.empty()) return;
  CGPoint p = locationOfTouch(touches.front());
  if (!CGRectContainsPoint(bounds(), p)) return;
  // The clear button's tap area reaches 6 points past its drawn square on every side. It works
  // only while editing with text.
  if (isEditing() && !text_.empty() && CGRectContainsPoint(CGRectInset(clearButtonRect(), -6, -6), p)) {
    clearText();
    return;
  }
  becomeFirstResponder();
}

void UITextField::drawContent(UIDrawContext& context) {
  if (!isEditing()) return;
  // The caret after the text, blinking once a second; the clear button when there is text to clear.
  CGRect b = bounds();
  CGRect area = label_->frame();
  double textWidth = 0;
  if (!text_.empty()) {
    // Measured at the context's scale, converted back to points, and capped at the label's width
    // so the caret stays inside the text area.
    if (os::Font* font = font_.fontAtScale(context.scale()))
      textWidth = std::min(area.size.width, font->sizeWithString(text_, CGSizeZero, os::LineBreakModeClip).width /
                                                context.scale());
  }
  double caretX = area.origin.x + textWidth + 1;
  // With centered text, the caret sits just past the right end of the centered run.
  if (label_->textAlignment() == os::TextAlignmentCenter) caretX = area.origin.x + (area.size.width + textWidth) / 2 + 1;
  // The caret is 1.2 times the point size tall, but never taller than the field's height minus 4.
  double lineHeight = std::min(b.size.height - 4, font_.pointSize * 1.2);
  // Shown during the first 0.6 of every clock second.
  if (std::fmod(os::mainClock().now(), 1.0) < 0.6)
    context.fillRect(CGRectMake(caretX, (b.size.height - lineHeight) / 2, 2, lineHeight),
                     UIColor::colorWithRed(0.2, 0.4, 0.9, 1));
  if (!text_.empty()) {
    CGRect c = clearButtonRect();
    std::vector<CGPoint> circle;
    // The button's disc is a 20-sided polygon inscribed in its square.
    for (int i = 0; i < 20; ++i) {
      double a = i * 2 * M_PI / 20;
      circle.push_back(CGPointMake(c.origin.x + c.size.width / 2 * (1 + std::cos(a)),
                                   c.origin.y + c.size.height / 2 * (1 + std::sin(a))));
    }
    context.fillPolygon(circle, UIColor::colorWithRed(0.6, 0.6, 0.6, 1));
    // The cross: two thin bars corner to corner.
    double cx = c.origin.x + c.size.width / 2, cy = c.origin.y + c.size.height / 2, r = c.size.width * 0.22;
    // The offset n has length sqrt(2) * t = 0.8, and it is added on one side and subtracted on the
    // other, so each bar is 1.6 points thick.
    double t = 0.8 / std::sqrt(2.0);
    // s = 1 draws the bar from (cx - r, cy - r) to (cx + r, cy + r); s = -1 draws the other
    // diagonal.
    for (int s : {1, -1}) {
      CGPoint a = CGPointMake(cx - r, cy - s * r), e = CGPointMake(cx + r, cy + s * r);
      CGPoint n = CGPointMake(-s * t, t);  // across the bar
      context.fillPolygon({CGPointMake(a.x + n.x, a.y + n.y), CGPointMake(e.x + n.x, e.y + n.y),
                           CGPointMake(e.x - n.x, e.y - n.y), CGPointMake(a.x - n.x, a.y - n.y)},
                          UIColor::whiteColor());
    }
  }
}

void UITextField::appendJSONFields(std::string& out) const {
  // Adds the text always, and the editing flag only while this field is the first responder.
  out += ",\"text\":" + os::jsonString(text_);
  if (isEditing()) out += ",\"editing\":true";
}
