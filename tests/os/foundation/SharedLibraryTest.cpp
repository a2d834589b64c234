// Libraries opened when first used: a library that is there (zlib, by its soname), one that is missing and one
// that lacks a function, each answered once with one log line; the test names; many threads asking at once.

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/SharedLibrary.h"
#include "tests/support/TestEnvironment.h"

namespace {

using vardle::test::LogCapture;

// File names are tried in order: the first does not exist, and libz.so.1 opens. Each symbol name
// is paired with the address of a function pointer that load fills.
TEST(SharedLibrary, OpensBySonameAndFillsEverySlot) {
  decltype(&zlibVersion) version = nullptr;
  decltype(&compressBound) bound = nullptr;
  os::SharedLibrary zlib("zlib", "compression", {"libvardle-no-such-library.so.0", "libz.so.1"},
                         {{"zlibVersion", &version}, {"compressBound", &bound}});
  LogCapture log;
  // The capture starts after construction, so only lines written by load count.
  ASSERT_TRUE(zlib.load()) << (log.lines().empty() ? "" : log.lines()[0]);
  EXPECT_TRUE(log.lines().empty()) << "a later name that opens is no failure";
  ASSERT_NE(version, nullptr);
  ASSERT_NE(bound, nullptr);
  EXPECT_STREQ(version(), zlibVersion());
  EXPECT_EQ(bound(1000), compressBound(1000));
  // A library that already loaded answers true again.
  EXPECT_TRUE(zlib.load());
}

// One failing case: the name used for output, the file names tried, the second symbol asked for,
// and text expected in the log line.
struct Missing {
  const char* what;
  std::vector<std::string> fileNames;
  const char* lastFunction;
  const char* loaderWords;  // what dlerror() says
};

// Makes googletest print a case by its name instead of its raw bytes.
void PrintTo(const Missing& missing, std::ostream* out) { *out << missing.what; }

class SharedLibraryMissing : public ::testing::TestWithParam<Missing> {};

// Each failing case must return false and write one line naming the library and the feature it
// goes without, plus the loader's message. It must leave both slots null even when zlibVersion was
// found, and a second load must add no line.
TEST_P(SharedLibraryMissing, AnswersUnavailableWithOneLineAndLeavesTheSlotsEmpty) {
  const Missing& missing = GetParam();
  decltype(&zlibVersion) version = nullptr;
  void (*last)() = nullptr;
  os::SharedLibrary library("zlib", "compression", missing.fileNames,
                            {{"zlibVersion", &version}, {missing.lastFunction, &last}});
  LogCapture log;
  EXPECT_FALSE(library.load());
  ASSERT_EQ(log.lines().size(), 1u);
  const std::string& line = log.lines()[0];
  EXPECT_NE(line.find("cannot load zlib, going without compression"), std::string::npos) << line;
  EXPECT_NE(line.find(missing.loaderWords), std::string::npos) << line;
  EXPECT_EQ(version, nullptr) << "a function found before the missing one is not handed out";
  EXPECT_EQ(last, nullptr);
  EXPECT_FALSE(library.load());
  EXPECT_EQ(log.lines().size(), 1u) << "said once";
}

// NoneOfTheNames expects the loader message for the first name tried, not the last. NoFunction
// opens the real libz.so.1 but asks for a symbol it lacks.
INSTANTIATE_TEST_SUITE_P(
    Cases, SharedLibraryMissing,
    ::testing::Values(
        Missing{"NoFile",
                {"libvardle-no-such-library.so.0"},
                "compressBound",
                "libvardle-no-such-library.so.0: cannot open shared object file"},
        Missing{"NoneOfTheNames",
                {"libvardle-no-such-library.so.0", "libvardle-no-such-library.so.1"},
                "compressBound",
                "libvardle-no-such-library.so.0: cannot open shared object file"},
        Missing{"NoFunction", {"libz.so.1"}, "vardle_no_such_function", "undefined symbol: vardle_no_such_function"}),
    [](const ::testing::TestParamInfo<Missing>& info) { return std::string(info.param.what); });

// Once the test name points to a missing file, the already loaded library reports false on both
// calls, with one line between them. Setting the name to empty restores libz.so.1, and loading
// succeeds again without a new line.
TEST(SharedLibrary, ATestNameStandsForTheLibraryUntilItIsCleared) {
  decltype(&zlibVersion) version = nullptr;
  os::SharedLibrary zlib("vardle-test-zlib", "compression", {"libz.so.1"}, {{"zlibVersion", &version}});
  ASSERT_TRUE(zlib.load());
  LogCapture log;
  os::SharedLibrary::setFileNameForTesting("vardle-test-zlib", "libvardle-no-such-library.so.0");
  EXPECT_FALSE(zlib.load());
  EXPECT_FALSE(zlib.load());
  EXPECT_EQ(log.lines().size(), 1u);
  os::SharedLibrary::setFileNameForTesting("vardle-test-zlib", "");
  EXPECT_TRUE(zlib.load());
  EXPECT_STREQ(version(), zlibVersion());
  EXPECT_EQ(log.lines().size(), 1u);
}

// Eight threads call load at once. When the library is present, every call returns true and none
// sees an empty slot, so slots are filled before any true is returned. When it is missing, every
// call returns false and one line is written in total.
TEST(SharedLibrary, ThreadsAskingAtOnceGetOneAnswerAndOneLine) {
  for (bool there : {true, false}) {
    SCOPED_TRACE(there ? "there" : "missing");
    decltype(&zlibVersion) version = nullptr;
    os::SharedLibrary library("zlib", "compression", {there ? "libz.so.1" : "libvardle-no-such-library.so.0"},
                              {{"zlibVersion", &version}});
    LogCapture log;
    std::atomic<int> loaded{0};
    std::atomic<bool> sawEmptySlot{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        if (library.load()) {
          ++loaded;
          if (!version) sawEmptySlot = true;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(loaded, there ? 8 : 0);
    EXPECT_FALSE(sawEmptySlot);
    EXPECT_EQ(log.lines().size(), there ? 0u : 1u);
  }
}

}  // namespace
