#pragma once
// The end-of-match layer of the two-player play scene. Made once per finished match, it records the match and
// settles the hint bet (MatchResultSettlement) and shows the outcome: the result word, both players' photos and
// names, the puzzle count and the bet, three rows comparing the players, a badge on a win, a level-up panel when
// the level rose, and the buttons back, new opponent and rematch.
//
// Touches: a targeted delegate at priority -1 that swallows every touch, so the board below gets none, except
// while the play scene holds its message board (tag 10001), which lies above and takes them. The buttons' menu
// takes touches at its own, higher priority. The panel carries tag 99.

#include <cstdint>

#include "Classes/Match/MatchResultSettlement.h"
#include "engine/CCLayer.h"
#include "engine/ccTypes.h"
#include "os/foundation/Object.h"

class CCMenu;
class CCMenuItemImage;
class CCSprite;
class MatchManager;
class MultiplayerResultHost;

class MultiplayerResultDialog : public CCLayer {
 public:
  static constexpr int64_t kPanelTag = 99;
  static constexpr int64_t kBadgeTag = 100;    // on the panel
  static constexpr int64_t kLevelUpTag = 101;  // the level-up panel, on the dialog
  static constexpr int64_t kMessageDialogTag = 10001;
  static constexpr int32_t kTouchPriority = -1;
  // The players' names stand light on their dark boxes.
  static constexpr ccColor3B kNameColour = {255, 240, 204};
  // A rematch not on offer shows the button's own image dimmed: its selected image, lit, reads as ready.
  static constexpr ccColor3B kUnavailableColour = {110, 110, 110};
  static constexpr uint8_t kUnavailableOpacity = 150;

  // The width a name may take in a player box that wide: clear of the box's border and rounded sides (8 of its 90
  // points on either side).
  static double nameRoom(double boxWidth) { return boxWidth * (90.0 - 2 * 8) / 90.0; }

  // A new autoreleased dialog, the match already recorded and the hints settled; nullptr when it cannot be made.
  static MultiplayerResultDialog* dialogWithGame(MultiplayerResultHost* game);
  virtual bool initWithGame(MultiplayerResultHost* game);
  // The same with the match manager to record in (tests); the shared one otherwise.
  static MultiplayerResultDialog* dialogWithGame(MultiplayerResultHost* game, MatchManager* manager);
  virtual bool initWithGame(MultiplayerResultHost* game, MatchManager* manager);

  // Adds the level-up panel for that level and hint bonus.
  void onLevelUp(int32_t level, int32_t hints);
  void onBack(os::Object* sender);
  void onNew(os::Object* sender);
  void onRematch(os::Object* sender);
  // The opponent is gone: no rematch (the button stays, dimmed, and answers nothing).
  void lostConnect();
  // Nothing to do: the bet was settled when the dialog was made.
  void updateBetHintsNextRound() {}

  void onEnter() override;
  void onExit() override;
  bool ccTouchBegan(UITouch* touch, UIEvent* event) override;
  void ccTouchMoved(UITouch*, UIEvent*) override {}
  void ccTouchEnded(UITouch*, UIEvent*) override {}
  void ccTouchCancelled(UITouch*, UIEvent*) override {}

  CCMenu* menu() const { return menu_.get(); }
  void setMenu(CCMenu* menu);
  CCMenuItemImage* btnRematch() const { return btnRematch_.get(); }
  void setBtnRematch(CCMenuItemImage* button);
  MultiplayerResultHost* game() const { return game_; }
  void setGame(MultiplayerResultHost* game) { game_ = game; }
  // What was recorded and settled when the dialog was made.
  const MatchSettlement& settlement() const { return settlement_; }

 private:
  os::Ref<CCMenu> menu_;
  os::Ref<CCMenuItemImage> btnRematch_;
  MultiplayerResultHost* game_ = nullptr;  // not retained: the play scene holds the dialog
  MatchSettlement settlement_;
  MatchManager* manager_ = nullptr;  // not retained
  bool touchRegistered_ = false;
};
