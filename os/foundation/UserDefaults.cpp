#include "os/foundation/UserDefaults.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "os/foundation/PropertyListBudget.h"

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

void tellFailure() {
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> lock(handlerMutex());
    handler = failureHandler();
  }
  if (handler) handler();
}

// A date put in place of one that is no number: finite, so that the list reads, and far before any date a setting
// holds. Every entry that holds it afterwards is dropped.
constexpr double kUnreadableDateMark = -1.0e300;
constexpr double kReferenceDateSince1970 = 978307200.0;

// Marks each date object of a binary list whose time is not a number (NaN or infinite), found through the list's
// own table of objects; answers how many it marked.
size_t markUnreadableDates(std::vector<uint8_t>& bytes) {
  plist::BinaryObjects list;
  if (!list.open(bytes.data(), bytes.size())) return 0;
  size_t marked = 0;
  for (uint64_t i = 0; i < list.objectCount(); ++i) {
    plist::BinaryObject date;
    if (!list.object(i, date) || date.kind != 0x3) continue;
    uint64_t bits = plist::bigEndian(bytes.data() + date.content, 8);
    double since = 0;
    std::memcpy(&since, &bits, 8);
    if (std::isfinite(since)) continue;
    std::memcpy(&bits, &kUnreadableDateMark, 8);
    for (int b = 0; b < 8; ++b) bytes[date.content + b] = static_cast<uint8_t>(bits >> (8 * (7 - b)));
    ++marked;
  }
  return marked;
}

bool isMarkedDate(const Value& value) {
  return value.isDate() && value.date().secondsSince1970 == kReferenceDateSince1970 + kUnreadableDateMark;
}

// Drops every entry and item that holds a marked date, at any depth; logs the keys at the top.
void dropMarkedDates(Value& value, const std::string& path, bool top) {
  if (value.isDictionary()) {
    for (const std::string& key : value.dict().keys()) {
      Value* item = value.dict().find(key);
      if (isMarkedDate(*item)) {
        value.dict().remove(key);
        if (top) log("User defaults %s: \"%s\" holds a date that is no number; it is taken as absent", path.c_str(),
                     key.c_str());
      } else {
        dropMarkedDates(*item, path, false);
      }
    }
  } else if (value.isArray()) {
    ValueArray& items = value.arrayItems();
    std::erase_if(items, isMarkedDate);
    for (Value& item : items) dropMarkedDates(item, path, false);
  }
}

// The list of a file that the reader refused: when the fault is only dates that are no number, those entries go and
// the rest stands. Null otherwise.
Value withoutUnreadableDates(const std::string& path, size_t maxBytes) {
  std::vector<uint8_t> bytes;
  if (readFile(path, bytes, maxBytes) != ReadStatus::Read || markUnreadableDates(bytes) == 0) return Value();
  Value values = propertyListFromBytes(bytes.data(), bytes.size());
  if (!values.isDictionary()) return Value();
  dropMarkedDates(values, path, true);
  return values;
}

}  // namespace

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
  // What an earlier instance of the file handed is on the disk before it is read (a start after a test's reset).
  if (FileWriter::pending(path_)) FileWriter::settle();
  if (fileExists(path_)) {
    values_ = propertyListFromFile(path_, kMaxFileBytes);
    if (!values_.isDictionary()) values_ = withoutUnreadableDates(path_, kMaxFileBytes);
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
  bool handed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A write that failed since is handed again, with what the values are now.
    if (failed_->exchange(false)) dirty_ = true;
    handed = !dirty_ || writeLocked();
  }
  if (!handed) writeFailed();
  return handed;
}

void UserDefaults::synchronize(std::function<void(bool written)> then) {
  bool handed = false;
  bool written = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_->exchange(false)) dirty_ = true;
    if (dirty_ || FileWriter::pending(path_)) {
      // Handed again where a write of them waits or runs: its end is heard once the file holds these values.
      handed = writeLocked([then](bool ok) { dispatchMain([then, ok] { then(ok); }); });
    } else {
      written = true;
    }
  }
  if (written) {
    then(true);
  } else if (!handed) {
    writeFailed();
    then(false);
  }
}

bool UserDefaults::writeNow() {
  if (!synchronize()) return false;
  // Every write handed before is on the disk, this one's last: the file holds the values unless one failed since.
  FileWriter::settle();
  return !failed_->load();
}

void UserDefaults::setWriteFailureHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(handlerMutex());
  failureHandler() = std::move(handler);
}

void UserDefaults::writeFailed() {
  log("UserDefaults: %s cannot be written", path_.c_str());
  tellFailure();
}

bool UserDefaults::writeLocked(std::function<void(bool written)> then) {
  createDirectories(deletingLastPathComponent(path_));
  // Binary, as the platform keeps its own: it holds every value the reader takes (text with control characters,
  // dates of any year, fractions of a second), where XML would refuse some and so every later save.
  // Never more than the file is read with: a save it would refuse keeps the older file.
  std::vector<uint8_t> bytes;
  if (!propertyListToBytes(values_, PropertyListFormat::Binary, bytes, kMaxFileBytes)) {
    log("Cannot write a property list for %s: it holds what its form cannot, or would be too large to read back",
        path_.c_str());
    return false;
  }
  // Written by the file writer's thread, in order with every other whole file: the caller never waits for the disk.
  // A failure is told from that thread, and the next synchronize hands the values again.
  FileWriter::write(path_, std::move(bytes), [path = path_, failed = failed_, then = std::move(then)](bool written) {
    if (!written) {
      failed->store(true);
      log("UserDefaults: %s cannot be written", path.c_str());
      tellFailure();
    }
    if (then) then(written);
  });
  dirty_ = false;
  return true;
}

}  // namespace os
