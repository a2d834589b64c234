// The relay starts each play: both games say READY as their start is complete, and begin on the relay's START, both
// starts on its clock that one moment. A modified game that asks the relay about its match late (6 s, past the honest
// lag of a start) and whose signs of life say nothing moves no start, so its going 2 s past its share (60 s of 180) is
// read past it on both sides: its give-up on its own, the escape on the other (where the relay took its start from
// its question, the pair's start moved 3 s and the other counted nothing). Both bet 2 of the 10 hints on their
// (shared) profile.

#include "tests/Classes/Match/MultiplayerGameFixture.h"

namespace {

using namespace match_scene_test;

class RelayStartsTest : public MultiplayerGameTest {
 protected:
  double bobsClock() const { return bob->mePuzzles().time - bob->remainingTime(); }
  static bool playing(MultiplayerGame* game) { return game && game->state() == MultiplayerGame::kStatePlaying; }
};

TEST_F(RelayStartsTest, ALateAskMovesNoStartAndALateGoingCountsAlikeOnBothSides) {
  watchLinks = true;
  relayStartsPlays = true;
  pair(2, 10, 0, "iphone");
  if (HasFatalFailure() || IsSkipped()) return;
  ASSERT_TRUE(managerA->relayStartsPlays() && managerB->relayStartsPlays());
  // Bob's game asks about the match only 6 s after it means to, and tells no time played; ann's, loaded, asks 2.5 s
  // late (within an honest start's lag), and so hears his start too.
  linkB->delayNextAsk(6);
  watchB->signsOfLifeSayNothing = true;
  linkA->delayNextAsk(2.5);
  showScenes();
  if (HasFatalFailure()) return;
  for (int frame = 0; frame < 60 * 60 && !(playing(ann) && playing(bob)); ++frame) run(1.0 / 60);
  ASSERT_TRUE(playing(ann) && playing(bob));
  // He goes 2 s past his share: his link cut both ways, the relay lets him go, and ann judges his going at once.
  run(61 - bobsClock());
  while (bobsClock() < 62 - 1.0 / 120) run(1.0 / 60);
  const double heardAt = os::elapsedClock().now() - linkB->matchedAt();
  const uint32_t taken = managerB->recordsSent();
  const uint32_t annsRecords = managerA->recordsSent();
  linkB->holdSends(true);
  watchB->deaf = true;
  run(0.1);
  relayLetsBobGo(heardAt, taken, annsRecords);
  run(0.5);
  EXPECT_EQ(managerA->mePlayed(), 1) << "ann counts his escape";
  EXPECT_EQ(managerA->meWin(), 1);
  // His own link gives up; his game asks the relay (late, as ever) and counts what ann counted.
  for (int frame = 0; frame < 60 * 60 && managerB->mePlayed() == 0; ++frame) run(1.0 / 60);
  EXPECT_EQ(managerB->mePlayed(), 1) << "bob counts his give-up";
  EXPECT_EQ(managerB->meWin(), 0) << "never two winners";
  EXPECT_EQ(static_cast<int64_t>(profile()->hintPoint()), 10) << "ann won his bet, and he paid it";
}

// A play the relay never starts: bob's READY never reaches it (a game that never says it), or it is lost with his
// link, which goes before the START. Ann waits as for any opponent (at most her 60 s) and the match does not start: nothing
// counts for either side.
class UnstartedPlayTest : public RelayStartsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UnstartedPlayTest, APlayTheRelayNeverStartsCountsForNobody) {
  const bool linkLost = GetParam();
  watchLinks = true;
  relayStartsPlays = true;
  pair(2, 10, 0, "iphone");
  if (HasFatalFailure() || IsSkipped()) return;
  watchB->readyLost = true;
  showScenes();
  if (HasFatalFailure()) return;
  auto waiting = [](MultiplayerGame* game) { return game->state() == MultiplayerGame::kStateTwoReady; };
  for (int frame = 0; frame < 60 * 60 && !(waiting(ann) && waiting(bob)); ++frame) run(1.0 / 60);
  ASSERT_TRUE(waiting(ann) && waiting(bob)) << ann->state() << " " << bob->state();
  if (linkLost) linkB->injectLinkLoss();
  // The match ends unstarted: each side's link to it let go, neither ever in play.
  auto linked = [&] { return managerA->isConnect() || managerB->isConnect(); };
  for (int frame = 0; frame < 4 * 90 && linked(); ++frame) run(0.25);
  EXPECT_FALSE(linked());
  for (MultiplayerGame* game : {ann, bob}) EXPECT_NE(game->state(), MultiplayerGame::kStatePlaying);
  EXPECT_EQ(managerA->mePlayed(), 0);
  EXPECT_EQ(managerB->mePlayed(), 0);
  EXPECT_EQ(static_cast<int64_t>(profile()->hintPoint()), 10);
}

INSTANTIATE_TEST_SUITE_P(RelayStarts, UnstartedPlayTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "LinkLostBetweenReadyAndStart" : "ReadyNeverSaid";
                         });

}  // namespace

namespace {

// A START the game did not wait for, or of another match, is not its play's start: only the relay's START of this
// match, once this side said READY, begins it. Each START goes to the game as the relay's link hands it on.
TEST_F(RelayStartsTest, AStartOfAnotherMatchOrNotWaitedForIsNotTaken) {
  watchLinks = true;
  relayStartsPlays = true;
  pair(2, 10, 0, "iphone");
  if (HasFatalFailure() || IsSkipped()) return;
  // No READY reaches the relay: no START of its own comes, only those the test hands on.
  watchA->readyLost = watchB->readyLost = true;
  const uint64_t match = managerA->matchId();
  ASSERT_NE(match, 0u);
  // Before the scene's start is complete (no scene yet, then its entry): nothing waits for a START.
  watchA->matchServiceStart(match, 2000);
  run(0.1);
  MultiplayerGame::setMatchManagerForNewScenes(managerA);
  auto* entering = os::create<FadingInGame>();
  os::Ref<FadingInGame> keep(entering);
  ann = entering;
  MultiplayerGame::setMatchManagerForNewScenes(managerB);
  bob = MultiplayerGame::node();
  parent->addChild(ann);
  parent->addChild(bob);
  run(0.2);
  watchA->matchServiceStart(match, 2500);
  run(0.1);
  EXPECT_NE(ann->state(), MultiplayerGame::kStatePlaying) << "a START before this side's READY";
  entering->finishEntry();
  auto waiting = [](MultiplayerGame* game) { return game->state() == MultiplayerGame::kStateTwoReady; };
  for (int frame = 0; frame < 60 * 10 && !(waiting(ann) && waiting(bob)); ++frame) run(1.0 / 60);
  ASSERT_TRUE(waiting(ann) && waiting(bob)) << ann->state() << " " << bob->state();
  // Both wait: a START of another match (the one before, the one after) is none of theirs.
  for (uint64_t other : {match - 1, match + 1}) {
    watchA->matchServiceStart(other, 3000);
    watchB->matchServiceStart(other, 3000);
    run(0.1);
    EXPECT_TRUE(waiting(ann) && waiting(bob)) << "a START of match " << other << " in match " << match;
  }
  // This match's START begins both plays, at its one moment.
  watchA->matchServiceStart(match, 3500);
  watchB->matchServiceStart(match, 3500);
  run(0.1);
  EXPECT_EQ(ann->state(), MultiplayerGame::kStatePlaying);
  EXPECT_EQ(bob->state(), MultiplayerGame::kStatePlaying);
  // A START again in play moves nothing: the play is not begun anew.
  run(2);
  const float remaining = ann->remainingTime();
  watchA->matchServiceStart(match, 6000);
  run(0.1);
  EXPECT_LT(ann->remainingTime(), remaining) << "the play goes on from its start";
}

}  // namespace
