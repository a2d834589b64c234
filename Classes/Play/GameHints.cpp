// The play scene's hint: the toggle, spending a point, and leaving or re-solving a running hint.

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Play/Game.h"
#include "Classes/Puzzle/Puzzle.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenuItemToggle.h"
#include "os/foundation/Log.h"

namespace {

CCMenuItemToggle* hintToggle(Game* game) {
  CCNode* menu = game->getChildByTag(Game::kMenuTag);
  return dynamic_cast<CCMenuItemToggle*>(menu ? menu->getChildByTag(Game::kHintToggleTag) : nullptr);
}

PlayerProfile* currentProfile() {
  AppGlobals* g = AppGlobals::sharedAppGlobals();
  return g ? g->currentProfile() : nullptr;
}

}  // namespace

// Zero points shows "+1" rather than "0"; any other count shows its digits, so 7 points shows "7".
std::string Game::hintCountText(uint32_t points) { return points >= 1 ? os::format("%u", points) : "+1"; }

// Wider counts draw smaller: 1500 points scales to 0.55, 250 to 0.75, and 42 stays at 1.0.
float Game::hintCountScale(uint32_t points) {
  if (points >= 1000) return 0.55f;
  if (points >= 100) return 0.75f;
  return 1.0f;
}

// The press plays the click even when no toggle is found.
void Game::hintButtonDidPress(os::Object*) {
  if (AppGlobals* g = AppGlobals::sharedAppGlobals()) g->playSound("click.wav");
  CCMenuItemToggle* toggle = hintToggle(this);
  if (!toggle) return;
  PlayerProfile* p = currentProfile();
  // The point is not spent here: it waits for the answer to alert 4119. Without a point, the
  // toggle drops back to off and no alert is shown.
  if (toggle->selectedIndex() == 1) {
    if (p && p->hintPoint() >= 1) {
      showAlert(kAlertHintConfirm);
    } else {
      toggle->setSelectedIndex(0);
    }
    return;
  }
  hintProcess();
}

void Game::hintProcess() {
  CCMenuItemToggle* toggle = hintToggle(this);
  PlayerProfile* p = currentProfile();
  // With no toggle this counts as item 0, so only updateHintButton runs.
  uint64_t item = toggle ? toggle->selectedIndex() : 0;
  if (item == 2) {
    deactivateHintWithDialog(kAlertHintOff);
  } else if (item == 1 && p && p->hintPoint() != 0 && puzzle_) {
    puzzle_->setHintActivated(true);
    useHint_ = true;
    // The menu and the puzzle stop taking touches before the solver starts, so the player cannot
    // move blocks while it runs.
    puzzleReady(false);
    puzzle_->solvePuzzle();
    // The point is taken once the solve has begun, and the profile is written at once.
    p->setHintPoint(p->hintPoint() - 1);
    p->updateDatabase();
  }
  // This runs on every branch. After item 2 it sets the toggle back to item 1 while alert 4106
  // waits, because the hint is still on.
  updateHintButton();
}

void Game::updateHintButton() {
  CCMenuItemToggle* toggle = hintToggle(this);
  if (!toggle) return;
  // The item is read from the puzzle's hint state, not from the toggle's own, so item 2 never
  // stays shown.
  toggle->setSelectedIndex(puzzle_ && puzzle_->hintActivated() ? 1 : 0);
  PlayerProfile* p = currentProfile();
  uint32_t points = p ? p->hintPoint() : 0;
  CCArray* items = toggle->subItems();
  // Every sub-item is relabelled, so whichever picture the toggle shows carries the current count.
  for (uint64_t i = 0; items && i < items->count(); ++i) {
    auto* item = static_cast<CCNode*>(items->objectAtIndex(i));
    if (auto* on = dynamic_cast<CCLabelTTF*>(item->getChildByTag(kHintOnLabelTag))) {
      on->setString("||");
      on->setScale(0.75f);
      on->setVisible(true);
    }
    if (auto* count = dynamic_cast<CCLabelTTF*>(item->getChildByTag(kHintCountLabelTag))) {
      count->setString(hintCountText(points));
      count->setScale(hintCountScale(points));
      count->setVisible(true);
    }
  }
}

void Game::deactivateHintWithDialog(int64_t tag) { showAlert(tag); }

// Button 0 is the confirming answer in each case. For 4119, any other button sets the toggle back
// to off without spending a point.
void Game::hintAlertClicked(int64_t tag, int64_t buttonIndex) {
  switch (tag) {
    case kAlertHintConfirm:
      if (buttonIndex == 0) {
        hintProcess();
      } else if (CCMenuItemToggle* toggle = hintToggle(this)) {
        toggle->setSelectedIndex(0);
      }
      break;
    case kAlertHintOff:
      if (buttonIndex == 0 && puzzle_) {
        puzzle_->deactivateHintGuide();
        updateHintButton();
      }
      break;
    case kAlertResetWithHint:
      if (buttonIndex == 0) restartWithHintKept();
      break;
    case kAlertUndoPastHint:
      if (buttonIndex == 0) {
        undoAndSolveAgain();
      } else if (buttonIndex == 1) {
        restartWithHintKept();
      }
      break;
    default:
      break;
  }
}

void Game::undoAndSolveAgain() {
  if (!puzzle_) return;
  // The guide is turned off before the undo, and the hint is turned back on afterwards, so the
  // solver starts from the position after the undo.
  puzzle_->deactivateHintGuide();
  puzzle_->undoMove();
  puzzle_->setHintActivated(true);
  useHint_ = true;
  puzzleReady(false);
  puzzle_->solvePuzzle();
  updateHintButton();
}

void Game::restartWithHintKept() {
  if (!puzzle_) return;
  puzzle_->deactivateHintGuide();
  puzzle_->restartPuzzle();
  // The counter is cleared because every block is back at its start.
  moveCount_ = 0;
  updateMoveCount();
  puzzle_->setHintActivated(true);
  useHint_ = true;
  puzzleReady(false);
  puzzle_->solvePuzzle();
  // The menu takes touches again while the solver runs; the puzzle keeps its blocks locked until the answer.
  puzzleReady(true);
}
