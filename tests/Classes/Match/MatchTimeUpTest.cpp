// A match past its time ends by its result: once the relay heard the side that went with the match's time run out on
// its clock (from the pair's start it gave), no going is a give-up, whoever's link went and whether a final was taken
// or not. Both sides judge one relay's word; before, the side that stayed counted the other's escape where the other's
// final had not come, and a side whose own link went counted its give-up: a win nobody lost, or a loss nobody won.

#include <gtest/gtest.h>

#include <optional>

#include "Classes/Match/MatchRules.h"

namespace {

using namespace match_rules;

// A side's record: the puzzle it is on (or its solves), its moves puzzle by puzzle and its time left.
MPGameResult record(int32_t current, std::initializer_list<int32_t> moves, float remaining) {
  MPGameResult result;
  result.puzzleCurrent = current;
  int i = 0;
  for (int32_t m : moves) result.moveCount[i++] = m;
  result.remainingTime = remaining;
  return result;
}

// What a side announced: its solves and their moves.
PeerProgress seen(int32_t solved, std::initializer_list<int32_t> moves) {
  PeerProgress progress;
  progress.solved = solved;
  int i = 0;
  for (int32_t m : moves) progress.moves[i++] = m;
  return progress;
}

MPPuzzles threeInThreeMinutes() {
  MPPuzzles set;
  set.puzzleCount = 3;
  set.time = 180;  // the share: 60 s
  return set;
}

// The pair's start on the relay's match clock (its START).
constexpr double kStart = 7.25;
// The leaving side's final record's number, and the other's records its question noted taken.
constexpr uint32_t kLeaversFinal = 30, kNotedTaken = 40;

struct Case {
  const char* name;
  double heard;          // the leaving side heard this long after the pair's start, on the relay's clock
  bool relayStart;       // the relay gave the pair's start (else a relay of the last release: each side's clock)
  OwnPlay leaver;        // the leaving side's play as it stood
  bool finalTaken;       // the relay took the leaving side's final
  bool escapeTaken;      // and its Escape
  bool stayerTookFinal;  // the staying side took the leaving side's final, its own play over
  uint32_t notKnown;     // the other's records the leaving side's link acknowledged and it never noted
  AnsweredEnd leaverCounts;
  MatchEnd stayerCounts;
};

// The leaving side's play: its clock ran out (EndTime sent), it took the other's final or not.
OwnPlay ranOut(double clock, bool tookFinal) {
  OwnPlay own;
  own.finalSent = own.ranOut = true;
  own.tookFinal = tookFinal;
  own.told = {static_cast<float>(clock), 0};
  return own;
}

TEST(MatchTimeUp, AGoingPastTheMatchsTimeOnTheRelaysClockIsNoGiveUp) {
  const MPPuzzles set = threeInThreeMinutes();
  OwnPlay escaped;
  escaped.gaveUp = true;
  escaped.told = {179.9f, 0};
  const Case cases[] = {
      // Ann took bob's final and ended her play; bob's link, cut, never took hers. She leaves from her result.
      {"its final not taken by the other's link, it leaves its result", 185, true, ranOut(180, true), true, false,
       false, 0, AnsweredEnd::Result, MatchEnd::Result},
      // Bob's own link goes first: the relay and ann took his final, he never took hers.
      {"its own link goes first, the other's final never taken", 181.6, true, ranOut(180, false), true, false, true,
       0, AnsweredEnd::Result, MatchEnd::Result},
      // Its note could not be written at 180.1 s: its final never went, its link let go.
      {"its final never sent (its note not written)", 180.4, true, ranOut(180.1, false), false, false, false, 0,
       AnsweredEnd::Result, MatchEnd::Result},
      // ... and the other's records its link took since it last wrote are not known: one may be the other's solve.
      {"its final never sent, the other's records not all noted", 180.4, true, ranOut(180.1, false), false, false,
       false, 2, AnsweredEnd::GiveUp, MatchEnd::Result},
      // Before the time ran out on the relay's clock, a going past the share is a give-up as ever.
      {"heard just before the time", 179.6, true, ranOut(179.5, false), false, false, false, 0, AnsweredEnd::GiveUp,
       MatchEnd::Escape},
      // An Escape is a give-up, sent before its clock ran out, heard after.
      {"its Escape taken, heard past the time", 180.2, true, escaped, false, true, false, 0, AnsweredEnd::GiveUp,
       MatchEnd::Escape},
      // A relay of the last release gives no start: each side on its own clock, as before (a window such a relay
      // leaves: the side that took both finals counts its result, the other the escape).
      {"no start from the relay", 185, false, ranOut(180, true), true, false, false, 0, AnsweredEnd::Result,
       MatchEnd::Escape},
      {"no start from the relay, the other's final not taken", 181.6, false, ranOut(180, false), true, false, true, 0,
       AnsweredEnd::GiveUp, MatchEnd::Result},
      {"both finals taken (unchanged)", 181, true, ranOut(180, true), true, false, true, 0, AnsweredEnd::Result,
       MatchEnd::Result},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<double> start = c.relayStart ? std::optional<double>(kStart) : std::nullopt;
    // The side that went, answered by the relay.
    AskingSide leaving;
    leaving.own = c.leaver;
    leaving.finalRecord = c.leaver.finalSent ? kLeaversFinal : 0;
    leaving.escapeRecord = c.leaver.gaveUp ? kLeaversFinal : 0;
    leaving.othersTaken = kNotedTaken;
    RelayReply toLeaver;
    toLeaver.ownHeardAt = c.heard;
    toLeaver.ownTaken = c.finalTaken || c.escapeTaken ? kLeaversFinal : kLeaversFinal - 2;
    toLeaver.ownHeardOnRelay = kStart + c.heard;
    toLeaver.ownStart = toLeaver.partnerStart = start;
    toLeaver.ownAcknowledged = kNotedTaken + c.notKnown;
    EXPECT_EQ(answeredEnd(leaving, toLeaver, set), c.leaverCounts) << "the side that went";
    EXPECT_EQ(wentPastTime(toLeaver, set), c.relayStart && c.heard > 180);
    // The side that stayed, its own clock run out and its final taken by the other's link (or not).
    AskingSide staying;
    staying.own = ranOut(180, c.stayerTookFinal);
    staying.partnerGaveUp = c.escapeTaken;
    staying.partnerTold = c.leaver.told;
    staying.finalRecord = 25;
    RelayReply toStayer;
    toStayer.partnerWent = true;
    toStayer.partnerHeardAt = c.heard - 0.2;
    toStayer.partnerAcknowledged = 25;
    toStayer.partnerHeardOnRelay = kStart + c.heard;
    toStayer.ownStart = toStayer.partnerStart = start;
    EXPECT_EQ(departureEnd(stayingDeparture(staying, toStayer), set), c.stayerCounts) << "the side that stayed";
    EXPECT_EQ(answeredEnd(staying, toStayer, set),
              c.stayerCounts == MatchEnd::Result   ? AnsweredEnd::Result
              : c.stayerCounts == MatchEnd::Escape ? AnsweredEnd::Escape
                                                   : AnsweredEnd::Nothing)
        << "the side that stayed, answered at a later start";
  }
}

// What a side notes in play once its clock, as the relay reads it, is past the match's time: the result, whatever came
// of the finals (a game killed then counts it at its next start, as the other counts it).
TEST(MatchTimeUp, PastTheTimeTheNoteHoldsTheResult) {
  const MPPuzzles set = threeInThreeMinutes();
  EXPECT_EQ(playingNote(ranOut(181, false), set, true), Note::Result) << "its final not answered";
  EXPECT_EQ(playingNote(ranOut(181, true), set, true), Note::Result);
  EXPECT_EQ(playingNote(ranOut(179.9, false), set, true), Note::GiveUp) << "not yet past the time";
  EXPECT_EQ(playingNote(ranOut(181, false), set, false), Note::GiveUp) << "no start from the relay: as before";
  OwnPlay playing;
  playing.told = {181, 0};
  EXPECT_EQ(playingNote(playing, set, true), Note::Result) << "its own clock not yet run out";
}

// The result of the records each side took: a side whose final did not come is judged on what it announced, its time
// run out, so that both sides count one result of the same records.
TEST(MatchTimeUp, TheResultIsTheOneTheRecordsMake) {
  auto played = [](int32_t solved, std::initializer_list<int32_t> moves) { return record(solved, moves, -1); };
  const struct {
    const char* name;
    MPGameResult me;
    PeerProgress peer;
    bool peerFinal;  // its EndTime taken (its result as it claimed it, the same as announced)
    int32_t result;
  } cases[] = {
      {"none solved on either side", played(0, {7}), seen(0, {9}), false, kResultDraw},
      {"none solved, its final taken", played(0, {7}), seen(0, {9}), true, kResultDraw},
      {"one each, fewer moves", played(1, {14, 3}), seen(1, {16, 2}), false, kResultWin},
      {"one each, as many moves", played(1, {16}), seen(1, {16}), false, kResultDraw},
      {"the other announced one more", played(1, {14}), seen(2, {20, 20}), false, kResultLoss},
  };
  for (const auto& c : cases) {
    FightState fight;
    fight.me = c.me;
    fight.meTimeOut = true;
    if (c.peerFinal) {
      fight.peer = played(c.peer.solved, {c.peer.moves[0], c.peer.moves[1]});
      fight.peerTimeOut = true;
    }
    EXPECT_EQ(timeUpResult(fight, c.peer), c.result) << c.name;
  }
  // A set solved wins against a time run out; the other's GameSolved taken, a loss; an escape taken, its escape.
  FightState solved;
  solved.meSolved = true;
  solved.me.puzzleCurrent = 3;
  EXPECT_EQ(timeUpResult(solved, seen(2, {})), kResultWin);
  FightState against;
  against.peerSolved = true;
  against.peer.puzzleCurrent = 3;
  EXPECT_EQ(timeUpResult(against, seen(2, {})), kResultLoss) << "its own clock not run out as it read the word";
  FightState escape;
  escape.peerEscaped = true;
  EXPECT_EQ(timeUpResult(escape, seen(0, {})), kResultWinByEscape);
}

}  // namespace

namespace {

// What the result screen shows of the other past the time is what the result is judged on: its final not taken, its
// solves and its moves as it announced them, whatever the screen's record of it held (the moves of a puzzle it had
// not yet announced solved, or none), so that a player reads the moves that decided a tie of solves.
TEST(MatchTimeUp, TheScreenShowsThePlayTheResultIsJudgedOn) {
  const struct {
    const char* name;
    MPGameResult me;
    bool meTimeOut;      // this side's own clock ran out (else the relay's did first)
    MPGameResult shown;  // the screen's record of the other as the time ran out
    PeerProgress peer;   // what the other announced
    int32_t moves;       // the other's moves on its solved puzzles, as judged
    int32_t result;
  } cases[] = {
      {"one each, the other's moves as the screen held them", record(1, {14, 3}, -1), true, record(1, {16, 2}, 5),
       seen(1, {16, 2}), 16, kResultWin},
      {"one each, the screen held none of the other's moves", record(1, {14}, -1), true, record(0, {}, 5),
       seen(1, {12, 4}), 12, kResultLoss},
      {"two each, the screen held fewer of its moves", record(2, {10, 10}, -1), true, record(1, {9, 0}, 20),
       seen(2, {9, 12}), 21, kResultWin},
      {"two each, as many moves as announced", record(2, {10, 11}, 3), false, record(1, {9, 0}, 20),
       seen(2, {9, 12}), 21, kResultDraw},
      {"one each, the screen held more moves than announced", record(1, {14}, -1), true, record(1, {9}, 5),
       seen(1, {15}), 15, kResultWin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FightState fight;
    fight.me = c.me;
    fight.meTimeOut = c.meTimeOut;
    fight.peer = c.shown;
    const FightState judged = timeUpFight(fight, c.peer);
    EXPECT_EQ(judged.peer.puzzleCurrent, c.peer.solved);
    EXPECT_EQ(movesOnSolved(judged.peer), c.moves);
    EXPECT_EQ(judged.peer.remainingTime, -1) << "its time run out";
    EXPECT_EQ(timeUpResult(fight, c.peer), c.result);
    // The result of what the screen shows, both times run out, is the one judged.
    FightState shown;
    shown.me = c.me;
    shown.me.remainingTime = -1;
    shown.peer = judged.peer;
    shown.meTimeOut = shown.peerTimeOut = true;
    EXPECT_EQ(fightResult(shown), c.result);
  }
  // A final taken, or an escape, is shown as it came.
  FightState ended;
  ended.peer = record(3, {5, 5, 5}, 40);
  ended.peerSolved = true;
  EXPECT_EQ(timeUpFight(ended, seen(2, {5, 5})).peer.moveCount[2], 5);
  EXPECT_EQ(timeUpFight(ended, seen(2, {5, 5})).peer.remainingTime, 40);
  FightState escaped;
  escaped.peerEscaped = true;
  escaped.peer = record(1, {7}, 30);
  EXPECT_EQ(timeUpFight(escaped, seen(2, {7, 8})).peer.puzzleCurrent, 1);
}

}  // namespace
