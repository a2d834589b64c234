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
  MatchResultSettlement::Told settle(Asking asking = Asking::NoWord) {
    const MatchResultSettlement::Told told =
        MatchResultSettlement::settleAnswer(*manager_, "ann", 7, os::MatchStatus{}, asking, false);
    storage_test::settle();
    return told;
  }
};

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

}  // namespace
}  // namespace services_test
