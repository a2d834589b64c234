#pragma once
// Loads a list of files into given sound ids on a background thread, raising the engine's load progress in equal
// steps to exactly 1.0 and then posting "kCDN_AsynchLoadComplete" (no object) on that thread, whether or not the
// single loads worked: callers check each id with the engine's validateBufferId afterwards.

#include <vector>

#include "os/foundation/Object.h"

class CDBufferLoadRequest;
class CDSoundEngine;

class CDAsynchBufferLoader : public os::Object {
 public:
  bool init(const std::vector<os::Ref<CDBufferLoadRequest>>& loadRequests, CDSoundEngine* theSoundEngine);

  // The work; runs on the loader's thread.
  void main();

  // Runs main() of the loader on the global work queue, keeping the loader (and through it the engine) alive.
  static void start(CDAsynchBufferLoader* loader);

 private:
  std::vector<os::Ref<CDBufferLoadRequest>> _loadRequests;
  os::Ref<CDSoundEngine> _soundEngine;
};
