// One of two game instances sharing a cloud container, for the two-process test: saves its own statistics file
// again and again through the cloud storage (each save merging with what the container holds by then), so that
// writes of the two instances meet. Peer K owns the best-move cells c with c % 2 == K of pack 0 and counter K;
// in round r it writes best moves of 100 - r and counter values of r + 1, and 1000 * K + r into "moves.count".
//
//   cloud_sync_peer DATA_DIR CLOUD_DIR K ROUNDS
// Exit status 0 when every save was written.
//
// For the kill loop (tests/programs/cloud_kill_loop.sh), two more forms:
//   cloud_sync_peer --churn DATA_DIR CLOUD_DIR   saves without end until killed: the statistics file through the
//       cloud storage, and "vdms_tagged.dat" straight into the container, whose content names the generation it
//       is written as (every third write from a stale generation, so that versions and conflicts come up);
//   cloud_sync_peer --check DATA_DIR CLOUD_DIR   starts as the game does (the clean-up of cut writes), then checks
//       that every file of the container unseals, that the tagged document and its record agree, and that no
//       temporary or staged write is left. Exit status 0 when all holds; what does not is printed.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Classes/Storage/StorageController.h"
#include "Classes/Storage/StorageSecure.h"
#include "Classes/Storage/iCloudStorage.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Object.h"
#include "os/foundation/Paths.h"
#include "os/services/cloud/CloudContainer.h"
#include "tests/support/TestEnvironment.h"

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

constexpr const char* kTagged = "vdms_tagged.dat";

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Pumps the main queue until `done` holds; false only past the ceiling of a hung run.
template <class Done>
bool pump(Done done) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  while (!done() && std::chrono::steady_clock::now() < limit) {
    if (os::MainQueue::shared().runPending() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return done();
}

int churn(iCloudStorage* storage) {
  std::string tagged = os::CloudContainer::documentsDirectory() + "/" + kTagged;
  for (int round = 0;; ++round) {
    bool done = false;
    storage->saveFile(StorageController::kStatisticsFileName, statisticsFile(0, round % 100),
                      [&](const auto&) { done = true; });
    if (!pump([&] { return done; })) return 1;
    os::CloudContainer::Document document;
    os::CloudContainer::read(tagged, document);
    int64_t base = round % 3 == 2 && document.generation > 0 ? document.generation - 1 : document.generation;
    // Written under the lock after this read: installed as generation + 1 whether stale or not.
    std::string content = std::to_string(document.generation + 1);
    os::CloudContainer::write(tagged, StorageSecure::encodeWithData(bytesOf(content)), base,
                              document.exists ? os::CloudContainer::SaveMode::Overwrite
                                              : os::CloudContainer::SaveMode::Create);
    if (round % 5 == 4) {
      for (const auto& version : os::CloudContainer::unresolvedVersions(tagged)) os::CloudContainer::markResolved(version);
      if (round % 10 == 9) os::CloudContainer::removeOtherVersions(tagged);
    }
  }
}

int check(const std::string& cloud) {
  namespace fs = std::filesystem;
  auto saveFile = [](const std::string& name) { return name.starts_with("vdms_"); };
  os::CloudContainer::removeInterruptedWrites(saveFile);
  int faults = 0;
  auto fault = [&](const std::string& what) {
    std::printf("%s\n", what.c_str());
    ++faults;
  };
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(cloud, error)) {
    std::string name = entry.path().filename().string();
    std::string folder = entry.path().parent_path().filename().string();
    if (name.size() > 7 && name[name.size() - 7] == '.' && name.find(".unresolved") == std::string::npos)
      fault("temporary left: " + entry.path().string());
    if (entry.path().string().find("/.staged/") != std::string::npos && entry.is_regular_file())
      fault("staged write left: " + entry.path().string());
    if (!entry.is_regular_file() || name == os::CloudContainer::kLockName || folder == ".meta") continue;
    if (folder == "Documents" && !fs::exists(fs::path(cloud) / ".meta" / name))
      fault("document without its record: " + entry.path().string());
    Bytes bytes;
    os::readFile(entry.path().string(), bytes);
    if (!StorageSecure::decodeWithData(bytes)) fault("does not unseal: " + entry.path().string());
  }
  os::CloudContainer::Document document;
  if (os::CloudContainer::read(os::CloudContainer::documentsDirectory() + "/" + kTagged, document)) {
    std::optional<Bytes> plain = StorageSecure::decodeWithData(document.bytes);
    std::string content = plain ? std::string(plain->begin(), plain->end()) : "<damaged>";
    if (content != std::to_string(document.generation))
      fault("tagged document holds generation " + content + ", its record says " + std::to_string(document.generation));
  }
  return faults == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && (std::strcmp(argv[1], "--churn") == 0 || std::strcmp(argv[1], "--check") == 0)) {
    os::AutoreleasePool pool;
    os::setDocumentsDirectory(argv[2]);
    os::CloudContainer::setRoot(argv[3]);
    if (std::strcmp(argv[1], "--check") == 0) return check(argv[3]);
    StorageController* merger = StorageController::sharedStorageController();
    os::Ref<iCloudStorage> storage;
    storage.adopt(os::createOwned<iCloudStorage>([&](iCloudStorage* s) { return s->initWithDelegate(merger); }));
    return churn(storage.get());
  }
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
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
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
