#pragma once
// The service behind the two-player mode: matchmaking, the live match and the opponent, the hint bets of both
// players, and the screen that listens (its delegate, one at a time). It is the game-service client's delegate
// from the launch on, and the application tells it when it goes to the background.
//
// This build has no game service, so no match is ever found or connected; the manager keeps the bet, follows the
// service's availability and ends a running match when the application stops.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Classes/Multiplayer/GameServiceClientDelegate.h"
#include "os/Object.h"

class MatchManagerDelegate;

class MatchManager : public os::Object, public GameServiceClientDelegate {
 public:
  static constexpr const char* kMaxBetHintsKey = "MP_MAX_BET_HINTS";

  // The one manager, made on first use under a lock.
  static MatchManager* sharedManager();
  static void purgeSharedManager();

  MatchManagerDelegate* delegate() const { return delegate_; }
  // Not owned.
  void setDelegate(MatchManagerDelegate* delegate);

  // The application entered the background: unless the delegate is the tutorial's play scene, a delegate that does
  // not handle the stop itself loses the match and the lost-connection alert is shown.
  void appStop();
  void disconnect();
  void showLostConnect();
  // The player dismissed the lost-connection alert.
  void lostConnected();

  bool isConnect() const { return matchConnected_; }
  bool isReceiveMatchInvite() const { return false; }
  bool matchStarted() const { return matchStarted_; }

  // The cloud gate of the two-player mode: answers false when cloud storage cannot be used (showing why when
  // `show`); otherwise starts loading the stored record and answers true.
  bool loadDataFromStorageWithShowMessage(bool show);

  // Deletes the local player's stored match record through save storage; the block (main thread, may be empty)
  // is told whether that succeeded: false when the deletion failed or there is no player to delete for.
  void resetDataWithBlock(std::function<void(bool success)> block);
  // The bet: min(clamp(n, 0, 5), the current profile's hint points), stored in the user defaults when it changes.
  void setMeMaxBetHints(int32_t n);
  int32_t meMaxBetHints();
  int32_t friendMaxBetHints() const { return friendMaxBetHints_; }
  void setFriendMaxBetHints(int32_t n) { friendMaxBetHints_ = n; }
  int32_t betHints();
  int32_t puzzleCount() const { return puzzleCount_; }
  void setPuzzleCount(int32_t n) { puzzleCount_ = n; }
  std::string friendPlayerDisplayName() const { return "unknownPlayer"; }
  const std::optional<std::string>& localPlayerId() const { return localPlayerId_; }

  double expA() const { return expA_; }
  double expB() const { return expB_; }

  // GameServiceClientDelegate
  void gameServiceAvailabilityChanged(bool available, const std::string& playerId, bool noPlayerSignedIn,
                                      const std::string& title, const std::string& message) override;

 private:
  MatchManager();

  double expA_ = 0;
  double expB_ = 0;
  int32_t meMaxBetHints_ = 0;
  bool matchStarted_ = false;
  bool matchConnected_ = false;
  int32_t puzzleCount_ = 0;
  int32_t friendMaxBetHints_ = 0;
  MatchManagerDelegate* delegate_ = nullptr;
  std::optional<std::string> localPlayerId_;
};
