#pragma once
// The scene of the menus: the title background for the device, centred in the window. Once its entry has
// finished, the first start after an install or an update records the running version ("version.dat"), and the
// daily-login streak is counted.

#include "engine/CCScene.h"

class MenuScene : public CCScene {
 public:
  static MenuScene* node();
  bool init() override;
  void onEnterTransitionDidFinish() override;

  // The title background for the current device: tablet, tall phone (812 points), 568-point phone, other phone.
  static const char* titleBackgroundName();
};
