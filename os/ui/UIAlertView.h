#pragma once
// Platform alerts: a title, a wrapped message and one to three buttons (index 0 to 2; no cancel button), drawn by
// us as a 270-point light panel over a black 40 % backdrop, modal over the engine and every view. One button is
// centred, two sit side by side, three are stacked in order. Alerts show one at a time; later ones wait in order.
// A press tells the delegate (`clickedButtonAtIndex`), then closes the alert and shows the next.
//
// The alert does not own its delegate. A delegate that goes while its alert is shown or queued is cleared from it
// and never called.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os/ui/UIButton.h"
#include "os/ui/UIView.h"

class UIAlertView;

class UIAlertViewDelegate {
 public:
  // Clears this delegate from every alert that still names it.
  virtual ~UIAlertViewDelegate();
  virtual void clickedButtonAtIndex(UIAlertView* alertView, int64_t buttonIndex) = 0;
};

class UIAlertView : public UIView {
 public:
  static constexpr size_t kMaxButtons = 3;
  static constexpr double kPanelWidth = 270;
  static constexpr double kButtonHeight = 44;
  // View tags inside the alert: the panel, and its buttons from kButtonTag up in index order.
  static constexpr int64_t kPanelTag = 1;
  static constexpr int64_t kButtonTag = 100;

  // An autoreleased alert. More than three buttons: the first three are kept (logged).
  static UIAlertView* alertWithTitle(const std::string& title, const std::string& message,
                                     UIAlertViewDelegate* delegate, const std::vector<std::string>& buttonTitles);
  bool initWithTitle(const std::string& title, const std::string& message, UIAlertViewDelegate* delegate,
                     const std::vector<std::string>& buttonTitles);
  ~UIAlertView() override;

  // Queues the alert (once): it shows when the alerts before it have closed.
  void show();
  // Closes the alert, shown or queued, without telling the delegate.
  void dismiss();
  // Called once, on the main thread, when a frame has first drawn the alert: from then on the player could see it.
  // Never for an alert closed or ended with the application before that. It runs in the middle of the frame: it
  // must not draw, nor show or close alerts.
  void setSeenHandler(std::function<void()> seen) { seen_ = std::move(seen); }
  // What a tap on a button does: tells the delegate, then closes. Nothing for an index without a button.
  void pressButton(int64_t index);

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  const std::vector<std::string>& buttonTitles() const { return buttonTitles_; }
  int64_t numberOfButtons() const { return static_cast<int64_t>(buttonTitles_.size()); }
  UIAlertViewDelegate* delegate() const { return delegate_; }
  void setDelegate(UIAlertViewDelegate* delegate) { delegate_ = delegate; }
  // Shown now (at the front of the queue).
  bool isVisible() const;
  bool isQueued() const { return queued_; }
  UIButton* buttonAtIndex(int64_t index);

  // Lays the alert out over a screen of that size (points): itself the backdrop, the panel centred.
  void layoutForScreen(CGSize screen);
  // Whether its message shows whole over a screen of that size; one too long for it is cut to what fits.
  bool showsWholeMessage(CGSize screen);

  const char* className() const override { return "UIAlertView"; }
  void appendJSONFields(std::string& out) const override;
  // {"tag":..,"title":..,"message":..,"buttons":[..],"messageWhole":..}: messageWhole false where the message was cut
  // to fit the screen it was last laid out for (the shown alert's: the window's).
  std::string summaryJSON() const;

  // Every alert made and not yet freed forgets this delegate.
  static void forgetDelegate(const UIAlertViewDelegate* delegate);

 private:
  void build();

  std::string title_;
  std::string message_;
  std::vector<std::string> buttonTitles_;
  UIAlertViewDelegate* delegate_ = nullptr;  // not retained
  bool queued_ = false;
  bool messageCut_ = false;  // laid out with less of its message than it holds
  bool drawn_ = false;
  std::function<void()> seen_;
  CGSize laidOutFor_ = CGSizeZero;
  // A frame has drawn the alert (UIWindow): the handler of its first, once.
  void drawnInAFrame();

  friend class UIWindow;
};
