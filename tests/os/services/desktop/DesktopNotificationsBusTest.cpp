// Desktop notifications through libnotify on a private session bus of our own (dbus-daemon in a temporary folder)
// with a small fake notification server (tests/programs/fake_notification_server): what the server is sent, and
// its "default" action coming back as the reminder that was chosen; and the same server never asked on a machine
// without libnotify.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/Paths.h"
#include "os/foundation/SharedLibrary.h"
#include "os/foundation/UserDefaults.h"
#include "os/services/desktop/DesktopNotifications.h"
#include "tests/support/TestEnvironment.h"

extern char** environ;

namespace {

// A child process with its standard input and output on pipes; stopped by its own id.
class Child {
 public:
  bool start(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (failed) pid_ = 0;
    return !failed;
  }
  // The next line of its output, waiting at most `seconds`.
  std::optional<std::string> readLine(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
      size_t newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{output_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[256];
      ssize_t n = read(output_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  ~Child() {
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

 private:
  pid_t pid_ = 0;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
};

std::vector<std::string> lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) out.push_back(field);
  return out;
}

// A private session bus with the fake server on it, and a data folder of the test's own.
class DesktopNotificationsBus : public ::testing::Test {
 protected:
  void SetUp() override {
    os::setDocumentsDirectory(dir.str());
    os::UserDefaults::resetStandardUserDefaults();
    // The bus listens where the test program's start pointed the session bus (no change of the environment here,
    // where other threads may read it).
    const std::string path = vardle::test::testSessionBusPath();
    ASSERT_FALSE(path.empty()) << "the session bus is not the tests' own";
    std::filesystem::remove(path);
    if (!bus.start({"dbus-daemon", "--session", "--nofork", "--print-address=1", "--address=unix:path=" + path}))
      GTEST_SKIP() << "no dbus-daemon";
    std::optional<std::string> address = bus.readLine(vardle::test::kHungRunSeconds);
    ASSERT_TRUE(address) << "dbus-daemon printed no address";

    record = dir.str() + "/shown.txt";
    ASSERT_TRUE(server.start({os::executableDirectory() + "/fake_notification_server", *address, record,
                              "--invoke-default"}));
    ASSERT_EQ(server.readLine(vardle::test::kHungRunSeconds), std::optional<std::string>("ready"));
  }
  void TearDown() override {
    os::UserDefaults::resetStandardUserDefaults();
    os::setDocumentsDirectory("");
  }

  vardle::test::TempDir dir;
  Child bus;
  Child server;
  std::string record;
};

TEST_F(DesktopNotificationsBus, AFakeServerGetsTheReminderAndItsDefaultActionComesBack) {
  os::DesktopNotifications center(dir.str() + "/reminders.plist", "Vardle", true);
  ASSERT_TRUE(center.serverAvailable());
  std::vector<std::string> chosen;
  center.setActivationHandler([&](const os::DesktopNotifications::Reminder& r) { chosen.push_back(r.body); });

  // Two found due at a start: the latest alone reaches the desktop; the server's click brings it back.
  const double now = 2'000'000'000;
  center.schedule(now - 7200, "Yesterday's hint is waiting");
  center.schedule(now - 60, "A new daily puzzle & a free hint?");
  center.schedule(now + 86400, "Tomorrow");
  bool shown = false;
  std::optional<os::DesktopNotifications::Reminder> missed = center.takeDueAtStart(now, shown);
  ASSERT_TRUE(missed);
  EXPECT_TRUE(shown);
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
       chosen.empty() && std::chrono::steady_clock::now() < end;) {
    center.pumpEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(chosen, std::vector<std::string>{"A new daily puzzle & a free hint?"});
  EXPECT_EQ(center.shownCount(), 0u);
  std::vector<std::string> sent = lines(record);
  ASSERT_EQ(sent.size(), 1u);
  std::vector<std::string> notify = fields(sent[0]);
  ASSERT_EQ(notify.size(), 5u) << sent[0];
  EXPECT_EQ(notify[1], "Vardle");
  EXPECT_EQ(notify[2], "A new daily puzzle & a free hint?");
  EXPECT_EQ(notify[3], "message-new-instant");
  EXPECT_EQ(notify[4], "default");
  EXPECT_EQ(center.pending().size(), 1u);

  // Shown while away, then cancelled: the server is told to close it.
  center.check(now + 86400, false);
  EXPECT_EQ(center.shownCount(), 1u);
  center.cancelAll();
  EXPECT_EQ(center.shownCount(), 0u);
  EXPECT_TRUE(center.pending().empty());
  sent = lines(record);
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
       (sent.empty() || sent.back().rfind("close\t", 0) != 0) && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sent = lines(record);
  }
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(fields(sent[1])[2], "Tomorrow");
  EXPECT_EQ(sent[2], "close\t" + fields(sent[1])[0]);
}

// A machine without libnotify: a server is there but never asked, and the reminders behave as with no server.
TEST_F(DesktopNotificationsBus, WithoutLibnotifyTheServerIsNeverAskedAndRemindersWait) {
  os::SharedLibrary::setFileNameForTesting("libnotify", "libvardle-no-such-notify.so.4");
  vardle::test::LogCapture log;
  os::DesktopNotifications center(dir.str() + "/reminders.plist", "Vardle", true);
  EXPECT_FALSE(center.serverAvailable());
  const double now = 2'000'000'000;
  center.schedule(now - 60, "A new daily puzzle");
  center.schedule(now + 60, "Tomorrow");
  bool shown = true;
  std::optional<os::DesktopNotifications::Reminder> missed = center.takeDueAtStart(now, shown);
  ASSERT_TRUE(missed);
  EXPECT_EQ(missed->body, "A new daily puzzle");
  EXPECT_FALSE(shown) << "the caller shows it its own way";
  center.check(now + 120, false);
  ASSERT_EQ(center.pending().size(), 1u) << "inactive without a server: kept";
  center.pumpEvents();
  EXPECT_EQ(center.shownCount(), 0u);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("cannot load libnotify, going without desktop notifications: "
                                "libvardle-no-such-notify.so.4: cannot open shared object file"),
            std::string::npos)
      << log.lines()[0];
  EXPECT_TRUE(lines(record).empty());

  // The library back, the same centre finds the server and shows what waited.
  os::SharedLibrary::setFileNameForTesting("libnotify", "");
  EXPECT_TRUE(center.serverAvailable());
  center.check(now + 120, false);
  EXPECT_EQ(center.shownCount(), 1u);
  EXPECT_TRUE(center.pending().empty());
}

}  // namespace
