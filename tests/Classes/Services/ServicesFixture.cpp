/*
 * Sets up the services tests. Every shared service is purged, a test wall clock at a fixed local
 * noon replaces the system clock, a recording notification center takes the schedules, and a URL
 * launcher stores each argv and answers openerStarts_. TearDown purges again and undoes these
 * before the game data teardown. queryOf turns a URL's query into percent-decoded pairs for the
 * tests to check.
 */
#include "tests/Classes/Services/ServicesFixture.h"

#include <ctime>

#include "Classes/Match/GameServiceClient.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Services/FacebookController.h"
#include "Classes/Services/NotificationManager.h"
#include "Classes/Services/RatingDialogView.h"
#include "Classes/Services/RetentionManager.h"
#include "Classes/Services/TwitterController.h"
#include "Classes/Storage/StorageController.h"
#include "os/services/desktop/URLOpener.h"

namespace services_test {

// Drops every shared service so the next access builds it anew; tests call it between simulated
// starts.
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
  // Noon keeps whole-day steps of 86400 s well away from the local change of day.
  wallClock_.set(localNoon(2024, 3, 10));
  os::setWallClock(&wallClock_);
  LocalNotificationCenter::setShared(&notifications_);
  os::URLOpener::setLauncher([this](const std::vector<std::string>& argv) {
    opened_.push_back(argv);
    return openerStarts_;
  });
}

void ServicesTest::TearDown() {
  purgeServices();
  LocalNotificationCenter::setShared(nullptr);
  os::URLOpener::setLauncher(nullptr);
  os::URLOpener::clearRecorded();
  os::setWallClock(nullptr);
  GameDataTest::TearDown();
}

namespace {
// "%41" gives the byte 0x41, and '+' stays as it is. A '%' with fewer than three characters left
// in the text, counting itself, is copied as it is.
std::string decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}
}  // namespace

// "u?a=1&b" gives {a:"1", b:""}. Because the loop runs while at <= size, a trailing '&' or an
// empty query adds the key "" mapped to "". A later duplicate key overwrites the earlier one.
std::map<std::string, std::string> queryOf(const std::string& url) {
  std::map<std::string, std::string> pairs;
  size_t start = url.find('?');
  if (start == std::string::npos) return pairs;
  std::string query = url.substr(start + 1);
  size_t at = 0;
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(at, end - at);
    size_t equals = pair.find('=');
    pairs[decode(pair.substr(0, equals))] = equals == std::string::npos ? "" : decode(pair.substr(equals + 1));
    at = end + 1;
  }
  return pairs;
}

double ServicesTest::localNoon(int year, int month, int day) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = 12;
  // -1 lets mktime choose daylight saving for that date, so the result is 12:00 on the local
  // clock.
  parts.tm_isdst = -1;
  return static_cast<double>(std::mktime(&parts));
}

}  // namespace services_test
