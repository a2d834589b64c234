#pragma once
// Every payload reader of the game records on one payload: what the record-walk tests and the fuzzer run.

#include <cstdint>

#include "Classes/Match/PeerMessages.h"

inline void readWithEveryPeerReader(const uint8_t* payload, uint32_t length) {
  readPlayerInfo(payload, length);
  readMaxBetHints(payload, length);
  readLotPuzzles(payload, length);
  readPuzzleMoveCount(payload, length);
  readPreview(payload, length);
  readGameResult(payload, length);
  readPuzzles(payload, length);
  readAlive(payload, length);
  readRelayStart(payload, length);
}
