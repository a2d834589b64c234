// A data folder that fills under the game's match notes, preloaded into the game (LD_PRELOAD): with
// VARDLE_FAILING_WRITE="WHEN:NAME[,NAME...]", the writes to files whose names begin with one of the NAMEs (or to the
// temporary file a write puts beside one, ".NAME...") are counted, all together, and refused (No space left on
// device) from WHEN on, as on a disk that filled then: WHEN is a number N (the N-th of them and every one after),
// N/NAME (from the N-th write of the files of that NAME alone on, every one of them all), or the path of a file (each
// one made while that file exists). Every other write passes. Each write it refuses is told
// on the program's standard error ("failing write: COUNT NAME"), so that a test can wait for it. With
// VARDLE_FAILING_WRITE_SLOW=MS each refused write first takes MS milliseconds, as a disk slow to fail does.

#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using WriteCall = ssize_t (*)(int, const void*, size_t);

WriteCall realWrite() {
  static WriteCall real = reinterpret_cast<WriteCall>(dlsym(RTLD_NEXT, "write"));
  return real;
}

struct Plan {
  bool armed = false;
  long first = 0;     // from the N-th write on; 0: while `flag` exists
  std::string counted;  // the name whose writes alone are counted ("": all of them)
  std::string flag;
  std::vector<std::string> names;
};

const Plan& plan() {
  static const Plan read = [] {
    Plan p;
    const char* text = std::getenv("VARDLE_FAILING_WRITE");
    if (!text) return p;
    const std::string all = text;
    const size_t colon = all.find(':');
    if (colon == std::string::npos) return p;
    std::string when = all.substr(0, colon);
    if (const size_t slash = when.find('/'); slash != std::string::npos && slash > 0 &&
                                             when.find_first_not_of("0123456789") == slash) {
      p.counted = when.substr(slash + 1);
      when.erase(slash);
    }
    if (!when.empty() && when.find_first_not_of("0123456789") == std::string::npos) {
      p.first = std::atol(when.c_str());
    } else {
      p.flag = when;
    }
    std::string names = all.substr(colon + 1);
    for (size_t at = 0; at <= names.size();) {
      size_t comma = names.find(',', at);
      if (comma == std::string::npos) comma = names.size();
      if (comma > at) p.names.push_back(names.substr(at, comma - at));
      at = comma + 1;
    }
    p.armed = (p.first > 0 || !p.flag.empty()) && !p.names.empty();
    return p;
  }();
  return read;
}

// The name of the plan that the file open as `fd` bears, or "".
std::string plannedName(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = '\0';
  const char* slash = std::strrchr(path, '/');
  std::string name = slash ? slash + 1 : path;
  if (!name.empty() && name[0] == '.') name.erase(0, 1);
  for (const std::string& planned : plan().names)
    if (name.compare(0, planned.size(), planned) == 0) return planned;
  return "";
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  WriteCall real = realWrite();
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  if (!plan().armed || fd <= 2) return real(fd, bytes, size);
  const std::string name = plannedName(fd);
  if (name.empty()) return real(fd, bytes, size);
  static std::atomic<long> writes{0};
  const long count = plan().counted.empty() || name == plan().counted ? ++writes : writes.load();
  struct stat flag {};
  if (plan().flag.empty() ? count < plan().first : ::stat(plan().flag.c_str(), &flag) != 0)
    return real(fd, bytes, size);
  if (const char* slow = std::getenv("VARDLE_FAILING_WRITE_SLOW")) {
    const long ms = std::atol(slow);
    if (ms > 0) {
      timespec wait{ms / 1000, (ms % 1000) * 1000000};
      while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
      }
    }
  }
  const std::string line = "failing write: " + std::to_string(count) + " " + name + "\n";
  (void)!real(2, line.data(), line.size());
  errno = ENOSPC;
  return -1;
}
