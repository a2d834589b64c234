// The waits for the disk that a program's main thread makes, preloaded into the game (LD_PRELOAD): each fsync,
// fdatasync, syncfs and sync_file_range made on the process's main thread is told on the program's standard error as
// "main thread sync: CALL PATH" (the file the descriptor names), then made. Calls of the other threads pass untold.
// SQLite's syncs go through the same calls, so the databases' commits are told too.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool onMainThread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

// Tells the call, without allocating.
void tell(const char* call, int fd) {
  if (!onMainThread()) return;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[1024];
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  path[n > 0 ? n : 0] = '\0';
  char line[1200];
  const int length = std::snprintf(line, sizeof line, "main thread sync: %s %s\n", call, n > 0 ? path : "?");
  if (length > 0) (void)!::write(2, line, static_cast<size_t>(length) < sizeof line ? length : sizeof line - 1);
}

}  // namespace

extern "C" int fsync(int fd) {
  tell("fsync", fd);
  static auto next = real<int (*)(int)>("fsync");
  return next(fd);
}

extern "C" int fdatasync(int fd) {
  tell("fdatasync", fd);
  static auto next = real<int (*)(int)>("fdatasync");
  return next(fd);
}

extern "C" int syncfs(int fd) {
  tell("syncfs", fd);
  static auto next = real<int (*)(int)>("syncfs");
  return next(fd);
}

extern "C" int sync_file_range(int fd, off64_t offset, off64_t bytes, unsigned int flags) {
  tell("sync_file_range", fd);
  static auto next = real<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
  return next(fd, offset, bytes, flags);
}
