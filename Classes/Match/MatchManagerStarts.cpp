// Match manager: the plays the relay starts. Where MATCHED says the relay starts each play of the pair, the play scene
// says READY as its start is complete and begins its play on the relay's START, one moment of the relay's for both
// sides, so that no side's start on the relay's clock is of its own choosing.

#include <cstdint>

#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchManagerDelegate.h"
#include "os/foundation/Log.h"

bool MatchManager::sendReady() {
  if (!relayStartsPlays_ || !isConnect() || !services_.matchService) return false;
  if (mustWaitForWrites()) {
    // In order with the records, once the notes handed before it are on disk (MatchManagerWrites.cpp).
    waitingSends_.push_back({matchFileWriter().lastHanded(), {}});
    return true;
  }
  return services_.matchService->sendReady();
}

bool MatchManager::sendReadyNow() {
  if (!relayStartsPlays_ || !isConnect() || !services_.matchService || !services_.matchService->sendReady()) {
    os::log("Match: READY could not go to the relay");
    return false;
  }
  return true;
}

void MatchManager::matchServiceStart(uint64_t match, uint32_t startMs) {
  if (!isConnect() || match != matchId_) return;
  // After the records that came before it: the play starts on what the scene had taken by then.
  const uint64_t generation = matchGeneration_;
  dispatch(0, [this, generation, startMs] {
    if (generation != matchGeneration_ || !isConnect()) return;
    os::log("MatchManager: the relay started the play at %.3f s of its match clock", startMs / 1000.0);
    if (delegate_) delegate_->matchRelayStart(startMs / 1000.0);
  });
}
