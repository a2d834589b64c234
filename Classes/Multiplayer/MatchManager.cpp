/*
 * Keeps the single match manager. Construction reads the saved bet and the local record file and
 * registers the manager as the storage's multiplayer record; destruction removes that registration
 * only if it still points here. Match state is two flags that disconnect clears. App-stop,
 * lost-connection and data-update events reach the delegate only when it declares them through
 * implements(). A change of the signed-in player swaps the local id and reloads the stored record
 * for the new player.
 */
#include "Classes/Multiplayer/MatchManager.h"

#include <algorithm>
#include <mutex>

#include "Classes/AppGlobals/AppGlobals.h"
#include "Classes/AppGlobals/AppGlobalsServices.h"
#include "Classes/Game/PlayerProfile.h"
#include "Classes/Multiplayer/MatchManagerDelegate.h"
#include "Classes/Storage/StorageController.h"
#include "os/UserDefaults.h"

namespace {
std::mutex instanceMutex;
MatchManager* instance = nullptr;
}  // namespace

MatchManager* MatchManager::sharedManager() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  if (!instance) instance = new MatchManager();
  return instance;
}

void MatchManager::purgeSharedManager() {
  MatchManager* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    old = instance;
    instance = nullptr;
  }
  if (old) old->release();
}

MatchManager::MatchManager() {
  expA_ = 1025.6540120717939;
  expB_ = 0.09303374113107256;
  // The value is read as stored. Clamping to 0..5 and to the hint points happens on the next
  // meMaxBetHints call.
  meMaxBetHints_ = static_cast<int32_t>(os::UserDefaults::standardUserDefaults()->integerForKey(kMaxBetHintsKey));
  loadDataFromFile();
  StorageController::setMultiplayerRecord(this);
}

MatchManager::~MatchManager() {
  // The registration is cleared only while it is still this manager, so a newer manager's
  // registration is left alone.
  if (StorageController::multiplayerRecord() == this) StorageController::setMultiplayerRecord(nullptr);
}

void MatchManager::setDelegate(MatchManagerDelegate* delegate) { delegate_ = delegate; }

void MatchManager::appStop() {
  // The tutorial's play scene gets no app-stop handling at all.
  if (!delegate_ || delegate_->isTutorialMultiplayerGame()) return;
  // If the delegate implements the hook and answers false, the match ends here. A delegate that
  // does not implement the hook leaves the match untouched.
  if (delegate_->implements(MatchManagerDelegate::kMatchHandleAppStop) && !delegate_->matchHandleAppStop()) {
    disconnect();
    showLostConnect();
  }
}

void MatchManager::disconnect() {
  matchStarted_ = false;
  matchConnected_ = false;
}

void MatchManager::showLostConnect() {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  AppGlobals::services()->showAlert(globals->getLocalizeString("mp_connection_err_header"),
                                    globals->getLocalizeString("mp_connection_err_body"),
                                    globals->getLocalizeString("dlg_ok"));
}

void MatchManager::lostConnected() {
  if (delegate_ && delegate_->implements(MatchManagerDelegate::kMatchLostConnect)) delegate_->matchLostConnect();
}

bool MatchManager::loadDataFromStorageWithShowMessage(bool show) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  StorageController* storage = StorageController::sharedStorageController();
  if (!storage->isCloudSupportedAndShowMessage(show, globals->getLocalizeString("str_menu_multiplayer_mode"),
                                               globals->getLocalizeString("mp_icloud_needed"))) {
    return false;
  }
  // The Ref keeps the manager alive until the storage completion runs, even if the manager is
  // purged in the meantime.
  os::Ref<MatchManager> keep(this);
  storage->loadMultiplayerWithLocalPlayerId(localPlayerId_, [keep](bool success) { keep->storedRecordDone(success); });
  return true;
}

void MatchManager::storedRecordDone(bool success) {
  if (success && delegate_ && delegate_->implements(MatchManagerDelegate::kMatchDataUpdate)) {
    delegate_->matchDataUpdate();
  }
}

void MatchManager::setMeMaxBetHints(int32_t n) {
  // For example, n = 7 with 3 hint points is clamped to 5 and then lowered to 3.
  int32_t bet = std::clamp(n, 0, 5);
  if (PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile()) {
    bet = static_cast<int32_t>(std::min<int64_t>(bet, profile->hintPoint()));
  }
  // User defaults are written and synchronized only when the value actually changes, so the
  // repeated calls from meMaxBetHints cost nothing.
  if (bet == meMaxBetHints_) return;
  meMaxBetHints_ = bet;
  os::UserDefaults* defaults = os::UserDefaults::standardUserDefaults();
  defaults->setInteger(bet, kMaxBetHintsKey);
  defaults->synchronize();
}

int32_t MatchManager::meMaxBetHints() {
  // The clamp is applied again on every read, so if hint points dropped since the last set, the
  // bet is lowered and stored.
  setMeMaxBetHints(meMaxBetHints_);
  return meMaxBetHints_;
}

// The stake is the smaller of the two players' limits; for example, 4 and 2 give 2.
int32_t MatchManager::betHints() { return std::min(meMaxBetHints(), friendMaxBetHints_); }

void MatchManager::gameServiceAvailabilityChanged(bool available, const std::string& playerId, bool noPlayerSignedIn,
                                                  const std::string& title, const std::string& message) {
  if (available) {
    // Nothing is reloaded when the same player signs in again. An empty id always counts as a
    // change.
    if (localPlayerId_ != playerId) {
      localPlayerId_ = playerId;
      // The local record follows its owner before the load starts, so the load is for the new
      // player's record.
      followRecordOwner(playerId);
      // No completion is passed, so storedRecordDone and matchDataUpdate do not follow this load.
      StorageController::sharedStorageController()->loadMultiplayerWithLocalPlayerId(localPlayerId_, nullptr);
    }
    return;
  }
  localPlayerId_.reset();
  // No alert is shown when the only reason is that nobody is signed in.
  if (!noPlayerSignedIn) AppGlobals::services()->showAlert(title, message, "OK");
}
