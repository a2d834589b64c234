#pragma once
// Programming-error checks with fixed texts. A failed check calls the installed handler: by default it prints
// the text and aborts; tests install one that throws os::AssertionError carrying the exact text.

#include <cstdarg>
#include <functional>
#include <stdexcept>
#include <string>

namespace os {

using AssertionHandler = std::function<void(const std::string& text, const char* file, int line)>;

// Installs a handler and answers the previous one. A handler that returns still ends the process.
AssertionHandler setAssertionHandler(AssertionHandler handler);

[[noreturn]] void assertionFailed(const std::string& text, const char* file, int line);

// What the test handler throws.
class AssertionError : public std::runtime_error {
 public:
  explicit AssertionError(const std::string& text) : std::runtime_error(text) {}
};

// A handler that throws AssertionError with the text.
void installThrowingAssertionHandler();

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list args);

}  // namespace os

#define CCAssert(cond, text)                                     \
  do {                                                           \
    if (!(cond)) ::os::assertionFailed((text), __FILE__, __LINE__); \
  } while (0)

#define NSAssert(cond, text) CCAssert(cond, text)
