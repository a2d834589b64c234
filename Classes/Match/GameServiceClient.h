#pragma once
// The game-service client: signs the local player in, reports whether the service is available, and carries the
// player's achievements and leaderboard scores to the service (os/services/gameservice/GameService on this machine).
//
// Set-up reports, on the main queue, that the service is available with the signed-in player's id, or that it is
// not because no player is signed in (no alert for that). While nobody is signed in progress reads answer 0 and
// reports are dropped with a log line.

#include <functional>
#include <optional>
#include <string>

#include "os/foundation/Object.h"
#include "os/media/Image.h"

class GameServiceClientDelegate;

class GameServiceClient : public os::Object {
 public:
  static GameServiceClient* sharedClient();
  static void purgeSharedClient();

  GameServiceClientDelegate* delegate() const { return delegate_; }
  // Not owned.
  void setDelegate(GameServiceClientDelegate* delegate) { delegate_ = delegate; }

  // Starts signing the local player in; the outcome reaches the delegate later on the main queue.
  void setUp();
  bool isAvailable() const { return available_; }
  const std::optional<std::string>& localPlayerId() const { return localPlayerId_; }
  // The signed-in player's name ("" when nobody is signed in).
  std::string localPlayerDisplayName() const;
  // The signed-in player's photo, delivered later on the main queue: the image, or nullptr when there is none.
  void loadLocalPlayerPhoto(std::function<void(os::Image* photo)> completion);

  // Achievements: the stored progress in percent (0 when never reported), and save-and-report, with the
  // service's completion banner when asked. A report is answered (main queue) with whether it was stored.
  double achievementProgress(const std::string& identifier);
  void reportAchievement(const std::string& identifier, double percent, bool showsCompletionBanner,
                         std::function<void(bool reported)> completion = nullptr);
  // A leaderboard score of the signed-in player.
  void reportScore(int64_t score, const std::string& leaderboard,
                   std::function<void(bool reported)> completion = nullptr);
  // Tells the service what the game reports (its achievements and their percent, its board and the scores on it),
  // to which the reports that waited for its store are held. Before the start.
  static void declareReports();
  // Presents the service's leaderboard screen for the board over everything.
  void showLeaderboard(const std::string& leaderboard);

 private:
  GameServiceClient() = default;
  GameServiceClientDelegate* delegate_ = nullptr;
  bool available_ = false;
  std::optional<std::string> localPlayerId_;
};
