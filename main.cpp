// The game: the application loop with AppController as its delegate.
//   vardle [--headless] [--device NAME] [--data-dir DIR] [--bundle DIR] [--script FILE] [--cloud-dir DIR]
//          [--no-cloud] [--player-id ID] [--player-name NAME] [--player-photo PNG] [--start-scene play]

#include "Classes/AppController.h"
#include "os/App.h"
#include "os/Object.h"

int main(int argc, char** argv) {
  os::AutoreleasePool pool;
  return os::App::main(argc, argv, [] { return new AppController(); });
}
