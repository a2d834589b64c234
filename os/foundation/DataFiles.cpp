/*
 * Holds the registry of declared data files in a heap-allocated struct that is never destroyed,
 * guarded by its own mutex. Declarations append to it under the lock. Lookups copy the list out
 * under the lock and then match without holding it. Names are matched against single-star patterns
 * and against database journal suffixes. checkDataFileDeclared maps a path inside the held data
 * folder to a folder and a name, and logs an undeclared one once.
 */
#include "os/foundation/DataFiles.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"

namespace os {

namespace {

struct Declared {
  std::mutex mutex;
  std::vector<DataFile> files;
};
Declared& declared() {
  // Never deleted, so the mutex and list stay usable by threads still running after static
  // destruction.
  static auto* held = new Declared();  // read by threads that may outlive static destruction
  return *held;
}

// A name keepAside gives: "<name>.damaged" or "<name>.damaged-<n>".
bool keptAsideName(std::string_view name) {
  // The last ".damaged" is the one examined. at == 0 rejects a name that is only the suffix.
  // "a.damaged-3" qualifies, while "a.damaged-" (rest "-") and "a.damaged2" (rest "2") do not.
  size_t at = name.rfind(".damaged");
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view rest = name.substr(at + std::string_view(".damaged").size());
  return rest.empty() || (rest.size() >= 2 && rest[0] == '-' &&
                          std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

}  // namespace

void declareDataFiles(std::span<const DataFile> files) {
  Declared& all = declared();
  std::lock_guard<std::mutex> lock(all.mutex);
  for (const DataFile& file : files) {
    // Entries with empty names are skipped.
    if (file.name.empty()) continue;
    auto same = [&file](const DataFile& other) { return other.name == file.name && other.folder == file.folder; };
    // A duplicate is judged by name and folder together. The first declaration stays, and a later
    // one's kind or checkedAtOpen is dropped.
    if (std::none_of(all.files.begin(), all.files.end(), same)) all.files.push_back(file);
  }
}

std::vector<DataFile> declaredDataFiles() {
  Declared& all = declared();
  std::lock_guard<std::mutex> lock(all.mutex);
  return all.files;
}

std::vector<std::string> declaredDataFolders() {
  // "" is first even when nothing is declared.
  std::vector<std::string> folders{""};
  for (const DataFile& file : declaredDataFiles()) {
    if (std::find(folders.begin(), folders.end(), file.folder) == folders.end()) folders.emplace_back(file.folder);
  }
  return folders;
}

bool matchesDataFileName(std::string_view pattern, std::string_view name) {
  size_t star = pattern.find('*');
  if (star == std::string_view::npos) return name == pattern;
  std::string_view head = pattern.substr(0, star);
  std::string_view tail = pattern.substr(star + 1);
  // Only the first '*' splits the pattern, so later stars in the tail are literal. The length must
  // be strictly greater so the star covers at least one character. With "relax*.mvs":
  // "relax00.mvs" is 11 > 5 + 4 and matches, while "relax.mvs" is 9 and does not.
  return name.size() > head.size() + tail.size() && name.starts_with(head) && name.ends_with(tail);
}

bool findDataFile(std::string_view folder, std::string_view name, DataFile& file, bool* journal) {
  if (journal) *journal = false;
  if (keptAsideName(name)) return false;
  // Declarations are checked in the order declared, and the first match wins.
  for (const DataFile& declaredFile : declaredDataFiles()) {
    if (declaredFile.folder != folder) continue;
    if (matchesDataFileName(declaredFile.name, name)) {
      file = declaredFile;
      return true;
    }
    if (declaredFile.kind != DataFileKind::Database) continue;
    for (std::string_view suffix : kDatabaseJournalSuffixes) {
      // "users.db-wal" matches a database declared as "users.db" once "-wal" is cut off.
      if (name.ends_with(suffix) && matchesDataFileName(declaredFile.name, name.substr(0, name.size() - suffix.size()))) {
        file = declaredFile;
        if (journal) *journal = true;
        return true;
      }
    }
  }
  return false;
}

void checkDataFileDeclared(const std::string& path) {
  std::string held;
  // Nothing is checked unless a data folder is held.
  if (heldDataFolder(held) < 0 || path.empty()) return;
  const std::string absolute = absolutePath(path);
  // The added "/" keeps a sibling such as "<held>2/x" from passing as inside.
  if (!absolute.starts_with(held + "/")) return;
  // With held "/d" and path "/d/thumbs/a.png": within is "thumbs/a.png", folder is "thumbs" and
  // name is "a.png". Deeper paths keep everything before the last slash as the folder.
  const std::string within = absolute.substr(held.size() + 1);
  const size_t slash = within.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : within.substr(0, slash);
  const std::string name = slash == std::string::npos ? within : within.substr(slash + 1);
  DataFile file;
  // With no declarations at all, nothing is reported.
  if (declaredDataFiles().empty() || findDataFile(folder, name, file)) return;
  static std::mutex mutex;
  static auto* said = new std::set<std::string>();  // never destroyed: a thread may write at exit
  {
    std::lock_guard<std::mutex> lock(mutex);
    // At most 64 distinct paths are logged, each once.
    if (said->size() >= 64 || !said->insert(within).second) return;
  }
  log("Documents: %s is written without being declared by its owner (DataFiles.h): the start does not look after it",
      within.c_str());
}

void forgetDataFiles() {
  Declared& all = declared();
  std::lock_guard<std::mutex> lock(all.mutex);
  // Clears under the same lock that declarations take.
  all.files.clear();
}

}  // namespace os
