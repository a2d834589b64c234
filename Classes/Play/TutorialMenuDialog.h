#pragma once
// The pause board of the tutorial scene: titled "menu_tutorial", with Resume, Restart and Exit. It swallows every
// touch below its buttons while it is shown. Exit asks the tutorial scene to leave (exitTutorial).

#include "Classes/Widgets/MenuDialog.h"

class TutorialMenuDialog : public MenuDialog {
 public:
  static TutorialMenuDialog* node();

  std::string getTitle() override;
  void initMenu(CCSprite* board) override;

  void resumeButtonDidPress(os::Object* sender) override;
  void restartButtonDidPress(os::Object* sender) override;
  void exitTutorialButtonDidPress(os::Object* sender);
  void removeDialog() override;

  // A swallowing targeted handler at priority 0 that claims every touch reaching it.
  void setTouchEnabled(bool enabled);
  bool tapHandlerEnabled() const { return isTapHandlerOn_; }
  bool ccTouchBegan(UITouch* touch, UIEvent* event) override;
  // Leaving the stage switches the handler off.
  void onExit() override;

 private:
  bool isTapHandlerOn_ = false;
};
