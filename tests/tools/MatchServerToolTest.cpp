// The relay program: started on port 0, it prints the port it took, serves a game and ends on SIGTERM, saying
// goodbye to the games still linked.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "os/foundation/Paths.h"
#include "os/services/match/MatchService.h"
#include "tests/support/TestEnvironment.h"

extern char** environ;

namespace {

TEST(MatchServerToolTest, StartsOnAnEphemeralPortAndStopsOnSigterm) {
  std::string program = os::executableDirectory() + "/vardle-match-server";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const char* argv[] = {program.c_str(), "--listen", "127.0.0.1:0", "--print-port", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n' && line.size() < 8) line += c;
  close(out[0]);
  int port = std::atoi(line.c_str());
  EXPECT_GT(port, 0) << line;

  // The link is lost here only by the relay's goodbye: its time-out lies beyond the ceiling of the waits, which
  // only ends a run that hangs (a busy machine may take seconds to schedule the relay).
  constexpr double kCeiling = vardle::test::kHungRunSeconds;
  os::EnetMatchService::Options options;
  options.port = static_cast<uint16_t>(port);
  options.connectTimeout = kCeiling;
  options.peerTimeout = 2 * kCeiling;
  os::EnetMatchService game(options);
  game.signIn({"ann", "Ann", {}});
  auto until = [&](bool want) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kCeiling);
    while (game.isLinked() != want && std::chrono::steady_clock::now() < end) game.poll(10);
    return game.isLinked() == want;
  };
  EXPECT_TRUE(until(true));

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_TRUE(until(false));  // the goodbye, well before any time-out
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(MatchServerToolTest, RefusesCapacityAndTimeOutValuesOutOfRange) {
  std::string program = os::executableDirectory() + "/vardle-match-server";
  const std::vector<std::vector<std::string>> bad = {
      {"--max-peers", "0"},         {"--max-peers", "4032"},        {"--max-peers", "12x"},
      {"--max-per-address", "2.5"}, {"--idle-timeout", "0"},        {"--idle-timeout", "nan"},
      {"--max-peers"},              {"--match-requests", "0"},      {"--match-requests", "1.5"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  }
}

}  // namespace
