// libFuzzer target of what a match peer or the relay can send: the input is read both as one relay message (its
// exact-layout reader) and as a packet of game records (the record walk and every payload reader), whose notices
// and end records then go through the match's checks of the opponent's progress and claims, as the scene takes them.
//
// Built by hand with clang, not by ./check:
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
//         -DVARDLE_SANITIZE=ON -DVARDLE_FUZZ=ON
//   cmake --build build-fuzz -j6 --target fuzz_match_input
//   build-fuzz/fuzz_match_input -max_total_time=300 /tmp/match-corpus

#include <cstdint>
#include <string>

#include "Classes/Match/MatchRules.h"
#include "Classes/Match/PeerMessages.h"
#include "os/foundation/Log.h"
#include "os/services/protocol/MatchProtocol.h"
#include "tests/Classes/Match/EveryPeerReader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  os::setLogSink([](const std::string&) {});
  return 0;
}

namespace {

// Twenty puzzles a pack, of 2 to 17 minimum moves.
struct FuzzCatalog final : match_rules::PuzzleCatalog {
  uint32_t numberOfPuzzlesInPack(int32_t) const override { return 20; }
  uint32_t minimumMovesForPuzzle(int32_t, int32_t puzzle) const override {
    return 2 + static_cast<uint32_t>(puzzle) % 16;
  }
};

// The records as the match scene takes them: notices, then the end records against them.
void takeAsTheOpponent(uint8_t type, const uint8_t* payload, uint32_t length, const uint8_t* record,
                       match_rules::PeerProgress& seen) {
  static const FuzzCatalog catalog;
  MPPuzzles set;
  set.puzzleCount = 5;
  for (int32_t i = 0; i < 5; ++i) {
    set.packs[i] = 4;
    set.puzzles[i] = 3 * i;
  }
  set.time = 300;
  if (type == kPackagePuzzleMoveCount) {
    if (auto notice = readPuzzleMoveCount(payload, length)) match_rules::takeMoveNotice(seen, *notice, set);
  } else if (type == kPackagePuzzleSolved) {
    match_rules::takeSolvedNotice(seen, set, static_cast<double>(record[1]) * 2);
  } else if (type == kPackageGameSolved || type == kPackageGameResult || type == kPackageEndTime) {
    std::optional<MPGameResult> result = readGameResult(payload, length);
    if (!result) return;
    auto claim = type == kPackageGameSolved  ? match_rules::Claim::GameSolved
                 : type == kPackageGameResult ? match_rules::Claim::GameResult
                                              : match_rules::Claim::EndTime;
    // The times seen here come from the record's header bytes the receiver ignores.
    match_rules::ClaimTiming timing;
    timing.elapsed = static_cast<double>(record[1]) * 2;
    timing.sinceReady = timing.elapsed + static_cast<double>(record[2]) / 16;
    if (record[3] & 1) timing.peerStart = static_cast<double>(record[3]) / 8 - 8;
    if (!match_rules::checkClaim(claim, *result, set, seen, catalog, timing)) seen.solved = result->puzzleCurrent;
  }
  if (seen.solved < 0 || seen.solved > set.puzzleCount) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto message = os::decodeMatchMessage(data, size)) {
    // What decodes must encode back to the same bytes.
    std::vector<uint8_t> again = os::encodeMatchMessage(*message);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
  }
  match_rules::PeerProgress seen;
  forEachPeerRecord(data, size, [&seen](uint8_t type, const uint8_t* p, uint32_t n, const uint8_t* record, size_t) {
    if (!isValidPeerRecordSize(type, n)) __builtin_trap();
    readWithEveryPeerReader(p, n);
    takeAsTheOpponent(type, p, n, record, seen);
  });
  return 0;
}
