// The game: the application loop with AppController as its delegate.
//   vardle [--headless] [--device NAME] [--data-dir DIR] [--bundle DIR] [--script FILE] [--cloud-dir DIR]
//          [--no-cloud] [--player-id ID] [--player-name NAME] [--player-photo PNG] [--start-scene play] ...
// (--help lists them all, and the script commands, the game's own "solve" and "waitfor" among them)

#include <cstdio>
#include <cstdlib>

#include "Classes/App/AppController.h"
#include "Classes/App/RefusedStart.h"
#include "Classes/App/ScriptCommands.h"
#include "Classes/App/Splash.h"
#include "audio/CDSoundEngine.h"
#include "os/app/App.h"
#include "os/foundation/Heap.h"
#include "os/foundation/Object.h"

int main(int argc, char** argv) {
  // Freed memory stays in the process: frames and texture loads reuse it instead of faulting fresh pages in.
  os::keepFreedHeap();
  os::AutoreleasePool pool;
  registerScriptCommands();
  os::App::setLaunchResources(Splash::launchResources());
  os::App::setRefusedStartDelegate([](const os::FolderRefusal& refusal) { return new RefusedStart(refusal); });
  int status = os::App::main(argc, argv, [] { return new AppController(); });
  if (CDSoundEngine::closeAbandoned()) {
    // The audio library still waits on its mixer: its own teardown at exit would wait there too.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
