#include "os/services/CloudContainer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/foundation/RunLoop.h"

namespace os {

namespace {

std::mutex rootMutex;
std::string rootPath;
std::atomic<int> failingWrites{0};
std::atomic<int> cutAfter{-1};
// How long an operation waits for the container's lock before it gives up.
std::atomic<double> lockWaitLimit{30};

constexpr const char* kUnresolvedSuffix = ".unresolved";
constexpr const char* kUnknownWriter = "unknown";
constexpr size_t kWriterIdLength = 16;

// The form of the writer ids this game makes: 16 lower-case hex digits.
bool isWriterId(std::string_view id) {
  return id.size() == kWriterIdLength &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Makes a finished rename in the folder durable.
void syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A folder of the container, `relative` to its root (made when `make` and missing): it and every folder between it
// and the root are folders of the container's own, never links, so that nothing the container holds leads outside
// it. A link or a file in the place of one is logged and left alone.
bool containerFolder(const std::string& root, std::string_view relative, bool make) {
  std::string path = root;
  while (!relative.empty()) {
    size_t slash = relative.find('/');
    path += "/" + std::string(relative.substr(0, slash));
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno != ENOENT || !make) return false;
      if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
      if (::lstat(path.c_str(), &info) != 0) return false;
    }
    if (!S_ISDIR(info.st_mode)) {
      log("Cloud container: %s is %s, not a folder of the container; left alone", path.c_str(),
          S_ISLNK(info.st_mode) ? "a link" : "a file");
      return false;
    }
  }
  return true;
}

bool isRegularEntry(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Holds flock on the container's lock file for the life of the scope (nothing without a container). The lock is a
// file of the container's own, never a link. The wait for it is bounded, and ends when the game is asked to quit: a
// game stopped half way through an operation, or a process that took the folder for something else, may hold it
// for good. An operation goes on only when `held`.
class ContainerLock {
 public:
  explicit ContainerLock(const std::string& root) {
    if (root.empty()) return;
    createDirectories(root);
    std::string path = appendingPathComponent(root, ".lock");
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat info {};
    if (fd_ < 0 && errno == ELOOP) {
      log("Cloud container: the lock %s is a link; the container is not used", path.c_str());
      held_ = false;
    } else if (fd_ < 0) {
      log("Cloud container: cannot open the lock of %s", root.c_str());
    } else if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
      log("Cloud container: the lock %s is not a file; the container is not used", path.c_str());
      held_ = false;
    } else {
      held_ = take(root);
    }
  }
  ~ContainerLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  ContainerLock(const ContainerLock&) = delete;
  ContainerLock& operator=(const ContainerLock&) = delete;

  bool held() const { return held_; }

 private:
  bool take(const std::string& root) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    auto pause = std::chrono::milliseconds(1);
    bool said = false;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        log("Cloud container: cannot lock %s (%s); used without its lock", root.c_str(), std::strerror(errno));
        return true;
      }
      double waited = std::chrono::duration<double>(Clock::now() - start).count();
      if (quitRequested()) {
        log("Cloud container: gave up waiting for the lock of %s: the game is ending", root.c_str());
        return false;
      }
      if (waited >= lockWaitLimit.load()) {
        log("Cloud container: gave up waiting for the lock of %s after %.0f s; another process holds it",
            root.c_str(), waited);
        return false;
      }
      if (!said && waited >= 1) {
        log("Cloud container: waiting for the lock of %s, which another process holds", root.c_str());
        said = true;
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    return true;
  }

  int fd_ = -1;
  bool held_ = true;
};

// Where a document's records lie, when the path is a document of the container.
struct Place {
  std::string root;
  std::string name;
  std::string document() const { return root + "/Documents/" + name; }
  std::string meta() const { return root + "/.meta/" + name; }
  std::string versions() const { return root + "/.versions/" + name; }
  // Where a write puts the new content before it takes the document's place.
  std::string staged() const { return root + "/.staged/" + name; }
};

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

// The generations a record may hold: positive numbers that can still grow by one. A write never records any other.
bool isGeneration(int64_t generation) {
  return generation > 0 && generation < std::numeric_limits<int64_t>::max();
}

// A record is "<generation> <writer>\n". A generation that is not one is a damaged record; a writer not of the form
// the game writes reads as unknown ("").
bool parseMeta(const std::string& text, Meta& meta) {
  size_t end = std::min(text.find(' '), text.find('\n'));
  if (end == std::string::npos) end = text.size();
  int64_t generation = 0;
  auto [stop, error] = std::from_chars(text.data(), text.data() + end, generation);
  if (error != std::errc() || stop != text.data() + end || !isGeneration(generation)) return false;
  meta.generation = generation;
  meta.writer.clear();
  if (end < text.size() && text[end] == ' ') {
    std::string_view writer(text.data() + end + 1, text.size() - end - 1);
    while (!writer.empty() && (writer.back() == '\n' || writer.back() == '\r')) writer.remove_suffix(1);
    if (isWriterId(writer)) meta.writer = writer;
  }
  return true;
}

// The record's text; false when there is none (or no file of the container's own in its place).
bool readMetaText(const Place& place, std::string& text) {
  return containerFolder(place.root, ".meta", false) && readRegularFile(place.meta(), text);
}

Meta readMeta(const Place& place, bool documentExists) {
  Meta meta;
  std::string text;
  if (readMetaText(place, text) && !parseMeta(text, meta)) {
    log("Cloud container: the generation record of %s is damaged; read as missing", place.name.c_str());
    meta = Meta{};
  }
  // A document without a record (put there by hand, or with a damaged one) counts as the first generation.
  if (documentExists && meta.generation <= 0) meta.generation = 1;
  if (!documentExists) meta.generation = 0;
  return meta;
}

bool writeMeta(const Place& place, const Meta& meta) {
  if (!containerFolder(place.root, ".meta", true)) return false;
  return writeFileAtomically(place.meta(), std::to_string(meta.generation) + " " + meta.writer + "\n");
}

// Version files are named "<generation>-<writer>" with an optional ".unresolved".
bool parseVersion(const std::string& folder, const std::string& file, CloudContainer::Version& version) {
  std::string name = file;
  version.unresolved = name.size() > std::strlen(kUnresolvedSuffix) && name.ends_with(kUnresolvedSuffix);
  if (version.unresolved) name.resize(name.size() - std::strlen(kUnresolvedSuffix));
  size_t dash = name.find('-');
  if (dash == 0 || dash == std::string::npos) return false;
  for (size_t i = 0; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  version.generation = std::strtoll(name.c_str(), nullptr, 10);
  version.writer = name.substr(dash + 1);
  version.path = folder + "/" + file;
  return true;
}

// The document's content, when it is a file of the container's own.
bool readDocument(const Place& place, CloudContainer::Bytes& bytes) {
  return containerFolder(place.root, "Documents", false) && readRegularFile(place.document(), bytes);
}

bool versionsFolder(const Place& place, bool make) {
  return containerFolder(place.root, ".versions/" + place.name, make);
}

std::vector<CloudContainer::Version> versionsOf(const Place& place) {
  std::vector<CloudContainer::Version> versions;
  if (!versionsFolder(place, false)) return versions;
  for (const CloudContainer::Entry& entry : CloudContainer::list(place.versions())) {
    CloudContainer::Version version;
    std::string file = lastPathComponent(entry.path);
    if (!entry.hidden && isRegularEntry(entry.path) && parseVersion(place.versions(), file, version)) {
      versions.push_back(version);
    }
  }
  std::stable_sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) {
    return a.generation < b.generation;
  });
  return versions;
}

// Keeps `bytes` as another version of the document; answers its path ("" on failure).
std::string keepVersion(const Place& place, const CloudContainer::Bytes& bytes, int64_t generation,
                        const std::string& writer, bool unresolved) {
  if (!versionsFolder(place, true)) return "";
  // Only a writer of the game's own form names a file; any other is unknown.
  std::string label = std::to_string(generation) + "-" + (isWriterId(writer) ? writer : kUnknownWriter);
  std::string base = place.versions() + "/" + label;
  std::string path = base + (unresolved ? kUnresolvedSuffix : "");
  // Two versions of one generation from one writer: number the later ones.
  for (int n = 2; fileExists(path) || fileExists(base) || fileExists(base + kUnresolvedSuffix); ++n) {
    base = place.versions() + "/" + label + "~" + std::to_string(n);
    path = base + (unresolved ? kUnresolvedSuffix : "");
  }
  return writeFileAtomically(path, bytes) ? path : "";
}

std::string stagedName(const Meta& meta) { return std::to_string(meta.generation) + "-" + meta.writer; }

// Puts committed staged content in the document's place.
bool install(const Place& place, const std::string& staged) {
  std::string folder = deletingLastPathComponent(place.document());
  if (!containerFolder(place.root, "Documents", true)) return false;
  if (::rename(staged.c_str(), place.document().c_str()) != 0) {
    log("Cloud container: cannot install the new content of %s: %s", place.name.c_str(), std::strerror(errno));
    return false;
  }
  syncFolder(folder);
  return true;
}

// Finishes a write that was cut off (by a kill) inside its steps, so that the document and its record agree: staged
// content that the record names was committed and takes the document's place; any other was never committed and
// goes. Called with the container locked.
void finishCutWrite(const Place& place) {
  if (!containerFolder(place.root, ".staged/" + place.name, false)) return;
  std::string text;
  Meta meta;
  std::string committed = readMetaText(place, text) && parseMeta(text, meta) ? stagedName(meta) : "";
  for (const CloudContainer::Entry& entry : CloudContainer::list(place.staged())) {
    // Only a file is ever staged: anything else in its place is no content.
    if (lastPathComponent(entry.path) == committed && isRegularEntry(entry.path)) {
      if (install(place, entry.path)) {
        log("Cloud container: finished the cut write of %s (generation %lld)", place.name.c_str(),
            static_cast<long long>(meta.generation));
      }
    } else if (removeFile(entry.path)) {
      log("Cloud container: dropped %s, left by a write that was cut off", entry.path.c_str());
    } else {
      log("Cloud container: %s is not a write's content; left alone", entry.path.c_str());
    }
  }
  removeFile(place.staged());  // the folder, once empty
}

// A version's own file lies in a versions folder of the container's own.
bool isVersionFile(const std::string& root, const std::string& path) {
  std::string folder = deletingLastPathComponent(path);
  std::string versions = root + "/.versions/";
  return !root.empty() && folder.starts_with(versions) && folder.find('/', versions.size()) == std::string::npos &&
         containerFolder(root, folder.substr(root.size() + 1), false) && isRegularEntry(path);
}

bool takeFailingWrite() {
  int left = failingWrites.load();
  while (left > 0) {
    if (failingWrites.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

// Counts the file replaces of one container write, for the cut test hook: true when the write must stop here.
class Replaces {
 public:
  Replaces() : cut_(cutAfter.exchange(-1)) {}
  bool stop() { return cut_ > 0 && ++done_ >= cut_; }
  bool stopNow() const { return cut_ == 0; }

 private:
  int cut_;
  int done_ = 0;
};

}  // namespace

void CloudContainer::setRoot(const std::string& root) {
  std::lock_guard<std::mutex> lock(rootMutex);
  rootPath = root;  // made by the first operation that needs it
}

std::string CloudContainer::root() {
  std::lock_guard<std::mutex> lock(rootMutex);
  return rootPath;
}

std::string CloudContainer::documentsDirectory() {
  std::string current = root();
  return current.empty() ? "" : appendingPathComponent(current, "Documents");
}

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
  out = Document{};
  Place place;
  if (!placeOf(path, place)) {
    // A version's file is the container's: read only when it is a file of its own.
    std::string current = root();
    out.exists = !current.empty() && path.starts_with(current + "/") ? isVersionFile(current, path) &&
                                                                          readRegularFile(path, out.bytes)
                                                                    : readFile(path, out.bytes);
    out.generation = out.exists ? 1 : 0;
    return out.exists;
  }
  ContainerLock lock(place.root);
  if (!lock.held()) return false;
  finishCutWrite(place);
  out.exists = readDocument(place, out.bytes);
  out.generation = readMeta(place, out.exists).generation;
  if (out.exists) {
    for (const Version& version : versionsOf(place)) out.inConflict |= version.unresolved;
  }
  return out.exists;
}

bool CloudContainer::write(const std::string& path, const Bytes& bytes, int64_t baseGeneration, SaveMode mode) {
  Place place;
  if (!placeOf(path, place)) {
    if (takeFailingWrite()) return false;
    return writeFileAtomically(path, bytes);
  }
  ContainerLock lock(place.root);
  if (!lock.held() || takeFailingWrite()) return false;
  finishCutWrite(place);
  // Every folder the write goes through is the container's own before anything changes.
  if (!containerFolder(place.root, "Documents", true) || !containerFolder(place.root, ".meta", true) ||
      !containerFolder(place.root, ".staged/" + place.name, true)) {
    return false;
  }
  Bytes current;
  bool exists = readDocument(place, current);
  Meta meta = readMeta(place, exists);
  Replaces replaces;
  if (replaces.stopNow()) return false;
  if (!isGeneration(meta.generation + 1)) {
    log("Cloud container: %s is at its last generation (%lld); it is not written again", place.name.c_str(),
        static_cast<long long>(meta.generation));
    return false;
  }
  bool stale = exists && (mode == SaveMode::Create || baseGeneration < meta.generation);
  if (stale && keepVersion(place, current, meta.generation, meta.writer, true).empty()) return false;
  if (stale && replaces.stop()) return false;
  // The new content is staged first; replacing the record commits it; then it takes the document's place. A write
  // cut off before the record leaves content that no record names, one cut off after it content that the record
  // names: the next operation on the document drops the one and installs the other (finishCutWrite).
  Meta next{meta.generation + 1, writerId()};
  std::string staged = appendingPathComponent(place.staged(), stagedName(next));
  if (!writeFileAtomically(staged, bytes)) return false;
  if (replaces.stop()) return false;
  if (!writeMeta(place, next)) {
    removeFile(staged);
    return false;
  }
  if (replaces.stop()) return false;
  return install(place, staged);
}

bool CloudContainer::remove(const std::string& path) {
  Place place;
  if (!placeOf(path, place)) return removeFile(path);
  ContainerLock lock(place.root);
  if (!lock.held()) return false;
  finishCutWrite(place);
  bool removed = containerFolder(place.root, "Documents", false) && removeFile(path);
  if (containerFolder(place.root, ".meta", false)) removeFile(place.meta());
  if (versionsFolder(place, false)) {
    for (const Entry& entry : list(place.versions())) removeFile(entry.path);
    removeFile(place.versions());
  }
  return removed;
}

std::vector<CloudContainer::Version> CloudContainer::otherVersions(const std::string& path) {
  Place place;
  if (!placeOf(path, place)) return {};
  ContainerLock lock(place.root);
  if (!lock.held()) return {};
  return versionsOf(place);
}

std::vector<CloudContainer::Version> CloudContainer::unresolvedVersions(const std::string& path) {
  std::vector<Version> versions = otherVersions(path);
  std::erase_if(versions, [](const Version& version) { return !version.unresolved; });
  return versions;
}

bool CloudContainer::removeVersion(const Version& version) {
  std::string current = root();
  ContainerLock lock(current);
  return lock.held() && isVersionFile(current, version.path) && removeFile(version.path);
}

bool CloudContainer::removeOtherVersions(const std::string& path) {
  Place place;
  if (!placeOf(path, place)) return true;
  ContainerLock lock(place.root);
  if (!lock.held()) return false;
  if (!versionsFolder(place, false)) return !fileExists(place.versions());
  bool ok = true;
  for (const Entry& entry : list(place.versions())) ok &= removeFile(entry.path);
  return ok;
}

bool CloudContainer::markResolved(const Version& version) {
  if (!version.unresolved) return true;
  std::string current = root();
  ContainerLock lock(current);
  if (!lock.held() || !isVersionFile(current, version.path)) return false;
  std::string resolved = version.path.substr(0, version.path.size() - std::strlen(kUnresolvedSuffix));
  return ::rename(version.path.c_str(), resolved.c_str()) == 0;
}

std::vector<std::string> CloudContainer::removeInterruptedWrites(const std::function<bool(const std::string&)>& ours) {
  std::string root = CloudContainer::root();
  if (root.empty()) return {};
  ContainerLock lock(root);
  if (!lock.held()) return {};
  std::vector<std::string> removed;
  // Only in folders of the container's own.
  auto sweep = [&](const std::string& relative, const std::function<bool(const std::string&)>& accept) {
    if (!containerFolder(root, relative, false)) return;
    std::string folder = root + "/" + relative;
    for (const std::string& name : removeTemporaryLeftovers(folder, accept)) removed.push_back(folder + "/" + name);
  };
  sweep("Documents", ours);
  sweep(".meta", ours);
  if (containerFolder(root, ".versions", false)) {
    for (const Entry& entry : list(root + "/.versions")) {
      std::string name = lastPathComponent(entry.path);
      if (!ours(name)) continue;
      sweep(".versions/" + name, [&](const std::string& file) {
        Version version;
        return parseVersion(entry.path, file, version);
      });
    }
  }
  if (containerFolder(root, ".staged", false)) {
    for (const Entry& entry : list(root + "/.staged")) {
      std::string name = lastPathComponent(entry.path);
      if (ours(name)) finishCutWrite(Place{root, name});
    }
  }
  return removed;
}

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
  if (!lock.held()) return "";
  Meta meta = readMeta(place, isRegularEntry(path));
  return keepVersion(place, bytes, meta.generation, writer, true);
}

void CloudContainer::failNextWrites(int count) { failingWrites.store(std::max(count, 0)); }

void CloudContainer::cutNextWrite(int replaces) { cutAfter.store(replaces); }

void CloudContainer::setLockWaitLimit(double seconds) { lockWaitLimit.store(seconds); }

bool CloudContainer::damageVersion(const Version& version) {
  std::string current = root();
  ContainerLock lock(current);
  return lock.held() && isVersionFile(current, version.path) && writeFileAtomically(version.path, std::string_view("damaged: not a sealed file at all"));
}

std::string CloudContainer::writerId() {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::string path = documentsPath(".cloudwriter");
  std::string id;
  if (readFile(path, id)) {
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    if (isWriterId(id)) return id;
  }
  std::random_device device;
  std::mt19937_64 random((static_cast<uint64_t>(device()) << 32) ^ device());
  static const char* kDigits = "0123456789abcdef";
  id.clear();
  uint64_t value = random();
  for (size_t i = 0; i < kWriterIdLength; ++i) id += kDigits[(value >> (4 * i)) & 15];
  writeFileAtomically(path, id + "\n");
  return id;
}

}  // namespace os
