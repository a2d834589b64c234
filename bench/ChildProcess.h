#pragma once
// The game, or another program, run as a child of a benchmark, with its output thrown away unless asked for.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Paths.h"

extern char** environ;

// The game binary: VARDLE_BENCH_GAME, or the one built beside the benchmarks.
inline std::string benchGame() {
  const char* chosen = std::getenv("VARDLE_BENCH_GAME");
  return chosen ? chosen : os::executableDirectory() + "/../vardle";
}

// Runs `program` with these arguments and waits for it; answers its wait status, or nothing when it could not be
// started. `used`, when given, receives what the child used; `showOutput` lets the child write to this process's
// standard output and error.
inline std::optional<int> runChild(const std::string& program, const std::vector<std::string>& arguments,
                                   rusage* used = nullptr, bool showOutput = false) {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!showOutput) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t child = 0;
  int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return std::nullopt;
  if (used) *used = usage;
  return status;
}
