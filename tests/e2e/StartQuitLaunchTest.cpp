// The built game asked to end (SIGTERM) while its start replays the saves that waited for another program: the
// replay stops and makes nothing, the game ends as a quit ends it (status 0), and the file of those saves is left for
// the next start, which makes them. The start is held inside the replay's first write of its journal (strace delays
// the return of that system call) until the signal is sent: the test waits for the journal to be there, never for a
// guess of time, and then lets the start go on by ending strace, which leaves the game running.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Classes/GameData/Statistics.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/services/KeptWrites.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/TwoGames.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::run;
using vardle::test::shellWord;

std::string readWhole(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(StartQuitLaunch, AQuitDuringTheReplayOfWaitingSavesLeavesThemForTheNextStart) {
  const std::string game = os::executableDirectory() + "/vardle";
  ASSERT_TRUE(fs::exists(game)) << "build the game first: " << game;
  std::string output;
  if (run("command -v strace", output) != 0) GTEST_SKIP() << "strace is not installed (scripts/install-deps installs it)";
  const std::string strace = output.substr(0, output.find('\n'));
  if (run(shellWord(strace) + " -f -qq -o /dev/null -e inject=pwrite64:delay_exit=1 true", output) != 0) {
    GTEST_SKIP() << "strace cannot trace a program here (ptrace not permitted?): " << output;
  }
  vardle::test::TempDir dir;
  const std::string data = dir.str() + "/Documents";
  const std::string users = data + "/users.db";
  const std::string script = dir.str() + "/script.txt";
  std::ofstream(script) << "wait 1\nquit\n";
  auto start = [&] {
    return run("timeout " + std::to_string(vardle::test::kHungRunSeconds) + " " + shellWord(game) +
                   " --headless --no-cloud --data-dir " + shellWord(data) + " --bundle " +
                   shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(script),
               output);
  };
  ASSERT_EQ(start(), 0) << output;

  // A save of a counter that waited for another program at the last quit, as the game keeps it.
  const std::string row =
      vardle::test::sqlText(users, "SELECT rowid FROM statistics WHERE name='moves.count' ORDER BY rowid LIMIT 1");
  ASSERT_FALSE(row.empty());
  const os::KeptStatement& counter = Statistics::keptSaves().front();
  std::optional<std::vector<uint8_t>> kept = os::encodeKeptWrites(
      {{"statistics moves.count", counter.text, {42.0, static_cast<int64_t>(std::atoll(row.c_str())), "moves.count"}}});
  ASSERT_TRUE(kept);
  const std::string waiting = data + "/users.db.waiting";
  ASSERT_TRUE(os::writeFileAtomically(waiting, *kept));

  // The start, held at the replay's first write into the journal of users.db for as long as strace lives. A shell
  // runs the game, writing down its id and then its status (the game outlives strace, whose child it is not).
  const std::string pidFile = dir.str() + "/game.pid";
  const std::string statusFile = dir.str() + "/game.status";
  const std::string log = dir.str() + "/game.log";
  vardle::test::ChildProcess traced;
  ASSERT_TRUE(traced.start({strace, "-f", "-qq", "-o", "/dev/null", "-P", users + "-journal", "-e",
                            "inject=pwrite64,write:delay_exit=" + std::to_string(3600LL * 1000000) + ":when=1",
                            "/bin/sh", "-c", "\"$@\" & echo $! > \"$0.pid\"; wait $!; echo $? > \"$0.status\"",
                            dir.str() + "/game", game, "--headless",
                            "--no-cloud", "--data-dir", data, "--bundle", VARDLE_BUNDLE_DIR, "--script", script},
                           log));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  bool replaying = false;
  while (traced.running() && std::chrono::steady_clock::now() < until) {
    if (fs::exists(users + "-journal") && !readWhole(pidFile).empty()) {
      replaying = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const pid_t pid = static_cast<pid_t>(std::atol(readWhole(pidFile).c_str()));
  ASSERT_TRUE(replaying && pid > 0) << "the start never replayed the waiting save:\n" << readWhole(log);
  // Asked to end while held; strace ended, the game goes on and hears it.
  ::kill(pid, SIGTERM);
  traced.signal(SIGKILL);
  traced.wait(vardle::test::kHungRunSeconds);
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
       readWhole(statusFile).empty() && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(readWhole(statusFile), "0\n") << "ended as a quit ends it:\n" << readWhole(log);
  EXPECT_NE(readWhole(log).find("asked to end during its start"), std::string::npos) << readWhole(log);
  EXPECT_EQ(readWhole(waiting), std::string(kept->begin(), kept->end())) << "left as it was:\n" << readWhole(log);
  EXPECT_FALSE(fs::exists(waiting + ".damaged")) << "a replay stopped by a quit is no damage";
  EXPECT_NE(vardle::test::sqlText(users, "SELECT CAST(value AS INTEGER) FROM statistics WHERE rowid=" + row), "42");

  // The next start makes it.
  ASSERT_EQ(start(), 0) << output;
  EXPECT_EQ(vardle::test::sqlText(users, "SELECT CAST(value AS INTEGER) FROM statistics WHERE rowid=" + row), "42");
  EXPECT_FALSE(fs::exists(waiting)) << output;
}

}  // namespace
