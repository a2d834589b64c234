/*
 * Keeps the kept-aside list and one observer in heap objects that are never freed, behind one
 * mutex. recordKeptAside appends an entry and copies the observer under the lock, then calls the
 * copy after unlocking. The marking functions change entries in place. takeKeptAsideFiles swaps
 * the whole list out in one locked step.
 */
#include "os/foundation/KeptAside.h"

#include <mutex>
#include <utility>

namespace os {

namespace {

std::mutex gMutex;

std::vector<KeptAsideFile>& files() {
  static auto* list = new std::vector<KeptAsideFile>();  // never destroyed: a thread may keep a file aside at exit
  return *list;
}

std::function<void()>& observer() {
  static auto* function = new std::function<void()>();
  return *function;
}

}  // namespace

void recordKeptAside(const std::string& path, const std::string& keptAs) {
  std::function<void()> tell;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // Past the cap the entry is dropped, but the observer is still called.
    if (files().size() < kMaxKeptAsideRecords) files().push_back({path, keptAs, false});
    // The observer is copied so that it runs outside the lock and can read the list without
    // deadlock. An observer replaced meanwhile does not affect this call.
    tell = observer();
  }
  if (tell) tell();
}

void markKeptAsideRepaired(const std::string& keptAs, LeftOut leftOut) {
  std::lock_guard<std::mutex> lock(gMutex);
  for (KeptAsideFile& file : files()) {
    // Every entry under this name is marked, including any duplicates.
    if (file.keptAs != keptAs) continue;
    file.repaired = true;
    file.leftOut = leftOut;
  }
}

void markKeptAsideLeftInPlace(const std::string& path) {
  std::lock_guard<std::mutex> lock(gMutex);
  for (KeptAsideFile& file : files()) {
    // Only entries that were never moved (empty keptAs) can be left in place.
    if (file.path == path && file.keptAs.empty()) file.leftInPlace = true;
  }
}

std::vector<KeptAsideFile> keptAsideFiles() {
  std::lock_guard<std::mutex> lock(gMutex);
  return files();
}

std::vector<KeptAsideFile> takeKeptAsideFiles() {
  std::vector<KeptAsideFile> taken;
  std::lock_guard<std::mutex> lock(gMutex);
  taken.swap(files());
  return taken;
}

void clearKeptAsideFiles() {
  std::lock_guard<std::mutex> lock(gMutex);
  files().clear();
}

void setKeptAsideObserver(std::function<void()> function) {
  std::lock_guard<std::mutex> lock(gMutex);
  observer() = std::move(function);
}

}  // namespace os
