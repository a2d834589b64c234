#pragma once
// The board that closes a tutorial: the introduction's board with Retry and Next. Next leaves the tutorial as the
// introduction's Skip does; Retry starts the tutorial over on the play layer and the board goes on the next frame.

#include <optional>
#include <string>

#include "Classes/Play/IntroduceDialog.h"

class FinaleDialog : public IntroduceDialog {
 public:
  static FinaleDialog* dialogWithTitle(const std::string& title, const std::optional<std::string>& message);

  // Retry on the left, Next on the right.
  void initButtonMenuDialog(CCSprite* panel) override;
  // A click; on a solo play layer its puzzle restarts, the move count goes to 0, the layer is readied and the
  // dialog is removed on the next frame; on the two-player tutorial's match scene, restartTutorial.
  void restartTutorialButtonDidPress(os::Object* sender);
  // The parent removes the dialog; nothing once it has none.
  void removeDialog(float dt);
};
