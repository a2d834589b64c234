// The network probe against a one-shot server on 127.0.0.1: what it sends, which replies count as an answer, and a
// machine without libcurl (named by the loader's test hook).

#include <gtest/gtest.h>

#include <string>

#include "os/foundation/SharedLibrary.h"
#include "os/services/desktop/NetworkProbe.h"
#include "tests/support/TestEnvironment.h"

namespace {

using vardle::test::OneShotHttpServer;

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
    OneShotHttpServer server(c.reply);
    EXPECT_EQ(os::NetworkProbe::answers(server.address(), 5), c.answered);
    const std::string& request = server.request();
    EXPECT_EQ(request.rfind("HEAD / HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nCache-Control: no-cache\r\n"), std::string::npos) << request;
  }
}

TEST(NetworkProbe, WithoutLibcurlNothingAnswersAndItIsSaidOnce) {
  os::SharedLibrary::setFileNameForTesting("libcurl", "libvardle-no-such-curl.so.4");
  vardle::test::LogCapture log;
  OneShotHttpServer server(OneShotHttpServer::kOk);
  EXPECT_FALSE(os::NetworkProbe::answers(server.address(), 5));
  EXPECT_FALSE(os::NetworkProbe::answers(server.address(), 5));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("cannot load libcurl, going without the network probe: "
                                "libvardle-no-such-curl.so.4: cannot open shared object file"),
            std::string::npos)
      << log.lines()[0];

  // The library back: the same server answers (it was never asked).
  os::SharedLibrary::setFileNameForTesting("libcurl", "");
  EXPECT_TRUE(os::NetworkProbe::answers(server.address(), 5));
  EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
