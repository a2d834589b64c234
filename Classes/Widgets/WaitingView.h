#pragma once
// The busy panel laid over the game's screens while it waits for slow work (the hint solver, the conversion of old
// statistics, reloads): a view of the view layer, so it keeps turning while the engine is busy or paused. Its owner
// makes it, tags it, places it, adds it to a view, starts and stops its spinner and removes it.
//
// Inside, found by tag: the panel image "waiting_alert.png" (180 x 180, centred on the view's centre as it was at
// creation), and on the panel the spinner (32 x 32 centred at (90, 90), tag 4353, still until started) and the
// message (0, 134, 180, 42), tag 4352, bold system 14, white, black shadow at (0, -1), centred, up to two lines).
// The view's own background is clear; it takes the touches on its frame.

#include <string>

#include "os/ui/UIButton.h"
#include "os/ui/UILabel.h"
#include "os/ui/UIView.h"

class WaitingView : public UIView {
 public:
  static constexpr int64_t kMessageTag = 4352;
  static constexpr int64_t kSpinnerTag = 4353;
  static constexpr double kPanelSize = 180;
  static constexpr CGRect kMessageFrame = {{0, 134}, {kPanelSize, 42}};

  static WaitingView* viewWithFrame(CGRect frame);
  bool initWithFrame(CGRect frame) override;

  // nullptr leaves the text as it was.
  void setMessage(const char* message);
  void setMessage(const std::string& message) { setMessage(message.c_str()); }
  void startAnimating();
  void stopAnimating();

  UILabel* messageLabel();
  UIActivityIndicatorView* spinner();
  const char* className() const override { return "WaitingView"; }
};
