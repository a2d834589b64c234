#include "os/foundation/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "os/foundation/Log.h"

namespace os {

namespace {

std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool writeAll(int fd, const uint8_t* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

template <class Buffer>
bool readInto(FILE* file, Buffer& out) {
  out.clear();
  if (!file) return false;
  bool ok = true;
  char chunk[65536];
  for (;;) {
    size_t n = std::fread(chunk, 1, sizeof chunk, file);
    out.insert(out.end(), chunk, chunk + n);
    if (n < sizeof chunk) {
      ok = !std::ferror(file);
      break;
    }
  }
  std::fclose(file);
  if (!ok) out.clear();
  return ok;
}

// The file at the path when it is a regular file and not a link; nullptr otherwise. Opening does not wait for
// a pipe's writer.
FILE* openRegularFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  FILE* file = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::fdopen(fd, "rb") : nullptr;
  if (!file) ::close(fd);
  return file;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const void* bytes, size_t length) {
  if (path.empty()) return false;
  std::string folder = folderOf(path);
  std::string temporary = path + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    os::log("Cannot write %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  // New files get the usual permissions rather than mkstemp's private ones.
  bool ok = writeAll(fd, static_cast<const uint8_t*>(bytes), length) && ::fsync(fd) == 0 && ::fchmod(fd, 0644) == 0;
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) ok = false, error = errno;
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = false, error = errno;
  if (!ok) {
    os::log("Cannot write %s: %s", path.c_str(), std::strerror(error));
    ::unlink(temporary.c_str());
    return false;
  }
  // Make the rename itself durable.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  return writeFileAtomically(path, bytes.data(), bytes.size());
}

bool writeFileAtomically(const std::string& path, std::string_view text) {
  return writeFileAtomically(path, text.data(), text.size());
}

bool readFile(const std::string& path, std::vector<uint8_t>& out) {
  return readInto(std::fopen(path.c_str(), "rb"), out);
}
bool readFile(const std::string& path, std::string& out) { return readInto(std::fopen(path.c_str(), "rb"), out); }
bool readRegularFile(const std::string& path, std::vector<uint8_t>& out) {
  return readInto(openRegularFile(path), out);
}
bool readRegularFile(const std::string& path, std::string& out) { return readInto(openRegularFile(path), out); }

bool fileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return isDirectory(path);
}

bool removeFile(const std::string& path) {
  if (path.empty()) return false;
  return ::remove(path.c_str()) == 0;
}

std::vector<std::string> removeTemporaryLeftovers(const std::string& folder,
                                                  const std::function<bool(const std::string& name)>& ours) {
  std::vector<std::string> removed;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return removed;
  constexpr size_t kSuffix = 7;  // "." and mkstemp's six characters
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() <= kSuffix || name[name.size() - kSuffix] != '.') continue;
    bool temporary = std::all_of(name.end() - (kSuffix - 1), name.end(),
                                 [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    if (!temporary || !ours(name.substr(0, name.size() - kSuffix))) continue;
    std::string path = folder + "/" + name;
    if (isRegularFile(path) && ::unlink(path.c_str()) == 0) removed.push_back(name);
  }
  ::closedir(dir);
  return removed;
}

}  // namespace os
