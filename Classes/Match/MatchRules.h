#pragma once
// The rules of a two-player match, apart from any screen: the draw that decides whose puzzle set is played, the
// making of a set, the checks of what the opponent sends (its set, its notices, what it claims at its end), the start
// condition, the match clock and the result. MultiplayerGame applies them; tests drive them without GL.

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "Classes/Match/PeerMessages.h"

namespace match_rules {

inline constexpr int32_t kSecondsPerPuzzle = 60;
inline constexpr int32_t kMaxDrawNumber = 99999;
inline constexpr int32_t kMaxMoveCount = 1000000;
// Pack 0 gives none of its first ten puzzles; no puzzle of this many minimum moves or more is drawn.
inline constexpr int32_t kFirstPuzzleOfPack0 = 10;
inline constexpr uint32_t kMaxMinimumMoves = 18;
// The two packs a set is drawn from.
inline constexpr int32_t kCandidatePacks[2] = {0, 4};
inline constexpr int32_t kNumberOfPacks = 6;
// Draws tried for one slot before the set is given up.
inline constexpr int32_t kMaxTriesPerSlot = 10000;
// Equal draw numbers in a row after which the side with the lower player id keeps its set.
inline constexpr int32_t kMaxEqualDraws = 3;

// What a set is drawn from and checked against: the puzzle count of a pack (0 for none) and a puzzle's minimum
// number of moves.
class PuzzleCatalog {
 public:
  virtual ~PuzzleCatalog() = default;
  virtual uint32_t numberOfPuzzlesInPack(int32_t pack) const = 0;
  virtual uint32_t minimumMovesForPuzzle(int32_t pack, int32_t puzzle) const = 0;
};

// The game's packs (AppGlobals).
class GamePuzzleCatalog final : public PuzzleCatalog {
 public:
  uint32_t numberOfPuzzlesInPack(int32_t pack) const override;
  uint32_t minimumMovesForPuzzle(int32_t pack, int32_t puzzle) const override;
};

// A draw number: 0 without a puzzle count (count below 1), else 1 to 99,999.
int32_t drawNumber(int32_t puzzleCount, std::mt19937& generator);

// A set of `count` puzzles (count clamped to 1..5; all zeros below 1): each from pack 0 or 4, no index of pack 0
// below 10, no repeat, none of 18 minimum moves or more, time 60 per puzzle. Empty packs are not drawn from;
// nothing when the set cannot be filled.
std::optional<MPPuzzles> generatePuzzles(int32_t count, const PuzzleCatalog& catalog, std::mt19937& generator);

// A set the opponent sent (LotPuzzles or Rematch): count 1 to 5 and the `count` of the match (the group both sides
// were paired in), every used pack 0 to 5 with its puzzle index below the pack's puzzle count, unused entries zero,
// time 60 per puzzle. An all-zero set passes only when `allowEmpty` (a side with no puzzle count). Answers why not,
// or nothing when the set is sound.
std::optional<std::string> checkPuzzles(const MPPuzzles& set, int32_t count, const PuzzleCatalog& catalog,
                                        bool allowEmpty);
// A draw number 0 to 99,999.
bool isValidDrawNumber(int32_t draw);
// A result the opponent sent against the set played: puzzleCurrent 0 to the count, every move count 0 to
// 1,000,000, remaining time finite and at most the set's time, or -1. Answers why not, or nothing.
std::optional<std::string> checkGameResult(const MPGameResult& result, const MPPuzzles& set);

// What the opponent has shown of its progress in the running match through its notices: the puzzles announced
// as solved (PuzzleSolved, at most one for each puzzle but the last of the set, which ends with GameSolved) and the
// last move count announced on each puzzle (PuzzleMoveCount, only about the puzzle it is on). An honest game sends
// every change of its move count and every solved puzzle before it claims its end, so a claim must agree with them.
struct PeerProgress {
  int32_t solved = 0;
  int32_t moves[5] = {};
  // When the notice of each solved puzzle came, at the earliest: seconds of this side's match, as ClaimTiming counts
  // them.
  double solvedAt[5] = {};
};
// A PuzzleMoveCount counts when it is about the puzzle the opponent is on: answers whether it did.
bool takeMoveNotice(PeerProgress& progress, const MPPuzzleMoveCount& notice, const MPPuzzles& set);
// A PuzzleSolved counts for the puzzle the opponent is on, unless that is the last of the set: answers whether it
// did, and keeps when it came (`at`). Any more are not the opponent's progress.
bool takeSolvedNotice(PeerProgress& progress, const MPPuzzles& set, double at = 0);

// What the opponent's end records claim.
enum class Claim { GameSolved, GameResult, EndTime };
// The fastest play the game allows: the scripted solver's one move every 0.05 s (three frames at 60 a second; a
// drag, its release and the block's slide take at least four), already far beyond any finger.
inline constexpr double kMinSecondsPerMove = 0.05;

// When a claim can be true. Each side runs its clock from its own start, and learns the other's only from records
// that take their time to come, so a claim is judged by what this side saw and when, on its own clock:
// - The opponent starts only once this side's readiness (its GameReady, or its rematch request) has reached it, so
//   its clock cannot have run longer than the time since that went out. However late the records that started
//   either side came, an honest claim keeps within that bound.
// - The opponent sends its first board (a Preview) as its match starts, so it started no later than that came
//   here. A puzzle it announced solved counts as solved no earlier than its notice came, less that lag, and the
//   moves made after it take their time on top: a solve announced late is a late solve. A GameSolved that comes
//   after this side solved its own set cannot have finished earlier than this side, less that lag: a program that
//   waits for this side's finish and answers it with a better one is refused. (Before this side's own finish the
//   time of the opponent's does not change the result.)
// Both records of each pair come the same way, so the link's steady delay cancels; the margin takes what is left
// when two travels on one path differ (frames, and a datagram resent on this side's link: its resend time). A notice
// read after a long frame of this side (a busy machine) may have come at any time in that frame: it counts as come
// at its start.
// What no rule without a referee can refuse: a program that announces a made-up play live, at the fastest pace
// allowed, every notice on time. Its claims are as possible as a real player's, and it wins; so does one that
// shows its first board late (at most kMaxStartLag) and answers this side's finish with a claim better by that lag
// and the margin.
inline constexpr double kClaimTimeMargin = 0.5;
// The latest start of the opponent, after this side's, that is taken as honest: this side's readiness resent on a
// slow link; a first board later than that counts as at this lag.
inline constexpr double kMaxStartLag = 3;
struct ClaimTiming {
  // Seconds of this side's match when the claim was read (from its start: negative before it).
  double elapsed = 0;
  // Seconds since this side's readiness went out, when the claim came.
  double sinceReady = 0;
  // When the opponent's first board of the match came, in seconds of this side's match; none when it has not.
  std::optional<double> peerStart;
  // The resend time of this side's link (its round trip and its spread), taken on top of kClaimTimeMargin.
  double linkResend = 0;
  // The time this side used on its set, when it had solved it before the claim came.
  std::optional<double> ownFinish;
};

// Whether the opponent's end record can be true, against the set, the notices seen and their times: its ranges
// (checkGameResult); GameSolved with every puzzle solved after a notice for each but the last, GameResult and EndTime
// (its clock run out, -1) with the puzzles announced; every move count as last announced; each solved puzzle in at
// least its catalogue minimum of moves; the time used within what the opponent's clock can have run (above) and not
// below what its moves take; for GameSolved, no finish earlier than its notices and this side's own finish allow
// (above).
// Answers why not, or nothing.
std::optional<std::string> checkClaim(Claim claim, const MPGameResult& result, const MPPuzzles& set,
                                      const PeerProgress& seen, const PuzzleCatalog& catalog,
                                      const ClaimTiming& timing);

// The set in one log line: "count 5, time 300, 0:17 4:3 ...".
std::string describePuzzles(const MPPuzzles& set);

// What a side does with the opponent's LotPuzzles.
enum class LotOutcome { DrawAgain, KeepOwn, AdoptPeer };
// Equal numbers draw again, except after kMaxEqualDraws equal ones in a row (`equalDraws` counts them, this one
// included), when the side with the lower player id keeps its set; else the higher number's set is played.
LotOutcome settleLot(int32_t ownDraw, int32_t peerDraw, int32_t equalDraws, const std::string& ownId,
                     const std::string& peerId);

// Whether a match may start, the one place that says so. A start waits for three events (the set settled, this
// side ready, the opponent ready), each counted once however often it is repeated (an opponent may send GameReady
// any number of times), and for the stake fixed (the opponent's MaxBetHints heard), so that both sides play for
// one stake. The first match of a scene opens with none. A rematch opens a new start with what its
// request already says: this side's own request has drawn the set and is ready, so only the opponent's answer is
// missing (its GameReady, or its own request crossing this one); the opponent's request brings the set and its
// readiness, so only this side's acceptance is. A rematch is played for the stake of the scene's first match, fixed
// already. A started match closes the start: from then on nothing counts until a rematch opens the next, so no
// record of the opponent's can start a match this side did not ask for.
class StartEvents {
 public:
  enum Event : uint8_t { SetSettled = 1, OwnEntry = 2, PeerReady = 4, StakeFixed = 8 };
  enum class Opening : uint8_t { FirstMatch, OwnRematch, PeerRematch };
  // Opens the start of the next match. The scene's first match is open from the beginning.
  void open(Opening opening);
  // The match starts, or will not: nothing counts until the next open.
  void close() { open_ = false; }
  bool isOpen() const { return open_; }
  Opening opening() const { return opening_; }
  // Answers whether the event is new in an open start, and so moves the start condition on.
  bool take(Event event);
  bool seen(Event event) const { return (seen_ & event) != 0; }
  // All four events: the match starts now.
  bool complete() const { return open_ && seen_ == (SetSettled | OwnEntry | PeerReady | StakeFixed); }
  // The match state of an open start, by the three readiness events: 0 with none, 2 with one, 3 with two, or with
  // all three while the stake is still open; 4 with all four.
  int32_t state() const;

 private:
  bool open_ = true;
  Opening opening_ = Opening::FirstMatch;
  uint8_t seen_ = 0;
};

// One side's clock.
class MatchClock {
 public:
  void start(float time) {
    time_ = time;
    remaining_ = time;
    running_ = true;
  }
  void pause() { running_ = false; }
  void resume() {
    if (remaining_ > 0) running_ = true;
  }
  void stop() { running_ = false; }
  bool running() const { return running_; }
  // Advances by dt; answers true when the time ran out in this step (remaining is then -1 and the clock stopped).
  bool tick(float dt);
  float remaining() const { return remaining_; }
  void setRemaining(float remaining) { remaining_ = remaining; }
  // The share of the match time left, for the timer bar.
  float fraction() const { return time_ > 0 && remaining_ > 0 ? remaining_ / time_ : 0; }

 private:
  float time_ = 0;
  float remaining_ = 0;
  bool running_ = false;
};

// Both sides as the result rule sees them.
struct FightState {
  MPGameResult me, peer;
  bool meSolved = false, peerSolved = false;
  bool meTimeOut = false, peerTimeOut = false;
  bool peerEscaped = false;
};
inline constexpr int32_t kResultLoss = 0;
inline constexpr int32_t kResultDraw = 1;
inline constexpr int32_t kResultWin = 2;
inline constexpr int32_t kResultWinByEscape = 3;
// 0 loss, 1 draw, 2 win, 3 win because the opponent left. Logs the out-of-game line when neither set is solved
// and not both times ran out.
int32_t fightResult(const FightState& fight);

// Read-outs of one side: puzzles solved (the count once the set is solved), seconds used (rounded, halves away
// from zero; all of it once the clock ran out), moves over the solved puzzles.
int32_t solvedPuzzleCount(const MPGameResult& result, bool setSolved, const MPPuzzles& set);
int32_t secondsUsed(const MPGameResult& result, const MPPuzzles& set);
// The same, not rounded.
double timeUsed(const MPGameResult& result, const MPPuzzles& set);
int32_t movesOnSolved(const MPGameResult& result);

// The time a disconnect must come after for the opponent to count as having left: the set's time over its count
// (0 for an empty set).
float escapeThreshold(const MPPuzzles& set);
// ---- How a match in play ends when one side goes
//
// One rule (departureEnd), which both sides apply to the same facts: the staying side when it hears that the other
// has gone, and the leaving side for itself: all through play in the note of what it would record if it went now
// (playingNote; the pending note a game cut off counts at its next start), and, once its own link has gone, on the
// relay's answer to its question of what became of the match (leavingEnd).
//
// The facts are what the relay, the one party that hears both sides, saw of the leaving side, and the records that
// went from the leaving side to the staying one:
// - when the relay last heard the leaving side's link (any datagram: a record, an acknowledgement, a ping), as that
//   side's match clock then read. Both sides read it on the relay's clock: the relay's word on its match clock less
//   the pair's start on that clock, as the relay itself gave it: the moment it started the play for both sides at
//   once (START, both starts that moment); where the games never said READY, each side's question at its start, the
//   earlier, which a late question cannot move (pairStart); one number for both (heardOnRelayClock); nothing either
//   side tells of itself enters it. Of starts heard from questions, the side that started later is read ahead of its
//   own clock by its lag after the pair's start, and notes so. Where the staying side has neither start from the relay (a relay of the last
//   release, its questions unanswered), it reads it on its own clock, less the lag of the other's start (its first
//   board's coming, at most kMaxStartLag): never later than the leaving side's clock read; the leaving side reads its
//   own clock, and takes it kEscapeMargin later, as the staying side's reading may come out at the most;
// - which of the staying side's records the leaving side's link acknowledged: one of its solves, its final record;
// - the leaving side's sign of life (Alive: its clock and the other's solves it had taken), its final GameSolved
//   (or EndTime), its Escape, as far as they reached the staying side.
// The staying side counts:
// - the result, when it took the leaving side's final record with its own play over (both judge one pair of ends);
// - an escape (a win for itself, a give-up for the other), when it took the leaving side's Escape, or when the escape
//   was due: the leaving side heard by the relay with its clock past the escape threshold, or one of the staying
//   side's solves acknowledged by its link, or its own sign of life saying either. With its own set solved that is
//   its result (a win as well); so is its own final acknowledged by the leaving side's link (the leaving side had it
//   and was to answer it);
// - nothing otherwise: a departure early enough that neither side counts it.
// A game that sends no sign of life, goes silent or cuts its own link is judged on what the relay saw all the same.
//
// The leaving side notes, before anything it sends, what the staying side would count if it went now (its clock
// now is the latest the relay can hear it at); once its link has gone it asks the relay and judges the relay's facts
// as the staying side does: what the relay took of its records (its final, its Escape, its sign of life) and when it
// last heard it. Where the two can still differ:
// - where the staying side had no start from the relay, the leaving side's clock within kEscapeMargin
//   before the threshold, or past it by less than the lag its start came after the other's and its link's delay
//   (together about a second on a quick link): the leaving side counts its give-up, the staying side nothing;
// - a record of the other's that the leaving side's link acknowledged and its game could not note taken: killed
//   between the link acknowledging it and the game reading it (within the turn of the main queue that reads it), or a
//   note it cannot write as it reads it (a full folder: its question keeps the play from before, and the other's
//   records it had taken then). Its question says how many of the other's records it had taken when last written (and
//   is written again as more come, while they could change its end); the relay says how many its link acknowledged,
//   and those it never noted are not known, read against it (answeredEnd): where they hold the other's solve, both
//   count the escape; where they were a move or a sign of life before the threshold, the leaving side counts its
//   give-up, the staying side nothing; a result against the other's final among them is its loss. A question written
//   by an older release cannot say what it had taken: the staying side counts the escape, the leaving side nothing;
// - a record of the leaving side on its way when it was killed (its final, its answer to the other's final): its
//   note holds the end that makes no two winners and lets no departure pay (a give-up where the escape was due
//   without it, else the result), and its next start asks the relay what it took and records that;
// - without the relay's word (unconfirmedNote), a link dead both ways before the threshold and given up after it
//   (its note turned to its give-up meanwhile): the leaving side counts its give-up, the staying side nothing, as the
//   relay last heard it before. A side cannot tell that link from one that only stopped hearing the relay while the
//   relay still heard it (and took its sign of life past the threshold, as in a cut of the relay's messages to it
//   alone), where the staying side counts the escape: so without the relay's word the note counts as noted, with the
//   side's play as it last stood, the latest the relay can have heard it at. That is a loss nobody wins, never a win
//   nobody loses, and it comes only of the leaving side's own link or choice (no relay's word: the relay unreached for
//   kMaxQuestionAsks starts, another relay searched on, a relay that forgot the match): no pair gains by it.
// Never two winners, and never a win for the staying side that the other does not count as its loss, but for a
// question of an older release. A relay keeps its word across its own restart (its record): a match in play as it
// went ended with it, for nobody, and it tells both sides so alike; a relay hosted in the game of one side went with that side,
// and tells both sides its going, judged by this rule as any going (a side whose link went with nothing noted asks
// too, where the other's going could count for it). A relay that answers that it does not know the match (a fresh one
// on the relay's address, or one that lost its record) gives no word: the note counts as without it.
//
// The relay whose word counts is the one that made the match, known by who it is: the IPv4 address and port the link
// reached when the match was made (a match whose relay is not known is asked of none). Two names of one address and
// port ("localhost:7790", "127.0.0.1:7790", a name of any length) are one relay; another address or port is another
// relay, whose word is no answer. One relay reached at two addresses counts as two: a match asked of the other one is settled without the
// word, as above, which lets nothing go.
inline constexpr double kEscapeMargin = kClaimTimeMargin;

struct SignOfLife {
  float elapsed = 0;       // seconds of the sender's match clock
  int32_t solvesSeen = 0;  // the receiver's solves the sender had taken
  bool operator==(const SignOfLife&) const = default;
};
// Whether a side that goes after telling this counts as escaped: its clock past the escape threshold, or one of the
// other's solves seen.
bool escapeDue(const SignOfLife& told, const MPPuzzles& set);
// The later of two signs of life of one match (each fact as large as either says).
SignOfLife laterSign(const SignOfLife& a, const SignOfLife& b);

// What the relay saw of the leaving side, as the side that judges reads it.
struct RelayWitness {
  double heardAt = 0;        // the leaving side's clock when the relay last heard it (read as above)
  bool solveHanded = false;  // a solve of the staying side acknowledged by the leaving side's link
  bool finalHanded = false;  // the staying side's final record acknowledged by the leaving side's link
  // `heardAt` is the relay's own number, on its match clock from the pair's start (heardOnRelayClock): the same on
  // both sides, so that it says whether the match's time had run out (timeRanOut).
  bool onRelayClock = false;
};

// ---- A match past its time ends by its result
//
// Once the match's time (the set's) has run out on the relay's clock, from the pair's start the relay gave, no going
// is a give-up: the match is over for both sides, whose play has ended, and what the relay carried of it decides it.
// Both sides count the result of the records each took of the other (a draw where they are level), whoever's link
// went and whether either's final record was taken or not: a side whose final did not come is judged on the progress
// it announced (its solves and its moves), its time run out. An Escape the relay took is a give-up all the same (sent
// in play, before its sender's clock ran out). Read on the relay's clock only, where both sides read one number;
// without it (a relay of the last release) a going is judged as before. A side that cannot write its note past the
// time goes as ever, and its going costs it only what its files do not know: the result it last noted (a give-up's
// loss where it noted no result), a loss where the other's records its link took are not all noted.
// Whether the relay heard the leaving side with the match's time run out: the witness on the relay's clock, past the
// set's time.
bool timeRanOut(const RelayWitness& seen, const MPPuzzles& set);
// The fight once the time has run out, as it is judged: a side without its final taken (not solved, its clock not run
// out as that side told) played until its time ran out, the other as `peerSeen` has it (its announced solves and
// moves), this side as its play stands. An escape taken leaves the fight as it is. The result screen shows the
// other's play as this makes it, so that what it shows is what is judged.
FightState timeUpFight(FightState fight, const PeerProgress& peerSeen);
// The result once the time has run out: the fight as each side's records make it (fightResult of timeUpFight).
int32_t timeUpResult(FightState fight, const PeerProgress& peerSeen);

// What the staying side knows of the side that went.
struct Departure {
  bool gaveUp = false;        // its Escape
  bool finalTaken = false;    // its final record, with this side's play over too (the pair of ends to judge)
  bool ownFinalSent = false;  // the staying side had sent its own GameSolved, with no answer yet
  SignOfLife told;            // its latest sign of life
  std::optional<RelayWitness> relay;  // none: a relay that said nothing of what it saw
};
enum class MatchEnd : uint8_t { Nothing, Escape, Result };
MatchEnd departureEnd(const Departure& facts, const MPPuzzles& set);

// The staying side's reading of the relay's word: the leaving side last heard `heardBefore` seconds before the word
// was read at `readAt` (seconds of this side's match), its start `peerStart` after this side's (its first board's
// coming, clamped to 0..kMaxStartLag; none: 0); the leaving side's link acknowledged the staying side's first
// `acknowledged` records of the match, its first solve numbered `firstSolve` and its final `final` (0: not sent).
RelayWitness stayingWitness(double readAt, double heardBefore, std::optional<double> peerStart, uint32_t acknowledged,
                            uint32_t firstSolve, uint32_t final);

// What a side in play has sent and taken, and so what it notes.
struct OwnPlay {
  bool gaveUp = false;         // it sent its Escape
  bool finalSent = false;      // it sent its final record (GameSolved, or EndTime as its clock ran out)
  bool finalAnswered = false;  // the answer to it came: the other side took it
  bool tookFinal = false;  // it took the other's final record with its own play over (and answers it)
  SignOfLife told;         // its clock now (the latest the relay can hear it at) and the other's solves it took
  // For its judgement on the relay's answer: its final is an EndTime (its clock ran out), and it took the other's
  // GameSolved.
  bool ranOut = false;
  bool tookOthersSolved = false;
  bool operator==(const OwnPlay&) const = default;
};
enum class Note : uint8_t { Nothing, GiveUp, Result };
// `onRelayClock`: this side's clock (own.told.elapsed) reads the relay's, from the pair's start it gave: past the
// set's time the other counts the result (timeRanOut), which is then noted.
Note playingNote(const OwnPlay& own, const MPPuzzles& set, bool onRelayClock = false);

// What the relay answered a side whose own link went: when it last heard that side (its clock then), and which of
// its records it took and handed on: its final, its Escape, and its sign of life, which the other side judges on as
// it says (its clock as it told it, not as the relay's heard time reads on another clock), so this side does too.
struct RelayAnswer {
  double heardAt = 0;
  bool finalTaken = false;   // its final record
  bool escapeTaken = false;  // its Escape
  SignOfLife told = {};      // its sign of life that the relay took (all 0: none)
  // `heardAt` read on the relay's clock, as the other side reads it (RelayReply, below): taken as it is, with no
  // margin for another reading.
  bool onRelayClock = false;
};
// The leaving side's end on the relay's answer: what the staying side counts, as the leaving side's own record.
Note leavingEnd(const OwnPlay& own, const RelayAnswer& answer, const MPPuzzles& set);

// ---- The relay's answer to a side whose own link went, judged once: in play and at the next start alike
//
// What the side keeps of the match for that judgement (with its note, for a start): its play, what it took of the
// other's records, and how the relay numbers its own.
struct AskingSide {
  OwnPlay own;
  bool partnerGaveUp = false;  // the other's Escape came
  SignOfLife partnerTold;      // the other's latest sign of life
  double partnerLag = 0;       // the other's first board came this long after this side's start
  uint32_t firstSolveRecord = 0;  // this side's first PuzzleSolved, final record and Escape (0: not sent)
  uint32_t finalRecord = 0;
  uint32_t escapeRecord = 0;
  // The sign of life this side sent (its match clock and the other's solves it had taken, as it told them) and its
  // record's number (0: none sent): what the other side judges this side's going on, once the relay took it.
  SignOfLife sentSign;
  uint32_t signRecord = 0;
  // The other's records this side had taken (as the relay numbers them: its DATA handed to this side) when what it
  // keeps of its play was last written; none: not known (an older question), which costs nothing.
  std::optional<uint32_t> othersTaken;
  bool operator==(const AskingSide&) const = default;
};
// The relay's word, read on this side's match clock: who went first, when the relay last heard each side and what
// it took of this side's records and handed to the other.
struct RelayReply {
  bool partnerWent = false;           // the other went first: this side stayed
  double ownHeardAt = 0;              // this side's clock when the relay last heard it
  uint32_t ownTaken = 0;              // this side's records the relay took
  double partnerHeardAt = 0;          // this side's clock when the relay last heard the other (its lag not taken)
  uint32_t partnerAcknowledged = 0;   // this side's records the other's link acknowledged
  // The same two moments on the relay's own match clock (seconds from MATCHED), where it said them.
  std::optional<double> ownHeardOnRelay;
  std::optional<double> partnerHeardOnRelay;
  // Each side's start on the relay's match clock as the relay gave it (the moment it started the play for both, the
  // same for both; where the games never said READY, its first question in play), where it said it, and whether the
  // relay had told each side both starts in play (as the relay says; the reading on its clock needs only the starts).
  std::optional<double> ownStart;
  std::optional<double> partnerStart;
  bool ownToldStarts = false;
  bool partnerToldStarts = false;
  uint32_t ownAcknowledged = 0;       // the other's records this side's link acknowledged
};
// The start of the pair's play on the relay's match clock, from both sides' starts as the relay gave them (none, or 0:
// not given). Started by the relay (START), both are its one moment, and that is the pair's start, whenever either side
// asked. Heard from their questions as their play began (a relay whose games never said READY): the earlier, which a
// side asking late cannot move, but no
// earlier than kMaxStartLag before the later (an honest start comes at most that lag after the other's), which a side
// asking early cannot pass; the one heard, where only one was.
std::optional<double> pairStart(const std::optional<double>& a, const std::optional<double>& b);
// When the relay heard the side that went, as both sides read it: its word on its own match clock less the pair's
// start on that clock (pairStart), numbers of the relay's alone, the same for both sides whatever either game's load
// or link; nothing where the relay said neither start (a relay of the last release), and each side reads on its own
// clock as before. Nothing either side tells the other enters it.
std::optional<double> heardOnRelayClock(const std::optional<double>& heardOnRelay,
                                        const std::optional<double>& leaverStart,
                                        const std::optional<double>& stayerStart);
// The leaving side's clock when the relay last heard it, as this side's judgement of the relay's answer to its own
// going reads it (answeredEnd): on the relay's clock where both sides read it so, else `reply.ownHeardAt` with
// kEscapeMargin on top. The one number the judgement uses, for the log.
double ownHeardAsJudged(const RelayReply& reply);
// Whether the relay heard the side that went first with the match's time run out (timeRanOut), as both sides read its
// word: what it answered is then the result.
bool wentPastTime(const RelayReply& reply, const MPPuzzles& set);
// The staying side's facts of the other's going, on what it took of the other and what the relay saw (none: no
// word from it).
Departure stayingDeparture(const AskingSide& side, const std::optional<RelayReply>& reply);
// What this side counts on the relay's word. The other went first: what a staying side counts (departureEnd), so
// that a final of this side's that the other's link took is the result, whatever the other did after, and the
// other's going past the threshold is its escape; this side went first: what the other counts of it (leavingEnd).
// Where its link acknowledged more of the other's records than this side had noted taken (`othersTaken`), those it
// never noted are not known, and are read against it: as one of them the other's solve, and, where the other's final
// could be among them, as the other counts it (its final acknowledged), with a result that is not known: a loss.
enum class AnsweredEnd : uint8_t { Nothing, GiveUp, Result, Escape };
AnsweredEnd answeredEnd(const AskingSide& side, const RelayReply& reply, const MPPuzzles& set);
// Whether records of the other's that this side's link acknowledged and it never noted taken could change what its
// going counts (answeredEnd): not once it gave up or its final was answered, nor once it has seen the other's solve
// and either sent no final or took the other's.
bool unknownRecordsCount(const OwnPlay& own);
// What a note counts without the relay's word (no answer, another relay, or a relay that no longer keeps the match):
// the note as noted, with the side's play as it last stood (the latest the relay can have heard it at, and taken what
// it sent; not the note at its last exchange with the relay, which a link deaf one way would hold back), and only
// what cannot favour its holder. A result that is a win or a draw counts only once the other side answered this
// side's final; else what the other counts of a side that went at the clock of its note with its final never taken
// (its give-up or nothing). A give-up, nothing, or a result that is a loss count as noted.
Note unconfirmedNote(Note noted, int32_t result, const OwnPlay& own, const MPPuzzles& set);

}  // namespace match_rules
