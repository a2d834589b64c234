/*
 * Builds the waiting panel from tagged subviews and reaches them again by tag. When a tagged view
 * is missing, the accessors give nullptr and the message and spinner calls do nothing.
 */
#include "Classes/Widgets/WaitingView.h"

WaitingView* WaitingView::viewWithFrame(CGRect frame) {
  return os::create<WaitingView>([&](WaitingView* v) { return v->initWithFrame(frame); });
}

bool WaitingView::initWithFrame(CGRect frame) {
  if (!UIView::initWithFrame(frame)) return false;
  // Only the panel is drawn; the rest of the frame shows what lies beneath.
  setBackgroundColor(UIColor::clearColor());

  UIImageView* panel = UIImageView::imageViewWithFrame(CGRectMake(0, 0, kPanelSize, kPanelSize));
  panel->setImage(UIImage::imageNamed("waiting_alert.png"));
  // The centre is read once from the frame here, so moving or resizing the view later does not
  // recentre the panel.
  CGRect f = this->frame();
  panel->setCenter(CGPointMake(f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2));
  addSubview(panel);

  UIActivityIndicatorView* spinner = UIActivityIndicatorView::indicator();
  // (90, 90) is the centre of the 180-point panel.
  spinner->setCenter(CGPointMake(90, 90));
  spinner->setTag(kSpinnerTag);
  panel->addSubview(spinner);

  UILabel* message = UILabel::labelWithFrame(kMessageFrame);
  message->setTag(kMessageTag);
  message->setBackgroundColor(UIColor::clearColor());
  message->setFont(UIFont::boldSystemFontOfSize(14));
  message->setTextColor(UIColor::whiteColor());
  message->setShadowColor(UIColor::blackColor());
  message->setShadowOffset(CGSizeMake(0, -1));
  message->setTextAlignment(os::TextAlignmentCenter);
  // Two lines: the longer messages ("Waiting for your opponent...") do not fit one in every language.
  message->setNumberOfLines(2);
  panel->addSubview(message);
  return true;
}

// The cast assumes the view under kMessageTag is the label made in initWithFrame; if none is
// found, the result is nullptr.
UILabel* WaitingView::messageLabel() { return static_cast<UILabel*>(viewWithTag(kMessageTag)); }

UIActivityIndicatorView* WaitingView::spinner() {
  return static_cast<UIActivityIndicatorView*>(viewWithTag(kSpinnerTag));
}

void WaitingView::setMessage(const char* message) {
  if (!message) return;
  if (UILabel* label = messageLabel()) label->setText(message);
}

void WaitingView::startAnimating() {
  if (UIActivityIndicatorView* s = spinner()) s->startAnimating();
}

void WaitingView::stopAnimating() {
  if (UIActivityIndicatorView* s = spinner()) s->stopAnimating();
}
