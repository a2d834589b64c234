#include "Classes/Services/CrashReporter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kPathSize = 4096;
constexpr int kMaxFrames = 64;

// What the handler reads: set before the handlers are installed. The log's name within the data folder the game
// holds, opened from the folder's descriptor `logFolder`; or, where no data folder is held, its path (AT_FDCWD).
char logPathBuffer[kPathSize];
volatile sig_atomic_t logFolder = AT_FDCWD;
// Room to run the handler when the stack itself overflowed.
alignas(16) char alternateStack[64 * 1024];

const char* signalName(int signalNumber) {
  switch (signalNumber) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

// Appends text to a buffer without allocating; answers the new length.
size_t put(char* buffer, size_t size, size_t at, const char* text) {
  while (*text && at + 1 < size) buffer[at++] = *text++;
  buffer[at < size ? at : size - 1] = '\0';
  return at;
}

size_t putNumber(char* buffer, size_t size, size_t at, long long value) {
  char digits[24];
  int n = 0;
  bool negative = value < 0;
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude && n < 23);
  if (negative) digits[n++] = '-';
  char text[24];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  return put(buffer, size, at, text);
}

void writeAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void handleFatalSignal(int signalNumber) {
  // Only a file of the data folder's own (async-signal-safe calls only): a link is not followed, a pipe never
  // waited on; reached through the folder held, and not written once its lock is lost.
  const int folder = logFolder;
  int fd = folder != AT_FDCWD && os::dataFolderFoundLost()
               ? -1
               : ::openat(folder, logPathBuffer, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                          0644);
  struct stat info {};
  if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  if (fd >= 0) {
    char header[160];
    size_t length = CrashReporter::formatHeader(header, sizeof header, signalNumber, ::time(nullptr));
    writeAll(fd, header, length);
    void* frames[kMaxFrames];
    int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    writeAll(fd, "\n", 1);
    ::close(fd);
  }
  // Ends the process as the signal would have.
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

}  // namespace

CrashReporter& CrashReporter::sharedCrashReporter() {
  static CrashReporter reporter;
  return reporter;
}

size_t CrashReporter::formatHeader(char* buffer, size_t size, int signalNumber, long long seconds) {
  if (size == 0) return 0;
  buffer[0] = '\0';
  size_t at = put(buffer, size, 0, "crash: signal ");
  at = putNumber(buffer, size, at, signalNumber);
  at = put(buffer, size, at, " (");
  at = put(buffer, size, at, signalName(signalNumber));
  at = put(buffer, size, at, ") at ");
  at = putNumber(buffer, size, at, seconds);
  at = put(buffer, size, at, "\n");
  return at;
}

bool CrashReporter::start() {
  std::string path = os::documentsPath(kLogFileName);
  if (path.size() >= kPathSize) return started_;
  os::createDirectories(os::documentsDirectory());
  logPath_ = path;
  std::string held;
  const int folder = os::heldDataFolder(held);
  const bool inHeld = folder >= 0 && os::deletingLastPathComponent(path) == held;
  const std::string opened = inHeld ? os::lastPathComponent(path) : path;
  logFolder = AT_FDCWD;
  std::memcpy(logPathBuffer, opened.c_str(), opened.size() + 1);
  logFolder = inHeld ? folder : AT_FDCWD;
  if (started_) return true;

  // The first backtrace loads the unwinder, which may allocate: done here, not in the handler.
  void* frames[4];
  ::backtrace(frames, 4);

  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  ::sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_handler = handleFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (int signalNumber : kSignals) ::sigaction(signalNumber, &action, nullptr);
  started_ = true;
  return true;
}
