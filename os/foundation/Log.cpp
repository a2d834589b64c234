/*
 * log formats its arguments printf-style and passes the text to logLine. logLine strips one
 * trailing newline, then, under a single mutex, hands the line to the installed sink or writes it
 * to standard error with a newline. Lines from different threads therefore never interleave.
 */
#include "os/foundation/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "os/foundation/Assert.h"

namespace os {

namespace {
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
LogSink& currentSink() {
  static LogSink sink;
  return sink;
}
}  // namespace

LogSink setLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  LogSink old = std::move(currentSink());
  currentSink() = std::move(sink);
  return old;
}

void logLine(const std::string& text) {
  std::string line = text;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  std::lock_guard<std::mutex> lock(sinkMutex());
  if (currentSink()) {
    // The sink runs with the mutex held, so it must not log or set a sink itself.
    currentSink()(line);
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

void log(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = vformat(fmt, args);
  va_end(args);
  logLine(s);
}

}  // namespace os
