#include "Classes/Match/AchievementManager.h"

#include <mutex>
#include <optional>

#include "Classes/GameData/Statistics.h"
#include "Classes/Match/GameServiceClient.h"

namespace {

// Every achievement the game reports, with the counter and the count that earn it where one does (as the solve, the
// block moves and the ranks report them: Game::achievementsCheckForPuzzle, Game::countRank, Block). A pack's relax
// and challenge counters count the same puzzles: one of them stands for both.
struct Earned {
  const char* identifier;
  const char* counter;  // nullptr: earned by play of no count
  double count;
};
constexpr Earned kAchievements[] = {
    {"com.tessaly.vardle.so_easy", "relax.beginner.count", 4000},
    {"com.tessaly.vardle.novice", "relax.beginner.count", 2000},
    {"com.tessaly.vardle.more_difficulties_please", "relax.intermediate.count", 2000},
    {"com.tessaly.vardle.apprentice", "relax.intermediate.count", 1000},
    {"com.tessaly.vardle.make_them_harder", "relax.advanced.count", 1000},
    {"com.tessaly.vardle.expert", "relax.advanced.count", 500},
    {"com.tessaly.vardle.im_a_genius", "relax.expert.count", 800},
    {"com.tessaly.vardle.grand_master", "relax.expert.count", 400},
    {"com.tessaly.vardle.perfectionist", "puzzlemaster.count", 8000},
    {"com.tessaly.vardle.ultimate_collection", "puzzlemaster.count", 4000},
    {"com.tessaly.vardle.collection", "puzzlemaster.count", 2000},
    {"com.tessaly.vardle.move_the_world", "moves.count", 500000},
    {"com.tessaly.vardle.vardle_addicted", nullptr, 0},
    {"com.tessaly.vardle.fast_thinking", nullptr, 0},
    {"com.tessaly.vardle.on_a_row", nullptr, 0},
    {"com.tessaly.vardle.first_time", nullptr, 0},
    {"com.tessaly.vardle.great_start", nullptr, 0},
    {"com.tessaly.vardle.puzzle_master", nullptr, 0},
    {AchievementManager::kTriplePerfect, nullptr, 0},
    {AchievementManager::kConsistentSolver, nullptr, 0},
    {AchievementManager::kScrapingBy, nullptr, 0},
};

}  // namespace

bool AchievementManager::isReported(std::string_view identifier, double percent) {
  // unlockAchievement reports an achievement complete, and nothing else.
  if (percent != 100.0) return false;
  for (const Earned& earned : kAchievements) {
    if (identifier != earned.identifier) continue;
    if (earned.counter == nullptr) return true;
    std::optional<size_t> counter = Statistics::counterIndex(earned.counter);
    return counter && Statistics::boundOf(*counter) >= earned.count;
  }
  return false;
}

AchievementManager* AchievementManager::sharedManager() {
  static std::mutex lock;
  static AchievementManager* instance = nullptr;
  std::lock_guard<std::mutex> guard(lock);
  if (!instance) instance = new AchievementManager();
  return instance;
}

bool AchievementManager::isRepeatable(const std::string& identifier) {
  return identifier == kScrapingBy || identifier == kConsistentSolver || identifier == kTriplePerfect;
}

void AchievementManager::unlockAchievement(const std::string& identifier) {
  GameServiceClient* client = GameServiceClient::sharedClient();
  if (client->achievementProgress(identifier) < 100.0 || isRepeatable(identifier)) {
    client->reportAchievement(identifier, 100.0, true);
  }
}
