#include "os/services/cloud/CloudContainer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <utility>

#include "os/foundation/FileIO.h"
#include "os/foundation/LockFile.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/services/cloud/CloudContainerStart.h"

namespace os {

namespace {

std::mutex rootMutex;
std::string rootPath;
// The root's descriptor, held from the start's check (prepare) or the first operation on, until the root is set
// again: every operation reaches the container from it, never by the root's path again, which may lead elsewhere by
// then (the folder moved away and a link put in its place). Guarded by rootMutex.
int rootFd = -1;
std::atomic<int> failingWrites{0};
std::atomic<int> cutAfter{-1};
// How long an operation waits for the container's lock before it gives up.
std::atomic<double> lockWaitLimit{30};

constexpr const char* kUnresolvedSuffix = ".unresolved";
constexpr const char* kUnknownWriter = "unknown";
constexpr size_t kWriterIdLength = 16;
// The most a document or a version may hold: they are sealed saves of a few KiB, and a data folder's save file
// has the same bound.
constexpr size_t kMaxDocumentBytes = size_t{1} << 20;
// A generation record: a number and a writer id.
constexpr size_t kMaxMetaBytes = 4096;

// The form of the writer ids this game makes: 16 lower-case hex digits.
bool isWriterId(std::string_view id) {
  return id.size() == kWriterIdLength &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// What keepAside names a damaged file: "<name>.damaged" or "<name>.damaged-<n>".
bool keptAsideName(std::string_view name) {
  size_t at = name.rfind(".damaged");
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view rest = name.substr(at + std::strlen(".damaged"));
  if (rest.empty()) return true;
  return rest.size() >= 2 && rest[0] == '-' &&
         std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A folder of the container, held by its descriptor. It is the one way in: every folder and file inside is reached
// from a Dir with openat and O_NOFOLLOW (or the *at call of the operation), so nothing the container holds is taken
// through a link, no name is looked up twice between a check and its use, and only regular files are read, written
// over, installed or taken for versions. `path` is for the log and for the paths the container hands out.
class Dir {
 public:
  Dir() = default;
  Dir(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~Dir() {
    if (fd_ >= 0) ::close(fd_);
  }
  Dir(Dir&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
  Dir& operator=(Dir&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
      path_ = std::move(other.path_);
    }
    return *this;
  }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  std::string pathOf(std::string_view name) const { return path_ + "/" + std::string(name); }

  // The folder at `relative` ("a" or "a/b") below this one, each step a folder of the container's own (made when
  // `make` and missing). A link or a file in the place of one is logged and left alone: the answer is not ok.
  Dir at(std::string_view relative, bool make) const {
    if (!ok()) return Dir();
    Dir current(::dup(fd_), path_);
    if (!current.ok()) return Dir();
    while (!relative.empty()) {
      size_t slash = relative.find('/');
      std::string name(relative.substr(0, slash));
      relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
      int fd = ::openat(current.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT && make) {
        if (::mkdirat(current.fd_, name.c_str(), 0755) != 0 && errno != EEXIST) return Dir();
        fd = ::openat(current.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
      if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) {
          std::string kind = current.kindOf(name);
          log("Cloud container: %s is %s, not a folder of the container; left alone", current.pathOf(name).c_str(),
              kind.empty() ? "not a folder" : kind.c_str());
        }
        return Dir();
      }
      current = Dir(fd, current.pathOf(name));
    }
    return current;
  }

  // What the entry is when it is not a regular file ("a link", "a folder", ...); "" for a file or nothing.
  std::string kindOf(const std::string& name) const {
    struct stat info {};
    if (!ok() || ::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return "";
    return entryKind(info.st_mode);
  }
  bool exists(const std::string& name) const {
    struct stat info {};
    return ok() && ::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  }
  bool isFile(const std::string& name) const {
    struct stat info {};
    return ok() && ::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
  }

  // The whole file when it is a regular file (never a link; a pipe is never waited on) of at most `maxBytes`.
  ReadStatus read(const std::string& name, CloudContainer::Bytes& out, size_t maxBytes) const {
    out.clear();
    if (!ok()) return ReadStatus::Failed;
    int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return ReadStatus::NotAFile;
    }
    return readAndClose(fd, out, maxBytes);
  }
  bool read(const std::string& name, std::string& out, size_t maxBytes) const {
    CloudContainer::Bytes bytes;
    out.clear();
    if (read(name, bytes, maxBytes) != ReadStatus::Read) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
  }
  // A document, or a version of one: one larger than a sealed save may be is damaged, kept aside under a name no
  // listing takes for a document or a version (logged, naming it), and reads as missing.
  bool readDocumentFile(const std::string& name, CloudContainer::Bytes& out, bool* damaged = nullptr) const {
    ReadStatus status = read(name, out, kMaxDocumentBytes);
    if (status == ReadStatus::NotAFile || status == ReadStatus::Failed) {
      // A link (never followed: looked at here, within its folder), a folder or a pipe in the place of a document
      // is no document: kept aside as a damaged one is (the link itself, never what it leads to), so that the next
      // write puts a document of the game's own in its place; reads as missing.
      if (std::string kind = kindOf(name); !kind.empty()) {
        if (damaged) *damaged = true;
        std::string aside = keepAsideIn(fd_, name, pathOf(name), true);
        log("Cloud container: %s is %s, not a document: read as missing%s", pathOf(name).c_str(), kind.c_str(),
            aside.empty() ? "; it could not be kept aside" : ("; kept aside as " + aside).c_str());
      }
    }
    if (status == ReadStatus::TooLarge) {
      if (damaged) *damaged = true;
      std::string aside = keepAsideIn(fd_, name, pathOf(name), true);
      log("Cloud container: %s is larger than a saved game may be (%zu bytes): damaged, read as missing%s",
          pathOf(name).c_str(), kMaxDocumentBytes, aside.empty() ? "" : ("; kept aside as " + aside).c_str());
    }
    return status == ReadStatus::Read;
  }

  // Writes the file whole: a temporary (temporaryName) made here, synced and renamed over the name (which
  // replaces a link in its place, never what it leads to), and the rename made durable.
  bool write(const std::string& name, const void* bytes, size_t length) const {
    if (!ok()) return false;
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random(std::random_device{}());
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      std::string unique;
      for (int i = 0; i < 6; ++i) unique += kLetters[random() % (sizeof kLetters - 1)];
      temporary = temporaryName(name, unique);
      fd = ::openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      log("Cannot write %s: %s", pathOf(name).c_str(), std::strerror(errno));
      return false;
    }
    const auto* at = static_cast<const uint8_t*>(bytes);
    bool ok = true;
    for (size_t left = length; ok && left > 0;) {
      ssize_t n = ::write(fd, at, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false;
      if (ok) at += n, left -= static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) ok = false, error = errno;
    if (ok && ::renameat(fd_, temporary.c_str(), fd_, name.c_str()) != 0) ok = false, error = errno;
    if (!ok) {
      log("Cannot write %s: %s", pathOf(name).c_str(), std::strerror(error));
      ::unlinkat(fd_, temporary.c_str(), 0);
      return false;
    }
    sync();
    return true;
  }
  bool write(const std::string& name, const CloudContainer::Bytes& bytes) const {
    return write(name, bytes.data(), bytes.size());
  }
  bool write(const std::string& name, std::string_view text) const { return write(name, text.data(), text.size()); }

  // Removes a file (a link itself, never what it leads to) or an empty folder.
  bool remove(const std::string& name) const {
    if (!ok()) return false;
    return ::unlinkat(fd_, name.c_str(), 0) == 0 || ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) == 0;
  }
  bool rename(const std::string& from, const Dir& to, const std::string& name) const {
    return ok() && to.ok() && ::renameat(fd_, from.c_str(), to.fd_, name.c_str()) == 0;
  }
  // The names inside, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    int fd = ok() ? ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
      if (fd >= 0) ::close(fd);
      return names;
    }
    while (dirent* item = ::readdir(dir)) {
      std::string name = item->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
  }
  // Makes a finished rename in the folder durable.
  void sync() const {
    if (ok()) ::fsync(fd_);
  }

 private:
  int fd_ = -1;
  std::string path_;
};

// One operation's way into the container: its root folder, held from the start on (made when missing and opened
// once: the root is the player's choice and may be reached through a link; nothing below it is, and it is never
// looked up by its path again), and flock on the container's lock for the life of the scope. The lock is a file of the container's own, never a link; an operation that finds no such
// file to lock (something else in its place, no descriptor left) is not done, never done without the lock. The wait
// for it is bounded, and ends when the game is asked to quit: a game stopped half way through an operation, or a
// process that took the folder for something else, may hold it for good. An operation goes on only when `held`.
class Container {
 public:
  // Without `lock`, for a look at a version's own file (which writes nothing), the lock is not taken.
  explicit Container(const std::string& root, bool lock = true) {
    if (root.empty()) return;
    if (lock && cloud_container::leftOut()) return;  // said once, when it was left out
    std::string why;
    int fd = cloud_container::rootDescriptor(root, why);
    if (fd < 0) {
      log("Cloud container: cannot open %s (%s)", root.c_str(), why.c_str());
      return;
    }
    root_ = Dir(fd, root);
    if (!lock) {
      held_ = true;
      return;
    }
    std::string reason;
    switch (lock_.takeIn(root_.fd(), root, CloudContainer::kLockName, cloud_container::operationLock(), reason)) {
      case LockFile::Result::Taken:
        held_ = true;
        break;
      case LockFile::Result::Busy:
        log("Cloud container: %s", reason.c_str());
        break;
      case LockFile::Result::Unavailable:
        log("Cloud container: the lock %s; nothing is done without it", reason.c_str());
        break;
    }
  }
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  bool held() const { return held_ && root_.ok(); }
  const Dir& root() const { return root_; }

 private:
  Dir root_;
  LockFile lock_;  // let go with the scope
  bool held_ = false;
};

// A document of the container: its name, and where its records lie, relative to the root.
struct Place {
  std::string root;
  std::string name;
  std::string versions() const { return ".versions/" + name; }
  // Where a write puts the new content before it takes the document's place.
  std::string staged() const { return ".staged/" + name; }
};

bool placeOf(const std::string& path, Place& place) {
  std::string root = CloudContainer::root();
  if (root.empty()) return false;
  if (deletingLastPathComponent(path) != appendingPathComponent(root, "Documents")) return false;
  place.root = root;
  place.name = lastPathComponent(path);
  return !place.name.empty() && place.name[0] != '.';
}

// A version's own file, by the path the container handed out: "<root>/.versions/<document>/<file>". Answers its
// folder (not ok when the path is no such file of the container's own) and the file's name.
Dir versionFile(const Container& container, const std::string& path, std::string& file) {
  std::string prefix = container.root().path() + "/.versions/";
  if (!container.held() || !path.starts_with(prefix)) return Dir();
  std::string_view rest = std::string_view(path).substr(prefix.size());
  size_t slash = rest.find('/');
  if (slash == 0 || slash == std::string_view::npos || rest.find('/', slash + 1) != std::string_view::npos) {
    return Dir();
  }
  std::string document(rest.substr(0, slash));
  file = std::string(rest.substr(slash + 1));
  if (document == "." || document == ".." || file.empty() || file == "." || file == "..") return Dir();
  Dir folder = container.root().at(".versions/" + document, false);
  return folder.isFile(file) ? std::move(folder) : Dir();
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
bool readMetaText(const Dir& root, const Place& place, std::string& text) {
  return root.at(".meta", false).read(place.name, text, kMaxMetaBytes);
}

Meta readMeta(const Dir& root, const Place& place, bool documentExists) {
  Meta meta;
  std::string text;
  if (readMetaText(root, place, text) && !parseMeta(text, meta)) {
    log("Cloud container: the generation record of %s is damaged; read as missing", place.name.c_str());
    meta = Meta{};
  }
  // A document without a record (put there by hand, or with a damaged one) counts as the first generation.
  if (documentExists && meta.generation <= 0) meta.generation = 1;
  if (!documentExists) meta.generation = 0;
  return meta;
}

bool writeMeta(const Dir& root, const Place& place, const Meta& meta) {
  return root.at(".meta", true).write(place.name, std::to_string(meta.generation) + " " + meta.writer + "\n");
}

// Version files are named "<generation>-<writer>" with an optional ".unresolved".
bool parseVersion(const std::string& folder, const std::string& file, CloudContainer::Version& version) {
  if (keptAsideName(file)) return false;  // a damaged version, kept for whoever wants to look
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

// The document's content, when it is a file of the container's own; `damaged` set where a damaged document stood
// in its place (readDocumentFile).
bool readDocument(const Dir& root, const Place& place, CloudContainer::Bytes& bytes, bool& damaged) {
  return root.at("Documents", false).readDocumentFile(place.name, bytes, &damaged);
}

std::vector<CloudContainer::Version> versionsOf(const Dir& root, const Place& place) {
  std::vector<CloudContainer::Version> versions;
  Dir folder = root.at(place.versions(), false);
  for (const std::string& file : folder.names()) {
    CloudContainer::Version version;
    if (file[0] != '.' && folder.isFile(file) && parseVersion(folder.path(), file, version)) {
      versions.push_back(version);
    }
  }
  std::stable_sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) {
    return a.generation < b.generation;
  });
  return versions;
}

// Keeps `bytes` as another version of the document; answers its path ("" on failure).
std::string keepVersion(const Dir& root, const Place& place, const CloudContainer::Bytes& bytes, int64_t generation,
                        const std::string& writer, bool unresolved) {
  Dir folder = root.at(place.versions(), true);
  if (!folder.ok()) return "";
  // Only a writer of the game's own form names a file; any other is unknown.
  std::string label = std::to_string(generation) + "-" + (isWriterId(writer) ? writer : kUnknownWriter);
  std::string base = label;
  std::string name = base + (unresolved ? kUnresolvedSuffix : "");
  // Two versions of one generation from one writer: number the later ones.
  for (int n = 2; folder.exists(name) || folder.exists(base) || folder.exists(base + kUnresolvedSuffix); ++n) {
    base = label + "~" + std::to_string(n);
    name = base + (unresolved ? kUnresolvedSuffix : "");
  }
  return folder.write(name, bytes) ? folder.pathOf(name) : "";
}

std::string stagedName(const Meta& meta) { return std::to_string(meta.generation) + "-" + meta.writer; }

// Puts committed staged content in the document's place.
bool install(const Dir& root, const Place& place, const Dir& staged, const std::string& file) {
  Dir documents = root.at("Documents", true);
  if (!documents.ok()) return false;
  // What stood in the document's place that is no file of its own (a link put there since it was read) is replaced
  // by the rename itself, never followed: said so.
  if (std::string kind = documents.kindOf(place.name); !kind.empty()) {
    log("Cloud container: %s was %s; replaced by the new content of the document", documents.pathOf(place.name).c_str(),
        kind.c_str());
  }
  if (!staged.rename(file, documents, place.name)) {
    log("Cloud container: cannot install the new content of %s: %s", place.name.c_str(), std::strerror(errno));
    return false;
  }
  documents.sync();
  return true;
}

// Finishes a write that was cut off (by a kill) inside its steps, so that the document and its record agree: staged
// content that the record names was committed and takes the document's place; any other was never committed and
// goes. Called with the container locked.
void finishCutWrite(const Dir& root, const Place& place) {
  Dir staged = root.at(place.staged(), false);
  if (!staged.ok()) return;
  std::string text;
  Meta meta;
  std::string committed = readMetaText(root, place, text) && parseMeta(text, meta) ? stagedName(meta) : "";
  for (const std::string& file : staged.names()) {
    // Only a file is ever staged: anything else in its place is no content.
    if (file == committed && staged.isFile(file)) {
      if (install(root, place, staged, file)) {
        log("Cloud container: finished the cut write of %s (generation %lld)", place.name.c_str(),
            static_cast<long long>(meta.generation));
      }
    } else if (staged.remove(file)) {
      log("Cloud container: dropped %s, left by a write that was cut off", staged.pathOf(file).c_str());
    } else {
      log("Cloud container: %s is not a write's content; left alone", staged.pathOf(file).c_str());
    }
  }
  root.at(".staged", false).remove(place.name);  // the folder, once empty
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

namespace cloud_container {

int rootDescriptor(const std::string& root, std::string& why) {
  std::lock_guard<std::mutex> lock(rootMutex);
  if (root.empty() || root != rootPath) {
    why = "not the container in use";
    return -1;
  }
  if (rootFd < 0) {
    createDirectories(root);
    rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
      why = std::strerror(errno);
      return -1;
    }
  }
  int fd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) why = std::strerror(errno);
  return fd;
}

LockFile::Options operationLock() {
  LockFile::Options options;
  options.waitSeconds = lockWaitLimit.load();
  options.endOnQuit = true;
  options.who = "Cloud container";
  return options;
}

}  // namespace cloud_container

void CloudContainer::setRoot(const std::string& root) {
  std::lock_guard<std::mutex> lock(rootMutex);
  rootPath = root;  // made and held by the start's check, or by the first operation that needs it
  if (rootFd >= 0) ::close(rootFd);
  rootFd = -1;
}

std::string CloudContainer::root() {
  std::lock_guard<std::mutex> lock(rootMutex);
  return rootPath;
}

bool CloudContainer::isKeptAside(const std::string& name) { return keptAsideName(name); }

bool CloudContainer::isContainer(const std::string& folder) {
  auto is = [&folder](const char* name, bool folderKind) {
    struct stat info {};
    return ::lstat(appendingPathComponent(folder, name).c_str(), &info) == 0 &&
           (folderKind ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode));
  };
  return is(kLockName, false) || (is("Documents", true) && is(".meta", true) && is(".lock", false));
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
    std::string current = root();
    if (!current.empty() && path.starts_with(current + "/")) {
      // A version's file is the container's: read only when it is a file of its own.
      Container container(current, false);
      std::string file;
      ReadStatus status = versionFile(container, path, file).read(file, out.bytes, kMaxDocumentBytes);
      if (status == ReadStatus::TooLarge) {
        // Kept aside under the lock, as every change in the container is made.
        Container locked(current);
        if (locked.held()) versionFile(locked, path, file).readDocumentFile(file, out.bytes);
      }
      out.exists = status == ReadStatus::Read;
    } else {
      // A save file of the data folder holds a few dozen KiB: a much larger one is damaged, kept aside unread.
      out.exists = readOrKeepAside(path, out.bytes, kMaxDocumentBytes) == ReadStatus::Read;
    }
    out.generation = out.exists ? 1 : 0;
    return out.exists;
  }
  Container container(place.root);
  if (!container.held()) return false;
  const Dir& root = container.root();
  finishCutWrite(root, place);
  out.exists = readDocument(root, place, out.bytes, out.damaged);
  out.generation = readMeta(root, place, out.exists).generation;
  if (out.exists) {
    for (const Version& version : versionsOf(root, place)) out.inConflict |= version.unresolved;
  }
  return out.exists;
}

bool CloudContainer::write(const std::string& path, const Bytes& bytes, int64_t baseGeneration, SaveMode mode) {
  Place place;
  if (!placeOf(path, place)) {
    if (takeFailingWrite()) return false;
    return writeFileAtomically(path, bytes);
  }
  Container container(place.root);
  if (!container.held() || takeFailingWrite()) return false;
  const Dir& root = container.root();
  finishCutWrite(root, place);
  // Every folder the write goes through is the container's own before anything changes.
  Dir documents = root.at("Documents", true);
  if (!documents.ok() || !root.at(".meta", true).ok()) return false;
  Dir staged = root.at(place.staged(), true);
  if (!staged.ok()) return false;
  Bytes current;
  bool exists = documents.readDocumentFile(place.name, current);
  Meta meta = readMeta(root, place, exists);
  Replaces replaces;
  if (replaces.stopNow()) return false;
  if (!isGeneration(meta.generation + 1)) {
    log("Cloud container: %s is at its last generation (%lld); it is not written again", place.name.c_str(),
        static_cast<long long>(meta.generation));
    return false;
  }
  bool stale = exists && (mode == SaveMode::Create || baseGeneration < meta.generation);
  if (stale && keepVersion(root, place, current, meta.generation, meta.writer, true).empty()) return false;
  if (stale && replaces.stop()) return false;
  // The new content is staged first; replacing the record commits it; then it takes the document's place. A write
  // cut off before the record leaves content that no record names, one cut off after it content that the record
  // names: the next operation on the document drops the one and installs the other (finishCutWrite).
  Meta next{meta.generation + 1, writerId()};
  std::string file = stagedName(next);
  if (!staged.write(file, bytes)) return false;
  if (replaces.stop()) return false;
  if (!writeMeta(root, place, next)) {
    staged.remove(file);
    return false;
  }
  if (replaces.stop()) return false;
  return install(root, place, staged, file);
}

bool CloudContainer::remove(const std::string& path) {
  Place place;
  if (!placeOf(path, place)) return removeFile(path);
  Container container(place.root);
  if (!container.held()) return false;
  const Dir& root = container.root();
  finishCutWrite(root, place);
  bool removed = root.at("Documents", false).remove(place.name);
  root.at(".meta", false).remove(place.name);
  if (Dir versions = root.at(place.versions(), false); versions.ok()) {
    for (const std::string& file : versions.names()) versions.remove(file);
    root.at(".versions", false).remove(place.name);
  }
  return removed;
}

std::string CloudContainer::keepAsideDamaged(const std::string& path, const Bytes& bytes) {
  // Only what the reader read: a file written again meanwhile is another one.
  auto keepIfUnchanged = [&bytes](const Dir& folder, const std::string& name) -> std::string {
    Bytes now;
    if (!folder.ok() || folder.read(name, now, kMaxDocumentBytes) != ReadStatus::Read || now != bytes) return "";
    return keepAsideIn(folder.fd(), name, folder.pathOf(name), true);
  };
  Place place;
  if (placeOf(path, place)) {
    Container container(place.root);
    if (!container.held()) return "";
    return keepIfUnchanged(container.root().at("Documents", false), place.name);
  }
  std::string current = root();
  if (!current.empty() && path.starts_with(current + "/")) {
    Container container(current);
    std::string file;
    Dir folder = versionFile(container, path, file);
    return keepIfUnchanged(folder, file);
  }
  Bytes now;
  if (readFile(path, now, kMaxDocumentBytes) != ReadStatus::Read || now != bytes) return "";
  return keepAside(path);
}

std::vector<CloudContainer::Version> CloudContainer::otherVersions(const std::string& path) {
  Place place;
  if (!placeOf(path, place)) return {};
  Container container(place.root);
  if (!container.held()) return {};
  return versionsOf(container.root(), place);
}

std::vector<CloudContainer::Version> CloudContainer::unresolvedVersions(const std::string& path) {
  std::vector<Version> versions = otherVersions(path);
  std::erase_if(versions, [](const Version& version) { return !version.unresolved; });
  return versions;
}

bool CloudContainer::removeVersion(const Version& version) {
  Container container(root());
  std::string file;
  return versionFile(container, version.path, file).remove(file);
}

bool CloudContainer::removeOtherVersions(const std::string& path) {
  Place place;
  if (!placeOf(path, place)) return true;
  Container container(place.root);
  if (!container.held()) return false;
  Dir versions = container.root().at(place.versions(), false);
  if (!versions.ok()) return !container.root().at(".versions", false).exists(place.name);
  bool ok = true;
  for (const std::string& file : versions.names()) ok &= versions.remove(file);
  return ok;
}

bool CloudContainer::markResolved(const Version& version) {
  if (!version.unresolved) return true;
  Container container(root());
  std::string file;
  Dir folder = versionFile(container, version.path, file);
  if (!folder.ok() || !file.ends_with(kUnresolvedSuffix)) return false;
  return folder.rename(file, folder, file.substr(0, file.size() - std::strlen(kUnresolvedSuffix)));
}

std::vector<std::string> CloudContainer::removeInterruptedWrites(const std::function<bool(const std::string&)>& ours) {
  std::string current = CloudContainer::root();
  if (current.empty()) return {};
  // Still waiting for the lock at start: done once it is had, behind the game's first frames.
  if (cloud_container::deferCleanUp(ours)) return {};
  Container container(current);
  if (!container.held()) return {};
  const Dir& root = container.root();
  std::vector<std::string> removed;
  // Only files, in folders of the container's own.
  auto sweep = [&](const Dir& folder, const std::function<bool(const std::string&)>& accept) {
    for (const std::string& name : folder.names()) {
      std::string base = temporaryBase(name);
      if (!base.empty() && accept(base) && folder.isFile(name) && folder.remove(name)) {
        removed.push_back(folder.pathOf(name));
      }
    }
  };
  sweep(root.at("Documents", false), ours);
  sweep(root.at(".meta", false), ours);
  Dir versions = root.at(".versions", false);
  for (const std::string& name : versions.names()) {
    if (!ours(name)) continue;
    Dir folder = versions.at(name, false);
    sweep(folder, [&](const std::string& file) {
      Version version;
      return parseVersion(folder.path(), file, version);
    });
  }
  for (const std::string& name : root.at(".staged", false).names()) {
    if (ours(name)) finishCutWrite(root, Place{current, name});
  }
  return removed;
}

std::vector<CloudContainer::Entry> CloudContainer::list(const std::string& directory) {
  std::vector<Entry> entries;
  // A folder of the container: through the root held, no link followed.
  if (std::string current = root(); !current.empty() && (directory == current || directory.starts_with(current + "/"))) {
    Container container(current, false);
    std::string_view relative = std::string_view(directory).substr(current.size());
    while (relative.starts_with('/')) relative.remove_prefix(1);
    for (const std::string& name : container.root().at(relative, false).names()) {
      entries.push_back({directory + "/" + name, name[0] == '.'});
    }
    return entries;
  }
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
  Container container(place.root);
  if (!container.held()) return "";
  const Dir& root = container.root();
  Meta meta = readMeta(root, place, root.at("Documents", false).isFile(place.name));
  return keepVersion(root, place, bytes, meta.generation, writer, true);
}

void CloudContainer::failNextWrites(int count) { failingWrites.store(std::max(count, 0)); }

void CloudContainer::cutNextWrite(int replaces) { cutAfter.store(replaces); }

void CloudContainer::setLockWaitLimit(double seconds) { lockWaitLimit.store(seconds); }

bool CloudContainer::damageVersion(const Version& version) {
  Container container(root());
  std::string file;
  return versionFile(container, version.path, file).write(file, std::string_view("damaged: not a sealed file at all"));
}

std::string CloudContainer::writerId() {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::string path = documentsPath(kWriterFileName);
  std::string id;
  constexpr size_t kMaxWriterFileBytes = 4096;  // sixteen digits and a line end, with room
  if (readOrKeepAside(path, id, kMaxWriterFileBytes) == ReadStatus::Read) {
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
