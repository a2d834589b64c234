// The other's records that the leaving side's link acknowledged and its game never noted taken (its note's write
// failed, or it was killed before it read them) are not known, and are read against it: as the other's solve, and as
// the other's final where that could be among them. Both sides judge one relay's word; the leaving side counts the
// loss wherever the staying side counts its escape (or a result it could not know), and a side whose notes are
// current counts what it counted before.

#include <gtest/gtest.h>

#include <optional>

#include "Classes/Match/MatchResultSettlement.h"
#include "Classes/Match/MatchRules.h"
#include "os/services/match/MatchService.h"

namespace {

using namespace match_rules;

MPPuzzles threeInThreeMinutes() {
  MPPuzzles set;
  set.puzzleCount = 3;
  set.time = 180;  // the share: 60 s
  return set;
}

// The staying side's records as the relay numbers them: its first solve and its final.
constexpr uint32_t kStayersSolve = 12, kStayersFinal = 20;

struct Case {
  const char* name;
  OwnPlay leaver;                      // the leaving side's play as its question holds it
  uint32_t leaversFinal;               // its final's record (0: none sent), taken by the relay where sent
  std::optional<uint32_t> noted;       // the other's records it noted taken (none: an older question)
  uint32_t acknowledged;               // the other's records its link acknowledged
  double heard;                        // its clock when the relay last heard it
  bool stayerSolved, stayerFinalSent;  // what the staying side had sent of the records above
  AnsweredEnd leaverCounts;
  MatchEnd stayerCounts;
};

TEST(MatchEndRule, RecordsTheLeaverNeverNotedTakenAreReadAgainstIt) {
  const MPPuzzles set = threeInThreeMinutes();
  const OwnPlay playing{false, false, false, false, {30, 0}};
  const OwnPlay sawSolve{false, false, false, false, {30, 1}};
  // Its own set solved first, its final (record 9) sent and taken, the other's two solves seen.
  const OwnPlay finished{false, true, false, false, {100, 2}};
  const Case cases[] = {
      // The other's solve acknowledged as the note's write failed, or in the frame it was killed in.
      {"the other's solve not noted, before the share", playing, 0, 11, 12, 30, true, false, AnsweredEnd::GiveUp,
       MatchEnd::Escape},
      {"the other's solve and more not noted", playing, 0, 11, 15, 30, true, false, AnsweredEnd::GiveUp,
       MatchEnd::Escape},
      {"the other's solve noted: as before", sawSolve, 0, 12, 12, 30, true, false, AnsweredEnd::GiveUp,
       MatchEnd::Escape},
      // Not known all the same where it was a sign of life or a move: a loss nobody wins.
      {"another record not noted, before the share", playing, 0, 11, 12, 30, false, false, AnsweredEnd::GiveUp,
       MatchEnd::Nothing},
      {"every record noted, before the share: as before", playing, 0, 11, 11, 30, false, false, AnsweredEnd::Nothing,
       MatchEnd::Nothing},
      {"fewer acknowledged than noted", playing, 0, 14, 11, 30, false, false, AnsweredEnd::Nothing, MatchEnd::Nothing},
      // Past the share the going is an escape whatever was noted.
      {"the other's solve not noted, past the share", playing, 0, 11, 12, 70, true, false, AnsweredEnd::GiveUp,
       MatchEnd::Escape},
      // An older question cannot say what it had taken: judged as before.
      {"an older question", playing, 0, std::nullopt, 12, 30, true, false, AnsweredEnd::Nothing, MatchEnd::Escape},
      // Its final taken, the other's final acknowledged and not noted: the pair the other judges is not known here.
      {"the other's final not noted", finished, 9, 19, 20, 100, true, true, AnsweredEnd::GiveUp, MatchEnd::Result},
      {"the other's final noted", {false, true, false, true, {100, 2}, false, true}, 9, 20, 20, 100, true, true,
       AnsweredEnd::Result, MatchEnd::Result},
      // Its early final taken, the other's solves not seen: one record not known cannot be the other's final.
      {"one record not noted after its early final", {false, true, false, false, {40, 0}}, 9, 11, 12, 40, true, false,
       AnsweredEnd::Result, MatchEnd::Result},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AskingSide leaving;
    leaving.own = c.leaver;
    leaving.finalRecord = c.leaversFinal;
    leaving.othersTaken = c.noted;
    RelayReply toLeaver;
    toLeaver.ownHeardAt = c.heard;
    toLeaver.ownTaken = c.leaversFinal > 0 ? c.leaversFinal : 3u;
    toLeaver.ownAcknowledged = c.acknowledged;
    const AnsweredEnd left = answeredEnd(leaving, toLeaver, set);
    EXPECT_EQ(left, c.leaverCounts);

    // The staying side, on the same word: its play over with its final sent where it sent it, the leaver's final
    // taken where the leaver sent one.
    AskingSide staying;
    staying.own = {false, c.stayerFinalSent, false, c.leaversFinal > 0, {static_cast<float>(c.heard), 0}};
    staying.firstSolveRecord = c.stayerSolved ? kStayersSolve : 0;
    staying.finalRecord = c.stayerFinalSent ? kStayersFinal : 0;
    RelayReply toStayer;
    toStayer.partnerWent = true;
    toStayer.partnerHeardAt = c.heard;
    toStayer.partnerAcknowledged = c.acknowledged;
    const MatchEnd stayed = departureEnd(stayingDeparture(staying, toStayer), set);
    EXPECT_EQ(stayed, c.stayerCounts);
    // Never two winners: the other's escape is this side's loss (but where an older question cannot say).
    if (stayed == MatchEnd::Escape && c.noted) {
      EXPECT_EQ(left, AnsweredEnd::GiveUp);
    }
  }
}

// At a start, the relay's answer carries what this side's link acknowledged of the other's records (its own facts)
// into the judgement of its question: short of what the question says it took, its give-up; a question of an older
// format, which cannot say, as before.
TEST(MatchEndRule, AQuestionShortOfWhatItsLinkAcknowledgedCountsItsGiveUpAtTheNextStart) {
  MatchResultSettlement::PlayQuestion question;
  question.match = 7;
  question.bet = 2;
  question.puzzleCount = 3;
  question.time = 180;
  question.relay = "127.0.0.1:7790";
  question.playOffset = 2;
  question.side.own.told = {30, 0};
  os::MatchStatus status;
  status.outcome = os::MatchStatus::Outcome::PartnerStayed;
  status.match = 7;
  status.relay = question.relay;
  status.mine.heardAtMs = 32000;  // at 30 s of its play, before the share
  status.mine.taken = 3;
  status.mine.handed = 14;
  status.mine.acknowledged = 12;
  status.partner.heardAtMs = 40000;
  const struct {
    std::optional<uint32_t> taken;
    match_rules::AnsweredEnd end;
  } cases[] = {{11, match_rules::AnsweredEnd::GiveUp},
               {12, match_rules::AnsweredEnd::Nothing},
               {std::nullopt, match_rules::AnsweredEnd::Nothing}};
  for (const auto& c : cases) {
    question.side.othersTaken = c.taken;
    const MatchResultSettlement::Judgement judged =
        MatchResultSettlement::judgeAnswer(question, status, MatchResultSettlement::Asking::AtStart, false, 0);
    EXPECT_EQ(judged.end, c.end) << (c.taken ? std::to_string(*c.taken) : "not known");
  }
}

// Whether records not known could change what the leaving side's going counts: only while it has not seen the other's
// solve, or has sent its final without the other's; never once it gave up or its final was answered. (A game writes
// the records it took into its question only while they could.)
TEST(MatchEndRule, RecordsNotKnownCountOnlyWhileTheyCouldChangeTheEnd) {
  EXPECT_TRUE(unknownRecordsCount({false, false, false, false, {30, 0}}));
  EXPECT_FALSE(unknownRecordsCount({false, false, false, false, {30, 1}}));
  EXPECT_TRUE(unknownRecordsCount({false, true, false, false, {90, 1}}));
  EXPECT_FALSE(unknownRecordsCount({false, true, false, true, {90, 1}, false, true}));
  EXPECT_FALSE(unknownRecordsCount({true, false, false, false, {30, 0}}));
  EXPECT_FALSE(unknownRecordsCount({false, true, true, false, {30, 0}}));
}

}  // namespace
