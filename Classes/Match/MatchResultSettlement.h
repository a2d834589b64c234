#pragma once
// The bookkeeping of a finished match, apart from its dialog: the match goes into the local player's record
// (played, win or draw, experience; the opponent's local copy gains on a loss), a newly reached level brings its
// hint bonus, and the hint bet is settled on the count held. Hint counts are unsigned: a loss takes the count down
// to 0 at the most, and gains stop at the largest count instead of wrapping.
//
// A settled match is written as one whole (commit): first a small sealed note of the outcome in the documents
// folder ("multiplayer.pending": the record and the hints as they are to be), then the local record file, then the
// hints; then the note is written again with the record only (the hints are settled), the record goes on to the
// player's save file, and once that save is done the note is removed. A run that ends anywhere in between leaves
// the note, and the next start finishes the match from it (recoverPending): the record takes the larger of each
// count, and the hints move only while they still hold the count from before the match, so the outcome is applied
// once however often a start repeats it; the note then holds the record only, and once the player has signed in
// the record goes on to their save file (storeRecovered) before the note is removed.
//
// Giving up a running match is settled the same way: one more match played and the stake lost (recordGiveUp).

#include <cstdint>
#include <functional>

class MatchManager;
class PlayerProfile;

struct MatchSettlement {
  int32_t result = 0;      // the fight result it was made for (0 loss, 1 draw, 2 win, 3 opponent escaped)
  int32_t gain = 0;        // experience the local player gained
  int32_t friendGain = 0;  // experience the opponent gained
  int32_t newLevel = 0;    // the level reached when it rose, else 0
  int32_t levelBonus = 0;  // hints given for that level, else 0
  uint32_t hintsBefore = 0;
  uint32_t hintsAfter = 0;
  bool rematchEnabled = false;
  bool notEnoughHints = false;  // too few hints left for the same bet

  bool won() const { return result == 2 || result == 3; }
  bool hintsChanged() const { return hintsAfter != hintsBefore; }
};

class MatchResultSettlement {
 public:
  static constexpr const char* kPendingFileName = "multiplayer.pending";

  // Records the match in the manager's records in memory (played, win or draw, both experience totals,
  // saturating); commit() writes it. Fills result, gain, friendGain, newLevel and levelBonus.
  static MatchSettlement recordMatch(MatchManager& manager, int32_t result);
  // Records a match given up in the manager's records in memory: one more played, nothing else (result 0, so that
  // settleHints takes the stake).
  static MatchSettlement recordGiveUp(MatchManager& manager);
  // Gives up the running match with that bet: recordGiveUp, settleHints on the current profile and commit.
  static void giveUp(MatchManager& manager, int32_t bet);
  // Settles the bet (a bet below 1 moves nothing) and the level bonus on the hints held, and decides whether the
  // same bet can be played again. Fills the hint fields and the rematch fields of the settlement.
  static void settleHints(MatchSettlement& settlement, int32_t bet, uint32_t hintsHeld);
  // Writes the manager's record and the settled hints (on the profile, when there is one) as one whole, then
  // saves the record to the player's save file and removes the note when that is done.
  static void commit(MatchManager& manager, const MatchSettlement& settlement, PlayerProfile* profile);
  // At start, before the player signs in: finishes a match that a run settled but did not write whole, locally;
  // the note stays, with the record only, until storeRecovered. A damaged note is dropped with a log line.
  // Answers whether a match was finished.
  static bool recoverPending(MatchManager& manager, PlayerProfile* profile);
  // Once a player has signed in (the manager knows the player's id): saves a record finished by recoverPending to
  // the player's save file and removes its note when the save is done. Nothing when nothing was recovered.
  static void storeRecovered(MatchManager& manager);

  // The durable steps of commit(), for tests that end the process after one of them.
  enum class Step { NoteWritten, RecordWritten, HintsWritten, HintsNoted, NoteRemoved };
  static void setStepHook(std::function<void(Step)> hook);
};
