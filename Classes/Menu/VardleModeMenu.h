#pragma once
// The list of the game modes: four GameModeMenuItem rows (relax 24577, challenge 24578, multiplayer 24579, daily
// puzzle 24580, top to bottom) that report the chosen mode to the delegate, the page that owns the list. The relax
// and challenge rows carry a new-content badge (24581), shown until the starter pack has been opened.

#include <cstdint>

#include "engine/graphics/CCMenu.h"

class CCMenuItem;
class GameModeMenuItem;

class VardleModeMenuDelegate {
 public:
  virtual ~VardleModeMenuDelegate() = default;
  virtual void GameModeRelaxDidPress() = 0;
  virtual void GameModeChallengeDidPress() = 0;
  virtual void GameModeMultiplayerDidPress() = 0;
  virtual void GameModeDailyPuzzleDidPress() = 0;
};

class VardleModeMenu : public CCMenu {
 public:
  static constexpr int64_t kRelaxTag = 24577;
  static constexpr int64_t kChallengeTag = 24578;
  static constexpr int64_t kMultiplayerTag = 24579;
  static constexpr int64_t kDailyPuzzleTag = 24580;
  static constexpr int64_t kBadgeTag = 24581;

  enum Mode { kRelax = 0, kChallenge = 1, kMultiplayer = 2, kDailyPuzzle = 3 };
  // A row of the mode with its icon, texts and text ids, of the row type, sending the selector to the target.
  static GameModeMenuItem* rowItem(Mode mode, int32_t type, os::Object* target, os::Selector selector);

  static VardleModeMenu* initWithDelegate(VardleModeMenuDelegate* delegate);
  void setDelegate(VardleModeMenuDelegate* delegate) { delegate_ = delegate; }
  void initGameModeMenu();
  void onEnter() override;
  // The row's badge follows "config_open_starter_pack": shown while it is 0.
  void setNewIconVisibility(int64_t rowTag);
  void addNewIcon(CCMenuItem* row);

  void relaxButtonDidPress(os::Object* sender);
  void challengeButtonDidPress(os::Object* sender);
  void multiplayerButtonDidPress(os::Object* sender);
  void dailyPuzzleButtonDidPress(os::Object* sender);
  void setEnableAllButtons(bool enabled);

  // Row height (140 on a tablet, 70 on a phone).
  static double rowHeight();
  // The y of the first row and of the next ones, each from the previous one in single precision, truncated.
  static int32_t nextRowY(int32_t y, double r);

 private:
  VardleModeMenuDelegate* delegate_ = nullptr;  // not retained: the owning page
};
