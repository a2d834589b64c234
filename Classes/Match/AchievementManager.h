#pragma once
// The one place through which the game reports achievements to the game service: an achievement asked for is
// reported complete, with the service's completion banner, unless the service already holds it complete. The
// three that can be earned again and again are reported every time.

#include <string>
#include <string_view>

#include "os/foundation/Object.h"

class AchievementManager : public os::Object {
 public:
  static constexpr const char* kScrapingBy = "com.tessaly.vardle.scraping_by";
  static constexpr const char* kConsistentSolver = "com.tessaly.vardle.consistent_solver";
  static constexpr const char* kTriplePerfect = "com.tessaly.vardle.triple_perfect";

  // The one manager, made on first use under a lock; never freed.
  static AchievementManager* sharedManager();

  void unlockAchievement(const std::string& identifier);
  static bool isRepeatable(const std::string& identifier);
  // Whether the game reports the achievement at that percent: one of its own, always complete, whose counter (for
  // those a count earns) can reach the count within what the packs hold.
  static bool isReported(std::string_view identifier, double percent);

 private:
  AchievementManager() = default;
};
