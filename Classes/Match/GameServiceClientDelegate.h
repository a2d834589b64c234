#pragma once
// What the game-service client reports: availability changes (with the signed-in player's id, or why the service
// is not available) and requests to show its sign-in screen. Reports arrive on the main thread.

#include <string>

class GameServiceClientDelegate {
 public:
  virtual ~GameServiceClientDelegate() = default;
  // Available: `playerId` is the signed-in player's. Not available: `noPlayerSignedIn` tells a player who is simply
  // not signed in from a failure, which carries a title and a message for the player.
  virtual void gameServiceAvailabilityChanged(bool available, const std::string& playerId, bool noPlayerSignedIn,
                                              const std::string& title, const std::string& message) = 0;
};
