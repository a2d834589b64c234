#pragma once
// Processes that the end-to-end tests of matches start: the relay on an ephemeral port of 127.0.0.1, and games run
// headless on paced scripts (--realtime), each with its own data folder, cloud folder and player id. Everything is
// bounded and ended by its own process id: a relay that does not name its port, a wait that runs out, and a process
// still running when its owner goes (SIGTERM, then SIGKILL two seconds later).
//
// The tests wait for what the processes report (a port, a game state, an end), never for a guess of how long that
// takes: a busy machine, or one of two cores, stretches every step. Their limits are ceilings that only end a run
// that hangs; a run that goes well never comes near them.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/Paths.h"
#include "tests/support/TestEnvironment.h"

extern char** environ;

namespace vardle::test {

// kHungRunSeconds (TestEnvironment.h) bounds every wait on a game or the relay, in the tests and in the games'
// scripts ("waitfor WHAT SECONDS").

// A file whole, as a program has written it so far; empty when there is none.
inline std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the program argv[0] with the arguments, without a shell; what it prints goes to `output` (both streams,
  // or only the standard output when `errors` names a file of its own). Answers whether it started.
  bool start(const std::vector<std::string>& argv, const std::string& output, const std::string& errors = "") {
    if (pid_ > 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errors.empty()) {
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return false;
    pid_ = pid;
    status_ = -1;
    return true;
  }

  pid_t pid() const { return pid_; }
  bool running() {
    reap(false);
    return pid_ > 0;
  }

  // Waits at most `seconds` for the end; answers the exit status, or -1 when it still runs or a signal ended it.
  int wait(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (pid_ > 0 && !reap(false) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pid_ > 0 ? -1 : status_;
  }

  void signal(int number) {
    if (running()) ::kill(pid_, number);
  }

  // Ends the process when it still runs: SIGTERM, and SIGKILL when that has not ended it within two seconds.
  void stop() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    if (wait(2) == -1 && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      reap(true);
    }
  }

 private:
  // Collects the end of the process; answers whether it has ended.
  bool reap(bool block) {
    if (pid_ <= 0) return true;
    int status = 0;
    pid_t done = waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (done == 0) return false;
    status_ = done == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = 0;
    return true;
  }

  pid_t pid_ = 0;
  int status_ = -1;
};

// The port a child program prints as its first whole line in `out`, waited for while it runs (at most
// kHungRunSeconds); 0 when none comes.
inline uint16_t printedPort(ChildProcess& process, const std::string& out) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kHungRunSeconds);
  while (std::chrono::steady_clock::now() < end && process.running()) {
    std::ifstream file(out);
    std::string line;
    if (std::getline(file, line) && !file.eof()) {  // a whole line
      int port = std::atoi(line.c_str());
      return port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// The relay program on 127.0.0.1, a free port, peers timed out after eight silent seconds (a game busy loading on
// a loaded machine, or under the sanitizer build, can be silent for more than two).
class MatchRelay {
 public:
  // Starts it in `folder` (its output in "relay.out" and "relay.log") on `port` (0: a free one), keeping its record
  // in `stateDir` (by default "relay-state" in `folder`), with any further options, and waits for the port it names.
  bool start(const std::string& folder, uint16_t port = 0, const std::string& stateDir = "",
             const std::vector<std::string>& more = {}) {
    std::string program = os::executableDirectory() + "/vardle-match-server";
    std::string out = folder + "/relay.out";
    log_ = folder + "/relay.log";
    std::vector<std::string> argv{program, "--listen", "127.0.0.1:" + std::to_string(port), "--print-port",
                                  "--peer-timeout", "8", "--state-dir",
                                  stateDir.empty() ? folder + "/relay-state" : stateDir};
    argv.insert(argv.end(), more.begin(), more.end());
    // Run through env with the variables given ("NAME=VALUE"), where there are any.
    if (!environment.empty()) {
      std::vector<std::string> withEnvironment{"/usr/bin/env"};
      withEnvironment.insert(withEnvironment.end(), environment.begin(), environment.end());
      argv.insert(argv.begin(), withEnvironment.begin(), withEnvironment.end());
    }
    if (!process_.start(argv, out, folder + "/relay.log")) {
      return false;
    }
    port_ = printedPort(process_, out);
    return port_ != 0;
  }
  // Variables ("NAME=VALUE") the next start runs the relay with, besides the test's own.
  std::vector<std::string> environment;
  uint16_t port() const { return port_; }
  ChildProcess& process() { return process_; }
  // What the relay has logged so far.
  std::string log() const { return fileText(log_); }

 private:
  ChildProcess process_;
  std::string log_;
  uint16_t port_ = 0;
};

// A path to the relay that holds back each datagram carrying a GameReady for the game behind it, `seconds` long,
// as a link that lost and resent it would (tests/programs/udp_delay_proxy); everything else passes at once. With 0
// seconds, a plain forwarder of a player's own; with `zeroRelayStart`, one that makes the start its game tells the other
// side on the relay's clock say 0.
class SlowStartPath {
 public:
  // Starts it in `folder` (its output in "path.out") towards the relay's port, listening on `port` (0: a free one),
  // and waits for the port it names.
  bool start(const std::string& folder, uint16_t relayPort, double seconds, uint16_t port = 0,
             bool zeroRelayStart = false) {
    out_ = folder + "/path.out";
    std::filesystem::create_directories(folder);
    std::string program = os::executableDirectory() + "/udp_delay_proxy";
    if (!process_.start({program, "--listen", "127.0.0.1:" + std::to_string(port), "--to",
                         "127.0.0.1:" + std::to_string(relayPort),
                         "--hold-game-ready", std::to_string(seconds), "--zero-relay-start",
                         zeroRelayStart ? "1" : "0", "--lifetime",
                         std::to_string(4 * kHungRunSeconds)},
                        out_)) {
      return false;
    }
    port_ = printedPort(process_, out_);
    return port_ != 0;
  }
  uint16_t port() const { return port_; }
  // What it printed: its port, and a line for each datagram it held.
  std::string output() const { return fileText(out_); }
  ChildProcess& process() { return process_; }

 private:
  ChildProcess process_;
  std::string out_;
  uint16_t port_ = 0;
};

// One player's game, headless and paced, on a script, linked to the relay.
class NetworkedGame {
 public:
  // Makes `folder` (Documents and cloud inside it, the script, the output in "game.log") and starts the game as
  // player `id` on `device`, with any further options.
  bool start(const std::string& folder, const std::string& id, const std::string& script, uint16_t relayPort,
             const std::string& device = "iphone5", const std::vector<std::string>& more = {}) {
    folder_ = folder;
    std::filesystem::create_directories(folder + "/Documents");
    std::filesystem::create_directories(folder + "/cloud");
    std::ofstream(folder + "/script.txt") << script;
    std::vector<std::string> argv{os::executableDirectory() + "/vardle",
                                  "--headless",
                                  "--realtime",
                                  "--device",
                                  device,
                                  "--bundle",
                                  VARDLE_BUNDLE_DIR,
                                  "--data-dir",
                                  dataDir(),
                                  "--cloud-dir",
                                  folder + "/cloud",
                                  "--player-id",
                                  id,
                                  "--match-server",
                                  "127.0.0.1:" + std::to_string(relayPort),
                                  "--script",
                                  folder + "/script.txt"};
    argv.insert(argv.end(), more.begin(), more.end());
    // Run through env with the variables given ("NAME=VALUE"), where there are any.
    if (!environment.empty()) {
      std::vector<std::string> withEnvironment{"/usr/bin/env"};
      withEnvironment.insert(withEnvironment.end(), environment.begin(), environment.end());
      argv.insert(argv.begin(), withEnvironment.begin(), withEnvironment.end());
    }
    return process_.start(argv, folder + "/game.log");
  }
  // Variables ("NAME=VALUE") the next start runs the game with, besides the test's own.
  std::vector<std::string> environment;
  std::string dataDir() const { return folder_ + "/Documents"; }
  std::string cloudDir() const { return folder_ + "/cloud"; }
  // What the game has printed so far.
  std::string log() const { return fileText(folder_ + "/game.log"); }
  ChildProcess& process() { return process_; }

  // Waits until the game has logged the state (as "Game state: WHAT"), or has ended, at most kHungRunSeconds;
  // answers whether the state came.
  bool waitForState(const std::string& state) { return waitForLog("Game state: " + state + "\n"); }
  // Waits until the game has logged `text`, or has ended, at most kHungRunSeconds; answers whether it came.
  bool waitForLog(const std::string& text) {
    auto reported = [&] { return log().find(text) != std::string::npos; };
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kHungRunSeconds);
    while (!reported() && process_.running() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return reported();
  }

 private:
  std::string folder_;
  ChildProcess process_;
};

}  // namespace vardle::test
