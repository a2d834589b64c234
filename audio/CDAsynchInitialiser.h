#pragma once
// Creates the shared audio manager on a background thread (see CDAudioManager::initAsynchronously).

#include "os/foundation/Object.h"

class CDAsynchInitialiser : public os::Object {
 public:
  bool init() { return true; }
  void main();
  // Runs main() of the initialiser on the global work queue, keeping it alive meanwhile.
  static void start(CDAsynchInitialiser* initialiser);
};
