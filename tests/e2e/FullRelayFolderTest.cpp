// The standalone relay between two paced headless games, its state folder on a small disk of the test's own (a 256 KiB
// tmpfs) that fills, and the relay then gone and started again on that folder: what each side counts of the match, in
// play and at its next start. Both start fresh (3 hints) and bet 2. Ann solves the first puzzle, which puts Bob's
// going past its share (her escape due); in the cases of a leaver Bob is then killed, Ann counts his escape from the
// relay's PEER_LEFT in play, the relay is killed, and Bob's next start asks the relay started again. The relay never
// answers an end it did not keep as one it knows: never a win for Ann that Bob does not count as his loss.
//   - The folder full before the match's making (and the relay's start): the making is not written, nor the end after
//     it; the relay started again does not know the match, and Bob pays his give-up without its word.
//   - The folder filled in play, after the making: the disk nearly full as the match is made (no room ahead to spare,
//     only the room of its end), filled then, and the record's last bytes taken by another pair playing match after
//     match on the relay until the record refuses an entry of theirs. The end of the games' match goes into the room
//     kept for it, and the relay started again answers Bob's going. (Without that room the other pair's entries take
//     the end's place: the end is not written, and the relay started again answers that the match ended with it, for
//     nobody: Bob counts nothing, Ann the escape.)
//   - The same on a file system that makes no room ahead (fallocate refused, tests/programs/failing_record_write): the
//     end is not written, and its making is spoilt in place; the relay started again does not know the match, and
//     Bob pays his give-up without its word. (It once answered that the match ended with it: Bob counted nothing.)
//   - The folder full as the relay stops (SIGTERM) with the match in play, both staying: its record is not written
//     whole at the stop, and the relay started again answers from its appends that the match ended with it: nothing
//     counts for either.
// Where no file system of the test's own can be mounted (no root, no namespace that allows it) the cases are skipped,
// with why. The tests wait for what the games and the relay report; every limit is a ceiling for a hung run.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>

#include "Classes/Match/MPPlayerInfo.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/MatchPlay.h"
#include "tests/e2e/TwoGames.h"
#include "tests/os/services/relay/MatchRelayFixture.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::hints;
using vardle::test::kHungRunSeconds;
using vardle::test::sealedRecord;
using vardle::test::solvePuzzle;
using vardle::test::toTheLobbyWithABetOf2;
using vardle::test::waitFor;
using match_relay_test::RawLink;
using os::MatchMessageType;

// When the relay's folder fills.
enum class Fill { BeforeTheMaking, InPlayAfterTheMaking, AsTheRelayStops };

struct FullFolderCase {
  const char* name;
  Fill fill;
  // Bob is killed past his share (else both stay, and the relay stops with the match in play).
  bool bobLeaves;
  // The relay's file system makes no room ahead.
  bool noRoomAhead;
  // Each side's hints once it has counted the match (3 at the start, a bet of 2), and whether Bob, who left, counts
  // his without the relay's word.
  int annHints, bobHints;
  bool bobWithoutWord;
  // What the relay logs of its record by the time it goes: a line it must log, and one it must not.
  const char* relayLogs;
  const char* relayNeverLogs;
};

void PrintTo(const FullFolderCase& c, std::ostream* out) { *out << c.name; }

const FullFolderCase kCases[] = {
    {"FullBeforeTheMaking", Fill::BeforeTheMaking, true, false, 5, 1, true, ": the making of match", nullptr},
    {"FilledInPlayAfterTheMaking", Fill::InPlayAfterTheMaking, true, false, 5, 1, false, "is not in it", "spoilt"},
    {"FilledInPlayWithoutRoomAhead", Fill::InPlayAfterTheMaking, true, true, 5, 1, true, "is spoilt", nullptr},
    {"FullAsTheRelayStops", Fill::AsTheRelayStops, false, false, 3, 3, false, "cannot be written whole",
     "is not in it"},
};

class FullRelayFolder : public ::testing::TestWithParam<FullFolderCase> {
 protected:
  void TearDown() override {
    ann_.process().stop();
    bob_.process().stop();
    relay_.process().stop();
  }
  bool start(vardle::test::NetworkedGame& game, const std::string& id, const std::string& script) {
    return game.start(root_ + "/" + id, id, script, relay_.port());
  }
  // Ends a game that waits on its script, as a player quitting would.
  static void quit(vardle::test::NetworkedGame& game) {
    game.process().signal(SIGTERM);
    EXPECT_EQ(game.process().wait(kHungRunSeconds), 0) << game.log();
  }

  // Another pair (links of the relay's protocol) plays match after match on the relay until its record refuses an
  // entry of theirs, then leaves: the record's last bytes taken, but for the room it keeps for the ends in play.
  void fillTheRecord() {
    ASSERT_TRUE(os::initializeEnet());
    RawLink cy(relay_.port()), dee(relay_.port());
    cy.helloAs = "cy";
    dee.helloAs = "dee";
    auto pollUntil = [&](const std::function<bool()>& done) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kHungRunSeconds);
      while (!done() && std::chrono::steady_clock::now() < end) {
        cy.poll();
        dee.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return done();
    };
    ASSERT_TRUE(pollUntil([&] { return cy.got(MatchMessageType::Welcome) && dee.got(MatchMessageType::Welcome); }));
    // Each new search ends the match before.
    auto refused = [&] { return relay_.log().find("is not in it") != std::string::npos; };
    for (int round = 0; round < 2000 && !refused(); ++round) {
      const size_t before = dee.count(MatchMessageType::Matched);
      cy.send(os::matchGroupMessage(MatchMessageType::Find, 9));
      dee.send(os::matchGroupMessage(MatchMessageType::Find, 9));
      ASSERT_TRUE(pollUntil([&] { return dee.count(MatchMessageType::Matched) > before; }))
          << cy.error() << dee.error() << relay_.log();
    }
    ASSERT_TRUE(refused()) << "the record never filled\n" << relay_.log();
    const size_t left = dee.count(MatchMessageType::PeerLeft);
    cy.send(os::matchMessage(MatchMessageType::Leave));
    ASSERT_TRUE(pollUntil([&] { return dee.count(MatchMessageType::PeerLeft) > left; }));
  }

  vardle::test::TempDir dir_;
  std::string root_ = dir_.str();
  vardle::test::MatchRelay relay_;
  vardle::test::NetworkedGame ann_, bob_;
};

TEST_P(FullRelayFolder, NeverAWinNobodyLost) {
  const FullFolderCase& c = GetParam();
  const std::string hung = std::to_string(kHungRunSeconds);
  vardle::test::SmallDisk disk(root_ + "/relay-disk", "256k");
  if (!disk.mounted()) GTEST_SKIP() << "no file system of the test's own can be mounted here: " << disk.why();
  const std::string state = disk.path() + "/relay-state";
  // Many searches from one address: the other pair's.
  const std::vector<std::string> options{"--match-requests", "1000"};
  if (c.noRoomAhead) {
    const std::string library = os::executableDirectory() + "/libfailing_record_write.so";
    ASSERT_TRUE(fs::exists(library)) << "build libfailing_record_write.so first";
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    relay_.environment = {"LD_PRELOAD=" + library, "VARDLE_NO_ROOM_AHEAD=1",
                          std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"};
  }
  if (c.fill == Fill::BeforeTheMaking) {
    ASSERT_TRUE(disk.fill());
  }
  fs::create_directories(root_ + "/relay");
  ASSERT_TRUE(relay_.start(root_ + "/relay", 0, state, options)) << "the relay named no port";
  // Two pages left: the making's room is made, without the room ahead that would outlast the other pair's matches.
  if (c.fill == Fill::InPlayAfterTheMaking) {
    ASSERT_TRUE(disk.fill(8192));
  }

  // Ann solves the first puzzle; Bob too where he stays. Each is past the share once its note says its give-up.
  const std::string ann = toTheLobbyWithABetOf2() + solvePuzzle(1) + waitFor("result") + "wait 1\nquit\n";
  const std::string bob = toTheLobbyWithABetOf2() + (c.bobLeaves ? "" : solvePuzzle(1)) + waitFor("result") + "quit\n";
  ASSERT_TRUE(start(ann_, "ann", ann));
  ASSERT_TRUE(start(bob_, "bob", bob));
  const std::string giveUpNoted = "Match noted until the match ends, as the opponent would count it now: its give-up";
  ASSERT_TRUE(ann_.waitForState("solved 1")) << ann_.log();
  ASSERT_TRUE(bob_.waitForLog(giveUpNoted)) << bob_.log();
  if (!c.bobLeaves) {
    ASSERT_TRUE(bob_.waitForState("solved 1")) << bob_.log();
    ASSERT_TRUE(ann_.waitForLog(giveUpNoted)) << ann_.log();
  }
  if (c.fill != Fill::BeforeTheMaking) {
    // The making is in the record (appended before MATCHED went), and only then does the disk fill.
    ASSERT_EQ(relay_.log().find("is not in it"), std::string::npos) << relay_.log();
    ASSERT_TRUE(disk.fill());
    if (c.fill == Fill::InPlayAfterTheMaking) {
      fillTheRecord();
      if (HasFatalFailure()) return;
    }
  }

  if (c.bobLeaves) {
    bob_.process().signal(SIGKILL);
    EXPECT_EQ(bob_.process().wait(kHungRunSeconds), -1);
    // Ann counts his escape from the relay's word in play.
    EXPECT_EQ(ann_.process().wait(kHungRunSeconds), 0) << ann_.log();
    relay_.process().signal(SIGKILL);
    EXPECT_EQ(relay_.process().wait(kHungRunSeconds), -1);
  } else {
    relay_.process().signal(SIGTERM);
    EXPECT_EQ(relay_.process().wait(kHungRunSeconds), 0) << relay_.log();
  }
  const std::string firstLog = relay_.log();
  if (c.relayLogs) {
    EXPECT_NE(firstLog.find(c.relayLogs), std::string::npos) << firstLog;
  }
  if (c.relayNeverLogs) {
    EXPECT_EQ(firstLog.find(c.relayNeverLogs), std::string::npos) << firstLog;
  }

  // Started again on its folder (still full) and its port.
  const uint16_t port = relay_.port();
  fs::create_directories(root_ + "/relay-again");
  ASSERT_TRUE(relay_.start(root_ + "/relay-again", port, state, options)) << "the relay did not start again";
  if (c.bobLeaves) {
    // Bob's next start asks it about the match he left.
    ASSERT_TRUE(start(bob_, "bob", "wait " + hung + "\nquit\n"));
    EXPECT_TRUE(bob_.waitForLog("MatchResultSettlement: the match cut off in play counts its give-up")) << bob_.log();
    quit(bob_);
    // Its word where it kept the match; none where it could not write its making, or spoilt it.
    EXPECT_EQ(bob_.log().find("is settled without the relay's word") != std::string::npos, c.bobWithoutWord)
        << bob_.log();
  } else {
    // Both links went with the relay; each side asks it again and hears that the match ended with it.
    for (vardle::test::NetworkedGame* game : {&ann_, &bob_}) {
      EXPECT_TRUE(game->waitForLog("Match: the relay went while the match was in play; nothing counts")) << game->log();
      quit(*game);
    }
  }

  // What each side counted: the stake moved from Bob to Ann, or not at all.
  for (auto [game, id, expected] : {std::tuple{&ann_, "ann", c.annHints}, std::tuple{&bob_, "bob", c.bobHints}}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(hints(*game), (std::pair<std::string, int64_t>{std::to_string(expected), expected}))
        << game->log() << "\n--- the relay started again\n" << relay_.log();
    std::optional<MPPlayerInfo> record = sealedRecord(*game, id);
    EXPECT_EQ(record ? record->played : 0, expected == 3 ? 0 : 1) << game->log();
    EXPECT_EQ(record ? record->win : 0, expected == 5 ? 1 : 0) << game->log();
    EXPECT_FALSE(fs::exists(game->dataDir() + "/multiplayer.question")) << game->log();
    EXPECT_FALSE(fs::exists(game->dataDir() + "/multiplayer.pending")) << game->log();
  }
  relay_.process().stop();  // before its disk goes
}

INSTANTIATE_TEST_SUITE_P(Cases, FullRelayFolder, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FullFolderCase>& info) { return info.param.name; });

}  // namespace
