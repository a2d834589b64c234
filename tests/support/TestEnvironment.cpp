#include "tests/support/TestEnvironment.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"

namespace vardle::test {

namespace {
std::filesystem::path makeTempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto p = base / ("vardle-test-" + std::to_string(rd()));
    std::error_code ec;
    if (std::filesystem::create_directory(p, ec)) return p;
  }
  std::abort();
}
}  // namespace

void installTestEnvironment() {
  os::installThrowingAssertionHandler();
  static TempDir* home = new TempDir();  // lives as long as the test program
  setenv("XDG_DATA_HOME", (home->path() / "data").c_str(), 1);
  setenv("HOME", home->path().c_str(), 1);
  setenv("ALSOFT_DRIVERS", "null", 1);
  setenv("EGL_PLATFORM", "surfaceless", 1);
  setenv("SDL_VIDEODRIVER", "dummy", 0);
}

TempDir::TempDir() : path_(makeTempDir()) {}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

LogCapture::LogCapture() {
  os::setLogSink([this](const std::string& line) { lines_.push_back(line); });
}

LogCapture::~LogCapture() { os::setLogSink(nullptr); }

bool LogCapture::contains(const std::string& fragment) const {
  for (const auto& line : lines_)
    if (line.find(fragment) != std::string::npos) return true;
  return false;
}

int listenOnLoopback(uint16_t& port, int backlog) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace vardle::test
