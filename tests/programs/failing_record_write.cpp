// A disk that fills under the relay's record, preloaded into the relay program (LD_PRELOAD): the writes to a file
// named "match-server.record" are counted, and with VARDLE_FAILING_RECORD_WRITE="N:ROOM:LAST" the N-th of them takes
// only its first ROOM bytes and the next ones up to the LAST-th are refused (No space left on device), as on a disk
// filled but for ROOM bytes until room is given back; every other write passes. Each write it cuts or refuses is told
// on the program's standard error ("failing record write: N"), so that a test can wait for it. With
// VARDLE_NO_ROOM_AHEAD=1 it stands for a file system that makes no room ahead: fallocate is not supported.

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using WriteCall = ssize_t (*)(int, const void*, size_t);

WriteCall realWrite() {
  static WriteCall real = reinterpret_cast<WriteCall>(dlsym(RTLD_NEXT, "write"));
  return real;
}

bool isTheRecord(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  const char* name = std::strrchr(path, '/');
  return name && std::strcmp(name + 1, "match-server.record") == 0;
}

void tell(long count) {
  const std::string line = "failing record write: " + std::to_string(count) + "\n";
  (void)!realWrite()(2, line.data(), line.size());
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  static std::atomic<long> writes{0};
  static long first = 0, room = 0, last = 0;
  static const bool armed = [] {
    const char* plan = std::getenv("VARDLE_FAILING_RECORD_WRITE");
    return plan && std::sscanf(plan, "%ld:%ld:%ld", &first, &room, &last) == 3;
  }();
  WriteCall real = realWrite();
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  if (!armed || fd <= 2 || !isTheRecord(fd)) return real(fd, bytes, size);
  const long count = ++writes;
  if (count < first || count > last) return real(fd, bytes, size);
  tell(count);
  if (count == first && room > 0) return real(fd, bytes, std::min(size, static_cast<size_t>(room)));
  errno = ENOSPC;
  return -1;
}

extern "C" int fallocate(int fd, int mode, off_t from, off_t size) {
  static const bool none = [] {
    const char* flag = std::getenv("VARDLE_NO_ROOM_AHEAD");
    return flag && std::strcmp(flag, "1") == 0;
  }();
  using AllocateCall = int (*)(int, int, off_t, off_t);
  static AllocateCall real = reinterpret_cast<AllocateCall>(dlsym(RTLD_NEXT, "fallocate"));
  if (none || !real) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return real(fd, mode, from, size);
}
