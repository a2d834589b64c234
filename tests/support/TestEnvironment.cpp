/*
 * Sets the environment the tests run under and builds the fixtures they share: temporary folders,
 * log capture, sparse files, a loopback listener with a one-shot HTTP server on its own thread,
 * and crafted property lists in XML and binary form. installTestEnvironment calls setenv, so it
 * belongs before any other thread starts; its private home folder comes from a TempDir that is
 * never destroyed. Every binary builder lays out the same shape: a "bplist00" header, the objects
 * in order, an offset table of their big-endian positions and a 32-byte trailer. That trailer
 * gives the offset and reference sizes, the object count, the top object and the table's position.
 */
#include "tests/support/TestEnvironment.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"

namespace vardle::test {

namespace {
// Tries up to 100 random names under the system temporary folder; create_directory answers false
// when the name already exists or cannot be made, so a clash just draws another number.
std::filesystem::path makeTempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto p = base / ("vardle-test-" + std::to_string(rd()));
    std::error_code ec;
    if (std::filesystem::create_directory(p, ec)) return p;
  }
  // With no folder after 100 tries the program stops, rather than run tests without a private
  // folder.
  std::abort();
}
}  // namespace

void installTestEnvironment() {
  os::installThrowingAssertionHandler();
  static TempDir* home = new TempDir();  // lives as long as the test program
  // The data and state paths point inside the private home; they are only named here, not created.
  setenv("XDG_DATA_HOME", (home->path() / "data").c_str(), 1);
  setenv("HOME", home->path().c_str(), 1);
  setenv("XDG_STATE_HOME", (home->path() / "state").c_str(), 1);
  setenv("ALSOFT_DRIVERS", "null", 1);
  setenv("EGL_PLATFORM", "surfaceless", 1);
  // Overwrite flag 0: an SDL_VIDEODRIVER already set by whoever starts the tests is kept, while
  // every other variable here is forced.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  // The session bus is the tests' own, at a path no bus listens on until a test starts one there: the desktop's is
  // never reached, and a test's private bus needs no change of the environment while threads run.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home->path() / "bus").string()).c_str(), 1);
}

// Gives back the part after "unix:path=", e.g. "unix:path=/tmp/t/bus" yields "/tmp/t/bus"; an
// unset variable or another address form yields "".
std::string testSessionBusPath() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string_view prefix = "unix:path=";
  return address && std::string_view(address).starts_with(prefix) ? std::string(address + prefix.size()) : "";
}

TempDir::TempDir() : path_(makeTempDir()) {}

// Errors go to the error_code, so a folder already gone or only partly removable never throws from
// the destructor.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

LogCapture::LogCapture() {
  // The sink holds `this`, which is why copying is deleted: the object must stay where it was made
  // until its destructor clears the sink.
  os::setLogSink([this](const std::string& line) { lines_.push_back(line); });
}

// Clearing the sink keeps lines from reaching a destroyed object.
LogCapture::~LogCapture() { os::setLogSink(nullptr); }

// True when any captured line holds the fragment as a substring; false when nothing was captured.
bool LogCapture::contains(const std::string& fragment) const {
  for (const auto& line : lines_)
    if (line.find(fragment) != std::string::npos) return true;
  return false;
}

bool writeSparseFile(const std::string& path, uint64_t size) {
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Extending with ftruncate sets the length without writing data, e.g. kOneGiB gives a 1 GiB file
  // of zeros; close still runs when this fails, and both must succeed for true.
  bool made = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  return ::close(fd) == 0 && made;
}

int listenOnLoopback(uint16_t& port, int backlog) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays 0 in the address, so bind takes any free port and getsockname then reads back
  // which one.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || listen(fd, backlog) != 0) {
    // On any failed step the socket is closed and `port` is left as it was.
    close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

const char* const OneShotHttpServer::kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

OneShotHttpServer::OneShotHttpServer(std::string reply) : reply_(std::move(reply)) {
  // Listens with the default backlog of 1; on failure fd_ stays negative, no thread starts, port_
  // stays 0 and request() answers "".
  fd_ = listenOnLoopback(port_);
  if (fd_ < 0) return;
  thread_ = std::thread([this] {
    pollfd wait{fd_, POLLIN, 0};
    // Waits up to 5 s for a client; on timeout the thread ends without accepting, which bounds how
    // long the destructor and request() wait.
    if (poll(&wait, 1, 5000) != 1) return;
    int client = accept(fd_, nullptr, nullptr);
    if (client < 0) return;
    char buffer[2048];
    // Reads until the blank line that ends the headers; a body is kept only as far as it came in
    // those reads, and reading stops on 5 s of silence, end of stream or a read error.
    while (request_.find("\r\n\r\n") == std::string::npos) {
      pollfd in{client, POLLIN, 0};
      if (poll(&in, 1, 5000) != 1) break;
      ssize_t n = read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      request_.append(buffer, static_cast<size_t>(n));
    }
    // An empty reply sends nothing, so the client sees the connection closed at once; a short
    // write is not retried.
    if (!reply_.empty()) (void)!write(client, reply_.data(), reply_.size());
    close(client);
  });
}

OneShotHttpServer::~OneShotHttpServer() {
  // Joins before closing the listening socket, since the thread may still be polling or accepting
  // on it.
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

std::string OneShotHttpServer::address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

const std::string& OneShotHttpServer::request() {
  // Joining first means the thread has finished writing request_ before it is read.
  if (thread_.joinable()) thread_.join();
  return request_;
}

std::vector<uint8_t> nestedBinaryPropertyList(size_t levels, bool cycle) {
  std::vector<uint8_t> b = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  // Writes the low `width` bytes of v, most significant first.
  auto put = [&b](uint64_t v, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
  };
  std::vector<uint64_t> offsets;
  for (size_t i = 0; i < levels; ++i) {
    offsets.push_back(b.size());
    const bool last = i + 1 == levels;
    // The last object is an empty array (0xA0), or with `cycle` a one-element array referring back
    // to object 0; every other object is a one-element array (0xA1) whose 4-byte reference names
    // the next. Levels 3 without cycle: objects at 8, 13 and 18, table at 19.
    if (last && !cycle) {
      b.push_back(0xA0);
    } else {
      b.push_back(0xA1);
      put(last ? 0 : i + 1, 4);
    }
  }
  const uint64_t table = b.size();
  for (uint64_t offset : offsets) put(offset, 4);
  // Trailer: six unused bytes, then the offset and reference sizes, object count, top object index
  // and table position.
  b.insert(b.end(), 6, 0);
  b.push_back(4);  // offset size
  b.push_back(4);  // reference size
  put(levels, 8);
  put(0, 8);  // the top object
  put(table, 8);
  return b;
}

std::string nestedXmlPropertyList(size_t levels) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- <array> in a comment -->\n<plist version=\"1.0\">";
  // Odd levels write "<array>" and even ones "<array >", so a count of the exact text "<array>"
  // sees only half the opening tags, and the comment in the prolog holds one that opens no
  // element.
  for (size_t i = 0; i < levels; ++i) xml += i % 2 ? "<array>" : "<array >";
  xml += "<array/><dict/>";
  for (size_t i = 0; i < levels; ++i) xml += "</array>";
  return xml + "</plist>\n";
}

namespace {

void putBigEndian(std::vector<uint8_t>& b, uint64_t v, int width) {
  // Widths above 8 get leading zero bytes, since a 64-bit value has no higher bytes; e.g. v=1 at
  // width 9 gives eight 0x00 then 0x01.
  for (int i = width - 1; i >= 0; --i) b.push_back(i >= 8 ? 0 : static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> binaryPropertyList(const std::vector<std::vector<uint8_t>>& objects, int offsetSize, int refSize) {
  std::vector<uint8_t> b = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<uint64_t> offsets;
  for (const auto& object : objects) {
    // Each object's position is recorded before its bytes are appended; object 0 becomes the top.
    offsets.push_back(b.size());
    b.insert(b.end(), object.begin(), object.end());
  }
  const uint64_t table = b.size();
  for (uint64_t offset : offsets) putBigEndian(b, offset, offsetSize);
  b.insert(b.end(), 6, 0);
  b.push_back(static_cast<uint8_t>(offsetSize));
  b.push_back(static_cast<uint8_t>(refSize));
  putBigEndian(b, objects.size(), 8);
  putBigEndian(b, 0, 8);
  putBigEndian(b, table, 8);
  return b;
}

std::string xmlNestedByTrick(const std::string& level, size_t levels) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
  // Room for every level, an 8-character closing tag per level, and the tail.
  xml.reserve(xml.size() + levels * (level.size() + 8) + 32);
  // Each `level` is meant to open one array; the closing tags are added levels times, after an
  // innermost empty array.
  for (size_t i = 0; i < levels; ++i) xml += level;
  xml += "<array/>";
  for (size_t i = 0; i < levels; ++i) xml += "</array>";
  return xml + "</plist>\n";
}

std::vector<uint8_t> binaryChainWithWideSizes(size_t levels, int wide) {
  std::vector<std::vector<uint8_t>> objects(levels);
  // Object i is a one-element array whose reference to i+1 takes `wide` bytes; with wide 9 the
  // reference's first byte is zero, and the offset table uses the same width. The last object is
  // an empty array.
  for (size_t i = 0; i + 1 < levels; ++i) {
    objects[i] = {0xA1};
    putBigEndian(objects[i], i + 1, wide);
  }
  objects.back() = {0xA0};
  return binaryPropertyList(objects, wide, wide);
}

std::vector<uint8_t> binaryChainWith16ByteCounts(size_t levels) {
  std::vector<std::vector<uint8_t>> objects(levels);
  for (size_t i = 0; i + 1 < levels; ++i) {
    // 0xAF marks an array whose count follows as an integer object; 0x14 makes that integer 16
    // bytes long, holding 1, and the 4-byte reference to the next object follows.
    objects[i] = {0xAF, 0x14};
    putBigEndian(objects[i], 1, 16);
    putBigEndian(objects[i], i + 1, 4);
  }
  objects.back() = {0xA0};
  return binaryPropertyList(objects, 4, 4);
}

std::vector<uint8_t> binaryArraysHoldingTheNextTwice(size_t levels) {
  // Holds levels arrays plus one integer at the end; references are 1 byte, so i+1 must stay below
  // 256, and offsets are 2 bytes, so the whole list must stay under 64 KiB.
  std::vector<std::vector<uint8_t>> objects(levels + 1);
  for (size_t i = 0; i < levels; ++i) {
    // Both references name object i+1, so read as a tree the values double at each level: 30
    // levels reach 2^30 copies of the final integer.
    objects[i] = {0xA2, static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 1)};
  }
  // A one-byte integer holding 7.
  objects.back() = {0x10, 7};
  return binaryPropertyList(objects, 2, 1);
}

std::vector<HostilePropertyList> hostilePropertyLists() {
  auto xml = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
  // Each XML case nests 100000 levels.
  constexpr size_t kDeep = 100000;
  return {
      {"XML, quoted text in a tag", xml(xmlNestedByTrick("<array a=\"></array>\">", kDeep)), false},
      {"XML, a processing instruction holding >", xml(xmlNestedByTrick("<array><?x > </array> ?>", kDeep)), true},
      {"XML, <!--> opening a comment", xml(xmlNestedByTrick("<array><!--> </array> -->", kDeep)), true},
      {"XML, a document type with an internal subset",
       xml(xmlNestedByTrick("<array><!DOCTYPE x [ > </array> ]>", kDeep)), false},
      {"binary, offsets and references of 9 bytes", binaryChainWithWideSizes(40000, 9), false},
      {"binary, counts in 16-byte integers", binaryChainWith16ByteCounts(40000), false},
      {"binary, arrays holding the next twice", binaryArraysHoldingTheNextTwice(30), true},
  };
}

}  // namespace vardle::test
