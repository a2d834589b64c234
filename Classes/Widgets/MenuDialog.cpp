/*
 * Builds the solo pause dialog and handles its four buttons. init dims the window, sets the
 * device's board with its header and title (initDialog), then lays a column of four wooden buttons
 * over it (initMenu); all sizes come from layout(). Resume and Restart close through removeDialog,
 * which detaches the dialog and then tells the former parent to unlock its board and clear its
 * menu flag. Puzzles and Exit go through leaveForMenus, which updates statistics and replaces the
 * scene instead of giving the board back.
 */
#include "Classes/Widgets/MenuDialog.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/AppGlobalsServices.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/Widgets/DialogParent.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/PuzzleReadyHost.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCSprite.h"

MenuDialog* MenuDialog::node() { return os::create<MenuDialog>(); }

// The three layouts are static locals built on first call. The tablet test comes first, so a
// tablet never gets the tall-phone layout.
const MenuDialog::Layout& MenuDialog::layout() {
  static const Layout phone = {"dialog_menu.png", "dialog_menu_header.png", 18, 22, "btn_lightwood.png",
                               "btn_lightwood_selected.png", 70, 40};
  static const Layout tall = {"dialog_menu-iphonex.png", "dialog_menu_header.png", 18, 26, "btn_lightwood.png",
                              "btn_lightwood_selected.png", 80, 50};
  static const Layout tablet = {"dialog_menu-hd.png", "dialog_menu_header-hd.png", 36, 44, "btn_lightwood-hd.png",
                                "btn_lightwood_selected-hd.png", 142, 80};
  if (menu_art::isPad()) return tablet;
  return menu_art::isTallPhone() ? tall : phone;
}

// initDialog must run before initMenu, because the button column is measured from the board. A
// missing board still gets a menu, placed as if the board had height 0.
bool MenuDialog::init() {
  if (!CCLayer::init()) return false;
  initMenu(initDialog());
  return true;
}

CCSprite* MenuDialog::initDialog() {
  CGSize win = CCDirector::sharedDirector()->winSize();
  const Layout& sizes = layout();
  // The black veil at alpha 200 is added before the board and covers the whole window.
  addChild(CCLayerColor::layerWithColor(ccc4(0, 0, 0, 200)));
  SpriteManager* sprites = SpriteManager::sharedSpriteManager();
  CCSprite* board = sprites->getSpriteFromName(sizes.board);
  // Without the board image there is no header or title, but init still succeeds.
  if (!board) return nullptr;
  board->setPosition(CGPointMake(win.width / 2, win.height / 2));
  addChild(board, 0);
  // The header and the title share this point: centred across the board, headerOffset below its
  // top. On a phone board 300 high that is 300 - 22 = 278.
  CGPoint headerAt = CGPointMake(board->contentSize().width / 2, board->contentSize().height - sizes.headerOffset);
  if (CCSprite* header = sprites->getSpriteFromName(sizes.header)) {
    header->setPosition(headerAt);
    board->addChild(header);
  }
  CCLabelTTF* title = CCLabelTTF::labelWithString(getTitle(), "Helvetica-Bold", sizes.titleFont);
  title->setPosition(headerAt);
  board->addChild(title);
  return board;
}

std::string MenuDialog::getTitle() { return AppGlobals::sharedAppGlobals()->getLocalizeString("game_menu"); }

// The menu sits at the window centre, so this y is relative to it. A 300-high phone board gives
// 150 - 70 = 80, and initMenu then places the buttons at 80, 40, 0 and -40 (step 40).
double MenuDialog::firstButtonY(CCSprite* board) {
  double boardHeight = board ? board->contentSize().height : 0;
  return boardHeight / 2 - layout().firstDrop;
}

// The main-bundle string is the button's first text. The text id is handed to the title and its
// shadow afterwards.
MenuButton* MenuDialog::woodButton(const char* provisionalTitle, const char* textId, os::Selector selector) {
  const Layout& sizes = layout();
  std::string title = AppGlobals::sharedAppGlobals()->getMainBundleString(provisionalTitle);
  MenuButton* button = MenuButton::buttonWithNormalImage(sizes.button, sizes.buttonSelected, title, this, selector);
  button->setLocalizeTextId(textId);
  return button;
}

void MenuDialog::initMenu(CCSprite* board) {
  CGSize win = CCDirector::sharedDirector()->winSize();
  MenuButton* buttons[] = {
      woodButton("Resume", "game_menu_resume",
                 os::Selector(&MenuDialog::resumeButtonDidPress, "resumeButtonDidPress")),
      woodButton("Restart", "game_menu_restart",
                 os::Selector(&MenuDialog::restartButtonDidPress, "restartButtonDidPress")),
      woodButton("Puzzles", "menu_puzzles",
                 os::Selector(&MenuDialog::puzzlesButtonDidPress, "puzzlesButtonDidPress")),
      woodButton("Exit", "game_menu_exit", os::Selector(&MenuDialog::exitButtonDidPress, "exitButtonDidPress")),
  };
  CCMenu* menu = CCMenu::menuWithItems({buttons[0], buttons[1], buttons[2], buttons[3]});
  menu->setPosition(CGPointMake(win.width / 2, win.height / 2));
  double y0 = firstButtonY(board);
  // x 0 centres each button on the menu, and so on the window.
  for (int i = 0; i < 4; ++i) buttons[i]->setPosition(CGPointMake(0, y0 - i * layout().step));
  menu_art::addSeasonalDecorations(board, menu_art::isPad() ? 6 : 3);
  // The menu is at z 1, above the board.
  addChild(menu, 1);
}

void MenuDialog::resumeButtonDidPress(os::Object*) {
  AppGlobals::sharedAppGlobals()->playSound("click.wav");
  MenuDialog::removeDialog();
}

void MenuDialog::restartButtonDidPress(os::Object*) {
  // The host resets first. The dialog is removed on the next frame through scheduleOnce with delay
  // 0, and holding self keeps it alive across the host's call. Restart plays no click.
  os::Ref<MenuDialog> self(this);
  if (auto* host = dynamic_cast<DialogParent*>(parent())) host->resetButtonDidPress(nullptr);
  scheduleOnce(os::Selector(&MenuDialog::removeDialog, "removeDialog"), 0);
}

void MenuDialog::removeDialog() {
  os::Ref<MenuDialog> self(this);
  // The former parent is held so that it can still be told after the dialog has left it. It is
  // unlocked (puzzleReady true) before its menu flag is cleared.
  os::Ref<CCNode> former(parent());
  if (!former) return;
  removeFromParentAndCleanup(true);
  if (auto* game = dynamic_cast<PuzzleReadyHost*>(former.get())) game->puzzleReady(true);
  if (auto* host = dynamic_cast<DialogParent*>(former.get())) host->setIsShowMenuDialog(false);
}

// The moves.count statistic is updated first. Stored statistics are loaded only when config state
// 15 is at least 1. The board is not given back here, as the whole scene is replaced by the menus
// opened on startMenu.
void MenuDialog::leaveForMenus(uint32_t startMenu) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  if (Statistics* statistics = globals->statistics()) statistics->updateStatWithName("moves.count");
  if (globals->config() && globals->config()->getState(15) >= 1) {
    AppGlobals::services()->loadStoredStatistics();
  }
  globals->playSound("click.wav");
  os::Ref<MenuDialog> self(this);
  removeFromParentAndCleanup(true);
  menu_art::replaceWithMenuScene(startMenu);
}

void MenuDialog::puzzlesButtonDidPress(os::Object*) { leaveForMenus(menu_art::selectModeForMenus()); }

// Exit always opens the menus on page 0.
void MenuDialog::exitButtonDidPress(os::Object*) { leaveForMenus(0); }
