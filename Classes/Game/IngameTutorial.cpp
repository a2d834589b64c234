#include "Classes/Game/IngameTutorial.h"

#include <atomic>

#include "Classes/AppGlobals/AppGlobals.h"
#include "Classes/Game/Game.h"

namespace {
std::atomic<uint64_t> made{0};
}  // namespace

CCScene* IngameTutorial::scene() {
  ++made;
  // The play scene clears playSelected; the tutorial keeps where the player was heading for its exit.
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  uint64_t heading = globals->playSelected();
  CCScene* scene = Game::scene();
  globals->setPlaySelected(heading);
  return scene;
}

uint64_t IngameTutorial::scenesMade() { return made; }
