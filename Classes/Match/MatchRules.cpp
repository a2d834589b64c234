#include "Classes/Match/MatchRules.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "Classes/GameData/AppGlobals.h"
#include "os/foundation/Log.h"

namespace match_rules {

uint32_t GamePuzzleCatalog::numberOfPuzzlesInPack(int32_t pack) const {
  if (pack < 0 || pack >= kNumberOfPacks) return 0;
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  return globals ? globals->numberOfPuzzlesInPack(static_cast<uint32_t>(pack)) : 0;
}

uint32_t GamePuzzleCatalog::minimumMovesForPuzzle(int32_t pack, int32_t puzzle) const {
  if (pack < 0 || pack >= kNumberOfPacks || puzzle < 0) return 0;
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  return globals ? globals->minimumMovesForPuzzle(static_cast<uint32_t>(puzzle), static_cast<uint32_t>(pack)) : 0;
}

int32_t drawNumber(int32_t puzzleCount, std::mt19937& generator) {
  if (puzzleCount < 1) return 0;
  std::uniform_int_distribution<int32_t> pick(1, kMaxDrawNumber);
  return pick(generator);
}

std::optional<MPPuzzles> generatePuzzles(int32_t count, const PuzzleCatalog& catalog, std::mt19937& generator) {
  MPPuzzles set;
  if (count < 1) return set;
  count = std::min(count, kMaxMatchPuzzles);
  std::vector<int32_t> packs;
  for (int32_t pack : kCandidatePacks)
    if (catalog.numberOfPuzzlesInPack(pack) > 0) packs.push_back(pack);
  if (packs.empty()) {
    os::log("Match puzzle set: no puzzles to draw from");
    return std::nullopt;
  }
  set.puzzleCount = count;
  set.time = static_cast<float>(kSecondsPerPuzzle * count);
  for (int32_t slot = 0; slot < count; ++slot) {
    bool accepted = false;
    for (int32_t tries = 0; tries < kMaxTriesPerSlot && !accepted; ++tries) {
      int32_t pack = packs[std::uniform_int_distribution<size_t>(0, packs.size() - 1)(generator)];
      uint32_t size = catalog.numberOfPuzzlesInPack(pack);
      int32_t index = static_cast<int32_t>(std::uniform_int_distribution<uint32_t>(0, size - 1)(generator));
      if (pack == 0 && index < kFirstPuzzleOfPack0) continue;
      bool repeated = false;
      for (int32_t earlier = 0; earlier < slot; ++earlier)
        repeated = repeated || (set.packs[earlier] == pack && set.puzzles[earlier] == index);
      if (repeated) continue;
      if (catalog.minimumMovesForPuzzle(pack, index) >= kMaxMinimumMoves) continue;
      set.packs[slot] = pack;
      set.puzzles[slot] = index;
      accepted = true;
    }
    if (!accepted) {
      os::log("Match puzzle set: too few puzzles qualify for a set of %d", count);
      return std::nullopt;
    }
  }
  return set;
}

std::optional<std::string> checkPuzzles(const MPPuzzles& set, int32_t count, const PuzzleCatalog& catalog,
                                        bool allowEmpty) {
  bool empty = set.puzzleCount == 0 && set.time == 0;
  for (int32_t i = 0; i < 5; ++i) empty = empty && set.packs[i] == 0 && set.puzzles[i] == 0;
  if (empty) return allowEmpty ? std::nullopt : std::optional<std::string>("an empty set");
  if (set.puzzleCount < 1 || set.puzzleCount > kMaxMatchPuzzles) return "a count outside 1 to 5";
  if (set.puzzleCount != count)
    return "a set of " + std::to_string(set.puzzleCount) + " puzzles in a match of " + std::to_string(count);
  for (int32_t i = 0; i < 5; ++i) {
    if (i >= set.puzzleCount) {
      if (set.packs[i] != 0 || set.puzzles[i] != 0) return "an unused entry that is not zero";
      continue;
    }
    if (set.packs[i] < 0 || set.packs[i] >= kNumberOfPacks) return "a pack outside 0 to 5";
    if (set.puzzles[i] < 0 || static_cast<uint32_t>(set.puzzles[i]) >= catalog.numberOfPuzzlesInPack(set.packs[i]))
      return "a puzzle beyond its pack";
  }
  if (set.time != static_cast<float>(kSecondsPerPuzzle * set.puzzleCount)) return "a time that is not 60 per puzzle";
  return std::nullopt;
}

bool isValidDrawNumber(int32_t draw) { return draw >= 0 && draw <= kMaxDrawNumber; }

std::optional<std::string> checkGameResult(const MPGameResult& result, const MPPuzzles& set) {
  if (result.puzzleCurrent < 0 || result.puzzleCurrent > set.puzzleCount) return "a puzzle beyond the set";
  for (int32_t moves : result.moveCount)
    if (moves < 0 || moves > kMaxMoveCount) return "a move count outside 0 to 1,000,000";
  float t = result.remainingTime;
  if (!std::isfinite(t) || (t != -1.0f && (t < 0 || t > set.time))) return "a remaining time outside the match";
  return std::nullopt;
}

bool takeMoveNotice(PeerProgress& progress, const MPPuzzleMoveCount& notice, const MPPuzzles& set) {
  if (notice.index != progress.solved || notice.index >= std::min(set.puzzleCount, kMaxMatchPuzzles)) return false;
  if (notice.moves < 0 || notice.moves > kMaxMoveCount) return false;
  progress.moves[notice.index] = notice.moves;
  return true;
}

bool takeSolvedNotice(PeerProgress& progress, const MPPuzzles& set, double at) {
  if (progress.solved + 1 >= std::min(set.puzzleCount, kMaxMatchPuzzles)) return false;
  progress.solvedAt[progress.solved] = at;
  ++progress.solved;
  return true;
}

namespace {
// The least time `moves` moves take at the fastest pace allowed; the first may come at once.
double timeForMoves(int64_t moves) { return static_cast<double>(std::max<int64_t>(0, moves - 1)) * kMinSecondsPerMove; }
}  // namespace

std::optional<std::string> checkClaim(Claim claim, const MPGameResult& result, const MPPuzzles& set,
                                      const PeerProgress& seen, const PuzzleCatalog& catalog,
                                      const ClaimTiming& timing) {
  if (auto why = checkGameResult(result, set)) return why;
  int32_t count = std::min(set.puzzleCount, kMaxMatchPuzzles);
  if (claim == Claim::GameSolved) {
    if (result.puzzleCurrent != count || seen.solved != count - 1) return "a set solved without its puzzles announced";
  } else if (result.puzzleCurrent != seen.solved) {
    return "puzzles solved that were not announced";
  }
  if (claim == Claim::EndTime && result.remainingTime != -1.0f) return "an end of time with time left";
  int64_t moves = 0;
  for (int32_t i = 0; i < kMaxMatchPuzzles; ++i) {
    if (result.moveCount[i] != seen.moves[i]) return "move counts that differ from those announced";
    moves += result.moveCount[i];
  }
  for (int32_t i = 0; i < result.puzzleCurrent; ++i) {
    uint32_t least = std::max<uint32_t>(1, catalog.minimumMovesForPuzzle(set.packs[i], set.puzzles[i]));
    if (static_cast<uint32_t>(result.moveCount[i]) < least) return "a puzzle solved in fewer moves than it takes";
  }
  double used = timeUsed(result, set);
  double margin = kClaimTimeMargin + std::max(0.0, timing.linkResend);
  if (!(used <= timing.sinceReady + margin)) return "more time used than the opponent's clock can have run";
  if (used < timeForMoves(moves)) return "more moves than the time used allows";
  if (claim != Claim::GameSolved) return std::nullopt;
  // The opponent started no later than its first board came (a board never seen counts as at this side's start).
  double lag = std::min(timing.peerStart.value_or(0.0), kMaxStartLag);
  double earliest = timing.ownFinish ? *timing.ownFinish - lag - margin : 0.0;
  int64_t movesAfter = 0;
  for (int32_t i = count - 2; i >= 0; --i) {
    movesAfter += result.moveCount[i + 1];
    earliest = std::max(earliest, seen.solvedAt[i] - lag - margin + timeForMoves(movesAfter));
  }
  if (used < earliest) {
    char why[96];
    std::snprintf(why, sizeof why, "a finish earlier than what was seen of it allows (%.2f s at the earliest)",
                  earliest);
    return std::string(why);
  }
  return std::nullopt;
}

std::string describePuzzles(const MPPuzzles& set) {
  std::string text = "count " + std::to_string(set.puzzleCount) + ", time " +
                     std::to_string(static_cast<int64_t>(std::lround(set.time))) + ",";
  for (int32_t i = 0; i < std::clamp(set.puzzleCount, 0, kMaxMatchPuzzles); ++i)
    text += " " + std::to_string(set.packs[i]) + ":" + std::to_string(set.puzzles[i]);
  return text;
}

LotOutcome settleLot(int32_t ownDraw, int32_t peerDraw, int32_t equalDraws, const std::string& ownId,
                     const std::string& peerId) {
  if (ownDraw == peerDraw) {
    if (equalDraws < kMaxEqualDraws) return LotOutcome::DrawAgain;
    return ownId < peerId ? LotOutcome::KeepOwn : LotOutcome::AdoptPeer;
  }
  return ownDraw < peerDraw ? LotOutcome::AdoptPeer : LotOutcome::KeepOwn;
}

void StartEvents::open(Opening opening) {
  open_ = true;
  opening_ = opening;
  switch (opening) {
    case Opening::FirstMatch: seen_ = 0; break;
    case Opening::OwnRematch: seen_ = SetSettled | OwnEntry | StakeFixed; break;
    case Opening::PeerRematch: seen_ = SetSettled | PeerReady | StakeFixed; break;
  }
}

bool StartEvents::take(Event event) {
  if (!open_ || (seen_ & event)) return false;
  seen_ = static_cast<uint8_t>(seen_ | event);
  return true;
}

int32_t StartEvents::state() const {
  if (seen_ == (SetSettled | OwnEntry | PeerReady | StakeFixed)) return 4;
  static constexpr int32_t kStates[] = {0, 2, 3, 3};
  return kStates[std::popcount(static_cast<uint8_t>(seen_ & (SetSettled | OwnEntry | PeerReady)))];
}

bool MatchClock::tick(float dt) {
  if (!running_) return false;
  remaining_ -= dt;
  if (remaining_ > 0) return false;
  remaining_ = -1;
  running_ = false;
  return true;
}

namespace {
int32_t compareByMoves(int32_t meMoves, int32_t peerMoves) {
  if (meMoves < peerMoves) return kResultWin;
  return meMoves == peerMoves ? kResultDraw : kResultLoss;
}
}  // namespace

int32_t fightResult(const FightState& f) {
  if (f.peerEscaped) return kResultWinByEscape;
  if (f.meSolved && f.peerSolved) {
    if (f.me.remainingTime > f.peer.remainingTime) return kResultWin;
    if (f.me.remainingTime < f.peer.remainingTime) return kResultLoss;
    return compareByMoves(movesOnSolved(f.me), movesOnSolved(f.peer));
  }
  if (f.meTimeOut && f.peerTimeOut) {
    if (f.me.puzzleCurrent > f.peer.puzzleCurrent) return kResultWin;
    if (f.me.puzzleCurrent < f.peer.puzzleCurrent) return kResultLoss;
    return compareByMoves(movesOnSolved(f.me), movesOnSolved(f.peer));
  }
  if (f.meSolved) return kResultWin;
  if (!f.peerSolved)
    os::log("Out of game result!!!! %d %d %d %d", f.meSolved, f.peerSolved, f.meTimeOut, f.peerTimeOut);
  return kResultLoss;
}

int32_t solvedPuzzleCount(const MPGameResult& result, bool setSolved, const MPPuzzles& set) {
  return setSolved ? set.puzzleCount : result.puzzleCurrent;
}

int32_t secondsUsed(const MPGameResult& result, const MPPuzzles& set) {
  return static_cast<int32_t>(std::lround(timeUsed(result, set)));
}

double timeUsed(const MPGameResult& result, const MPPuzzles& set) {
  // A clock that ran out reads -1: the whole time was used.
  double remaining = std::max(0.0, static_cast<double>(result.remainingTime));
  return static_cast<double>(set.time) - remaining;
}

int32_t movesOnSolved(const MPGameResult& result) {
  int64_t sum = 0;
  for (int32_t i = 0; i < std::clamp(result.puzzleCurrent, 0, kMaxMatchPuzzles); ++i) sum += result.moveCount[i];
  return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

float escapeThreshold(const MPPuzzles& set) {
  return set.puzzleCount > 0 ? set.time / static_cast<float>(set.puzzleCount) : 0.0f;
}

bool escapeDue(const SignOfLife& told, const MPPuzzles& set) {
  return told.solvesSeen >= 1 || told.elapsed > escapeThreshold(set);
}

SignOfLife laterSign(const SignOfLife& a, const SignOfLife& b) {
  return {std::max(a.elapsed, b.elapsed), std::max(a.solvesSeen, b.solvesSeen)};
}

bool timeRanOut(const RelayWitness& seen, const MPPuzzles& set) {
  return seen.onRelayClock && set.time > 0 && std::isfinite(seen.heardAt) && seen.heardAt > set.time;
}

FightState timeUpFight(FightState fight, const PeerProgress& peerSeen) {
  if (fight.peerEscaped) return fight;
  // A side without its final taken played until its time ran out, as far as it announced its play.
  if (!fight.peerSolved && !fight.peerTimeOut) {
    fight.peer.puzzleCurrent = std::clamp(peerSeen.solved, 0, kMaxMatchPuzzles);
    std::copy(std::begin(peerSeen.moves), std::end(peerSeen.moves), std::begin(fight.peer.moveCount));
    fight.peer.remainingTime = -1;
    fight.peerTimeOut = true;
  }
  if (!fight.meSolved && !fight.meTimeOut) {
    fight.me.remainingTime = -1;
    fight.meTimeOut = true;
  }
  return fight;
}

int32_t timeUpResult(FightState fight, const PeerProgress& peerSeen) {
  // One side's set solved against the other's time run out: the solved set wins, as it does in play.
  return fightResult(timeUpFight(fight, peerSeen));
}

MatchEnd departureEnd(const Departure& facts, const MPPuzzles& set) {
  if (facts.finalTaken) return MatchEnd::Result;
  if (facts.gaveUp) return MatchEnd::Escape;
  const RelayWitness* seen = facts.relay ? &*facts.relay : nullptr;
  // The match's time run out on the relay's clock: no going is a give-up, the result counts.
  if (seen && timeRanOut(*seen, set)) return MatchEnd::Result;
  bool due = escapeDue(facts.told, set) || (seen && (seen->solveHanded || seen->heardAt > escapeThreshold(set)));
  if (facts.ownFinalSent && (due || (seen && seen->finalHanded))) return MatchEnd::Result;
  return due ? MatchEnd::Escape : MatchEnd::Nothing;
}

RelayWitness stayingWitness(double readAt, double heardBefore, std::optional<double> peerStart, uint32_t acknowledged,
                            uint32_t firstSolve, uint32_t final) {
  RelayWitness seen;
  double lag = std::clamp(peerStart.value_or(0.0), 0.0, kMaxStartLag);
  seen.heardAt = readAt - std::max(0.0, heardBefore) - lag;
  seen.solveHanded = firstSolve > 0 && acknowledged >= firstSolve;
  seen.finalHanded = final > 0 && acknowledged >= final;
  return seen;
}

Note playingNote(const OwnPlay& own, const MPPuzzles& set, bool onRelayClock) {
  if (own.gaveUp) return Note::GiveUp;
  if (own.finalAnswered) return Note::Result;
  // Past the match's time on the relay's clock (this side's clock reads it no later than the relay hears it): the
  // other counts the result, whatever came of the finals.
  if (timeRanOut(RelayWitness{own.told.elapsed, false, false, onRelayClock}, set)) return Note::Result;
  // What the other counts if this side's final record, sent or not, has not come, the relay having heard this side
  // now (at the latest).
  Departure withoutFinal;
  withoutFinal.ownFinalSent = own.tookFinal;
  withoutFinal.told = own.told;
  withoutFinal.relay = RelayWitness{own.told.elapsed + kEscapeMargin, own.told.solvesSeen >= 1, own.tookFinal};
  MatchEnd end = departureEnd(withoutFinal, set);
  // Where it counts a win without it, the final record may make two winners: the give-up makes none.
  if (own.finalSent && end != MatchEnd::Nothing) return Note::GiveUp;
  if (own.finalSent || own.tookFinal) return Note::Result;
  return end == MatchEnd::Escape ? Note::GiveUp : Note::Nothing;
}

Note leavingEnd(const OwnPlay& own, const RelayAnswer& answer, const MPPuzzles& set) {
  if (own.finalAnswered) return Note::Result;
  // The staying side's facts, as the relay's answer shows them: what of this side's reached it, and what it saw.
  Departure seen;
  seen.gaveUp = own.gaveUp && answer.escapeTaken;
  // An EndTime is one of a pair only once the other's play is over too.
  bool finalTaken = own.finalSent && answer.finalTaken;
  seen.finalTaken = finalTaken && (!own.ranOut || own.tookFinal);
  seen.ownFinalSent = own.tookOthersSolved;
  seen.told = answer.told;
  const double margin = answer.onRelayClock ? 0.0 : kEscapeMargin;
  seen.relay =
      RelayWitness{answer.heardAt + margin, own.told.solvesSeen >= 1, own.tookOthersSolved, answer.onRelayClock};
  // Heard with the match's time run out: the result, whether its final was taken or not.
  if (!seen.gaveUp && timeRanOut(*seen.relay, set)) return Note::Result;
  switch (departureEnd(seen, set)) {
    case MatchEnd::Nothing: return own.gaveUp ? Note::GiveUp : Note::Nothing;
    case MatchEnd::Escape: return Note::GiveUp;
    case MatchEnd::Result: break;
  }
  // Its own final not come, the result is the other's win: this side's loss.
  return own.finalSent && !finalTaken ? Note::GiveUp : Note::Result;
}

Departure stayingDeparture(const AskingSide& side, const std::optional<RelayReply>& reply) {
  Departure facts;
  facts.gaveUp = side.partnerGaveUp;
  facts.finalTaken = side.own.tookFinal;
  facts.ownFinalSent = side.own.finalSent && !side.own.ranOut;
  facts.told = side.partnerTold;
  if (reply) {
    facts.relay = stayingWitness(reply->partnerHeardAt, 0, side.partnerLag, reply->partnerAcknowledged,
                                 side.firstSolveRecord, facts.ownFinalSent ? side.finalRecord : 0);
    // On the relay's clock, against the pair's start as the relay heard it, as the other side reads its own going.
    if (std::optional<double> heard =
            heardOnRelayClock(reply->partnerHeardOnRelay, reply->partnerStart, reply->ownStart)) {
      facts.relay->heardAt = *heard;
      facts.relay->onRelayClock = true;
    }
  }
  return facts;
}

std::optional<double> pairStart(const std::optional<double>& a, const std::optional<double>& b) {
  auto usable = [](const std::optional<double>& start) { return start && std::isfinite(*start) && *start > 0; };
  if (!usable(a) && !usable(b)) return std::nullopt;
  if (!usable(a) || !usable(b)) return usable(a) ? *a : *b;
  // The earlier, which a question asked late cannot move; no earlier than an honest lag before the later, which a
  // question asked early cannot pass.
  return std::max(std::min(*a, *b), std::max(*a, *b) - kMaxStartLag);
}

std::optional<double> heardOnRelayClock(const std::optional<double>& heardOnRelay,
                                        const std::optional<double>& leaverStart,
                                        const std::optional<double>& stayerStart) {
  if (!heardOnRelay || !std::isfinite(*heardOnRelay)) return std::nullopt;
  const std::optional<double> start = pairStart(leaverStart, stayerStart);
  if (!start) return std::nullopt;
  return *heardOnRelay - *start;
}

namespace {
std::optional<double> ownHeardOnRelayClock(const RelayReply& reply) {
  // As the other side reads it: the same numbers of the relay's.
  return heardOnRelayClock(reply.ownHeardOnRelay, reply.ownStart, reply.partnerStart);
}
}  // namespace

double ownHeardAsJudged(const RelayReply& reply) {
  return ownHeardOnRelayClock(reply).value_or(reply.ownHeardAt + kEscapeMargin);
}

bool wentPastTime(const RelayReply& reply, const MPPuzzles& set) {
  const std::optional<double> heard =
      reply.partnerWent ? heardOnRelayClock(reply.partnerHeardOnRelay, reply.partnerStart, reply.ownStart)
                        : ownHeardOnRelayClock(reply);
  return heard && timeRanOut(RelayWitness{*heard, false, false, true}, set);
}

AnsweredEnd answeredEnd(const AskingSide& side, const RelayReply& reply, const MPPuzzles& set) {
  if (reply.partnerWent) {
    switch (departureEnd(stayingDeparture(side, reply), set)) {
      case MatchEnd::Nothing: return AnsweredEnd::Nothing;
      case MatchEnd::Escape: return AnsweredEnd::Escape;
      case MatchEnd::Result: return AnsweredEnd::Result;
    }
  }
  // The other's records its link acknowledged that this side never noted taken: one may be the other's solve, and
  // its final where the other's remaining solves and the final fit among them.
  OwnPlay own = side.own;
  bool finalNotKnown = false;
  const bool notKnown = side.othersTaken && reply.ownAcknowledged > *side.othersTaken;
  if (notKnown) {
    const uint32_t unknown = reply.ownAcknowledged - *side.othersTaken;
    const int32_t count = std::clamp(set.puzzleCount, 1, kMaxMatchPuzzles);
    const int32_t solvesLeft = count - 1 - std::clamp(own.told.solvesSeen, 0, count - 1);
    finalNotKnown = !own.finalAnswered && !own.tookOthersSolved && unknown >= static_cast<uint32_t>(solvesLeft + 1);
    own.told.solvesSeen = std::max(own.told.solvesSeen, 1);
    if (finalNotKnown) own.tookOthersSolved = true;
  }
  RelayAnswer answer;
  answer.heardAt = reply.ownHeardAt;
  answer.finalTaken = side.finalRecord > 0 && reply.ownTaken >= side.finalRecord;
  answer.escapeTaken = side.escapeRecord > 0 && reply.ownTaken >= side.escapeRecord;
  if (side.signRecord > 0 && reply.ownTaken >= side.signRecord) answer.told = side.sentSign;
  if (std::optional<double> heard = ownHeardOnRelayClock(reply)) {
    answer.heardAt = *heard;
    answer.onRelayClock = true;
  }
  switch (leavingEnd(own, answer, set)) {
    case Note::Nothing: return AnsweredEnd::Nothing;
    case Note::GiveUp: return AnsweredEnd::GiveUp;
    case Note::Result: break;
  }
  // Past the match's time, the result of records this side never knew (one may be the other's solve) is not known:
  // its loss, which counts as its give-up does; the rest of the match is the result it noted.
  if (notKnown && answer.onRelayClock && set.time > 0 && answer.heardAt > set.time) return AnsweredEnd::GiveUp;
  // A result against a final this side never knew is not known: its loss, which counts as its give-up does.
  return finalNotKnown ? AnsweredEnd::GiveUp : AnsweredEnd::Result;
}

bool unknownRecordsCount(const OwnPlay& own) {
  if (own.gaveUp || own.finalAnswered) return false;
  return own.told.solvesSeen < 1 || (own.finalSent && !own.tookOthersSolved);
}

Note unconfirmedNote(Note noted, int32_t result, const OwnPlay& own, const MPPuzzles& set) {
  if (noted != Note::Result || own.finalAnswered || result == kResultLoss) return noted;
  const Note end = leavingEnd(own, RelayAnswer{own.told.elapsed, false, false}, set);
  return end == Note::Result ? Note::Nothing : end;
}

}  // namespace match_rules
