/*
 * Queues achievement banners and shows them one at a time at the top of the key window.
 * showForIdentifier logs the English name, queues the banner only when a window exists, and starts
 * showNext if none is showing. showNext slides a banner down, holds it, slides it away, removes it
 * and calls itself for the next entry, so `showing` stays true across that chain.
 */
#include "os/services/gameservice/AchievementBanner.h"

#include <algorithm>
#include <cctype>

#include "os/foundation/Device.h"
#include "os/foundation/Log.h"
#include "os/ui/UIViewController.h"
#include "os/ui/UIWindow.h"

namespace {

struct Banner {
  std::string title;
  std::string name;
};
std::deque<Banner> waiting;
// True from when showNext takes a banner until it finds the queue empty, so requests made
// meanwhile only wait.
bool showing = false;

}  // namespace

std::string AchievementBanner::displayNameForIdentifier(const std::string& identifier) {
  size_t dot = identifier.rfind('.');
  // Example: "a.b.move_the_world" gives "move_the_world", then "Move the world"; with no dot the
  // whole identifier is used.
  std::string name = dot == std::string::npos ? identifier : identifier.substr(dot + 1);
  std::replace(name.begin(), name.end(), '_', ' ');
  // The cast to unsigned char keeps toupper defined for bytes above 127; an empty name is returned
  // unchanged.
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

void AchievementBanner::clearQueue() {
  waiting.clear();
  showing = false;
}

void AchievementBanner::showForIdentifier(const std::string& identifier, const std::string& title,
                                          const std::string& name) {
  std::string english = displayNameForIdentifier(identifier);
  os::log("%s: %s", kTitle, english.c_str());
  // Without a key window only the log line is left; nothing is queued.
  if (!UIWindow::keyWindow()) return;
  waiting.push_back({title.empty() ? std::string(kTitle) : title, name.empty() ? english : name});
  if (!showing) showNext();
}

bool AchievementBanner::initWithName(const std::string& title, const std::string& name, CGRect frame) {
  if (!UIView::initWithFrame(frame)) return false;
  setTag(kTag);
  setUserInteractionEnabled(false);
  setBackgroundColor(UIColor::colorWithWhite(0.12, 0.92));
  double pad = os::currentDeviceProfile().isPad();
  double inset = pad ? 20 : 14;
  double line = pad ? 24 : 20;
  title_ = UILabel::labelWithFrame(CGRectMake(inset, pad ? 12 : 10, frame.size.width - 2 * inset, line));
  title_->setFont(UIFont::boldSystemFontOfSize(pad ? 17 : 15));
  title_->setTextColor(UIColor::whiteColor());
  title_->setText(title);
  addSubview(title_);
  name_ = UILabel::labelWithFrame(CGRectMake(inset, pad ? 38 : 32, frame.size.width - 2 * inset, line));
  name_->setFont(UIFont::systemFontOfSize(pad ? 16 : 14));
  name_->setTextColor(UIColor::colorWithRed(1.0, 0.82, 0.35, 1));
  name_->setText(name);
  addSubview(name_);
  return true;
}

void AchievementBanner::showNext() {
  UIWindow* window = UIWindow::keyWindow();
  // With no window, the waiting banners are dropped rather than kept, and the chain ends.
  if (waiting.empty() || !window) {
    showing = false;
    waiting.clear();
    return;
  }
  showing = true;
  Banner next = waiting.front();
  waiting.pop_front();

  CGRect screen = window->bounds();
  bool pad = os::currentDeviceProfile().isPad();
  // Example: a 320-point-wide phone screen gives min(304, 360) = 304, placed at x = 8.
  double width = std::min(screen.size.width - 16, pad ? 420.0 : 360.0);
  double height = pad ? 72 : 60;
  // Below the notch of the tall phone.
  double top = UINavigationBar::barHeight() > UINavigationBar::kItemsHeight ? 44 : 8;
  CGRect shown = CGRectMake((screen.size.width - width) / 2, top, width, height);
  CGRect hidden = shown;
  // Starts fully above the screen, e.g. y = -64 for a phone banner 60 high.
  hidden.origin.y = -height - 4;

  AchievementBanner* banner = os::create<AchievementBanner>(
      [&](AchievementBanner* b) { return b->initWithName(next.title, next.name, hidden); });
  if (!banner) {
    showing = false;
    return;
  }
  window->addSubview(banner);
  // Holds the banner through both animations, whose completions run after this call returns.
  os::Ref<AchievementBanner> keep(banner);
  UIView::animateWithDuration(kSlideDuration, 0, UIViewAnimationCurve::EaseOut, [=] { banner->setFrame(shown); },
                              [keep, hidden](bool) {
                                // Delayed by 2.0 - 2 × 0.3 = 1.4 s, so sliding down, holding and
                                // sliding up take 2 s in all.
                                UIView::animateWithDuration(
                                    kSlideDuration, kShowDuration - 2 * kSlideDuration, UIViewAnimationCurve::EaseIn,
                                    [keep, hidden] { keep->setFrame(hidden); },
                                    [keep](bool) {
                                      keep->removeFromSuperview();
                                      showNext();
                                    });
                              });
}
