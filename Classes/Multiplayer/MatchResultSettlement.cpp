/*
 * Settles a finished match in two steps that the caller runs in order. recordMatch updates the
 * manager's records and fills the experience and level fields. settleHints then reads result and
 * levelBonus from the same settlement to move the hint count.
 */
#include "Classes/Multiplayer/MatchResultSettlement.h"

#include <algorithm>
#include <limits>

#include "Classes/Multiplayer/MatchManager.h"

namespace {

// Hints held plus a gain, stopping at the largest count.
uint32_t addHints(uint32_t held, int32_t gain) {
  if (gain <= 0) return held;
  // The sum is taken in 64 bits, so 4294967295 + 5 stops at 4294967295 instead of wrapping to 4.
  uint64_t sum = uint64_t{held} + static_cast<uint32_t>(gain);
  return static_cast<uint32_t>(std::min<uint64_t>(sum, std::numeric_limits<uint32_t>::max()));
}

// Hints held less a loss, stopping at 0.
uint32_t takeHints(uint32_t held, int32_t loss) {
  if (loss <= 0) return held;
  // For example, 3 held with a loss of 5 gives 0.
  return held > static_cast<uint32_t>(loss) ? held - static_cast<uint32_t>(loss) : 0;
}

}  // namespace

MatchSettlement MatchResultSettlement::recordMatch(MatchManager& manager, int32_t result) {
  MatchSettlement s;
  s.result = result;
  manager.increaseMePlayed(1);
  // A loss (0) gives the local player nothing; only the opponent's local total grows.
  if (result == 1) {
    manager.setMeDraw(MatchManager::addSaturating(manager.meDraw(), 1));
  } else if (s.won()) {
    manager.setMeWin(MatchManager::addSaturating(manager.meWin(), 1));
    s.gain = manager.gainExpWithLevel1(manager.meLevel(), manager.friendLevel());
  } else {
    s.friendGain = manager.gainExpWithLevel1(manager.friendLevel(), manager.meLevel());
  }
  // Read before the experience changes. The played, win and draw counters do not enter into the
  // level.
  const int32_t levelBefore = manager.meLevel();
  manager.setMeExpRaw(MatchManager::addSaturating(manager.meExpRaw(), s.gain));
  manager.setFriendExpRaw(MatchManager::addSaturating(manager.friendExpRaw(), s.friendGain));
  manager.updateDataToStorage();
  const int32_t levelAfter = manager.meLevel();
  if (levelAfter > levelBefore) {
    // Only the bonus of the level finally reached, however many were passed.
    s.newLevel = levelAfter;
    s.levelBonus = MatchManager::levelToHintBonusOfLevel(levelAfter);
  }
  return s;
}

void MatchResultSettlement::settleHints(MatchSettlement& s, int32_t bet, uint32_t hintsHeld) {
  s.hintsBefore = hintsHeld;
  uint32_t hints = hintsHeld;
  // A draw (1) leaves the bet where it is, a loss (0) takes it, and a win or an escape (2 or 3)
  // adds it.
  if (bet >= 1) {
    if (s.won()) {
      hints = addHints(hints, bet);
    } else if (s.result == 0) {
      hints = takeHints(hints, bet);
    }
  }
  // The bonus is added after the bet, so it can make up a lost stake: 2 held with a lost bet of 3
  // drops to 0, and a bonus of 5 brings it to 5.
  hints = addHints(hints, s.levelBonus);
  s.hintsAfter = hints;
  // A bet below 0 asks for nothing.
  const uint32_t stake = static_cast<uint32_t>(std::max(bet, 0));
  // With 2 hints left and a bet of 3, there are not enough hints. An escaped opponent (3) never
  // allows a rematch, whatever the count.
  s.notEnoughHints = hints < stake;
  s.rematchEnabled = !s.notEnoughHints && s.result != 3;
}
