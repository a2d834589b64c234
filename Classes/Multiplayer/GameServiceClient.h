#pragma once
// The game-service client: signs the local player in and reports whether the service is available. The desktop
// has no game service: set-up reports, on the main queue, that the service is not available because no player is
// signed in.

#include <optional>
#include <string>

#include "os/Object.h"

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

 private:
  GameServiceClient() = default;
  GameServiceClientDelegate* delegate_ = nullptr;
  bool available_ = false;
  std::optional<std::string> localPlayerId_;
};
