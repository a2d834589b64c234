#pragma once
// The first-run tutorial scene. Until its lessons are written the tutorial opens the play scene on the profile's
// current puzzle.

#include <cstdint>

class CCScene;

class IngameTutorial {
 public:
  static CCScene* scene();
  // How many tutorial scenes this process has made (the menus' tests read it).
  static uint64_t scenesMade();
};
