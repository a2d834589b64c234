// The clocks a relay in play meets: its own (the machine's time that goes on while it sleeps) and ENet's, which times
// its links on the date. A sleep moves both; a date step moves ENet's alone, forward or back. The test moves ENet's
// clock as a date step moves it (enet_time_set: every ENet host of the process, the games' links among them) and the
// relay's own by hand. Nobody's going comes of either: a standalone relay ends such a match with itself, for nobody,
// alike on both sides; a hosted one as its absence, its host's going.

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/os/services/relay/MatchRelayFixture.h"

namespace match_relay_test {
namespace {

using Answer = os::MatchStateAnswer;

// Real time, moved on by hand: the machine's clock that counts a sleep, which the test makes.
class MovableClock final : public os::Clock {
 public:
  double now() const override { return seconds() + offset_.load(); }
  void advance(double by) { offset_.store(offset_.load() + by); }

 private:
  std::atomic<double> offset_{0};
};

class MatchRelayClockTest : public MatchRelayTest {
 protected:
  static constexpr double kPeerTimeout = 1;
  static constexpr uint64_t kToken = 0x5eed70c3;
  void TearDown() override {
    MatchRelayTest::TearDown();
    // ENet's clock back where it was, every host that kept time on it gone.
    if (enetMoved_ != 0) enet_time_set(enet_time_get() - enetMoved_);
  }
  // A relay on `clock` (its default, the machine's, where none), hosted where `hosted` (Ann's game, from 127.0.0.2).
  void startRelay(const os::Clock* clock, bool hosted, double backstop = 0) {
    os::MatchServerOptions options;
    options.clock = clock;
    options.peerTimeout = kPeerTimeout;
    options.helloTimeout = 10 * kHungRun;
    options.backstopTimeout = backstop;
    restartServer(options);
    server_->setHostToken(hosted ? kToken : 0);
  }
  // Ann and Bob paired on the relay; answers the match. Their games run on other machines, whose clocks stay: ENet
  // gives up none of their links to the relay meanwhile.
  uint64_t pairAnnAndBob(bool hosted) {
    rawTimeoutMs_ = static_cast<uint32_t>(10 * kHungRun * 1000);
    RawLink& ann = signedIn("ann", hosted ? "127.0.0.2" : nullptr, hosted ? kToken : 0);
    RawLink& bob = signedIn("bob");
    ann.send(os::matchGroupMessage(MatchMessageType::Find, 9));
    bob.send(os::matchGroupMessage(MatchMessageType::Find, 9));
    EXPECT_TRUE(pumpUntil([&] { return ann.got(MatchMessageType::Matched) && bob.got(MatchMessageType::Matched); }));
    annLink_ = &ann;
    bobLink_ = &bob;
    const MatchMessage* matched = bob.last(MatchMessageType::Matched);
    return matched ? matched->match : 0;
  }
  // Each side sends the other a record, which the relay passes on and neither has acknowledged yet: the datagrams
  // ENet times out on its clock.
  void recordsInFlight() {
    for (RawLink* link : {annLink_, bobLink_}) {
      link->send(os::matchDataMessage(MatchMessageType::Data, {'r'}));
      enet_host_flush(link->host);
    }
    auto waiting = [](RawLink* link) {
      uint32_t condition = ENET_SOCKET_WAIT_RECEIVE;
      return enet_socket_wait(link->host->socket, &condition, 0) == 0 && (condition & ENET_SOCKET_WAIT_RECEIVE);
    };
    // The relay alone turns, until both games have its acknowledgement of their record waiting unread: it took both
    // then, and sends each the other's at its next turn.
    ASSERT_TRUE(pumpUntil([&] { return waiting(annLink_) && waiting(bobLink_); }, [&] { server_->service(1); }));
    server_->service(0);
  }
  void moveEnetClock(int32_t ms) {
    enet_time_set(enet_time_get() + static_cast<uint32_t>(ms));
    enetMoved_ += ms;
  }
  // The relay's answer to `id`'s question about `match`, over a new link.
  Answer answerOverANewLink(const std::string& id, uint64_t match) {
    RawLink& asker = signedIn(id);
    asker.send(os::matchAskMessage(match));
    EXPECT_TRUE(pumpUntil([&] { return asker.got(MatchMessageType::MatchState); }));
    const MatchMessage* answer = asker.last(MatchMessageType::MatchState);
    return answer ? answer->answer : Answer::Unknown;
  }
  RawLink* annLink_ = nullptr;
  RawLink* bobLink_ = nullptr;
  int64_t enetMoved_ = 0;
};

// Records in flight both ways as the clocks move: ENet gives up both links at once as the relay runs again, its own
// clock ahead by a sleep's length, or the date set forward (the relay's own clock unmoved). Neither is that side's
// going. Before, the date set forward made the first link ENet gave up a goodbye: that side lost, the other won.
TEST_F(MatchRelayClockTest, LinksENetGivesUpByAMovedClockAreNobodysGoing) {
  const struct {
    const char* what;
    double relayMoves;  // the relay's own clock: the machine's, counting a sleep
    int32_t enetMoves;  // ENet's, the date
  } cases[] = {
      {"the machine slept 40 s", 40, 40000},
      {"the date set forward 60 s", 0, 60000},
  };
  for (const auto& c : cases) {
    for (bool hosted : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (hosted ? ", hosted relay" : ", standalone relay"));
      raws_.clear();
      MovableClock clock;
      startRelay(&clock, hosted);
      const uint64_t match = pairAnnAndBob(hosted);
      recordsInFlight();
      clock.advance(c.relayMoves);
      moveEnetClock(c.enetMoves);
      ASSERT_TRUE(pumpUntil([&] { return server_->connectionCount() == 0; }));
      EXPECT_EQ(server_->matchesInPlay(), 0u);
      // Standalone: ended with the relay for both. Hosted: its host's going, as its absence.
      EXPECT_EQ(answerOverANewLink("ann", match), hosted ? Answer::PartnerStayed : Answer::RelayEnded);
      EXPECT_EQ(answerOverANewLink("bob", match), hosted ? Answer::PartnerWent : Answer::RelayEnded);
      server_.reset();
    }
  }
}

// The relay hosted in Ann's game waits 1.5 s a turn for datagrams that bring it no event (the games' pings, which ENet
// answers), its peer time-out 1 s: that wait is not its absence, nor is the date set back 60 s meanwhile. Her match goes
// on, both sides' records passing after. Before, a date set back held the relay in ENet's wait until the date caught
// up (60 s), which it took for its absence: her going.
TEST_F(MatchRelayClockTest, ItsOwnWaitIsNotItsAbsenceNorIsTheDateSetBack) {
  for (const bool setBack : {false, true}) {
    SCOPED_TRACE(setBack ? "the date set back as it waits" : "its own wait");
    raws_.clear();
    MovableClock clock;
    startRelay(&clock, true);
    pairAnnAndBob(true);
    std::atomic<bool> done{false};
    // The games run on meanwhile, their links answering and pinging as ever; the date goes back as the relay waits
    // (where the relay has not begun its wait by then, before it: nothing to see either way).
    std::thread games([&] {
      const double setBackAt = seconds() + 0.3;
      bool due = setBack;
      while (!done) {
        if (due && seconds() >= setBackAt) {
          moveEnetClock(-60000);
          due = false;
        }
        annLink_->poll();
        bobLink_->poll();
        std::this_thread::yield();
      }
      if (due) moveEnetClock(-60000);
    });
    for (int turn = 0; turn < 2; ++turn) server_->service(1500);
    done = true;
    games.join();
    ASSERT_EQ(server_->matchesInPlay(), 1u);
    EXPECT_FALSE(logged("was away")) << "the relay was not away";
    for (int round = 0; round < 2; ++round) {
      const size_t annHad = annLink_->count(MatchMessageType::PeerData);
      const size_t bobHad = bobLink_->count(MatchMessageType::PeerData);
      annLink_->send(os::matchDataMessage(MatchMessageType::Data, {'a'}));
      bobLink_->send(os::matchDataMessage(MatchMessageType::Data, {'b'}));
      ASSERT_TRUE(pumpUntil([&] {
        return annLink_->count(MatchMessageType::PeerData) > annHad &&
               bobLink_->count(MatchMessageType::PeerData) > bobHad;
      }));
    }
    EXPECT_FALSE(bobLink_->got(MatchMessageType::PeerLeft));
    EXPECT_EQ(annLink_->error(), "");
    EXPECT_EQ(server_->matchesInPlay(), 1u);
    server_.reset();
  }
}

// After the relay was away, its links gone meanwhile, Ann's game links anew and is welcomed at once, not refused "id
// in use" until the relay's watch lets her old link go; she hears the match ended with the relay, as Bob does.
TEST_F(MatchRelayClockTest, AGameLinkingAnewAfterTheRelaysAbsenceTakesTheOldLinksPlace) {
  os::FakeClock clock(1000);
  startRelay(&clock, false, 10 * kHungRun);
  const uint64_t match = pairAnnAndBob(false);
  annLink_->paused = bobLink_->paused = true;
  clock.advance(40);
  RawLink& ann = signedIn("ann");  // the relay's clock still: its watch lets no link go meanwhile
  EXPECT_EQ(ann.error(), "");
  ann.send(os::matchAskMessage(match));
  ASSERT_TRUE(pumpUntil([&] { return ann.got(MatchMessageType::MatchState); }));
  EXPECT_EQ(ann.last(MatchMessageType::MatchState)->answer, Answer::RelayEnded);
  EXPECT_EQ(answerOverANewLink("bob", match), Answer::RelayEnded);
}

// A link that says nothing for long (heard all along: it answers the relay's pings), then goes silent: its line tells
// how long before the relay last heard it, about its peer time-out, not the time since its last message. Before, the
// line said the latter (minutes, for a game left at its menu).
TEST_F(MatchRelayClockTest, ASilentLinksLineTellsWhenItWasLastHeard) {
  MovableClock clock;
  startRelay(&clock, false, 10 * kHungRun);
  RawLink& ann = signedIn("ann");
  pumpFor(3 * kPeerTimeout);
  ann.paused = true;
  ASSERT_TRUE(pumpUntil([&] { return logged("went silent"); }));
  std::string line;
  for (const std::string& l : log_)
    if (l.find("went silent") != l.npos) line = l;
  const size_t at = line.find("last heard ");
  ASSERT_NE(at, line.npos) << line;
  const double heard = std::strtod(line.c_str() + at + 11, nullptr);
  EXPECT_GE(heard, kPeerTimeout) << line;
  EXPECT_LT(heard, 2 * kPeerTimeout) << line;
}

}  // namespace
}  // namespace match_relay_test
