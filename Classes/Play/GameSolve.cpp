// The play scene's bookkeeping of a solve: the record, the statistics counters and streaks, the game-service
// achievements, the stars and the result dialog of the mode.

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/AppGlobalsServices.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/GameStateReport.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/Play/Game.h"
#include "Classes/Play/PuzzleSolvedDialog.h"
#include "Classes/Play/RelaxPuzzleSolvedDialog.h"
#include "Classes/Puzzle/Puzzle.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Services/RatingDialogView.h"
#include "Classes/Storage/StorageController.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/graphics/CCSprite.h"

namespace {

void report(const char* achievement) {
  // Each achievement name is appended to the service's common prefix.
  AppGlobals::services()->unlockAchievement(std::string("com.tessaly.vardle.") + achievement);
}

Statistics* statistics() {
  AppGlobals* g = AppGlobals::sharedAppGlobals();
  return g ? g->statistics() : nullptr;
}

// Raises a streak counter by one (written); when it reaches its length it starts over and the achievement is
// reported.
void countStreak(Statistics* stats, const char* counter, double length, const char* achievement) {
  stats->increaseValueForStat(counter, true);
  // With length 3, counts 1 and 2 stand; at 3 the counter returns to 0 and the achievement is
  // reported, so the next streak starts fresh.
  if (stats->valueForStat(counter) >= length) {
    stats->setValue(0, counter);
    report(achievement);
  }
}

// Whether puzzles first..last of the pack all have a record in the mode.
bool allRecorded(AppGlobals* g, uint32_t pack, uint32_t mode, uint32_t first, uint32_t last) {
  // The range is inclusive. A moves value of 0 means no record, and the first such puzzle answers
  // false.
  for (uint32_t puzzle = first; puzzle <= last; ++puzzle) {
    if (g->movesForPuzzle(puzzle, pack, mode) == 0) return false;
  }
  return true;
}

// The picture of an earlier best can still show under the new one: all three stand at one place. Among equal z
// the drawing order follows arrival, and a picture drawn before has lost its arrival number, so it could sort in
// front of one never drawn. Fresh arrival numbers in rank order put each higher rank over the lower ones.
void stackStars(CCNode* layer, const std::array<os::Ref<CCSprite>, 3>& stars) {
  for (const auto& star : stars) {
    // Re-adding each star at its own z gives it a new arrival number. The array runs rank 1 to 3,
    // so the rank 3 star ends on top.
    if (star) layer->reorderChild(star.get(), star->zOrder());
  }
}

}  // namespace

void Game::puzzleSolved() {
  // An existing result dialog means this solve was already handled; this guard keeps the
  // bookkeeping to once per puzzle.
  if (getChildByTag(kResultDialogTag)) return;
  AppGlobals* g = AppGlobals::sharedAppGlobals();
  PlayerProfile* p = g ? g->currentProfile() : nullptr;
  if (!p) return;
  uint32_t mode = p->currentMode();
  uint32_t puzzle = p->currentPuzzle();
  uint32_t pack = p->currentPack();
  if (puzzle_) puzzle_->deactivateHintGuide();
  updateHintButton();

  // The old record is read before any write: 0 marks a first solve, and the value also feeds the
  // dialog.
  uint32_t previous = g->movesForPuzzle(puzzle, pack, mode);
  uint32_t minimum = g->minimumMovesForPuzzle(puzzle, pack);
  uint32_t moves = moveCount_;
  puzzleReady(false);
  RatingDialogView::sharedInstance()->logEvent(true);
  g->playSound("solved.wav");

  // Only a puzzle's first solve in a mode raises the first-solve counters.
  if (previous == 0) achievementsCheckForPuzzle(puzzle, pack, mode);
  // With a record of 12, solving in 10 moves replaces it; solving in 12 does not, since a tie is
  // not a new record.
  bool newRecord = previous == 0 || moves < previous;
  if (newRecord) g->setMovesForPuzzle(puzzle, pack, mode, moves);
  if (Statistics* stats = statistics()) stats->updateStatWithName("moves.count");
  // timeCount_ is the one-second puzzle clock, so this means solved within 10 seconds.
  if (timeCount_ <= 10) report("fast_thinking");
  // This is checked only when the solved puzzle is one of 0 to 4, and all five must have records.
  if (puzzle <= 4 && allRecorded(g, pack, mode, 0, 4)) report("on_a_row");

  if (mode == 1 || mode == 2) {
    int32_t rank = g->rankForPuzzle(puzzle, pack, moves, mode);
    // A rank outside 1 to 3 shows no star, but countRank still runs and clears every streak.
    if (rank >= 1 && rank <= 3) {
      // Rank 2 uses stars_[1]. The star pops from four times its size down to its normal size over
      // half a second.
      if (CCSprite* star = stars_[rank - 1].get()) {
        star->setScale(4.0f);
        star->setVisible(true);
        star->runAction(CCScaleTo::actionWithDuration(0.5f, 1.0f));
      }
      stackStars(this, stars_);
    }
    countRank(rank, newRecord);
    if (PuzzleSolvedDialog* dialog = PuzzleSolvedDialog::dialogWithMoveCount(
            moves, minimum, previous, static_cast<uint32_t>(rank), useHint_)) {
      // Tag 4099 here is what the guard at the top of this method looks for.
      addChild(dialog, 20, kResultDialogTag);
    }
  } else if (mode == 0) {
    if (RelaxPuzzleSolvedDialog* banner = RelaxPuzzleSolvedDialog::node()) addChild(banner, 20, kResultDialogTag);
    // This is reported on every solve in mode 0, not only on the first.
    report("first_time");
    if (puzzle == 0) {
      bool all = true;
      // Puzzle 0 of packs 0 to 5 must all have mode-0 records; the loop stops at the first one
      // missing.
      for (uint32_t each = 0; each <= 5 && all; ++each) all = g->movesForPuzzle(0, each, 0) != 0;
      if (all) report("great_start");
    }
    AppGlobals::services()->countSolvedPuzzle();
  }
  // The game state is reported only when a result dialog was actually made.
  if (getChildByTag(kResultDialogTag)) reportGameState("result");

  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent("Game Play Puzzle Complete", os::Value());
  // Statistics are saved only when the config's state 15 is 1 or more.
  if (Config* c = g->config(); c && c->getState(15) >= 1) {
    StorageController::sharedStorageController()->saveStatisticsWithBlock(nullptr);
  }
}

// A streak grows only with its own rank, and any other rank clears it. Rank 2, for example, clears
// the three-star and one-star streaks and raises the two-star one.
void Game::countRank(int32_t rank, bool newRecord) {
  Statistics* stats = statistics();
  if (!stats) return;
  if (rank == 3) {
    countStreak(stats, "puzzlemaster.in.a.row.count", 3, "triple_perfect");
    report("puzzle_master");
    // Only new records raise the perfect-solve counter, and only the highest threshold reached is
    // reported: a count of 4500 reports ultimate_collection.
    if (newRecord) {
      stats->increaseValueForStat("puzzlemaster.count", true);
      double count = stats->valueForStat("puzzlemaster.count");
      if (count >= 8000) {
        report("perfectionist");
      } else if (count >= 4000) {
        report("ultimate_collection");
      } else if (count >= 2000) {
        report("collection");
      }
    }
  } else {
    stats->setValue(0, "puzzlemaster.in.a.row.count");
  }
  if (rank == 2) {
    countStreak(stats, "puzzle.2star.in.a.row.count", 4, "consistent_solver");
  } else {
    stats->setValue(0, "puzzle.2star.in.a.row.count");
  }
  if (rank == 1) {
    countStreak(stats, "puzzle.1star.in.a.row.count", 5, "scraping_by");
  } else {
    stats->setValue(0, "puzzle.1star.in.a.row.count");
  }
}

// The puzzle number is not used; only the pack and mode choose the counter.
bool Game::achievementsCheckForPuzzle(uint32_t, uint32_t pack, uint32_t mode) {
  AppGlobals* g = AppGlobals::sharedAppGlobals();
  Statistics* stats = statistics();
  if (!g || !stats) return false;
  const char* counter = nullptr;
  // Modes above 2 get no counter, but the final all-packs check still runs.
  if (mode == 2) {
    counter = "dailypuzzle.puzzles.count";
  } else if (mode <= 1) {
    counter = Statistics::packCounterName(pack, mode == 1);
  }
  bool reported = false;
  if (counter) {
    stats->increaseValueForStat(counter, true);
    struct Threshold {
      double high;
      const char* highAchievement;
      double low;
      const char* lowAchievement;
    };
    static const Threshold kThresholds[] = {
        {4000, "so_easy", 2000, "novice"},
        {2000, "more_difficulties_please", 1000, "apprentice"},
        {1000, "make_them_harder", 500, "expert"},
        {800, "im_a_genius", 400, "grand_master"},
    };
    // Thresholds exist only for packs 0 to 3 in modes 0 and 1. In pack 2, a count of 700 reports
    // expert and 1000 reports make_them_harder.
    if (mode <= 1 && pack <= 3) {
      const Threshold& t = kThresholds[pack];
      double value = stats->valueForStat(counter);
      if (value >= t.high) {
        report(t.highAchievement);
        reported = true;
      } else if (value >= t.low) {
        report(t.lowAchievement);
        reported = true;
      }
    }
  }
  // Both counters of every pack from 0 to 3 must reach that pack's puzzle count. The first
  // shortfall returns whatever was reported above.
  for (uint32_t each = 0; each <= 3; ++each) {
    double puzzles = g->numberOfPuzzlesInPack(each);
    if (stats->valueForStat(Statistics::packCounterName(each, false)) < puzzles ||
        stats->valueForStat(Statistics::packCounterName(each, true)) < puzzles) {
      return reported;
    }
  }
  report("vardle_addicted");
  return true;
}
