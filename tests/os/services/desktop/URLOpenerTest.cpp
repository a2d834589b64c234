#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/services/desktop/URLOpener.h"
#include "tests/support/FolderShapes.h"
#include "tests/support/TestEnvironment.h"

namespace {

class URLOpenerTest : public ::testing::Test {
 protected:
  // The recorded list is cleared before each test, and all three settings are reset after it, so
  // one test's requests never show up in the next.
  void SetUp() override { os::URLOpener::clearRecorded(); }
  void TearDown() override {
    os::URLOpener::setLauncher(nullptr);
    os::URLOpener::setRecording(false);
    os::URLOpener::clearRecorded();
  }
};

TEST_F(URLOpenerTest, AcceptsOnlyWebAddresses) {
  struct Case {
    const char* url;
    bool web;
  };
  // The scheme is matched without regard to case and needs a host after "//". A space, a newline
  // or a leading dash rejects the whole address rather than being encoded.
  const Case cases[] = {
      {"https://example.org/share?text=a%20b", true},
      {"http://example.org", true},
      {"HTTPS://example.org/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mailto:a@example.org", false},
      {"https:/example.org", false},
      {"https://", false},
      {"https:///path", false},
      {"https://example.org/a b", false},
      {"https://example.org/\n--help", false},
      {"-https://example.org", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(os::URLOpener::isWebURL(c.url), c.web) << c.url;
  EXPECT_TRUE(os::URLOpener::isMailURL("mailto:a@example.org?subject=Hi%20there"));
  EXPECT_FALSE(os::URLOpener::isMailURL("https://example.org"));
  // A mail address may carry a percent-encoded query, but a raw space in it is refused just as in
  // a web address.
  EXPECT_FALSE(os::URLOpener::isMailURL("mailto:a@example.org?body=a b"));
}

TEST_F(URLOpenerTest, ComponentsKeepOnlyUnreservedBytes) {
  EXPECT_EQ(os::URLOpener::encodeComponent("a-Z_0.9~"), "a-Z_0.9~");
  // Only letters, digits and -_.~ survive. Each other byte becomes % and two uppercase hex digits,
  // so the space becomes %20 and '%' itself becomes %25.
  EXPECT_EQ(os::URLOpener::encodeComponent("a b&c=d?e#f+g/h%"), "a%20b%26c%3Dd%3Fe%23f%2Bg%2Fh%25");
  // A multibyte UTF-8 character is encoded byte by byte, giving three escapes here.
  EXPECT_EQ(os::URLOpener::encodeComponent("\xE0\xB8\x81"), "%E0%B8%81");
  EXPECT_EQ(os::URLOpener::encodeComponent(""), "");
}

TEST_F(URLOpenerTest, RecordingStartsNothingAndKeepsTheRequests) {
  os::URLOpener::setRecording(true);
  EXPECT_TRUE(os::URLOpener::open("https://example.org/one"));
  EXPECT_TRUE(os::URLOpener::openMail("mailto:a@example.org"));
  // A refused address is not recorded, and neither is a web address handed to openMail, so
  // recorded() holds just the two accepted requests, in order.
  EXPECT_FALSE(os::URLOpener::open("ftp://example.org/"));
  EXPECT_FALSE(os::URLOpener::openMail("https://example.org/"));
  EXPECT_EQ(os::URLOpener::recorded(), (std::vector<std::string>{"https://example.org/one", "mailto:a@example.org"}));
}

TEST_F(URLOpenerTest, LauncherGetsTheAddressAsOneArgumentAndItsAnswerIsPassedOn) {
  std::vector<std::vector<std::string>> calls;
  bool answer = true;
  // The lambda captures `answer` by reference, so flipping it between calls shows that open()
  // returns whatever the launcher returns.
  os::URLOpener::setLauncher([&](const std::vector<std::string>& argv) {
    calls.push_back(argv);
    return answer;
  });
  EXPECT_TRUE(os::URLOpener::open("https://example.org/a?b=c&d=e;f"));
  answer = false;
  EXPECT_FALSE(os::URLOpener::open("https://example.org/x"));
  ASSERT_EQ(calls.size(), 2u);
  // The URL reaches the launcher unchanged as a single element after the program name, with its &
  // and ; intact.
  EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-open", "https://example.org/a?b=c&d=e;f"}));
  EXPECT_EQ(calls[1][1], "https://example.org/x");
}

// Stand-in openers on PATH write the arguments they were given to a file. The opener is asked in a child process
// whose PATH holds only their folder: the test program's own environment never changes while threads run.
class URLOpenerSpawnTest : public URLOpenerTest {
 protected:
  void SetUp() override {
    URLOpenerTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("urlopener-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    URLOpenerTest::TearDown();
  }
  // Whether the opener took the address, asked with only the stand-ins on PATH.
  bool open(const std::string& url) {
    // The child returns 0 when open() succeeded and -1 when it did not end, so any other status
    // counts as a refusal.
    const int answer = vardle::test::inChildWithEnvironment({{"PATH", dir_.c_str()}}, [&] {
      return os::URLOpener::open(url);
    });
    EXPECT_NE(answer, -1) << "the child did not end";
    return answer == 0;
  }
  void writeOpener(const std::string& name) {
    std::filesystem::path file = dir_ / name;
    // The script writes to args.tmp and then renames it to args, so the polling reader never sees
    // half a file. It calls mv by full path because PATH holds only dir_.
    std::ofstream(file) << "#!/bin/sh\nprintf '%s|' \"$@\" > \"" << (dir_ / "args.tmp").string() << "\"\n/bin/mv \""
                        << (dir_ / "args.tmp").string() << "\" \"" << (dir_ / "args").string() << "\"\n";
    chmod(file.c_str(), 0755);
  }
  std::string waitForArguments() {
    // The opener may still be running after open() returns, so this polls every 10 ms until the
    // time limit and answers "" if no file appears.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds); std::chrono::steady_clock::now() < end;) {
      std::ifstream in(dir_ / "args");
      if (in) {
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }
  std::filesystem::path dir_;
};

TEST_F(URLOpenerSpawnTest, StartsXdgOpenWithTheAddressAsItsOneArgumentAndNoShell) {
  writeOpener("xdg-open");
  // The address is full of shell syntax. Getting it back verbatim, with no file x created, shows
  // that no shell parsed it.
  std::string url = "https://example.org/$(touch%20x);echo`id`";
  ASSERT_TRUE(open(url));
  EXPECT_EQ(waitForArguments(), url + "|");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
}

TEST_F(URLOpenerSpawnTest, FallsBackToGioAndFailsWhenNeitherExists) {
  // With the folder empty, neither xdg-open nor gio is found, so open() fails. Once gio exists it
  // is called with "open" before the address.
  EXPECT_FALSE(open("https://example.org/"));
  writeOpener("gio");
  ASSERT_TRUE(open("https://example.org/"));
  EXPECT_EQ(waitForArguments(), "open|https://example.org/|");
}

}  // namespace
