#pragma once
// Small persistent settings: string keys to values, kept in a property-list file ("UserDefaults.plist" in the
// documents folder for the standard instance). Every change is handed at once to the file writer (FileWriter.h),
// which writes the file whole and atomically on its own thread, in order: no caller waits for the disk (synchronize
// neither), and what was handed is written before the application ends. A missing or unreadable file starts empty.

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "os/foundation/DataFiles.h"
#include "os/foundation/Value.h"

namespace os {

class UserDefaults {
 public:
  // Loads the file at `path` (nothing when it is missing).
  explicit UserDefaults(std::string path);

  // The instance of the documents folder, made on first use.
  static UserDefaults* standardUserDefaults();
  // Forgets the standard instance; the next standardUserDefaults() reads the file again (tests).
  static void resetStandardUserDefaults();
  static constexpr const char* kFileName = "UserDefaults.plist";
  // The files of the data folder it keeps (DataFiles.h).
  static constexpr DataFile kDataFiles[] = {{kFileName}};
  // A few settings of numbers and short texts take a few KiB: a larger file is damaged, kept aside unread, and a
  // save that would be larger (or build more than a file of its size may) is not written.
  static constexpr size_t kMaxFileBytes = size_t{1} << 20;

  // The stored value, or a null value.
  Value objectForKey(const std::string& key) const;
  // Coercions of the stored value (0, false or "" when missing or not readable as one).
  int64_t integerForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;
  float floatForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  std::string stringForKey(const std::string& key) const;  // strings only, as the platform answers

  // Setting a null value removes the key.
  void setObject(const Value& value, const std::string& key);
  void setInteger(int64_t value, const std::string& key);
  void setBool(bool value, const std::string& key);
  void setFloat(float value, const std::string& key);
  void setDouble(double value, const std::string& key);
  void removeObjectForKey(const std::string& key);

  // Hands the values to the file writer when a change has not been handed yet, or a write of them failed since the
  // last call, and returns at once: no caller waits for the disk. Answers whether the values could be handed (false:
  // they cannot be written in the file's form, or would be too large to read back; told as every failed write is).
  bool synchronize();
  // As synchronize, then calls `then` on the main queue once the file holds the values (true) or their write failed
  // (false, told as every failed write is): for a caller that must know before it goes on (a change of the records'
  // owner). Where every value is on the disk already, `then` runs at once.
  void synchronize(std::function<void(bool written)> then);
  // As synchronize, and waits until the file holds the values: answers whether it does. The one call here that waits
  // for the disk, for the start's order of files written on the caller's thread (a mark before the version file that
  // would forget it); never in play.
  bool writeNow();

  // Called (on the file writer's thread, or the caller's where the values cannot be encoded; no lock held) whenever
  // a change or a synchronize could not write the file, so that the application can tell the player; nothing by
  // default.
  static void setWriteFailureHandler(std::function<void()> handler);

  const std::string& path() const { return path_; }

 private:
  // Hands the values; `then` hears the write's end (on the writer's thread).
  bool writeLocked(std::function<void(bool written)> then = {});
  void writeFailed();

  std::string path_;
  mutable std::mutex mutex_;
  Value values_;
  bool dirty_ = false;
  // A write handed failed (set on the writer's thread): the next synchronize hands the values again.
  std::shared_ptr<std::atomic<bool>> failed_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace os
