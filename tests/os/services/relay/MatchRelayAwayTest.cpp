// The relay itself away in play (its process stopped, suspended or starved past the peer time-out), on its own clock
// moved by hand: the silence its absence caused is nobody's going. A standalone relay ends such a match for nobody,
// alike on both sides, whichever link it lets go first; a hosted one ends its host's match as his going, his game
// having been away with it, from whatever address his game links.

#include <gtest/gtest.h>

#include <string>

#include "tests/os/services/relay/MatchRelayFixture.h"

namespace match_relay_test {
namespace {

using Answer = os::MatchStateAnswer;

class MatchRelayAwayTest : public MatchRelayTest {
 protected:
  static constexpr double kPeerTimeout = 1;
  void startClockedRelay(double backstop, uint64_t hostToken = 0) {
    os::MatchServerOptions options;
    options.clock = &clock_;
    options.peerTimeout = kPeerTimeout;
    options.helloTimeout = 10 * kHungRun;
    options.backstopTimeout = backstop;
    restartServer(options);
    server_->setHostToken(hostToken);
  }
  // The relay's answer to `id`'s question about `match`, over a new link (its last one gone).
  Answer answerOverANewLink(const std::string& id, uint64_t match) {
    RawLink& asker = signedIn(id);
    asker.send(os::matchAskMessage(match));
    EXPECT_TRUE(pumpUntil([&] { return asker.got(MatchMessageType::MatchState); }));
    const MatchMessage* answer = asker.last(MatchMessageType::MatchState);
    return answer ? answer->answer : Answer::Unknown;
  }
};

// Both games' links gave up while the relay was away 40 s (their datagrams no longer come): as it runs again, one of
// them is let go first, by its own watch or by ENet giving up, and neither is that side's going. Before, the first let
// go lost and the other won.
TEST_F(MatchRelayAwayTest, AStandaloneRelayAwayInPlayEndsTheMatchForNobody) {
  const struct {
    const char* what;
    double backstop;  // ENet's own time-out of a link, on the real clock
    bool watch;       // the relay's clock steps on, so that its own watch lets the silent links go
  } cases[] = {
      {"its own watch", 10 * kHungRun, true},
      {"ENet gives up on them", 0.3, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    raws_.clear();
    startClockedRelay(c.backstop);
    ++n;
    const std::string annId = "ann" + std::to_string(n), bobId = "bob" + std::to_string(n);
    auto [ann, bob] = rawPair(annId, bobId);
    const uint64_t match = ann->last(MatchMessageType::Matched)->match;
    ann->paused = bob->paused = true;
    clock_.advance(40);
    ASSERT_TRUE(pumpUntil(
        [&] { return server_->connectionCount() == 0; },
        [&] {
          if (c.watch) clock_.advance(0.25);
          pump();
        }));
    EXPECT_TRUE(logged("ended with the relay")) << "nobody's going";
    EXPECT_EQ(server_->matchesInPlay(), 0u) << "no room kept for an end that came";
    EXPECT_EQ(answerOverANewLink(annId, match), Answer::RelayEnded);
    EXPECT_EQ(answerOverANewLink(bobId, match), Answer::RelayEnded);
  }
}

// Ann's game hosts the relay and links to it from another address than 127.0.0.1 (her LAN address, the relay on every
// address): her HELLO's token makes her its host. Her game, the relay in it, is away 15 s in play: as it runs again,
// her going is the match's end, as her latest mark before it has it; Bob hears PEER_LEFT, her link is cut, and each
// side's question is answered so. Before, the match went on, and whichever link had given up meanwhile lost.
TEST_F(MatchRelayAwayTest, AHostedRelayAwayInPlayIsItsHostsGoing) {
  constexpr uint64_t kToken = 0x70ce70ce;
  startClockedRelay(10 * kHungRun, kToken);
  RawLink& ann = signedIn("ann", "127.0.0.2", kToken);
  RawLink& bob = signedIn("bob");
  ann.send(os::matchGroupMessage(MatchMessageType::Find, 9));
  bob.send(os::matchGroupMessage(MatchMessageType::Find, 9));
  ASSERT_TRUE(pumpUntil([&] { return ann.got(MatchMessageType::Matched) && bob.got(MatchMessageType::Matched); }));
  const uint64_t match = bob.last(MatchMessageType::Matched)->match;
  // Five seconds of play, the relay running (and marking her side as it goes); then away 15 s.
  for (int step = 0; step < 20; ++step) {
    clock_.advance(0.25);
    for (RawLink* link : {&ann, &bob}) {
      link->send(os::matchMessage(MatchMessageType::Cancel));  // heard (ENet's pings come by the real clock)
      enet_host_flush(link->host);
    }
    pump();
  }
  clock_.advance(15);
  ASSERT_TRUE(pumpUntil([&] { return bob.got(MatchMessageType::PeerLeft) && ann.got(MatchMessageType::Error); }));
  const MatchMessage& left = *bob.last(MatchMessageType::PeerLeft);
  EXPECT_EQ(left.facts.way, os::MatchDepartureWay::Silent);
  EXPECT_GE(left.facts.heardAtMs, 5000u);
  EXPECT_LT(left.facts.heardAtMs, 5000u + 1000u) << "heard as the relay last ran before its absence";
  EXPECT_EQ(ann.error(), os::kRelayAwayReason);
  EXPECT_EQ(server_->matchesInPlay(), 0u) << "no room kept for an end that came";
  EXPECT_EQ(answerOverANewLink("ann", match), Answer::PartnerStayed);
  bob.send(os::matchAskMessage(match));  // over his link, which stays
  ASSERT_TRUE(pumpUntil([&] { return bob.got(MatchMessageType::MatchState); }));
  EXPECT_EQ(bob.last(MatchMessageType::MatchState)->answer, Answer::PartnerWent);
}

}  // namespace
}  // namespace match_relay_test
