/*
 * Wraps the platform game service in one lazily made client that reads the sign-in state once in
 * setUp and caches it in available_ and localPlayerId_, which the name and photo reads then
 * consult. Anything handed back to the game (the delegate's availability report, a loaded photo,
 * whether a report was stored) is posted to the main queue, never called inline. Achievement
 * reports add a localized completion banner, and declareReports gives the service the rules for
 * which achievements and scores the game sends.
 */
#include "Classes/Match/GameServiceClient.h"

#include <mutex>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Match/AchievementManager.h"
#include "Classes/Match/GameServiceClientDelegate.h"
#include "Classes/Match/MPPlayerInfo.h"
#include "Classes/Match/MatchManager.h"
#include "os/foundation/MainQueue.h"
#include "os/services/gameservice/AchievementBanner.h"
#include "os/services/gameservice/GameService.h"
#include "os/services/gameservice/LeaderboardViewController.h"

namespace {
std::mutex instanceMutex;
GameServiceClient* instance = nullptr;
}  // namespace

GameServiceClient* GameServiceClient::sharedClient() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  if (!instance) instance = new GameServiceClient();
  return instance;
}

// The instance is taken out under the lock but released outside it, so release never runs while
// instanceMutex is held; the next sharedClient call builds a fresh client.
void GameServiceClient::purgeSharedClient() {
  GameServiceClient* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    old = instance;
    instance = nullptr;
  }
  if (old) old->release();
}

void GameServiceClient::setUp() {
  const os::GameService& service = os::GameService::shared();
  available_ = service.isSignedIn();
  if (available_) {
    localPlayerId_ = service.playerId();
  } else {
    localPlayerId_.reset();
  }
  // Read whether or not anyone is signed in. The delegate is told noPlayerSignedIn as !available
  // with an empty title and message, so an unavailable service is always reported as nobody signed
  // in, never as a failure.
  std::string playerId = service.playerId();
  // Copied so the queued task reports the state as it was here, even if a later setUp changes
  // available_ first.
  bool available = available_;
  // The client stays alive until the report is delivered, or until the queue drops the report unrun.
  os::dispatchMain([self = os::Ref<GameServiceClient>(this), available, playerId] {
    if (self->delegate_) self->delegate_->gameServiceAvailabilityChanged(available, playerId, !available, "", "");
  });
}

std::string GameServiceClient::localPlayerDisplayName() const {
  return available_ ? os::GameService::shared().displayName() : "";
}

void GameServiceClient::loadLocalPlayerPhoto(std::function<void(os::Image* photo)> completion) {
  // The path is chosen now from the cached state, but the image is loaded on the main queue. An
  // empty path gives the completion nullptr.
  std::string path = available_ ? os::GameService::shared().photoPath() : "";
  os::dispatchMain([path, completion = std::move(completion)] {
    os::Image* photo = path.empty() ? nullptr : os::GameService::loadPlayerPhoto(path);
    if (completion) completion(photo);
  });
}

double GameServiceClient::achievementProgress(const std::string& identifier) {
  return os::GameService::shared().achievementProgress(identifier);
}

void GameServiceClient::reportAchievement(const std::string& identifier, double percent, bool showsCompletionBanner,
                                          std::function<void(bool reported)> completion) {
  bool reported = os::GameService::shared().reportAchievement(identifier, percent);
  // The banner celebrates a completion: a repeatable achievement completes again at each report.
  if (reported && showsCompletionBanner && percent >= 100.0) {
    // In the player's language: "achievement_" and the identifier's last part names it.
    std::string title, name;
    if (AppGlobals* globals = AppGlobals::sharedAppGlobals()) {
      title = globals->getLocalizeString("achievement_unlocked");
      // For "a.b.first_time", rfind finds the last dot and the key becomes
      // "achievement_first_time". With no dot, npos + 1 wraps to 0 and the whole identifier is
      // used.
      const std::string id = "achievement_" + identifier.substr(identifier.rfind('.') + 1);
      name = globals->getLocalizeString(id);
      if (name == id) name.clear();  // an achievement the texts do not name
      // A text lookup that returns its own key is treated as missing, so the banner gets an empty
      // title rather than the raw key.
      if (title == "achievement_unlocked") title.clear();
    }
    AchievementBanner::showForIdentifier(identifier, title, name);
  }
  // Even though the outcome is already known here, the completion is posted to the main queue so
  // callers always get it asynchronously.
  if (completion) os::dispatchMain([completion, reported] { completion(reported); });
}

void GameServiceClient::reportScore(int64_t score, const std::string& leaderboard,
                                    std::function<void(bool reported)> completion) {
  bool reported = os::GameService::shared().reportScore(leaderboard, score);
  if (completion) os::dispatchMain([completion, reported] { completion(reported); });
}

void GameServiceClient::declareReports() {
  // Scores are accepted only on MatchManager::kLeaderboardId and only within 0 to kMaxExpRaw. For
  // example, 1500000 passes, while 1500001 or -1 is refused.
  os::GameService::setGameReports(
      {&AchievementManager::isReported, [](std::string_view board, int64_t score) {
         // The one board, the player's experience on it (MatchManager::setMeExpRaw).
         return board == MatchManager::kLeaderboardId && score >= 0 && score <= MPPlayerInfo::kMaxExpRaw;
       }});
}

void GameServiceClient::showLeaderboard(const std::string& leaderboard) {
  LeaderboardTexts texts;
  // Without AppGlobals the texts stay default-constructed, and the screen is still presented.
  if (AppGlobals* globals = AppGlobals::sharedAppGlobals()) {
    texts.title = globals->getLocalizeString("leaderboard_title");
    texts.close = globals->getLocalizeString("leaderboard_close");
    texts.empty = globals->getLocalizeString("leaderboard_empty");
    texts.unreadable = globals->getLocalizeString("leaderboard_unreadable");
    texts.checking = globals->getLocalizeString("leaderboard_checking");
  }
  LeaderboardViewController::present(leaderboard, texts);
}
