// The game's link to the relay through a frame that holds its main thread longer than the relay's peer time-out (a
// stalled disk, a long load): the link's own thread keeps it heard, and what came meanwhile is handed to the main
// thread in order once it polls again.

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/Log.h"
#include "os/services/match/MatchService.h"
#include "os/services/relay/MatchServer.h"
#include "tests/os/services/relay/MatchRelayFixture.h"

namespace {

using match_relay_test::Events;
using match_relay_test::kHungRun;
using match_relay_test::seconds;

class MatchLinkLongFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(os::initializeEnet());
    // The relay logs on its own thread.
    previousSink_ = os::setLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(logMutex_);
      log_.push_back(line);
    });
    os::MatchServerOptions options;
    options.port = 0;
    options.peerTimeout = 1;
    relay_ = std::make_unique<os::MatchServer>(options);
    ASSERT_TRUE(relay_->start());
    relay_->runOnThread();
  }
  void TearDown() override {
    for (Side* side : {&ann_, &bob_}) side->service.reset();
    // ENet's clock back where it was (every host of the process keeps time on it).
    if (enetMoved_ != 0) moveEnetClock(-enetMoved_);
    relay_->stopThread();
    relay_.reset();
    os::setLogSink(previousSink_);
  }
  struct Side {
    std::unique_ptr<os::EnetMatchService> service;
    Events events;
  };
  void link(Side& side, const std::string& id) {
    os::EnetMatchService::Options options;
    options.port = relay_->port();
    options.peerTimeout = 1;
    options.connectTimeout = 5;
    side.service = std::make_unique<os::EnetMatchService>(options);
    side.service->setDelegate(&side.events);
    side.service->signIn({id, "Name of " + id, {}});
  }
  // Polls both games (their main thread) until `done`, at most the ceiling of a hung run.
  bool pollUntil(const std::function<bool()>& done) {
    const double end = seconds() + kHungRun;
    while (!done() && seconds() < end) {
      ann_.service->poll(1);
      bob_.service->poll(1);
    }
    return done();
  }
  bool logged(const std::string& part) {
    std::lock_guard<std::mutex> lock(logMutex_);
    for (const std::string& line : log_)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  // ENet's clock moved as a date step moves it.
  void moveEnetClock(int64_t ms) {
    enet_time_set(enet_time_get() + static_cast<uint32_t>(ms));
    enetMoved_ += ms;
  }
  // Both games linked and in a match.
  void pairAnnAndBob() {
    link(ann_, "ann");
    link(bob_, "bob");
    ASSERT_TRUE(pollUntil([&] { return ann_.service->isLinked() && bob_.service->isLinked(); }));
    ann_.service->find(5);
    bob_.service->find(5);
    ASSERT_TRUE(pollUntil([&] { return ann_.service->inMatch() && bob_.service->inMatch(); }));
  }

  std::unique_ptr<os::MatchServer> relay_;
  Side ann_, bob_;
  int64_t enetMoved_ = 0;
  std::mutex logMutex_;
  std::vector<std::string> log_;
  os::LogSink previousSink_;
};

TEST_F(MatchLinkLongFrameTest, AFrameHeldPastThePeerTimeOutCostsNeitherSideTheLinkNorWhatCameMeanwhile) {
  link(ann_, "ann");
  link(bob_, "bob");
  ASSERT_TRUE(pollUntil([&] { return ann_.service->isLinked() && bob_.service->isLinked(); }));
  ann_.service->find(5);
  bob_.service->find(5);
  ASSERT_TRUE(pollUntil([&] { return ann_.service->inMatch() && bob_.service->inMatch(); }));

  // Bob sends two records, then both games' main threads are held three times the relay's peer time-out (the
  // relay and the link's own ENet time-out alike): nothing polls either link meanwhile.
  const std::string first = "first", second = "second";
  ASSERT_TRUE(bob_.service->send(reinterpret_cast<const uint8_t*>(first.data()), first.size()));
  ASSERT_TRUE(bob_.service->send(reinterpret_cast<const uint8_t*>(second.data()), second.size()));
  std::this_thread::sleep_for(std::chrono::seconds(3));

  // Once polled again, Ann has Bob's records, in order, and both are still in the match.
  ASSERT_TRUE(pollUntil([&] { return ann_.events.has("data second"); }));
  const std::vector<std::string> annsLines{"found bob Name of bob 5", "data first", "data second"};
  EXPECT_EQ(ann_.events.lines, annsLines);
  const std::string reply = "reply";
  ASSERT_TRUE(ann_.service->send(reinterpret_cast<const uint8_t*>(reply.data()), reply.size()));
  ASSERT_TRUE(pollUntil([&] { return bob_.events.has("data reply"); }));
  EXPECT_EQ(bob_.events.lines, (std::vector<std::string>{"found ann Name of ann 5", "data reply"}));
  EXPECT_TRUE(ann_.service->inMatch());
  EXPECT_TRUE(bob_.service->inMatch());
  EXPECT_FALSE(logged("went silent"));
}

// The game's main thread waits in its link's poll (1.5 s a turn, nothing coming but ENet's pings) as the date goes back
// an hour: the wait ends on the machine's own time all the same, and the match goes on, records passing both ways.
// Before, the poll waited in ENet's own wait, which ends by the date: held until the date caught up (an hour).
TEST_F(MatchLinkLongFrameTest, APollsWaitEndsOnTheMachinesTimeThoughTheDateIsSetBack) {
  pairAnnAndBob();
  std::atomic<bool> polling{false}, done{false}, held{false};
  // The date goes back within Ann's first wait; where her poll is not back within a hung run, the date is put
  // forward again to let it go, and the poll counts as held.
  std::thread date([&] {
    while (!polling) std::this_thread::yield();
    const double setBackAt = seconds() + 0.3;
    while (!done && seconds() < setBackAt) std::this_thread::yield();
    moveEnetClock(-3600 * 1000);
    const double end = seconds() + kHungRun;
    while (!done && seconds() < end) std::this_thread::yield();
    if (!done) {
      held = true;
      moveEnetClock(3600 * 1000);
    }
  });
  polling = true;
  for (int turn = 0; turn < 2; ++turn) ann_.service->poll(1500);
  done = true;
  date.join();
  EXPECT_FALSE(held) << "the poll was held by the date set back";
  for (const std::string& record : {std::string("after"), std::string("again")}) {
    ASSERT_TRUE(ann_.service->send(reinterpret_cast<const uint8_t*>(record.data()), record.size()));
    ASSERT_TRUE(bob_.service->send(reinterpret_cast<const uint8_t*>(record.data()), record.size()));
    ASSERT_TRUE(pollUntil([&] { return ann_.events.has("data " + record) && bob_.events.has("data " + record); }));
  }
  EXPECT_TRUE(ann_.service->inMatch());
  EXPECT_TRUE(bob_.service->inMatch());
}

}  // namespace
