#pragma once
// The tutorials' instruction board: a titled, paged TutorialDialog without the dark overlay that enters from the
// top or the bottom with a small overshoot, rests at 87 % or 33 % of the window height (or at a custom centre y),
// and reports each page turn and its closing to its delegate. While it is up the tutorial layer's button menu takes
// no touches; it gets them back once the tap line shows and when the board has gone.
//
// Node tags as TutorialDialog's, plus the yellow title 10258 on the board.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Classes/Play/TutorialDialog.h"
#include "Classes/Widgets/BaseDialog.h"

class IngameTutorialDialog;
class IngameTutorialHost;

class IngameTutorialDialogDelegate : public DialogDelegate {
 public:
  // A tap turned the dialog's page.
  virtual void nextPage(IngameTutorialDialog* dialog) { (void)dialog; }
};

class IngameTutorialDialog : public TutorialDialog {
 public:
  static constexpr int64_t kTitleTag = 10258;

  // A new autoreleased dialog of these pages, with a title or none.
  static IngameTutorialDialog* dialogWithTitle(const std::optional<std::string>& title,
                                               const std::vector<std::string>& messages);

  bool initWithTitle(const std::optional<std::string>& title, const std::vector<std::string>& messages);
  bool initWithTitle(const std::optional<std::string>& title, const std::string& message);
  // Keeps the pages, builds the board without the overlay and, with a title, lays the title over the text.
  void initDialogWithTitle(const std::optional<std::string>& title, const std::vector<std::string>& messages);

  // Enters the stage, switches the tutorial layer's menu off and runs moveIn.
  void onEnter() override;
  // From the start below or above the window to the first stop in 0.3 s and to the resting y in 0.2 s, then 0.4 s
  // later enableTapToContinue.
  void moveIn();
  // The tutorial layer's menu and the dialog's own touch off; the board bounces 5 pt and leaves the window, then
  // dismissDialog.
  void moveOut();
  // Shows and pulses the tap line and gives the tutorial layer its menu back; page taps on.
  void enableTapToContinue() override;
  // The tutorial layer's button menu, when the dialog's parent is one (remembered on first use).
  void setIngameTutorialMenuTouchenable(bool enabled);

  void movedToNextPage() override;
  void movedToMaxPage() override;
  // The menu and the dialog stop taking touches, a click, moveOut.
  void dismissButtonDidPress(os::Object* sender) override;
  // The base's dismissal, then the tutorial layer's menu on and the delegate's dialogDidClose.
  void dismissDialog() override;

  // A resting centre y of the board's own, in place of 33 % / 87 % of the window height.
  void setDlgTargetY(double y);
  // The board's height, 0 without a board.
  double getDigHeight();

  IngameTutorialDialogDelegate* delegate() const { return delegate_; }
  void setDelegate(IngameTutorialDialogDelegate* delegate) { delegate_ = delegate; }
  bool fromBottom() const { return fromBottom_; }
  void setFromBottom(bool fromBottom) { fromBottom_ = fromBottom; }
  bool isCustomY() const { return isCustomY_; }
  double targetY() const { return targetY_; }

 protected:
  IngameTutorialDialogDelegate* delegate_ = nullptr;  // not retained
  IngameTutorialHost* mIngameTutorial = nullptr;      // the parent, not retained
  bool isCustomY_ = false;
  double targetY_ = 0;
  bool fromBottom_ = false;
};
