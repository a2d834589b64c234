/*
 * Keeps one process-wide assertion handler behind a mutex, and sends every failed check through it
 * before the text is printed to stderr and the process aborts. Installing a handler swaps it under
 * the lock and hands back the previous one. The file also gives printf-style formatting into a
 * std::string.
 */
#include "os/foundation/Assert.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace os {

namespace {
std::mutex& handlerMutex() {
  static std::mutex m;
  return m;
}
AssertionHandler& currentHandler() {
  static AssertionHandler handler;
  return handler;
}
}  // namespace

AssertionHandler setAssertionHandler(AssertionHandler handler) {
  std::lock_guard<std::mutex> lock(handlerMutex());
  AssertionHandler old = std::move(currentHandler());
  currentHandler() = std::move(handler);
  return old;
}

void assertionFailed(const std::string& text, const char* file, int line) {
  AssertionHandler handler;
  {
    std::lock_guard<std::mutex> lock(handlerMutex());
    // The handler is copied under the lock and called after the lock is released, so a handler
    // that installs another handler does not block on this non-recursive mutex.
    handler = currentHandler();
  }
  // A throwing handler (installThrowingAssertionHandler) leaves here and skips the print and the
  // abort. A handler that returns falls through to both.
  if (handler) handler(text, file, line);
  std::fprintf(stderr, "Assertion failed: %s (%s:%d)\n", text.c_str(), file, line);
  std::fflush(stderr);
  std::abort();
}

void installThrowingAssertionHandler() {
  setAssertionHandler([](const std::string& text, const char*, int) { throw AssertionError(text); });
}

std::string vformat(const char* fmt, va_list args) {
  va_list copy;
  va_copy(copy, args);
  // This first pass only measures the length, without the terminator (5 for "%d" with 12345). It
  // uses a copy because it consumes its va_list, and args is read again below.
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  // A negative result is an encoding error and zero is an empty result; both give "".
  if (n <= 0) return std::string();
  // n + 1 bytes leave room for the terminator; the string below takes exactly n of them.
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), fmt, args);
  return std::string(buf.data(), static_cast<size_t>(n));
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = vformat(fmt, args);
  va_end(args);
  return s;
}

}  // namespace os
