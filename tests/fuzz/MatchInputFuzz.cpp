// libFuzzer target of what a match peer or the relay can send: the input is read both as one relay message (its
// exact-layout reader) and as a packet of game records (the record walk and every payload reader).
//
// Built by hand with clang, not by ./check:
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
//         -DVARDLE_SANITIZE=ON -DVARDLE_FUZZ=ON
//   cmake --build build-fuzz -j6 --target fuzz_match_input
//   build-fuzz/fuzz_match_input -max_total_time=300 /tmp/match-corpus

#include <cstdint>
#include <string>

#include "Classes/Multiplayer/PeerMessages.h"
#include "os/Log.h"
#include "os/MatchProtocol.h"
#include "tests/Classes/Multiplayer/EveryPeerReader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  os::setLogSink([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto message = os::decodeMatchMessage(data, size)) {
    // What decodes must encode back to the same bytes.
    std::vector<uint8_t> again = os::encodeMatchMessage(*message);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
  }
  forEachPeerRecord(data, size, [](uint8_t type, const uint8_t* p, uint32_t n, const uint8_t*, size_t) {
    if (!isValidPeerRecordSize(type, n)) __builtin_trap();
    readWithEveryPeerReader(p, n);
  });
  return 0;
}
