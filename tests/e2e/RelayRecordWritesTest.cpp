// The relay program on a disk that fills under its record (tests/programs/failing_record_write, preloaded): the disk
// takes only part of the entry of a match's making and refuses the rest, then takes writes again. The entry torn
// costs that match alone: the relay logs it, and killed and started again on its record it answers for the matches
// before it and after it as before (it once took the torn entry for damage and started without the word of any).

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/TwoGames.h"
#include "tests/os/services/relay/MatchRelayFixture.h"
#include "tests/support/TestEnvironment.h"

namespace {

using match_relay_test::RawLink;
using os::MatchMessageType;

// The relay program on 127.0.0.1 with its record in `stateDir`, its writes to the record failed as `plan` says (none
// where empty); its output in "relay-NAME.out" and "relay-NAME.log" of `folder`.
class RecordRelay {
 public:
  bool start(const std::string& folder, const std::string& name, const std::string& stateDir, const std::string& plan) {
    const std::string library = os::executableDirectory() + "/libfailing_record_write.so";
    if (!std::filesystem::exists(library)) return false;
    log_ = folder + "/relay-" + name + ".log";
    const std::string out = folder + "/relay-" + name + ".out";
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> argv{"/usr/bin/env",
                                  "LD_PRELOAD=" + library,
                                  "VARDLE_FAILING_RECORD_WRITE=" + plan,
                                  std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") +
                                      ":verify_asan_link_order=0",
                                  os::executableDirectory() + "/vardle-match-server",
                                  "--listen",
                                  "127.0.0.1:0",
                                  "--print-port",
                                  "--state-dir",
                                  stateDir};
    if (!process_.start(argv, out, log_)) return false;
    port_ = vardle::test::printedPort(process_, out);
    return port_ != 0;
  }
  uint16_t port() const { return port_; }
  vardle::test::ChildProcess& process() { return process_; }
  std::string log() const { return vardle::test::fileText(log_); }

 private:
  vardle::test::ChildProcess process_;
  std::string log_;
  uint16_t port_ = 0;
};

class RelayRecordWrites : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(os::initializeEnet()); }
  // Polls every link until `done`, or the ceiling of a hung run.
  bool pollUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
    while (!done() && std::chrono::steady_clock::now() < end) {
      for (auto& link : links_) link->poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  RawLink& signedIn(const std::string& id) {
    links_.push_back(std::make_unique<RawLink>(relay_.port()));
    RawLink& link = *links_.back();
    EXPECT_TRUE(pollUntil([&] { return link.connected; }));
    link.send(os::matchHelloMessage(id, "Name of " + id));
    EXPECT_TRUE(pollUntil([&] { return link.got(MatchMessageType::Welcome); }));
    return link;
  }
  // A match of `a` and `b`: its id, and the two links.
  std::pair<RawLink*, RawLink*> pair(const std::string& a, const std::string& b) {
    RawLink& first = signedIn(a);
    RawLink& second = signedIn(b);
    first.send(os::matchGroupMessage(MatchMessageType::Find, 9));
    second.send(os::matchGroupMessage(MatchMessageType::Find, 9));
    EXPECT_TRUE(
        pollUntil([&] { return first.got(MatchMessageType::Matched) && second.got(MatchMessageType::Matched); }));
    return {&first, &second};
  }
  os::MatchStateAnswer answer(const std::string& asker, uint64_t match) {
    RawLink& link = signedIn(asker);
    link.send(os::matchAskMessage(match));
    EXPECT_TRUE(pollUntil([&] { return link.got(MatchMessageType::MatchState); }));
    const os::MatchMessage* state = link.last(MatchMessageType::MatchState);
    return state ? state->answer : os::MatchStateAnswer::Unknown;
  }

  vardle::test::TempDir dir_;
  RecordRelay relay_;
  std::vector<std::unique_ptr<RawLink>> links_;
};

TEST_F(RelayRecordWrites, AnEntryTheDiskCutsShortCostsThatMatchAlone) {
  const std::string root = dir_.str();
  const std::string state = root + "/relay-state";
  // The record's appends: ann and bob's making (1) and end (2), cy and dee's making (3: 20 bytes of it taken, the
  // rest refused, 4), fay and gil's making (5).
  ASSERT_TRUE(relay_.start(root, "first", state, "3:20:4"))
      << "build vardle-match-server and libfailing_record_write.so first";
  auto [ann, bob] = pair("ann", "bob");
  const uint64_t ended = ann->last(MatchMessageType::Matched)->match;
  bob->send(os::matchMessage(MatchMessageType::Leave));
  ASSERT_TRUE(pollUntil([&] { return ann->got(MatchMessageType::PeerLeft); }));
  const uint64_t lost = pair("cy", "dee").first->last(MatchMessageType::Matched)->match;
  const uint64_t inPlay = pair("fay", "gil").first->last(MatchMessageType::Matched)->match;
  // Its log names the match it could not keep; fay and gil's making is in the record before they are told of it.
  EXPECT_NE(relay_.log().find("failing record write: 4"), std::string::npos) << relay_.log();
  const std::string told = "(No space left on device): the making of match " + std::to_string(lost) + " is not in it";
  EXPECT_NE(relay_.log().find(told), std::string::npos) << relay_.log();

  relay_.process().signal(SIGKILL);
  EXPECT_EQ(relay_.process().wait(vardle::test::kHungRunSeconds), -1);
  links_.clear();
  ASSERT_TRUE(relay_.start(root, "again", state, ""));
  EXPECT_EQ(relay_.log().find("damaged"), std::string::npos) << relay_.log();
  EXPECT_EQ(answer("ann", ended), os::MatchStateAnswer::PartnerWent) << relay_.log();
  EXPECT_EQ(answer("bob", ended), os::MatchStateAnswer::PartnerStayed);
  EXPECT_EQ(answer("cy", lost), os::MatchStateAnswer::Forgotten);
  EXPECT_EQ(answer("fay", inPlay), os::MatchStateAnswer::RelayEnded);
  EXPECT_EQ(answer("gil", inPlay), os::MatchStateAnswer::RelayEnded);
  relay_.process().stop();
}

}  // namespace
