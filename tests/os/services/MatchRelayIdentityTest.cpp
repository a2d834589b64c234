// A relay is known by who it is: the address and port a link to its name reaches, whatever the name and its length.

#include <gtest/gtest.h>

#include <string>

#include "os/services/MatchService.h"

namespace {

TEST(MatchRelayIdentity, TwoNamesOfOneRelayAreOneRelayAndAnotherPortIsAnother) {
  const struct {
    const char* name;
    std::string hostPort;
    std::string identity;
  } cases[] = {
      {"an address", "127.0.0.1:7790", "127.0.0.1:7790"},
      {"the loopback's name", "localhost:7790", "127.0.0.1:7790"},
      // 74 bytes, more than the question file's field: the leading zeros of an octal part.
      {"a long name of the same address", std::string(60, '0') + "177.0.0.1:7790", "127.0.0.1:7790"},
      {"another port", "localhost:7791", "127.0.0.1:7791"},
      {"another address", "198.51.100.7:7790", "198.51.100.7:7790"},
      {"no port", "localhost", ""},
      {"no host", ":7790", ""},
      {"port 0", "localhost:0", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(os::relayIdentity(c.hostPort), c.identity) << c.name;
}

}  // namespace
