#pragma once
// Diagnostics log. Lines go to standard error unless a sink is installed (tests capture them).

#include <functional>
#include <string>

namespace os {

using LogSink = std::function<void(const std::string& line)>;

// Installs a sink and answers the previous one; an empty sink restores standard error.
LogSink setLogSink(LogSink sink);

// Logs one line (a trailing newline is added when missing).
void log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logLine(const std::string& line);

}  // namespace os

#define CCLOG(...) ::os::log(__VA_ARGS__)
