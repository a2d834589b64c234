// The order a departure's count rests on: a side notes what it would record if it went now before it sends any
// record that could make the other side count its going (its sign of life, its Escape, its final record, its answer
// to the other's), and before the relay can hear it with its escape due. Ann's link notes, as each of her records
// goes out, what her pending note then holds.

#include "tests/Classes/Match/MultiplayerGameFixture.h"

namespace {

using namespace match_scene_test;

struct OrderCase {
  const char* name;
  std::function<void(MultiplayerGameTest&, MultiplayerGame* ann, MultiplayerGame* bob)> play;
  uint8_t record;    // the first of ann's records of this type must go with the note below
  int32_t played;    // what her note holds as it goes: one more match played (0: nothing noted)
  int32_t wins;
  // For a final record: the result her question for the relay holds as it goes, with the final's number (the next
  // start judges the relay's word on them); -1: not a final.
  int32_t questionResult = -1;
};
void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

class MatchNoteOrderTest : public MultiplayerGameTest, public ::testing::WithParamInterface<OrderCase> {
 public:
  using MultiplayerGameTest::run;
  using MultiplayerGameTest::solve;
  using MultiplayerGameTest::watchA;
  static double elapsed(MultiplayerGame* game) { return game->mePuzzles().time - game->remainingTime(); }
};

TEST_P(MatchNoteOrderTest, TheNoteGoesBeforeTheRecordThatCouldMakeTheOtherCountIt) {
  const OrderCase& c = GetParam();
  watchLinks = true;
  play(2, 10);
  if (!ann) return;
  c.play(*this, ann, bob);
  // What waited for its note goes once the note is on disk (the match files' writer), at the next turn.
  os::FileWriter::Queue& writer = MatchManager::matchFileWriter();
  ASSERT_TRUE(writer.waitFor(writer.lastHanded(), 300));
  run(1.0 / 60);
  ASSERT_TRUE(watchA);
  const NoteWatchingLink::Sent* sent = watchA->first(c.record);
  ASSERT_NE(sent, nullptr) << "ann sent no record of type " << int{c.record};
  ASSERT_TRUE(sent->noted.has_value()) << "nothing was noted when it went";
  EXPECT_EQ(sent->noted->record.played, c.played);
  EXPECT_EQ(sent->noted->record.win, c.wins);
  if (c.questionResult < 0) return;
  ASSERT_TRUE(sent->question.has_value()) << "no question for the relay when it went";
  EXPECT_EQ(sent->question->result, c.questionResult);
  EXPECT_GT(sent->question->side.finalRecord, 0u);
  // Past the match's time the result is noted, a loss included.
  EXPECT_EQ(sent->question->notedResult, c.wins > 0 || c.record == kPackageEndTime);
}

// The sign of life goes as this side's clock passes its share of the time (and not before): the other side then
// holds an escape as due should this side go silent after it, whatever the relay last heard of it.
TEST_F(MatchNoteOrderTest, TheSignOfLifeGoesAsTheClockPassesTheThreshold) {
  play(2, 10);
  if (!ann) return;
  const float threshold = match_rules::escapeThreshold(ann->mePuzzles());
  run(threshold - 0.2 - elapsed(ann));
  EXPECT_FALSE(match_rules::escapeDue(bob->friendTold(), bob->mePuzzles())) << "no escape due before the threshold";
  run(threshold + 0.3 - elapsed(ann));
  EXPECT_TRUE(match_rules::escapeDue(bob->friendTold(), bob->mePuzzles()));
  EXPECT_LE(bob->friendTold().elapsed, elapsed(ann));
}

// Before its final, the question holds the result the records make should the time run out with play as it stands,
// not the give-up's loss: a side whose note cannot be written as its clock runs out (past the time on the relay's
// clock, where no going is a give-up) counts at its next start the result the other side counts of the same records.
class QuestionResultTest;
struct TimeUpCase {
  const char* name;
  std::function<void(QuestionResultTest&, MultiplayerGame* ann, MultiplayerGame* bob)> play;
  int32_t result;
};
void PrintTo(const TimeUpCase& c, std::ostream* out) { *out << c.name; }
class QuestionResultTest : public MultiplayerGameTest, public ::testing::WithParamInterface<TimeUpCase> {
 public:
  using MultiplayerGameTest::run;
  using MultiplayerGameTest::solve;
};

TEST_P(QuestionResultTest, BeforeItsFinalTheQuestionHoldsTheResultShouldTheTimeRunOut) {
  const TimeUpCase& c = GetParam();
  play(2, 10);
  if (!ann) return;
  c.play(*this, ann, bob);
  os::FileWriter::Queue& writer = MatchManager::matchFileWriter();
  ASSERT_TRUE(writer.waitFor(writer.lastHanded(), 300));
  const std::optional<MatchResultSettlement::PlayQuestion> question = MatchResultSettlement::questionFor("ann");
  ASSERT_TRUE(question);
  EXPECT_FALSE(question->notedResult) << "its give-up noted";
  EXPECT_EQ(question->result, c.result);
}

const TimeUpCase kTimeUpCases[] = {
    {"NobodySolvedPastTheShare",
     [](QuestionResultTest& t, MultiplayerGame* ann, MultiplayerGame*) {
       t.run(65 - MatchNoteOrderTest::elapsed(ann));
     },
     match_rules::kResultDraw},
    {"SheSolvedOne",
     [](QuestionResultTest& t, MultiplayerGame* ann, MultiplayerGame*) {
       t.solve(ann, 0);
       t.run(0.2);
     },
     match_rules::kResultWin},
    {"HeSolvedOneSheNone",
     [](QuestionResultTest& t, MultiplayerGame* ann, MultiplayerGame* bob) {
       t.solve(bob, 0);
       t.run(65 - MatchNoteOrderTest::elapsed(ann));
     },
     match_rules::kResultLoss},
};

INSTANTIATE_TEST_SUITE_P(TimeUp, QuestionResultTest, ::testing::ValuesIn(kTimeUpCases),
                         [](const ::testing::TestParamInfo<TimeUpCase>& info) { return info.param.name; });

const OrderCase kOrderCases[] = {
    {"EscapeGoesAfterTheGiveUp",
     [](MultiplayerGameTest&, MultiplayerGame* ann, MultiplayerGame*) { ann->giveUp(); },
     kPackageEscape, 1, 0},
    {"AQuitsEscapeGoesAfterTheGiveUp",
     [](MultiplayerGameTest&, MultiplayerGame* ann, MultiplayerGame*) { ann->matchHandleAppStop(); },
     kPackageEscape, 1, 0},
    {"SignOfLifeOnTheOthersSolveGoesAfterTheGiveUp",
     [](MultiplayerGameTest& t, MultiplayerGame*, MultiplayerGame* bob) {
       static_cast<MatchNoteOrderTest&>(t).solve(bob, 0);
       static_cast<MatchNoteOrderTest&>(t).run(0.2);
     },
     kPackageAlive, 1, 0},
    {"AMoveWithinTheMarginOfTheThresholdGoesAfterTheGiveUp",
     [](MultiplayerGameTest& t, MultiplayerGame* ann, MultiplayerGame*) {
       auto& test = static_cast<MatchNoteOrderTest&>(t);
       test.run(59.5 - MatchNoteOrderTest::elapsed(ann));
       test.run(59.75 - MatchNoteOrderTest::elapsed(ann));
       // Only what she sends from here is looked at; nothing before went with more than the give-up noted before
       // play.
       for (const NoteWatchingLink::Sent& earlier : test.watchA->sent) {
         if (!earlier.noted) continue;
         EXPECT_EQ(earlier.noted->record.played, 1);
         EXPECT_EQ(earlier.noted->record.win, 0);
       }
       test.watchA->sent.clear();
       ann->setMoveCount(1);
       ann->updateMoveCount();
     },
     kPackagePuzzleMoveCount, 1, 0},
    {"ALateGameSolvedGoesAfterTheGiveUp",
     [](MultiplayerGameTest& t, MultiplayerGame* ann, MultiplayerGame* bob) {
       auto& test = static_cast<MatchNoteOrderTest&>(t);
       test.solve(bob, 0);
       test.run(0.2);
       for (int i = 0; i < 3; ++i) test.solve(ann, 0);
     },
     kPackageGameSolved, 1, 0, match_rules::kResultWin},
    {"AnEarlyGameSolvedGoesAfterItsResult",
     [](MultiplayerGameTest& t, MultiplayerGame* ann, MultiplayerGame*) {
       for (int i = 0; i < 3; ++i) static_cast<MatchNoteOrderTest&>(t).solve(ann, 0);
     },
     kPackageGameSolved, 1, 1, match_rules::kResultWin},
    {"AGameSolvedPastTheThresholdGoesAfterTheGiveUp",
     [](MultiplayerGameTest& t, MultiplayerGame* ann, MultiplayerGame*) {
       auto& test = static_cast<MatchNoteOrderTest&>(t);
       for (int i = 0; i < 2; ++i) test.solve(ann, 0);
       test.run(65 - MatchNoteOrderTest::elapsed(ann));
       test.solve(ann, 0);
     },
     kPackageGameSolved, 1, 0, match_rules::kResultWin},
    {"AnEndTimeGoesAfterTheResult",
     [](MultiplayerGameTest& t, MultiplayerGame* ann, MultiplayerGame* bob) {
       auto& test = static_cast<MatchNoteOrderTest&>(t);
       test.solve(bob, 0);
       test.run(ann->mePuzzles().time + 1 - MatchNoteOrderTest::elapsed(ann));
     },
     kPackageEndTime, 1, 0, match_rules::kResultLoss},
    {"TheAnswerToTheOthersFinalGoesAfterTheResult",
     [](MultiplayerGameTest& t, MultiplayerGame*, MultiplayerGame* bob) {
       auto& test = static_cast<MatchNoteOrderTest&>(t);
       for (int i = 0; i < 3; ++i) test.solve(bob, 0);
       test.run(0.2);
     },
     kPackageGameResult, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Records, MatchNoteOrderTest, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

}  // namespace
