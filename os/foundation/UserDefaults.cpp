#include "os/foundation/UserDefaults.h"

#include <cstdio>
#include <memory>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"

namespace os {

namespace {
std::mutex& standardMutex() {
  static std::mutex m;
  return m;
}
std::unique_ptr<UserDefaults>& standardInstance() {
  static std::unique_ptr<UserDefaults> instance;
  return instance;
}
std::mutex& handlerMutex() {
  static std::mutex m;
  return m;
}
std::function<void()>& failureHandler() {
  static std::function<void()> handler;
  return handler;
}
}  // namespace

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
  if (fileExists(path_)) {
    values_ = propertyListFromFile(path_, kMaxFileBytes);
    if (!values_.isDictionary()) {
      // Kept for a look before the next write replaces it.
      if (std::string aside = keepAside(path_); !aside.empty()) {
        log("User defaults %s are damaged: kept as %s, starting empty", path_.c_str(), aside.c_str());
      }
    }
  }
  if (!values_.isDictionary()) values_ = Value::dictionary();
}

UserDefaults* UserDefaults::standardUserDefaults() {
  std::lock_guard<std::mutex> lock(standardMutex());
  auto& instance = standardInstance();
  if (!instance) instance = std::make_unique<UserDefaults>(documentsPath(kFileName));
  return instance.get();
}

void UserDefaults::resetStandardUserDefaults() {
  std::lock_guard<std::mutex> lock(standardMutex());
  standardInstance().reset();
}

Value UserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_[key];
}

int64_t UserDefaults::integerForKey(const std::string& key) const { return objectForKey(key).integerValue(); }
bool UserDefaults::boolForKey(const std::string& key) const { return objectForKey(key).boolValue(); }
float UserDefaults::floatForKey(const std::string& key) const { return objectForKey(key).floatValue(); }
double UserDefaults::doubleForKey(const std::string& key) const { return objectForKey(key).doubleValue(); }
std::string UserDefaults::stringForKey(const std::string& key) const { return objectForKey(key).string(); }

void UserDefaults::setObject(const Value& value, const std::string& key) {
  bool written = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (value.isNull()) {
      values_.dict().remove(key);
    } else {
      values_.dict().set(key, value);
    }
    dirty_ = true;
    written = writeLocked();
  }
  if (!written) writeFailed();
}

void UserDefaults::setInteger(int64_t value, const std::string& key) { setObject(Value(value), key); }
void UserDefaults::setBool(bool value, const std::string& key) { setObject(Value(value), key); }
void UserDefaults::setFloat(float value, const std::string& key) { setObject(Value(value), key); }
void UserDefaults::setDouble(double value, const std::string& key) { setObject(Value(value), key); }
void UserDefaults::removeObjectForKey(const std::string& key) { setObject(Value(), key); }

bool UserDefaults::synchronize() {
  bool written = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    written = !dirty_ || writeLocked();
  }
  if (!written) writeFailed();
  return written;
}

void UserDefaults::setWriteFailureHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(handlerMutex());
  failureHandler() = std::move(handler);
}

void UserDefaults::writeFailed() const {
  log("UserDefaults: %s cannot be written", path_.c_str());
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> lock(handlerMutex());
    handler = failureHandler();
  }
  if (handler) handler();
}

bool UserDefaults::writeLocked() {
  createDirectories(deletingLastPathComponent(path_));
  // Binary, as the platform keeps its own: it holds every value the reader takes (text with control characters,
  // dates of any year, fractions of a second), where XML would refuse some and so every later save.
  // Never more than the file is read with: a save it would refuse keeps the older file.
  if (writePropertyList(values_, path_, PropertyListFormat::Binary, kMaxFileBytes)) dirty_ = false;
  return !dirty_;
}

}  // namespace os
