/*
 * Keeps documents in the Documents folder of a container root, with a generation counter and
 * writer id per document under .meta and kept copies of earlier content under .versions. Calls
 * that touch a document's records hold an exclusive flock on the root's .lock file for their whole
 * run, so such calls from processes sharing the container do not interleave. A write based on an
 * older generation, or a Create over an existing document, first keeps the current content as an
 * unresolved version, then writes the new bytes and advances the generation. Paths outside
 * Documents go straight to the file system.
 */
#include "os/CloudContainer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "os/FileIO.h"
#include "os/Log.h"
#include "os/Paths.h"

namespace os {

namespace {

// Guards rootPath; root() hands out a copy, so a later setRoot does not change a call already
// under way.
std::mutex rootMutex;
std::string rootPath;
// Number of upcoming writes that answer false without writing; each one is consumed by
// takeFailingWrite.
std::atomic<int> failingWrites{0};

constexpr const char* kUnresolvedSuffix = ".unresolved";

// Holds flock on the container's lock file for the life of the scope (nothing without a container).
class ContainerLock {
 public:
  explicit ContainerLock(const std::string& root) {
    // Without a container root no lock is taken and fd_ stays -1.
    if (root.empty()) return;
    createDirectories(root);
    fd_ = ::open(appendingPathComponent(root, ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // When the lock file cannot be opened, the scope runs unlocked and this is only logged.
    if (fd_ < 0) {
      log("Cloud container: cannot open the lock of %s", root.c_str());
      return;
    }
    // Retries only after an interruption by a signal; any other error leaves the scope unlocked.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~ContainerLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  ContainerLock(const ContainerLock&) = delete;
  ContainerLock& operator=(const ContainerLock&) = delete;

 private:
  int fd_ = -1;
};

// Where a document's records lie, when the path is a document of the container.
struct Place {
  std::string root;
  std::string name;
  std::string meta() const { return root + "/.meta/" + name; }
  std::string versions() const { return root + "/.versions/" + name; }
};

// Only files directly inside root/Documents count as documents; names starting with a dot there
// fall back to plain file access.
bool placeOf(const std::string& path, Place& place) {
  std::string root = CloudContainer::root();
  if (root.empty()) return false;
  if (deletingLastPathComponent(path) != appendingPathComponent(root, "Documents")) return false;
  place.root = root;
  place.name = lastPathComponent(path);
  return !place.name.empty() && place.name[0] != '.';
}

struct Meta {
  int64_t generation = 0;
  std::string writer;
};

// The record reads "<generation> <writer>": "7 abc\n" gives generation 7 and writer "abc", and
// text without leading digits gives generation 0.
Meta readMeta(const Place& place, bool documentExists) {
  Meta meta;
  std::string text;
  if (readFile(place.meta(), text)) {
    size_t space = text.find(' ');
    meta.generation = std::strtoll(text.c_str(), nullptr, 10);
    if (space != std::string::npos) {
      meta.writer = text.substr(space + 1);
      while (!meta.writer.empty() && (meta.writer.back() == '\n' || meta.writer.back() == '\r')) meta.writer.pop_back();
    }
  }
  // A document without a record (put there by hand) counts as the first generation.
  if (documentExists && meta.generation <= 0) meta.generation = 1;
  // A record left behind for a missing document is ignored.
  if (!documentExists) meta.generation = 0;
  return meta;
}

bool writeMeta(const Place& place, const Meta& meta) {
  createDirectories(place.root + "/.meta");
  // The .meta folder is created on demand before each write of a record.
  return writeFileAtomically(place.meta(), std::to_string(meta.generation) + " " + meta.writer + "\n");
}

// Version files are named "<generation>-<writer>" with an optional ".unresolved".
bool parseVersion(const std::string& folder, const std::string& file, CloudContainer::Version& version) {
  std::string name = file;
  // A name that is exactly ".unresolved" is not read as having the suffix.
  version.unresolved = name.size() > std::strlen(kUnresolvedSuffix) && name.ends_with(kUnresolvedSuffix);
  if (version.unresolved) name.resize(name.size() - std::strlen(kUnresolvedSuffix));
  size_t dash = name.find('-');
  // Only digits may come before the first dash: "12-ab~2.unresolved" gives generation 12, writer
  // "ab~2", unresolved.
  if (dash == 0 || dash == std::string::npos) return false;
  for (size_t i = 0; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  version.generation = std::strtoll(name.c_str(), nullptr, 10);
  version.writer = name.substr(dash + 1);
  version.path = folder + "/" + file;
  return true;
}

std::vector<CloudContainer::Version> versionsOf(const Place& place) {
  std::vector<CloudContainer::Version> versions;
  for (const CloudContainer::Entry& entry : CloudContainer::list(place.versions())) {
    CloudContainer::Version version;
    std::string file = lastPathComponent(entry.path);
    // Hidden entries and names not in the version pattern are skipped.
    if (!entry.hidden && parseVersion(place.versions(), file, version)) versions.push_back(version);
  }
  // list sorts by path, and the stable sort keeps that order among versions of one generation.
  std::stable_sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) {
    return a.generation < b.generation;
  });
  return versions;
}

// Keeps `bytes` as another version of the document; answers its path ("" on failure).
std::string keepVersion(const Place& place, const CloudContainer::Bytes& bytes, int64_t generation,
                        const std::string& writer, bool unresolved) {
  createDirectories(place.versions());
  // An empty writer is named "unknown" in the first candidate name.
  std::string base = place.versions() + "/" + std::to_string(generation) + "-" + (writer.empty() ? "unknown" : writer);
  std::string path = base + (unresolved ? kUnresolvedSuffix : "");
  // Two versions of one generation from one writer: number the later ones.
  for (int n = 2; fileExists(path) || fileExists(base) || fileExists(base + kUnresolvedSuffix); ++n) {
    // All three names are checked, so a resolved and an unresolved copy never share a base: with
    // "5-w" present, "5-w~2" is tried, then "5-w~3".
    base = place.versions() + "/" + std::to_string(generation) + "-" + writer + "~" + std::to_string(n);
    path = base + (unresolved ? kUnresolvedSuffix : "");
  }
  return writeFileAtomically(path, bytes) ? path : "";
}

bool takeFailingWrite() {
  int left = failingWrites.load();
  while (left > 0) {
    // On a lost race compare_exchange_weak reloads left, so concurrent callers each take at most
    // one failure and none once it reaches zero.
    if (failingWrites.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

}  // namespace

void CloudContainer::setRoot(const std::string& root) {
  std::lock_guard<std::mutex> lock(rootMutex);
  rootPath = root;
  // An empty root turns the container off; otherwise its Documents folder is made ready.
  if (!rootPath.empty()) createDirectories(appendingPathComponent(rootPath, "Documents"));
}

std::string CloudContainer::root() {
  std::lock_guard<std::mutex> lock(rootMutex);
  return rootPath;
}

std::string CloudContainer::documentsDirectory() {
  std::string current = root();
  return current.empty() ? "" : appendingPathComponent(current, "Documents");
}

// Order of choice: no-cloud, an explicit folder, then a per-player folder under XDG_DATA_HOME or
// HOME/.local/share; without a player id or either variable there is no container.
std::string CloudContainer::rootFor(const std::string& cloudDir, bool noCloud, const std::string& playerId) {
  if (noCloud) return "";
  if (!cloudDir.empty()) return cloudDir;
  if (playerId.empty()) return "";
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/share";
  } else {
    return "";
  }
  return base + "/vardle/cloud/" + playerId;
}

bool CloudContainer::read(const std::string& path, Document& out) {
  // The result is reset first, so a failed read never leaves old bytes behind.
  out = Document{};
  Place place;
  if (!placeOf(path, place)) {
    out.exists = readFile(path, out.bytes);
    // Outside the container an existing file always counts as generation 1.
    out.generation = out.exists ? 1 : 0;
    return out.exists;
  }
  ContainerLock lock(place.root);
  out.exists = readFile(path, out.bytes);
  out.generation = readMeta(place, out.exists).generation;
  if (out.exists) {
    // A conflict is reported only for an existing document that has at least one unresolved
    // version.
    for (const Version& version : versionsOf(place)) out.inConflict |= version.unresolved;
  }
  return out.exists;
}

bool CloudContainer::write(const std::string& path, const Bytes& bytes, int64_t baseGeneration, SaveMode mode) {
  Place place;
  if (!placeOf(path, place)) {
    // Outside the container the failure is taken without a lock; inside, only after the lock is
    // held.
    if (takeFailingWrite()) return false;
    return writeFileAtomically(path, bytes);
  }
  ContainerLock lock(place.root);
  if (takeFailingWrite()) return false;
  Bytes current;
  bool exists = readFile(path, current);
  Meta meta = readMeta(place, exists);
  // With recorded generation 4, a base of 3 first keeps the current bytes as
  // "4-<writer>.unresolved"; a base of 4 simply overwrites. Either way the record becomes 5.
  bool stale = exists && (mode == SaveMode::Create || baseGeneration < meta.generation);
  // When the copy cannot be kept, nothing is written.
  if (stale && keepVersion(place, current, meta.generation, meta.writer, true).empty()) return false;
  Meta next{meta.generation + 1, writerId()};
  createDirectories(deletingLastPathComponent(path));
  // The record is written only after the document, so a failure here leaves the generation
  // unchanged.
  if (!writeFileAtomically(path, bytes)) return false;
  return writeMeta(place, next);
}

// Also drops the record, every version (hidden entries too) and the versions folder; the answer
// reflects only the document itself.
bool CloudContainer::remove(const std::string& path) {
  Place place;
  if (!placeOf(path, place)) return removeFile(path);
  ContainerLock lock(place.root);
  bool removed = removeFile(path);
  removeFile(place.meta());
  for (const Entry& entry : list(place.versions())) removeFile(entry.path);
  removeFile(place.versions());
  return removed;
}

std::vector<CloudContainer::Version> CloudContainer::otherVersions(const std::string& path) {
  Place place;
  if (!placeOf(path, place)) return {};
  ContainerLock lock(place.root);
  return versionsOf(place);
}

std::vector<CloudContainer::Version> CloudContainer::unresolvedVersions(const std::string& path) {
  std::vector<Version> versions = otherVersions(path);
  // Filtering happens after otherVersions has released the lock.
  std::erase_if(versions, [](const Version& version) { return !version.unresolved; });
  return versions;
}

bool CloudContainer::removeVersion(const Version& version) {
  // The version's path is used as given, under the lock of the current root.
  ContainerLock lock(root());
  return removeFile(version.path);
}

bool CloudContainer::removeOtherVersions(const std::string& path) {
  Place place;
  if (!placeOf(path, place)) return true;
  ContainerLock lock(place.root);
  bool ok = true;
  for (const Entry& entry : list(place.versions())) ok &= removeFile(entry.path);
  return ok;
}

bool CloudContainer::markResolved(const Version& version) {
  if (!version.unresolved) return true;
  ContainerLock lock(root());
  // Stripping the suffix gives the resolved name, which read and unresolvedVersions then no longer
  // count.
  std::string resolved = version.path.substr(0, version.path.size() - std::strlen(kUnresolvedSuffix));
  return ::rename(version.path.c_str(), resolved.c_str()) == 0;
}

// Not locked; entries come back sorted by full path, and a name starting with a dot is marked
// hidden.
std::vector<CloudContainer::Entry> CloudContainer::list(const std::string& directory) {
  std::vector<Entry> entries;
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return entries;
  while (dirent* item = ::readdir(dir)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({directory + "/" + name, name[0] == '.'});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return entries;
}

std::string CloudContainer::injectVersion(const std::string& path, const Bytes& bytes, const std::string& writer) {
  Place place;
  if (!placeOf(path, place)) return "";
  ContainerLock lock(place.root);
  // The copy takes the document's current generation and is marked unresolved, so the next read of
  // an existing document reports a conflict.
  Meta meta = readMeta(place, fileExists(path));
  return keepVersion(place, bytes, meta.generation, writer, true);
}

// Replaces any earlier count rather than adding to it; a negative count means none.
void CloudContainer::failNextWrites(int count) { failingWrites.store(std::max(count, 0)); }

bool CloudContainer::damageVersion(const Version& version) {
  ContainerLock lock(root());
  // The version's content becomes this text, still under its own name.
  return writeFileAtomically(version.path, std::string_view("damaged: not a sealed file at all"));
}

std::string CloudContainer::writerId() {
  // Serialises callers within the process, so two threads do not both create a new id.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::string path = documentsPath(".cloudwriter");
  std::string id;
  if (readFile(path, id)) {
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    // A stored id is reused only when it is exactly 16 lowercase hex digits; anything else is
    // replaced.
    bool sound = id.size() == 16 && std::all_of(id.begin(), id.end(), [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                 });
    if (sound) return id;
  }
  std::random_device device;
  // Two draws of the random device seed all 64 bits of the generator.
  std::mt19937_64 random((static_cast<uint64_t>(device()) << 32) ^ device());
  static const char* kDigits = "0123456789abcdef";
  id.clear();
  uint64_t value = random();
  // Lowest nibble first, so the 16 digits spell the value backwards.
  for (int i = 0; i < 16; ++i) id += kDigits[(value >> (4 * i)) & 15];
  writeFileAtomically(path, id + "\n");
  return id;
}

}  // namespace os
