// A side's match clock runs on its frames; the relay hears it on the elapsed clock. A frame the one counts and the
// other does not moves them apart, and the two sides must still count one end of a match whose leaver went near his
// share of the time (60 s of 180). Bob's clock is moved against the elapsed one just before his share; then his link
// goes both ways: the relay lets him go and ann judges his going, his own link gives up with no word from the relay
// (the match held), and his game starts again and asks the relay. Both bet 2 of the 10 hints on their (shared)
// profile.

#include "engine/CCScheduler.h"
#include "tests/Classes/Match/MultiplayerGameFixture.h"

namespace {

using namespace match_scene_test;

struct ClockCase {
  const char* name;
  double frame;    // bob's match clock when his datagrams stop reaching the relay
  double elapsed;  // the elapsed clock then, from his start
  bool annWins;    // ann counts his escape (and he his loss), or nothing counts on either side
};
void PrintTo(const ClockCase& c, std::ostream* out) { *out << c.name; }

class LeavingClocksTest : public MultiplayerGameTest, public ::testing::WithParamInterface<ClockCase> {
 protected:
  double frameClock() const { return bob->mePuzzles().time - bob->remainingTime(); }
  // The elapsed clock from bob's start (to within the frame his match clock starts on).
  double elapsedClock() const { return os::elapsedClock().now() - startedAt; }
  double startedAt = 0;
  // Frames until the elapsed clock reads `seconds` from bob's start.
  void runTo(double seconds) {
    run(seconds - 1 - elapsedClock());
    while (elapsedClock() < seconds - 1.0 / 120) run(1.0 / 60);
  }
};

TEST_P(LeavingClocksTest, BothSidesCountOneEndWhicheverClockRanAhead) {
  const ClockCase& c = GetParam();
  watchLinks = true;
  play(2, 10);
  ASSERT_TRUE(ann && bob);
  startedAt = os::elapsedClock().now() - frameClock();
  // Up to the earlier of the two readings, then the other clock alone is moved to its own.
  runTo(std::min(c.frame, c.elapsed));
  if (c.frame > c.elapsed) {
    // One long frame of bob's: his match clock counts time the elapsed clock does not.
    bob->gameSchedule(static_cast<float>(c.frame - frameClock()));
  } else {
    // Frames whose time his match clock does not count, then one it does.
    CCScheduler::sharedScheduler()->pauseTarget(bob);
    runTo(c.elapsed - 1.0 / 60);
    CCScheduler::sharedScheduler()->resumeTarget(bob);
    run(1.0 / 60);
  }
  ASSERT_NEAR(frameClock(), c.frame, 0.05);
  ASSERT_NEAR(elapsedClock(), c.elapsed, 0.05);
  // What his frame sends waits for its note on the disk (the match files' writer): it goes before his link does.
  sendWhatWaited();
  // His link goes, both ways, at once: the relay last heard him now, and lets him go (here at once, with the facts its
  // time-out gives: what it took of his, his sign of life included where one went); his own link gives up, and his
  // game asks the relay with the link down: no answer.
  linkB->holdSends(true);
  const uint32_t annsRecords = managerA->recordsSent();
  linkA->injectPeerLeft(
      os::MatchSideFacts{os::MatchDepartureWay::Silent, 0, 0, managerB->recordsSent(), annsRecords, annsRecords, {}});
  watchB->down = true;
  watchB->matchServiceLinkLost();
  run(os::kMatchAskSeconds + 2);
  ASSERT_EQ(managerA->mePlayed(), c.annWins ? 1 : 0);
  ASSERT_EQ(managerA->meWin(), c.annWins ? 1 : 0);
  ASSERT_EQ(managerB->mePlayed(), 0) << "bob's match waits for the relay's word";
  const int64_t annGain = static_cast<int64_t>(profile()->hintPoint()) - 10;
  profile()->setHintPoint(10);
  // Bob's game closes; its next start signs him in (his manager stands for the restarted game's: the files are the
  // same) and asks the relay, which heard him last when his link went.
  if (auto done = std::exchange(screensB.alertDone, nullptr)) done();
  bob->removeFromParentAndCleanup(true);
  bob = nullptr;
  watchB->down = false;
  linkB->holdSends(false);
  signInAndWait(managerB, "bob");
  for (int frame = 0; frame < 600 && MatchResultSettlement::questionFor("bob"); ++frame) run(1.0 / 60);
  EXPECT_FALSE(MatchResultSettlement::questionFor("bob")) << "the relay's word came";
  EXPECT_EQ(managerB->mePlayed(), c.annWins ? 1 : 0);
  EXPECT_EQ(managerB->meWin(), 0) << "never two winners";
  EXPECT_EQ(static_cast<int64_t>(profile()->hintPoint()) + annGain, 10) << "the stake moved once, or not at all";
}

// The escape is due once his clock passes 60 s, or the relay hears him past it (read with half a second's margin).
INSTANTIATE_TEST_SUITE_P(
    Clocks, LeavingClocksTest,
    ::testing::Values(
        // His sign of life says past the share; the relay's word, on the elapsed clock, before it.
        ClockCase{"FrameClockAheadSignOfLifePastTheShare", 60.1, 59.3, true},
        // His clock says before the share, with its margin; the relay heard him past it.
        ClockCase{"FrameClockBehindRelayHeardPastTheShare", 59.4, 60.3, true},
        // Both before: nothing counts.
        ClockCase{"BothBeforeTheShare", 59.0, 59.2, false}),
    [](const ::testing::TestParamInfo<ClockCase>& info) { return info.param.name; });

// Bob's datagrams stop reaching the relay at 59.3 s of his clock; his game goes on a moment, and its sign of life
// past his share (at 60 s) is sent into the dead link: the relay never takes it, and ann never has it. She counts
// nothing (the relay heard him last before his share); his game, told by the relay which of his records it took,
// judges on the sign of life only if it was among them, and counts nothing as well.
class UntakenSignOfLifeTest : public MultiplayerGameTest {};

TEST_F(UntakenSignOfLifeTest, ASignOfLifeTheRelayNeverTookCountsOnNeitherSide) {
  watchLinks = true;
  play(2, 10);
  ASSERT_TRUE(ann && bob);
  auto bobsClock = [&] { return bob->mePuzzles().time - bob->remainingTime(); };
  run(58.3 - bobsClock());
  while (bobsClock() < 59.3 - 1.0 / 120) run(1.0 / 60);
  const double heardAt = os::elapsedClock().now() - linkB->matchedAt();
  const uint32_t taken = managerB->recordsSent();
  const uint32_t annsRecords = managerA->recordsSent();
  linkB->holdSends(true);
  watchB->deaf = true;
  const size_t sentBefore = watchB->sent.size();
  while (bobsClock() < 60.3) run(1.0 / 60);
  bool signSent = false;
  for (size_t i = sentBefore; i < watchB->sent.size(); ++i) signSent = signSent || watchB->sent[i].type == kPackageAlive;
  ASSERT_TRUE(signSent) << "his sign of life past the share went into the dead link";
  ASSERT_EQ(managerB->recordsSent(), taken + 1) << "it alone";
  // The relay lets him go, with what it took of his: everything before the sign of life. His own link gives up, and
  // his game asks the relay over a new one.
  relayLetsBobGo(heardAt, taken, annsRecords);
  run(2);
  EXPECT_EQ(managerA->mePlayed(), 0) << "the relay heard him last before his share";
  EXPECT_EQ(managerB->mePlayed(), 0) << "his sign of life never reached the other side";
  EXPECT_FALSE(MatchResultSettlement::questionFor("bob")) << "the relay's word came";
  EXPECT_EQ(profile()->hintPoint(), 10u) << "no stake moved";
}

}  // namespace
