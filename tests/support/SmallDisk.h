#pragma once
// A small file system of a test's own (tmpfs) on a folder, for the tests of a disk that fills: mounted where the
// process may mount one (root, or a namespace that allows it), else none, and the test skipped with why. Filled by a
// file of its own, to the last byte it takes (or but for a few pages); unmounted (detached, so that a program still in
// it cannot hold it) as it goes.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace vardle::test {

class SmallDisk {
 public:
  // Mounts one of `size` (as tmpfs takes it: "256k") on `at`, made where it is not there.
  SmallDisk(std::string at, const char* size) : path_(std::move(at)) {
    std::filesystem::create_directories(path_);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::string& path() const { return path_; }
  bool mounted() const { return mounted_; }
  // Why none could be mounted.
  const std::string& why() const { return why_; }

  // Fills what is left of it with a file of its own ("filler"), but for `leave` bytes given back after it (whole
  // pages of the disk's); answers whether the disk refused the filler's last byte.
  bool fill(size_t leave = 0) const {
    const int fd = ::open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::vector<char> block(4096, 'x');
    bool refused = false;
    for (size_t size = block.size(); size > 0;) {
      if (::write(fd, block.data(), size) >= 0) continue;
      refused = errno == ENOSPC;
      if (!refused) break;
      size /= 2;
    }
    struct stat st {};
    if (refused && leave > 0)
      refused = ::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) > leave &&
                ::ftruncate(fd, st.st_size - static_cast<off_t>(leave)) == 0;
    ::close(fd);
    return refused;
  }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace vardle::test
