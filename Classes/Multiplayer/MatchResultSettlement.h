#pragma once
// The bookkeeping of a finished match, apart from its dialog: the match goes into the local player's record
// (played, win or draw, experience; the opponent's local copy gains on a loss), a newly reached level brings its
// hint bonus, and the hint bet is settled on the count held. Hint counts are unsigned: a loss takes the count down
// to 0 at the most, and gains stop at the largest count instead of wrapping.

#include <cstdint>

class MatchManager;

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
  // Records the match in the manager's records (played, win or draw, both experience totals, saturating) and
  // saves the record to storage. Fills result, gain, friendGain, newLevel and levelBonus.
  static MatchSettlement recordMatch(MatchManager& manager, int32_t result);
  // Settles the bet (a bet below 1 moves nothing) and the level bonus on the hints held, and decides whether the
  // same bet can be played again. Fills the hint fields and the rematch fields of the settlement.
  static void settleHints(MatchSettlement& settlement, int32_t bet, uint32_t hintsHeld);
};
