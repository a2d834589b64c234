// A leaver whose link to the relay is slow: MATCHED, and every datagram of his, take that long each way. Both sides
// read the relay's word of when it last heard him on the relay's own match clock, against the pair's start on that
// clock (the earlier of the two starts the relay heard, no more than an honest lag before the later), so that both
// read one number: a cut at any moment around his share of the time (60 s of 180) counts one end on both sides. His
// slow link's lag behind ann's start is his own to bear: a cut just before his share may be read past it, on both
// sides alike; one past it always is. His link is
// cut both ways; the relay lets him go, and ann judges his going at once; his own link gives up, and his game asks
// the relay: answered then, or, his link down, held until his next start asks again. Both bet 2 of the 10 hints on
// their (shared) profile.

#include "tests/Classes/Match/MultiplayerGameFixture.h"

namespace {

using namespace match_scene_test;

struct SlowCase {
  const char* name;
  double delay;   // bob's link to the relay, each way
  double cut;     // his clock when his datagrams stop reaching the relay
  bool answered;  // his game has the relay's answer as his link gives up (else at his next start)
};
void PrintTo(const SlowCase& c, std::ostream* out) { *out << c.name; }

class SlowLinkDeparturesTest : public MultiplayerGameTest, public ::testing::WithParamInterface<SlowCase> {
 protected:
  double bobsClock() const { return bob->mePuzzles().time - bob->remainingTime(); }
  static bool playing(MultiplayerGame* game) { return game && game->state() == MultiplayerGame::kStatePlaying; }
};

TEST_P(SlowLinkDeparturesTest, BothSidesCountOneEndOnTheRelaysClock) {
  const SlowCase& c = GetParam();
  watchLinks = true;
  bobsRelayDelay = c.delay;
  pair(2, 10, 0, "iphone");
  if (HasFatalFailure() || IsSkipped()) return;
  showScenes();
  if (HasFatalFailure()) return;
  // Each record between them takes his delay on its way: the start takes a few of them.
  for (int frame = 0; frame < 60 * 60 && !(playing(ann) && playing(bob)); ++frame) run(1.0 / 60);
  ASSERT_TRUE(playing(ann) && playing(bob));
  run(c.cut - 1 - bobsClock());
  while (bobsClock() < c.cut - 1.0 / 120) run(1.0 / 60);
  ASSERT_NEAR(bobsClock(), c.cut, 1.0 / 60);
  // His link goes both ways now: what he sent is with the relay his delay later, and that is when it last hears him.
  const double heardAt = os::elapsedClock().now() + c.delay - linkB->matchedAt();
  const uint32_t taken = managerB->recordsSent();
  const uint32_t annsRecords = managerA->recordsSent();
  linkB->holdSends(true);
  watchB->deaf = true;
  watchB->down = !c.answered;
  // What was on its way reaches ann; then the relay lets him go.
  run(2 * c.delay + 0.1);
  relayLetsBobGo(heardAt, taken, annsRecords);
  run(c.answered ? 2 * c.delay + 1 : os::kMatchAskSeconds + 2);
  // The relay heard him past his share: his escape, for both. Past it on his own clock, it always is.
  const bool escape = managerA->mePlayed() == 1;
  if (c.cut > 60) {
    EXPECT_TRUE(escape) << "cut past his share on his own clock";
  }
  EXPECT_EQ(managerA->meWin(), escape ? 1 : 0);
  int64_t annGain = static_cast<int64_t>(profile()->hintPoint()) - 10;
  if (!c.answered) {
    ASSERT_EQ(managerB->mePlayed(), 0) << "bob's match waits for the relay's word";
    profile()->setHintPoint(10);
    // His game closes; its next start signs him in (his manager stands for the restarted game's: the files are the
    // same) and asks the relay.
    if (auto done = std::exchange(screensB.alertDone, nullptr)) done();
    bob->removeFromParentAndCleanup(true);
    bob = nullptr;
    watchB->down = watchB->deaf = false;
    linkB->holdSends(false);
    signInAndWait(managerB, "bob");
    for (int frame = 0; frame < 600 && MatchResultSettlement::questionFor("bob"); ++frame) run(1.0 / 60);
    EXPECT_FALSE(MatchResultSettlement::questionFor("bob")) << "the relay's word came";
  } else {
    annGain = 0;
  }
  EXPECT_EQ(managerB->mePlayed(), escape ? 1 : 0) << "one end on both sides";
  EXPECT_EQ(managerB->meWin(), 0) << "never two winners";
  EXPECT_EQ(static_cast<int64_t>(profile()->hintPoint()) + annGain, 10) << "the stake moved once, or not at all";
}

std::vector<SlowCase> slowCases() {
  static const char* const kNames[] = {
      "Delay150msCut58_9Answered", "Delay150msCut58_9AtNextStart", "Delay150msCut59_6Answered",
      "Delay150msCut59_6AtNextStart", "Delay150msCut60_4Answered", "Delay150msCut60_4AtNextStart",
      "Delay300msCut58_9Answered", "Delay300msCut58_9AtNextStart", "Delay300msCut59_6Answered",
      "Delay300msCut59_6AtNextStart", "Delay300msCut60_4Answered", "Delay300msCut60_4AtNextStart",
      "Delay600msCut58_9Answered", "Delay600msCut58_9AtNextStart", "Delay600msCut59_6Answered",
      "Delay600msCut59_6AtNextStart", "Delay600msCut60_4Answered", "Delay600msCut60_4AtNextStart",
      "Delay1sCut58_9Answered",    "Delay1sCut58_9AtNextStart",    "Delay1sCut59_6Answered",
      "Delay1sCut59_6AtNextStart",    "Delay1sCut60_4Answered",    "Delay1sCut60_4AtNextStart"};
  std::vector<SlowCase> cases;
  for (double delay : {0.15, 0.3, 0.6, 1.0})
    for (double cut : {58.9, 59.6, 60.4})
      for (bool answered : {true, false}) cases.push_back({kNames[cases.size()], delay, cut, answered});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Links, SlowLinkDeparturesTest, ::testing::ValuesIn(slowCases()),
                         [](const ::testing::TestParamInfo<SlowCase>& info) { return info.param.name; });

}  // namespace
