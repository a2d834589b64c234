#pragma once
// The base of the language and theme lists: once its list has been still for a second, arrow strips fade in over
// its top and bottom edges where more rows lie beyond them (a 0.1 s step at alpha 0, then after 1 s a 1 s fade to
// full); dragging the list takes them away at once. The idle second starts when the list comes to rest (a fling
// has decelerated, or a touch ended without moving it on).

#include "os/foundation/RunLoop.h"
#include "os/ui/UIViewController.h"

class ArrowTVViewController : public UIViewController, public UITableViewDelegate {
 public:
  static constexpr double kIdleSeconds = 1.0;

  // Watches the list: becomes its delegate and starts the idle timer.
  void initArrowTV(UITableView* tableView);
  void showArrow(bool show);
  void addArrowView(UIView* strip);
  // Starts the one-shot idle timer unless one is pending.
  void resetIdleTimer();
  void idleTimerExceeded();

  void scrollViewWillBeginDragging(UIScrollView* scrollView) override;
  void scrollViewDidEndDecelerating(UIScrollView* scrollView) override;

  UITableView* watchedTable() const { return tableView_; }
  UIView* overlayUP() const { return overlayUP_; }
  UIView* overlayDown() const { return overlayDown_; }
  bool idleTimerPending() const { return idleTimer_ != 0; }

 protected:
  ~ArrowTVViewController() override;

 private:
  UIView* strip(CGRect frame, const char* image);

  UITableView* tableView_ = nullptr;  // in the controller's view
  os::Ref<UIView> overlayUP_;
  os::Ref<UIView> overlayDown_;
  os::RunLoop::Id idleTimer_ = 0;
};
