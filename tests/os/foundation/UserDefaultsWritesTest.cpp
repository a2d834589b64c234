// The user defaults' writes: a synchronize hands the values to the file writer and never waits for the disk; a quit
// (the writer settled) waits for them; a caller that must know hears once the file holds them, or that it cannot.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/UserDefaults.h"
#include "tests/support/TestEnvironment.h"

namespace {

// A disk that writes, and one that fails every write.
TEST(UserDefaultsWrites, ASynchronizeWaitsForNoDiskAndAQuitWaitsForIt) {
  for (const bool writes : {true, false}) {
    SCOPED_TRACE(writes ? "a disk that writes" : "a disk that fails");
    vardle::test::TempDir dir;
    const std::string path = (dir.path() / os::UserDefaults::kFileName).string();
    os::FileWriter::setWrite([writes](const std::string& file, const std::vector<uint8_t>& bytes) {
      return writes && os::writeFileAtomically(file, bytes);
    });
    std::atomic<int> failuresTold{0};
    os::UserDefaults::setWriteFailureHandler([&failuresTold] { ++failuresTold; });
    os::UserDefaults defaults(path);
    // The disk stalls: the writer holds what it is handed.
    os::FileWriter::hold(true);
    defaults.setInteger(3, "x");
    EXPECT_TRUE(defaults.synchronize());
    std::optional<bool> heard;
    defaults.synchronize([&heard](bool written) { heard = written; });
    // Both came back with the write still waiting.
    EXPECT_TRUE(os::FileWriter::saves().heldWithWork());
    EXPECT_FALSE(os::fileExists(path));
    os::MainQueue::shared().runPending();
    EXPECT_FALSE(heard.has_value()) << "told before the file was written";

    // The quit: whatever was handed is written (or failed) before it ends, and the caller hears which.
    EXPECT_EQ(os::FileWriter::settle(), writes);
    os::MainQueue::shared().runPending();
    EXPECT_EQ(heard, std::optional<bool>(writes));
    EXPECT_EQ(os::UserDefaults(path).integerForKey("x"), writes ? 3 : 0);
    EXPECT_EQ(failuresTold.load() > 0, !writes);

    // Once on disk, a caller that must know hears at once; after a failure the values are handed again.
    os::FileWriter::setWrite({});
    std::optional<bool> again;
    defaults.synchronize([&again](bool written) { again = written; });
    if (writes) {
      EXPECT_EQ(again, std::optional<bool>(true)) << "nothing left to write, yet not told at once";
    } else {
      EXPECT_FALSE(again.has_value());
      EXPECT_TRUE(os::FileWriter::settle());
      os::MainQueue::shared().runPending();
      EXPECT_EQ(again, std::optional<bool>(true));
    }
    EXPECT_EQ(os::UserDefaults(path).integerForKey("x"), 3);
    os::UserDefaults::setWriteFailureHandler(nullptr);
  }
}

}  // namespace
