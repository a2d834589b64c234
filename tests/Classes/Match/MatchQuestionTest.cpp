// The held match's question settled: what the judged end counts, as noted in play or on the record and the hints as
// they are now, and which relay's word it takes.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "Classes/Match/MatchRules.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/MainQueue.h"
#include "tests/Classes/Match/MatchRecordingFixture.h"

namespace services_test {
namespace {

using R = MultiplayerResultHost::FightResult;
using End = match_rules::AnsweredEnd;
using Counted = MatchResultSettlement::Counted;
using Asking = MatchResultSettlement::Asking;

class MatchQuestionTest : public MatchRecording {
 protected:
  // Ann's match 7 (5 puzzles in 300 s, a stake of 2 of her 3 hints), held at 70 s of play with `noted` in her note
  // (her give-up, or her result) and `judged` in her question where given.
  void holdMatch(int32_t noted, std::optional<End> judged) {
    beforeAnnsMatch();
    PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile();
    manager_->matchServiceFound(os::MatchPeer{"bob", "Bob", {}, 7}, 5);
    MatchResultSettlement::notePlaying(*manager_, 2, profile, noted);
    MatchResultSettlement::PlayQuestion question;
    question.match = 7;
    question.bet = 2;
    question.puzzleCount = 5;
    question.time = 300;
    question.result = noted;
    question.notedResult = noted != match_rules::kResultLoss;
    question.side.own = match_rules::OwnPlay{false, noted != match_rules::kResultLoss, false, false, {70, 1}};
    question.relay = "127.0.0.1:7790";
    question.judged = judged;
    MatchResultSettlement::noteQuestion(*manager_, question);
    MatchResultSettlement::holdPlaying(*manager_);
    manager_->disconnect();
  }
  MatchResultSettlement::Told settle(Asking asking = Asking::NoWord, const os::MatchStatus& status = {}) {
    const MatchResultSettlement::Told told =
        MatchResultSettlement::settleAnswer(*manager_, "ann", 7, status, asking, false);
    storage_test::settle();
    return told;
  }
  // Ann's match 7 (5 puzzles in 300 s, a stake of 2), held 20 s into play with nothing noted: her link went, the
  // relay gave no answer, and bob's going could still count for her (her first solve was her third record).
  void holdNothingNoted() {
    manager_->matchServiceFound(os::MatchPeer{"bob", "Bob", {}, 7}, 5);
    MatchResultSettlement::PlayQuestion question;
    question.match = 7;
    question.bet = 2;
    question.puzzleCount = 5;
    question.time = 300;
    question.side.own.told = {20, 0};
    question.side.firstSolveRecord = 3;
    question.relay = "127.0.0.1:7790";
    question.playOffset = 1;
    question.notedResult = true;  // the hold says what is noted: nothing
    MatchResultSettlement::holdPlaying(*manager_, question);
    manager_->disconnect();
  }
  // The relay's word that bob went first, 15 s into play on its clock, his link having acknowledged `acknowledged`
  // of her records.
  static os::MatchStatus bobWent(uint32_t acknowledged) {
    os::MatchStatus status;
    status.outcome = os::MatchStatus::Outcome::PartnerWent;
    status.match = 7;
    status.partner.way = os::MatchDepartureWay::Silent;
    status.partner.heardAtMs = 16000;
    status.partner.acknowledged = acknowledged;
    status.mine.heardAtMs = 21000;
    return status;
  }
};

// A match held with nothing noted counts what the relay's word of the other's going gives the staying side, once: her
// win by his escape where his link had her solve, else nothing (as for a relay that went in play, or no word before a
// new match). A win from before it, still on its way to the save file, stays counted under it.
TEST_F(MatchQuestionTest, AMatchHeldWithNothingNotedCountsTheRelaysWordOfTheOthersGoingOnce) {
  os::MatchStatus relayWent;
  relayWent.outcome = os::MatchStatus::Outcome::RelayEnded;
  relayWent.match = 7;
  const struct Case {
    const char* name;
    Asking asking;
    os::MatchStatus status;
    Counted counted;
    MatchResultSettlement::Why why;
    int32_t played, wins;
    uint32_t hints;
  } cases[] = {
      {"bob went after his link had her solve", Asking::AtStart, bobWent(3), Counted::Win,
       MatchResultSettlement::Why::RelayWord, 2, 2, 7},
      {"bob went before it", Asking::AtStart, bobWent(2), Counted::Nothing, MatchResultSettlement::Why::RelayWord, 1,
       1, 5},
      {"the relay went in play", Asking::InRun, relayWent, Counted::Nothing, MatchResultSettlement::Why::RelayAway, 1,
       1, 5},
      {"no word before a new match", Asking::NoWord, {}, Counted::Nothing, MatchResultSettlement::Why::NoWord, 1, 1, 5},
  };
  signIn("ann");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    beforeAnnsMatch();
    PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile();
    MatchSettlement earlier = MatchResultSettlement::recordMatch(*manager_, R::kWin);
    MatchResultSettlement::settleHints(earlier, 2, profile->hintPoint());
    MatchResultSettlement::commit(*manager_, earlier, profile);
    holdNothingNoted();
    const std::optional<MatchResultSettlement::PlayQuestion> held = MatchResultSettlement::questionFor("ann");
    ASSERT_TRUE(held && held->held && held->notedNothing && !held->notedResult);
    EXPECT_EQ(MatchResultSettlement::waitingQuestion(*manager_), held) << "it waits for the relay's word";
    const MatchResultSettlement::Told told = settle(c.asking, c.status);
    EXPECT_EQ(told.counted, c.counted);
    EXPECT_EQ(told.why, c.why);
    EXPECT_TRUE(told.end) << "settled";
    EXPECT_EQ(told.hints, c.counted == Counted::Win ? 2 : 0);
    EXPECT_FALSE(MatchResultSettlement::questionFor("ann"));
    // Asked again (another ask under way answered late): nothing more.
    EXPECT_FALSE(settle(c.asking, c.status).end);
    for (int32_t played : {manager_->mePlayed(), playedInSaveFile("ann")}) EXPECT_EQ(played, c.played);
    EXPECT_EQ(manager_->meWin(), c.wins);
    EXPECT_EQ(hints(), c.hints);
    EXPECT_FALSE(noteLeft());
  }
}

// The stayer's answer counts on the record as it is: an earlier match still in the note, which the record in memory
// does not hold yet (written whole but for the record and the save file), goes into the record first, so that the
// escape is counted on top of it and the note's one entry for the player, replaced by this match's, loses nothing.
TEST_F(MatchQuestionTest, TheStayersAnswerTakesAnEarlierMatchOfTheNoteIntoTheRecordFirst) {
  signIn("ann");
  beforeAnnsMatch();
  winKilledAfter(MatchResultSettlement::Step::NoteWritten);
  const std::optional<MatchResultSettlement::Noted> earlier = MatchResultSettlement::notedFor("ann");
  ASSERT_TRUE(earlier && earlier->record.win == 1) << "the earlier win waits in the note";
  ASSERT_EQ(manager_->mePlayed(), 0) << "and the record in memory has not taken it";
  holdNothingNoted();
  const MatchResultSettlement::Told told = settle(Asking::AtStart, bobWent(3));
  EXPECT_EQ(told.counted, Counted::Win);
  EXPECT_EQ(manager_->mePlayed(), 2);
  EXPECT_EQ(manager_->meWin(), 2);
  EXPECT_EQ(playedInSaveFile("ann"), 2);
  std::optional<MPPlayerInfo> saved = savedRecord("ann");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->win, 2);
  EXPECT_FALSE(noteLeft());
}

// Asked at a start without an answer, the question stays, one ask counted, and nothing is counted meanwhile; the
// earlier match in the note is no part of it: the next start takes it to the record and the save file at once. After
// the last start without an answer nothing counts, and the earlier match stays counted.
TEST_F(MatchQuestionTest, AMatchHeldWithNothingNotedWaitsForTheRelayWithoutHoldingBackAnEarlierMatch) {
  signIn("ann");
  beforeAnnsMatch();
  winKilledAfter(MatchResultSettlement::Step::HintsNoted);
  ASSERT_TRUE(noteLeft()) << "the win is on its way to the save file";
  holdNothingNoted();
  // The answer to the ask each start makes as its player signs in, counted as it was made.
  auto answerTheStartsAsk = [&] {
    const MatchResultSettlement::Told told =
        MatchResultSettlement::settleAnswer(*manager_, "ann", 7, {}, Asking::AtStart, false, true);
    storage_test::settle();
    return told;
  };
  for (uint32_t ask = 1; ask < MatchResultSettlement::kMaxQuestionAsks; ++ask) {
    SCOPED_TRACE(ask);
    startAgain("ann");
    EXPECT_EQ(manager_->mePlayed(), 1);
    EXPECT_EQ(playedInSaveFile("ann"), 1);
    EXPECT_FALSE(noteLeft());
    const MatchResultSettlement::Told told = answerTheStartsAsk();
    EXPECT_FALSE(told.end);
    EXPECT_TRUE(told.waits) << "the player is told that it waits";
    std::optional<MatchResultSettlement::PlayQuestion> waiting = MatchResultSettlement::questionFor("ann");
    ASSERT_TRUE(waiting && waiting->notedNothing);
    EXPECT_EQ(waiting->asks, ask);
  }
  startAgain("ann");
  const MatchResultSettlement::Told told = answerTheStartsAsk();
  EXPECT_EQ(told.end, End::Nothing);
  EXPECT_EQ(told.why, MatchResultSettlement::Why::NoWord);
  EXPECT_FALSE(MatchResultSettlement::questionFor("ann"));
  EXPECT_EQ(manager_->mePlayed(), 1);
  EXPECT_EQ(manager_->meWin(), 1);
  EXPECT_EQ(playedInSaveFile("ann"), 1);
  EXPECT_EQ(hints(), 5u);
}

// A judged end counts as noted where the note holds it and was made on the record and the hints as they are (a win
// keeps the experience of its five puzzles, whatever set the manager knows now); else on them as they are: a hint
// spent meanwhile still pays the stake, a match counted meanwhile is not taken for this one, and a note of a win whose
// end is the give-up counts the give-up.
TEST_F(MatchQuestionTest, AJudgedEndCountsAsNotedOnlyWhereTheNoteHoldsItOnTheRecordAsItIs) {
  const struct Case {
    const char* name;
    int32_t noted;
    std::optional<End> judged;
    std::function<void(MatchManager&)> meanwhile;
    int32_t played, wins, exp;
    uint32_t hints;
    Counted counted;
    int64_t moved;
  } cases[] = {
      {"the give-up noted, nothing moved since", match_rules::kResultLoss, std::nullopt, [](MatchManager&) {}, 1, 0, 0, 1,
       Counted::Left, -2},
      {"a hint spent since", match_rules::kResultLoss, std::nullopt, [](MatchManager&) { setHints(2); }, 1, 0, 0, 0, Counted::Left,
       -2},
      {"a match won since", match_rules::kResultLoss, std::nullopt,
       [](MatchManager& manager) {
         manager.increaseMePlayed(1);
         manager.setMeWin(1);
       },
       2, 1, 0, 1, Counted::Left, -2},
      {"a win noted, its give-up judged", R::kWin, End::GiveUp, [](MatchManager&) {}, 1, 0, 0, 1, Counted::Left, -2},
      {"a win noted and judged", R::kWin, End::Result, [](MatchManager& manager) { manager.setPuzzleCount(3); }, 1, 1,
       34, 5, Counted::Win, 2},
  };
  signIn("ann");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    holdMatch(c.noted, c.judged);
    c.meanwhile(*manager_);
    const MatchResultSettlement::Told told = settle();
    EXPECT_EQ(told.counted, c.counted);
    EXPECT_EQ(told.hints, c.moved);
    EXPECT_EQ(manager_->mePlayed(), c.played);
    EXPECT_EQ(manager_->meWin(), c.wins);
    EXPECT_EQ(manager_->meExpRaw(), c.exp);
    EXPECT_EQ(hints(), c.hints);
    EXPECT_FALSE(MatchResultSettlement::questionFor("ann"));
    EXPECT_EQ(playedInSaveFile("ann"), c.played);
    EXPECT_FALSE(noteLeft());
  }
}

// A judgement counted on the record is written in order: its end in the question, then the note (the record as it is
// to be, the hints), and only then does the question go; so that at no point is the question gone with the note still
// as it stood in play (the win noted here, which the next start would count).
TEST_F(MatchQuestionTest, AJudgementOnTheRecordWritesTheNoteBeforeTheQuestionGoes) {
  using Step = MatchResultSettlement::Step;
  struct Seen {
    Step step;
    bool asked;     // the question is there (its end judged)
    bool notesWin;  // the note holds the win noted in play
    bool operator==(const Seen&) const = default;
  };
  signIn("ann");
  holdMatch(R::kWin, std::nullopt);
  std::vector<Seen> seen;
  MatchResultSettlement::setStepHook([&](Step step) {
    const std::optional<MatchResultSettlement::PlayQuestion> question = MatchResultSettlement::questionFor("ann");
    const std::optional<MatchResultSettlement::Noted> noted = MatchResultSettlement::notedFor("ann");
    seen.push_back({step, question && question->judged == End::GiveUp, noted && noted->record.win > 0});
  });
  // Without the relay's word, the win whose final was never answered counts as the give-up.
  EXPECT_EQ(settle().counted, Counted::Left);
  MatchResultSettlement::setStepHook(nullptr);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(std::vector<Seen>(seen.begin(), seen.begin() + 3),
            (std::vector<Seen>{{Step::QuestionJudged, true, true},
                               {Step::NoteWritten, true, false},
                               {Step::QuestionDropped, false, false}}));
  EXPECT_EQ(hints(), 1u);
}

// The relay's word of bob's going, judged her win, is written as any judgement: a kill after any of its writes leaves
// a next start (and the one after) that counts the win once, without asking again; never twice (the note taken into
// the record and the judged end counted on top of it), nor not at all.
TEST_F(MatchQuestionTest, AWinOnTheRelaysWordKilledAtAnyOfItsWritesCountsOnce) {
  using Step = MatchResultSettlement::Step;
  const std::optional<Step> kills[] = {Step::QuestionJudged, Step::NoteWritten, Step::QuestionDropped,
                                       Step::RecordWritten,  Step::HintsWritten, Step::HintsNoted,
                                       std::nullopt};
  signIn("ann");
  for (const std::optional<Step>& kill : kills) {
    SCOPED_TRACE(kill ? static_cast<int>(*kill) : -1);
    beforeAnnsMatch();
    inAChildKilledAfter([&] {
      holdNothingNoted();
      MatchResultSettlement::setStepHook([kill](Step at) {
        if (at == kill) raise(SIGKILL);
      });
      MatchResultSettlement::settleAnswer(*manager_, "ann", 7, bobWent(3), Asking::AtStart, false);
      for (int turn = 0; turn < 10; ++turn) os::MainQueue::shared().runPending();
    });
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE(start);
      startAgain("ann");
      MatchResultSettlement::askQuestion(*manager_, nullptr, Asking::NoWord);
      for (int turn = 0; turn < 20 && MatchResultSettlement::questionFor("ann"); ++turn) storage_test::settle();
      storage_test::settle();
      EXPECT_FALSE(MatchResultSettlement::questionFor("ann"));
      EXPECT_EQ(manager_->mePlayed(), 1);
      EXPECT_EQ(manager_->meWin(), 1);
      EXPECT_EQ(hints(), 5u);
      EXPECT_EQ(playedInSaveFile("ann"), 1);
      EXPECT_FALSE(noteLeft());
    }
  }
}

// Who hosted the match's relay, against how this side was away from it and what a relay answers: a relay this side
// hosted answers only while this game hosts it again, and a start that hosts none settles the note at once, without
// its word; a relay the other side hosted, gone with this side's link (held), costs this side nothing without its
// word (its give-up counted by nobody), a result noted still counts, and its word counts as it says; a game killed, or
// one that went of its own (its note unwritable), keeps its note whoever hosted. Nobody known: as before. The set: 5
// puzzles in 300 s (its share 60 s), this side's give-up noted at 70 s.
TEST(MatchJudgement, WhoHostedTheRelayDecidesWhoAnswersForItsAbsence) {
  using Host = os::MatchRelayHost;
  using Outcome = os::MatchStatus::Outcome;
  using Why = MatchResultSettlement::Why;
  using Q = MatchResultSettlement::PlayQuestion;
  enum class Away { Held, Killed };
  auto question = [](Host host, Away away, uint32_t asks = 0) {
    Q q;
    q.match = 7;
    q.bet = 2;
    q.puzzleCount = 5;
    q.time = 300;
    q.startedAt = 1000;
    q.playOffset = 0;
    q.relay = "127.0.0.1:7790";
    q.side.own = {false, false, false, false, {70, 0}};
    q.hosted = host;
    q.held = away == Away::Held;
    q.asks = asks;
    return q;
  };
  auto answer = [](Outcome outcome, bool partnerWentFirst = false) {
    os::MatchStatus status;
    status.outcome = outcome;
    status.match = 7;
    status.relay = "127.0.0.1:7790";
    // Whoever went, went at 70 s on the relay's clock (this side's start at 0 on it), the other still linked.
    (partnerWentFirst ? status.partner : status.mine).heardAtMs = 70000;
    (partnerWentFirst ? status.partner : status.mine).way = os::MatchDepartureWay::Silent;
    return status;
  };
  const uint32_t last = MatchResultSettlement::kMaxQuestionAsks - 1;
  Q drawAnswered = question(Host::Partner, Away::Held, last);
  drawAnswered.notedResult = true;
  drawAnswered.result = match_rules::kResultDraw;
  drawAnswered.side.own = {false, true, true, true, {200, 1}};
  const struct Case {
    const char* name;
    Q question;
    os::MatchStatus status;
    bool hosting;  // this game hosts a relay at this start
    bool otherRelay;
    MatchResultSettlement::Asking asking;
    std::optional<End> end;  // none: the question waits
    Why why;
    bool countsAsAsk;
  } cases[] = {
      {"hosted here, killed, hosting none: the note at once", question(Host::Me, Away::Killed),
       answer(Outcome::NoAnswer), false, false, Asking::AtStart, End::GiveUp, Why::NoWord, false},
      {"hosted here, held, hosting none: the note at once", question(Host::Me, Away::Held),
       answer(Outcome::NoAnswer), false, false, Asking::AtStart, End::GiveUp, Why::NoWord, false},
      {"hosted here, hosting none: whatever answers on its address is not its relay", question(Host::Me, Away::Killed),
       answer(Outcome::PartnerWent, true), false, false, Asking::AtStart, End::GiveUp, Why::NoWord, false},
      {"hosted here, hosting again, no answer: it waits", question(Host::Me, Away::Killed), answer(Outcome::NoAnswer),
       true, false, Asking::AtStart, std::nullopt, Why::RelayWord, true},
      {"hosted here, hosting again: its relay's word", question(Host::Me, Away::Killed),
       answer(Outcome::PartnerStayed), true, false, Asking::AtStart, End::GiveUp, Why::RelayWord, false},
      {"hosted there, held, no answer: it waits", question(Host::Partner, Away::Held), answer(Outcome::NoAnswer),
       false, false, Asking::AtStart, std::nullopt, Why::RelayWord, true},
      {"hosted there, held, the last start without an answer: nothing", question(Host::Partner, Away::Held, last),
       answer(Outcome::NoAnswer), false, false, Asking::AtStart, End::Nothing, Why::HostsRelayGone, false},
      {"hosted there, held, a relay that does not know it: nothing", question(Host::Partner, Away::Held),
       answer(Outcome::Unknown), false, false, Asking::AtStart, End::Nothing, Why::HostsRelayGone, false},
      {"hosted there, held, forgotten: nothing", question(Host::Partner, Away::Held), answer(Outcome::Forgotten),
       false, false, Asking::AtStart, End::Nothing, Why::HostsRelayGone, false},
      {"hosted there, held, another relay before a new match: nothing", question(Host::Partner, Away::Held),
       answer(Outcome::Unknown), false, true, Asking::BeforeMatch, End::Nothing, Why::HostsRelayGone, false},
      {"hosted there, held, no word: a result noted still counts", drawAnswered, answer(Outcome::NoAnswer), false,
       false, Asking::AtStart, End::Result, Why::NoWord, false},
      {"hosted there, held: its word of the host's going is this side's escape", question(Host::Partner, Away::Held),
       answer(Outcome::PartnerWent, true), false, false, Asking::AtStart, End::Escape, Why::RelayWord, false},
      {"hosted there, held: its word of this side's going first is its give-up", question(Host::Partner, Away::Held),
       answer(Outcome::PartnerStayed), false, false, Asking::AtStart, End::GiveUp, Why::RelayWord, false},
      {"hosted there, killed, the last start without an answer: its give-up",
       question(Host::Partner, Away::Killed, last), answer(Outcome::NoAnswer), false, false, Asking::AtStart,
       End::GiveUp, Why::NoWord, false},
      {"hosted there, killed, a relay that does not know it: its give-up", question(Host::Partner, Away::Killed),
       answer(Outcome::Unknown), false, false, Asking::AtStart, End::GiveUp, Why::NoWord, false},
      {"nobody known, held, no answer: it waits", question(Host::Nobody, Away::Held), answer(Outcome::NoAnswer), false,
       false, Asking::AtStart, std::nullopt, Why::RelayWord, true},
      {"nobody known, held, the last start without an answer: its give-up", question(Host::Nobody, Away::Held, last),
       answer(Outcome::NoAnswer), false, false, Asking::AtStart, End::GiveUp, Why::NoWord, false},
      {"nobody known, killed: the relay's word", question(Host::Nobody, Away::Killed),
       answer(Outcome::PartnerWent, true), false, false, Asking::AtStart, End::Escape, Why::RelayWord, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MatchResultSettlement::Judgement j =
        MatchResultSettlement::judgeAnswer(c.question, c.status, c.asking, c.otherRelay, 5000, c.hosting);
    EXPECT_EQ(j.end, c.end);
    EXPECT_EQ(j.countsAsAsk, c.countsAsAsk);
    if (c.end) {
      EXPECT_EQ(j.why, c.why);
    }
  }
}

// The same through the files: Ann's match held or killed with her give-up noted at 70 s of play, settled at a start of
// this game (which hosts no relay) without the relay's word. A relay bob hosted, gone with her link, costs her nothing;
// her own going (her note could not be written, her link let go) or a kill costs her the stake; a relay she hosted
// costs her the stake at her first start, asking none.
TEST_F(MatchQuestionTest, WithoutTheRelayItsHostPaysForItsAbsenceAndTheOtherSideNothing) {
  using Host = os::MatchRelayHost;
  enum class Away { LinkWent, OwnGoing, Killed };
  const uint32_t last = MatchResultSettlement::kMaxQuestionAsks - 1;
  const struct Case {
    const char* name;
    Host host;
    Away away;
    uint32_t asks;  // starts that asked before
    std::optional<Counted> counted;  // none: it waits
    uint32_t hints;
  } cases[] = {
      {"bob hosted, her link went, the last start", Host::Partner, Away::LinkWent, last, Counted::Nothing, 3},
      {"bob hosted, her link went, a first start", Host::Partner, Away::LinkWent, 0, std::nullopt, 3},
      {"bob hosted, her note could not be written", Host::Partner, Away::OwnGoing, last, Counted::Left, 1},
      {"bob hosted, her game killed", Host::Partner, Away::Killed, last, Counted::Left, 1},
      {"she hosted, her game killed, a first start", Host::Me, Away::Killed, 0, Counted::Left, 1},
      {"she hosted, her link went, a first start", Host::Me, Away::LinkWent, 0, Counted::Left, 1},
  };
  signIn("ann");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    beforeAnnsMatch();
    PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile();
    manager_->matchServiceFound(os::MatchPeer{"bob", "Bob", {}, 7, "127.0.0.1:7790", c.host}, 5);
    EXPECT_EQ(manager_->matchHost(), c.host);
    MatchResultSettlement::notePlaying(*manager_, 2, profile, match_rules::kResultLoss);
    MatchResultSettlement::PlayQuestion question;
    question.match = 7;
    question.bet = 2;
    question.puzzleCount = 5;
    question.time = 300;
    question.side.own = match_rules::OwnPlay{false, false, false, false, {70, 1}};
    question.relay = "127.0.0.1:7790";
    question.hosted = manager_->matchHost();
    question.asks = c.asks;
    MatchResultSettlement::noteQuestion(*manager_, question);
    if (c.away != Away::Killed) MatchResultSettlement::holdPlaying(*manager_, std::nullopt, c.away == Away::OwnGoing);
    manager_->disconnect();
    startAgain("ann");
    // Her sign-in asks; a relay she hosted, hosted no more, is not asked: settled then, without its word.
    storage_test::settle();
    const bool settledAtSignIn = !MatchResultSettlement::questionFor("ann");
    EXPECT_EQ(settledAtSignIn, c.host == Host::Me);
    if (!settledAtSignIn) {
      const MatchResultSettlement::Told told = settle(Asking::AtStart);
      EXPECT_EQ(told.end.has_value(), c.counted.has_value());
      if (c.counted) {
        EXPECT_EQ(told.counted, *c.counted);
      }
    }
    EXPECT_EQ(hints(), c.hints);
    EXPECT_EQ(MatchResultSettlement::questionFor("ann").has_value(), !c.counted);
    if (!c.counted) continue;
    EXPECT_EQ(manager_->mePlayed(), c.hints == 1 ? 1 : 0);
    EXPECT_FALSE(noteLeft());
  }
}

}  // namespace
}  // namespace services_test
