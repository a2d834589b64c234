/*
 * Builds the tutorial play layer on top of Game. init lays out the background, buttons, labels and
 * board, with initPuzzle supplying a TutorialPuzzle that is given this layer. startTutorial then
 * resets that puzzle to its first lesson. Most nodes are looked up by tag each time they are
 * needed, so every switch does nothing when its child is absent. Only the undo and reset buttons
 * and the puzzle pointer are kept as members. exitTutorial replaces the running scene according to
 * the game state's playSelected and then removes the layer, holding itself meanwhile.
 */
#include "Classes/Play/IngameTutorial.h"

#include <atomic>
#include <string>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Play/TutorialMenuDialog.h"
#include "Classes/Play/TutorialPuzzle.h"
#include "Classes/Puzzle/Board.h"
#include "Classes/Puzzle/GuideActions.h"
#include "Classes/Widgets/DeviceClass.h"
#include "Classes/Widgets/MenuNavigator.h"
#include "Classes/Widgets/QVMenu.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCDirector.h"
#include "engine/CCScene.h"
#include "engine/CCTransition.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenuItemSprite.h"
#include "engine/graphics/CCMenuItemToggle.h"
#include "engine/graphics/CCSprite.h"

namespace {

// Only scene() increments this, so layers made directly with node() are not counted.
std::atomic<uint64_t> made{0};

AppGlobals* globals() { return AppGlobals::sharedAppGlobals(); }

// Falls back to 0 when there are no globals or no current profile.
uint32_t profileMode() {
  PlayerProfile* p = globals() ? globals()->currentProfile() : nullptr;
  return p ? p->currentMode() : 0;
}

// Falls back to 0 when there are no globals or no config.
int32_t configuredTheme() {
  Config* c = globals() ? globals()->config() : nullptr;
  return c ? c->theme() : 0;
}

CCSprite* sprite(const std::string& name) { return SpriteManager::sharedSpriteManager()->getSpriteFromName(name); }

// Does nothing when the parent is null, has no child with the tag, or that child is not a
// CCLabelTTF.
void setLabel(CCNode* parent, int64_t tag, const std::string& text) {
  if (auto* label = dynamic_cast<CCLabelTTF*>(parent ? parent->getChildByTag(tag) : nullptr)) label->setString(text);
}

}  // namespace

// --- Construction ---

CCScene* IngameTutorial::scene() {
  ++made;
  CCScene* scene = CCScene::node();
  // If the layer cannot be made, the scene is still returned, empty.
  if (IngameTutorial* layer = IngameTutorial::node()) scene->addChild(layer);
  return scene;
}

IngameTutorial* IngameTutorial::node() { return os::create<IngameTutorial>(); }

uint64_t IngameTutorial::scenesMade() { return made; }

IngameTutorial::~IngameTutorial() = default;

// Game::init must succeed first. startTutorial relies on puzzleTutorial_, which only initPuzzle
// sets; if it is still null, only the move count is reset.
bool IngameTutorial::init() {
  if (!Game::init()) return false;
  setIsTouchEnabled(true);
  initBackground();
  initButtons();
  initLabels();
  initBoard();
  startTutorial();
  // The board takes touches only after its lesson has been set up.
  if (puzzle_) puzzle_->setIsTouchEnabled(true);
  return true;
}

// The puzzle is retained and returned. puzzleTutorial_ is a plain pointer to the same object and
// stays valid only while that reference is held.
Puzzle* IngameTutorial::initPuzzle(CGSize size, CGPoint position) {
  TutorialPuzzle* puzzle = TutorialPuzzle::puzzleWithTutorial(this);
  if (!puzzle) return nullptr;
  puzzle->retain();
  puzzle->setContentSize(size);
  puzzle->setPosition(position);
  puzzleTutorial_ = puzzle;
  return puzzle;
}

void IngameTutorial::initLabels() {
  Game::initLabels();
  setLabel(this, kPuzzleNumberTag, "\u221e");
  // Without globals, the raw key is shown in place of the localised pack name.
  setLabel(this, kPackNameTag, globals() ? globals()->getLocalizeString("menu_tutorial") : "menu_tutorial");
}

void IngameTutorial::initButtons() {
  bool pad = deviceClass() == DeviceClass::Tablet;
  // Returns null when the normal image is missing. An empty disabled name means the item has no
  // disabled sprite.
  auto item = [&](const std::string& normal, const std::string& selected, const std::string& disabled,
                  os::Selector selector) -> CCMenuItemSprite* {
    CCSprite* look = sprite(buttonImage(normal));
    if (!look) return nullptr;
    CCSprite* off = disabled.empty() ? nullptr : sprite(buttonImage(disabled));
    return CCMenuItemSprite::itemFromNormalSprite(look, sprite(buttonImage(selected)), off, this, selector);
  };

  CCMenuItemSprite* pause =
      item("btn_pause", "btn_pause_selected", "", OS_SELECTOR(IngameTutorial, pauseButtonDidPress));
  // Undo and reset show their disabled picture in every state: the tutorial never enables them.
  undoButton_ = item("btn_undo_disabled", "btn_undo_disabled", "btn_undo_disabled",
                     OS_SELECTOR(IngameTutorial, undoButtonDidPress));
  resetButton_ = item("btn_reset_disabled", "btn_reset_disabled", "btn_reset_disabled",
                      OS_SELECTOR(IngameTutorial, resetButtonDidPress));
  CCMenuItemToggle* hint = hintToggleItem("3", OS_SELECTOR(IngameTutorial, hintButtonDidPress));

  // These are offsets handed to placeButtonRow. On a phone (A 120, B 80) they give reset +120,
  // pause -120, hint -40 and undo +40, so the row is symmetric.
  double A = pad ? 260 : 120;
  double B = pad ? 175 : 80;
  placeButtonRow({
      {resetButton_.get(), A, "xmas-btn_reset"},
      {pause, -A, "xmas-btn_pause"},
      {hint, B - A, "xmas-btn_hint"},
      {undoButton_.get(), A - B, "xmas-btn_undo"},
  });
  // The hint toggle gets its own menu so that hintTouchenable can switch it without touching
  // pause, undo and reset.
  QVMenu* menu = addButtonMenu({pause, undoButton_.get(), resetButton_.get()}, kMenuTag);
  addButtonMenu({hint}, kHintMenuTag);

  // The buttons start locked until a lesson hands out touches. The hint toggle starts in the same
  // state disableHintButton leaves it in.
  menu->setIsTouchEnabled(false);
  if (hint) {
    hint->setSelectedIndex(2);
    hint->setIsEnabled(false);
  }
  if (pause) pause->setIsEnabled(true);
  if (undoButton_) undoButton_->setIsEnabled(false);
  if (resetButton_) resetButton_->setIsEnabled(false);
}

void IngameTutorial::onEnter() {
  Game::onEnter();
  // The label positions are adjusted only when the configured theme is 8 and the profile mode is
  // not 2.
  if (configuredTheme() != 8 || profileMode() == 2) return;
  DeviceClass device = deviceClass();
  double factor = device == DeviceClass::Tablet ? 1.01 : 0.985;
  double height = CCDirector::sharedDirector()->winSize().height;
  struct Moved {
    int64_t tag;
    double d;
  };
  const Moved moved[] = {
      {kMovesTitleTag, byDevice<double>(device, 58, 169, 79, 42)},
      {kRecordTag, byDevice<double>(device, 156, 229, 134, 100)},
  };
  for (const Moved& m : moved) {
    // x is scaled by the factor, and y is measured down from the window's top. For example, d = 58
    // in a 480-point window gives y = 422.
    if (CCNode* label = getChildByTag(m.tag)) label->setPosition(CGPointMake(label->position().x * factor, height - m.d));
  }
}

// --- Switches ---

void IngameTutorial::puzzleReady(bool ready) {
  // The menu is switched first, then the board.
  menuTouchenable(ready);
  if (puzzleTutorial_) puzzleTutorial_->puzzleReady(ready);
}

void IngameTutorial::puzzleReady() { puzzleReady(true); }

void IngameTutorial::menuTouchenable(bool enable) {
  auto* menu = dynamic_cast<CCMenu*>(getChildByTag(kMenuTag));
  if (!menu) return;
  menu->setIsTouchEnabled(enable);
  if (enable) menu->ccTouchEnded(nullptr, nullptr);
}

void IngameTutorial::hintTouchenable(bool enable) {
  if (auto* menu = dynamic_cast<CCMenu*>(getChildByTag(kHintMenuTag))) menu->setIsTouchEnabled(enable);
}

namespace {

// The layer must be non-null. Returns null when either the hint menu or the toggle tagged
// kHintToggleTag is missing.
CCMenuItemToggle* hintToggle(CCNode* layer) {
  CCNode* menu = layer->getChildByTag(IngameTutorial::kHintMenuTag);
  return menu ? dynamic_cast<CCMenuItemToggle*>(menu->getChildByTag(Game::kHintToggleTag)) : nullptr;
}

}  // namespace

void IngameTutorial::hintButtonActive(bool active) {
  if (CCMenuItemToggle* toggle = hintToggle(this)) {
    if (active) toggle->setSelectedIndex(0);
    // The enabled state does not depend on active: even with active false, the toggle is enabled
    // whenever the puzzle is in its hint lesson.
    toggle->setIsEnabled(puzzleTutorial_ && puzzleTutorial_->isHintTutorialMode());
  }
  hintTouchenable(false);
}

void IngameTutorial::disableHintButton() {
  if (CCMenuItemToggle* toggle = hintToggle(this)) {
    toggle->setSelectedIndex(2);
    toggle->setIsEnabled(false);
  }
}

void IngameTutorial::setHintCount(uint32_t count) {
  CCMenuItemToggle* toggle = hintToggle(this);
  // Only the currently selected item's labels change; the toggle's other images keep their old
  // text.
  CCMenuItem* shown = toggle ? toggle->selectedItem() : nullptr;
  if (!shown) return;
  if (auto* on = dynamic_cast<CCLabelTTF*>(shown->getChildByTag(kHintOnLabelTag))) {
    on->setString("||");
    on->setScale(0.75f);
    on->setVisible(true);
  }
  if (auto* points = dynamic_cast<CCLabelTTF*>(shown->getChildByTag(kHintCountLabelTag))) {
    // The count is narrowed to int to match the %d format.
    points->setString(os::format("%d", static_cast<int>(count)));
    points->setScale(1.0f);
    points->setVisible(true);
  }
}

void IngameTutorial::showHintButtonGuide(bool show) {
  CCMenuItemToggle* toggle = hintToggle(this);
  if (!toggle) return;
  // Hiding removes both markers by tag and adds nothing.
  if (!show) {
    toggle->removeChildByTag(kHintGuideLeftTag, true);
    toggle->removeChildByTag(kHintGuideRightTag, true);
    return;
  }
  bool pad = deviceClass() == DeviceClass::Tablet;
  CGSize size = toggle->contentSize();
  const struct {
    int64_t tag;
    double x;
    bool mirrored;
  } markers[] = {{kHintGuideLeftTag, 0.09, false}, {kHintGuideRightTag, 0.91, true}};
  for (const auto& m : markers) {
    CCSprite* marker = sprite(pad ? "btn_guide-hd.png" : "btn_guide.png");
    if (!marker) continue;
    marker->setFlipX(m.mirrored);
    // The markers sit at 9 % and 91 % of the toggle's width, vertically centred; the right one is
    // mirrored.
    marker->setPosition(CGPointMake(m.x * size.width, size.height / 2));
    marker->setScaleY(0.8f);
    // The markers start fully transparent, so they become visible only through the blink action.
    marker->setOpacity(0);
    toggle->addChild(marker, 20, m.tag);
    marker->runAction(guide_actions::blinkForever());
  }
}

void IngameTutorial::setDimScreen(bool dim) {
  if (dim) {
    // The shade is black at alpha 200 of 255 and sits at z 10, below dialogs and markers at z 20.
    if (CCLayerColor* shade = CCLayerColor::layerWithColor(ccc4(0, 0, 0, 200))) addChild(shade, 10, kDimTag);
  } else {
    removeChildByTag(kDimTag, true);
  }
  dimScreen_ = dim;
}

bool IngameTutorial::isDialogMenuInvoked() { return getChildByTag(kPauseDialogTag) != nullptr; }

void IngameTutorial::updateMoveCount() { setLabel(this, kMoveCountTag, os::format("%d", static_cast<int>(moveCount_))); }

// The record label shows the current move count, not a stored best. A count of 0 gives "Record:
// --" and 5 gives "Record: 5".
void IngameTutorial::updateBestMoveCount() {
  std::string record = globals() ? globals()->getMainBundleString("Record:") : "Record:";
  setLabel(this, kRecordTag,
           moveCount_ == 0 ? record + " --" : os::format("%s %d", record.c_str(), static_cast<int>(moveCount_)));
}

CGPoint IngameTutorial::getChildPositionByTags(int64_t tag) {
  CCNode* child = getChildByTag(tag);
  // A missing child gives (0, 0).
  return child ? child->position() : CGPointZero;
}

CGPoint IngameTutorial::getMovesLabelPos() { return getChildPositionByTags(kMoveCountTag); }

CGPoint IngameTutorial::getRecordsLabelPos() { return getChildPositionByTags(kRecordTag); }

// --- Flow ---

void IngameTutorial::startTutorial() {
  if (puzzleTutorial_) {
    // The tutorial puzzle's old children are cleared before modeTutorial sets up the lesson.
    puzzleTutorial_->removeAllChildrenWithCleanup(true);
    puzzleTutorial_->modeTutorial();
  }
  moveCount_ = 0;
  updateMoveCount();
}

void IngameTutorial::previousPuzzleMoveOut() {
  if (!puzzle_) return;
  CGPoint origin = boardOrigin();
  double w = CCDirector::sharedDirector()->winSize().width;
  // Moves the board one window width left of its origin in 0.5 s; with origin.x 10 and a width of
  // 320 it ends at -310. Only then does the next lesson start.
  puzzle_->runAction(CCSequence::actions({
      CCMoveTo::actionWithDuration(0.5f, CGPointMake(origin.x - w, origin.y)),
      CCCallFunc::actionWithTarget(this, OS_SELECTOR(IngameTutorial, nextPuzzleMoveIn)),
  }));
}

void IngameTutorial::nextPuzzleMoveIn() { startNextTutorial(); }

void IngameTutorial::startNextTutorial() {
  if (puzzleTutorial_) puzzleTutorial_->startNextTutorial();
  // Stars from the previous lesson are hidden for the next one.
  resetStars();
}

void IngameTutorial::starsAnimate() {
  if (profileMode() != 1) return;
  // 5 moves give index 2, 6 give 1, and 7 or more give 0.
  int index = moveCount_ < 6 ? 2 : (moveCount_ == 6 ? 1 : 0);
  CCSprite* star = stars_[index].get();
  if (!star) return;
  // The star starts at four times its size and shrinks to normal size over 0.5 s.
  star->setScale(4.0f);
  star->setVisible(true);
  star->runAction(CCScaleTo::actionWithDuration(0.5f, 1.0f));
}

void IngameTutorial::resetStars() {
  for (auto& star : stars_) {
    if (star) star->setVisible(false);
  }
}

void IngameTutorial::exitTutorial() {
  os::Ref<IngameTutorial> self(this);  // the layer takes itself away below
  AppGlobals* g = globals();
  CCDirector* director = CCDirector::sharedDirector();
  // Heading 1 opens the play scene and sets config_open_starter_pack. Heading 2 opens the pack
  // menu under the puzzle-mode page (level 2) and the main menu (level 1). Anything else,
  // including 0 without globals, opens the options menu under the main menu.
  uint64_t heading = g ? g->playSelected() : 0;
  if (heading == 1) {
    director->replaceScene(CCTransitionFade::transitionWithDuration(1.0f, Game::scene()));
    Config::setConfigValue("config_open_starter_pack", 1);
  } else {
    bool toPacks = heading == 2;
    if (g) g->setStartMenu(toPacks ? kPuzzlePackMenu : kOptionsMenu);
    MenuNavigator::PageLevels levels;
    if (toPacks) levels.push_back({kPuzzleModeMenu, 2});
    levels.push_back({kMainMenu, 1});
    if (MenuNavigator* menus = MenuNavigator::shared()) director->replaceScene(menus->newMenuScene(levels));
  }
  // The layer is cleared only after the new scene has been requested; the reference above keeps it
  // alive until this method returns.
  removeAllChildrenWithCleanup(true);
  removeFromParentAndCleanup(true);
}

// --- Buttons ---

void IngameTutorial::pauseButtonDidPress(os::Object*) {
  // Stops a second pause board from stacking on the first.
  if (isDialogMenuInvoked()) return;
  if (AppGlobals* g = globals()) g->playSound("click.wav");
  TutorialMenuDialog* dialog = TutorialMenuDialog::node();
  // The button menu and the board stop taking touches before the pause board appears.
  puzzleReady(false);
  if (dialog) addChild(dialog, 20, kPauseDialogTag);
}

void IngameTutorial::hintButtonDidPress(os::Object*) {
  // The count is written to the toggle's shown item before the toggle is disabled. The guide
  // markers are then removed and the lesson advances.
  setHintCount(2);
  if (CCMenuItemToggle* toggle = hintToggle(this)) toggle->setIsEnabled(false);
  showHintButtonGuide(false);
  if (puzzleTutorial_) puzzleTutorial_->nextTutorialStep();
}

void IngameTutorial::resetButtonDidPress(os::Object*) {
  if (AppGlobals* g = globals()) g->playSound("click.wav");
  // Restarts the board, zeroes the move count and hides the stars.
  if (puzzle_) puzzle_->restartPuzzle();
  moveCount_ = 0;
  updateMoveCount();
  resetStars();
}
