/*
 * Builds an alert's view tree once and lays it out again for each new screen size. A process-wide
 * set of live alerts lets a dying delegate be cleared from every alert that holds it.
 * initWithTitle trims the buttons, registers the alert and calls build. build makes the panel, two
 * labels and tagged buttons, then lays them out for a 320×480 screen. layoutForScreen finds those
 * parts again by tag, sizes them and remakes the separators; queuing and closing go through
 * UIWindow.
 */
#include "os/ui/UIAlertView.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "os/foundation/Log.h"
#include "os/ui/UIWindow.h"

namespace {

std::set<UIAlertView*>& liveAlerts() {
  // Allocated and never deleted, so the set stays usable for alerts and delegates destroyed during
  // static destruction at exit.
  static auto* alerts = new std::set<UIAlertView*>();
  return *alerts;
}

const UIColor kPanelColor = UIColor::colorWithWhite(0.97, 1);
const UIColor kSeparatorColor = UIColor::colorWithRed(0.8, 0.8, 0.82, 1);
const UIColor kButtonTitleColor = UIColor::colorWithRed(0, 0.478, 1, 1);
const UIColor kButtonHighlightColor = UIColor::colorWithWhite(0.86, 1);
constexpr double kMargin = 16;
constexpr double kTextWidth = UIAlertView::kPanelWidth - 2 * kMargin;

}  // namespace

// Every delegate passes through this base destructor, so any alert still holding it gets a null
// delegate and pressButton then skips the call.
UIAlertViewDelegate::~UIAlertViewDelegate() { UIAlertView::forgetDelegate(this); }

void UIAlertView::forgetDelegate(const UIAlertViewDelegate* delegate) {
  for (UIAlertView* alert : liveAlerts())
    if (alert->delegate_ == delegate) alert->delegate_ = nullptr;
}

UIAlertView* UIAlertView::alertWithTitle(const std::string& title, const std::string& message,
                                         UIAlertViewDelegate* delegate, const std::vector<std::string>& buttonTitles) {
  return os::create<UIAlertView>(
      [&](UIAlertView* a) { return a->initWithTitle(title, message, delegate, buttonTitles); });
}

bool UIAlertView::initWithTitle(const std::string& title, const std::string& message, UIAlertViewDelegate* delegate,
                                const std::vector<std::string>& buttonTitles) {
  if (!UIView::initWithFrame(CGRectZero)) return false;
  title_ = title;
  message_ = message;
  delegate_ = delegate;
  buttonTitles_ = buttonTitles;
  // Extra titles are dropped before build, so buttonTitles_, the button tags and numberOfButtons
  // agree: four titles keep indices 0–2.
  if (buttonTitles_.size() > kMaxButtons) {
    os::log("UIAlertView \"%s\": %zu buttons, only the first %zu are shown", title.c_str(), buttonTitles_.size(),
            kMaxButtons);
    buttonTitles_.resize(kMaxButtons);
  }
  setBackgroundColor(UIColor::colorWithRed(0, 0, 0, 0.4));
  // Registered before build so forgetDelegate can reach the alert as soon as it exists; the
  // destructor removes it.
  liveAlerts().insert(this);
  build();
  return true;
}

UIAlertView::~UIAlertView() { liveAlerts().erase(this); }

void UIAlertView::build() {
  UIView* panel = UIView::viewWithFrame(CGRectMake(0, 0, kPanelWidth, 100));
  panel->setTag(kPanelTag);
  panel->setBackgroundColor(kPanelColor);
  panel->setClipsToBounds(true);
  addSubview(panel);

  UILabel* titleLabel = UILabel::labelWithFrame(CGRectZero);
  titleLabel->setFont(UIFont::boldSystemFontOfSize(17));
  titleLabel->setNumberOfLines(0);
  titleLabel->setTextAlignment(os::TextAlignmentCenter);
  titleLabel->setText(title_);
  // Tags 2 and 3 (title, message) and 4 (separators) are how layoutForScreen finds these views
  // again; they must stay apart from kPanelTag and from kButtonTag upward.
  titleLabel->setTag(2);
  panel->addSubview(titleLabel);

  UILabel* messageLabel = UILabel::labelWithFrame(CGRectZero);
  messageLabel->setFont(UIFont::systemFontOfSize(13));
  messageLabel->setNumberOfLines(0);
  messageLabel->setTextAlignment(os::TextAlignmentCenter);
  messageLabel->setText(message_);
  messageLabel->setTag(3);
  panel->addSubview(messageLabel);

  for (size_t i = 0; i < buttonTitles_.size(); ++i) {
    UIButton* button = UIButton::buttonWithFrame(CGRectZero);
    button->setTag(kButtonTag + static_cast<int64_t>(i));
    button->setTitle(buttonTitles_[i]);
    // A lone button gets the bold font; with two or three buttons, all of them are regular.
    button->titleLabel()->setFont(i == 0 && buttonTitles_.size() == 1 ? UIFont::boldSystemFontOfSize(17)
                                                                      : UIFont::systemFontOfSize(17));
    button->setTitleColor(kButtonTitleColor, UIControlState::Normal);
    button->setHighlightedBackgroundColor(kButtonHighlightColor);
    auto index = static_cast<int64_t>(i);
    // Each button reports its own index, which pressButton checks again against numberOfButtons.
    button->addAction([this, index](UIButton*) { pressButton(index); });
    panel->addSubview(button);
  }
  // laidOutFor_ starts at CGSizeZero, so this first layout always runs and the parts have frames
  // before any screen size is known.
  layoutForScreen(CGSizeMake(320, 480));
}

void UIAlertView::layoutForScreen(CGSize screen) {
  // The same size skips all the work, separators included; only a new screen size redoes the
  // layout.
  if (screen == laidOutFor_) return;
  laidOutFor_ = screen;
  setFrame(CGRectMake(0, 0, screen.width, screen.height));
  UIView* panel = viewWithTag(kPanelTag);
  auto* titleLabel = static_cast<UILabel*>(panel->viewWithTag(2));
  auto* messageLabel = static_cast<UILabel*>(panel->viewWithTag(3));
  size_t n = buttonTitles_.size();
  // Two buttons share one row, so only three are stacked: one or two buttons take 44 points, three
  // take 132.
  double buttonsHeight = n == 3 ? 3 * kButtonHeight : (n > 0 ? kButtonHeight : 0);
  double titleHeight = title_.empty() ? 0 : titleLabel->heightForWidth(kTextWidth);
  double messageHeight = message_.empty() ? 0 : messageLabel->heightForWidth(kTextWidth);
  // A message too long for the screen is cut to what fits.
  double fixed = 20 + titleHeight + (messageHeight > 0 ? 6 : 0) + 20 + buttonsHeight;
  // Example: a 480-point screen, a 22-point title and two buttons give fixed = 20+22+6+20+44 =
  // 112, so the message gets at most 480-40-112 = 328. The 40 keeps at least 20 points above and
  // below the centred panel.
  double room = std::max(0.0, screen.height - 40 - fixed);
  // messageCut_ is what showsWholeMessage and the messageWhole field of summaryJSON report.
  messageCut_ = messageHeight > room;
  messageHeight = std::min(messageHeight, room);
  double y = 20;
  titleLabel->setFrame(CGRectMake(kMargin, y, kTextWidth, titleHeight));
  y += titleHeight;
  if (messageHeight > 0) y += 6;
  messageLabel->setFrame(CGRectMake(kMargin, y, kTextWidth, messageHeight));
  y += messageHeight + 20;
  double panelHeight = y + buttonsHeight;
  // Rounded so the panel sits on whole points.
  panel->setFrame(CGRectMake(std::round((screen.width - kPanelWidth) / 2), std::round((screen.height - panelHeight) / 2),
                             kPanelWidth, panelHeight));
  // Separators: a line above the buttons, and between them.
  std::vector<os::Ref<UIView>> old = panel->subviews();
  // Old separators are removed by tag before new ones are added, so a relayout never stacks lines.
  // The loop walks a copy, so removing views does not disturb it.
  for (os::Ref<UIView>& v : old)
    if (v->tag() == 4) v->removeFromSuperview();
  auto line = [&](CGRect r) {
    UIView* sep = UIView::viewWithFrame(r);
    sep->setBackgroundColor(kSeparatorColor);
    sep->setTag(4);
    sep->setUserInteractionEnabled(false);
    panel->addSubview(sep);
  };
  for (size_t i = 0; i < n; ++i) {
    UIButton* button = buttonAtIndex(static_cast<int64_t>(i));
    CGRect r;
    // With two buttons, each takes half the width of one row; otherwise each takes a full-width
    // row below the one before.
    if (n == 2) {
      r = CGRectMake(i * kPanelWidth / 2, y, kPanelWidth / 2, kButtonHeight);
    } else {
      r = CGRectMake(0, y + static_cast<double>(i) * kButtonHeight, kPanelWidth, kButtonHeight);
    }
    button->setFrame(r);
    line(CGRectMake(r.origin.x, r.origin.y, r.size.width, 0.5));
    // Only the second of two side-by-side buttons gets a vertical line, at its left edge, which
    // splits the row.
    if (n == 2 && i == 1) line(CGRectMake(r.origin.x, r.origin.y, 0.5, r.size.height));
  }
}

bool UIAlertView::showsWholeMessage(CGSize screen) {
  layoutForScreen(screen);
  return !messageCut_;
}

UIButton* UIAlertView::buttonAtIndex(int64_t index) {
  // An index out of range gives null rather than whatever view carries that tag.
  if (index < 0 || index >= numberOfButtons()) return nullptr;
  return static_cast<UIButton*>(viewWithTag(kButtonTag + index));
}

void UIAlertView::show() {
  // An alert that is already queued is not queued again.
  if (queued_) return;
  UIWindow::enqueueAlert(this);
}

void UIAlertView::dismiss() { UIWindow::removeAlert(this); }

bool UIAlertView::isVisible() const { return UIWindow::shownAlert() == this; }

void UIAlertView::drawnInAFrame() {
  // drawn_ makes the handler run once. It is moved out and cleared before the call, so the alert
  // no longer holds it while it runs.
  if (drawn_) return;
  drawn_ = true;
  std::function<void()> seen = std::move(seen_);
  seen_ = nullptr;
  if (seen) seen();
}

void UIAlertView::pressButton(int64_t index) {
  // The same bounds as buttonAtIndex: an index without a button neither calls the delegate nor
  // closes the alert.
  if (index < 0 || index >= numberOfButtons()) return;
  // Held across the delegate call, which may release the alert, so dismiss still runs on a live
  // object.
  os::Ref<UIAlertView> keep(this);
  if (delegate_) delegate_->clickedButtonAtIndex(this, index);
  dismiss();
}

void UIAlertView::appendJSONFields(std::string& out) const {
  out += ",\"title\":" + os::jsonString(title_) + ",\"message\":" + os::jsonString(message_);
}

std::string UIAlertView::summaryJSON() const {
  std::string out = "{\"tag\":" + std::to_string(tag()) + ",\"title\":" + os::jsonString(title_) +
                    ",\"message\":" + os::jsonString(message_) + ",\"buttons\":[";
  // Titles are joined with commas, none before the first.
  for (size_t i = 0; i < buttonTitles_.size(); ++i) out += (i ? "," : "") + os::jsonString(buttonTitles_[i]);
  // messageWhole reflects only the last layout.
  return out + "],\"messageWhole\":" + (messageCut_ ? "false" : "true") + "}";
}
