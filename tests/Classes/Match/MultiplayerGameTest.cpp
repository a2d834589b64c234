// Two match scenes in one process, each on its own match manager, joined by the in-memory match service, on a fake
// clock: the set settled between them, the start, the play, every way a match ends, what both sides record and
// settle, the rematch, giving up, the application stop and lost links; and pictures of the screen.

#include <gtest/gtest.h>

#include "tests/Classes/Match/MultiplayerGameFixture.h"

namespace {

using namespace match_scene_test;

TEST_F(MultiplayerGameTest, BothSidesSettleOneSetLogItAlikeAndStartTogether) {
  play();
  if (!ann) return;
  EXPECT_EQ(ann->state(), MultiplayerGame::kStatePlaying);
  EXPECT_EQ(bob->state(), MultiplayerGame::kStatePlaying);
  EXPECT_EQ(match_rules::describePuzzles(ann->mePuzzles()), match_rules::describePuzzles(bob->mePuzzles()));
  EXPECT_EQ(ann->mePuzzles().puzzleCount, 3);
  EXPECT_EQ(ann->lotNumber() == 0, bob->lotNumber() != 0) << "exactly one side adopted the other's set";
  EXPECT_TRUE(log.contains("Match puzzle set: " + match_rules::describePuzzles(ann->mePuzzles())));
  EXPECT_EQ(ann->waitingView(), nullptr);
  EXPECT_TRUE(ann->puzzle()->visible());
  EXPECT_FALSE(ann->resetButton()->isEnabled());
  // Moves reach the other side's table and miniature.
  makeMoves(ann, 4);
  run(0.1);
  EXPECT_EQ(bob->friendResult().moveCount[0], 4);
  EXPECT_GT(bob->previewNode()->children()->count(), 0u);
  EXPECT_TRUE(ann->resetButton()->isEnabled());
}

TEST_F(MultiplayerGameTest, EqualDrawsRepeatAndAfterThreeTheLowerIdKeepsItsSet) {
  // One seed on both sides: every draw ties.
  MultiplayerGame::setRandomSeedForNewScenes([] { return 42u; });
  play();
  if (!ann) return;
  EXPECT_EQ(ann->state(), MultiplayerGame::kStatePlaying);
  EXPECT_NE(ann->lotNumber(), 0) << "ann keeps her set";
  EXPECT_EQ(bob->lotNumber(), 0);
  EXPECT_EQ(match_rules::describePuzzles(ann->mePuzzles()), match_rules::describePuzzles(bob->mePuzzles()));
}

TEST_F(MultiplayerGameTest, BothSolveAndMoreTimeWinsTheStake) {
  play(3, 10, 0.5);
  if (!ann) return;
  for (int i = 0; i < 2; ++i) solveTogether(5);
  run(1);
  // Ann's last solve reaches bob after he has solved his own.
  moveAtPace({ann, bob}, 5);
  ann->puzzleSolved();
  run(0.2);
  bob->puzzleSolved();
  run(3);
  ASSERT_TRUE(settlement(ann) && settlement(bob));
  EXPECT_TRUE(ann->meGameSolved() && ann->friendGameSolved());
  EXPECT_EQ(ann->checkFightResult(), match_rules::kResultWin);
  EXPECT_EQ(bob->checkFightResult(), match_rules::kResultLoss);
  EXPECT_EQ(settlement(ann)->hintsAfter - settlement(ann)->hintsBefore, 3u);
  EXPECT_EQ(settlement(bob)->hintsBefore - settlement(bob)->hintsAfter, 3u);
  EXPECT_EQ(managerA->meWin(), 1);
  EXPECT_EQ(managerB->meWin(), 0);
  EXPECT_EQ(managerA->mePlayed(), 1);
  EXPECT_EQ(managerB->mePlayed(), 1);
  EXPECT_EQ(ann->state(), MultiplayerGame::kStateResult);

  // The loser leaves while the result is shown: no rematch with nobody; the other buttons stay.
  EXPECT_TRUE(ann->dialogResult()->btnRematch()->isEnabled());
  linkB->injectLinkLoss();
  run(3);
  ASSERT_NE(ann->dialogResult(), nullptr);
  EXPECT_FALSE(ann->dialogResult()->btnRematch()->isEnabled());
  for (os::Object* item : *ann->dialogResult()->menu()->children()) {
    if (item != ann->dialogResult()->btnRematch()) {
      EXPECT_TRUE(static_cast<CCMenuItem*>(item)->isEnabled());
    }
  }
}

TEST_F(MultiplayerGameTest, EqualTimeAndEqualMovesDraw) {
  play(3, 10, 0.5);
  if (!ann) return;
  for (int i = 0; i < 3; ++i) solveTogether(4);
  run(3);
  ASSERT_TRUE(settlement(ann) && settlement(bob));
  EXPECT_EQ(ann->checkFightResult(), match_rules::kResultDraw);
  EXPECT_EQ(bob->checkFightResult(), match_rules::kResultDraw);
  EXPECT_EQ(managerA->meDraw(), 1);
  EXPECT_EQ(managerB->meDraw(), 1);
  EXPECT_FALSE(settlement(ann)->hintsChanged());
}

TEST_F(MultiplayerGameTest, BothClocksRunOutWithTwoSolvedAndOnlySolvedMovesCount) {
  play();
  if (!ann) return;
  solve(ann, 6);
  solve(ann, 6);
  solve(bob, 6);
  solve(bob, 7);
  makeMoves(ann, 50);  // on the unsolved third puzzle
  makeMoves(bob, 1);
  run(181);
  ASSERT_TRUE(settlement(ann) && settlement(bob));
  EXPECT_TRUE(ann->isMeTimeOut() && ann->isFriendTimeOut());
  EXPECT_EQ(ann->checkFightResult(), match_rules::kResultWin);
  EXPECT_EQ(bob->checkFightResult(), match_rules::kResultLoss);
  uint32_t least = leastMoves(ann, 0) + leastMoves(ann, 1);
  EXPECT_EQ(ann->meMove(), static_cast<int32_t>(least + 12));
  EXPECT_EQ(ann->friendMove(), static_cast<int32_t>(least + 13));
  EXPECT_EQ(ann->meTime(), 180);
}

TEST_F(MultiplayerGameTest, ASolveAfterTheOpponentsTimeRanOutShowsTheWinAtOnce) {
  // Ann's match started a second after bob's: his time runs out first.
  playWithReadinessHeld(false, 1);
  if (HasFatalFailure() || !ann) return;
  solve(ann, 3);
  solve(ann, 3);
  moveAtPace({ann}, 3);
  run(bob->remainingTime() + 0.5);
  EXPECT_TRUE(ann->isFriendTimeOut());
  EXPECT_GT(ann->remainingTime(), 0);
  EXPECT_NE(bob->waitingView(), nullptr) << "bob waits for ann";
  ann->puzzleSolved();
  EXPECT_EQ(ann->waitingView(), nullptr);
  run(0.5);
  ASSERT_TRUE(settlement(ann) && settlement(bob));
  EXPECT_EQ(ann->checkFightResult(), match_rules::kResultWin);
  EXPECT_EQ(bob->checkFightResult(), match_rules::kResultLoss);
  EXPECT_EQ(bob->waitingView(), nullptr);
}

// Ann's readiness reached bob late, so her clock runs ahead of his by as much: her honest finish is taken, and a
// claim of more time than her clock can have run is still refused.
class LateStartRecordTest : public MultiplayerGameTest, public ::testing::WithParamInterface<double> {};

TEST_P(LateStartRecordTest, TheHonestFinishIsTakenAndAMadeUpOneRefused) {
  playWithReadinessHeld(true, GetParam());
  if (HasFatalFailure() || !ann) return;
  solve(ann, 2);
  solve(ann, 2);
  moveAtPace({ann}, 0);
  MPGameResult madeUp = ann->meResult();
  madeUp.puzzleCurrent = 3;
  madeUp.remainingTime = ann->remainingTime() - 1;
  fromAnnsLink(kPackageGameSolved, encodeGameResult(madeUp));
  run(0.1);
  EXPECT_TRUE(log.contains("more time used than the opponent's clock can have run"));
  EXPECT_FALSE(bob->friendGameSolved());
  ann->puzzleSolved();
  run(2);
  ASSERT_TRUE(settlement(ann) && settlement(bob)) << "bob took ann's finish";
  EXPECT_TRUE(bob->friendGameSolved());
  EXPECT_EQ(ann->checkFightResult(), match_rules::kResultWin);
  EXPECT_EQ(bob->checkFightResult(), match_rules::kResultLoss);
  EXPECT_EQ(settlement(ann)->hintsAfter - settlement(ann)->hintsBefore, 2u);
}

INSTANTIATE_TEST_SUITE_P(Travels, LateStartRecordTest, ::testing::Values(0.6, 1.5),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return std::to_string(static_cast<int>(info.param * 10)) + "TenthsLate";
                         });

// The date set forward or back in the middle of a match changes no claim: ann's honest finish is taken, bob, who
// solved nothing, loses, and the stake moves one way only.
class DateMovedMidMatchTest : public MultiplayerGameTest, public ::testing::WithParamInterface<double> {};

TEST_P(DateMovedMidMatchTest, TheHonestFinishIsTakenAndOnlyItsSideWins) {
  play(2, 10);
  if (!ann) return;
  run(1);
  date.moved = GetParam();
  for (int i = 0; i < 3; ++i) solve(ann, 2);
  run(2);
  EXPECT_FALSE(log.contains("Match GameSolved refused"));
  ASSERT_TRUE(settlement(ann) && settlement(bob)) << "bob took ann's finish";
  EXPECT_TRUE(bob->friendGameSolved());
  EXPECT_EQ(ann->checkFightResult(), match_rules::kResultWin);
  EXPECT_EQ(bob->checkFightResult(), match_rules::kResultLoss);
  EXPECT_EQ(settlement(ann)->hintsAfter - settlement(ann)->hintsBefore, 2u);
  EXPECT_EQ(settlement(bob)->hintsBefore - settlement(bob)->hintsAfter, 2u);
  EXPECT_EQ(profile()->hintPoint(), 10u) << "ann's gain and bob's loss on the one profile";
}

INSTANTIATE_TEST_SUITE_P(Moves, DateMovedMidMatchTest, ::testing::Values(5.0, -5.0, 3600.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                           int seconds = static_cast<int>(info.param);
                           return (seconds < 0 ? "Back" : "Forward") + std::to_string(std::abs(seconds)) + "Seconds";
                         });

// Ann's first records (her PlayerInfo and MaxBetHints as the match is found, then her set and readiness) reach bob
// only after his scene was made, `GetParam()` seconds late: his match waits for her stake, and both sides play and
// settle the one stake.
class LateStakeTest : public MultiplayerGameTest, public ::testing::WithParamInterface<double> {};

TEST_P(LateStakeTest, BothSidesPlayAndSettleTheOneStake) {
  holdAnnsRecords = true;
  pair(3, 10, 0, "iphone");
  if (HasFatalFailure() || IsSkipped()) return;
  MultiplayerGame::setMatchManagerForNewScenes(managerA);
  ann = MultiplayerGame::node();
  MultiplayerGame::setMatchManagerForNewScenes(managerB);
  bob = MultiplayerGame::node();
  parent->addChild(ann);
  parent->addChild(bob);
  run(0.2);
  EXPECT_EQ(ann->state(), MultiplayerGame::kStatePlaying) << "bob's stake, set and readiness came in time";
  run(GetParam());
  EXPECT_NE(bob->state(), MultiplayerGame::kStatePlaying);
  linkA->holdSends(false);
  run(0.1);
  ASSERT_EQ(bob->state(), MultiplayerGame::kStatePlaying);
  EXPECT_EQ(ann->currentBetHints(), 3);
  EXPECT_EQ(bob->currentBetHints(), 3);
  run(kLookSeconds);
  for (int i = 0; i < 3; ++i) solve(ann, 2);
  run(2);
  ASSERT_TRUE(settlement(ann) && settlement(bob));
  EXPECT_EQ(ann->checkFightResult(), match_rules::kResultWin);
  EXPECT_EQ(bob->checkFightResult(), match_rules::kResultLoss);
  EXPECT_EQ(settlement(ann)->hintsAfter - settlement(ann)->hintsBefore, 3u);
  EXPECT_EQ(settlement(bob)->hintsBefore - settlement(bob)->hintsAfter, 3u);
  EXPECT_EQ(profile()->hintPoint(), 10u) << "ann's gain and bob's loss on the one profile";
}

INSTANTIATE_TEST_SUITE_P(Travels, LateStakeTest, ::testing::Values(1.5, 8.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return std::to_string(static_cast<int>(info.param * 10)) + "TenthsLate";
                         });

TEST_F(MultiplayerGameTest, WithoutTheOpponentsStakeNoMatchStartsAndTheWaitEndsItAsALostStart) {
  holdAnnsRecords = true;  // and never let go
  pair(3, 10, 0, "iphone");
  if (HasFatalFailure() || IsSkipped()) return;
  MultiplayerGame::setMatchManagerForNewScenes(managerB);
  bob = MultiplayerGame::node();
  parent->addChild(bob);
  run(0.2);
  // A program on ann's side settles the set and is ready, and never tells its stake.
  Records records{{kPackageLotPuzzles, encodeLotPuzzles({0, MPPuzzles{}})}, {kPackageGameReady, {}}};
  std::vector<uint8_t> packet;
  for (const auto& [type, payload] : records) {
    std::vector<uint8_t> record = framePeerRecord(type, payload.data(), static_cast<uint32_t>(payload.size()));
    packet.insert(packet.end(), record.begin(), record.end());
  }
  managerB->receiveData(packet.data(), packet.size());
  run(1);
  EXPECT_EQ(bob->state(), MultiplayerGame::kStateTwoReady);
  EXPECT_NE(bob->waitingView(), nullptr);
  EXPECT_FALSE(bob->puzzle()->visible());
  run(MultiplayerGame::kWaitSeconds);
  EXPECT_NE(bob->state(), MultiplayerGame::kStatePlaying);
  EXPECT_EQ(bob->waitingView(), nullptr);
  EXPECT_TRUE(log.contains("The match does not start: the opponent did not answer"));
  ASSERT_TRUE(screensB.alertDone) << "the lost-connection alert";
  std::exchange(screensB.alertDone, nullptr)();
  EXPECT_EQ(lobbyVisits, 1);
  EXPECT_EQ(managerB->mePlayed(), 0);
  EXPECT_EQ(profile()->hintPoint(), 10u);
  EXPECT_EQ(settlement(bob), nullptr);
}

TEST_F(MultiplayerGameTest, ARematchIsAcceptedByClosingTheMessage) {
  play(2, 10);
  if (!ann) return;
  for (int i = 0; i < 3; ++i) solve(ann, 3);
  run(1);
  ASSERT_TRUE(settlement(bob));
  std::string firstSet = match_rules::describePuzzles(ann->mePuzzles());
  std::vector<std::string> setLines;
  os::LogSink previous = os::setLogSink([&](const std::string& line) {
    if (line.rfind("Match puzzle set: ", 0) == 0) setLines.push_back(line);
  });
  ann->rematch();
  EXPECT_EQ(ann->state(), MultiplayerGame::kStateTwoReady);
  EXPECT_NE(ann->waitingView(), nullptr);
  run(0.5);
  EXPECT_EQ(bob->state(), MultiplayerGame::kStateRematchOffered);
  ASSERT_NE(bob->messageDialog(), nullptr);
  bob->messageDialog()->dismissButtonDidPress(nullptr);
  run(1);
  EXPECT_EQ(ann->state(), MultiplayerGame::kStatePlaying);
  EXPECT_EQ(bob->state(), MultiplayerGame::kStatePlaying);
  os::setLogSink(previous);
  EXPECT_EQ(match_rules::describePuzzles(ann->mePuzzles()), match_rules::describePuzzles(bob->mePuzzles()));
  // Each side logs the new set once, when its match starts on it.
  std::string line = "Match puzzle set: " + match_rules::describePuzzles(ann->mePuzzles());
  EXPECT_EQ(setLines, (std::vector<std::string>{line, line}));
  EXPECT_EQ(ann->dialogResult(), nullptr);
  EXPECT_EQ(ann->meResult().puzzleCurrent, 0);
  (void)firstSet;
}

TEST_F(MultiplayerGameTest, ARematchIsNotOfferedToAPlayerShortOfTheStake) {
  play(3, 10);
  if (!ann) return;
  for (int i = 0; i < 3; ++i) solve(ann, 3);
  run(1);
  ASSERT_TRUE(settlement(bob));
  profile()->setHintPoint(2);  // below the bet of 3
  ann->rematch();
  run(0.5);
  EXPECT_EQ(bob->state(), MultiplayerGame::kStateResult);
  EXPECT_EQ(bob->messageDialog(), nullptr);
}

TEST_F(MultiplayerGameTest, CrossingRematchRequestsStartBothOnTheSetOfTheSideThatKeptItsOwn) {
  play();
  if (!ann) return;
  for (int i = 0; i < 3; ++i) solve(ann, 3);
  run(1);
  ann->rematch();
  bob->rematch();
  run(1);
  EXPECT_EQ(ann->state(), MultiplayerGame::kStatePlaying);
  EXPECT_EQ(bob->state(), MultiplayerGame::kStatePlaying);
  EXPECT_EQ(match_rules::describePuzzles(ann->mePuzzles()), match_rules::describePuzzles(bob->mePuzzles()));
}

TEST_F(MultiplayerGameTest, GivingUpRecordsAPlayedMatchLosesTheStakeAndTheOpponentWins) {
  play(3, 10);
  if (!ann) return;
  ann->exitButtonDidPress(nullptr);
  UIAlertView* alert = UIWindow::shownAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->tag(), MultiplayerGame::kAlertGiveUp);
  alert->pressButton(0);
  run(2);
  EXPECT_EQ(lobbyVisits, 1);
  EXPECT_EQ(managerA->mePlayed(), 1);
  EXPECT_EQ(profile()->hintPoint(), 10u) << "ann lost 3, bob won 3 on the one profile";
  ASSERT_TRUE(settlement(bob));
  EXPECT_EQ(bob->checkFightResult(), match_rules::kResultWinByEscape);
  EXPECT_EQ(settlement(bob)->hintsAfter - settlement(bob)->hintsBefore, 3u);
  EXPECT_EQ(settlement(ann), nullptr);
}

TEST_F(MultiplayerGameTest, AnOpenQuestionGoesWhenItsMatchStopsBeingPlayed) {
  play(3, 10);
  if (!ann) return;
  ann->exitButtonDidPress(nullptr);
  bob->resetButtonDidPress(nullptr);  // queued behind ann's
  ASSERT_EQ(UIWindow::alerts().size(), 2u);
  for (int i = 0; i < 3; ++i) solve(bob, 3);  // bob's set solved: he waits, his reset question goes
  EXPECT_EQ(bob->openQuestion(), nullptr);
  EXPECT_NE(ann->openQuestion(), nullptr) << "ann still plays";
  run(181);  // ann's time runs out under her give-up question
  EXPECT_EQ(ann->openQuestion(), nullptr);
  EXPECT_TRUE(UIWindow::alerts().empty());
  ASSERT_TRUE(settlement(ann) && settlement(bob));
  EXPECT_EQ(ann->checkFightResult(), match_rules::kResultLoss);
  EXPECT_EQ(bob->checkFightResult(), match_rules::kResultWin);
}

TEST_F(MultiplayerGameTest, GoingToTheBackgroundDuringPlayGivesUp) {
  play(3, 10);
  if (!ann) return;
  managerA->appStop();
  EXPECT_EQ(ann->state(), MultiplayerGame::kStateGaveUp);
  run(1);
  EXPECT_EQ(screensA.calls.back(), "alert mp_lose") << "the player who left is told the loss charged";
  EXPECT_EQ(managerA->mePlayed(), 1);
  ASSERT_TRUE(settlement(bob));
  EXPECT_EQ(bob->checkFightResult(), match_rules::kResultWinByEscape);
  EXPECT_EQ(settlement(ann), nullptr);
}

// The platform's quit in play gives the match up as leaving for the background does, and the game ends before the
// player has seen the alert that tells the loss: their next start tells it, once, and only to them, in their
// language: that they left, and the stake it cost. An alert the player answered before the quit is not told again.
TEST_F(MultiplayerGameTest, AQuitInPlayIsToldAtThePlayersNextStart) {
  // The texts the game ships, English and Russian.
  for (const char* language : {"en", "ru"}) {
    fs::create_directories(bundleFile(std::string(language) + ".lproj"));
    fs::copy_file(std::string(VARDLE_BUNDLE_DIR) + "/" + language + ".lproj/Localizable.strings",
                  bundleFile(std::string(language) + ".lproj/Localizable.strings"),
                  fs::copy_options::overwrite_existing);
  }
  AppGlobals::sharedAppGlobals()->setCurrentLanguage(0);
  play(3, 10);
  if (!ann) return;
  // Bob quits: his game leaves for the background, then ends (its match records written first).
  managerB->appStop();
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  ASSERT_EQ(screensB.calls.back(), "alert You Lose");
  EXPECT_EQ(screensB.alertMessage,
            "You left the match, so it counts as a loss and you lose your stake. Hints lost: 3");
  globals->setCurrentLanguage(8);  // the next start is in Russian
  EXPECT_TRUE(MatchResultSettlement::finishBeforeQuit(5));
  managerB->keepUnseenEnd();
  EXPECT_EQ(managerB->mePlayed(), 1);
  // The next starts on this data folder; each signs its player in. What each tells at start.
  auto start = [&](const char* player) {
    services.alerts.clear();
    RecordingMatchScreens screens;
    MatchManager* next = makeTestMatchManager(*linkB, screens, player);
    run(0.1);
    next->release();
    return services.alerts;
  };
  const std::vector<std::string> none;
  EXPECT_EQ(start("ann"), none) << "bob's match is not ann's";
  EXPECT_EQ(start("bob"), (std::vector<std::string>{"Поражение|Вы покинули матч, поэтому он засчитан как поражение, и "
                                                     "ваша ставка потеряна. Потеряно подсказок: 3|ОК"}));
  EXPECT_EQ(start("bob"), none) << "told once";
  globals->setCurrentLanguage(0);

  // Answered before the quit: seen, not told again.
  RecordingMatchScreens screens;
  MatchManager* next = makeTestMatchManager(*linkB, screens, "bob");
  next->showLostConnectWithTitle("mp_lose");
  ASSERT_TRUE(screens.alertDone);
  std::exchange(screens.alertDone, nullptr)();
  next->keepUnseenEnd();
  next->release();
  EXPECT_EQ(start("bob"), none);
}

TEST_F(MultiplayerGameTest, AnOpponentLeavingEarlyWithNothingSolvedGivesNoResult) {
  play(3, 10);
  if (!ann) return;
  run(30);
  linkB->injectLinkLoss();  // bob's link dies: ann hears that he left, bob that his own link is gone
  run(1);
  for (MultiplayerGame* game : {ann, bob}) {
    EXPECT_EQ(settlement(game), nullptr);
    EXPECT_EQ(game->state(), MultiplayerGame::kStateLinkGone) << "the match is over";
  }
  float paused = ann->remainingTime();
  run(2);
  EXPECT_EQ(ann->remainingTime(), paused) << "the clock is paused";
  EXPECT_EQ(screensA.calls.back().rfind("alert", 0), 0u);
  EXPECT_EQ(screensB.calls.back().rfind("alert", 0), 0u);
  ASSERT_TRUE(screensA.alertDone);
  std::exchange(screensA.alertDone, nullptr)();
  EXPECT_EQ(lobbyVisits, 1);
}

// Bob's link is cut 4 s into a match betting 2 of ann's 3 hints (as the relay cuts a link that sends a malformed
// record), nothing solved: a match with no result for either side, and over. However ann leaves it (OK on the
// alert, a quit 20 s in, a minute's wait and then a quit, or a give-up question she had open), nobody gives it up:
// no match played, the 3 hints kept, and nothing left in the note for the next start to count. Cut 56 s in, short
// of the escape threshold of 60 s, nothing was noted either.
struct LinkGoneCase {
  const char* name;
  double waitAfter;  // seconds the alert stands before she leaves
  bool quit;         // the game quits (the application stop); else OK on the alert
  bool questionOpen;  // she had pressed the exit button before the link went
  double playedOn = 0;  // seconds played after the first 4 before the link goes
};
void PrintTo(const LinkGoneCase& c, std::ostream* out) { *out << c.name; }
class LinkGoneTest : public MultiplayerGameTest, public ::testing::WithParamInterface<LinkGoneCase> {};

TEST_P(LinkGoneTest, TheMatchIsOverAndNobodyGivesItUp) {
  const LinkGoneCase& c = GetParam();
  play(2, 3);
  if (!ann) return;
  run(c.playedOn);
  const std::string note = os::documentsPath(MatchResultSettlement::kPendingFileName);
  // The note holds only the give-up written before play, taken back once the match ends with nothing to count.
  EXPECT_FALSE(ann->giveUpNoted() || bob->giveUpNoted()) << "nothing is noted before the escape is due";
  if (c.questionOpen) ann->exitButtonDidPress(nullptr);
  linkB->injectLinkLoss();
  run(1);
  for (MultiplayerGame* game : {ann, bob}) EXPECT_EQ(game->state(), MultiplayerGame::kStateLinkGone);
  EXPECT_EQ(ann->openQuestion(), nullptr) << "nothing left to give up";
  EXPECT_FALSE(os::fileExists(note));
  run(c.waitAfter);
  if (c.quit) {
    managerA->appStop();
    run(2);
    EXPECT_EQ(ann->state(), MultiplayerGame::kStateLinkGone);
  } else {
    ASSERT_TRUE(screensA.alertDone);
    std::exchange(screensA.alertDone, nullptr)();
    EXPECT_EQ(lobbyVisits, 1);
  }
  EXPECT_EQ(settlement(ann), nullptr);
  EXPECT_EQ(managerA->mePlayed(), 0);
  EXPECT_EQ(managerB->mePlayed(), 0);
  EXPECT_EQ(profile()->hintPoint(), 3u);
  EXPECT_FALSE(os::fileExists(note));
}

INSTANTIATE_TEST_SUITE_P(Leaving, LinkGoneTest,
                         ::testing::Values(LinkGoneCase{"OkOnTheAlert", 0, false, false},
                                           LinkGoneCase{"Quit20SecondsIn", 15, true, false},
                                           LinkGoneCase{"QuitAfterAMinute", 60, true, false},
                                           LinkGoneCase{"QuitWithTheGiveUpQuestionOpen", 15, true, true},
                                           LinkGoneCase{"OkAfterTheGiveUpWasNoted", 0, false, false, 52}),
                         [](const ::testing::TestParamInfo<LinkGoneCase>& info) { return info.param.name; });

// The give-up of a match in play is noted only from the moment the opponent could count this side gone as a win by
// escape (3 puzzles in 180 s: a threshold of 60 s): once the opponent's first solve has come (and a sign of life
// tells it so), or once this side's clock is within the margin of 60 s (the relay may hear it past the threshold,
// read on the other's clock); its sign of life goes as its clock passes 60 s. A game cut off before leaves nothing
// to count, as the opponent counts nothing.
TEST_F(MultiplayerGameTest, TheGiveUpInPlayIsNotedFromTheMomentTheOpponentCouldCountAnEscape) {
  play(2, 10);
  if (!ann) return;
  auto elapsed = [](MultiplayerGame* game) { return game->mePuzzles().time - game->remainingTime(); };
  // The note holds each side's give-up from before play, should it be written no further; nothing is noted in play
  // before the opponent could count an escape.
  for (const char* player : {"ann", "bob"}) {
    const std::optional<MatchResultSettlement::Noted> noted = MatchResultSettlement::notedFor(player);
    ASSERT_TRUE(noted) << player;
    EXPECT_EQ(noted->record.played, 1) << player;
    EXPECT_EQ(noted->record.win, 0) << player;
  }
  EXPECT_FALSE(ann->giveUpNoted() || bob->giveUpNoted()) << "nothing noted before the opponent could count an escape";
  run(40 - elapsed(ann));
  EXPECT_FALSE(ann->giveUpNoted() || bob->giveUpNoted());
  solve(bob, 0);
  run(0.1);
  EXPECT_TRUE(ann->giveUpNoted()) << "bob's first solve has come";
  EXPECT_EQ(bob->friendTold().solvesSeen, 1) << "and ann told him so";
  EXPECT_FALSE(bob->giveUpNoted()) << "ann has solved nothing";
  ASSERT_LT(elapsed(bob), 58.0f);
  run(58 - elapsed(bob));
  run(59.4 - elapsed(bob));  // in frames of 1/60 s
  EXPECT_FALSE(bob->giveUpNoted()) << elapsed(bob) << " s of bob's clock";
  run(0.2);
  EXPECT_TRUE(bob->giveUpNoted()) << elapsed(bob) << " s of bob's clock";
  EXPECT_EQ(ann->friendTold().elapsed, 0.0f) << "his sign of life waits for the threshold";
  run(0.5);
  EXPECT_GT(ann->friendTold().elapsed, 60.0f) << "bob told ann his clock passed the threshold";
  EXPECT_TRUE(log.contains("Match noted until the match ends, as the opponent would count it now: its give-up"));
}

// Bob's link dies after ann's first solve, which he has seen and told her: she counts his escape, and he, as a game
// killed then would at its next start, his give-up: the stake moves once.
TEST_F(MultiplayerGameTest, AnOpponentLeavingAfterASolveIsAWinAndTheSideThatLostItsLinkCountsItsGiveUp) {
  play(3, 10);
  if (!ann) return;
  solve(ann, 4);
  run(1);
  linkB->injectLinkLoss();
  run(3);
  ASSERT_NE(settlement(ann), nullptr);
  EXPECT_EQ(ann->checkFightResult(), match_rules::kResultWinByEscape);
  EXPECT_EQ(settlement(ann)->hintsAfter - settlement(ann)->hintsBefore, 3u);
  EXPECT_FALSE(ann->dialogResult()->btnRematch()->isEnabled()) << "nobody to play again";
  EXPECT_NE(ann->messageDialog(), nullptr) << "ann is told bob has left the match";
  EXPECT_EQ(settlement(bob), nullptr) << "never two winners";
  EXPECT_EQ(bob->state(), MultiplayerGame::kStateGaveUp);
  EXPECT_EQ(managerB->mePlayed(), 1);
  EXPECT_EQ(profile()->hintPoint(), 10u) << "ann won 3, bob lost 3 on the one profile";
  ASSERT_FALSE(screensB.calls.empty());
  EXPECT_EQ(screensB.calls.back().rfind("alert", 0), 0u);
  EXPECT_EQ(screensB.calls.back(), "alert mp_lose") << "told his loss, not only the lost link";
}

TEST_F(MultiplayerGameTest, AMadeUpEndIsIgnoredAndTheHonestSideStillWinsInTime) {
  play(3, 10);
  if (!ann) return;
  run(1);
  // Three seconds in: the whole set solved in no moves with 179.5 s left, and a clock that ran out.
  fromAnnsLink(kPackageGameSolved, encodeGameResult({3, {0, 0, 0}, 179.5f}));
  fromAnnsLink(kPackageEndTime, encodeGameResult({0, {}, -1}));
  run(0.5);
  EXPECT_EQ(bob->state(), MultiplayerGame::kStatePlaying);
  EXPECT_FALSE(bob->friendGameSolved() || bob->isFriendTimeOut());
  EXPECT_EQ(settlement(bob), nullptr);
  EXPECT_TRUE(log.contains("Match GameSolved refused"));
  EXPECT_TRUE(log.contains("Match EndTime refused"));
  EXPECT_GT(bob->remainingTime(), 170) << "his clock goes on";
  for (int i = 0; i < 3; ++i) solve(bob, 2);
  run(3);
  ASSERT_TRUE(settlement(bob));
  EXPECT_EQ(bob->checkFightResult(), match_rules::kResultWin);
  EXPECT_EQ(settlement(bob)->hintsAfter - settlement(bob)->hintsBefore, 3u);
}

TEST_F(MultiplayerGameTest, SurplusSolvedNoticesAreDroppedWithOneLineAndMakeNoNode) {
  play();
  if (!ann) return;
  uint64_t nodes = bob->children()->count();
  std::vector<std::string> lines;
  os::LogSink previous = os::setLogSink([&](const std::string& line) {
    if (line.rfind("Match PuzzleSolved dropped", 0) == 0) lines.push_back(line);
  });
  // What the relay lets through in a tenth of a second: six packets of 85 notices.
  for (int packet = 0; packet < 6; ++packet) fromAnnsLink(kPackagePuzzleSolved, {}, 85);
  run(1.0 / 60);
  os::setLogSink(previous);
  // A three-puzzle set has two puzzles before its last: one label each, no more.
  EXPECT_EQ(bob->children()->count(), nodes + 2);
  EXPECT_EQ(lines.size(), 1u);
  run(1);
  EXPECT_EQ(bob->children()->count(), nodes);
}

// Ann's game sent its set and its readiness, then left while bob's preview still showed: the loss came before bob's
// match scene listened (the preview had it), or while it listened and its entry was still fading in.
}  // namespace

namespace match_scene_test {
void MultiplayerGameTest::leaveDuringThePreview(bool sceneListens) {
  pair(3, 10, 0, "iphone");
  if (HasFatalFailure()) return;
  MultiplayerGame::setMatchManagerForNewScenes(managerA);
  ann = MultiplayerGame::node();
  parent->addChild(ann);
  MultiplayerGame::setMatchManagerForNewScenes(managerB);
  auto* fading = os::create<FadingInGame>();
  os::Ref<FadingInGame> keep(fading);  // until the stage holds it
  bob = fading;
  run(0.2);
  if (sceneListens) {
    parent->addChild(bob);
    run(0.2);
    EXPECT_EQ(bob->state(), MultiplayerGame::kStateTwoReady);
  }
  linkA->injectLinkLoss();
  run(0.2);
  if (!sceneListens) parent->addChild(bob);
  fading->finishEntry();
  run(1);
  EXPECT_NE(bob->state(), MultiplayerGame::kStatePlaying);
  EXPECT_FALSE(bob->puzzle()->visible());
  EXPECT_EQ(bob->waitingView(), nullptr) << "no wait that would end in a second alert";
  // The player leaves for the background, then acknowledges the alert: the lobby, and nothing settled.
  managerB->appStop();
  ASSERT_TRUE(screensB.alertDone);
  std::exchange(screensB.alertDone, nullptr)();
  EXPECT_EQ(lobbyVisits, 1);
  EXPECT_EQ(managerB->mePlayed(), 0);
  EXPECT_EQ(profile()->hintPoint(), 10u);
}
}  // namespace match_scene_test

namespace {

TEST_F(MultiplayerGameTest, AnOpponentWhoLeavesBeforeTheSceneListensNeverStartsTheMatch) {
  leaveDuringThePreview(false);
}

TEST_F(MultiplayerGameTest, AnOpponentWhoLeavesWhileTheSceneFadesInNeverStartsTheMatch) {
  leaveDuringThePreview(true);
}

TEST_F(MultiplayerGameTest, RefusedRecordsChangeNothing) {
  play();
  if (!ann) return;
  MPGameResult wild;
  wild.puzzleCurrent = 2;
  wild.moveCount[0] = 2000000;
  wild.remainingTime = 100;
  std::vector<uint8_t> payload = encodeGameResult(wild);
  bob->receiveGameSolved(payload.data(), static_cast<uint32_t>(payload.size()));
  wild.moveCount[0] = 3;
  wild.remainingTime = 900;  // beyond the set's time
  payload = encodeGameResult(wild);
  bob->receiveEndTime(payload.data(), static_cast<uint32_t>(payload.size()));
  MPPuzzleMoveCount beyond{4, 9};  // a three-puzzle set has no fifth
  payload = encodePuzzleMoveCount(beyond);
  bob->receivePuzzleMoveCount(payload.data(), static_cast<uint32_t>(payload.size()));
  MPPuzzles tooMany = bob->mePuzzles();
  tooMany.puzzleCount = 7;
  payload = encodeLotPuzzles({5, tooMany});
  bob->receiveLotPuzzles(payload.data(), static_cast<uint32_t>(payload.size()));
  run(1);
  EXPECT_FALSE(bob->friendGameSolved() || bob->isFriendTimeOut());
  EXPECT_EQ(bob->friendResult().moveCount[4], 0);
  // Moves count only on the puzzle the opponent is on.
  for (MPPuzzleMoveCount elsewhere : {MPPuzzleMoveCount{1, 6}, MPPuzzleMoveCount{2, 6}}) {
    payload = encodePuzzleMoveCount(elsewhere);
    bob->receivePuzzleMoveCount(payload.data(), static_cast<uint32_t>(payload.size()));
  }
  EXPECT_EQ(bob->friendResult().puzzleCurrent, 0);
  EXPECT_EQ(bob->friendResult().moveCount[1] + bob->friendResult().moveCount[2], 0);
  EXPECT_EQ(bob->state(), MultiplayerGame::kStatePlaying);
  // Preview words outside the board or without art are skipped.
  std::vector<uint32_t> words = {(5u << 8) | (0u << 4) | 8u | 2u, 0u, 0xFFFFFFFFu, (0u << 8) | (2u << 4) | 8 | 4 | 2};
  bob->previewRender(words.data(), static_cast<uint32_t>(words.size()));
  EXPECT_EQ(bob->previewNode()->children() ? bob->previewNode()->children()->count() : 0u, 1u);
}

// What a hostile program on ann's link sends bob's real scene, and when: before any set (no scene of ann's sends
// one); with no scene of ann's at all once bob's entry has ended (the program speaks for her); while bob's entry
// still fades in with the set settled and ann ready; `after` seconds into bob's match; as soon as bob has solved his
// set `after` seconds into it (the program answers his finish); or once bob's match against ann's real scene has
// ended (ann solved her set, bob lost). Whatever it sends, bob's scene does not start a match it did not agree to,
// keeps its set and pays nothing for it; a program that falls silent leaves bob the win.
struct HostileRecords {
  const char* name;
  enum When { BeforeAnySet, InThePreview, InPlay, AloneEntered, AfterAResult, AfterBobsFinish } when;
  double after;
  // The records, in one packet, made against bob's scene.
  std::function<Records(MultiplayerGame* bob)> records;
  int32_t bobState;    // bob's state afterwards
  const char* logged;  // the line bob logs about them
  // What bob has then: his result, if one is shown, and the hints on the profile and his played matches.
  std::optional<int32_t> result = std::nullopt;
  uint32_t hints = 10;
  int32_t played = 0;
  double runFor = 2;  // how long bob's game runs on after the records
  // Records sent in a packet of their own as bob's match starts, before the others.
  std::function<Records(MultiplayerGame* bob)> early = nullptr;
  // Seconds the date is set forward (or back) on bob's machine just before the records come.
  double dateMovedBy = 0;
};
void PrintTo(const HostileRecords& records, std::ostream* out) { *out << records.name; }

// Every puzzle of the set in 17 moves, every notice sent, then GameSolved with `used` seconds used.
Records solvedIn17Each(const MPPuzzles& set, float used) {
  Records records;
  MPGameResult result{set.puzzleCount, {}, set.time - used};
  for (int32_t i = 0; i < set.puzzleCount; ++i) {
    records.push_back({kPackagePuzzleMoveCount, encodePuzzleMoveCount({i, 17})});
    if (i + 1 < set.puzzleCount) records.push_back({kPackagePuzzleSolved, {}});
    result.moveCount[i] = 17;
  }
  records.push_back({kPackageGameSolved, encodeGameResult(result)});
  return records;
}
// The same split: the notices, then the GameSolved alone.
Records noticesOf17Each(const MPPuzzles& set) {
  Records records = solvedIn17Each(set, 0);
  records.pop_back();
  return records;
}
Records gameSolvedOf17Each(const MPPuzzles& set, float used) { return {solvedIn17Each(set, used).back()}; }
// The seconds bob's clock has run.
float bobsTime(MultiplayerGame* bob) { return bob->mePuzzles().time - bob->meResult().remainingTime; }

// A set of one puzzle (bob's first), as a program that plays nothing would like to race him on.
MPPuzzles onePuzzleOf(const MPPuzzles& own) { return MPPuzzles{1, {own.packs[0]}, {own.puzzles[0]}, 60}; }

class HostileRecordsTest : public MultiplayerGameTest, public ::testing::WithParamInterface<HostileRecords> {};

TEST_P(HostileRecordsTest, LeaveTheHonestSideItsMatchAndItsStake) {
  const HostileRecords& c = GetParam();
  pair(2, 10, 0, "iphone");
  if (HasFatalFailure() || IsSkipped()) return;
  bool annPlays = c.when == HostileRecords::InThePreview || c.when == HostileRecords::InPlay ||
                  c.when == HostileRecords::AfterAResult || c.when == HostileRecords::AfterBobsFinish;
  if (annPlays) {
    MultiplayerGame::setMatchManagerForNewScenes(managerA);
    ann = MultiplayerGame::node();
    parent->addChild(ann);
  }
  MultiplayerGame::setMatchManagerForNewScenes(managerB);
  auto* fading = os::create<FadingInGame>();
  bob = fading;
  parent->addChild(bob);
  if (c.when != HostileRecords::BeforeAnySet && c.when != HostileRecords::InThePreview) fading->finishEntry();
  run(0.2);
  if (c.when == HostileRecords::AfterAResult) {
    run(kLookSeconds);
    for (int i = 0; i < 3; ++i) solve(ann, 3);
    run(1);
  }
  const int32_t expected[] = {MultiplayerGame::kStateCreated, MultiplayerGame::kStateTwoReady,
                              MultiplayerGame::kStatePlaying, MultiplayerGame::kStateOneReady,
                              MultiplayerGame::kStateResult, MultiplayerGame::kStatePlaying};
  ASSERT_EQ(bob->state(), expected[c.when]);
  if (c.early) fromAnnsLink(c.early(bob));
  run(c.after);
  if (c.when == HostileRecords::AfterBobsFinish) {
    // Only the program on ann's link answers bob's finish from here on.
    ann->removeFromParentAndCleanup(true);
    ann = nullptr;
    for (int i = 0; i < 3; ++i) solve(bob, 0);
    ASSERT_TRUE(bob->meGameSolved());
  }
  date.moved = c.dateMovedBy;
  std::string set = match_rules::describePuzzles(bob->mePuzzles());
  int32_t draw = bob->lotNumber();
  bool peerEnded = bob->friendGameSolved() || bob->isFriendTimeOut();
  fromAnnsLink(c.records(bob));
  if (HasFatalFailure()) return;
  run(c.runFor);
  EXPECT_EQ(bob->state(), c.bobState);
  if (c.result) {
    ASSERT_NE(bob->dialogResult(), nullptr);
    EXPECT_EQ(bob->checkFightResult(), *c.result);
  } else {
    EXPECT_EQ(bob->dialogResult(), nullptr);
  }
  EXPECT_EQ(bob->friendGameSolved() || bob->isFriendTimeOut(), peerEnded) << "nothing the opponent did not play";
  EXPECT_EQ(managerB->mePlayed(), c.played);
  EXPECT_EQ(bob->currentBetHints(), 2) << "the stake fixed before play";
  EXPECT_EQ(profile()->hintPoint(), c.hints) << "the stake as the honest result has it";
  EXPECT_EQ(match_rules::describePuzzles(bob->mePuzzles()), set);
  EXPECT_EQ(bob->lotNumber(), draw);
  EXPECT_TRUE(log.contains(c.logged)) << c.logged;
  if (c.when == HostileRecords::InThePreview) {
    // The match the opponent never ended starts as it would have.
    fading->finishEntry();
    run(0.2);
    EXPECT_EQ(bob->state(), MultiplayerGame::kStatePlaying);
    EXPECT_EQ(bob->dialogResult(), nullptr);
  }
}

const HostileRecords kHostileRecords[] = {
    {"AGameResultOfNothingInPlay", HostileRecords::InPlay, 6,
     [](MultiplayerGame* bob) {
       return Records{{kPackageGameResult, encodeGameResult({0, {}, bob->mePuzzles().time - 1})}};
     },
     MultiplayerGame::kStatePlaying, "Match GameResult ignored"},
    {"AGameResultOfNothingInThePreview", HostileRecords::InThePreview, 0,
     [](MultiplayerGame* bob) {
       return Records{{kPackageGameResult, encodeGameResult({0, {}, bob->mePuzzles().time - 1})}};
     },
     MultiplayerGame::kStateTwoReady, "Match GameResult ignored"},
    {"ASetSolvedFasterThanTheSolverPlays", HostileRecords::InPlay, 0.6,
     [](MultiplayerGame* bob) { return solvedIn17Each(bob->mePuzzles(), 2); }, MultiplayerGame::kStatePlaying,
     "Match GameSolved refused"},
    {"ASetSolvedAheadOfThisSidesClock", HostileRecords::InPlay, 0.6,
     [](MultiplayerGame* bob) { return solvedIn17Each(bob->mePuzzles(), 3); }, MultiplayerGame::kStatePlaying,
     "Match GameSolved refused"},
    {"AOnePuzzleSetMidMatchAndItsSolve", HostileRecords::InPlay, 8,
     [](MultiplayerGame* bob) {
       return Records{{kPackageLotPuzzles, encodeLotPuzzles({match_rules::kMaxDrawNumber, onePuzzleOf(bob->mePuzzles())})},
                      {kPackagePuzzleMoveCount, encodePuzzleMoveCount({0, 17})},
                      {kPackageGameSolved, encodeGameResult({1, {17}, 53})}};
     },
     MultiplayerGame::kStatePlaying, "Match LotPuzzles ignored"},
    {"AnEqualDrawMidMatch", HostileRecords::InPlay, 8,
     [](MultiplayerGame* bob) {
       return Records{{kPackageLotPuzzles, encodeLotPuzzles({bob->lotNumber(), bob->mePuzzles()})}};
     },
     MultiplayerGame::kStatePlaying, "Match LotPuzzles ignored"},
    {"AFinishAnnouncedWithItsNoticesInOnePacket", HostileRecords::InPlay, 8,
     [](MultiplayerGame* bob) { return solvedIn17Each(bob->mePuzzles(), bobsTime(bob)); },
     MultiplayerGame::kStatePlaying, "Match GameSolved refused"},
    {"AnAnswerToBobsFinishBetterByASecond", HostileRecords::AfterBobsFinish, 8,
     [](MultiplayerGame* bob) { return gameSolvedOf17Each(bob->mePuzzles(), bobsTime(bob) - 1); },
     MultiplayerGame::kStatePlaying, "Match GameSolved refused", std::nullopt, 10, 0, 2,
     [](MultiplayerGame* bob) { return noticesOf17Each(bob->mePuzzles()); }},
    // A second into the match the date moves on an hour: a finish of 100 s is still more than the opponent's clock
    // can have run.
    {"AFinishOfMinutesASecondInAfterTheDateMovedOn", HostileRecords::InPlay, 1,
     [](MultiplayerGame* bob) { return gameSolvedOf17Each(bob->mePuzzles(), 100); }, MultiplayerGame::kStatePlaying,
     "Match GameSolved refused", std::nullopt, 10, 0, 2,
     [](MultiplayerGame* bob) { return noticesOf17Each(bob->mePuzzles()); }, 3600},
    {"AnotherStakeMidMatch", HostileRecords::InPlay, 1,
     [](MultiplayerGame*) {
       return Records{{kPackageMaxBetHints, encodeInt32(5)}, {kPackageMaxBetHints, encodeInt32(0)}};
     },
     MultiplayerGame::kStatePlaying, "Match MaxBetHints again: the stake stays 2 hints"},
    {"ThreeGameReadyBeforeAnySet", HostileRecords::BeforeAnySet, 0,
     [](MultiplayerGame*) {
       return Records{{kPackageGameReady, {}}, {kPackageGameReady, {}}, {kPackageGameReady, {}}};
     },
     MultiplayerGame::kStateOneReady, "Match GameReady ignored"},
    // The winning draw with a set smaller than the match's: the match does not start, nothing is at stake.
    {"AWinningDrawOfOnePuzzleInAMatchOfThree", HostileRecords::AloneEntered, 0,
     [](MultiplayerGame* bob) {
       return Records{{kPackageLotPuzzles, encodeLotPuzzles({match_rules::kMaxDrawNumber, onePuzzleOf(bob->mePuzzles())})},
                      {kPackageGameReady, {}}};
     },
     MultiplayerGame::kStateOneReady, "Match puzzle set refused: a set of 1 puzzles in a match of 3"},
    // Ready, then nothing while keeping the link: bob's clock runs out, he waits in vain, and the match, past its
    // time on the relay's clock, ends by the records: nobody solved anything, a draw.
    {"SilenceAfterThisSidesTimeRanOut", HostileRecords::AloneEntered, 0,
     [](MultiplayerGame*) {
       return Records{{kPackageLotPuzzles, encodeLotPuzzles({0, MPPuzzles{}})}, {kPackageGameReady, {}}};
     },
     MultiplayerGame::kStateResult, "Match: the opponent did not answer", match_rules::kResultDraw, 10, 1,
     180 + MultiplayerGame::kWaitSeconds + 5},
    {"ARematchInThePreview", HostileRecords::InThePreview, 0,
     [](MultiplayerGame* bob) { return Records{{kPackageRematch, encodePuzzles(bob->mePuzzles())}}; },
     MultiplayerGame::kStateTwoReady, "Match Rematch ignored"},
    // Ann won honestly (her gain and bob's loss on the one profile); her rematch set must be of the match's size.
    {"ARematchOfOnePuzzleAfterAResult", HostileRecords::AfterAResult, 0,
     [](MultiplayerGame* bob) { return Records{{kPackageRematch, encodePuzzles(onePuzzleOf(bob->mePuzzles()))}}; },
     MultiplayerGame::kStateResult, "Match rematch refused: a set of 1 puzzles in a match of 3",
     match_rules::kResultLoss, 10, 1},
};

INSTANTIATE_TEST_SUITE_P(Sequences, HostileRecordsTest, ::testing::ValuesIn(kHostileRecords),
                         [](const ::testing::TestParamInfo<HostileRecords>& info) { return info.param.name; });

}  // namespace
