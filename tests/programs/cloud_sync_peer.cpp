// One of two game instances sharing a cloud container, for the two-process test: saves its own statistics file
// again and again through the cloud storage (each save merging with what the container holds by then), so that
// writes of the two instances meet. Peer K owns the best-move cells c with c % 2 == K of pack 0 and counter K;
// in round r it writes best moves of 100 - r and counter values of r + 1, and 1000 * K + r into "moves.count".
//
//   cloud_sync_peer DATA_DIR CLOUD_DIR K ROUNDS
// Exit status 0 when every save was written.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Classes/Storage/StorageController.h"
#include "Classes/Storage/iCloudStorage.h"
#include "os/CloudContainer.h"
#include "os/MainQueue.h"
#include "os/Object.h"
#include "os/Paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

void u32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A version-102 statistics file: 6 packs of 8 cells, 27 counters, one daily block of 8 cells, a login record.
Bytes statisticsFile(int peer, int round) {
  Bytes out = StorageController::header("_VDMS", 102);
  u32(out, 6);
  for (int pack = 0; pack < 6; ++pack) {
    for (int mode = 0; mode < 2; ++mode) {
      u32(out, 32);
      for (int c = 0; c < 8; ++c) u32(out, pack == 0 && mode == 0 && c % 2 == peer ? 100 - round : 0);
    }
  }
  u32(out, 216);
  for (int i = 0; i < 27; ++i) {
    double value = i == peer ? round + 1 : i == 19 ? 1000.0 * peer + round : 0;
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    u32(out, static_cast<uint32_t>(bits));
    u32(out, static_cast<uint32_t>(bits >> 32));
  }
  u32(out, 1);
  u32(out, 32);
  for (int c = 0; c < 8; ++c) u32(out, 0);
  for (int i = 0; i < 4; ++i) u32(out, 0);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s DATA_DIR CLOUD_DIR K ROUNDS\n", argv[0]);
    return 2;
  }
  os::AutoreleasePool pool;
  os::setDocumentsDirectory(argv[1]);
  os::CloudContainer::setRoot(argv[2]);
  int peer = std::atoi(argv[3]);
  int rounds = std::atoi(argv[4]);

  StorageController* merger = StorageController::sharedStorageController();
  os::Ref<iCloudStorage> storage;
  storage.adopt(os::createOwned<iCloudStorage>([&](iCloudStorage* s) { return s->initWithDelegate(merger); }));
  int failures = 0;
  for (int round = 0; round < rounds; ++round) {
    bool done = false;
    storage->saveFile(StorageController::kStatisticsFileName, statisticsFile(peer, round), [&](const auto& written) {
      if (!written) ++failures;
      done = true;
    });
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < limit) {
      if (os::MainQueue::shared().runPending() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!done) {
      std::fprintf(stderr, "peer %d: round %d did not complete\n", peer, round);
      return 1;
    }
  }
  if (failures) std::fprintf(stderr, "peer %d: %d saves not written\n", peer, failures);
  return failures == 0 ? 0 : 1;
}
