#include "Classes/Menu/Lists/ArrowTVViewController.h"

#include "Classes/Menu/Lists/ListScreen.h"
#include "os/foundation/MainQueue.h"

ArrowTVViewController::~ArrowTVViewController() {
  if (idleTimer_) os::RunLoop::main().invalidate(idleTimer_);
  if (tableView_) {
    tableView_->setTableDelegate(nullptr);
    tableView_->setTouchHook(nullptr);
  }
}

void ArrowTVViewController::initArrowTV(UITableView* tableView) {
  tableView_ = tableView;
  if (tableView_) {
    tableView_->setTableDelegate(this);
    // A touch that ends without setting the list in motion counts as rest too (a fling ends in
    // scrollViewDidEndDecelerating). The list has taken the end in by the time the check runs.
    tableView_->setTouchHook([this](UITouch*, UITouch::Phase phase) {
      if (phase != UITouch::Phase::Ended && phase != UITouch::Phase::Cancelled) return;
      os::Ref<ArrowTVViewController> self(this);
      os::dispatchMain([self] {
        if (self->tableView_ && !self->tableView_->isDecelerating() && !self->tableView_->isDragging())
          self->resetIdleTimer();
      });
    });
  }
  resetIdleTimer();
}

void ArrowTVViewController::resetIdleTimer() {
  if (idleTimer_) return;
  idleTimer_ = os::RunLoop::main().addTimer(kIdleSeconds, [this] { idleTimerExceeded(); });
}

void ArrowTVViewController::idleTimerExceeded() {
  if (idleTimer_) os::RunLoop::main().invalidate(idleTimer_);
  idleTimer_ = 0;
  showArrow(true);
}

void ArrowTVViewController::scrollViewWillBeginDragging(UIScrollView*) { showArrow(false); }

void ArrowTVViewController::scrollViewDidEndDecelerating(UIScrollView*) { resetIdleTimer(); }

UIView* ArrowTVViewController::strip(CGRect frame, const char* image) {
  UIView* view = UIView::viewWithFrame(frame);
  view->setBackgroundColor(UIColor::colorWithWhite(0, 0.1));
  view->setUserInteractionEnabled(false);
  if (UIImage* picture = UIImage::imageNamed(image)) {
    UIImageView* arrow = UIImageView::imageViewWithImage(picture);
    arrow->setCenter(CGPointMake(frame.size.width / 2, frame.size.height / 2));
    arrow->setAlpha(0.7);
    view->addSubview(arrow);
  }
  return view;
}

void ArrowTVViewController::showArrow(bool show) {
  if (!show) {
    if (overlayUP_) overlayUP_->removeFromSuperview();
    if (overlayDown_) overlayDown_->removeFromSuperview();
    overlayUP_ = nullptr;
    overlayDown_ = nullptr;
    return;
  }
  if (!tableView_) return;
  double height = list_screen::deviceClass() == list_screen::DeviceClass::Tablet ? 40 : 25;
  CGRect bounds = tableView_->bounds();
  CGRect frame = tableView_->frame();
  double w = bounds.size.width, h = bounds.size.height, x = frame.origin.x, y = frame.origin.y;
  double offset = tableView_->contentOffset().y;
  if (!overlayUP_ && offset > 0) {
    overlayUP_ = strip(CGRectMake(x, y, w, height), "cell_arrow_up.png");
    addArrowView(overlayUP_);
  }
  if (!overlayDown_ && tableView_->contentSize().height - offset > frame.size.height) {
    overlayDown_ = strip(CGRectMake(x, y + h - height, w, height), "cell_arrow_down.png");
    addArrowView(overlayDown_);
  }
}

void ArrowTVViewController::addArrowView(UIView* strip) {
  if (!strip || !tableView_ || !tableView_->superview()) return;
  strip->setAlpha(0);
  tableView_->superview()->addSubview(strip);
  // A 0.1 s step that leaves it at alpha 0, then the fade to full after a further second: one animation that
  // waits 1.1 s (a step that changes nothing would end at once).
  UIView::animateWithDuration(1.0, 1.1, UIViewAnimationCurve::EaseOut, [strip] { strip->setAlpha(1); }, nullptr);
}
