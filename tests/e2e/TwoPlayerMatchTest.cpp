// A whole match between two paced headless games over one relay on 127.0.0.1. Each player starts fresh (level 1,
// 3 hints), goes from the main menu to the two-player mode (skipping the match tutorial, which opens while the mode
// is new), sets a bet of 2 in the lobby and plays five puzzles. Ann solves every puzzle with the hint solver's
// moves at the fastest pace the game allows (one every 0.05 s), which Bob's game must take as possible; Bob only
// waits. Afterwards: both logged the same puzzle set, Ann's sealed record and hints show the win, Bob's the loss.
// A second match kills Bob after Ann's first solved puzzle: Ann wins by escape and gains the stake, Bob's record
// and hints stay as before the match until his next start, which counts the give-up Ann saw, once. A third match has Bob quit while it runs: he gave it up, so his record counts
// it and his stake is gone, in his data folder and in his cloud folder before the game ended; his next start tells
// him so. In a fourth, the relay is killed after both have solved two puzzles and started again on its record: each
// side asks it about the match it lost with its link, and as the match was in play when the relay went, nobody counts
// it, then or at the next start; but a game that hosts the relay and is killed in play goes with it: its player's
// going, which both sides count as any going, the other side at its next start where the relay was away past its ask.
// Bob, cut off half a second before his share while Ann's path makes the start she tells him say 0, counts what she
// counts. Bob, playing
// through a forwarder of his own that he cuts after Ann's first solve, holds his give-up: at his next start he pays
// it whatever answers on the forwarder's address, the relay started again on its record or a fresh one that knows
// nothing of the match. A fifth has Ann win from the top of the experience a record holds: the board gets that top.
// Result screens land in build/e2e-match for a look by eye. The scripts and the tests wait for the states the games
// report; every limit is a ceiling for a hung run (kHungRunSeconds), and each process is ended by its own id.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Classes/GameData/SecureConfig.h"
#include "Classes/Match/MPPlayerInfo.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchQuestionFile.h"
#include "Classes/Storage/StorageController.h"
#include "Classes/Storage/StorageSecure.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/services/relay/MatchServerRecord.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/MatchPlay.h"
#include "tests/e2e/TwoGames.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::hints;
using vardle::test::localRecord;
using vardle::test::sealedRecord;
using vardle::test::solvePuzzle;
using vardle::test::toTheLobbyWithABetOf2;
using vardle::test::waitFor;

// The line the game logs for its settled puzzle set.
std::string setLine(const std::string& log) {
  size_t at = log.find("Match puzzle set: ");
  return at == std::string::npos ? "" : log.substr(at, log.find('\n', at) - at);
}

// A UDP port of 127.0.0.1 free a moment ago, for a program that must be started on a port known beforehand.
uint16_t freePort() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

// The options of a game that hosts the relay on that port of 127.0.0.1.
std::vector<std::string> hostingOn(uint16_t port) {
  return {"--host-match-server", "127.0.0.1:" + std::to_string(port)};
}

// The variables that run a game on a data folder that fills under its match notes (tests/programs/failing_note_write):
// the writes of its note and its question refused from `when` on (the count of their writes, or a file made).
std::vector<std::string> notesFillFrom(const std::string& when) {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  return {"LD_PRELOAD=" + os::executableDirectory() + "/libfailing_note_write.so",
          "VARDLE_FAILING_WRITE=" + when + ":multiplayer.pending,multiplayer.question",
          std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"};
}

class TwoPlayerMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path().string();
    shots_ = os::executableDirectory() + "/e2e-match";
    fs::create_directories(shots_);
    ASSERT_TRUE(relay_.start(root_)) << "the relay named no port";
  }
  void TearDown() override {
    ann_.process().stop();
    bob_.process().stop();
    relay_.process().stop();
  }
  std::string shot(const std::string& name) const { return "screenshot " + shots_ + "/" + name + ".png\n"; }
  bool start(vardle::test::NetworkedGame& game, const std::string& id, const std::string& script) {
    return game.start(root_ + "/" + id, id, script, relay_.port());
  }
  // Ann won the match and its stake of 2: five hints hers, one left to bob, in each one's table and sealed file.
  void expectAnnWonTheStake() {
    std::optional<MPPlayerInfo> winner = sealedRecord(ann_, "ann");
    ASSERT_TRUE(winner) << ann_.log();
    EXPECT_EQ(winner->win, 1);
    EXPECT_EQ(hints(ann_), (std::pair<std::string, int64_t>{"5", 5}));
    std::optional<MPPlayerInfo> loser = sealedRecord(bob_, "bob");
    ASSERT_TRUE(loser) << bob_.log();
    EXPECT_EQ(loser->win, 0) << bob_.log();
    EXPECT_EQ(loser->played, 1);
    EXPECT_EQ(hints(bob_), (std::pair<std::string, int64_t>{"1", 1}));
  }

  // Ann hosts the relay in her game on `port` and waits; Bob (on `bobsScript`, with any further options) solves the
  // first puzzle: her going counts as her give-up and his win by escape, her give-up noted. Her game, the relay in it,
  // is killed once the relay has marked in its record (her data folder's) that her link had his solve; Bob's link goes
  // with it.
  // `stopped`: her game is stopped (SIGSTOP, as a suspend or a debugger would) until Bob's link has given up, then
  // runs again, in place of the kill.
  void killTheHostInPlay(uint16_t port, const std::string& bobsScript,
                           const std::vector<std::string>& bobsOptions = {}, bool stopped = false) {
    ASSERT_TRUE(ann_.start(root_ + "/ann", "ann", toTheLobbyWithABetOf2() + waitFor("result") + "quit\n", port,
                           "iphone5", hostingOn(port)));
    ASSERT_TRUE(bob_.start(root_ + "/bob", "bob", bobsScript, port, "iphone5", bobsOptions));
    ASSERT_TRUE(bob_.waitForState("solved 1")) << bob_.log();
    ASSERT_TRUE(ann_.waitForLog("Match noted until the match ends, as the opponent would count it now: its give-up"))
        << ann_.log();
    // The relay's latest mark of the match, made after Ann's game took Bob's solve: her link had acknowledged all it
    // was handed, his solve with it.
    const int64_t noted = os::MatchServerRecord::wallNow();
    const std::string record = ann_.dataDir() + "/" + os::kRelayRecordName;
    auto marked = [&] {
      std::vector<uint8_t> bytes;
      if (!os::readFile(record, bytes)) return false;
      std::optional<os::RelayRecord> read = os::readRelayRecord(bytes.data(), bytes.size());
      if (!read) return false;
      for (const os::RelayRecord::Match& match : read->matches)
        if (!match.ended && match.host >= 0 && match.ids[match.host] == "ann" && match.markedAt >= noted &&
            match.facts[match.host].acknowledged == match.facts[match.host].handed)
          return true;
      return false;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
    while (!marked() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(marked()) << ann_.log();
    if (stopped) {
      ann_.process().signal(SIGSTOP);
      ASSERT_TRUE(bob_.waitForLog("Match failed with error: the link is lost")) << bob_.log();
      ann_.process().signal(SIGCONT);
      return;
    }
    ann_.process().signal(SIGKILL);
    EXPECT_EQ(ann_.process().wait(vardle::test::kHungRunSeconds), -1);
    ASSERT_TRUE(bob_.waitForLog("Match failed with error: the link is lost")) << bob_.log();
  }
  // Her going counted once on both sides: his win by escape and her stake his, and no question left in either folder.
  void expectTheHostsGoingCounted() {
    std::optional<MPPlayerInfo> winner = sealedRecord(bob_, "bob");
    ASSERT_TRUE(winner) << bob_.log();
    EXPECT_EQ(winner->played, 1);
    EXPECT_EQ(winner->win, 1);
    EXPECT_EQ(hints(bob_), (std::pair<std::string, int64_t>{"5", 5}));
    std::optional<MPPlayerInfo> loser = sealedRecord(ann_, "ann");
    ASSERT_TRUE(loser) << ann_.log();
    EXPECT_EQ(loser->played, 1);
    EXPECT_EQ(loser->win, 0);
    EXPECT_EQ(hints(ann_), (std::pair<std::string, int64_t>{"1", 1}));
    for (vardle::test::NetworkedGame* game : {&ann_, &bob_})
      EXPECT_FALSE(fs::exists(game->dataDir() + "/multiplayer.question")) << game->log();
  }

  vardle::test::TempDir dir_;
  std::string root_, shots_;
  vardle::test::MatchRelay relay_;
  vardle::test::NetworkedGame ann_, bob_;
};

TEST_F(TwoPlayerMatch, TheSolverWinsTheStakeAndTheOtherLosesIt) {
  std::string ann = toTheLobbyWithABetOf2();
  for (int n = 1; n <= 5; ++n) ann += solvePuzzle(n);
  ann += waitFor("result") + "wait 1\n" + shot("solver-result") + "quit\n";
  std::string bob = toTheLobbyWithABetOf2() + waitFor("result") + "wait 1\n" + shot("waiter-result") + "quit\n";
  ASSERT_TRUE(start(ann_, "ann", ann));
  ASSERT_TRUE(start(bob_, "bob", bob));
  EXPECT_EQ(ann_.process().wait(vardle::test::kHungRunSeconds), 0) << ann_.log();
  EXPECT_EQ(bob_.process().wait(vardle::test::kHungRunSeconds), 0) << bob_.log();

  std::string set = setLine(ann_.log());
  EXPECT_NE(set, "") << ann_.log();
  EXPECT_EQ(set, setLine(bob_.log()));

  expectAnnWonTheStake();
  std::optional<MPPlayerInfo> winner = sealedRecord(ann_, "ann");
  ASSERT_TRUE(winner) << ann_.log();
  EXPECT_EQ(winner->played, 1);
  EXPECT_EQ(winner->draw, 0);
  EXPECT_EQ(winner->expRaw, 34);
}

// Bob's link holds back ann's GameReady for 1.5 s: his match starts that much after hers, and her clock runs
// ahead of his by as much. Her honest finish is still taken: the win and the stake are hers.
TEST_F(TwoPlayerMatch, TheSolversWinIsTakenWhenHerStartRecordCameLate) {
  vardle::test::SlowStartPath path;
  ASSERT_TRUE(path.start(root_, relay_.port(), 1.5)) << "the path named no port";
  std::string ann = toTheLobbyWithABetOf2();
  for (int n = 1; n <= 5; ++n) ann += solvePuzzle(n);
  ann += waitFor("result") + "wait 1\nquit\n";
  std::string bob = toTheLobbyWithABetOf2() + waitFor("result") + "wait 1\nquit\n";
  // Bob first: his entry to the match comes before ann's, and his match waits for her GameReady.
  ASSERT_TRUE(bob_.start(root_ + "/bob", "bob", bob, path.port()));
  ASSERT_TRUE(start(ann_, "ann", ann));
  EXPECT_EQ(ann_.process().wait(vardle::test::kHungRunSeconds), 0) << ann_.log();
  EXPECT_EQ(bob_.process().wait(vardle::test::kHungRunSeconds), 0) << bob_.log();
  EXPECT_NE(path.output().find("held a GameReady"), std::string::npos) << path.output();
  EXPECT_NE(bob_.log().find("Match GameSolved taken"), std::string::npos) << bob_.log();

  expectAnnWonTheStake();
  path.process().stop();
}

TEST_F(TwoPlayerMatch, KillingTheWaiterGivesTheSolverTheWinByEscape) {
  std::string ann = toTheLobbyWithABetOf2() + solvePuzzle(1) + waitFor("result") + "wait 1\n" +
                    shot("escape-result") + "quit\n";
  // Bob plays on until he is killed; the result he never sees only bounds a run that hangs.
  std::string bob = toTheLobbyWithABetOf2() + waitFor("result") + "quit\n";
  ASSERT_TRUE(start(ann_, "ann", ann));
  ASSERT_TRUE(start(bob_, "bob", bob));

  // Bob's game on the play scene, before anything of the match is settled, once it has heard of Ann's first solve:
  // from then on Ann counts his going as an escape, and his game has noted the give-up for that.
  ASSERT_TRUE(ann_.waitForState("solved 1")) << ann_.log();
  ASSERT_TRUE(bob_.waitForLog("Match noted until the match ends, as the opponent would count it now: its give-up"))
      << bob_.log();
  EXPECT_NE(bob_.log().find(", 1 solved by the opponent"), std::string::npos) << bob_.log();
  ASSERT_TRUE(bob_.process().running()) << bob_.log();
  bob_.process().signal(SIGKILL);
  EXPECT_EQ(bob_.process().wait(vardle::test::kHungRunSeconds), -1);

  EXPECT_EQ(ann_.process().wait(vardle::test::kHungRunSeconds), 0) << ann_.log();
  std::optional<MPPlayerInfo> winner = sealedRecord(ann_, "ann");
  ASSERT_TRUE(winner) << ann_.log();
  EXPECT_EQ(winner->win, 1);
  EXPECT_EQ(winner->played, 1);
  EXPECT_EQ(hints(ann_), (std::pair<std::string, int64_t>{"5", 5}));

  // Bob never finished the match: no record of it, his hints as he started, and the match noted as given up.
  std::optional<MPPlayerInfo> before = sealedRecord(bob_, "bob");
  EXPECT_EQ(before ? before->played : 0, 0);
  EXPECT_EQ(hints(bob_), (std::pair<std::string, int64_t>{"3", 3}));
  EXPECT_TRUE(fs::exists(bob_.dataDir() + "/multiplayer.pending"));

  // His next start counts what Ann saw, and tells him: the match played and the stake of 2 lost, his game gone (never
  // that he left); the one after counts it no more. The first once the relay has answered; the second asks nothing.
  const std::string toldLine =
      "Alert: You Lose: The game closed late in your last match: the match server saw you go when your opponent "
      "could count it as their win, so it counts as your loss.\nHints lost: 2";
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const std::string waitOn = round == 1 ? "wait " + std::to_string(vardle::test::kHungRunSeconds) + "\n" : "";
    ASSERT_TRUE(start(bob_, "bob", "wait 3\n" + shot("cut-off-told-" + std::to_string(round)) + waitOn + "quit\n"));
    if (round == 1) {
      EXPECT_TRUE(bob_.waitForLog(toldLine)) << bob_.log();
      bob_.process().signal(SIGTERM);
    }
    EXPECT_EQ(bob_.process().wait(vardle::test::kHungRunSeconds), 0) << bob_.log();
    EXPECT_EQ(bob_.log().find(toldLine) != std::string::npos, round == 1) << bob_.log();
    std::optional<MPPlayerInfo> counted = sealedRecord(bob_, "bob");
    ASSERT_TRUE(counted) << bob_.log();
    EXPECT_EQ(counted->played, 1);
    EXPECT_EQ(counted->win, 0);
    std::optional<MPPlayerInfo> local = localRecord(bob_);
    ASSERT_TRUE(local) << bob_.log();
    EXPECT_EQ(local->played, 1);
    EXPECT_EQ(hints(bob_), (std::pair<std::string, int64_t>{"1", 1}));
    EXPECT_FALSE(fs::exists(bob_.dataDir() + "/multiplayer.pending")) << bob_.log();
  }
}

// What each side is told as a match ends with its relay's absence, whether the relay was stopped or killed and
// started again on its record.
constexpr const char* kRelayAwayTold =
    "Alert: No Result: The match server stopped answering while your last match was in play, so the match ended for "
    "both players: it counts for neither player, and no hints move.";

TEST_F(TwoPlayerMatch, ARelayThatGoesEndsTheMatchForNobody) {
  // Both solve two puzzles and play on; the result they never see only bounds a run that hangs.
  std::string script = toTheLobbyWithABetOf2() + solvePuzzle(1) + solvePuzzle(2) + waitFor("result") + "quit\n";
  ASSERT_TRUE(start(ann_, "ann", script));
  ASSERT_TRUE(start(bob_, "bob", script));
  ASSERT_TRUE(ann_.waitForState("solved 2")) << ann_.log();
  ASSERT_TRUE(bob_.waitForState("solved 2")) << bob_.log();

  // The relay goes well into the match, with each side's give-up noted, and starts again on its port and its record:
  // each side sees its own link go and asks the relay, which says the match was in play as it went.
  std::this_thread::sleep_for(std::chrono::seconds(8));
  const uint16_t port = relay_.port();
  relay_.process().signal(SIGKILL);
  EXPECT_EQ(relay_.process().wait(vardle::test::kHungRunSeconds), -1);
  fs::create_directories(root_ + "/again");
  ASSERT_TRUE(relay_.start(root_ + "/again", port, root_ + "/relay-state")) << "the relay did not start again";
  for (vardle::test::NetworkedGame* game : {&ann_, &bob_}) {
    EXPECT_TRUE(game->waitForLog("Match: the relay went while the match was in play; nothing counts")) << game->log();
    EXPECT_TRUE(game->waitForLog("the give-up noted for the match in play is taken back")) << game->log();
    EXPECT_TRUE(game->waitForLog(kRelayAwayTold)) << game->log();
    game->process().stop();
  }

  // Nobody left: neither side counts the match or moves the stake, then or at its next start.
  for (auto [game, id] : {std::pair{&ann_, "ann"}, std::pair{&bob_, "bob"}}) {
    SCOPED_TRACE(id);
    for (int round = 0; round <= 1; ++round) {
      SCOPED_TRACE(round);
      if (round == 1) {
        ASSERT_TRUE(start(*game, id, "wait 3\nquit\n"));
        EXPECT_EQ(game->process().wait(vardle::test::kHungRunSeconds), 0) << game->log();
      }
      EXPECT_EQ(game->log().find("Alert: You Lose"), std::string::npos) << game->log();
      std::optional<MPPlayerInfo> record = sealedRecord(*game, id);
      EXPECT_EQ(record ? record->played : 0, 0) << game->log();
      std::optional<MPPlayerInfo> local = localRecord(*game);
      EXPECT_EQ(local ? local->played : 0, 0) << game->log();
      EXPECT_EQ(hints(*game), (std::pair<std::string, int64_t>{"3", 3})) << game->log();
    }
    EXPECT_FALSE(fs::exists(game->dataDir() + "/multiplayer.pending")) << game->log();
  }
}

// The relay, standalone, is stopped in play (SIGSTOP, as a suspend or a debugger would) until both games' links have
// given up, then runs again: it ends the match for nobody, and each side is told that the relay stopped answering,
// never that it started again (it did not). Neither counts the match or moves the stake, then or at its next start.
TEST_F(TwoPlayerMatch, ARelayStoppedInPlayIsToldAsAwayAndEndsTheMatchForNobody) {
  std::string script = toTheLobbyWithABetOf2() + solvePuzzle(1) + solvePuzzle(2) + waitFor("result") + "quit\n";
  ASSERT_TRUE(start(ann_, "ann", script));
  ASSERT_TRUE(start(bob_, "bob", script));
  ASSERT_TRUE(ann_.waitForState("solved 2")) << ann_.log();
  ASSERT_TRUE(bob_.waitForState("solved 2")) << bob_.log();

  relay_.process().signal(SIGSTOP);
  for (vardle::test::NetworkedGame* game : {&ann_, &bob_})
    EXPECT_TRUE(game->waitForLog("Match failed with error: the link is lost")) << game->log();
  relay_.process().signal(SIGCONT);
  for (vardle::test::NetworkedGame* game : {&ann_, &bob_}) {
    EXPECT_TRUE(game->waitForLog(kRelayAwayTold)) << game->log() << relay_.log();
    EXPECT_EQ(game->log().find("Alert: Connection Lost"), std::string::npos) << game->log();
    game->process().stop();
  }
  for (auto [game, id] : {std::pair{&ann_, "ann"}, std::pair{&bob_, "bob"}}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(start(*game, id, "wait 3\nquit\n"));
    EXPECT_EQ(game->process().wait(vardle::test::kHungRunSeconds), 0) << game->log();
    std::optional<MPPlayerInfo> record = sealedRecord(*game, id);
    EXPECT_EQ(record ? record->played : 0, 0) << game->log();
    EXPECT_EQ(hints(*game), (std::pair<std::string, int64_t>{"3", 3})) << game->log();
    EXPECT_FALSE(fs::exists(game->dataDir() + "/multiplayer.question")) << game->log();
  }
}

TEST_F(TwoPlayerMatch, QuittingARunningMatchGivesItUpAndStoresItBeforeTheGameEnds) {
  // Ann's side of it is not looked at: she only waits a little and quits.
  std::string ann = toTheLobbyWithABetOf2() + "wait 8\nquit\n";
  std::string bob = toTheLobbyWithABetOf2() + "wait 1\nquit\n";
  ASSERT_TRUE(start(ann_, "ann", ann));
  ASSERT_TRUE(start(bob_, "bob", bob));
  EXPECT_EQ(bob_.process().wait(vardle::test::kHungRunSeconds), 0) << bob_.log();
  EXPECT_EQ(ann_.process().wait(vardle::test::kHungRunSeconds), 0) << ann_.log();

  // Written before the game ended: the match played and the stake of 2 lost, together.
  std::optional<MPPlayerInfo> record = localRecord(bob_);
  ASSERT_TRUE(record) << bob_.log();
  EXPECT_EQ(record->played, 1);
  EXPECT_EQ(record->win, 0);
  EXPECT_EQ(hints(bob_), (std::pair<std::string, int64_t>{"1", 1}));

  // The cloud folder holds it too before the game ended, and nothing is left pending.
  std::optional<MPPlayerInfo> stored = sealedRecord(bob_, "bob");
  ASSERT_TRUE(stored) << bob_.log();
  EXPECT_EQ(stored->played, 1);
  EXPECT_FALSE(fs::exists(bob_.dataDir() + "/multiplayer.pending")) << bob_.log();

  // The game ended before Bob saw the alert of his loss: his next start tells it, as one after a kill does, and
  // counts it no second time; the one after tells nothing.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(start(bob_, "bob", "wait 3\n" + shot("quit-told-" + std::to_string(round)) + "quit\n"));
    EXPECT_EQ(bob_.process().wait(vardle::test::kHungRunSeconds), 0) << bob_.log();
    const bool told = bob_.log().find("Alert: You Lose: You left the match, so it counts as a loss and you lose "
                                      "your stake. Hints lost: 2") != std::string::npos;
    EXPECT_EQ(told, round == 1) << bob_.log();
    stored = sealedRecord(bob_, "bob");
    ASSERT_TRUE(stored) << bob_.log();
    EXPECT_EQ(stored->played, 1);
    EXPECT_EQ(hints(bob_), (std::pair<std::string, int64_t>{"1", 1}));
  }
}

// Ann's record at the top of the experience a record holds (level 79) before she wins: her total goes past it, and
// the board gets the total as a record holds it, the top, never more.
TEST_F(TwoPlayerMatch, TheRankReportedForAWinAtTheTopIsTheTopARecordHolds) {
  fs::create_directories(root_ + "/ann/cloud/Documents");
  ASSERT_TRUE(os::writeFileAtomically(root_ + "/ann/cloud/Documents/vdms_multiplayer_ann.dat",
                                      vardle::test::matchRecordFile("ann", {0, 0, 0, MPPlayerInfo::kMaxExpRaw, 0})));
  std::string ann = toTheLobbyWithABetOf2();
  for (int n = 1; n <= 5; ++n) ann += solvePuzzle(n);
  ann += waitFor("result") + "wait 1\nquit\n";
  ASSERT_TRUE(start(ann_, "ann", ann));
  ASSERT_TRUE(start(bob_, "bob", toTheLobbyWithABetOf2() + waitFor("result") + "wait 1\nquit\n"));
  EXPECT_EQ(ann_.process().wait(vardle::test::kHungRunSeconds), 0) << ann_.log();
  EXPECT_EQ(bob_.process().wait(vardle::test::kHungRunSeconds), 0) << bob_.log();
  std::optional<MPPlayerInfo> winner = sealedRecord(ann_, "ann");
  ASSERT_TRUE(winner) << ann_.log();
  ASSERT_EQ(winner->win, 1) << ann_.log();
  EXPECT_EQ(vardle::test::sqlText(ann_.dataDir() + "/gameservice.db",
                                  "SELECT score FROM scores WHERE player = 'ann' AND board = '" +
                                      std::string(MatchManager::kLeaderboardId) + "'"),
            std::to_string(MPPlayerInfo::kMaxExpRaw))
      << ann_.log();
}

// Bob plays through a forwarder of his own (a UDP forwarder on 127.0.0.1) and cuts it after Ann's first solve, his
// give-up noted: the relay hears him no more, and Ann counts his escape. His game asks the relay over the dead path
// and holds his give-up. Before his next start, on the forwarder's address, answers either the relay started again on
// its record (behind the forwarder again) or a fresh relay: its word of his going, or none; he pays the stake either
// way, never the nothing that a fresh relay's "unknown" once counted.
class ACutLeaver : public TwoPlayerMatch, public ::testing::WithParamInterface<bool> {};

TEST_P(ACutLeaver, PaysAtHisNextStartWhateverAnswersOnHisForwardersAddress) {
  const bool freshRelay = GetParam();
  vardle::test::SlowStartPath path;
  ASSERT_TRUE(path.start(root_ + "/path", relay_.port(), 0)) << "the forwarder named no port";
  const uint16_t pathPort = path.port();
  std::string ann = toTheLobbyWithABetOf2() + solvePuzzle(1) + waitFor("result") + "wait 1\nquit\n";
  std::string bob = toTheLobbyWithABetOf2() + waitFor("result") + "quit\n";
  ASSERT_TRUE(start(ann_, "ann", ann));
  ASSERT_TRUE(bob_.start(root_ + "/bob", "bob", bob, pathPort));
  ASSERT_TRUE(ann_.waitForState("solved 1")) << ann_.log();
  ASSERT_TRUE(bob_.waitForLog("Match noted until the match ends, as the opponent would count it now: its give-up"))
      << bob_.log();
  path.process().signal(SIGKILL);
  EXPECT_EQ(path.process().wait(vardle::test::kHungRunSeconds), -1);

  // Ann counts his escape; Bob's game has no word from the relay and holds his give-up.
  EXPECT_EQ(ann_.process().wait(vardle::test::kHungRunSeconds), 0) << ann_.log();
  std::optional<MPPlayerInfo> winner = sealedRecord(ann_, "ann");
  ASSERT_TRUE(winner) << ann_.log();
  EXPECT_EQ(winner->win, 1);
  EXPECT_EQ(hints(ann_), (std::pair<std::string, int64_t>{"5", 5}));
  ASSERT_TRUE(bob_.waitForLog("Match: the relay did not answer; the note is held until it does")) << bob_.log();
  bob_.process().signal(SIGTERM);
  EXPECT_EQ(bob_.process().wait(vardle::test::kHungRunSeconds), 0) << bob_.log();
  EXPECT_EQ(hints(bob_), (std::pair<std::string, int64_t>{"3", 3}));

  vardle::test::SlowStartPath pathAgain;
  vardle::test::MatchRelay fresh;
  if (freshRelay) {
    fs::create_directories(root_ + "/fresh");
    ASSERT_TRUE(fresh.start(root_ + "/fresh", pathPort)) << "no fresh relay on the forwarder's port";
  } else {
    const uint16_t port = relay_.port();
    relay_.process().signal(SIGKILL);
    EXPECT_EQ(relay_.process().wait(vardle::test::kHungRunSeconds), -1);
    fs::create_directories(root_ + "/again");
    ASSERT_TRUE(relay_.start(root_ + "/again", port, root_ + "/relay-state")) << "the relay did not start again";
    ASSERT_TRUE(pathAgain.start(root_ + "/path-again", port, 0, pathPort)) << "no forwarder on its port again";
  }
  ASSERT_TRUE(bob_.start(root_ + "/bob", "bob",
                         "wait " + std::to_string(vardle::test::kHungRunSeconds) + "\nquit\n", pathPort));
  EXPECT_TRUE(bob_.waitForLog("MatchResultSettlement: the match cut off in play counts its give-up")) << bob_.log();
  bob_.process().signal(SIGTERM);
  EXPECT_EQ(bob_.process().wait(vardle::test::kHungRunSeconds), 0) << bob_.log();
  // The relay's word where it kept it; none from a fresh relay.
  EXPECT_EQ(bob_.log().find("settled without the relay's word (the relay does not know it)") != std::string::npos,
            freshRelay)
      << bob_.log();
  std::optional<MPPlayerInfo> loser = sealedRecord(bob_, "bob");
  ASSERT_TRUE(loser) << bob_.log();
  EXPECT_EQ(loser->played, 1);
  EXPECT_EQ(loser->win, 0);
  EXPECT_EQ(hints(bob_), (std::pair<std::string, int64_t>{"1", 1})) << bob_.log();
  EXPECT_FALSE(fs::exists(bob_.dataDir() + "/multiplayer.question")) << bob_.log();
}

INSTANTIATE_TEST_SUITE_P(Relays, ACutLeaver, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "AFreshRelayOnTheForwardersAddress" : "TheRelayStartedAgainOnItsRecord";
                         });

// Ann plays through a path that makes the start her game would tell bob on the relay's clock say 0, as a game that
// lies about it would; Bob through a forwarder of his own that holds her GameReady 2.5 s (he starts that much after
// her, within an honest lag), which is cut as his note turns to his give-up, half a second before his share (60 s of
// 300). Both read the relay's word of when it last heard him on its own clock against his start as the relay heard it:
// the same number on both sides, whatever she told, so one end on both sides and the stake moved once or not at all.
// (A start told as 0 once moved his going by his start less 3 s, near 4 s here, later on his side only: he paid a
// stake that nobody won.) His path back to the relay comes again after his link gave up, and carries his question.
TEST_F(TwoPlayerMatch, AStartTheOtherSideToldAs0MovesNoGoingOnEitherSide) {
  const std::string hung = std::to_string(vardle::test::kHungRunSeconds);
  vardle::test::SlowStartPath annsPath, bobsPath, bobsPathAgain;
  ASSERT_TRUE(annsPath.start(root_ + "/anns-path", relay_.port(), 0, 0, true)) << "the path named no port";
  ASSERT_TRUE(bobsPath.start(root_ + "/bobs-path", relay_.port(), 2.5)) << "the forwarder named no port";
  const uint16_t bobsPort = bobsPath.port();
  const std::string script = toTheLobbyWithABetOf2() + "wait " + hung + "\nquit\n";
  ASSERT_TRUE(ann_.start(root_ + "/ann", "ann", script, annsPath.port()));
  ASSERT_TRUE(bob_.start(root_ + "/bob", "bob", script, bobsPort));
  // What the relay and both paths saw, should Bob's match not come so far.
  auto seen = [&] {
    return bob_.log() + "\n--- ann\n" + ann_.log() + "\n--- relay\n" + relay_.log() +
           "\n--- bob's path\n" + bobsPath.output() + "\n--- ann's path\n" + annsPath.output();
  };
  ASSERT_TRUE(bob_.waitForLog("Match noted until the match ends, as the opponent would count it now: its give-up"))
      << seen();
  bobsPath.process().signal(SIGKILL);
  EXPECT_EQ(bobsPath.process().wait(vardle::test::kHungRunSeconds), -1);

  // Ann judges his going as the relay saw it; his link gives up, and his question goes over the forwarder, there again.
  auto line = [](const std::string& log, const std::string& head) {
    const size_t at = log.find(head);
    return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
  };
  const std::string annHeard = "the relay heard it at about ";
  ASSERT_TRUE(ann_.waitForLog(annHeard)) << ann_.log();
  ASSERT_TRUE(bob_.waitForLog("Match: this side's link went")) << bob_.log();
  ASSERT_TRUE(bobsPathAgain.start(root_ + "/bobs-path-again", relay_.port(), 0, bobsPort)) << "no forwarder again";
  const std::string bobHeard = "Match: the relay heard this side at ";
  ASSERT_TRUE(bob_.waitForLog(bobHeard)) << bob_.log();
  const std::string anns = line(ann_.log(), annHeard), bobs = line(bob_.log(), bobHeard);
  // One reading of his going on both sides (to the tenth of a second Ann logs it), and one end.
  EXPECT_NEAR(std::atof(anns.c_str() + annHeard.size()), std::atof(bobs.c_str() + bobHeard.size()), 0.051)
      << anns << "\n" << bobs;
  const bool escape = anns.find(": an escape") != std::string::npos;
  EXPECT_EQ(escape, bobs.find(": its give-up") != std::string::npos) << anns << "\n" << bobs;
  EXPECT_EQ(escape || anns.find(": nothing counts") != std::string::npos,
            escape || bobs.find(": nothing counts") != std::string::npos)
      << anns << "\n" << bobs;
  for (vardle::test::NetworkedGame* game : {&ann_, &bob_}) {
    game->process().signal(SIGTERM);
    EXPECT_EQ(game->process().wait(vardle::test::kHungRunSeconds), 0) << game->log();
  }
  // The stake moved once or not at all: his two to her, or none.
  EXPECT_EQ(hints(ann_), escape ? (std::pair<std::string, int64_t>{"5", 5}) : (std::pair<std::string, int64_t>{"3", 3}))
      << ann_.log();
  EXPECT_EQ(hints(bob_), escape ? (std::pair<std::string, int64_t>{"1", 1}) : (std::pair<std::string, int64_t>{"3", 3}))
      << bob_.log();
}

// Ann hosts the relay in her game (--host-match-server) and waits; Bob solves the first puzzle: her going counts as
// her give-up and his win by escape, her give-up noted. Her game, the relay in it, is killed once the relay has marked
// in its record (her data folder's) that her link had his solve: the match in play was hers, and her going is the
// relay's. Bob's link goes with it, and he asks the relay, which her next start hosts again on its record: it answers
// her going, as a standalone relay answers a killed leaver's. He counts the escape, she pays her stake at her start:
// one end on both sides, never a match that counts for nobody.
TEST_F(TwoPlayerMatch, AGameHostingTheRelayKilledInPlayCountsItsPlayersGoing) {
  const uint16_t port = freePort();
  ASSERT_NE(port, 0);
  const std::vector<std::string> hosting = hostingOn(port);
  std::string bob = toTheLobbyWithABetOf2() + solvePuzzle(1) + waitFor("result") + "wait 1\n" +
                    shot("host-gone-result") + "quit\n";
  killTheHostInPlay(port, bob);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(ann_.start(root_ + "/ann", "ann", "wait " + std::to_string(vardle::test::kHungRunSeconds) + "\nquit\n",
                         port, "iphone5", hosting));
  EXPECT_TRUE(ann_.waitForLog("MatchResultSettlement: the match cut off in play counts its give-up")) << ann_.log();
  EXPECT_EQ(bob_.process().wait(vardle::test::kHungRunSeconds), 0) << bob_.log();
  EXPECT_NE(bob_.log().find("Match: the opponent went first"), std::string::npos) << bob_.log();
  ann_.process().signal(SIGTERM);
  EXPECT_EQ(ann_.process().wait(vardle::test::kHungRunSeconds), 0) << ann_.log();

  expectTheHostsGoingCounted();
}

// As above, but Ann's game is stopped until Bob's link gives up, and then runs again: her relay, away as long as her
// game, takes its absence for her going, and Bob's dead link for nobody's. She counts her give-up as her link is cut
// and her game asks; Bob, asking over a new link, his win by escape. (Her relay once let his dead link go as his
// going: she won, and he lost.)
TEST_F(TwoPlayerMatch, AGameHostingTheRelayStoppedInPlayCountsItsPlayersGoing) {
  const uint16_t port = freePort();
  ASSERT_NE(port, 0);
  const std::string bob = toTheLobbyWithABetOf2() + solvePuzzle(1) + waitFor("result") + "wait 1\nquit\n";
  killTheHostInPlay(port, bob, {}, true);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(ann_.waitForLog("Match: the relay heard this side at")) << ann_.log();
  EXPECT_NE(ann_.log().find("of its records: its give-up"), std::string::npos) << ann_.log();
  EXPECT_EQ(bob_.process().wait(vardle::test::kHungRunSeconds), 0) << bob_.log();
  EXPECT_NE(bob_.log().find("Match: the opponent went first"), std::string::npos) << bob_.log();
  // His first ask over a new link is answered (the relay lets it take his old link's place): his win is the first he
  // is told, its result shown before any alert (the other's going told over it), never the relay out of reach or a
  // match that waits.
  const std::string told = bob_.log();
  const size_t result = told.find("Game state: result");
  EXPECT_NE(result, std::string::npos) << told;
  EXPECT_GT(told.find("Alert: "), result) << told;
  EXPECT_EQ(told.find("The match server cannot be reached"), std::string::npos) << told;
  EXPECT_EQ(told.find("Match: the relay did not answer"), std::string::npos) << told;
  ann_.process().signal(SIGTERM);
  EXPECT_EQ(ann_.process().wait(vardle::test::kHungRunSeconds), 0) << ann_.log();
  expectTheHostsGoingCounted();
}

// As above, but Ann's game stays away past Bob's ask (shortened to a second): his link gone with nothing noted, no
// answer comes, and his game holds the match's question (his win by her escape may yet count). He quits; Ann starts
// again, her relay with her on its record, and pays her stake; then Bob starts again and asks the relay: its word of
// her going counts his win, once.
TEST_F(TwoPlayerMatch, TheStayerWhoseAskGotNoAnswerCountsTheHostsGoingAtHisNextStart) {
  const uint16_t port = freePort();
  ASSERT_NE(port, 0);
  const std::string hung = std::to_string(vardle::test::kHungRunSeconds);
  const std::vector<std::string> shortAsk{"--match-ask-seconds", "1"};
  killTheHostInPlay(port, toTheLobbyWithABetOf2() + solvePuzzle(1) + "wait " + hung + "\nquit\n", shortAsk);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(bob_.waitForLog("Match: the relay did not answer")) << bob_.log();
  bob_.process().signal(SIGTERM);
  EXPECT_EQ(bob_.process().wait(vardle::test::kHungRunSeconds), 0) << bob_.log();
  ASSERT_TRUE(fs::exists(bob_.dataDir() + "/multiplayer.question")) << bob_.log();
  EXPECT_EQ(hints(bob_), (std::pair<std::string, int64_t>{"3", 3}));

  ASSERT_TRUE(ann_.start(root_ + "/ann", "ann", "wait " + hung + "\nquit\n", port, "iphone5", hostingOn(port)));
  EXPECT_TRUE(ann_.waitForLog("MatchResultSettlement: the match cut off in play counts its give-up")) << ann_.log();
  ASSERT_TRUE(bob_.start(root_ + "/bob", "bob", "wait " + hung + "\nquit\n", port, "iphone5", shortAsk));
  EXPECT_TRUE(bob_.waitForLog("MatchResultSettlement: the match cut off in play counts the other's escape (noted: "
                              "nothing)"))
      << bob_.log();
  for (vardle::test::NetworkedGame* game : {&ann_, &bob_}) {
    game->process().signal(SIGTERM);
    EXPECT_EQ(game->process().wait(vardle::test::kHungRunSeconds), 0) << game->log();
  }

  expectTheHostsGoingCounted();
}

// Ann hosts the relay in her game; each solves a puzzle, so that each one's going is now the other's escape: both
// note their give-up. Her game, the relay in it, is killed, and never hosts again. Bob's link goes with the relay: his
// ask gets no answer, and he holds the match. Ann, started again on another relay's address (none there), pays her
// stake at that first start: no relay can ever answer for the one she hosted. Bob, started three times with the relay
// gone, never pays: its absence is its host's to answer for. (Ann once waited three starts for her own relay, and Bob
// paid his stake at his third.)
TEST_F(TwoPlayerMatch, AHostWhoNeverHostsAgainPaysForHisRelaysAbsenceAndTheStayerNothing) {
  const uint16_t port = freePort();
  ASSERT_NE(port, 0);
  const std::string hung = std::to_string(vardle::test::kHungRunSeconds);
  const std::vector<std::string> shortAsk{"--match-ask-seconds", "1"};
  const std::string giveUp = "Match noted until the match ends, as the opponent would count it now: its give-up";
  const std::string script = toTheLobbyWithABetOf2() + solvePuzzle(1) + "wait " + hung + "\nquit\n";
  ASSERT_TRUE(ann_.start(root_ + "/ann", "ann", script, port, "iphone5", hostingOn(port)));
  ASSERT_TRUE(bob_.start(root_ + "/bob", "bob", script, port, "iphone5", shortAsk));
  ASSERT_TRUE(ann_.waitForLog(giveUp)) << ann_.log();
  ASSERT_TRUE(bob_.waitForLog(giveUp)) << bob_.log();
  ann_.process().signal(SIGKILL);
  EXPECT_EQ(ann_.process().wait(vardle::test::kHungRunSeconds), -1);
  ASSERT_TRUE(bob_.waitForLog("Match: the relay did not answer")) << bob_.log();
  ASSERT_TRUE(bob_.waitForLog("MatchResultSettlement: the match in play is held as noted")) << bob_.log();
  bob_.process().signal(SIGTERM);
  EXPECT_EQ(bob_.process().wait(vardle::test::kHungRunSeconds), 0) << bob_.log();
  EXPECT_EQ(hints(bob_), (std::pair<std::string, int64_t>{"3", 3}));

  // Ann, hosting none: her give-up at once.
  ASSERT_TRUE(ann_.start(root_ + "/ann", "ann", "wait " + hung + "\nquit\n", port, "iphone5", shortAsk));
  EXPECT_TRUE(ann_.waitForLog("MatchResultSettlement: the match cut off in play counts its give-up")) << ann_.log();
  EXPECT_NE(ann_.log().find("this game hosted the relay that made it, and hosts none now"), std::string::npos)
      << ann_.log();
  EXPECT_EQ(ann_.log().find("the relay gave no answer about the match"), std::string::npos) << ann_.log();
  ann_.process().signal(SIGTERM);
  EXPECT_EQ(ann_.process().wait(vardle::test::kHungRunSeconds), 0) << ann_.log();
  EXPECT_EQ(hints(ann_), (std::pair<std::string, int64_t>{"1", 1})) << ann_.log();
  std::optional<MPPlayerInfo> loser = sealedRecord(ann_, "ann");
  ASSERT_TRUE(loser) << ann_.log();
  EXPECT_EQ(loser->played, 1);
  EXPECT_FALSE(fs::exists(ann_.dataDir() + "/multiplayer.question")) << ann_.log();

  // Bob: two starts without an answer, then the third counts nothing.
  const uint32_t asks = MatchResultSettlement::kMaxQuestionAsks;
  const std::string png = shots_ + "/host-relay-gone.png";
  fs::remove(png);
  for (uint32_t start = 1; start <= asks; ++start) {
    SCOPED_TRACE(start);
    // The last start's telling looked at (its shot not waited for past the game's end).
    const std::string told = start < asks ? "" : "wait 10\n" + shot("host-relay-gone");
    ASSERT_TRUE(bob_.start(root_ + "/bob", "bob", told + "wait " + hung + "\nquit\n", port, "iphone5", shortAsk));
    const std::string seen =
        start < asks ? "the relay gave no answer about the match cut off in play (" + std::to_string(start) + " of " +
                           std::to_string(asks) + ")"
                     : "MatchResultSettlement: the match cut off in play counts nothing";
    EXPECT_TRUE(bob_.waitForLog(seen)) << bob_.log();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
    while (start == asks && !fs::exists(png) && bob_.process().running() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bob_.process().signal(SIGTERM);
    EXPECT_EQ(bob_.process().wait(vardle::test::kHungRunSeconds), 0) << bob_.log();
    EXPECT_EQ(hints(bob_), (std::pair<std::string, int64_t>{"3", 3})) << bob_.log();
  }
  EXPECT_NE(bob_.log().find("its going is its host's to answer for"), std::string::npos) << bob_.log();
  std::optional<MPPlayerInfo> stayer = sealedRecord(bob_, "bob");
  EXPECT_EQ(stayer ? stayer->played : 0, 0) << bob_.log();
  EXPECT_FALSE(fs::exists(bob_.dataDir() + "/multiplayer.question")) << bob_.log();
  EXPECT_FALSE(fs::exists(bob_.dataDir() + "/multiplayer.pending")) << bob_.log();
}

// Bob's data folder fills under his match notes once his match has noted its give-up before play, as his note turns
// (its second write). Half a second before his share his note cannot turn to his give-up: his game sends nothing
// more, lets its link go then, and tells him why; killed after, his next start asks the relay, which heard him last
// before his share, and every record of Ann's his link acknowledged noted taken: nothing counts for either, as for
// Ann. (A game that played on past the share with its note behind once let Ann win by his escape while his next start
// found no note and no question: a win nobody lost. A folder that fills as one of Ann's records comes leaves it not
// known: his give-up, below.)
TEST_F(TwoPlayerMatch, AGameWhoseFolderFillsInPlayLeavesBeforeItsNoteFallsBehind) {
  const std::string hung = std::to_string(vardle::test::kHungRunSeconds);
  ASSERT_TRUE(start(ann_, "ann", toTheLobbyWithABetOf2() + "wait " + hung + "\nquit\n"));
  bob_.environment = notesFillFrom("2/multiplayer.pending");
  ASSERT_TRUE(start(bob_, "bob", toTheLobbyWithABetOf2() + "wait " + hung + "\nquit\n"));
  ASSERT_TRUE(bob_.waitForLog("Match noted before play: its give-up")) << bob_.log();
  ASSERT_TRUE(bob_.waitForLog("Match: the match's note cannot be written; the match cannot go on")) << bob_.log();
  EXPECT_EQ(bob_.log().find("Match noted until the match ends"), std::string::npos) << bob_.log();
  ASSERT_TRUE(ann_.waitForLog("Match: the opponent went")) << ann_.log();
  EXPECT_NE(ann_.log().find("nothing counts"), std::string::npos) << ann_.log();
  bob_.process().signal(SIGKILL);
  EXPECT_EQ(bob_.process().wait(vardle::test::kHungRunSeconds), -1);
  ann_.process().signal(SIGTERM);
  EXPECT_EQ(ann_.process().wait(vardle::test::kHungRunSeconds), 0) << ann_.log();

  bob_.environment.clear();
  ASSERT_TRUE(start(bob_, "bob", "wait " + hung + "\nquit\n"));
  EXPECT_TRUE(bob_.waitForLog("MatchResultSettlement: the match cut off in play counts nothing")) << bob_.log();
  bob_.process().signal(SIGTERM);
  EXPECT_EQ(bob_.process().wait(vardle::test::kHungRunSeconds), 0) << bob_.log();
  EXPECT_EQ(hints(ann_), (std::pair<std::string, int64_t>{"3", 3}));
  EXPECT_EQ(hints(bob_), (std::pair<std::string, int64_t>{"3", 3}));
  for (vardle::test::NetworkedGame* game : {&ann_, &bob_}) {
    std::optional<MPPlayerInfo> record = sealedRecord(*game, game == &ann_ ? "ann" : "bob");
    EXPECT_EQ(record ? record->played : 0, 0) << game->log();
    EXPECT_FALSE(fs::exists(game->dataDir() + "/multiplayer.question")) << game->log();
    EXPECT_FALSE(fs::exists(game->dataDir() + "/multiplayer.pending")) << game->log();
  }
}

// Bob's data folder fills under his match notes exactly as Ann's solve of her first puzzle is taken: his note cannot
// turn to his give-up (its second write, the first being the give-up noted before play), nor can his question say the
// solve, and his game lets its link go. His link had acknowledged her solve: she counts his escape, and his next start,
// told by the relay that his link acknowledged more of her records than his question says he took, counts his
// give-up. (His question once held his play from before the solve: he counted nothing, she won, nobody lost.)
TEST_F(TwoPlayerMatch, AGameWhoseFolderFillsAsTheOthersSolveIsTakenCountsItsGiveUp) {
  const std::string hung = std::to_string(vardle::test::kHungRunSeconds);
  ASSERT_TRUE(start(ann_, "ann", toTheLobbyWithABetOf2() + solvePuzzle(1) + waitFor("result") + "wait 1\nquit\n"));
  bob_.environment = notesFillFrom("2/multiplayer.pending");
  ASSERT_TRUE(start(bob_, "bob", toTheLobbyWithABetOf2() + "wait " + hung + "\nquit\n"));
  ASSERT_TRUE(bob_.waitForLog("Match: the match's note cannot be written; the match cannot go on")) << bob_.log();
  EXPECT_NE(bob_.log().find("failing write: 2 multiplayer.pending"), std::string::npos) << bob_.log();
  EXPECT_EQ(bob_.log().find("Match noted until the match ends"), std::string::npos) << bob_.log();
  ASSERT_TRUE(ann_.waitForLog("Match: the opponent went")) << ann_.log();
  EXPECT_NE(ann_.log().find(": an escape"), std::string::npos) << ann_.log();
  bob_.process().signal(SIGKILL);
  EXPECT_EQ(bob_.process().wait(vardle::test::kHungRunSeconds), -1);
  EXPECT_EQ(ann_.process().wait(vardle::test::kHungRunSeconds), 0) << ann_.log();

  bob_.environment.clear();
  ASSERT_TRUE(start(bob_, "bob", "wait " + hung + "\nquit\n"));
  EXPECT_TRUE(bob_.waitForLog("MatchResultSettlement: the match cut off in play counts its give-up")) << bob_.log();
  bob_.process().signal(SIGTERM);
  EXPECT_EQ(bob_.process().wait(vardle::test::kHungRunSeconds), 0) << bob_.log();
  EXPECT_EQ(hints(ann_), (std::pair<std::string, int64_t>{"5", 5})) << ann_.log();
  EXPECT_EQ(hints(bob_), (std::pair<std::string, int64_t>{"1", 1})) << bob_.log();
  EXPECT_FALSE(fs::exists(bob_.dataDir() + "/multiplayer.question")) << bob_.log();
}

// Bob's folder full for his match notes from their first write: his match's give-up cannot be noted before play, so
// he does not play it. He leaves as it starts and is told why; Ann counts nothing of his going at its start, nor does
// he.
TEST_F(TwoPlayerMatch, AGameWhoseFolderIsFullAtTheMatchsStartDoesNotPlayIt) {
  const std::string hung = std::to_string(vardle::test::kHungRunSeconds);
  ASSERT_TRUE(start(ann_, "ann", toTheLobbyWithABetOf2() + "wait " + hung + "\nquit\n"));
  bob_.environment = notesFillFrom("1");
  // What he is told is looked at as the board comes.
  const std::string views = root_ + "/bob-told.json";
  ASSERT_TRUE(start(bob_, "bob",
                    toTheLobbyWithABetOf2() + "wait 1\n" + shot("cannot-save") + "views " + views + "\nwait " + hung +
                        "\nquit\n"));
  ASSERT_TRUE(bob_.waitForLog("Match: the match's note cannot be written; the match cannot go on")) << bob_.log();
  EXPECT_EQ(bob_.log().find("Match noted before play"), std::string::npos) << bob_.log();
  // Waits, at most kHungRunSeconds, until `seen` holds.
  auto waitUntil = [](const std::function<bool()>& seen) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
    while (!seen() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return seen();
  };
  EXPECT_TRUE(waitUntil([&] {
    return vardle::test::fileText(views).find("The game cannot save (the disk may be full)") != std::string::npos;
  })) << vardle::test::fileText(views);
  // Whether her match had started or not as he went: nothing counted.
  ASSERT_TRUE(waitUntil([&] {
    const std::string log = ann_.log();
    return log.find("Match: the opponent went") != std::string::npos ||
           log.find("The match does not start: the opponent left") != std::string::npos;
  })) << ann_.log();
  EXPECT_EQ(ann_.log().find("the result counts"), std::string::npos) << ann_.log();
  EXPECT_EQ(ann_.log().find("an escape"), std::string::npos) << ann_.log();
  for (vardle::test::NetworkedGame* game : {&ann_, &bob_}) {
    game->process().signal(SIGTERM);
    EXPECT_EQ(game->process().wait(vardle::test::kHungRunSeconds), 0) << game->log();
  }
  EXPECT_EQ(hints(ann_), (std::pair<std::string, int64_t>{"3", 3}));
  EXPECT_EQ(hints(bob_), (std::pair<std::string, int64_t>{"3", 3}));
  EXPECT_FALSE(fs::exists(bob_.dataDir() + "/multiplayer.question")) << bob_.log();
  EXPECT_FALSE(fs::exists(bob_.dataDir() + "/multiplayer.pending")) << bob_.log();
}

// Neither plays; Bob's data folder fills under his match notes once his question says Ann's sign of life past her
// share taken, so that the first note he writes after it, as his clock runs out (300 s), fails: his game lets its
// link go, the relay having heard him past the match's time on its clock. The match is over for both, and its time
// run out ended no going as a give-up: Ann counts the result of the records (nobody solved: a draw, her hints kept),
// and his failed write costs him only what his files do not know: his question holds the result the records make
// should the time run out (a draw), which his next start counts, unless his link took records of Ann's that his files
// never noted (her EndTime, as it crosses his failed write): one may have been her solve, so that counts his loss.
// (The relay's word of his going past the share once gave Ann the win by his escape; his files once counted his loss
// whatever the relay said.)
// His failed write, on the writer's thread, reaches his play before he judged the match or after (a disk slow to fail);
// either way his link goes at once and both count the same. (After it, his link once stayed and Ann waited a minute.)
class AFolderThatFills : public TwoPlayerMatch, public ::testing::WithParamInterface<bool> {};
TEST_P(AFolderThatFills, AsTheTimeRunsOutCostsItsPlayerNoGiveUp) {
  const bool slowToFail = GetParam();
  const std::string hung = std::to_string(vardle::test::kHungRunSeconds);
  // Her result comes past the match's 300 s: waited for by the clock, not by a count of frames, which a loaded
  // machine draws more slowly.
  const std::string pastTheTime = std::to_string(2 * vardle::test::kHungRunSeconds);
  ASSERT_TRUE(start(ann_, "ann", toTheLobbyWithABetOf2() + "waitfor result " + pastTheTime + "\nwait 1\nquit\n"));
  const std::string full = root_ + "/bob-folder-full";
  bob_.environment = notesFillFrom(full);
  if (slowToFail) bob_.environment.push_back("VARDLE_FAILING_WRITE_SLOW=5000");
  ASSERT_TRUE(start(bob_, "bob", toTheLobbyWithABetOf2() + "wait " + hung + "\nwait " + hung + "\nquit\n"));
  ASSERT_TRUE(bob_.waitForLog("Match noted until the match ends, as the opponent would count it now: its give-up"))
      << bob_.log();
  // His question says her sign of life past her share taken, and his own sent: nothing more is written before his
  // time runs out.
  auto tookHerSign = [&] {
    os::setDocumentsDirectory(bob_.dataDir());
    for (const match_question_file::Entry& entry : match_question_file::read())
      if (entry.question.side.partnerTold.elapsed > 60 && entry.question.side.sentSign.elapsed > 60) return true;
    return false;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  while (!tookHerSign() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(tookHerSign()) << bob_.log();
  std::ofstream(full).put('x');
  ASSERT_TRUE(bob_.waitForLog("Match: a note of play handed to the writer could not be written")) << bob_.log();
  const bool inPlay = bob_.log().find("the match's note cannot be written; the match cannot go") != std::string::npos;
  SCOPED_TRACE(inPlay ? "his failure told in play" : "his failure told once he had judged the match");
  EXPECT_TRUE(inPlay ? !slowToFail : bob_.waitForLog("Match: the records that waited for the note will not go"))
      << bob_.log();
  ASSERT_TRUE(ann_.waitForLog("Match: the opponent went")) << ann_.log();
  EXPECT_EQ(ann_.log().find("The opponent did not answer"), std::string::npos) << ann_.log();
  EXPECT_NE(ann_.log().find("past the match's time; its going is no give-up"), std::string::npos) << ann_.log();
  EXPECT_NE(ann_.log().find("the result counts"), std::string::npos) << ann_.log();
  EXPECT_EQ(ann_.process().wait(vardle::test::kHungRunSeconds), 0) << ann_.log();
  bob_.process().signal(SIGKILL);
  EXPECT_EQ(bob_.process().wait(vardle::test::kHungRunSeconds), -1);
  std::optional<MPPlayerInfo> annsRecord = sealedRecord(ann_, "ann");
  ASSERT_TRUE(annsRecord) << ann_.log();
  EXPECT_EQ(annsRecord->played, 1);
  EXPECT_EQ(annsRecord->draw, 1);
  EXPECT_EQ(annsRecord->win, 0);
  EXPECT_EQ(hints(ann_), (std::pair<std::string, int64_t>{"3", 3})) << ann_.log();

  // His next start, on a folder with room again: the relay heard him past the time, the result counts: the draw his
  // question holds, or his loss where records his link took are not in his files.
  fs::remove(full);
  bob_.environment.clear();
  ASSERT_TRUE(start(bob_, "bob", "wait " + hung + "\nquit\n"));
  EXPECT_TRUE(bob_.waitForLog("MatchResultSettlement: the match cut off in play counts ")) << bob_.log();
  bob_.process().signal(SIGTERM);
  EXPECT_EQ(bob_.process().wait(vardle::test::kHungRunSeconds), 0) << bob_.log();
  const bool notKnown = bob_.log().find("the rest are not known, and count against this side") != std::string::npos;
  SCOPED_TRACE(notKnown ? "records of Ann's not in his files" : "every record of Ann's his link took in his files");
  EXPECT_NE(bob_.log().find(notKnown ? "counts its give-up" : "counts its result"), std::string::npos) << bob_.log();
  std::optional<MPPlayerInfo> bobsRecord = sealedRecord(bob_, "bob");
  ASSERT_TRUE(bobsRecord) << bob_.log();
  EXPECT_EQ(bobsRecord->played, 1);
  EXPECT_EQ(bobsRecord->win, 0);
  EXPECT_EQ(bobsRecord->draw, notKnown ? 0 : 1);
  EXPECT_EQ(hints(bob_), notKnown ? (std::pair<std::string, int64_t>{"1", 1})
                                  : (std::pair<std::string, int64_t>{"3", 3}))
      << bob_.log();
  EXPECT_FALSE(fs::exists(bob_.dataDir() + "/multiplayer.question")) << bob_.log();
}

INSTANTIATE_TEST_SUITE_P(TwoPlayerMatch, AFolderThatFills, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ADiskSlowToFail" : "ADiskThatFailsAtOnce";
                         });

}  // namespace
