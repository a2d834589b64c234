// Every file moved aside as damaged is recorded for the player to be told: by whoever moved it, on any thread, and
// only where the move happened.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "tests/support/FolderShapes.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

class KeptAside : public ::testing::Test {
 protected:
  void SetUp() override { os::clearKeptAsideFiles(); }
  void TearDown() override {
    os::setKeptAsideObserver({});
    os::clearKeptAsideFiles();
  }
  std::string path(const std::string& name) const { return dir_.str() + "/" + name; }
  vardle::test::TempDir dir_;
};

std::vector<std::string> paths(const std::vector<os::KeptAsideFile>& files) {
  std::vector<std::string> out;
  for (const os::KeptAsideFile& file : files) out.push_back(file.path);
  return out;
}

// A file, a pipe and a link are recorded with the name each has now; a second damaged copy of one name too.
TEST_F(KeptAside, EveryMoveIsRecordedWithTheNameItNowHas) {
  std::ofstream(path("profiles.scfg")) << "noise";
  ASSERT_EQ(::mkfifo(path("reminders.plist").c_str(), 0644), 0);
  fs::create_symlink("/nowhere", path("UserDefaults.plist"));
  std::vector<std::string> kept;
  for (const char* name : {"profiles.scfg", "reminders.plist", "UserDefaults.plist"}) {
    kept.push_back(os::keepAside(path(name)));
  }
  std::ofstream(path("profiles.scfg")) << "noise again";
  kept.push_back(os::keepAside(path("profiles.scfg")));
  ASSERT_EQ(kept.back(), path("profiles.scfg.damaged-2"));

  const std::vector<os::KeptAsideFile> files = os::keptAsideFiles();
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(paths(files), (std::vector<std::string>{path("profiles.scfg"), path("reminders.plist"),
                                                    path("UserDefaults.plist"), path("profiles.scfg")}));
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].keptAs, kept[i]);
  EXPECT_EQ(os::keptAsideFiles().size(), 4u) << "reading leaves the list";
  EXPECT_EQ(os::takeKeptAsideFiles().size(), 4u);
  EXPECT_TRUE(os::keptAsideFiles().empty()) << "taking clears it";
}

// Where nothing was there, nothing is told. Where a damaged file could not be moved (every name a damaged copy may
// take is in use), it is recorded all the same, with no kept name: the player learns it was not kept.
TEST_F(KeptAside, AMoveThatDidNotHappenIsRecordedAsNotKept) {
  EXPECT_EQ(os::keepAside(path("missing.scfg")), "");
  EXPECT_TRUE(os::keptAsideFiles().empty());
  std::ofstream(path("retention.scfg")) << "noise";
  vardle::test::takeEveryKeptName(path("retention.scfg"), os::kMaxKeptAside);
  EXPECT_EQ(os::keepAside(path("retention.scfg")), "");
  const std::vector<os::KeptAsideFile> files = os::keptAsideFiles();
  ASSERT_EQ(paths(files), std::vector<std::string>{path("retention.scfg")});
  EXPECT_EQ(files[0].keptAs, "");
  EXPECT_TRUE(fs::is_regular_file(path("retention.scfg"))) << "left where it was";
}

// A file too large to be read is kept aside by the reader itself: recorded the same way.
TEST_F(KeptAside, AFileTooLargeToReadIsRecorded) {
  std::ofstream(path("multiplayer.dat")) << std::string(100, 'x');
  std::vector<uint8_t> bytes;
  EXPECT_EQ(os::readOrKeepAside(path("multiplayer.dat"), bytes, 10), os::ReadStatus::TooLarge);
  EXPECT_EQ(paths(os::keptAsideFiles()), std::vector<std::string>{path("multiplayer.dat")});
}

// Files kept aside on several threads at once (a cloud read beside the main thread's): each recorded once, and the
// observer hears of each on the thread that kept it.
TEST_F(KeptAside, ThreadsKeepingFilesAsideAtOnceAreEachRecorded) {
  constexpr int kThreads = 4, kFilesEach = 10;
  std::atomic<int> heard{0};
  std::atomic<bool> onOtherThread{true};
  const std::thread::id main = std::this_thread::get_id();
  os::setKeptAsideObserver([&] {
    ++heard;
    if (std::this_thread::get_id() == main) onOtherThread = false;
  });
  for (int t = 0; t < kThreads; ++t) {
    for (int f = 0; f < kFilesEach; ++f) std::ofstream(path("doc-" + std::to_string(t) + "-" + std::to_string(f))) << "x";
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int f = 0; f < kFilesEach; ++f) os::keepAside(path("doc-" + std::to_string(t) + "-" + std::to_string(f)));
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> recorded = paths(os::takeKeptAsideFiles());
  std::sort(recorded.begin(), recorded.end());
  EXPECT_EQ(recorded.size(), size_t{kThreads * kFilesEach});
  EXPECT_EQ(std::unique(recorded.begin(), recorded.end()), recorded.end());
  EXPECT_EQ(heard.load(), kThreads * kFilesEach);
  EXPECT_TRUE(onOtherThread.load());
}

// A folder that keeps failing (a cloud folder full of damaged documents) cannot grow the list without bound; what
// lies beyond it is still moved aside.
TEST_F(KeptAside, TheListIsBounded) {
  const size_t files = os::kMaxKeptAsideRecords + 5;
  for (size_t i = 0; i < files; ++i) {
    std::ofstream(path("doc-" + std::to_string(i))) << "x";
    ASSERT_NE(os::keepAside(path("doc-" + std::to_string(i))), "");
  }
  EXPECT_EQ(os::keptAsideFiles().size(), os::kMaxKeptAsideRecords);
}

}  // namespace
