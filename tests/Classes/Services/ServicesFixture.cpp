#include "tests/Classes/Services/ServicesFixture.h"

#include <ctime>

#include "Classes/Multiplayer/GameServiceClient.h"
#include "Classes/Multiplayer/MatchManager.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Services/FacebookController.h"
#include "Classes/Services/NotificationManager.h"
#include "Classes/Services/RatingDialogView.h"
#include "Classes/Services/RetentionManager.h"
#include "Classes/Services/TwitterController.h"
#include "Classes/Storage/StorageController.h"

namespace services_test {

void ServicesTest::purgeServices() {
  AnalyticsManager::purgeSharedAnalyticsManager();
  NotificationManager::purgeSharedNotificationManager();
  RetentionManager::purgeSharedRetentionManager();
  RatingDialogView::purgeSharedInstance();
  FacebookController::purgeSharedFacebookController();
  TwitterController::purgeSharedTwitterController();
  MatchManager::purgeSharedManager();
  GameServiceClient::purgeSharedClient();
  StorageController::purgeSharedStorageController();
}

void ServicesTest::SetUp() {
  GameDataTest::SetUp();
  purgeServices();
  wallClock_.set(localNoon(2024, 3, 10));
  os::setWallClock(&wallClock_);
  LocalNotificationCenter::setShared(&notifications_);
}

void ServicesTest::TearDown() {
  purgeServices();
  LocalNotificationCenter::setShared(nullptr);
  os::setWallClock(nullptr);
  GameDataTest::TearDown();
}

double ServicesTest::localNoon(int year, int month, int day) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = 12;
  parts.tm_isdst = -1;
  return static_cast<double>(std::mktime(&parts));
}

}  // namespace services_test
