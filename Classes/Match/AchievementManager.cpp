#include "Classes/Match/AchievementManager.h"

#include <mutex>

#include "Classes/Match/GameServiceClient.h"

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
