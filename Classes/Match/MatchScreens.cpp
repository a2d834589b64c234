/*
 * Builds the platform side of the match screens. The matchmaking panel is a dimmed backdrop tagged
 * kPanelTag on the key window, and it is found again by that tag rather than kept in a field.
 * Alerts go through UIAlertView, and each one is paired with a heap AlertAnswer that forwards the
 * button index to a callback. The invitation's AlertAnswer is held in invitation_ so it can be
 * withdrawn; one-button alerts own themselves until answered.
 */
#include "Classes/Match/MatchScreens.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/AppGlobalsServices.h"
#include "Classes/GameData/GameStateReport.h"
#include "os/display/GLWindow.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/ui/UIAlertView.h"
#include "os/ui/UIButton.h"
#include "os/ui/UILabel.h"
#include "os/ui/UIWindow.h"

namespace {

constexpr double kPanelWidth = 240;
constexpr double kPanelHeight = 150;

std::string localized(const char* id) { return AppGlobals::sharedAppGlobals()->getLocalizeString(id); }

// Finds the backdrop, not the inner panel; the message, spinner and button tags are searched
// beneath it.
UIView* shownPanel() {
  UIWindow* window = UIWindow::keyWindow();
  return window ? window->viewWithTag(ViewMatchScreens::kPanelTag) : nullptr;
}

}  // namespace

// An alert's answer, kept until the alert is answered or withdrawn.
struct ViewMatchScreens::AlertAnswer final : UIAlertViewDelegate {
  std::function<void(int64_t index)> answer;
  os::Ref<UIAlertView> alert;
  void clickedButtonAtIndex(UIAlertView*, int64_t index) override {
    // Moving the callback out first makes any later click a no-op and runs it from a local.
    auto done = std::move(answer);
    answer = nullptr;
    if (done) done(index);
  }
};

// Leaves no panel on the window and withdraws a pending invitation without calling its answer,
// since that answer captures this.
ViewMatchScreens::~ViewMatchScreens() {
  dismissMatchmaking();
  dismissInvitation();
}

void ViewMatchScreens::showMatchmaking(std::function<void()> cancel) {
  // Stored even when there is no key window, so a later panel's Cancel still has it.
  cancel_ = std::move(cancel);
  UIWindow* window = UIWindow::keyWindow();
  if (!window) return;
  // Removing any earlier panel keeps exactly one view with kPanelTag on the window.
  dismissMatchmaking();
  CGRect screen = window->bounds();
  // The whole screen dims; the panel sits in its middle.
  UIView* backdrop = UIView::viewWithFrame(screen);
  backdrop->setTag(kPanelTag);
  backdrop->setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
  // Centred: on a 1024×768 screen the 240×150 panel starts at (392, 309).
  UIView* panel = UIView::viewWithFrame(CGRectMake((screen.size.width - kPanelWidth) / 2,
                                                   (screen.size.height - kPanelHeight) / 2, kPanelWidth,
                                                   kPanelHeight));
  panel->setBackgroundColor(UIColor::colorWithWhite(0.95, 0.96));
  backdrop->addSubview(panel);

  UIActivityIndicatorView* spinner = UIActivityIndicatorView::indicator();
  spinner->setColor(UIColor::grayColor());
  spinner->setCenter(CGPointMake(kPanelWidth / 2, 34));
  spinner->setTag(kPanelSpinnerTag);
  spinner->startAnimating();
  panel->addSubview(spinner);

  UILabel* message = UILabel::labelWithFrame(CGRectMake(10, 56, kPanelWidth - 20, 40));
  message->setTag(kPanelMessageTag);
  message->setFont(UIFont::boldSystemFontOfSize(15));
  message->setTextColor(UIColor::blackColor());
  message->setTextAlignment(os::TextAlignmentCenter);
  message->setNumberOfLines(2);
  message->setText(localized("mp_finding_opponent"));
  panel->addSubview(message);

  // The button fills the panel's bottom 44 points, from y 106 to 150.
  UIButton* button = UIButton::buttonWithFrame(CGRectMake(0, kPanelHeight - 44, kPanelWidth, 44));
  button->setTag(kPanelCancelTag);
  button->setTitle(localized("game_dlg_cancle"));
  button->setTitleColor(UIColor::colorWithRed(0, 0.48, 1, 1), UIControlState::Normal);
  button->setHighlightedBackgroundColor(UIColor::colorWithWhite(0.85, 1));
  button->addAction([this](UIButton*) {
    if (cancel_) cancel_();
  });
  panel->addSubview(button);
  window->addSubview(backdrop);
}

void ViewMatchScreens::showMatchmakingUnreachable() {
  // Does nothing if the panel was never shown or has been dismissed.
  UIView* panel = shownPanel();
  if (!panel) return;
  if (auto* label = dynamic_cast<UILabel*>(panel->viewWithTag(kPanelMessageTag)))
    label->setText(localized("mp_server_unreachable"));
  // Nothing is being done any more: the wheel goes.
  if (auto* spinner = dynamic_cast<UIActivityIndicatorView*>(panel->viewWithTag(kPanelSpinnerTag))) {
    spinner->setHidesWhenStopped(true);
    spinner->stopAnimating();
  }
}

void ViewMatchScreens::dismissMatchmaking() {
  if (UIView* panel = shownPanel()) panel->removeFromSuperview();
}

bool ViewMatchScreens::isMatchmakingShown() const { return shownPanel() != nullptr; }

void ViewMatchScreens::showInvitation(const std::string& title, const std::string& message, const std::string& accept,
                                      const std::string& decline, std::function<void(bool accept)> answer) {
  dismissInvitation();
  invitation_ = new AlertAnswer();
  // invitation_ is cleared before the answer runs, so the answer may show or dismiss another
  // invitation safely. Buttons are {accept, decline}, so index 0 means Accept. The AlertAnswer is
  // deleted later on the main queue because the alert is still calling into it.
  invitation_->answer = [this, answer = std::move(answer)](int64_t index) {
    AlertAnswer* done = invitation_;
    invitation_ = nullptr;
    answer(index == 0);
    // Freed after the alert has let go of it.
    if (done) os::dispatchMain([done] { delete done; });
  };
  invitation_->alert = UIAlertView::alertWithTitle(title, message, invitation_, {accept, decline});
  invitation_->alert->show();
  reportGameState("invited");
}

void ViewMatchScreens::dismissInvitation() {
  // Dismissing deletes the AlertAnswer at once and never calls the answer.
  if (!invitation_) return;
  invitation_->alert->dismiss();
  delete invitation_;
  invitation_ = nullptr;
}

void ViewMatchScreens::showAlert(const std::string& title, const std::string& message, const std::string& button,
                                 std::function<void()> dismissed) {
  // Without a window, `dismissed` is never called.
  if (!UIWindow::keyWindow()) {
    // No view layer (a launch without a window): the game's own alert path, which nobody answers.
    AppGlobals::services()->showAlert(title, message, button);
    return;
  }
  // Logged as the game's other alerts are: what the player is told of a match.
  os::log("Alert: %s: %s", title.c_str(), message.c_str());
  // Each one-button alert owns its own AlertAnswer, which frees itself after the press.
  auto* answer = new AlertAnswer();
  answer->answer = [answer, dismissed = std::move(dismissed)](int64_t) {
    if (dismissed) dismissed();
    os::dispatchMain([answer] { delete answer; });
  };
  answer->alert = UIAlertView::alertWithTitle(title, message, answer, {button});
  answer->alert->show();
}

void ViewMatchScreens::setIdleTimerDisabled(bool disabled) {
  // Does nothing when there is no main GL window.
  if (os::GLWindow* window = os::GLWindow::main()) window->setScreenSaverEnabled(!disabled);
}
