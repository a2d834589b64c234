// A relay is known by who it is: the address and port a link to its name reaches, whatever the name and its length.
// Its name is looked up off the main thread (os::HostLookup); an address is read as it is.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "os/foundation/MainQueue.h"
#include "os/services/match/HostLookup.h"
#include "os/services/match/MatchService.h"
#include "tests/os/services/relay/MatchRelayFixture.h"

namespace {

// The main queue pumped until `done`, at most the ceiling of a hung run.
bool pumpMainUntil(const std::function<bool()>& done) {
  const double end = match_relay_test::seconds() + match_relay_test::kHungRun;
  while (!done() && match_relay_test::seconds() < end) {
    os::MainQueue::shared().runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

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
  for (const auto& c : cases) {
    // Known once its name is looked up (at once for an address, off the main thread for a name).
    std::optional<std::string> known;
    os::whenRelayKnown(c.hostPort, match_relay_test::kHungRun, [&](const std::string& identity) { known = identity; });
    ASSERT_TRUE(pumpMainUntil([&] { return known.has_value(); })) << c.name;
    EXPECT_EQ(*known, c.identity) << c.name;
    EXPECT_EQ(os::relayIdentity(c.hostPort), c.identity) << c.name;
  }
}

// An address is read as it is, with no lookup: every form the link's own reading takes, and nothing else.
TEST(HostLookup, AnAddressIsReadAtOnceAndANameIsLookedUpOffTheMainThread) {
  const struct {
    const char* host;
    std::optional<std::string> address;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"0177.0.0.1", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},
      {"198.51.100.7", "198.51.100.7"},
      {"localhost", std::nullopt},
      {"relay.example", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"", std::nullopt},
  };
  auto text = [](std::optional<uint32_t> address) -> std::optional<std::string> {
    if (!address) return std::nullopt;
    char ip[INET_ADDRSTRLEN] = {};
    in_addr in{*address};
    return inet_ntop(AF_INET, &in, ip, sizeof ip) ? std::optional<std::string>(ip) : std::nullopt;
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(os::numericHostAddress(c.host)), c.address) << c.host;
    if (!c.address) continue;
    std::shared_ptr<os::HostLookup> lookup = os::HostLookup::begin(c.host);
    EXPECT_TRUE(lookup->done()) << c.host << ": no lookup to wait for";
    EXPECT_EQ(text(lookup->address()), c.address) << c.host;
  }
  // A name: its lookup ends on a thread of its own, and its address is then known without another.
  std::optional<std::optional<uint32_t>> found;
  os::HostLookup::whenDone("localhost", match_relay_test::kHungRun, [&](std::optional<uint32_t> a) { found = a; });
  ASSERT_TRUE(pumpMainUntil([&] { return found.has_value(); }));
  EXPECT_EQ(text(*found), "127.0.0.1");
  EXPECT_EQ(text(os::HostLookup::lastFound("localhost")), "127.0.0.1");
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

// A game whose relay's name finds no address (or whose lookup gives no answer within the time to reach the relay) is
// told the relay cannot be reached, and its search fails.
TEST_F(MatchRelayTest, ASearchOverARelayNameThatDoesNotResolveIsToldUnreachable) {
  gameOptions_.host = "relay.invalid";
  Game& ann = game("ann");
  ann.service->find(5);
  ASSERT_TRUE(pumpUntil([&] { return ann.events.has("unreachable"); }));
  EXPECT_TRUE(ann.events.has("failed the relay's name does not resolve") ||
              ann.events.has("failed the relay cannot be reached"))
      << ann.events.lines.back();
  EXPECT_FALSE(ann.service->isLinked());
}

}  // namespace
