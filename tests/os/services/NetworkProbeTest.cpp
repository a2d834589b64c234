// The network probe against a one-shot server on 127.0.0.1: what it sends, which replies count as an answer, and a
// machine without libcurl (named by the loader's test hook).

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "os/foundation/SharedLibrary.h"
#include "os/services/NetworkProbe.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Accepts one connection, keeps the request and sends `reply` (nothing: closes at once).
class OneShotServer {
 public:
  // The listening socket is opened before the thread starts, so the lambda always polls a set
  // descriptor; address() builds its URL from the port_ passed to listenOnLoopback.
  explicit OneShotServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = vardle::test::listenOnLoopback(port_);
    thread_ = std::thread([this] {
      pollfd wait{fd_, POLLIN, 0};
      // If no client comes within 5000 ms, the thread ends without a request, so request() returns
      // an empty string and the checks fail instead of hanging.
      if (poll(&wait, 1, 5000) != 1) return;
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[2048];
      // A HEAD request has no body, so the blank line that ends the headers ends the whole
      // request; a read may bring only part of it, hence the loop.
      while (request_.find("\r\n\r\n") == std::string::npos) {
        pollfd in{client, POLLIN, 0};
        // Each further read also waits at most 5000 ms; on a timeout, an error or the client
        // closing, whatever arrived so far is kept.
        if (poll(&in, 1, 5000) != 1) break;
        ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request_.append(buffer, static_cast<size_t>(n));
      }
      // An empty reply closes the connection without sending a byte, the case the probe must not
      // take as an answer.
      if (!reply_.empty()) (void)!write(client, reply_.data(), reply_.size());
      close(client);
    });
  }
  // Joins before closing the listening socket, so the thread never polls a descriptor that is
  // already closed.
  ~OneShotServer() {
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // What the client sent (after the probe returned).
  const std::string& request() {
    // Joining first means the thread has stopped writing request_ before it is read; after the
    // first join, later calls return at once.
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::string reply_;
  std::string request_;
  std::thread thread_;
};

// Any status line counts, even an error or a redirect whose Location points at port 1; a silent
// close or a line of another protocol does not.
TEST(NetworkProbe, AnyHttpReplyIsAnAnswerAndNothingElseIs) {
  struct Case {
    const char* reply;
    bool answered;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", true},
      {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", true},
      {"HTTP/1.1 301 Moved Permanently\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n", true},
      {"", false},
      {"SSH-2.0-OpenSSH\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    OneShotServer server(c.reply);
    EXPECT_EQ(os::NetworkProbe::answers(server.address(), 5), c.answered);
    // The probe has returned, and request() also joins the thread, so the whole request is in hand
    // here.
    const std::string& request = server.request();
    // rfind from position 0 only matches at the start, so this checks that the request begins with
    // the HEAD line.
    EXPECT_EQ(request.rfind("HEAD / HTTP/1.1\r\n", 0), 0u) << request;
    // Every request carries this header, including those sent to servers whose reply is not taken
    // as an answer.
    EXPECT_NE(request.find("\r\nCache-Control: no-cache\r\n"), std::string::npos) << request;
  }
}

TEST(NetworkProbe, WithoutLibcurlNothingAnswersAndItIsSaidOnce) {
  // Points the loader's "libcurl" at a file name that cannot exist, so loading fails.
  os::SharedLibrary::setFileNameForTesting("libcurl", "libvardle-no-such-curl.so.4");
  vardle::test::LogCapture log;
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_FALSE(os::NetworkProbe::answers(server.address(), 5));
  // The second call fails too, yet the failure is logged only once.
  EXPECT_FALSE(os::NetworkProbe::answers(server.address(), 5));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("cannot load libcurl, going without the network probe: "
                                "libvardle-no-such-curl.so.4: cannot open shared object file"),
            std::string::npos)
      << log.lines()[0];

  // The library back: the same server answers (it was never asked).
  os::SharedLibrary::setFileNameForTesting("libcurl", "");
  // Only a single connection was ever taken by the server, and the probes without libcurl never
  // used it, so it is still there for this one.
  EXPECT_TRUE(os::NetworkProbe::answers(server.address(), 5));
  // Loading succeeds now and adds no line to the log.
  EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
