// A match held because its side's own link went with no word from the relay is kept, by the relay's id of the match,
// until it is settled: the relay is asked as soon as the link is back, the match is settled before a new match of the
// player begins, and the next match of the run never writes over it. Bob's link is cut unseen 70 s into play, past
// his share of the time (his note: his give-up); the relay lets him go 10 s later and ann counts his escape; his game
// asks the relay, gets no answer, and holds the match. Both bet 2 of the 10 hints on their (shared) profile.

#include <chrono>
#include <thread>
#include <vector>

#include "Classes/Match/MatchQuestionFile.h"
#include "tests/Classes/Match/MultiplayerGameFixture.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace match_scene_test;

class HeldMatchTest : public MultiplayerGameTest {
 protected:
  double elapsed(MultiplayerGame* game) { return game->mePuzzles().time - game->remainingTime(); }

  // The first match, up to bob's held. Ann's gain is then taken off the shared profile (annGain keeps it), so that
  // the profile holds bob's hints alone, as his note counts them.
  void playAndHoldBobs() {
    watchLinks = true;
    play(2, 10);
    ASSERT_TRUE(ann && bob);
    run(70 - elapsed(bob));
    // What the relay saw of bob up to the cut.
    std::optional<os::MatchStatus> seen;
    linkB->askMatch(managerB->matchId(), [&](const os::MatchStatus& status) { seen = status; });
    run(1.0 / 60);
    ASSERT_TRUE(seen && seen->outcome == os::MatchStatus::Outcome::InPlay);
    linkB->holdSends(true);
    watchB->down = true;
    run(10);
    os::MatchSideFacts silent = seen->mine;
    silent.way = os::MatchDepartureWay::Silent;
    silent.heardMs = 10000;
    linkA->injectPeerLeft(silent);
    watchB->matchServiceLinkLost();
    run(os::kMatchAskSeconds + 2);
    ASSERT_EQ(managerA->meWin(), 1) << "ann counts his escape";
    ASSERT_EQ(managerB->mePlayed(), 0);
    std::optional<MatchResultSettlement::PlayQuestion> question = MatchResultSettlement::questionFor("bob");
    ASSERT_TRUE(question && question->held);
    ASSERT_FALSE(question->notedResult) << "his give-up";
    heldMatch = question->match;
    annGain = static_cast<int64_t>(profile()->hintPoint()) - 10;
    profile()->setHintPoint(10);
  }

  // The relay's messages to bob are dropped from 55 s into play; his own still reach it, his sign of life past his
  // share of the time (60 s) included, which goes on to ann. His link gives up 10 s later, having heard nothing; the
  // relay lets him go 10 s after that and ann counts his escape. His game asks the relay with his link down, gets no
  // answer and holds the match: his note his give-up (as it turned at 59.5 s), though his link last heard the relay
  // before his share passed.
  void playAndHoldBobsDeafFrom55() {
    watchLinks = true;
    play(2, 10);
    ASSERT_TRUE(ann && bob);
    if (!bobsRelayName.empty()) managerB->setRelayAddress(bobsRelayName);
    run(55 - elapsed(bob));
    watchB->deaf = true;
    run(10);
    std::optional<os::MatchStatus> seen;
    linkB->askMatch(managerB->matchId(), [&](const os::MatchStatus& status) { seen = status; });
    run(1.0 / 60);
    ASSERT_TRUE(seen && seen->outcome == os::MatchStatus::Outcome::InPlay);
    linkB->holdSends(true);
    watchB->down = true;
    watchB->matchServiceLinkLost();
    run(10);
    os::MatchSideFacts silent = seen->mine;
    silent.way = os::MatchDepartureWay::Silent;
    silent.heardMs = 10000;
    linkA->injectPeerLeft(silent);
    run(os::kMatchAskSeconds + 2);
    ASSERT_EQ(managerA->meWin(), 1) << "ann counts his escape";
    ASSERT_EQ(managerB->mePlayed(), 0);
    std::optional<MatchResultSettlement::PlayQuestion> question = MatchResultSettlement::questionFor("bob");
    ASSERT_TRUE(question && question->held);
    ASSERT_FALSE(question->notedResult) << "his give-up";
    ASSERT_TRUE(question->lastExchange);
    ASSERT_EQ(question->lastExchange->note, match_rules::Note::Nothing) << "his link last heard the relay before";
    heldMatch = question->match;
    annGain = static_cast<int64_t>(profile()->hintPoint()) - 10;
    profile()->setHintPoint(10);
  }

  // The link is back.
  void bobsLinkBack() {
    linkB->holdSends(false);
    watchB->down = false;
    watchB->deaf = false;
  }

  // Both answer what is up, leave the match's screen and search again at once; a second match begins, ann gives it
  // up at once (bob counts her escape).
  void playAgainAndAnnEscapes() {
    for (RecordingMatchScreens* screens : {&screensA, &screensB})
      if (auto done = std::exchange(screens->alertDone, nullptr)) done();
    for (MultiplayerGame** game : {&ann, &bob}) {
      (*game)->removeFromParentAndCleanup(true);
      *game = nullptr;
    }
    secondMatchSentFrom = watchB->sent.size();
    managerA->findMatchWithPuzzleCount(3);
    managerB->findMatchWithPuzzleCount(3);
    for (int frame = 0; frame < 600 && !(managerA->matchStarted() && managerB->matchStarted()); ++frame)
      run(1.0 / 60);
    ASSERT_TRUE(managerA->matchStarted() && managerB->matchStarted());
    ASSERT_NE(managerB->matchId(), heldMatch);
    showScenes();
    ASSERT_FALSE(HasFatalFailure());
    run(0.2);
    run(kLookSeconds);
    ASSERT_EQ(bob->state(), MultiplayerGame::kStatePlaying);
    managerA->appStop();
    run(2);
    ASSERT_TRUE(settlement(bob));
    EXPECT_EQ(bob->checkFightResult(), match_rules::kResultWinByEscape);
  }

  // Both matches counted on both sides: one win and one loss each, the stakes moved once each way.
  void expectBothMatchesCounted() {
    EXPECT_EQ(managerB->mePlayed(), 2);
    EXPECT_EQ(managerB->meWin(), 1);
    EXPECT_EQ(managerA->mePlayed(), 2);
    EXPECT_EQ(managerA->meWin(), 1);
    EXPECT_EQ(static_cast<int64_t>(profile()->hintPoint()) + annGain, 10);
    EXPECT_FALSE(MatchResultSettlement::questionFor("bob"));
    // The second match's first record went out with nothing left to ask of the first.
    ASSERT_GT(watchB->sent.size(), secondMatchSentFrom);
    EXPECT_FALSE(watchB->sent[secondMatchSentFrom].question) << "settled before the new match's first note";
    EXPECT_TRUE(log.contains("the match that waited for the relay's word is settled; the search begins"));
  }

  // The relay's name as bob's game was given it, where not the fixture's.
  std::string bobsRelayName;
  uint64_t heldMatch = 0;
  int64_t annGain = 0;
  size_t secondMatchSentFrom = 0;
};

TEST_F(HeldMatchTest, TheHeldMatchIsAskedAsSoonAsTheLinkIsBack) {
  playAndHoldBobs();
  if (HasFatalFailure()) return;
  const int asked = watchB->asked;
  run(5);
  EXPECT_EQ(watchB->asked, asked) << "nothing is asked while the link is down";
  EXPECT_TRUE(MatchResultSettlement::questionFor("bob"));
  // Meanwhile he spends a hint on a puzzle of his own.
  profile()->setHintPoint(9);
  services.alerts.clear();
  bobsLinkBack();
  run(2);
  EXPECT_EQ(watchB->asked, asked + 1);
  EXPECT_FALSE(MatchResultSettlement::questionFor("bob")) << "the relay's word came in the run";
  EXPECT_EQ(managerB->mePlayed(), 1);
  EXPECT_EQ(managerB->meWin(), 0);
  EXPECT_EQ(profile()->hintPoint(), 7u) << "his stake, from the hints he has";
  EXPECT_EQ(services.alerts.size(), 1u) << "he is told, as at a start";
  EXPECT_TRUE(log.contains("the link is back; the relay is asked"));
}

// Bob searches again the moment his link is back: the search asks the relay first, then plays the second match.
TEST_F(HeldMatchTest, ASecondMatchPlayedInTheRunOfAHeldOneCountsBoth) {
  playAndHoldBobs();
  if (HasFatalFailure()) return;
  bobsLinkBack();
  playAgainAndAnnEscapes();
  if (HasFatalFailure()) return;
  expectBothMatchesCounted();
}

// The game now goes to another relay: its word about the held match is none, so the match waits in the run; the
// next search settles it by the rule for no word from the relay (his give-up, as noted) before the new match begins.
TEST_F(HeldMatchTest, AHeldMatchOfAnotherRelayIsSettledWithoutItsWordBeforeTheNextMatch) {
  playAndHoldBobs();
  if (HasFatalFailure()) return;
  managerB->setRelayAddress("198.51.100.7:7790");
  bobsLinkBack();
  run(3);
  ASSERT_TRUE(MatchResultSettlement::questionFor("bob")) << "another relay's word is no answer";
  EXPECT_EQ(managerB->mePlayed(), 0);
  playAgainAndAnnEscapes();
  if (HasFatalFailure()) return;
  expectBothMatchesCounted();
  EXPECT_TRUE(log.contains("settled without the relay's word (another relay made it)"));
}

// Bob, whose link stopped hearing the relay at 55 s, starts again against another relay and searches: the match is
// settled without the relay's word before the new one, as noted (his give-up), not as his link last heard the relay
// (nothing), so that ann's win is his loss whatever relay he goes to.
TEST_F(HeldMatchTest, AOneWayCutBeforeTheShareThenASearchOnAnotherRelayCountsTheLossAnnCountsTheWinOf) {
  playAndHoldBobsDeafFrom55();
  if (HasFatalFailure()) return;
  managerB->setRelayAddress("198.51.100.7:7790");
  bobsLinkBack();
  run(3);
  ASSERT_TRUE(MatchResultSettlement::questionFor("bob")) << "another relay's word is no answer";
  playAgainAndAnnEscapes();
  if (HasFatalFailure()) return;
  expectBothMatchesCounted();
  EXPECT_TRUE(log.contains("settled without the relay's word (another relay made it)"));
}

// The same, bob starting again against the relay that made the match under another name of 74 bytes (longer than the
// question file's field): it is the same relay, asked as soon as the link is back, and its word counts his loss.
TEST_F(HeldMatchTest, ALongAliasOfTheRelayThatMadeTheMatchIsThatRelay) {
  playAndHoldBobsDeafFrom55();
  if (HasFatalFailure()) return;
  EXPECT_EQ(MatchResultSettlement::questionFor("bob")->relay, "127.0.0.1:7790");
  managerB->setRelayAddress(std::string(60, '0') + "177.0.0.1:7790");
  ASSERT_EQ(managerB->relayIdentity(), "127.0.0.1:7790");
  const int asked = watchB->asked;
  bobsLinkBack();
  run(3);
  EXPECT_EQ(watchB->asked, asked + 1) << "the relay that made the match is asked";
  EXPECT_FALSE(log.contains("not this one"));
  EXPECT_FALSE(MatchResultSettlement::questionFor("bob")) << "its word came";
  EXPECT_EQ(managerB->mePlayed(), 1);
  EXPECT_EQ(managerB->meWin(), 0) << "his loss, as ann counts his escape";
  EXPECT_EQ(static_cast<int64_t>(profile()->hintPoint()) + annGain, 10) << "the stake moved once";
}

// Bob's game was given a name of the relay that did not resolve as it started; his link reached the relay all the same
// and the match was made there. His question keeps the relay his link reached. He starts again on another relay, a
// fresh one that knows no match, under a name that does not resolve either: its answer is not the word of the relay
// that made the match, and his search settles the match without that word (his give-up, as ann counts his escape),
// never as a fresh relay's word would (nothing).
TEST_F(HeldMatchTest, TheRelayOfAMatchIsTheOneItsLinkReachedWhateverItsNameResolvedTo) {
  bobsRelayName = "relay.invalid:7790";
  playAndHoldBobsDeafFrom55();
  if (HasFatalFailure()) return;
  EXPECT_EQ(MatchResultSettlement::questionFor("bob")->relay, "127.0.0.1:7790");
  linkB->setRelay("198.51.100.7:7790");
  linkB->answerAsksWith(os::MatchStatus::Outcome::Unknown);
  const int asked = watchB->asked;
  bobsLinkBack();
  run(3);
  EXPECT_EQ(watchB->asked, asked + 1) << "the relay in use cannot be told from the one that made the match: asked";
  ASSERT_TRUE(MatchResultSettlement::questionFor("bob")) << "another relay's word is no answer";
  playAgainAndAnnEscapes();
  if (HasFatalFailure()) return;
  expectBothMatchesCounted();
  EXPECT_TRUE(log.contains("not the one that made it"));
}

// An earlier release kept the relay that made the match as the player named it: bob's question names it
// "localhost:7790". Its name is looked up off the main thread once his link is back, and the relay is asked as the one
// that made the match: its word counts his loss.
TEST_F(HeldMatchTest, AnEarlierQuestionsRelayByItsNameIsLookedUpAndAsked) {
  playAndHoldBobs();
  if (HasFatalFailure()) return;
  std::vector<match_question_file::Entry> entries = match_question_file::read();
  ASSERT_EQ(entries.size(), 1u);
  entries[0].question.relay = "localhost:7790";
  match_question_file::write(entries);
  ASSERT_EQ(MatchResultSettlement::questionFor("bob")->relay, "localhost:7790");
  const int asked = watchB->asked;
  bobsLinkBack();
  // The lookup ends on its own thread, in real time.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  while (watchB->asked == asked && std::chrono::steady_clock::now() < end) {
    run(0.1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  run(2);
  EXPECT_EQ(watchB->asked, asked + 1) << "the relay that made the match is asked";
  EXPECT_FALSE(log.contains("not this one"));
  EXPECT_FALSE(MatchResultSettlement::questionFor("bob")) << "its word came";
  EXPECT_EQ(managerB->mePlayed(), 1);
  EXPECT_EQ(managerB->meWin(), 0) << "his loss, as ann counts his escape";
}

// Bob's game was given a name of the relay that, as the match was made, resolved to another address than the one
// his link had reached (the name moved to another relay while his link stood). The match's relay is the one his link
// reached: his question keeps it, and once his game is on that relay again its word, asked as soon as his link is
// back, counts his loss as ann counts his escape.
TEST_F(HeldMatchTest, TheRelayOfAMatchIsTheOneItsLinkReachedNotTheOneItsNameResolvedToAsItWasMade) {
  bobsRelayAtMatch = "127.0.0.2:7790";
  playAndHoldBobsDeafFrom55();
  if (HasFatalFailure()) return;
  ASSERT_EQ(managerB->relayIdentity(), "127.0.0.2:7790") << "the name resolves to another relay all along";
  EXPECT_EQ(MatchResultSettlement::questionFor("bob")->relay, "127.0.0.1:7790");
  managerB->setRelayAddress("127.0.0.1:7790");
  const int asked = watchB->asked;
  bobsLinkBack();
  run(3);
  EXPECT_EQ(watchB->asked, asked + 1) << "the relay that made the match is asked";
  EXPECT_FALSE(MatchResultSettlement::questionFor("bob")) << "its word came";
  EXPECT_EQ(managerB->mePlayed(), 1);
  EXPECT_EQ(managerB->meWin(), 0) << "his loss, as ann counts his escape";
  EXPECT_EQ(static_cast<int64_t>(profile()->hintPoint()) + annGain, 10) << "the stake moved once";
}

// A start whose game closes before the relay answers its ask (or the ask's bound passes) has made its ask all the
// same: it counts toward the starts without an answer as it goes, so that kMaxQuestionAsks starts settle the match
// however soon each is closed. Before, a start closed within its ask counted for none, and the match waited on.
TEST_F(HeldMatchTest, AStartsAskCountsHoweverSoonTheGameIsClosedAfterIt) {
  playAndHoldBobs();
  if (HasFatalFailure()) return;
  // In play he was told that the match waits for the relay's word, and will be decided.
  EXPECT_EQ(screensB.alertMessage, AppGlobals::sharedAppGlobals()->getLocalizeString("mp_match_waits_for_server"));
  using Asking = MatchResultSettlement::Asking;
  for (uint32_t start = 1; start < MatchResultSettlement::kMaxQuestionAsks; ++start) {
    SCOPED_TRACE(start);
    MatchResultSettlement::askQuestion(*managerB, nullptr, Asking::AtStart);
    // The game is closed a second later, long before the ask's bound.
    run(1);
    const std::optional<MatchResultSettlement::PlayQuestion> asked = MatchResultSettlement::questionFor("bob");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->asks, start) << "counted as it was made";
  }
  // Their answers, had the games stayed, count them no more: the starts are told that the match waits.
  run(os::kMatchAskSeconds + 2);
  std::optional<MatchResultSettlement::PlayQuestion> waiting = MatchResultSettlement::questionFor("bob");
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->asks, MatchResultSettlement::kMaxQuestionAsks - 1);
  // The last start settles it without the relay's word: his give-up, as noted.
  std::optional<MatchResultSettlement::Told> told;
  MatchResultSettlement::askQuestion(
      *managerB, [&](const MatchResultSettlement::Told& counted) { told = counted; }, Asking::AtStart);
  run(os::kMatchAskSeconds + 2);
  ASSERT_TRUE(told && told->end);
  EXPECT_EQ(*told->end, match_rules::AnsweredEnd::GiveUp);
  EXPECT_EQ(told->why, MatchResultSettlement::Why::NoWord);
  EXPECT_FALSE(MatchResultSettlement::questionFor("bob"));
  EXPECT_EQ(managerB->mePlayed(), 1);
}

// Bob's game hosts the relay and is killed once it took ann's first solve: her link goes with it, her note holding
// nothing, and she asks the relay, which is away. Her game ends while she asks: the question of his going is kept all
// the same, and her next start asks the relay, back on its record: his going, her win by his escape, once.
TEST_F(HeldMatchTest, AStayerWithNothingNotedWhoseGameEndsWhileSheAsksAsksAgainAtHerNextStart) {
  watchLinks = true;
  play(2, 10);
  ASSERT_TRUE(ann && bob);
  solve(ann, 0);
  run(1);
  ASSERT_EQ(ann->notedEnd(), match_rules::Note::Nothing);
  watchA->relayGone = true;
  linkA->answerAsksWith(os::MatchStatus::Outcome::NoAnswer);
  linkB->holdSends(true);
  bob->removeFromParentAndCleanup(true);
  bob = nullptr;
  linkB->injectLinkLoss();
  run(5);
  ASSERT_TRUE(log.contains("Match: this side's link went; it asks the relay")) << "she asks";
  ann->removeFromParentAndCleanup(true);
  ann = nullptr;
  run(os::kMatchAskSeconds);
  const std::optional<MatchResultSettlement::PlayQuestion> held = MatchResultSettlement::questionFor("ann");
  ASSERT_TRUE(held && held->held && held->notedNothing);
  EXPECT_EQ(managerA->mePlayed(), 0);
  // Her next start (her manager stands for the restarted game's: the files are the same).
  linkA->answerAsksWith(std::nullopt);
  std::optional<MatchResultSettlement::Told> told;
  MatchResultSettlement::askQuestion(*managerA, [&](const MatchResultSettlement::Told& counted) { told = counted; });
  run(1);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->counted, MatchResultSettlement::Counted::Win);
  EXPECT_EQ(told->end, match_rules::AnsweredEnd::Escape);
  EXPECT_EQ(told->hints, 2);
  EXPECT_FALSE(MatchResultSettlement::questionFor("ann"));
  EXPECT_EQ(managerA->mePlayed(), 1);
  EXPECT_EQ(managerA->meWin(), 1);
}


// Ann's game hosts the relay. Bob's link is cut 70 s into play, past his share (his note: his give-up), and the relay
// that answers his ask in play does not know the match (her game hosts one that lost its record): without its word,
// the relay's absence is its host's to answer for, and bob counts nothing, his give-up with it; nothing is held.
TEST_F(HeldMatchTest, InPlayNoWordFromARelayTheOtherSideHostedCostsNothing) {
  annHostsRelay = true;
  play(2, 10);
  ASSERT_TRUE(ann && bob);
  EXPECT_EQ(managerA->matchHost(), os::MatchRelayHost::Me);
  ASSERT_EQ(managerB->matchHost(), os::MatchRelayHost::Partner);
  run(70 - elapsed(bob));
  ASSERT_EQ(bob->notedEnd(), match_rules::Note::GiveUp);
  linkB->answerAsksWith(os::MatchStatus::Outcome::Unknown);
  linkB->injectLinkLoss();
  run(os::kMatchAskSeconds + 2);
  EXPECT_EQ(managerB->mePlayed(), 0);
  EXPECT_FALSE(MatchResultSettlement::questionFor("bob"));
  EXPECT_FALSE(MatchResultSettlement::notedFor("bob"));
}

}  // namespace

namespace {

using namespace match_scene_test;

// Ann's game hosts the relay and stops answering 70 s into play, past her share: the relay in it counts her going when
// it runs again, and her game, asking it, counts her give-up. She is told why (her game stopped answering, not a
// server out of reach) and the hints it cost, as the same loss told at a later start says them.
TEST_F(HeldMatchTest, AHostWhoseGameStoppedAnsweringIsToldWhyAndWhatItCost) {
  // The English texts the game ships.
  fs::create_directories(bundleFile("en.lproj"));
  fs::copy_file(std::string(VARDLE_BUNDLE_DIR) + "/en.lproj/Localizable.strings",
                bundleFile("en.lproj/Localizable.strings"), fs::copy_options::overwrite_existing);
  AppGlobals::sharedAppGlobals()->setCurrentLanguage(0);
  annHostsRelay = true;
  play(2, 10);
  ASSERT_TRUE(ann && bob);
  run(70 - elapsed(ann));
  ASSERT_EQ(ann->notedEnd(), match_rules::Note::GiveUp);
  linkA->injectLinkLoss();
  run(5);
  EXPECT_EQ(managerA->mePlayed(), 1);
  EXPECT_EQ(managerA->meWin(), 0);
  EXPECT_EQ(managerB->meWin(), 1) << "bob counts her escape";
  ASSERT_FALSE(screensA.calls.empty());
  EXPECT_EQ(screensA.calls.back(), "alert You Lose");
  EXPECT_EQ(screensA.alertMessage, "Your game stopped answering, and the match server it runs counted that as you "
                                   "leaving the match, so you lose your stake. Hints lost: 2");
  // Her game closes before she has seen it: her next start tells it, as it was told.
  managerA->keepUnseenEnd();
  services.alerts.clear();
  RecordingMatchScreens screens;
  MatchManager* next = makeTestMatchManager(*linkA, screens, "ann");
  run(0.1);
  next->release();
  EXPECT_EQ(services.alerts, (std::vector<std::string>{"You Lose|Your game stopped answering, and the match server it "
                                                       "runs counted that as you leaving the match, so you lose your "
                                                       "stake. Hints lost: 2|OK"}));
}

}  // namespace
