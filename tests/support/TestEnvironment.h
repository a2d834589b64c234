#pragma once
// What every test program sets up before its tests run, and small fixtures the tests share.

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace vardle::test {

// The ceiling of every wait for a state in the tests (a report, a file, a queue run dry, another thread or process),
// in seconds of wall time: far above what the slowest machine takes (CI may have two cores, kept busy), low enough
// for a hung run to end. A run that goes well never comes near it.
inline constexpr int kHungRunSeconds = 300;

// Throwing assertion handler, a private data folder (never the user's), silent audio, headless GL, a session bus of
// the tests' own. Called from the test program's main while it runs one thread: the environment changes only there.
void installTestEnvironment();

// Where the session bus of the tests' own listens once a test starts it (no bus runs there otherwise); "" where the
// environment names another.
std::string testSessionBusPath();

// A fresh temporary folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Collects the log lines written while it exists.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  const std::vector<std::string>& lines() const { return lines_; }
  bool contains(const std::string& fragment) const;

 private:
  std::vector<std::string> lines_;
};

// A file of `size` zero bytes that takes no room on the disk (a hole made by ftruncate), in place of anything at the
// path; answers whether it was made.
bool writeSparseFile(const std::string& path, uint64_t size);
inline constexpr uint64_t kOneGiB = uint64_t{1} << 30;

// A TCP socket listening on 127.0.0.1 at a port the system picks (answered in `port`); -1 when it cannot be made.
int listenOnLoopback(uint16_t& port, int backlog = 1);

// A one-shot HTTP stand-in on 127.0.0.1: accepts one connection (within 5 s), keeps the request and sends `reply`
// (nothing: closes the connection at once).
class OneShotHttpServer {
 public:
  explicit OneShotHttpServer(std::string reply);
  ~OneShotHttpServer();
  OneShotHttpServer(const OneShotHttpServer&) = delete;
  OneShotHttpServer& operator=(const OneShotHttpServer&) = delete;
  std::string address() const;
  // What the client sent (waits for the connection to end).
  const std::string& request();

  // An empty 200 reply.
  static const char* const kOk;

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::string reply_;
  std::string request_;
  std::thread thread_;
};

// Crafted property lists: `levels` arrays, each holding the next and the last empty (binary; with `cycle` the last
// holds the first instead), and in XML `levels` arrays around an empty array and dictionary.
std::vector<uint8_t> nestedBinaryPropertyList(size_t levels, bool cycle = false);
std::string nestedXmlPropertyList(size_t levels);

// Lists shaped to pass a check that reads them differently from the reader, each refused by a sound reader:
// XML where every level opens an array behind a trick (quoted text in a tag, a processing instruction or comment
// holding "</array>", a document type inside an element); binary chains of arrays whose offsets and references
// are `wide` bytes (above 8), or whose counts are 16-byte integers; and arrays that each hold the next one twice.
// A binary list of the given objects (each whole: marker and content, references already encoded), the first
// at the top.
std::vector<uint8_t> binaryPropertyList(const std::vector<std::vector<uint8_t>>& objects, int offsetSize,
                                        int refSize);
struct HostilePropertyList {
  std::string what;
  std::vector<uint8_t> bytes;
  bool wellFormed;  // a list of the format, too deep or making too many values; otherwise not of the format
};
std::vector<HostilePropertyList> hostilePropertyLists();
std::string xmlNestedByTrick(const std::string& level, size_t levels);
std::vector<uint8_t> binaryChainWithWideSizes(size_t levels, int wide);
std::vector<uint8_t> binaryChainWith16ByteCounts(size_t levels);
std::vector<uint8_t> binaryArraysHoldingTheNextTwice(size_t levels);

}  // namespace vardle::test
