#pragma once
// What the save-storage tests share: a temporary documents folder and cloud container, a merging delegate that
// records its calls, and pumping the main queue until the background work has settled (bounded against a hang).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Classes/Storage/StorageDelegate.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/foundation/WorkQueue.h"
#include "os/services/cloud/CloudContainer.h"
#include "tests/support/TestEnvironment.h"

namespace storage_test {

using storage::Bytes;
using storage::Data;

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline std::string textOf(const Data& data) { return data ? std::string(data->begin(), data->end()) : "<nil>"; }

// Pumps the main queue until `done` holds, or until nothing is left to run; false after the time limit, which only
// ends a run that hangs.
template <class Done>
bool pumpUntil(Done done, double seconds = vardle::test::kHungRunSeconds) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int idleRounds = 0;
  while (std::chrono::steady_clock::now() < limit) {
    if (done()) return true;
    size_t ran = os::MainQueue::shared().runPending();
    if (ran == 0) {
      os::WorkQueue::global().waitUntilIdle();
      // Saves handed to the file writer tell their end on the main queue (a sign-in waits for its owner's), and so do
      // the match files' (the match record's), unless a test holds that queue.
      os::FileWriter::Queue& saves = os::FileWriter::saves();
      saves.waitFor(saves.lastHanded(), seconds);
      os::FileWriter::Queue& matchFiles = os::FileWriter::matchFiles();
      if (!matchFiles.heldWithWork()) matchFiles.waitFor(matchFiles.lastHanded(), seconds);
      if (os::MainQueue::shared().pendingCount() == 0 && ++idleRounds > 3) return done();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      idleRounds = 0;
    }
  }
  return false;
}
inline bool settle() {
  return pumpUntil([] { return false; }) || os::MainQueue::shared().pendingCount() == 0;
}

// Merges by joining the texts "current+other" (so the order of merges shows), and records every call.
struct JoiningDelegate : StorageDelegate {
  std::vector<std::string> calls;  // "fileName:current|other"
  Data storage(LocalStorage*, const std::string& fileName, const Data& current, const Data& other) override {
    calls.push_back(fileName + ":" + textOf(current) + "|" + textOf(other));
    if (!current) return other;
    if (!other) return current;
    Bytes joined = *current;
    joined.push_back('+');
    joined.insert(joined.end(), other->begin(), other->end());
    return joined;
  }
};

class StorageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    os::setDocumentsDirectory(documents_.str());
    os::CloudContainer::failNextWrites(0);
  }
  void TearDown() override {
    settle();
    os::CloudContainer::failNextWrites(0);
    os::CloudContainer::setRoot("");
    os::setDocumentsDirectory("");
  }
  // The container's Documents folder is there from the start, as after another device's first write: the tests
  // put files in it directly.
  void useContainer() {
    os::CloudContainer::setRoot(container_.str());
    os::createDirectories(container_.str() + "/Documents");
  }
  std::string local(const std::string& name) const { return documents_.str() + "/" + name; }
  std::string cloud(const std::string& name) const { return container_.str() + "/Documents/" + name; }
  static Bytes read(const std::string& path) {
    Bytes bytes;
    os::readFile(path, bytes);
    return bytes;
  }

  vardle::test::TempDir documents_;
  vardle::test::TempDir container_;
  JoiningDelegate delegate_;
};

}  // namespace storage_test
