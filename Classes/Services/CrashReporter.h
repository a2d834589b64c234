#pragma once
// Writes a crash log when the process dies of a fatal signal (segmentation fault, bus error, illegal instruction,
// arithmetic error, abort): a line with the time and the signal, then the stack as the C library prints it, appended
// to "crash.log" in the documents folder. The signal is then raised again with its default action, so the process
// still ends as it would have. The handler does only async-signal-safe work; the log's path is fixed when the
// reporter starts. Nothing in the game reads the log.

#include <string>

#include "os/foundation/DataFiles.h"

class CrashReporter {
 public:
  static constexpr const char* kLogFileName = "crash.log";
  // The files of the data folder it keeps (os/foundation/DataFiles.h).
  static constexpr os::DataFile kDataFiles[] = {{kLogFileName, os::DataFileKind::Appended}};

  static CrashReporter& sharedCrashReporter();

  // Installs the handlers (once) and points them at the log in the current documents folder. Answers whether they
  // are in place.
  bool start();
  bool isStarted() const { return started_; }
  const std::string& logPath() const { return logPath_; }

  // The line the handler writes first, for a signal at a time (seconds since 1970): "crash: signal 11 (SIGSEGV)
  // at 1700000000". Fills `buffer` without allocating and answers the length.
  static size_t formatHeader(char* buffer, size_t size, int signalNumber, long long seconds);

 private:
  CrashReporter() = default;
  bool started_ = false;
  std::string logPath_;
};
