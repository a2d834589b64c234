/*
 * Keeps one client, created on first use under a mutex and released by purgeSharedClient. setUp
 * only clears the sign-in state and reports, on the main queue, that the service is unavailable.
 */
#include "Classes/Multiplayer/GameServiceClient.h"

#include <mutex>

#include "Classes/Multiplayer/GameServiceClientDelegate.h"
#include "os/MainQueue.h"

namespace {
std::mutex instanceMutex;
GameServiceClient* instance = nullptr;
}  // namespace

GameServiceClient* GameServiceClient::sharedClient() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  if (!instance) instance = new GameServiceClient();
  return instance;
}

void GameServiceClient::purgeSharedClient() {
  GameServiceClient* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    old = instance;
    instance = nullptr;
  }
  // The release runs after the lock has been dropped, so work done during the release cannot block
  // on instanceMutex.
  if (old) old->release();
}

void GameServiceClient::setUp() {
  available_ = false;
  localPlayerId_.reset();
  retain();  // kept until the report is delivered
  os::dispatchMain([this] {
    // The delegate is read when the block runs, not when setUp was called.
    if (delegate_) delegate_->gameServiceAvailabilityChanged(false, "", true, "", "");
    release();
  });
}
