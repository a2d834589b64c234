#pragma once
// What the match result dialog reads from the play scene that shows it, and what it asks of that scene. The
// two-player play scene implements it; tests use a small fake.

#include <cstdint>

class CCTexture2D;

class MultiplayerResultHost {
 public:
  // Result codes of checkFightResult.
  enum FightResult : int32_t { kLose = 0, kDraw = 1, kWin = 2, kFriendEscaped = 3 };

  virtual ~MultiplayerResultHost() = default;

  // 0 loss, 1 draw, 2 win, 3 the opponent escaped (counted as a win).
  virtual int32_t checkFightResult() = 0;
  virtual int32_t puzzleCountPerGame() = 0;
  // The hints wagered in this match (0: no bet).
  virtual int32_t currentBetHints() = 0;
  virtual int32_t meSolvedPuzzleCount() = 0;
  virtual int32_t friendSolvedPuzzleCount() = 0;
  virtual int32_t meMove() = 0;
  virtual int32_t friendMove() = 0;
  // The players' photos, or nullptr.
  virtual CCTexture2D* meProfileTex() = 0;
  virtual CCTexture2D* friendProfileTex() = 0;

  // The result dialog's buttons, and its message when too few hints are left for the same bet.
  virtual void rematch() = 0;
  virtual void newMatch() = 0;
  virtual void showNotEnoughHints() = 0;
};
