/*
 * Implements the game state's service interface by forwarding each call to one shared object: the
 * retention manager, the Facebook controller, the storage controller, the achievement manager or
 * the application delegate's solved counter. The plain alert goes through the watched one with no
 * handler, so both paths log the text and build the same one-button alert.
 */
#include "Classes/App/AppControllerServices.h"

#include "Classes/App/AppController.h"
#include "Classes/Match/AchievementManager.h"
#include "Classes/Services/FacebookController.h"
#include "Classes/Services/RetentionManager.h"
#include "Classes/Storage/StorageController.h"
#include "os/foundation/Log.h"
#include "os/ui/UIAlertView.h"

int64_t AppControllerServices::dailyLoginDayCount() {
  return RetentionManager::sharedRetentionManager()->getDayCount();
}

void AppControllerServices::shareFacebook(const std::string& title, const std::string& image, const std::string& url,
                                          const std::string& description) {
  FacebookController::sharedFacebookController()->shareFBStatistics(title, image, url, description);
}

// No completion block is passed, so nothing here learns when the deletion ends or whether it
// worked.
void AppControllerServices::deleteStoredStatistics() {
  StorageController::sharedStorageController()->deleteStatisticsWithBlock(nullptr);
}

void AppControllerServices::statisticsWereReset() { StorageController::sharedStorageController()->statisticsWereReset(); }

void AppControllerServices::loadStoredStatistics() {
  StorageController::sharedStorageController()->loadStatisticsWithBlock(nullptr);
}

// Counts only when the shared application's delegate is an AppController; any other delegate
// leaves the call without effect.
void AppControllerServices::countSolvedPuzzle() { AppController::solvedPuzzle(); }

void AppControllerServices::showAlert(const std::string& title, const std::string& message,
                                      const std::string& button) {
  showWatchedAlert(title, message, button, nullptr);
}

void AppControllerServices::showWatchedAlert(const std::string& title, const std::string& message,
                                             const std::string& button, std::function<void()> seen) {
  // The log line carries the title and message, not the button, and is written before the alert is
  // built.
  os::log("Alert: %s: %s", title.c_str(), message.c_str());
  UIAlertView* alert = UIAlertView::alertWithTitle(title, message, nullptr, {button});
  alert->setSeenHandler(std::move(seen));
  alert->show();
}

void AppControllerServices::unlockAchievement(const std::string& identifier) {
  AchievementManager::sharedManager()->unlockAchievement(identifier);
}
