/*
 * Builds the result dialog for challenge and daily modes from a move count and a star rank, all in
 * initWithMoveCount. It builds the base result form, then the stars, a headline and two aligned
 * rows through addRow. When awardsHint allows, it also adds a hint-award row with its icon. The
 * hint point is added to the current profile and written to the database during construction. The
 * solved-puzzle counter goes up on every init that gets past the base, so building the dialog is
 * itself the reward step. Rows step down from the base's m_beginY.
 */
#include "Classes/Play/PuzzleSolvedDialog.h"

#include <algorithm>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/AppGlobalsServices.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCSprite.h"
#include "os/foundation/Log.h"
#include "os/media/Text.h"

namespace {

constexpr const char* kFont = "Helvetica-Bold";

std::string localized(const std::string& id) { return AppGlobals::sharedAppGlobals()->getLocalizeString(id); }

// A row of two fixed-width labels that meet at the panel's vertical centre line.
void addRow(CCSprite* panel, double y, double m, const std::string& left, const std::string& right) {
  // Each label's box is a full panel width. With the default centre anchor, the left box at x 0
  // spans -pw/2 to pw/2 and right-aligns its text against the centre line. The right box at pw
  // starts its left-aligned text on that same line.
  double pw = panel->contentSize().width;
  CGSize box = CGSizeMake(pw, 20 * m);
  CCLabelTTF* l = CCLabelTTF::labelWithString(left, box, os::TextAlignmentRight, kFont, 12 * m);
  l->setPosition(CGPointMake(0, y));
  panel->addChild(l);
  CCLabelTTF* r = CCLabelTTF::labelWithString(right, box, os::TextAlignmentLeft, kFont, 12 * m);
  r->setPosition(CGPointMake(pw, y));
  panel->addChild(r);
}

}  // namespace

PuzzleSolvedDialog* PuzzleSolvedDialog::dialogWithMoveCount(uint32_t moves, uint32_t perfectMove,
                                                            uint32_t previousMoves, uint32_t rank, bool isHint) {
  return os::create<PuzzleSolvedDialog>(
      [&](PuzzleSolvedDialog* d) { return d->initWithMoveCount(moves, perfectMove, previousMoves, rank, isHint); });
}

bool PuzzleSolvedDialog::awardsHint(uint32_t moves, uint32_t previousMoves, uint32_t rank, bool isHint,
                                    uint32_t hintPoint, uint32_t hintSlots) {
  // For example, 20 moves against a record of 25, three stars, no hint and 2 points of 3 slots
  // gives true. A record of exactly 20 gives false, because the solve must be strictly better.
  return (previousMoves == 0 || previousMoves > moves) && rank == 3 && !isHint && hintPoint < hintSlots;
}

bool PuzzleSolvedDialog::initWithMoveCount(uint32_t moves, uint32_t perfectMove, uint32_t previousMoves,
                                           uint32_t rank, bool isHint) {
  static const char* const kTitles[] = {"game_good", "game_well_done", "game_puzzle_master"};
  // An out-of-range rank falls back to the first title; rank 2, for example, picks game_well_done.
  const char* title = kTitles[rank >= 1 && rank <= 3 ? rank - 1 : 0];
  if (!initResultDialogWithTitle(localized(title))) return false;

  AppGlobals* g = AppGlobals::sharedAppGlobals();
  const double m = m_multiplier;
  CCSprite* board = panel();
  if (board) {
    double pw = board->contentSize().width;
    // Stars show only for a valid rank, and the image name is built from it as star%u.
    if (rank >= 1 && rank <= 3) {
      CCSprite* stars = SpriteManager::sharedSpriteManager()->getSpriteFromName(
          menu_art::hdName(os::format("star%u", rank)));
      if (stars) {
        stars->setPosition(CGPointMake(pw / 2, m_beginY - 35 * m));
        board->addChild(stars);
      }
    }

    // Three stars replace the move count with the best-solution line; otherwise the moves go
    // between two localized phrases.
    std::string first = rank == 3 ? localized("game_best_solution")
                                  : os::format("%s %d %s", localized("game_solved_puzzle_in").c_str(),
                                               static_cast<int>(moves), localized("game_moves2").c_str());
    CCLabelTTF* firstLabel = CCLabelTTF::labelWithString(first, kFont, 14 * m);
    firstLabel->setPosition(CGPointMake(pw / 2, m_beginY - 60 * m));
    board->addChild(firstLabel);

    std::string movesWord = localized("game_moves2");
    addRow(board, m_beginY - 85 * m, m, localized("game_perfect"),
           os::format(" %d %s", static_cast<int>(perfectMove), movesWord.c_str()));
    addRow(board, m_beginY - 105 * m, m, localized("game_previous_record"),
           previousMoves == 0 ? std::string(" --")
                              : os::format(" %d %s", static_cast<int>(previousMoves), movesWord.c_str()));
  }

  PlayerProfile* profile = g->currentProfile();
  // The profile's own hint count and slot count decide the award, so a full profile gets neither
  // the row nor the point.
  if (profile && awardsHint(moves, previousMoves, rank, isHint, profile->hintPoint(), profile->hSlot())) {
    if (board) {
      double pw = board->contentSize().width;
      double y = m_beginY - 125 * m;
      std::string one = g->getMainBundleString(" 1x");
      addRow(board, y, m, localized("game_hint_awarded"), one);
      // The icon follows the " 1x" text, measured as the right-hand label draws it.
      CCLabelTTF* measure = CCLabelTTF::labelWithString(one, kFont, 12 * m);
      // Clamped to the panel width, matching the box the right-hand label is laid out in.
      double width = std::min(measure->contentSize().width, pw);
      CCSprite* icon = SpriteManager::sharedSpriteManager()->getSpriteFromName(menu_art::hdName("icon_hint"));
      if (icon) {
        icon->setAnchorPoint(CGPointMake(0, 0.5));
        // The icon is drawn smaller at higher multipliers: 0.6 when m exceeds 1, else 0.75.
        icon->setScale(m > 1 ? 0.6f : 0.75f);
        icon->setPosition(CGPointMake(pw / 2 + width, y + 3 * m));
        board->addChild(icon, 0, kAwardIconTag);
      }
    }
    // Granted even when there is no board to show it.
    profile->setHintPoint(profile->hintPoint() + 1);
    profile->updateDatabase();
  }

  // Counted for every dialog that got past the base init, whether or not it awarded a hint.
  AppGlobals::services()->countSolvedPuzzle();
  return true;
}
