// A relay is known by who it is: the address and port a link to its name reaches, whatever the name and its length.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "os/services/MatchService.h"
#include "tests/os/services/MatchRelayFixture.h"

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

// A match is made by the relay the link reached, by who it is, whatever name the game was given for it: the found
// match and the relay's answer about it both say so.
using match_relay_test::MatchRelayTest;

TEST_F(MatchRelayTest, AMatchAndItsAnswerSayTheRelayTheLinkReached) {
  gameOptions_.host = "localhost";
  auto [annPlays, bobPlays] = pairedGames();
  ASSERT_FALSE(HasFailure());
  Game& ann = *annPlays;
  Game& bob = *bobPlays;
  const std::string reached = "127.0.0.1:" + std::to_string(server_->port());
  EXPECT_EQ(ann.events.foundRelay, reached);
  EXPECT_EQ(bob.events.foundRelay, reached);
  std::optional<os::MatchStatus> status;
  ann.service->askMatch(ann.service->matchId(), [&](const os::MatchStatus& s) { status = s; });
  ASSERT_TRUE(pumpUntil([&] { return status.has_value(); }));
  EXPECT_EQ(status->outcome, os::MatchStatus::Outcome::InPlay);
  EXPECT_EQ(status->relay, reached);
}

}  // namespace
