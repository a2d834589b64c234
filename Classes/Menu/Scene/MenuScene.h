#pragma once
// The scene of the menus: the title background for the device, centred in the window (z 0; its image is loaded
// when the scene is first drawn), and above it the multiplex of the sixteen menu pages (z 1, tag 4097), opened on
// the game state's `startMenu`. The main menu and the page opened are made with the scene, every other page when it
// is first needed. Unless this is the application's first start the scene builds the pages' items (a page made
// later builds its own as it is made); on the first start the main menu does that after its entry.

#include "engine/CCScene.h"

class MultiplexMenu;

class MenuScene : public CCScene {
 public:
  static constexpr int64_t kMultiplexTag = 4097;

  static MenuScene* node();
  bool init() override;

  // The multiplex of the running scene (found by tag), or nullptr.
  static MultiplexMenu* runningMultiplex();
  // The title background for the current device: tablet, tall phone (812 points), 568-point phone, other phone.
  static const char* titleBackgroundName();
};
