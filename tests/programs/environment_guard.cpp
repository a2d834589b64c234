// A watch on the process's environment, preloaded into a program under test (LD_PRELOAD): a change of it (setenv,
// putenv, unsetenv, clearenv) made while the process runs more than one thread ends the process at once (abort), after
// a line on its standard error naming the change and the number of threads ("environment changed with N threads:
// setenv NAME"). glibc's setenv may move the environment's array and free the old one while another thread walks it
// in a getenv (the GL and audio drivers read dozens as they load): a change is safe only while no other thread runs,
// and this makes one made later fail every time, not only when the threads happen to meet.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The process's threads, as /proc/self/status counts them; 0 where it cannot be read. Read without allocating: a
// change of the environment may come from anywhere.
int threads() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[4096];
  size_t length = 0;
  for (ssize_t n; length + 1 < sizeof text && (n = ::read(fd, text + length, sizeof text - 1 - length)) > 0;) {
    length += static_cast<size_t>(n);
  }
  ::close(fd);
  text[length] = '\0';
  const char* line = std::strstr(text, "\nThreads:");
  return line ? std::atoi(line + 9) : 0;
}

// Ends the process when another thread runs: `what` is the change, `name` the variable (putenv's NAME=VALUE, or
// nullptr).
void check(const char* what, const char* name) {
  const int count = threads();
  if (count <= 1) return;
  const size_t length = name ? std::strcspn(name, "=") : 0;
  char line[512];
  const int n = std::snprintf(line, sizeof line, "environment changed with %d threads: %s%s%.*s\n", count, what,
                              name ? " " : "", static_cast<int>(length < 256 ? length : 256), name ? name : "");
  if (n > 0) (void)!::write(2, line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
  std::abort();
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite) {
  check("setenv", name);
  static auto next = real<int (*)(const char*, const char*, int)>("setenv");
  return next(name, value, overwrite);
}

extern "C" int putenv(char* text) {
  check("putenv", text);
  static auto next = real<int (*)(char*)>("putenv");
  return next(text);
}

extern "C" int unsetenv(const char* name) {
  check("unsetenv", name);
  static auto next = real<int (*)(const char*)>("unsetenv");
  return next(name);
}

extern "C" int clearenv() {
  check("clearenv", nullptr);
  static auto next = real<int (*)()>("clearenv");
  return next();
}
