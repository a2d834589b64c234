#pragma once
// The pause board of the solo play layer: the window dimmed, a wooden board titled "game_menu" with the buttons
// Resume, Restart, Puzzles and Exit. The owner locks its board (puzzleReady false) and adds the dialog at z 20 with
// tag 4098; Resume and Restart give the board back, Puzzles and Exit leave for the menus. The parent is reached
// as a PuzzleReadyHost (puzzleReady) and a DialogParent (setIsShowMenuDialog, resetButtonDidPress).

#include <string>

#include "Classes/Widgets/MenuButton.h"
#include "engine/CCLayer.h"
#include "os/foundation/Selector.h"

class CCSprite;

inline constexpr int64_t kMenuDialogTag = 4098;

class MenuDialog : public CCLayer {
 public:
  static MenuDialog* node();

  // The layer, then initDialog and initMenu with its board.
  bool init() override;
  // Backdrop, board, header and title; answers the board (nullptr when its image is missing).
  virtual CCSprite* initDialog();
  virtual std::string getTitle();
  virtual void initMenu(CCSprite* board);

  virtual void resumeButtonDidPress(os::Object* sender);
  virtual void restartButtonDidPress(os::Object* sender);
  void puzzlesButtonDidPress(os::Object* sender);
  void exitButtonDidPress(os::Object* sender);
  // Leaves the parent and gives it its board back; nothing when the dialog has no parent any more.
  virtual void removeDialog();

  // The sizes of this device's board (phone, tall phone, tablet).
  struct Layout {
    const char* board;
    const char* header;
    double titleFont;
    double headerOffset;
    const char* button;
    const char* buttonSelected;
    double firstDrop;
    double step;
  };
  static const Layout& layout();

 protected:
  // The column's first centre, relative to the window centre.
  static double firstButtonY(CCSprite* board);
  // A wooden button with its text id.
  MenuButton* woodButton(const char* provisionalTitle, const char* textId, os::Selector selector);
  // The statistics steps and the click before leaving for the menus.
  void leaveForMenus(uint32_t startMenu);
};
