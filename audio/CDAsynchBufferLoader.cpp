/*
 * Runs a fixed list of load requests on a worker thread, reporting progress through the sound
 * engine and posting completion at the end.
 */
#include "audio/CDAsynchBufferLoader.h"

#include "audio/CDBufferLoadRequest.h"
#include "audio/CDConfig.h"
#include "audio/CDSoundEngine.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/WorkQueue.h"

bool CDAsynchBufferLoader::init(const std::vector<os::Ref<CDBufferLoadRequest>>& loadRequests,
                                CDSoundEngine* theSoundEngine) {
  _loadRequests = loadRequests;
  _soundEngine = theSoundEngine;
  return true;
}

void CDAsynchBufferLoader::main() {
  // Gives a pool for objects autoreleased on the worker thread.
  os::AutoreleasePool pool;
  _soundEngine->setAsynchLoadProgress(0.0f);
  if (!_loadRequests.empty()) {
    // With four requests, each load adds 0.25.
    float increment = 1.0f / static_cast<float>(_loadRequests.size());
    for (const auto& request : _loadRequests) {
      _soundEngine->loadBuffer(request->soundId(), request->filePath());
      _soundEngine->setAsynchLoadProgress(_soundEngine->asynchLoadProgress() + increment);
    }
  }
  // Progress is set outright, so float rounding cannot leave it short; an empty list goes straight
  // from 0 to 1.
  _soundEngine->setAsynchLoadProgress(1.0f);
  os::NotificationCenter::defaultCenter()->postNotification(kCDN_AsynchLoadComplete);
}

void CDAsynchBufferLoader::start(CDAsynchBufferLoader* loader) {
  // The Ref captured by the lambda keeps the loader alive until main has run, so the caller may
  // release it right after start.
  os::Ref<CDAsynchBufferLoader> held(loader);
  os::WorkQueue::global().post([held] { held->main(); });
}
