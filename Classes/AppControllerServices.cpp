/*
 * Passes each of AppControllerServices' requests straight to one of the game's shared controllers.
 * The day count comes from the retention manager. Sharing goes to the Facebook controller.
 * Statistics deletion and reset go to the storage controller.
 */
#include "Classes/AppControllerServices.h"

#include "Classes/Services/FacebookController.h"
#include "Classes/Services/RetentionManager.h"
#include "Classes/Storage/StorageController.h"

int64_t AppControllerServices::dailyLoginDayCount() {
  return RetentionManager::sharedRetentionManager()->getDayCount();
}

void AppControllerServices::shareFacebook(const std::string& title, const std::string& image, const std::string& url,
                                          const std::string& description) {
  FacebookController::sharedFacebookController()->shareFBStatistics(title, image, url, description);
}

void AppControllerServices::deleteStoredStatistics() {
  // No completion block is given, so nothing here learns when or whether the deletion finishes.
  StorageController::sharedStorageController()->deleteStatisticsWithBlock(nullptr);
}

void AppControllerServices::statisticsWereReset() { StorageController::sharedStorageController()->statisticsWereReset(); }
