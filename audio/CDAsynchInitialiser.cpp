/*
 * The background work is just the first call to CDAudioManager::sharedManager, which builds the
 * manager under its class lock.
 */
#include "audio/CDAsynchInitialiser.h"

#include "audio/CDAudioManager.h"
#include "os/foundation/WorkQueue.h"

void CDAsynchInitialiser::main() {
  os::AutoreleasePool pool;
  CDAudioManager::sharedManager();
}

void CDAsynchInitialiser::start(CDAsynchInitialiser* initialiser) {
  os::Ref<CDAsynchInitialiser> held(initialiser);
  os::WorkQueue::global().post([held] { held->main(); });
}
