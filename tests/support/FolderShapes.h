#pragma once
// What the lock tests put in the place of a lock file, a process left without a free descriptor, and a step run in
// a child process (with an environment of its own).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <thread>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "os/foundation/FileIO.h"
#include "tests/support/TestEnvironment.h"

namespace vardle::test {

// Every entry under a folder, the entries themselves (links not followed), with each file's content, mode and links:
// two snapshots are equal when nothing under the folder changed.
inline std::map<std::string, std::string> folderSnapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
    std::string content;
    if (entry.is_regular_file()) os::readFile(entry.path().string(), content);
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    entries[std::filesystem::relative(entry.path(), folder).string()] =
        content + " mode " + std::to_string(info.st_mode) + " links " + std::to_string(info.st_nlink);
  }
  return entries;
}

// The shapes that are not a lock file, as `os::notAFile` names them ("a folder", ...).
inline constexpr const char* kNotAFileShapes[] = {"folder", "socket", "pipe", "link", "dangling link"};

// Runs `step` in a child process (locks it takes go with it): 0 when it answered true, 1 when false, -1 when it did
// not end within two minutes (a read waiting for a pipe's writer waits for good) and was killed.
inline int inChild(const std::function<bool()>& step) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(step() ? 0 : 1);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A variable of the environment as a step in a child process sees it: a null value removes it.
struct EnvironmentVariable {
  const char* name;
  const char* value;
};

// Runs `step` in a child process (as inChild) whose environment has `variables` set or removed first. A test
// program changes its own environment only at its start: a change while threads run may free what another
// thread's getenv is reading. The child has only the one thread that forked it.
inline int inChildWithEnvironment(std::initializer_list<EnvironmentVariable> variables,
                                  const std::function<bool()>& step) {
  return inChild([&] {
    for (const EnvironmentVariable& v : variables) {
      if (v.value) ::setenv(v.name, v.value, 1);
      else ::unsetenv(v.name);
    }
    return step();
  });
}

// The name of the n-th copy of a damaged file kept aside (os::keepAside): "<path>.damaged", "<path>.damaged-2", ...
inline std::string keptName(const std::string& path, int n) {
  return path + ".damaged" + (n == 1 ? "" : "-" + std::to_string(n));
}

// Every name a damaged copy of `path` may be kept under, taken by a folder holding a file: whatever is at `path`
// then stays where it is, whoever runs the test (as a full disk would leave it).
inline void takeEveryKeptName(const std::string& path, int count) {
  for (int n = 1; n <= count; ++n) std::filesystem::create_directories(keptName(path, n) + "/in-the-way");
}

// The kind that os::notAFile reports for a shape.
inline std::string kindOfShape(const std::string& shape) { return shape == "dangling link" ? "a link" : "a " + shape; }

// Makes `shape` at `path`: a folder (holding a file), a listening socket's name, a pipe, a link to `target` or a
// link to nothing. Answers whether it is there.
inline bool makeShape(const std::string& shape, const std::string& path, const std::string& target) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (shape == "folder") {
    fs::create_directories(path + "/inside", error);
  } else if (shape == "pipe") {
    ::mkfifo(path.c_str(), 0644);
  } else if (shape == "link") {
    fs::create_symlink(target, path, error);
  } else if (shape == "dangling link") {
    fs::create_symlink(path + ".nowhere", path, error);
  } else if (shape == "socket") {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);  // the name stays, with no one behind it
    if (!bound) return false;
  }
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Leaves this process (a child of the test) no free descriptor: its limit lowered, and every descriptor below it
// taken. Answers whether a new descriptor is now refused with EMFILE.
inline bool fillDescriptorTable() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  int base = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (base < 0) return errno == EMFILE;
  while (::fcntl(base, F_DUPFD_CLOEXEC, 0) >= 0) {
  }
  return errno == EMFILE;
}

}  // namespace vardle::test
