// A flood of matches from many addresses in many /24 networks holds only its own share of the relay's places: a pair
// from another network is matched at once while it runs, and a network's places come back as its matches' facts are
// had or their time is up. Over loopback addresses (127.x.y.z, each its own machine to the relay), on the relay's
// clock moved by hand (the fixture: MatchRelayFixture.h).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "os/services/protocol/MatchProtocol.h"
#include "os/services/relay/MatchServer.h"
#include "tests/os/services/relay/MatchRelayFixture.h"

namespace {

using namespace match_relay_test;

class MatchServerFloodTest : public MatchRelayTest {
 protected:
  // A relay on the fixture's clock (no link goes silent or idles out, and a refused one waits for it), with these
  // places and rates. Hundreds of links pumped from one thread on a loaded machine answer slowly: ENet gives up on
  // none of them within the wait.
  void startRelay(size_t places = os::kMatchFactsKept, size_t requests = os::kMatchRequestsPerAddress,
                  size_t placesPerAddress = 0) {
    os::MatchServerOptions options;
    options.clock = &clock_;
    options.peerTimeout = 30;
    options.idleTimeout = 10 * os::kMatchFactsKeptSeconds;
    options.backstopTimeout = 10 * kHungRun;
    options.matchFactsKept = places;
    options.matchRequestsPerAddress = requests;
    options.matchPlacesPerAddress = placesPerAddress;
    restartServer(options);
    rawTimeoutMs_ = static_cast<uint32_t>(10 * kHungRun * 1000);
  }
  // Links signed in from `perNetwork` addresses in each of `networks` /24 networks (127.1.n.1, 127.1.n.2, ...), one
  // each; `tag` tells the ids of one wave from another's.
  std::vector<RawLink*> floodLinks(size_t networks, size_t perNetwork, const std::string& tag) {
    std::vector<RawLink*> links;
    for (size_t n = 0; n < networks; ++n)
      for (size_t a = 1; a <= perNetwork; ++a) {
        const std::string address = "127.1." + std::to_string(n) + "." + std::to_string(a);
        RawLink& link = raw(address.c_str());
        link.helloAs = "flood" + tag + "-" + address;
        links.push_back(&link);
      }
    EXPECT_TRUE(pumpUntil([&] {
      for (RawLink* link : links)
        if (!link->got(MatchMessageType::Welcome)) return false;
      return true;
    }));
    return links;
  }
  // Every link not yet refused sends FIND (which ends the match it is in: it goes without its facts, its partner is
  // told) and a question the relay answers at once; waits until each has its answer or is refused. Answers whether
  // any of them was matched.
  bool floodRound(const std::vector<RawLink*>& links) {
    std::vector<size_t> answers, matched;
    for (RawLink* link : links) {
      answers.push_back(link->count(MatchMessageType::MatchState));
      matched.push_back(link->count(MatchMessageType::Matched));
      if (!link->error().empty()) continue;
      link->send(os::matchGroupMessage(MatchMessageType::Find, 3));
      link->send(os::matchAskMessage(0));
    }
    EXPECT_TRUE(pumpUntil([&] {
      for (size_t i = 0; i < links.size(); ++i)
        if (links[i]->count(MatchMessageType::MatchState) == answers[i] && links[i]->error().empty()) return false;
      return true;
    }));
    for (size_t i = 0; i < links.size(); ++i)
      if (links[i]->count(MatchMessageType::Matched) > matched[i]) return true;
    return false;
  }
  // Rounds until no link is matched any more (every one refused, or waiting alone).
  void floodUntilStopped(const std::vector<RawLink*>& links) {
    for (int round = 0; round < 200 && floodRound(links);) ++round;
  }
  // A pair signed in from two addresses of their own network, which searches at once: whether both were matched, or
  // the refusal one of them had.
  std::string pairFrom(const std::string& network, const std::string& tag) {
    RawLink& a = signedIn("pair" + tag + "a", (network + ".1").c_str());
    RawLink& b = signedIn("pair" + tag + "b", (network + ".2").c_str());
    a.send(os::matchGroupMessage(MatchMessageType::Find, 8));
    b.send(os::matchGroupMessage(MatchMessageType::Find, 8));
    EXPECT_TRUE(pumpUntil([&] {
      return (a.got(MatchMessageType::Matched) && b.got(MatchMessageType::Matched)) || !a.error().empty() ||
             !b.error().empty();
    }));
    if (a.got(MatchMessageType::Matched) && b.got(MatchMessageType::Matched)) return "matched";
    return a.error().empty() ? b.error() : a.error();
  }
  static size_t refusedWith(const std::vector<RawLink*>& links, const char* reason) {
    size_t refused = 0;
    for (RawLink* link : links) refused += link->error() == reason;
    return refused;
  }
};

// The reported flood: 300 addresses in 100 /24 networks, each at its full rate (every request it may make at once,
// then as many a minute later, over new links). Thousands of its matches hold places, a side of each gone without
// its facts, until its addresses hold their shares; a pair from another network is matched at once all the while.
TEST_F(MatchServerFloodTest, AFloodAtItsFullRateLeavesRoomForAPairFromAnotherNetwork) {
  startRelay();
  for (int minute = 0; minute < 3; ++minute) {
    SCOPED_TRACE("minute " + std::to_string(minute));
    const std::vector<RawLink*> links = floodLinks(100, 3, std::to_string(minute));
    floodUntilStopped(links);
    // Each address stopped by its own rate or its own share (one may be left waiting).
    EXPECT_GE(refusedWith(links, os::kTooManyMatchesReason) + refusedWith(links, os::kNoRoomForMatchesReason),
              links.size() - 1);
    if (minute == 0) {
      EXPECT_EQ(refusedWith(links, os::kNoRoomForMatchesReason), 0u);
    }
    EXPECT_GE(server_->placeCount(), 4000u);
    EXPECT_EQ(pairFrom("127.2." + std::to_string(minute), std::to_string(minute)), "matched");
    clock_.advance(60);
  }
  // Every match charges the addresses of both its sides: 300 addresses hold at most 150 times an address's share.
  EXPECT_LE(server_->placeCount(), 150 * os::kMatchPlacesPerRequest * os::kMatchRequestsPerAddress + 3);  // and the pairs'
}

// Its rate raised past any bound, the same flood stops at its networks' shares of the places, whatever it asks for:
// a pair from another network is matched, one from a flooding network is refused (its neighbours' share is spent).
TEST_F(MatchServerFloodTest, AFloodHoldsNoMoreThanItsNetworksShareOfThePlaces) {
  constexpr size_t kPlaces = 2048, kPerAddress = 4, kPerNetwork = kPerAddress * os::kMatchRequestsNetworkShare;
  static_assert(100 * kPerNetwork < kPlaces, "the flood's share leaves room");
  static_assert(300 * 2 * kPerAddress > kPlaces, "without shares the flood would fill the places");
  startRelay(kPlaces, 100000, kPerAddress);
  const std::vector<RawLink*> links = floodLinks(100, 3, "");
  floodUntilStopped(links);
  EXPECT_GE(refusedWith(links, os::kNoRoomForMatchesReason), links.size() - 1);
  EXPECT_LE(server_->placeCount(), 100 * kPerNetwork);
  EXPECT_EQ(pairFrom("127.2.0", "elsewhere"), "matched");
  EXPECT_EQ(pairFrom("127.1.7", "neighbours"), os::kNoRoomForMatchesReason);
}

// Honest players of one /24 network (a site, one machine's addresses) hold the network's larger share together:
// each address its own share, the network three times one address's. One address more of that network is refused
// once the network's share is held.
TEST_F(MatchServerFloodTest, SeveralAddressesOfOneNetworkHoldItsLargerShareTogether) {
  constexpr size_t kPerAddress = 2, kAddresses = os::kMatchRequestsNetworkShare;
  startRelay(os::kMatchFactsKept, 100000, kPerAddress);
  uint32_t group = 0;
  // A player at `address` and one from a network of its own, searching in a group of their own.
  auto match = [&](const std::string& address, const std::string& tag) {
    ++group;
    RawLink& near = signedIn("near" + tag, address.c_str());
    RawLink& far = signedIn("far" + tag, ("127.7." + std::to_string(group) + ".1").c_str());
    near.send(os::matchGroupMessage(MatchMessageType::Find, group));
    far.send(os::matchGroupMessage(MatchMessageType::Find, group));
    EXPECT_TRUE(pumpUntil([&] {
      return (near.got(MatchMessageType::Matched) && far.got(MatchMessageType::Matched)) || !near.error().empty() ||
             !far.error().empty();
    }));
    return near.got(MatchMessageType::Matched) ? std::string("matched") : near.error() + far.error();
  };
  for (size_t a = 1; a <= kAddresses; ++a)
    for (size_t m = 0; m < kPerAddress; ++m) {
      SCOPED_TRACE("address " + std::to_string(a) + ", match " + std::to_string(m));
      EXPECT_EQ(match("127.6.0." + std::to_string(a), std::to_string(a) + "-" + std::to_string(m)), "matched");
    }
  EXPECT_EQ(server_->placeCount(), kAddresses * kPerAddress);
  EXPECT_EQ(match("127.6.0.9", "beyond"), os::kNoRoomForMatchesReason);
}

// One address whose share is a single place: a match it plays holds it while in play and while a side has yet to
// have its facts. A waiting player found for a match past its share is refused and the search goes on past it; an
// inviter past its share is refused when its invitation is accepted. The place comes back once the side that went
// has its facts, or once their time is up.
TEST_F(MatchServerFloodTest, AnAddresssPlaceComesBackOnceItsMatchsFactsAreHadOrTheirTimeIsUp) {
  startRelay(os::kMatchFactsKept, os::kMatchRequestsPerAddress, 1);
  const char* home = "127.3.0.1";
  RawLink& p = signedIn("p", home);
  RawLink& q = signedIn("q", home);
  p.send(os::matchGroupMessage(MatchMessageType::Find, 3));
  q.send(os::matchGroupMessage(MatchMessageType::Find, 3));
  ASSERT_TRUE(pumpUntil([&] { return q.got(MatchMessageType::Matched) && p.got(MatchMessageType::Matched); }));
  const uint64_t first = q.last(MatchMessageType::Matched)->match;
  {
    SCOPED_TRACE("in play, then owed to q, which went");
    q.send(os::matchGroupMessage(MatchMessageType::Find, 3));
    ASSERT_TRUE(pumpUntil([&] { return p.got(MatchMessageType::PeerLeft) && server_->state().waiting().size() == 1; }));
    p.send(os::matchGroupMessage(MatchMessageType::Find, 3));
    ASSERT_TRUE(pumpUntil([&] { return p.closed || p.count(MatchMessageType::Matched) > 1; }));
    EXPECT_EQ(p.error(), os::kNoRoomForMatchesReason);
  }
  {
    SCOPED_TRACE("a player from elsewhere finds q past its share: q goes, the search goes on");
    RawLink& far = signedIn("far", "127.4.0.1");
    RawLink& other = signedIn("other", "127.4.1.1");
    far.send(os::matchGroupMessage(MatchMessageType::Find, 3));
    ASSERT_TRUE(pumpUntil([&] { return q.closed || far.got(MatchMessageType::Matched); }));
    EXPECT_EQ(q.error(), os::kNoRoomForMatchesReason);
    other.send(os::matchGroupMessage(MatchMessageType::Find, 3));
    ASSERT_TRUE(pumpUntil([&] { return far.got(MatchMessageType::Matched) && other.got(MatchMessageType::Matched); }));
  }
  {
    SCOPED_TRACE("an inviter past its share");
    RawLink& inviter = signedIn("inviter", home);
    RawLink& invited = signedIn("invited", "127.4.2.1");
    inviter.send(os::matchMessage(MatchMessageType::Invite, "invited"));
    ASSERT_TRUE(pumpUntil([&] { return invited.got(MatchMessageType::Invited); }));
    invited.send(os::matchMessage(MatchMessageType::Accept, "inviter"));
    ASSERT_TRUE(pumpUntil([&] {
      return (inviter.closed && invited.got(MatchMessageType::Decline)) || invited.got(MatchMessageType::Matched);
    }));
    EXPECT_EQ(inviter.error(), os::kNoRoomForMatchesReason);
    EXPECT_FALSE(invited.got(MatchMessageType::Matched));
  }
  {
    SCOPED_TRACE("had by q, back on a new link");
    const size_t held = server_->placeCount();
    RawLink& qBack = signedIn("q", home);
    qBack.send(os::matchAskMessage(first));
    ASSERT_TRUE(pumpUntil([&] { return server_->placeCount() == held - 1; }));
    RawLink& r = signedIn("r", home);
    qBack.send(os::matchGroupMessage(MatchMessageType::Find, 3));
    r.send(os::matchGroupMessage(MatchMessageType::Find, 3));
    ASSERT_TRUE(pumpUntil([&] { return qBack.got(MatchMessageType::Matched) && r.got(MatchMessageType::Matched); }));
    // r goes without the facts: the place stays r's.
    r.send(os::matchMessage(MatchMessageType::Leave));
    ASSERT_TRUE(pumpUntil([&] { return qBack.got(MatchMessageType::PeerLeft); }));
    RawLink& s = signedIn("s", home);
    s.send(os::matchGroupMessage(MatchMessageType::Find, 3));
    qBack.send(os::matchGroupMessage(MatchMessageType::Find, 3));
    ASSERT_TRUE(pumpUntil([&] { return !s.error().empty() || !qBack.error().empty(); }));
    EXPECT_EQ(s.error().empty() ? qBack.error() : s.error(), os::kNoRoomForMatchesReason);
  }
  {
    SCOPED_TRACE("their time up");
    clock_.advance(os::kMatchFactsKeptSeconds + 1);
    ASSERT_TRUE(pumpUntil([&] { return server_->placeCount() == 1; }));  // far and other's, in play
    EXPECT_EQ(pairFrom("127.3.0", "home"), "matched");
  }
}

// A refused link is let go once the relay has read the acknowledgement of its ERROR, however long the relay was away
// meanwhile (a starved machine, or one behind in a flood): the wait for it is the relay's, on its clock while it
// listens. One that never acknowledges is let go after that wait, of the relay's listening only.
TEST_F(MatchServerFloodTest, ARefusedLinkIsWaitedForOnTheRelaysClockWhileItListens) {
  startRelay();
  const double hello = os::MatchServerOptions{}.helloTimeout;
  RawLink& late = raw("127.5.0.1");
  ASSERT_TRUE(pumpUntil([&] { return late.connected && server_->connectionCount() == 1; }));
  // It says no HELLO: the relay refuses it and its ERROR goes out.
  clock_.advance(hello + 1);
  for (int i = 0; i < 2; ++i) pump();
  // The relay is away for a while (at least this long), and the link acknowledges its ERROR meanwhile.
  for (const double back = seconds() + 3; seconds() < back;) late.poll();
  EXPECT_EQ(late.error(), "no HELLO in time");
  ASSERT_TRUE(pumpUntil([&] { return server_->connectionCount() == 0; }));
  EXPECT_TRUE(logged(" let go (")) << "the relay read its acknowledgement";
  EXPECT_FALSE(logged(" closed (")) << "never let go by ENet's own time-out";

  RawLink& mute = raw("127.5.0.2");
  ASSERT_TRUE(pumpUntil([&] { return mute.connected && server_->connectionCount() == 1; }));
  mute.paused = true;
  clock_.advance(hello + 1);
  pump();
  // The relay away for longer than the wait: not counted.
  clock_.advance(10);
  for (int i = 0; i < 3; ++i) pump();
  EXPECT_EQ(server_->connectionCount(), 1u);
  // The relay listening: let go once the wait is over.
  for (int tick = 0; tick < 30 && server_->connectionCount() > 0; ++tick) {
    clock_.advance(0.1);
    pump();
  }
  EXPECT_EQ(server_->connectionCount(), 0u);
  EXPECT_TRUE(logged("let go without acknowledging its refusal"));
}

// Links that connect, are refused (for what they said, or for saying nothing in time) and never acknowledge their
// ERROR, under a flood of datagrams that keeps the relay's socket from ever being read empty: more wait at every look
// than one pass of the relay reads. Each is refused in time and let go after the relay's wait of its listening (within
// a second wait: ENet's own time-out, which stands far behind here, never comes into it), its slot comes back, and a
// pair linking and searching meanwhile is matched.
TEST_F(MatchServerFloodTest, RefusedLinksThatNeverAcknowledgeAreLetGoUnderAFloodThatKeepsTheSocketBusy) {
  startRelay();
  const double linger = 2;  // the relay's wait for the acknowledgement of an ERROR
  const int junk = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(junk, 0);
  sockaddr_in relay{};
  relay.sin_family = AF_INET;
  relay.sin_port = htons(server_->port());
  relay.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A pass of the flood: more datagrams than the relay reads in one pass (ENet: 256), then one pass of the relay and
  // the links, and (`listening`) a tenth of a second of the relay's clock.
  bool listening = true;
  auto floodPass = [&] {
    const char datagram[8] = {0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f};
    for (int i = 0; i < 320; ++i)
      sendto(junk, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&relay), sizeof relay);
    server_->service(0);
    for (auto& link : raws_) link->poll();
    if (listening) clock_.advance(0.1);
  };
  for (int wave = 0; wave < 2; ++wave) {
    SCOPED_TRACE("wave " + std::to_string(wave));
    std::vector<RawLink*> mute;
    for (int i = 1; i <= 24; ++i)
      mute.push_back(&raw(("127.6." + std::to_string(wave) + "." + std::to_string(i)).c_str()));
    ASSERT_TRUE(pumpUntil([&] {
      for (RawLink* link : mute)
        if (!link->connected) return false;
      return server_->connectionCount() == mute.size();
    }));
    // Each says something malformed (the first wave) or nothing at all (the second), is refused for it (at once, or
    // once its time to say HELLO is up: the flood keeps that no longer), and is never heard again.
    const char* const why = wave == 0 ? "malformed message" : "no HELLO in time";
    const size_t refusedBefore = loggedCount(why);
    for (RawLink* link : mute) {
      if (wave == 0) link->sendBytes({0xff});
      enet_host_flush(link->host);
      link->paused = true;
    }
    double untilRefused = 0;
    ASSERT_TRUE(pumpUntil([&] { return loggedCount(why) == refusedBefore + mute.size(); }, [&] {
      floodPass();
      untilRefused += 0.1;
    }));
    EXPECT_LE(untilRefused, wave == 0 ? 0.35 : os::MatchServerOptions{}.helloTimeout + 1) << why;
    const size_t letGoBefore = loggedCount("let go without acknowledging its refusal");
    double listened = 0;
    while (server_->connectionCount() > 0 && listened < 4 * linger) {
      floodPass();
      listened += 0.1;
    }
    EXPECT_EQ(server_->connectionCount(), 0u) << "every slot back";
    EXPECT_LE(listened, 2 * linger + 0.35) << "let go within a second wait of the relay's listening";
    EXPECT_EQ(loggedCount("let go without acknowledging its refusal"), letGoBefore + mute.size());
  }
  EXPECT_FALSE(logged(" closed (")) << "none let go by ENet's own time-out";
  // A pair links and searches under the flood: matched (the relay's clock held, so that no wait of its ends meanwhile
  // while datagrams the flood crowded out are sent again).
  listening = false;
  RawLink& a = raw("127.7.0.1");
  RawLink& b = raw("127.7.0.2");
  a.helloAs = "honest-a";
  b.helloAs = "honest-b";
  ASSERT_TRUE(pumpUntil([&] { return a.got(MatchMessageType::Welcome) && b.got(MatchMessageType::Welcome); },
                        floodPass));
  a.send(os::matchGroupMessage(MatchMessageType::Find, 8));
  b.send(os::matchGroupMessage(MatchMessageType::Find, 8));
  EXPECT_TRUE(pumpUntil([&] { return a.got(MatchMessageType::Matched) && b.got(MatchMessageType::Matched); },
                        floodPass));
  EXPECT_EQ(server_->connectionCount(), 2u);
  close(junk);
}

}  // namespace
