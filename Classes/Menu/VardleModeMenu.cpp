/*
 * Builds the stack of game-mode rows and passes each row's press to the delegate. initWithDelegate
 * stores the delegate before initGameModeMenu lays out the rows. Each row takes its texts from
 * kRows, indexed by Mode, and its tag is kRelaxTag plus that same index. onEnter then sets the
 * badges, and setEnableAllButtons walks the same tag range. The press handlers share one piece of
 * state, the delegate pointer, and do nothing while it is null.
 */
#include "Classes/Menu/VardleModeMenu.h"

#include <cmath>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/Widgets/GameModeMenuItem.h"
#include "Classes/Widgets/MenuArt.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCSprite.h"
#include "os/foundation/Log.h"

namespace {

// Bundle strings and localize ids for one row. The entries of kRows must stay in Mode order,
// because rowItem indexes the table by mode.
struct RowText {
  const char* icon;
  const char* title;
  const char* titleId;
  const char* subtitle;
  const char* subtitleId;
};

const RowText kRows[] = {
    {"icon_relax", "Relax Mode", "menu_relax_mode", "Relax and enjoy the game with no pressure", "menu_relax_desc"},
    {"icon_challenge", "Challenge Mode", "menu_challenge_mode", "Master your puzzle skill", "menu_challenge_desc"},
    {"icon_multiplayer", "Multiplayer Mode", "str_menu_multiplayer_mode", "Compete with other players",
     "str_menu_multiplayer_desc"},
    {"icon_dailypuzzle", "Daily Puzzle Mode", "menu_daily_puzzle_mode", "Play new puzzles everyday",
     "menu_daily_puzzle_desc"},
};

}  // namespace

GameModeMenuItem* VardleModeMenu::rowItem(Mode mode, int32_t type, os::Object* target, os::Selector selector) {
  // mode indexes a four-entry table, so it must be one of the four Mode values.
  const RowText& row = kRows[mode];
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  GameModeMenuItem* item = GameModeMenuItem::itemWithType(type, globals->getMainBundleString(row.title),
                                                          globals->getMainBundleString(row.subtitle),
                                                          menu_art::hdName(row.icon), target, selector);
  // The ids are set only when the item was made; a null item is returned as it is, and the caller
  // skips it.
  if (item) item->setLocalizeTextId(row.titleId, row.subtitleId);
  return item;
}

VardleModeMenu* VardleModeMenu::initWithDelegate(VardleModeMenuDelegate* delegate) {
  // Returning false from the lambda reports a failed init to os::create. The delegate is set
  // before the rows exist, so it is in place for any later press.
  return os::create<VardleModeMenu>([&](VardleModeMenu* menu) {
    if (!menu->initWithItems({})) return false;
    menu->setDelegate(delegate);
    menu->initGameModeMenu();
    return true;
  });
}

double VardleModeMenu::rowHeight() { return menu_art::isPad() ? 140 : 70; }

int32_t VardleModeMenu::nextRowY(int32_t y, double r) {
  return static_cast<int32_t>(static_cast<float>(y) - static_cast<float>(r));
}

void VardleModeMenu::initGameModeMenu() {
  bool pad = menu_art::isPad();
  double r = rowHeight();
  double h = CCDirector::sharedDirector()->winSize().height;
  // For example, on a phone with a window 480 points high: (480 - 70) / 2 - 86 = 119. The rows
  // then sit at 119, 49, -21 and -91.
  auto y = static_cast<int32_t>((h - r) / 2 - (pad ? 126 : 86));
  struct Row {
    Mode mode;
    int32_t type;
    os::Selector selector;
  };
  // The rows are listed top to bottom. Each selector is bound both by member pointer and by name.
  const Row rows[] = {
      {kRelax, 0, os::Selector(&VardleModeMenu::relaxButtonDidPress, "relaxButtonDidPress")},
      {kChallenge, 1, os::Selector(&VardleModeMenu::challengeButtonDidPress, "challengeButtonDidPress")},
      {kMultiplayer, 1, os::Selector(&VardleModeMenu::multiplayerButtonDidPress, "multiplayerButtonDidPress")},
      {kDailyPuzzle, 2, os::Selector(&VardleModeMenu::dailyPuzzleButtonDidPress, "dailyPuzzleButtonDidPress")},
  };
  for (const Row& row : rows) {
    GameModeMenuItem* item = rowItem(row.mode, row.type, this, row.selector);
    // A row that could not be made leaves no gap, because y only moves on after a row has been
    // added.
    if (!item) continue;
    // Tags follow the Mode values: kRelaxTag + 2 gives 24579, which is kMultiplayerTag.
    // setEnableAllButtons and setNewIconVisibility rely on this.
    int64_t tag = kRelaxTag + row.mode;
    item->setTag(tag);
    addChild(item);
    // Only the first two rows get a badge. Whether it shows is decided later, in onEnter.
    if (tag == kRelaxTag || tag == kChallengeTag) addNewIcon(item);
    item->setPosition(CGPointMake(0, y));
    y = nextRowY(y, r);
  }
}

void VardleModeMenu::onEnter() {
  // The base class enters first, and then the badges are brought in line with the config value
  // each time the menu comes on stage.
  CCMenu::onEnter();
  setNewIconVisibility(kRelaxTag);
  setNewIconVisibility(kChallengeTag);
}

void VardleModeMenu::setNewIconVisibility(int64_t rowTag) {
  // Returns quietly when the row or its badge was never made, so it can be called for rows that
  // have no badge.
  CCNode* row = getChildByTag(rowTag);
  if (!row) return;
  if (CCNode* badge = row->getChildByTag(kBadgeTag))
    badge->setVisible(Config::getConfigValue("config_open_starter_pack") == 0);
}

void VardleModeMenu::addNewIcon(CCMenuItem* row) {
  if (!row) return;
  menu_art::addNewBadge(row, 0.9, kBadgeTag, true);
}

void VardleModeMenu::relaxButtonDidPress(os::Object*) {
  if (delegate_) delegate_->GameModeRelaxDidPress();
}

void VardleModeMenu::challengeButtonDidPress(os::Object*) {
  if (delegate_) delegate_->GameModeChallengeDidPress();
}

void VardleModeMenu::multiplayerButtonDidPress(os::Object*) {
  if (delegate_) delegate_->GameModeMultiplayerDidPress();
}

void VardleModeMenu::dailyPuzzleButtonDidPress(os::Object*) {
  // Without a delegate the press does nothing at all, not even the config update.
  if (!delegate_) return;
  if (Config* config = AppGlobals::sharedAppGlobals()->config()) {
    // The state is written and saved before the delegate is told, so whatever the delegate opens
    // already sees the change.
    config->setState(21, 0);
    config->updateDatabase();
  }
  delegate_->GameModeDailyPuzzleDidPress();
}

void VardleModeMenu::setEnableAllButtons(bool enabled) {
  // Tags 24577 to 24580 cover the four rows but not the badge tag 24581. The dynamic_cast skips
  // any child under those tags that is not a menu item.
  for (int64_t tag = kRelaxTag; tag <= kDailyPuzzleTag; ++tag)
    if (auto* row = dynamic_cast<CCMenuItem*>(getChildByTag(tag))) row->setIsEnabled(enabled);
  os::logLine(enabled ? "EnableAllButtons" : "DisableAllButtons");
}
