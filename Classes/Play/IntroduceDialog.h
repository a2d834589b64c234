#pragma once
// The board that opens a tutorial: a result-form dialog (dimmed window) with a title, a message, an optional icon
// above it and the Start and Skip buttons. It slides in from the right; Start slides it out to the left while the
// dimming fades, and then the tutorial layer gets its menu back and loses its own dimming, the dialog leaves and
// its delegate hears dialogDidClose. Skip leaves the tutorial through the screen that shows the dialog.
//
// On the board (tag 10001): the message 10005 (replacing the base's), the icon 10007 and the untagged button menu.
// Reports the analytics events "Introduce Tutorial", "Introduce Tutorial Start" and "Introduce Tutorial Skip".

#include <cstdint>
#include <optional>
#include <string>

#include "Classes/Widgets/BaseDialog.h"

class CCMenuItem;
class IngameTutorialHost;

class IntroduceDialog : public BaseDialog {
 public:
  static constexpr int64_t kIconTag = 10007;

  static IntroduceDialog* dialogWithTitle(const std::string& title, const std::optional<std::string>& message,
                                          const std::optional<std::string>& icon);

  using BaseDialog::initWithTitle;
  // A result dialog of the title; then the base's message makes way for this one's, and the icon (an image name)
  // goes above it.
  bool initWithTitle(const std::string& title, const std::optional<std::string>& message,
                     const std::optional<std::string>& icon);
  // Start on the left, Skip on the right, in a menu on the board.
  void initButtonMenuDialog(CCSprite* panel) override;

  // The base's entry (the result form stays put), the tutorial layer's menu off, moveInFromRight, the event.
  void onEnter() override;
  // The tutorial layer's button menu, when the dialog's parent is one (remembered on first use).
  void setIngameTutorialMenuTouchenable(bool enabled);
  // From twice the window width to the centre in 0.2 s, then a 1 s pause.
  void moveInFromRight();
  // To the left of the window in 0.2 s, 0.5 s later endDialog; meanwhile the dimming fades out in 0.45 s.
  void moveOutToRight();
  // The tutorial layer gets its menu back and its dimming off, then the base's endDialog.
  void endDialog() override;

  void startTutorialButtonDidPress(os::Object* sender);
  // Leaves the tutorial through a tutorial parent; on any other parent it acts as Start.
  void skipTutorialButtonDidPress(os::Object* sender);

 protected:
  // The two buttons at (-60m, 8m) and (60m, 8m) in a menu at (board width / 2, 20m) on the board.
  void addButtonPair(CCSprite* board, CCMenuItem* left, CCMenuItem* right);

  IngameTutorialHost* mIngameTutorial = nullptr;  // the parent, not retained
};
