/*
 * Runs the play layer for one puzzle at a time. init builds the background, buttons, labels, board
 * model and puzzle view, then starts the puzzle the player profile names. onEnter then lays the
 * labels, stars, stamp and arrows out for the profile's mode and the theme. Navigation, reset and
 * undo change the profile's current pack and puzzle, and startPuzzle reloads everything from it.
 * Questions are alerts tagged with a kAlert value and answered in clickedButtonAtIndex. Labels and
 * menus are found again as children by tag.
 */
#include "Classes/Play/Game.h"

#include <stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/Play/UndoTutorialDialog.h"
#include "Classes/Puzzle/Board.h"
#include "Classes/Puzzle/GuidePuzzle.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Services/NotificationManager.h"
#include "Classes/Services/OptinDialog.h"
#include "Classes/Storage/StorageController.h"
#include "Classes/Widgets/DeviceClass.h"
#include "Classes/Widgets/LocalizeLabelTTF.h"
#include "Classes/Widgets/MenuDialog.h"
#include "Classes/Widgets/MenuItemImageZoom.h"
#include "Classes/Widgets/QVMenu.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCDirector.h"
#include "engine/CCScene.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCMenuItemSprite.h"
#include "engine/graphics/CCMenuItemToggle.h"
#include "engine/graphics/CCSprite.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Device.h"
#include "os/foundation/Log.h"

namespace {

constexpr const char* kFont = "Helvetica-Bold";

AppGlobals* globals() { return AppGlobals::sharedAppGlobals(); }
// Null when there is no shared globals object, so each helper here checks before using it.
PlayerProfile* profile() { return globals() ? globals()->currentProfile() : nullptr; }
Config* config() { return globals() ? globals()->config() : nullptr; }
// Without a profile the mode is 0; in this file mode 0 is treated as relax and mode 2 as daily.
uint32_t profileMode() {
  PlayerProfile* p = profile();
  return p ? p->currentMode() : 0;
}

// Without globals, the text id itself is returned in place of the text.
std::string localized(const std::string& id) { return globals() ? globals()->getLocalizeString(id) : id; }

CCSprite* sprite(const std::string& name) { return SpriteManager::sharedSpriteManager()->getSpriteFromName(name); }

void logEvent(const char* name) { AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(name, os::Value()); }

// A value of the platform's random(), scaled to [-1, 1).
double randomUnit() { return static_cast<double>(random()) * (1.0 / 1073741824.0) - 1.0; }

// The confirmations the scene asks, by tag: title, message and buttons in index order (text ids).
struct AlertRow {
  // Matched against the tag showAlert is given; the order of buttons below is the buttonIndex that
  // clickedButtonAtIndex receives.
  int64_t tag;
  const char* title;
  const char* message;
  std::vector<const char*> buttons;
};

const std::vector<AlertRow>& alertTable() {
  // Built on the first call and shared by every later call.
  static const std::vector<AlertRow> rows = {
      {Game::kAlertNextPuzzle, "dlg_puzzle_progress", "dlg_puzzle_progress_confirm", {"dlg_yes", "dlg_no"}},
      {Game::kAlertPreviousPuzzle, "dlg_puzzle_progress", "dlg_puzzle_progress_confirm", {"dlg_yes", "dlg_no"}},
      {Game::kAlertResetWithHint, "game_reset_title", "game_reset_des", {"dlg_yes", "dlg_no"}},
      {Game::kAlertReset, "dlg_puzzle_progress", "mp_reset_desc", {"dlg_yes", "dlg_no", "dlg_never"}},
      {Game::kAlertUndoPastHint,
       "dlg_hint_progress",
       "dlg_hint_undo_confirm",
       {"dlg_undo", "game_menu_restart", "game_dlg_cancle"}},
      {Game::kAlertHintOff, "dlg_hint_progress", "dlg_hint_disable_confirm", {"dlg_yes", "dlg_no"}},
      {Game::kAlertPreviousWithHint, "dlg_hint_progress", "dlg_hint_disable_confirm", {"dlg_yes", "dlg_no"}},
      {Game::kAlertNextWithHint, "dlg_hint_progress", "dlg_hint_disable_confirm", {"dlg_yes", "dlg_no"}},
      {Game::kAlertHintConfirm, "dlg_hint_confirm", "dlg_hint_confirm_text", {"dlg_yes", "dlg_no"}},
  };
  return rows;
}

// Rows of the layout, as heights below the top edge: A titles, B numbers, C record and pack name, D arrows,
// E stars, G stamp.
struct Rows {
  // Each row is subtracted from the window height to give a y, so a larger value sits lower on
  // screen.
  double A, B, C, D, E, G;
};

Rows rowsFor(DeviceClass c) {
  // The four sets follow the order of the image names in initBackground: ipad, iphonex, 568h, then
  // plain.
  return byDevice<Rows>(c, {60, 110, 166, 110, 144, 100}, {167, 193, 229, 195, 215, 195},
                        {72, 98, 134, 100, 120, 100}, {40, 66, 100, 68, 88, 68});
}

// The x at which initLabels puts labels 4111 to 4113.
double counterColumnX(DeviceClass c) { return byDevice<double>(c, 624, 314, 267, 267); }

}  // namespace

// --- Construction ---

CCScene* Game::scene() {
  // When Game::node fails, the scene is returned with no layer in it.
  CCScene* scene = CCScene::node();
  // The layer is added under kLayerTag so it can be fetched from the scene.
  if (Game* layer = Game::node()) scene->addChild(layer, 0, kLayerTag);
  return scene;
}

Game* Game::node() { return os::create<Game>(); }

Game::~Game() = default;

// Without a profile the mode is 0, so this is false.
bool Game::dailyMode() { return profileMode() == 2; }

// Daily puzzles, and a missing config, give theme 0, which no themed art below reacts to.
int32_t Game::shownTheme() {
  Config* c = config();
  return c && !dailyMode() ? c->theme() : 0;
}

// This is where the puzzle view rests; the slide animations move it one window width to either
// side of this point and back.
CGPoint Game::boardOrigin() {
  return byDevice<CGPoint>(deviceClass(), CGPointMake(24, 100), CGPointMake(14, 242), CGPointMake(10, 102),
                           CGPointMake(10, 58));
}

bool Game::init() {
  if (!CCLayer::init()) return false;
  // When this is true, init stops after the CCLayer init, and none of the children below are made.
  if (buildsItself()) return true;
  setIsTouchEnabled(true);
  initBackground();
  initButtons();
  initLabels();
  initBoard();
  // This must come after the calls above, because startPuzzle writes to the labels by tag and to
  // the stars, stamp, arrows and buttons through their fields.
  startPuzzle();
  if (puzzle_) puzzle_->setIsTouchEnabled(true);
  isShowMenuDialog_ = false;
  // Statistics load only when config state 15 is at least 1; onExit saves them under the same
  // test.
  if (Config* c = config(); c && c->getState(15) >= 1) {
    StorageController::sharedStorageController()->loadStatisticsWithBlock(nullptr);
  }
  return true;
}

void Game::initBackground() {
  CGSize win = CCDirector::sharedDirector()->winSize();
  DeviceClass device = deviceClass();
  std::string background = byDevice<std::string>(device, "gamebg-ipad.png", "gamebg-iphonex.png",
                                                  "gamebg-568h.png", "gamebg.png");
  std::string panel = byDevice<std::string>(device, "challengeui-ipad.png", "challengeui-iphonex.png",
                                             "challengeui-568h.png", "challengeui.png");
  int32_t theme = shownTheme();
  static const char* const kPrefixes[] = {"xmas-", "love-", "5y-", "easter-", "spring-", "autumn-", "winter-",
                                          "summer-"};
  // Themes 6 to 13 prefix both names from kPrefixes. For example, theme 7 turns gamebg.png into
  // love-gamebg.png; other themes keep the plain art.
  if (theme >= 6 && theme <= 13) {
    background = kPrefixes[theme - 6] + background;
    panel = kPrefixes[theme - 6] + panel;
  }

  // The seasonal overlay hangs from the top edge.
  std::string overlay;
  // The overlay is anchored at its top centre so it hangs down from this point; only themes 6, 7
  // and 8 set an overlay.
  CGPoint overlayAt = CGPointMake(win.width / 2, win.height);
  if (theme == 6) {
    overlay = byDevice<std::string>(device, "xmas-board_overlay-ipad.png", "xmas-board_overlay.png",
                                    "xmas-board_overlay-568h.png", "xmas-board_overlay.png");
  } else if (theme == 7) {
    overlay = byDevice<std::string>(device, "love-boardfg-ipad.png", "love-boardfg.png", "love-boardfg-hd.png",
                                    "love-boardfg.png");
  } else if (theme == 8) {
    overlay = byDevice<std::string>(device, "5y-fg-ipad.png", "5y-fg.png", "5y-fg-568h.png", "5y-fg.png");
    // Raises the theme 8 overlay 12 points on the 568h phone.
    if (device == DeviceClass::Phone568) overlayAt.y += 12;
  }
  if (!overlay.empty()) {
    if (CCSprite* s = sprite(overlay)) {
      s->setAnchorPoint(CGPointMake(0.5, 1));
      s->setPosition(overlayAt);
      addChild(s, 2);
    }
  }

  if (CCSprite* s = sprite(background)) {
    s->setPosition(CGPointMake(win.width / 2, win.height / 2));
    addChild(s, 0);
  }
  // The counters' panel starts hidden; onEnter shows it outside relax mode.
  topui_ = sprite(panel);
  if (topui_) {
    topui_->setAnchorPoint(CGPointMake(0, 1));
    topui_->setPosition(CGPointMake(0, win.height));
    topui_->setVisible(false);
    addChild(topui_.get(), 1);
  }
  bool pad = device == DeviceClass::Tablet;
  // The cleared stamp is drawn at opacity 120 of 255 and stays hidden until startPuzzle finds a
  // relax-mode record.
  seal_ = sprite(pad ? "cleared-hd.png" : "cleared.png");
  if (seal_) {
    seal_->setPosition(CGPointMake(win.width / 2, win.height - 67));
    seal_->setOpacity(120);
    seal_->setVisible(false);
    addChild(seal_.get(), 20);
  }
  for (int n = 1; n <= 3; ++n) {
    // stars_[0..2] hold cellstar1 to cellstar3; startPuzzle shows the one whose number equals the
    // rank.
    stars_[n - 1] = sprite(os::format(pad ? "cellstar%d-hd.png" : "cellstar%d.png", n));
    if (CCSprite* s = stars_[n - 1].get()) {
      s->setPosition(CGPointMake(win.width / 2, win.height - 88));
      s->setVisible(false);
      addChild(s, 2);
    }
  }
}

std::string Game::getThemeButton(const std::string& name) const {
  Config* c = config();
  // The 5y- prefix is used under the same condition as shownTheme() == 8: config theme 8 outside
  // daily mode.
  return c && c->theme() == 8 && !dailyMode() ? "5y-" + name : name;
}

std::string Game::buttonImage(const std::string& base) const {
  // For example, btn_undo on a tablet with theme 8 becomes 5y-btn_undo-hd.png, and on a plain
  // phone it becomes btn_undo.png.
  return getThemeButton(base + (deviceClass() == DeviceClass::Tablet ? "-hd" : "") + ".png");
}

// Builds a toggle of up to three states: normal, then selected, then disabled. The first two carry
// a black count label under their own tag; the disabled state has none.
CCMenuItemToggle* Game::hintToggleItem(const std::string& count, os::Selector selector) {
  bool pad = deviceClass() == DeviceClass::Tablet;
  std::vector<CCMenuItem*> hintItems;
  const char* const kHintImages[] = {"btn_hint", "btn_hint_selected", "btn_hint_disabled"};
  const int64_t kHintLabels[] = {kHintCountLabelTag, kHintOnLabelTag, -1};
  for (int i = 0; i < 3; ++i) {
    CCSprite* normal = sprite(buttonImage(kHintImages[i]));
    // A state whose image is missing is skipped, which shifts the later states down one index in
    // the toggle.
    if (!normal) continue;
    // Each state fetches its image twice because the normal and selected images each need their
    // own sprite node.
    CCMenuItemSprite* item = CCMenuItemSprite::itemFromNormalSprite(normal, sprite(buttonImage(kHintImages[i])));
    if (kHintLabels[i] >= 0) {
      CCLabelTTF* label = CCLabelTTF::labelWithString(count, kFont, pad ? 24 : 12);
      label->setColor(ccc3(0, 0, 0));
      CGSize size = item->contentSize();
      label->setPosition(CGPointMake(size.width / 2, size.height / 2));
      item->addChild(label, 0, kHintLabels[i]);
    }
    hintItems.push_back(item);
  }
  // With no images at all, this returns null, and initButtons then leaves the hint out of both the
  // row and the menu.
  if (hintItems.empty()) return nullptr;
  CCMenuItemToggle* hint =
      os::create<CCMenuItemToggle>([&](CCMenuItemToggle* t) { return t->initWithTarget(this, selector, hintItems); });
  if (hint) hint->setTag(kHintToggleTag);
  return hint;
}

void Game::placeButtonRow(std::initializer_list<RowButton> buttons) {
  bool pad = deviceClass() == DeviceClass::Tablet;
  double y = byDevice<double>(44, 154, 54, 26);
  // Only theme 6 adds a cap sprite to each button, with the cap's top edge on the button's top
  // edge and drawn above it.
  bool decorate = shownTheme() == 6;
  for (const RowButton& b : buttons) {
    if (!b.item) continue;
    b.item->setPosition(CGPointMake(b.x, y));
    if (!decorate) continue;
    if (CCSprite* cap = sprite(std::string(b.cap) + (pad ? "-hd" : "") + ".png")) {
      CGSize size = b.item->contentSize();
      cap->setAnchorPoint(CGPointMake(0.5, 1));
      cap->setPosition(CGPointMake(size.width / 2, size.height));
      b.item->addChild(cap, 9);
    }
  }
}

// Null items are dropped, so a missing image costs only its own button. The menu sits at the
// bottom centre, so item x values are offsets from the window's middle.
QVMenu* Game::addButtonMenu(std::initializer_list<CCMenuItem*> items, int64_t tag) {
  std::vector<CCMenuItem*> shown;
  for (CCMenuItem* item : items) {
    if (item) shown.push_back(item);
  }
  QVMenu* menu = os::create<QVMenu>([&](QVMenu* m) { return m->initWithItems(shown); });
  CGSize win = CCDirector::sharedDirector()->winSize();
  menu->setPosition(CGPointMake(win.width / 2, 0));
  addChild(menu, 2, tag);
  return menu;
}

void Game::initButtons() {
  bool pad = deviceClass() == DeviceClass::Tablet;
  // Only buttons made with disabled set get a disabled image; pause has none.
  auto button = [&](const std::string& base, bool disabled, os::Selector selector) -> CCMenuItemSprite* {
    CCSprite* normal = sprite(buttonImage(base));
    if (!normal) return nullptr;
    CCSprite* selected = sprite(buttonImage(base + "_selected"));
    CCSprite* off = disabled ? sprite(buttonImage(base + "_disabled")) : nullptr;
    return CCMenuItemSprite::itemFromNormalSprite(normal, selected, off, this, selector);
  };

  // The arrows get their positions in onEnter, not in placeButtonRow.
  larrow_ = MenuItemImageZoom::itemFromNormalImage(buttonImage("btn_navleft"), buttonImage("btn_navleft_selected"),
                                                   this, OS_SELECTOR(Game, prevPuzzleButtonDidPress));
  rarrow_ = MenuItemImageZoom::itemFromNormalImage(buttonImage("btn_navright"), buttonImage("btn_navright_selected"),
                                                   this, OS_SELECTOR(Game, nextPuzzleButtonDidPress));
  CCMenuItemSprite* pause = button("btn_pause", false, OS_SELECTOR(Game, pauseButtonDidPress));
  undoButton_ = button("btn_undo", true, OS_SELECTOR(Game, undoButtonDidPress));
  resetButton_ = button("btn_reset", true, OS_SELECTOR(Game, resetButtonDidPress));
  PlayerProfile* p = profile();
  CCMenuItemToggle* hint =
      hintToggleItem(os::format("%u", p ? p->hintPoint() : 0u), OS_SELECTOR(Game, hintButtonDidPress));

  // The x offsets mirror each other around the centre: ±260 and ±85 on tablets, ±120 and ±40
  // elsewhere.
  placeButtonRow({
      {pause, pad ? -260.0 : -120.0, "xmas-btn_pause"},
      {hint, pad ? -85.0 : -40.0, "xmas-btn_hint"},
      {undoButton_.get(), pad ? 85.0 : 40.0, "xmas-btn_undo"},
      {resetButton_.get(), pad ? 260.0 : 120.0, "xmas-btn_reset"},
  });
  addButtonMenu({pause, hint, undoButton_.get(), resetButton_.get(), larrow_.get(), rarrow_.get()}, kMenuTag);
}

void Game::initLabels() {
  DeviceClass device = deviceClass();
  bool pad = device == DeviceClass::Tablet;
  CGSize win = CCDirector::sharedDirector()->winSize();
  Rows rows = rowsFor(device);
  AppGlobals* g = globals();
  // Without globals, the key itself is shown.
  auto mainText = [&](const char* key) { return g ? g->getMainBundleString(key) : std::string(key); };
  struct LabelPlace {
    int64_t tag;
    std::string text;
    const char* textId;
    double size;
    double x, row;
    bool hidden;
  };
  double counterX = counterColumnX(device);
  // Moves, count and record start hidden, and onEnter decides their visibility by mode. Entries
  // with a text id can be relocalised by the label; the others get their text rewritten by
  // startPuzzle.
  const LabelPlace places[] = {
      {kMovesTitleTag, mainText("Moves"), "game_moves", pad ? 34.0 : 18.0, counterX, rows.A, true},
      {kMoveCountTag, "0", nullptr, pad ? 54.0 : 34.0, counterX, rows.B, true},
      {kRecordTag, localized("game_record") + " --", nullptr, pad ? 19.0 : 11.0, counterX, rows.C, true},
      {kPuzzleTitleTag, mainText("Puzzle"), "game_puzzle", pad ? 34.0 : 18.0, win.width / 2, rows.A, false},
      {kPuzzleNumberTag, "1", nullptr, pad ? 54.0 : 34.0, win.width / 2, rows.B, false},
      {kPackNameTag, mainText("Beginner"), nullptr, pad ? 20.0 : 12.0, win.width / 2, rows.C, false},
  };
  ccColor3B colour = shownTheme() == 8 ? ccc3(122, 101, 48) : ccc3(255, 255, 255);
  for (const LabelPlace& place : places) {
    LocalizeLabelTTF* label = LocalizeLabelTTF::labelWithString(place.text, kFont, place.size);
    if (!label) continue;
    if (place.textId) label->setLocalizeTextId(place.textId);
    // For example, a tablet puzzle number on row B of 110 in a window 1024 high sits at y 914.
    label->setPosition(CGPointMake(place.x, win.height - place.row));
    label->setVisible(!place.hidden);
    label->setColor(colour);
    addChild(label, 2, place.tag);
  }
}

void Game::initBoard() {
  DeviceClass device = deviceClass();
  // The board model is a 6 by 6 grid, given the same square size as the puzzle view: 720 on
  // tablets and 300 elsewhere.
  double side = device == DeviceClass::Tablet ? 720 : 300;
  CGSize size = CGSizeMake(side, side);
  CGPoint origin = boardOrigin();
  board_.adopt(os::createOwned<Board>([](Board* b) { return b->initWithColumn(6, 6); }));
  board_->setContentSize(size);
  puzzle_.adopt(initPuzzle(size, origin));
  // With no puzzle, the layer keeps running without one; later uses of puzzle_ check it for null.
  if (puzzle_) addChild(puzzle_.get(), 2);
}

Puzzle* Game::initPuzzle(CGSize size, CGPoint position) {
  GuidePuzzle* puzzle = GuidePuzzle::guidePuzzleWithGame(this);
  if (!puzzle) return nullptr;
  // The returned puzzle carries this extra retain, and initBoard passes it straight to
  // puzzle_.adopt.
  puzzle->retain();
  puzzle->setContentSize(size);
  puzzle->setPosition(position);
  if (AppGlobals* g = globals()) g->setPlaySelected(0);
  return puzzle;
}

// Runs on every entry. Rows and columns are recomputed here from their base values each time, so
// nothing is shifted twice, including the theme 8 offsets.
void Game::onEnter() {
  CCLayer::onEnter();
  logEvent("Game Play");
  // A start straight on the board (no menu first) still tells what the player must know about saving; after a
  // menu this finds nothing left to show.
  if (AppGlobals* g = globals()) g->showDatabaseNotices();

  CGSize win = CCDirector::sharedDirector()->winSize();
  DeviceClass device = deviceClass();
  bool pad = device == DeviceClass::Tablet;
  bool relax = profileMode() == 0;
  bool theme8 = shownTheme() == 8;
  Rows rows = rowsFor(device);

  // In relax mode the puzzle column is centred. Challenge and daily move it left, leaving room for
  // the counters at counterColumnX on the right.
  double column = relax ? win.width / 2 : byDevice<double>(device, 264, 135, 113, 113);
  // The arrows are menu items, so their x values are offsets from the window's centre rather than
  // absolute positions.
  double leftX = relax ? (pad ? -300 : -100) : byDevice<double>(device, -300, -145, -130, -130);
  double rightX = relax ? (pad ? 300 : 100) : (pad ? 50 : 35);
  if (theme8) {
    // Offsets of the anniversary art: x to the right, rows downwards; "a, b" pairs are challenge/daily, relax.
    auto pick = [&](double challenge, double relaxed) { return relax ? relaxed : challenge; };
    leftX += pad ? 10 : 5;
    // For example, on the 568h phone in relax mode, the right arrow moves 3 to the left; in
    // challenge or daily mode it moves 13.
    rightX += byDevice<double>(device, -10, pick(-13, -5), pick(-13, -3), pick(-13, -5));
    rows.E += byDevice<double>(device, -7, -1, 7, -1);
    rows.A += byDevice<double>(device, -2, 2, 7, 2);
    rows.B += byDevice<double>(device, -5, pick(2, 0), pick(9, 7), pick(2, 0));
    rows.C += byDevice<double>(device, -10, -2, 4, -2);
    rows.D += byDevice<double>(device, -3, pick(2, 0), pick(9, 7), pick(2, 0));
  }

  auto place = [&](int64_t tag, double x, double row) {
    if (CCNode* node = getChildByTag(tag)) node->setPosition(CGPointMake(x, win.height - row));
  };
  place(kPuzzleTitleTag, column, rows.A);
  place(kPuzzleNumberTag, column, rows.B);
  for (auto& s : stars_) {
    if (s) s->setPosition(CGPointMake(column, win.height - rows.E));
  }
  // Stored so that startPuzzle can lay out each new pack name on the same row.
  packNameRow_ = CGPointMake(column, win.height - rows.C);
  // Until this first call sets packNameRow_, layOutPackName does nothing, including when init's
  // startPuzzle calls it.
  layOutPackName();
  if (seal_) seal_->setPosition(CGPointMake(column, win.height - rows.G));
  if (larrow_) larrow_->setPosition(CGPointMake(leftX, win.height - rows.D));
  if (rarrow_) rarrow_->setPosition(CGPointMake(rightX, win.height - rows.D));

  // Relax mode hides the panel and all three counters.
  if (topui_) topui_->setVisible(!relax);
  for (int64_t tag : {kMovesTitleTag, kMoveCountTag, kRecordTag}) {
    if (CCNode* node = getChildByTag(tag)) node->setVisible(!relax);
  }

  if (theme8) {
    // The counters follow the puzzle labels' rows; their x comes from the column initLabels gave them, so that a
    // second entry does not move them again.
    double counterX = counterColumnX(device) * (pad ? 1.01 : 0.985);
    const int64_t pairs[3][2] = {{kMovesTitleTag, kPuzzleTitleTag},
                                 {kMoveCountTag, kPuzzleNumberTag},
                                 {kRecordTag, kPackNameTag}};
    for (const auto& pair : pairs) {
      CCNode* counter = getChildByTag(pair[0]);
      CCNode* partner = getChildByTag(pair[1]);
      // Only y is taken from the partner, which was placed a few lines above.
      if (counter && partner) counter->setPosition(CGPointMake(counterX, partner->position().y));
    }
    // The stamp keeps its column but moves to the puzzle number's height.
    if (CCNode* number = getChildByTag(kPuzzleNumberTag); number && seal_) {
      seal_->setPosition(CGPointMake(seal_->position().x, number->position().y));
    }
  }
}

// --- Puzzle flow ---

namespace {

void setLabel(CCNode* layer, int64_t tag, const std::string& text) {
  // Does nothing when no child has the tag or the child is not a CCLabelTTF.
  if (auto* label = dynamic_cast<CCLabelTTF*>(layer->getChildByTag(tag))) label->setString(text);
}

// How many puzzles the mode's current pack holds, and how many packs the mode has.
uint32_t puzzleCount(AppGlobals* g, uint32_t mode, uint32_t pack) {
  // Daily mode ignores the pack and uses the current daily count.
  return mode == 2 ? g->getCurrentDailyPuzzleCount() : g->numberOfPuzzlesInPack(pack, false);
}

}  // namespace

void Game::startPuzzle() {
  AppGlobals* g = globals();
  PlayerProfile* p = profile();
  if (!g || !p || !puzzle_) return;
  // Clears the shown possible move before the puzzle is replaced.
  if (auto* guide = dynamic_cast<GuidePuzzle*>(puzzle_.get())) guide->hidePosibleMove();

  uint32_t mode = p->currentMode();
  bool daily = mode == 2;
  // A profile naming a pack or puzzle that does not exist (a damaged users.db) starts the first puzzle instead.
  if (p->currentPack() >= g->numberOfPacks(daily)) {
    os::logLine(os::format("Game: the profile names pack %u, which does not exist; pack 0 instead", p->currentPack()));
    p->setCurrentPack(0);
    p->setCurrentPuzzle(0);
  }
  if (p->currentPuzzle() >= puzzleCount(g, mode, p->currentPack())) {
    os::logLine(os::format("Game: the profile names puzzle %u of pack %u, which does not exist; puzzle 0 instead",
                           p->currentPuzzle(), p->currentPack()));
    p->setCurrentPuzzle(0);
  }
  uint32_t puzzle = p->currentPuzzle();
  uint32_t pack = p->currentPack();
  mPackNo = pack;
  mPuzzleNo = puzzle;

  // The old puzzle's nodes are removed before loadPuzzle builds the new ones.
  puzzle_->removeAllChildrenWithCleanup(true);
  Config* c = config();
  int32_t theme = daily ? 0 : (c ? c->theme() : 0);
  // Only puzzles 0 to 4 of pack 0, outside daily mode, load as guided puzzles.
  bool guide = puzzle < 5 && pack == 0 && !daily;
  puzzle_->loadPuzzle(static_cast<int32_t>(puzzle), static_cast<int32_t>(pack), theme, guide, daily);

  uint32_t best = g->movesForPuzzle(puzzle, pack, mode);
  mBestMove = g->minimumMovesForPuzzle(puzzle, pack);

  for (auto& s : stars_) {
    if (s) s->setVisible(false);
  }
  std::string record = localized("game_record");
  // A best of 0 means nothing is recorded. In challenge or daily mode, the record then reads, for
  // example, "Record 14/12" for a best of 14 against a minimum of 12, and the rank's star is
  // shown.
  if (best != 0) {
    if (mode != 0) {
      int32_t rank = g->rankForPuzzle(puzzle, pack, mode);
      if (rank >= 1 && rank <= 3 && stars_[rank - 1]) stars_[rank - 1]->setVisible(true);
      setLabel(this, kRecordTag, os::format("%s %d/%d", record.c_str(), static_cast<int>(best),
                                            static_cast<int>(mBestMove)));
    } else if (seal_) {
      double u1 = randomUnit();
      double u2 = randomUnit();
      // The tilt is at least 20 and below 40 degrees, in either direction. For example, u1 = 0.3
      // and u2 = -0.5 give +25.
      double magnitude = 30 + 10 * u2;
      seal_->setRotation(static_cast<float>(u1 >= 0 ? magnitude : -magnitude));
      seal_->setVisible(true);
    }
  } else {
    if (seal_) seal_->setVisible(false);
    // Relax mode leaves the record label as it was; onEnter keeps it hidden there.
    if (mode != 0) setLabel(this, kRecordTag, os::format("%s --/%d", record.c_str(), static_cast<int>(mBestMove)));
  }

  bool hasPrevious = puzzle != 0;
  // The count is taken in 64 bits so that a count of 0 gives -1 instead of wrapping. For example,
  // with 10 puzzles, puzzle 9 has no next arrow.
  bool hasNext = static_cast<int64_t>(puzzle) < static_cast<int64_t>(puzzleCount(g, mode, pack)) - 1;
  if (larrow_) {
    larrow_->setVisible(hasPrevious);
    larrow_->setIsEnabled(hasPrevious);
  }
  if (rarrow_) {
    rarrow_->setVisible(hasNext);
    rarrow_->setIsEnabled(hasNext);
  }

  if (undoButton_) undoButton_->setIsEnabled(false);
  moveCount_ = 0;
  // Shows 0 and disables undo and reset until the first move.
  updateMoveCount();

  // Any hint from the previous puzzle is switched off, and the toggle is refreshed.
  puzzle_->deactivateHintGuide();
  updateHintButton();
  useHint_ = false;

  // Shown from 1: puzzle 0 reads as 1.
  setLabel(this, kPuzzleNumberTag, os::format("%u", puzzle + 1));
  if (daily) {
    setLabel(this, kPackNameTag, localized("pack_name_dailypuzzle"));
  } else {
    setLabel(this, kPackNameTag, g->getPackLocalizeStringFromName(g->packName(pack, false).value_or("")));
  }
  layOutPackName();

  // timeCount_ goes back to 0 and counts seconds on this puzzle.
  startTimer();
  logEvent("Game Play - Puzzle Start");
}

void Game::layOutPackName() {
  CCNode* name = getChildByTag(kPackNameTag);
  if (!name || !packNameRow_) return;
  const CGPoint row = *packNameRow_;
  name->setPosition(row);
  // A long name (some languages' "Original Free") is drawn smaller, so that it stays within the puzzle's box of the
  // panel rather than running over its border.
  name->setScale(1);
  const double widest = deviceClass() == DeviceClass::Tablet ? kPackNameWidthTablet : kPackNameWidthPhone;
  const double width = name->boundingBox().size.width;
  if (width > widest) name->setScale(static_cast<float>(widest / width));
  // The stars' lower edge, and the top of the name's box as it stands on its row.
  double starsBottom = std::numeric_limits<double>::infinity();
  // Hidden stars count too. With no stars, the bottom stays infinite and the name never moves.
  for (const auto& star : stars_) {
    if (star) starsBottom = std::min(starsBottom, static_cast<double>(star->boundingBox().origin.y));
  }
  const CGRect box = name->boundingBox();
  const double over = box.origin.y + box.size.height - starsBottom;
  // A name whose top rises above the stars' lower edge is lowered by the overlap, rounded up; an
  // overlap of 3.2 moves it down 4.
  if (over > 0) name->setPosition(CGPointMake(row.x, row.y - std::ceil(over)));
}

bool Game::nextPuzzle() {
  AppGlobals* g = globals();
  PlayerProfile* p = profile();
  if (!g || !p) return false;
  uint32_t mode = p->currentMode();
  bool daily = mode == 2;
  int64_t count = puzzleCount(g, mode, p->currentPack());
  uint32_t packs = g->numberOfPacks(daily);
  // Past a pack's last puzzle, this moves to puzzle 0 of the next pack, and from the last pack to
  // pack 0. For example, with 4 packs, the end of pack 3 leads to pack 0, puzzle 0. With no packs,
  // it uses pack 0.
  if (static_cast<int64_t>(p->currentPuzzle()) >= count - 1) {
    p->setCurrentPack(packs ? (p->currentPack() + 1) % packs : 0);
    p->setCurrentPuzzle(0);
  } else {
    p->setCurrentPuzzle(p->currentPuzzle() + 1);
  }
  // The change is written to the profile store before startPuzzle reads it back.
  p->updateDatabase();
  return true;
}

bool Game::previousPuzzle() {
  PlayerProfile* p = profile();
  // Returns false at puzzle 0; it never steps back into the previous pack.
  if (!p || p->currentPuzzle() == 0) return false;
  p->setCurrentPuzzle(p->currentPuzzle() - 1);
  p->updateDatabase();
  return true;
}

void Game::nextPuzzleButtonDidPress(os::Object*) {
  // Moves made come first, then an active hint; in either case the step waits for the alert's
  // answer in clickedButtonAtIndex.
  if (moveCount_ != 0) {
    showAlert(kAlertNextPuzzle);
  } else if (puzzle_ && puzzle_->hintActivated()) {
    deactivateHintWithDialog(kAlertNextWithHint);
  } else if (nextPuzzle()) {
    startPuzzle();
  }
}

void Game::prevPuzzleButtonDidPress(os::Object*) {
  if (moveCount_ != 0) {
    showAlert(kAlertPreviousPuzzle);
  } else if (puzzle_ && puzzle_->hintActivated()) {
    deactivateHintWithDialog(kAlertPreviousWithHint);
  } else if (previousPuzzle()) {
    startPuzzle();
  }
}

void Game::pauseButtonDidPress(os::Object*) {
  if (AppGlobals* g = globals()) g->playSound("click.wav");
  // While isShowMenuDialog_ is set, a second press only plays the click.
  if (isShowMenuDialog_) return;
  isShowMenuDialog_ = true;
  // Blocks the menu and the puzzle's touches while the pause dialog is up.
  puzzleReady(false);
  if (MenuDialog* dialog = MenuDialog::node()) addChild(dialog, 20, kPauseDialogTag);
}

void Game::undoButtonDidPress(os::Object*) {
  if (AppGlobals* g = globals()) g->playSound("click.wav");
  // The first undo explains itself first; the dialog undoes the move when it closes.
  if (Config* c = config(); c && c->tutorial_undo() >= 1) {
    puzzleReady(false);
    if (UndoTutorialDialog* dialog = UndoTutorialDialog::node()) addChild(dialog, 20);
    c->setTutorial_undo(0);
    c->updateDatabase();
    return;
  }
  undoMove();
}

void Game::undoMove() {
  if (!puzzle_) return;
  // With a hint active, no undoHints entries left and moves still in undoArray, the undo waits for
  // the answer to kAlertUndoPastHint.
  if (puzzle_->hintActivated() && puzzle_->undoHints().empty() && !puzzle_->undoArray().empty()) {
    deactivateHintWithDialog(kAlertUndoPastHint);
    return;
  }
  puzzle_->undoMove();
}

void Game::resetButtonDidPress(os::Object*) {
  if (AppGlobals* g = globals()) g->playSound("click.wav");
  Config* c = config();
  // An active hint always asks first. Otherwise never_reset_puzzle skips the question, and the
  // reset alert offers "never" as its third button.
  if (puzzle_ && puzzle_->hintActivated()) {
    showAlert(kAlertResetWithHint);
  } else if (c && c->never_reset_puzzle()) {
    restartPuzzle();
  } else {
    showAlert(kAlertReset);
  }
}

void Game::restartPuzzle() {
  if (puzzle_) puzzle_->restartPuzzle();
  moveCount_ = 0;
  updateMoveCount();
  // Enables touches again and refreshes the hint toggle.
  puzzleReady(true);
}


// --- Hooks ---

void Game::updateMoveCount() {
  setLabel(this, kMoveCountTag, os::format("%u", moveCount_));
  // Undo and reset are enabled exactly when at least one move has been made.
  if (undoButton_) undoButton_->setIsEnabled(moveCount_ != 0);
  if (resetButton_) resetButton_->setIsEnabled(moveCount_ != 0);
}

void Game::startTimer() {
  timeCount_ = 0;
  // Ticks once a second, adding one to timeCount_ each time through puzzleTimer.
  schedule(OS_SELECTOR(Game, puzzleTimer), 1.0f);
}

void Game::stopTimer() { unschedule(OS_SELECTOR(Game, puzzleTimer)); }

void Game::puzzleTimer(float) { ++timeCount_; }

void Game::puzzleReady(bool ready) {
  // The menu and the puzzle are switched together, so no button acts while a dialog or slide holds
  // the screen.
  if (auto* menu = dynamic_cast<CCMenu*>(getChildByTag(kMenuTag))) menu->setIsTouchEnabled(ready);
  if (puzzle_) puzzle_->setIsTouchEnabled(ready);
  // A hint that ended without a move leaves the toggle to be set back here.
  if (ready) updateHintButton();
}

// --- From a solved puzzle to the next ---

void Game::previousPuzzleMoveOut() {
  if (!puzzle_) return;
  CGPoint origin = boardOrigin();
  double w = CCDirector::sharedDirector()->winSize().width;
  // The exit marker fades in 0.2 s while the puzzle slides one window width to the left over 0.5
  // s; nextPuzzleMoveIn runs once the slide ends.
  if (CCNode* marker = getChildByTag(kExitMarkerTag)) marker->runAction(CCFadeOut::actionWithDuration(0.2f));
  puzzle_->runAction(CCSequence::actions(
      {CCMoveTo::actionWithDuration(0.5f, CGPointMake(origin.x - w, origin.y)),
       CCCallFunc::actionWithTarget(this, OS_SELECTOR(Game, nextPuzzleMoveIn))}));
}

void Game::nextPuzzleMoveIn() {
  if (!puzzle_) return;
  CGPoint origin = boardOrigin();
  double w = CCDirector::sharedDirector()->winSize().width;
  // The puzzle is placed one width to the right before the next one loads, so it enters from the
  // right edge.
  puzzle_->setPosition(CGPointMake(origin.x + w, origin.y));
  nextPuzzle();
  startPuzzle();
  puzzle_->runAction(CCSequence::actions(
      {CCMoveTo::actionWithDuration(0.5f, origin),
       CCCallFunc::actionWithTarget(this, os::Selector(static_cast<void (Game::*)()>(&Game::puzzleReady),
                                                       "puzzleReady"))}));
}

void Game::puzzleReady() {
  puzzleReady(true);
  optInNotification();
}

bool Game::wantsOptIn() {
  AppGlobals* g = globals();
  NotificationManager* notifications = NotificationManager::sharedNotificationManager();
  // Asks only when notifications cannot yet be sent, the player has not been asked, and statistics
  // exist.
  if (!g || notifications->getCanSentNotifiy() || notifications->askedOptinDailyPuzzle() || !g->statistics()) {
    return false;
  }
  Statistics* stats = g->statistics();
  static const char* const kPackCounters[] = {
      "relax.beginner.count",     "challenge.beginner.count", "relax.intermediate.count",
      "challenge.intermediate.count", "relax.advanced.count", "challenge.advanced.count",
      "relax.expert.count",       "challenge.expert.count",   "relax.original.count",
      "challenge.original.count", "relax.starterpack.count",  "challenge.starterpack.count"};
  double packSolves = 0;
  for (const char* name : kPackCounters) packSolves += stats->valueForStat(name);
  // Either a daily puzzle count of 3 or a total of 7 over the twelve relax and challenge pack
  // counters is enough; for example, 4 beginner and 3 expert.
  return static_cast<int64_t>(stats->valueForStat("dailypuzzle.puzzles.count")) >= 3 ||
         static_cast<int64_t>(packSolves) >= 7;
}

void Game::optInNotification() {
  if (!wantsOptIn()) return;
  CCNode* dialog = OptinDialog::dialog();
  if (!dialog) return;
  addChild(dialog, 20);
  // Marking it as asked makes later calls to wantsOptIn return false.
  NotificationManager::sharedNotificationManager()->setAskedOptinDailyPuzzle(true);
}

void Game::onExit() {
  CCLayer::onExit();
  if (Config* c = config(); c && c->getState(15) >= 1) {
    StorageController::sharedStorageController()->saveStatisticsWithBlock(nullptr);
  }
  // Drops any pause dialog, so none is left on the layer after leaving.
  removeChildByTag(kPauseDialogTag, true);
}

// --- Alerts ---

void Game::showAlert(int64_t tag) {
  // A tag not in alertTable shows nothing. The alert keeps the tag so that clickedButtonAtIndex
  // knows which question was answered.
  for (const AlertRow& row : alertTable()) {
    if (row.tag != tag) continue;
    std::vector<std::string> buttons;
    for (const char* id : row.buttons) buttons.push_back(localized(id));
    if (UIAlertView* alert = UIAlertView::alertWithTitle(localized(row.title), localized(row.message), this, buttons)) {
      alert->setTag(tag);
      alert->show();
    }
    return;
  }
}

void Game::clickedButtonAtIndex(UIAlertView* alertView, int64_t buttonIndex) {
  // buttonIndex follows the row's button order: 0 is yes or undo, 1 is no or restart, and 2 is
  // "never" for reset or cancel for undo.
  switch (alertView->tag()) {
    case kAlertNextPuzzle:
    case kAlertNextWithHint:
      // Yes moves on; the new puzzle's startPuzzle switches any hint off through
      // deactivateHintGuide.
      if (buttonIndex == 0 && nextPuzzle()) startPuzzle();
      break;
    case kAlertPreviousPuzzle:
    case kAlertPreviousWithHint:
      if (buttonIndex == 0 && previousPuzzle()) startPuzzle();
      break;
    case kAlertReset:
      if (buttonIndex == 0) {
        restartPuzzle();
      } else if (buttonIndex == 2) {
        restartPuzzle();
        if (Config* c = config()) {
          c->setNever_reset_puzzle(1);
          c->updateDatabase();
        }
      }
      break;
    default:
      // kAlertResetWithHint, kAlertUndoPastHint, kAlertHintOff and kAlertHintConfirm, and any
      // other tag, go to hintAlertClicked.
      hintAlertClicked(alertView->tag(), buttonIndex);
      break;
  }
}
