// The bookkeeping of a finished match without its dialog: what goes into the match records by result, the level
// bonus, the hint bet settled on the hints held (unsigned counts that neither wrap below 0 nor above the top), and
// the match written as one whole: a process killed at any step of the writing leaves, after the next start, both
// the record and the hints with the match or neither, the player's save file with it once the player has signed in,
// and a start repeated does not apply it twice. A match given up is written the same way.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Match/GameServiceClient.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "Classes/Match/MatchRules.h"
#include "Classes/Match/MultiplayerResultHost.h"
#include "Classes/Storage/StorageController.h"
#include "Classes/Storage/StorageSecure.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/MainQueue.h"
#include "os/services/cloud/CloudContainer.h"
#include "os/services/gameservice/GameService.h"
#include "tests/Classes/Services/ServicesFixture.h"
#include "tests/Classes/Storage/StorageFixture.h"
#include "tests/Classes/Match/MatchRecordingFixture.h"
#include "tests/support/TestEnvironment.h"

namespace services_test {
namespace {

constexpr uint32_t kTop = std::numeric_limits<uint32_t>::max();
using R = MultiplayerResultHost::FightResult;

TEST(MatchHintSettlement, BetsAndBonusesMoveTheHintsHeldWithinTheirRange) {
  struct Case {
    const char* name;
    int32_t result, bet;
    uint32_t held;
    int32_t bonus;
    uint32_t after;
    bool rematch, notEnough;
  };
  const Case cases[] = {
      {"win, stake 3", R::kWin, 3, 5, 0, 8, true, false},
      {"win, no stake", R::kWin, 0, 5, 0, 5, true, false},
      {"escape wins the stake, no rematch", R::kFriendEscaped, 3, 2, 0, 5, false, false},
      {"draw keeps the stake", R::kDraw, 3, 3, 0, 3, true, false},
      {"draw, no stake", R::kDraw, 0, 0, 0, 0, true, false},
      {"loss, enough left", R::kLose, 3, 6, 0, 3, true, false},
      {"loss, too few left", R::kLose, 3, 5, 0, 2, false, true},
      {"loss uses up every hint", R::kLose, 3, 3, 0, 0, false, true},
      {"loss of more than held stops at 0", R::kLose, 3, 1, 0, 0, false, true},
      {"loss, no stake, none held", R::kLose, 0, 0, 0, 0, true, false},
      {"level bonus after a lost stake", R::kLose, 3, 3, 2, 2, false, true},
      {"level bonus with no stake", R::kWin, 0, 4, 3, 7, true, false},
      {"win at the top stops there", R::kWin, 3, kTop - 1, 0, kTop, true, false},
      {"bonus at the top stops there", R::kDraw, 0, kTop, 5, kTop, true, false},
      {"a negative bet moves nothing", R::kLose, -2, 4, 0, 4, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatchSettlement s;
    s.result = c.result;
    s.levelBonus = c.bonus;
    MatchResultSettlement::settleHints(s, c.bet, c.held);
    EXPECT_EQ(s.hintsBefore, c.held);
    EXPECT_EQ(s.hintsAfter, c.after);
    EXPECT_EQ(s.hintsChanged(), c.after != c.held);
    EXPECT_EQ(s.rematchEnabled, c.rematch);
    EXPECT_EQ(s.notEnoughHints, c.notEnough);
  }
}

TEST_F(MatchRecording, EachResultCountsAsPlayedAndOnlyTheWinnerGains) {
  // Level 1 wins 34 in a five-puzzle match; the opponent here is at level 2 (35).
  struct Case {
    int32_t result;
    int32_t wins, draws, gain, friendGain;
  };
  const Case cases[] = {
      {R::kWin, 1, 0, 34, 0}, {R::kFriendEscaped, 1, 0, 34, 0}, {R::kDraw, 0, 1, 0, 0}, {R::kLose, 0, 0, 0, 35}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    manager_->setFriendPlayerInfo(MPPlayerInfo{});
    manager_->setFriendExpRaw(150);
    manager_->setMeWin(0);
    manager_->setMeDraw(0);
    manager_->setMeExpRaw(10);
    const int32_t played = manager_->mePlayed();
    MatchSettlement s = MatchResultSettlement::recordMatch(*manager_, c.result);
    EXPECT_EQ(s.result, c.result);
    EXPECT_EQ(manager_->mePlayed(), played + 1);
    EXPECT_EQ(manager_->meWin(), c.wins);
    EXPECT_EQ(manager_->meDraw(), c.draws);
    EXPECT_EQ(s.gain, c.gain);
    EXPECT_EQ(s.friendGain, c.friendGain);
    EXPECT_EQ(manager_->meExpRaw(), 10 + c.gain);
    EXPECT_EQ(manager_->friendExpRaw(), 150 + c.friendGain);
    EXPECT_EQ(s.newLevel, 0);
    EXPECT_EQ(s.levelBonus, 0);
    storage_test::settle();
  }
}

TEST_F(MatchRecording, ALevelReachedBringsItsBonusOnce) {
  manager_->setMeExpRaw(99);  // one short of level 2
  MatchSettlement s = MatchResultSettlement::recordMatch(*manager_, R::kWin);
  EXPECT_EQ(manager_->meLevel(), 2);
  EXPECT_EQ(s.newLevel, 2);
  EXPECT_EQ(s.levelBonus, MatchManager::levelToHintBonusOfLevel(2));
  // A loss never raises the level.
  manager_->setMeExpRaw(99);
  s = MatchResultSettlement::recordMatch(*manager_, R::kLose);
  EXPECT_EQ(s.newLevel, 0);
  EXPECT_EQ(manager_->meExpRaw(), 99);
}

TEST_F(MatchRecording, TotalsAtTheTopSaturate) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  manager_->setMeExpRaw(kMax - 5);
  manager_->setMeWin(kMax);
  MatchResultSettlement::recordMatch(*manager_, R::kWin);
  EXPECT_EQ(manager_->meExpRaw(), kMax);
  EXPECT_EQ(manager_->meWin(), kMax);
  // A received opponent total may be anything.
  manager_->setFriendExpRaw(kMax - 1);
  MatchSettlement s = MatchResultSettlement::recordMatch(*manager_, R::kLose);
  EXPECT_GT(s.friendGain, 1);
  EXPECT_EQ(manager_->friendExpRaw(), kMax);
}

// Each case runs the settling of a won match with a bet of 2 (3 hints held) in a child process that kills itself
// right after one step, or once the writing has returned (before the save file was written, as when the game
// quits); the parent then starts the game state again from the files, finishes what is pending and signs the
// player in, which brings the record to the player's save file.
TEST_F(MatchRecording, AMatchKilledAtAnyStepOfItsWritingIsAppliedWholeOnceOrNotAtAll) {
  using Step = MatchResultSettlement::Step;
  struct Case {
    const char* name;
    std::optional<Step> killAfter;  // nothing: killed before the writing starts, or once it returned
    bool applied;
  };
  const Case cases[] = {
      {"killed before writing", std::nullopt, false},
      {"killed after the note", Step::NoteWritten, true},
      {"killed after the record", Step::RecordWritten, true},
      {"killed after the hints", Step::HintsWritten, true},
      {"killed after the note lost its hints", Step::HintsNoted, true},
      {"killed once the writing returned", std::nullopt, true},
  };
  signIn("ann");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Before the match: a fresh record and 3 hints, on disk, and no save file.
    os::removeFile(docs(MatchManager::kRecordFileName));
    os::removeFile(docs("vdms_multiplayer_ann.dat"));
    manager_->loadDataFromFile();
    PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile();
    ASSERT_NE(profile, nullptr);
    profile->setHintPoint(3);
    profile->updateDatabase();
    os::removeFile(docs(MatchResultSettlement::kPendingFileName));
    storage_test::settle();

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      MatchResultSettlement::setStepHook([&](Step step) {
        if (c.killAfter == step) raise(SIGKILL);
      });
      MatchSettlement s = MatchResultSettlement::recordMatch(*manager_, R::kWin);
      MatchResultSettlement::settleHints(s, 2, profile->hintPoint());
      if (!c.applied) raise(SIGKILL);
      MatchResultSettlement::commit(*manager_, s, profile);
      raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    // Two starts in a row: the first finishes what is pending, the second finds nothing more to do.
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE(start);
      startAgain("ann");
      EXPECT_EQ(manager_->meWin(), c.applied ? 1 : 0);
      EXPECT_EQ(manager_->mePlayed(), c.applied ? 1 : 0);
      EXPECT_EQ(manager_->mePlayerInfo().playedRaw, c.applied ? 1 : 0);
      EXPECT_EQ(manager_->meExpRaw(), c.applied ? 34 : 0);
      EXPECT_EQ(AppGlobals::sharedAppGlobals()->currentProfile()->hintPoint(), c.applied ? 5u : 3u);
      if (c.applied) {
        EXPECT_EQ(playedInSaveFile("ann"), 1);
      }
      EXPECT_FALSE(os::fileExists(docs(MatchResultSettlement::kPendingFileName)));
    }
  }
}

// Giving up: one more match played and the stake lost, in the local record, the hints and the save file, with the
// note gone once the save file has it; a start after a kill right after the hints finishes it the same way.
TEST_F(MatchRecording, AMatchGivenUpIsWrittenWholeAtOnceWithItsStake) {
  using Step = MatchResultSettlement::Step;
  signIn("ann");
  PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile();
  ASSERT_NE(profile, nullptr);
  profile->setHintPoint(3);
  profile->updateDatabase();
  manager_->setMeWin(2);

  std::vector<Step> steps;
  MatchResultSettlement::setStepHook([&](Step step) { steps.push_back(step); });
  MatchSettlement s = MatchResultSettlement::recordGiveUp(*manager_);
  MatchResultSettlement::settleHints(s, 2, profile->hintPoint());
  MatchResultSettlement::commit(*manager_, s, profile);
  // The note says the hints are written once their files are done, before its entry goes.
  ASSERT_TRUE(storage_test::pumpUntil([&] { return std::count(steps.begin(), steps.end(), Step::HintsNoted) > 0; }));
  const auto noted = std::find(steps.begin(), steps.end(), Step::HintsNoted);
  EXPECT_EQ(std::find(steps.begin(), noted, Step::NoteRemoved), noted);
  EXPECT_TRUE(std::all_of(noted + 1, steps.end(), [](Step step) { return step == Step::NoteRemoved; }));
  manager_->loadDataFromFile();
  EXPECT_EQ(manager_->mePlayed(), 1);
  EXPECT_EQ(manager_->meWin(), 2);
  EXPECT_EQ(manager_->meExpRaw(), 0);
  EXPECT_EQ(profile->hintPoint(), 1u);
  storage_test::settle();
  EXPECT_EQ(steps.back(), Step::NoteRemoved);
  EXPECT_EQ(playedInSaveFile("ann"), 1);
  EXPECT_FALSE(os::fileExists(docs(MatchResultSettlement::kPendingFileName)));
  MatchResultSettlement::setStepHook(nullptr);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    MatchResultSettlement::setStepHook([](Step step) {
      if (step == Step::HintsWritten) raise(SIGKILL);
    });
    MatchSettlement again = MatchResultSettlement::recordGiveUp(*manager_);
    MatchResultSettlement::settleHints(again, 1, profile->hintPoint());
    MatchResultSettlement::commit(*manager_, again, profile);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  startAgain("ann");
  EXPECT_EQ(manager_->mePlayed(), 2);
  EXPECT_EQ(AppGlobals::sharedAppGlobals()->currentProfile()->hintPoint(), 0u);
  EXPECT_EQ(playedInSaveFile("ann"), 2);
  EXPECT_FALSE(os::fileExists(docs(MatchResultSettlement::kPendingFileName)));
}

// A match in play is noted as what this side would record if it went now, by the rule of a match's end (bet 2 of 3
// hints; 5 puzzles in 300 s, an escape threshold of 60 s): nothing until the relay may hear it with the escape due
// (its clock within the margin of 60 s, or the opponent's first solve seen), its give-up from then on, and its result once that is
// what both sides judge (the answer to its GameSolved came). A game killed in play counts at its next start what its
// opponent counted, once. Each case plays the match in a child process killed at one point (the note updated twice
// there, as on two frames); the parent starts twice from the files and signs the player in.
TEST_F(MatchRecording, AMatchKilledInPlayCountsAtTheNextStartWhatItsNoteHoldsOnce) {
  MPPuzzles set;
  set.puzzleCount = 5;
  set.time = 300;
  ASSERT_EQ(match_rules::escapeThreshold(set), 60.0f);
  using Counted = MatchResultSettlement::Counted;
  struct Case {
    const char* name;
    match_rules::OwnPlay own;  // what this side had sent and taken by the kill
    int32_t result;            // its fight result, for a result noted
    std::function<void(MatchManager&, PlayerProfile*)> then;  // what else happened before the kill
    int32_t played, wins, draws;
    uint32_t hints;
    Counted told;  // what the next start tells the player it counted
  };
  using match_rules::OwnPlay;
  auto nothing = [](MatchManager&, PlayerProfile*) {};
  auto win = [](MatchManager& manager, PlayerProfile* profile) {
    MatchSettlement s = MatchResultSettlement::recordMatch(manager, R::kWin);
    MatchResultSettlement::settleHints(s, 2, profile->hintPoint());
    MatchResultSettlement::commit(manager, s, profile);
  };
  const Case cases[] = {
      {"killed early, nothing told", OwnPlay{false, false, false, false, {20, 0}}, 0, nothing, 0, 0, 0, 3, Counted::Nothing},
      {"killed short of the threshold by more than the margin", OwnPlay{false, false, false, false, {59.4f, 0}}, 0,
       nothing, 0, 0, 0, 3, Counted::Nothing},
      {"killed within the margin of the threshold", OwnPlay{false, false, false, false, {59.6f, 0}}, 0, nothing, 1, 0,
       0, 1, Counted::Loss},
      {"killed past the threshold", OwnPlay{false, false, false, false, {60.1f, 0}}, 0, nothing, 1, 0, 0, 1, Counted::Loss},
      {"killed early, after the opponent's first solve", OwnPlay{false, false, false, false, {20, 1}}, 0, nothing, 1,
       0, 0, 1, Counted::Loss},
      {"killed while its give-up waits for the stored record", OwnPlay{false, false, false, false, {61, 0}}, 0,
       [](MatchManager& manager, PlayerProfile*) { MatchResultSettlement::giveUp(manager, 2); }, 1, 0, 0, 1, Counted::Loss},
      {"killed after the opponent went with no result", OwnPlay{false, false, false, false, {61, 0}}, 0,
       [](MatchManager& manager, PlayerProfile*) { MatchResultSettlement::withdrawPlaying(manager); }, 0, 0, 0, 3, Counted::Nothing},
      {"killed after its win was written", OwnPlay{false, false, false, false, {20, 1}}, 0, win, 1, 1, 0, 5, Counted::Nothing},
      {"killed after the answer to its GameSolved, before the dialog", OwnPlay{false, true, true, false, {61, 1}},
       R::kWin, nothing, 1, 1, 0, 5, Counted::Win},
      {"killed right after its early GameSolved went", OwnPlay{false, true, false, false, {20, 0}}, R::kWin, nothing,
       1, 1, 0, 5, Counted::Win},
      {"killed right after a late GameSolved went", OwnPlay{false, true, false, false, {61, 1}}, R::kWin, nothing, 1,
       0, 0, 1, Counted::Loss},
      {"killed after the answer judged a draw, before the dialog", OwnPlay{false, true, true, true, {61, 1}},
       R::kDraw, nothing, 1, 0, 1, 3, Counted::Draw},
      {"killed with both ends crossing, its own perhaps not taken", OwnPlay{false, true, false, true, {61, 1}},
       R::kDraw, nothing, 1, 0, 0, 1, Counted::Loss},
  };
  signIn("ann");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::removeFile(docs(MatchManager::kRecordFileName));
    os::removeFile(docs("vdms_multiplayer_ann.dat"));
    os::removeFile(docs(MatchResultSettlement::kPendingFileName));
    manager_->loadDataFromFile();
    setHints(3);
    inAChildKilledAfter([&] {
      PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile();
      PlayingNote note;
      note.open();
      note.update(*manager_, 2, profile, match_rules::playingNote(OwnPlay{}, set), 0);  // the start
      // Two frames at the point of the kill: what is noted is not noted again.
      for (int frame = 0; frame < 2; ++frame)
        note.update(*manager_, 2, profile, match_rules::playingNote(c.own, set), c.result);
      c.then(*manager_, profile);
    });
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE(start);
      Counted told = Counted::Nothing;
      startAgain("ann", &told);
      EXPECT_EQ(told, start == 1 ? c.told : Counted::Nothing);
      EXPECT_EQ(manager_->mePlayed(), c.played);
      EXPECT_EQ(manager_->mePlayerInfo().playedRaw, c.played);
      EXPECT_EQ(manager_->meWin(), c.wins);
      EXPECT_EQ(manager_->meDraw(), c.draws);
      EXPECT_EQ(hints(), c.hints);
      if (c.played > 0) {
        EXPECT_EQ(playedInSaveFile("ann"), c.played);
      }
      EXPECT_FALSE(noteLeft());
    }
  }
}

// A match held with its give-up (its own link gone, no word from the relay) keeps its entry and its question, by the
// relay's id of the match, whatever a later match of the run does with the note: noting in play, its question kept
// or dropped, its note taken back, its win committed and saved. Settled then without the relay's word, its give-up
// counts on top of the later match.
TEST_F(MatchRecording, AHeldMatchIsNeverWrittenOverByAnotherMatchAndCountsOnTopOfIt) {
  signIn("ann");
  setHints(3);
  PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile();
  manager_->matchServiceFound(os::MatchPeer{"bob", "Bob", {}, 7}, 5);
  MatchResultSettlement::notePlaying(*manager_, 2, profile);
  MatchResultSettlement::PlayQuestion question;
  question.match = 7;
  question.bet = 2;
  question.puzzleCount = 5;
  question.time = 300;
  question.relay = manager_->relayAddress();
  MatchResultSettlement::noteQuestion(*manager_, question);
  MatchResultSettlement::holdPlaying(*manager_);
  manager_->disconnect();

  // A later match, begun past the settling every search makes first.
  manager_->matchServiceFound(os::MatchPeer{"bob", "Bob", {}, 8}, 5);
  ASSERT_EQ(manager_->matchId(), 8u);
  MatchResultSettlement::notePlaying(*manager_, 2, profile, R::kWin);
  question.match = 8;
  MatchResultSettlement::noteQuestion(*manager_, question);
  MatchResultSettlement::noteQuestion(*manager_, std::nullopt);
  MatchResultSettlement::withdrawPlaying(*manager_);
  MatchResultSettlement::notePlaying(*manager_, 2, profile, R::kWin);
  MatchSettlement s = MatchResultSettlement::recordMatch(*manager_, R::kWin);
  MatchResultSettlement::settleHints(s, 2, profile->hintPoint());
  MatchResultSettlement::commit(*manager_, s, profile);
  storage_test::settle();
  EXPECT_EQ(manager_->mePlayed(), 1);
  EXPECT_EQ(hints(), 5u);
  std::optional<MatchResultSettlement::PlayQuestion> held = MatchResultSettlement::questionFor("ann");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->match, 7u);
  EXPECT_TRUE(held->held);
  std::optional<MatchResultSettlement::Noted> noted = MatchResultSettlement::notedFor("ann");
  ASSERT_TRUE(noted);
  EXPECT_EQ(noted->record.played, 1);
  EXPECT_EQ(noted->record.win, 0);
  EXPECT_EQ(noted->hintsBefore, 3u);
  EXPECT_EQ(noted->hintsAfter, 1u);

  MatchResultSettlement::askQuestion(*manager_, nullptr, MatchResultSettlement::Asking::NoWord);
  storage_test::settle();
  EXPECT_FALSE(MatchResultSettlement::questionFor("ann"));
  EXPECT_EQ(manager_->mePlayed(), 2);
  EXPECT_EQ(manager_->meWin(), 1);
  EXPECT_EQ(hints(), 3u);
  EXPECT_EQ(playedInSaveFile("ann"), 2);
  EXPECT_FALSE(noteLeft());
}

// A heard-at of 0 is a relay that did not say when it heard a side on its match clock, never one that heard it at
// MATCHED: the side's going is read from how long before the answer the relay last heard it, as before, for the side
// that went and for the side that stayed alike, whatever starts the relay told. Both here went (or stayed) at 70 s of
// a 60 s share, and the relay told both sides both starts.
TEST(MatchJudgement, AHeardAtOf0IsNoWordOfWhenTheRelayHeardASide) {
  using Outcome = os::MatchStatus::Outcome;
  MatchResultSettlement::PlayQuestion q;
  q.match = 7;
  q.puzzleCount = 5;
  q.time = 300;
  q.startedAt = 1000;
  q.playOffset = 0;
  q.relay = "127.0.0.1:7790";
  q.side.own = {false, false, false, false, {70, 0}};
  for (Outcome outcome : {Outcome::PartnerStayed, Outcome::PartnerWent}) {
    SCOPED_TRACE(outcome == Outcome::PartnerStayed ? "this side went" : "the other went");
    os::MatchStatus status;
    status.outcome = outcome;
    status.match = 7;
    status.relay = q.relay;
    // Each last heard 30 s before the answer, which came 100 s into this side's match: at 70 s.
    status.endedMs = 20000;
    status.mine.heardMs = status.partner.heardMs = 10000;
    status.mine.way = status.partner.way = os::MatchDepartureWay::Silent;
    status.starts = os::MatchStarts{7000, 6500, true, true};
    const MatchResultSettlement::Judgement judged =
        MatchResultSettlement::judgeAnswer(q, status, MatchResultSettlement::Asking::AtStart, false, 1100);
    EXPECT_EQ(judged.end, outcome == Outcome::PartnerStayed ? match_rules::AnsweredEnd::GiveUp
                                                            : match_rules::AnsweredEnd::Escape);
  }
}

// The one judgement of a question, apart from any manager or file: the relay's word where it gave one, else the note
// as noted as far as it cannot favour its holder; a relay started anew ends a held match for nobody, and only the
// relay that made the match has a word about it. The set: 5 puzzles in 300 s (its share 60 s).
TEST(MatchJudgement, EachAnswerCountsWhatTheRulesSay) {
  using End = match_rules::AnsweredEnd;
  using Outcome = os::MatchStatus::Outcome;
  using Asking = MatchResultSettlement::Asking;
  using Why = MatchResultSettlement::Why;
  using Q = MatchResultSettlement::PlayQuestion;
  auto question = [](bool result, int32_t fight, match_rules::OwnPlay own) {
    Q q;
    q.match = 7;
    q.bet = 2;
    q.puzzleCount = 5;
    q.time = 300;
    q.startedAt = 1000;
    q.playOffset = 0;
    q.relay = "127.0.0.1:7790";
    q.notedResult = result;
    q.result = fight;
    q.side.own = own;
    return q;
  };
  auto answer = [](Outcome outcome, uint32_t ownHeardAtMs = 0) {
    os::MatchStatus status;
    status.outcome = outcome;
    status.match = 7;
    status.mine.heardAtMs = ownHeardAtMs;
    status.mine.way = os::MatchDepartureWay::Silent;
    return status;
  };
  const match_rules::OwnPlay answeredDraw{false, true, true, true, {200, 1}};
  const match_rules::OwnPlay late{false, false, false, false, {70, 0}};
  Q held = question(false, 0, late);
  held.held = true;
  Q deafBeforeTheShare = held;
  deafBeforeTheShare.lastExchange = Q::LastExchange{match_rules::Note::Nothing, 0, {false, false, false, false, {55, 0}}};
  Q judged = question(true, match_rules::kResultWinByEscape, late);
  judged.judged = End::Escape;
  Q heldOfNoKnownRelay = held;
  heldOfNoKnownRelay.relay.clear();
  // Its sign of life (record 4) said 60.1 s on its frame clock; the relay's word of when it last heard it reads 59.3 s
  // on the match's own time: the other side, which took that sign of life, counts the escape.
  Q toldPastTheShare = question(false, 0, {false, false, false, false, {60.1f, 0}});
  toldPastTheShare.side.sentSign = {60.1f, 0};
  toldPastTheShare.side.signRecord = 4;
  os::MatchStatus signTaken = answer(Outcome::PartnerStayed, 59300);
  signTaken.mine.taken = 4;
  Q lastAsk = question(false, 0, late);
  lastAsk.asks = MatchResultSettlement::kMaxQuestionAsks - 1;
  const struct Case {
    const char* name;
    Q question;
    os::MatchStatus status;
    Asking asking;
    bool otherRelay;
    std::optional<End> end;  // none: the question waits
    int32_t result;
    Why why;
    bool countsAsAsk;
  } cases[] = {
      {"the relay's word keeps the draw noted", question(true, match_rules::kResultDraw, answeredDraw),
       answer(Outcome::PartnerStayed, 200000), Asking::AtStart, false, End::Result, match_rules::kResultDraw,
       Why::RelayWord, false},
      {"its sign of life past the share taken, read on another clock as before it: its give-up", toldPastTheShare,
       signTaken, Asking::AtStart, false, End::GiveUp, 0, Why::RelayWord, false},
      {"a relay that does not know the match: a match cut off in play counts as noted", question(false, 0, late),
       answer(Outcome::Unknown), Asking::AtStart, false, End::GiveUp, 0, Why::NoWord, false},
      {"a relay that does not know the match (a stranger on its address): a held match counts as noted", held,
       answer(Outcome::Unknown), Asking::AtStart, false, End::GiveUp, 0, Why::NoWord, false},
      {"in play as the relay went: a held match counts nothing", held, answer(Outcome::RelayEnded),
       Asking::AtStart, false, End::Nothing, 0, Why::RelayAway, false},
      {"in play as the relay went: a match cut off in play counts nothing", question(false, 0, late),
       answer(Outcome::RelayEnded), Asking::AtStart, false, End::Nothing, 0, Why::RelayAway, false},
      {"no relay known to have made a held match: the note at once, whatever a relay says", heldOfNoKnownRelay,
       answer(Outcome::Unknown), Asking::AtStart, false, End::GiveUp, 0, Why::NoWord, false},
      {"another relay's word about a held match is none: before a new match, the note", held,
       answer(Outcome::Unknown), Asking::BeforeMatch, true, End::GiveUp, 0, Why::NoWord, false},
      {"no answer at a start: it waits, one ask counted", question(false, 0, late), answer(Outcome::NoAnswer),
       Asking::AtStart, false, std::nullopt, 0, Why::RelayWord, true},
      {"no answer at the last start that asks: the note", lastAsk, answer(Outcome::NoAnswer), Asking::AtStart, false,
       End::GiveUp, 0, Why::NoWord, false},
      {"no answer in the run: it waits, no ask counted", question(false, 0, late), answer(Outcome::NoAnswer),
       Asking::InRun, false, std::nullopt, 0, Why::RelayWord, false},
      {"forgotten: the give-up noted after the link last heard the relay counts", deafBeforeTheShare,
       answer(Outcome::Forgotten), Asking::AtStart, false, End::GiveUp, 0, Why::NoWord, false},
      {"no word: a win whose final was never answered is the give-up past the share",
       question(true, match_rules::kResultWin, {false, true, false, false, {61, 0}}), answer(Outcome::NoAnswer),
       Asking::NoWord, false, End::GiveUp, match_rules::kResultWin, Why::NoWord, false},
      {"an end judged before counts without the relay", judged, answer(Outcome::NoAnswer), Asking::AtStart, true,
       End::Escape, match_rules::kResultWinByEscape, Why::Saved, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MatchResultSettlement::Judgement j =
        MatchResultSettlement::judgeAnswer(c.question, c.status, c.asking, c.otherRelay, 5000);
    EXPECT_EQ(j.end, c.end);
    EXPECT_EQ(j.countsAsAsk, c.countsAsAsk);
    if (!c.end) continue;
    EXPECT_EQ(j.why, c.why);
    if (*c.end == End::Result || *c.end == End::Escape) {
      EXPECT_EQ(j.result, c.result);
    }
  }
}

// A judgement is written before anything else of it: the judged end in the question, then the note, then the question
// goes, then the record and the hints. Ann's match is held with her win noted (her final sent, never answered) at 61 s
// of a 300 s set; settled without the relay's word it counts her give-up (her final never taken, her share passed).
// A kill after any write of that judgement leaves a next start that counts the give-up, once, never the win noted in
// play; the relay is never asked again (the judgement is made).
TEST_F(MatchRecording, AJudgementKilledAtAnyOfItsWritesCountsAtTheNextStartAsJudged) {
  using Step = MatchResultSettlement::Step;
  const std::optional<Step> kills[] = {Step::QuestionJudged, Step::NoteWritten, Step::QuestionDropped,
                                       Step::RecordWritten,  Step::HintsWritten, Step::HintsNoted,
                                       std::nullopt};
  signIn("ann");
  for (const std::optional<Step>& kill : kills) {
    SCOPED_TRACE(kill ? static_cast<int>(*kill) : -1);
    beforeAnnsMatch();
    inAChildKilledAfter([&] {
      PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile();
      manager_->matchServiceFound(os::MatchPeer{"bob", "Bob", {}, 7}, 5);
      MatchResultSettlement::notePlaying(*manager_, 2, profile, R::kWin);
      MatchResultSettlement::PlayQuestion question;
      question.match = 7;
      question.bet = 2;
      question.result = R::kWin;
      question.notedResult = true;
      question.side.own = {false, true, false, false, {61, 0}};
      question.puzzleCount = 5;
      question.time = 300;
      question.relay = manager_->relayIdentity();
      MatchResultSettlement::noteQuestion(*manager_, question);
      MatchResultSettlement::holdPlaying(*manager_);
      manager_->disconnect();
      MatchResultSettlement::setStepHook([kill](Step at) {
        if (at == kill) raise(SIGKILL);
      });
      MatchResultSettlement::askQuestion(*manager_, nullptr, MatchResultSettlement::Asking::NoWord);
      // The judgement runs on the main queue (the child has no other thread).
      for (int turn = 0; turn < 10; ++turn) os::MainQueue::shared().runPending();
    });
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE(start);
      startAgain("ann");
      for (int turn = 0; turn < 20 && MatchResultSettlement::questionFor("ann"); ++turn) storage_test::settle();
      EXPECT_FALSE(MatchResultSettlement::questionFor("ann")) << "counted without asking again";
      EXPECT_EQ(manager_->mePlayed(), 1);
      EXPECT_EQ(manager_->meWin(), 0) << "the give-up judged, not the win noted in play";
      EXPECT_EQ(hints(), 1u);
      EXPECT_EQ(playedInSaveFile("ann"), 1);
      EXPECT_FALSE(noteLeft());
    }
  }
}

// A match that ends without a count gives the note back what it held before it: here a win that has not reached
// the save file yet, which then goes there as before.
TEST_F(MatchRecording, AMatchEndedWithoutACountLeavesTheEarlierMatchNoted) {
  signIn("ann");
  setHints(3);
  PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile();
  MatchSettlement s = MatchResultSettlement::recordMatch(*manager_, R::kWin);
  MatchResultSettlement::settleHints(s, 2, profile->hintPoint());
  MatchResultSettlement::commit(*manager_, s, profile);
  ASSERT_TRUE(noteLeft()) << "the win is on its way to the save file";
  MatchResultSettlement::notePlaying(*manager_, 2, profile);
  MatchResultSettlement::withdrawPlaying(*manager_);
  EXPECT_TRUE(noteLeft());
  MatchResultSettlement::withdrawPlaying(*manager_);  // nothing more to take back
  EXPECT_TRUE(noteLeft());
  storage_test::settle();
  EXPECT_FALSE(noteLeft());
  std::optional<MPPlayerInfo> saved = savedRecord("ann");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->played, 1);
  EXPECT_EQ(saved->win, 1);
  EXPECT_EQ(hints(), 5u);
}

// Two devices of one player on one container. A give-up killed before the stored record has come leaves nothing
// of itself. Then, while this device plays, the other stores two more matches: a match given up here counts on
// top of them, in the save file and here, and takes the stake once.
TEST_F(MatchRecording, AGiveUpCountsOnTopOfWhatAnotherDeviceStored) {
  useContainer();
  startAgain("ann");
  setHints(3);
  MPPlayerInfo ahead;
  ahead.win = 2;
  ahead.played = ahead.playedRaw = 5;
  ahead.expRaw = 68;
  anotherDeviceSaves("ann", ahead);

  inAChildKilledAfter([&] { MatchResultSettlement::giveUp(*manager_, 2); });
  startAgain("ann");
  EXPECT_EQ(manager_->mePlayed(), 5);
  EXPECT_EQ(hints(), 3u);
  EXPECT_EQ(playedInSaveFile("ann"), 5);

  ahead.win = 3;
  ahead.played = ahead.playedRaw = 7;
  anotherDeviceSaves("ann", ahead);
  MatchResultSettlement::giveUp(*manager_, 2);
  storage_test::settle();
  std::optional<MPPlayerInfo> saved = savedRecord("ann");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->played, 8);
  EXPECT_EQ(saved->playedRaw, 8);
  EXPECT_EQ(saved->win, 3);
  EXPECT_EQ(saved->expRaw, 68);
  EXPECT_EQ(manager_->mePlayed(), 8);
  EXPECT_EQ(hints(), 1u);
  EXPECT_FALSE(noteLeft());
}

// One device, two players. Ann's won match (a stake of 2) is cut off before it reached her save file; the next
// start signs in bob, who gives up a match of his own. Bob's record and save file hold his match only, and ann's
// waits for her: the start she signs in at brings it to her save file, and only then is nothing left pending.
TEST_F(MatchRecording, AMatchCutOffWaitsForThePlayerWhoPlayedIt) {
  signIn("ann");
  setHints(3);
  winKilledAfter(MatchResultSettlement::Step::HintsNoted);

  startAgain("bob");
  EXPECT_EQ(manager_->mePlayed(), 0);
  EXPECT_EQ(hints(), 5u) << "the hints are this device's";
  EXPECT_TRUE(noteLeft());
  MatchResultSettlement::giveUp(*manager_, 1);
  storage_test::settle();
  std::optional<MPPlayerInfo> bobs = savedRecord("bob");
  ASSERT_TRUE(bobs);
  EXPECT_EQ(bobs->played, 1);
  EXPECT_EQ(bobs->win, 0);
  EXPECT_EQ(bobs->expRaw, 0);
  EXPECT_TRUE(noteLeft());

  startAgain("ann");
  std::optional<MPPlayerInfo> anns = savedRecord("ann");
  ASSERT_TRUE(anns);
  EXPECT_EQ(anns->played, 1);
  EXPECT_EQ(anns->win, 1);
  EXPECT_EQ(anns->expRaw, 34);
  EXPECT_EQ(manager_->meWin(), 1);
  EXPECT_EQ(hints(), 4u);
  EXPECT_FALSE(noteLeft());
  startAgain("bob");
  EXPECT_EQ(manager_->mePlayed(), 1);
  EXPECT_EQ(manager_->meWin(), 0);
}

// A note from before notes named their player (format 1: the record and the hints) belongs to the player of the
// local record file it was written beside, whoever signs in first.
TEST_F(MatchRecording, ANoteWithoutItsPlayerGoesToThePlayerOfTheLocalRecord) {
  signIn("ann");
  MPPlayerInfo record;
  record.win = 1;
  record.played = record.playedRaw = 4;
  record.expRaw = 34;
  std::vector<uint8_t> note = {1, 0, 0, 0};
  MPPlayerInfo::Bytes info = record.encode();
  note.insert(note.end(), info.begin(), info.end());
  note.resize(note.size() + 12, 0);  // no profile, no hints to move
  writeDocs(MatchResultSettlement::kPendingFileName, StorageSecure::encodeWithData(note));

  startAgain("bob");
  EXPECT_EQ(manager_->mePlayed(), 0);
  EXPECT_LE(playedInSaveFile("bob"), 0);
  EXPECT_TRUE(noteLeft());
  startAgain("ann");
  EXPECT_EQ(playedInSaveFile("ann"), 4);
  EXPECT_EQ(manager_->meWin(), 1);
  EXPECT_FALSE(noteLeft());
}

// The quit waits a little for a match record on its way to the save file. Here another process holds the
// container when the quit gives up a match: the wait ends at its bound and says so, the give-up counts on the
// record this game has (the local record, the hints, the note); once the container is free the save goes on and
// the note goes.
TEST_F(MatchRecording, TheQuitWaitsForTheSaveFileOnlySoLong) {
  useContainer();
  startAgain("ann");
  setHints(3);
  EXPECT_TRUE(MatchResultSettlement::finishBeforeQuit(2)) << "nothing to wait for";
  const std::string lockPath = container_.str() + "/" + os::CloudContainer::kLockName;
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  MatchResultSettlement::giveUp(*manager_, 1);
  {
    vardle::test::LogCapture log;
    EXPECT_FALSE(MatchResultSettlement::finishBeforeQuit(0.2));
    EXPECT_TRUE(log.contains("did not reach the save file within 0.2 s")) << ::testing::PrintToString(log.lines());
  }
  EXPECT_EQ(manager_->mePlayed(), 1);
  EXPECT_EQ(hints(), 2u);
  EXPECT_TRUE(noteLeft());
  ::close(lock);
  EXPECT_TRUE(MatchResultSettlement::finishBeforeQuit(vardle::test::kHungRunSeconds));
  EXPECT_EQ(playedInSaveFile("ann"), 1);
  EXPECT_EQ(manager_->mePlayed(), 1);
  EXPECT_EQ(hints(), 2u);
  EXPECT_FALSE(noteLeft());
}

// A note that is not one is damaged: kept aside (each copy under its own name), never removed, and changes nothing.
TEST_F(MatchRecording, ANoteThatIsNotOneIsKeptAsideAndChangesNothing) {
  PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile();
  ASSERT_NE(profile, nullptr);
  profile->setHintPoint(3);
  const std::vector<uint8_t> damaged[] = {
      {1, 2, 3},                                                // not sealed
      StorageSecure::encodeWithData(std::vector<uint8_t>(35)),  // sealed, one byte short
      StorageSecure::encodeWithData(std::vector<uint8_t>(36)),  // sealed, of no known format
  };
  int copy = 0;
  for (const std::vector<uint8_t>& bytes : damaged) {
    writeDocs(MatchResultSettlement::kPendingFileName, bytes);
    EXPECT_FALSE(MatchResultSettlement::recoverPending(*manager_, profile));
    EXPECT_EQ(manager_->mePlayed(), 0);
    EXPECT_EQ(profile->hintPoint(), 3u);
    EXPECT_FALSE(os::fileExists(docs(MatchResultSettlement::kPendingFileName)));
    const std::string kept = docs(MatchResultSettlement::kPendingFileName) + ".damaged" +
                             (++copy == 1 ? "" : "-" + std::to_string(copy));
    std::vector<uint8_t> held;
    EXPECT_TRUE(os::readFile(kept, held));
    EXPECT_EQ(held, bytes) << "kept whole";
  }
}

// A note whose settled form cannot be written (the disk full): read again as it was, it would move the hints a
// second time once they are back at the count it moves them from, so it is kept aside whole, never removed, and
// the match pays once. Here a run was killed right after the hints of a won match were written (3 -> 5); the
// player then spends 2 of them.
TEST_F(MatchRecording, ANoteThatCannotBeWrittenAgainIsKeptAsideAndPaysOnce) {
  signIn("ann");
  setHints(3);
  winKilledAfter(MatchResultSettlement::Step::HintsWritten);
  std::vector<uint8_t> note;
  ASSERT_TRUE(os::readFile(docs(MatchResultSettlement::kPendingFileName), note));
  storage_test::settle();
  restart();
  MatchManager::purgeSharedManager();
  GameServiceClient::purgeSharedClient();
  StorageController::purgeSharedStorageController();
  manager_ = MatchManager::sharedManager();
  ASSERT_EQ(hints(), 5u);
  {
    // No file of this process grows by a byte meanwhile; a rename still works.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit full = limit;
    limit.rlim_cur = 0;
    sighandler_t before = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    MatchResultSettlement::recoverPending(*manager_, AppGlobals::sharedAppGlobals()->currentProfile());
    setrlimit(RLIMIT_FSIZE, &full);
    signal(SIGXFSZ, before);
  }
  std::vector<uint8_t> kept;
  EXPECT_TRUE(os::readFile(docs(MatchResultSettlement::kPendingFileName) + ".damaged", kept));
  EXPECT_EQ(kept, note) << "kept whole";
  EXPECT_FALSE(noteLeft());
  setHints(3);
  startAgain("ann");
  EXPECT_EQ(hints(), 3u) << "paid once";
  EXPECT_EQ(manager_->mePlayed(), 1);
  EXPECT_EQ(manager_->meWin(), 1);
}

}  // namespace
}  // namespace services_test
