#include "Classes/Services/AnalyticsManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <mutex>

#include "os/foundation/Clock.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/JSON.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"

namespace {

std::mutex instanceMutex;
AnalyticsManager* instance = nullptr;

void appendString(std::string& out, const std::string& text) { out += os::jsonString(text); }

void appendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  out += text;
}

void appendValue(std::string& out, const os::Value& value) {
  using Type = os::Value::Type;
  switch (value.type()) {
    case Type::Null:
      out += "null";
      break;
    case Type::Bool:
      out += value.boolValue() ? "true" : "false";
      break;
    case Type::Integer:
      out += std::to_string(value.integerValue());
      break;
    case Type::Real:
      appendNumber(out, value.doubleValue());
      break;
    case Type::String:
      appendString(out, value.string());
      break;
    case Type::Data:
    case Type::Date:
      appendString(out, value.debugText());
      break;
    case Type::Array: {
      out += '[';
      bool first = true;
      for (const os::Value& item : value.arrayItems()) {
        if (!first) out += ',';
        first = false;
        appendValue(out, item);
      }
      out += ']';
      break;
    }
    case Type::Dictionary: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.dict()) {
        if (!first) out += ',';
        first = false;
        appendString(out, key);
        out += ':';
        appendValue(out, item);
      }
      out += '}';
      break;
    }
  }
}

// The start of every line: the time of the report and the client that made it.
std::string lineStart(const char* client) {
  std::string line = "{\"time\":";
  appendNumber(line, std::floor(os::currentDate().secondsSince1970 * 1000) / 1000);
  line += ",\"client\":\"";
  line += client;
  line += '"';
  return line;
}

}  // namespace

std::string analyticsJSON(const os::Value& value) {
  std::string out;
  appendValue(out, value);
  return out;
}

AnalyticsManager* AnalyticsManager::sharedAnalyticsManager() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  if (!instance) instance = new AnalyticsManager();
  return instance;
}

void AnalyticsManager::purgeSharedAnalyticsManager() {
  AnalyticsManager* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    old = instance;
    instance = nullptr;
  }
  if (old) old->release();
}

void AnalyticsManager::startSession(const os::Value& keys) {
  // The usage-report client: a fresh session configuration, most detailed logging while starting, crash reports
  // on, a return within 10 s continuing the session; then its own log output off.
  apiKey_ = keys[kAnalyticsUsageReportKey].stringValue();
  fSessionBuilder_ = std::make_unique<AnalyticsSessionBuilder>();
  fSessionBuilder_->logLevel = 3;
  fSessionBuilder_->crashReportingEnabled = true;
  fSessionBuilder_->sessionContinueSeconds = 10;
  ++sessionCount_;
  std::string usage = lineStart("usage");
  usage += ",\"session\":\"start\",\"logLevel\":3,\"crashReporting\":true,\"sessionContinueSeconds\":10}";
  append(usage);
  usageReportLogLevel_ = 0;

  // The web-analytics client: uncaught exceptions tracked, hits sent every 20 s, the first tracker the default.
  trackingId_ = keys[kAnalyticsTrackingIdentifier].stringValue();
  trackUncaughtExceptions_ = true;
  trackerDispatchInterval_ = 20;
  std::string web = lineStart("web");
  web += ",\"tracker\":\"start\",\"dispatchInterval\":20,\"trackUncaughtExceptions\":true}";
  append(web);
  hasDefaultTracker_ = true;
}

void AnalyticsManager::logAnalyticsEvent(const std::string& name, const os::Value& parameters) {
  std::string usage = lineStart("usage");
  usage += ",\"event\":";
  appendString(usage, name);
  if (!parameters.isNull()) {
    usage += ",\"parameters\":";
    appendValue(usage, parameters);
  }
  usage += '}';
  append(usage);

  // The tracker gets the name only: category "UI", no label, no value.
  std::string web = lineStart("web");
  web += ",\"category\":\"UI\",\"action\":";
  appendString(web, name);
  web += '}';
  append(web);
}

void AnalyticsManager::append(const std::string& line) {
  std::string path = os::documentsPath(kLogFileName);
  // At the cap the log moves aside whole, keeping one older file, and a new one starts.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && info.st_size >= kLogCapBytes) {
    if (!os::renameFile(path, os::documentsPath(kOldLogFileName))) {
      os::log("AnalyticsManager: cannot move the full log aside; reports are dropped");
      return;
    }
  }
  // A log grows line by line: each line is appended whole with one write, so a reader never sees half a line.
  // Only a file of the folder's own: a link is not followed, a pipe never waited on.
  int fd = os::openForAppending(path);
  if (fd < 0 && !os::isDirectory(os::documentsDirectory()) && os::createDirectories(os::documentsDirectory())) {
    fd = os::openForAppending(path);
  }
  if (fd < 0) return;  // reports are dropped silently, as a client without network drops them
  std::string text = line + "\n";
  ssize_t written = ::write(fd, text.data(), text.size());
  (void)written;
  ::close(fd);
}
