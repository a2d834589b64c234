#include "Classes/Services/RetentionManager.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/SecureConfigStore.h"
#include "Classes/GameData/ValueRanges.h"
#include "Classes/Services/NotificationManager.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Log.h"
#include "os/foundation/NotificationCenter.h"

namespace {

std::mutex instanceMutex;
RetentionManager* instance = nullptr;

std::tm localTime(double seconds) {
  auto t = static_cast<time_t>(std::floor(seconds));
  std::tm parts{};
  localtime_r(&t, &parts);
  return parts;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The number of the local calendar day that holds the date, in the device's time zone.
int64_t localDayNumber(double seconds) {
  std::tm parts = localTime(seconds);
  return daysFromCivil(parts.tm_year + 1900LL, parts.tm_mon + 1LL, parts.tm_mday);
}

}  // namespace

RetentionManager* RetentionManager::sharedRetentionManager() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  if (!instance) {
    instance = new RetentionManager();
    instance->loadData();
  }
  return instance;
}

void RetentionManager::purgeSharedRetentionManager() {
  RetentionManager* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    old = instance;
    instance = nullptr;
  }
  if (old) old->release();
}

int32_t RetentionManager::getDailyHintReward(int32_t streak) {
  static const int32_t rewards[5] = {0, 1, 1, 1, 2};
  return streak >= 0 && streak < 5 ? rewards[streak] : 0;
}

bool RetentionManager::loadData() {
  os::Value stored = SecureConfigStore::shared()->readConfig(kFileName);
  dailyData_.adopt(os::createOwned<RetentionData>([&](RetentionData* data) {
    if (stored.isDictionary()) return data->initWithData(stored[kRecordKey].stringValue());
    char text[64];
    std::snprintf(text, sizeof text, "0:%" PRId64 ":0", getTimeInMilliseconds());
    return data->initWithData(std::string(text));
  }));
  if (stored.isDictionary()) {
    securedReward_ = std::move(stored);  // a file's whole dictionary: held once, not copied
  } else {
    securedReward_ = os::Value::dictionary();
    NotificationManager::sharedNotificationManager()->sentNotification(24);
    saveData();
  }
  return true;
}

void RetentionManager::saveData() {
  if (!securedReward_.isDictionary()) securedReward_ = os::Value::dictionary();
  securedReward_.dict().set(kRecordKey, os::Value(dailyData_->toValueStr()));
  // Written by the file writer's thread (the frame does not wait for the disk); a failure told as any failed save.
  auto failed = [] {
    os::log("RetentionManager: %s could not be written.", kFileName);
    AppGlobals::reportSaveFailure();
  };
  if (SecureConfigStore::shared()->handConfig(securedReward_, kFileName, failed)) return;
  failed();
}

double RetentionManager::toLocalTimezone(double date) { return date + static_cast<double>(localTime(date).tm_gmtoff); }

int32_t RetentionManager::daysWithinDates(double from, double to) {
  int64_t difference = localDayNumber(toLocalTimezone(to)) - localDayNumber(toLocalTimezone(from));
  auto days = static_cast<int32_t>(difference);
  return days < 0 ? 0 : days;
}

int64_t RetentionManager::getTimeInMilliseconds() {
  return static_cast<int64_t>(std::floor(os::currentDate().secondsSince1970));
}

void RetentionManager::loginRetention() {
  int64_t now = getTimeInMilliseconds();
  // What this login changes of the record: a login on the day of the last changes nothing, and writes nothing.
  bool changed = false;
  // A last login after now is none the game counted on this clock (a start with the clock set ahead, a record from
  // elsewhere): held to now, so that the reward of the next day comes, not that of a day to come.
  if (dailyData_->lastTime() > now) {
    os::log("RetentionManager: the last login (%" PRId64 ") is after now (%" PRId64 "): held to now",
            dailyData_->lastTime(), now);
    dailyData_->setLastTime(now);
    changed = true;
  }
  // The daily puzzles open are the day count plus 100. Records of daily puzzles past them were made on days this
  // record no longer counts (it was lost, or started again): the day count is made good from them, so that each
  // later day opens one more puzzle.
  const int64_t recordedDays = int64_t{AppGlobals::sharedAppGlobals()->dailyPuzzlesUpToLastRecord()} - 100;
  if (recordedDays > dailyData_->dayCount() && recordedDays <= ranges::kMaxDayCount) {
    os::log("RetentionManager: the daily records reach day %" PRId64 ", past the day count %d: made good from them",
            recordedDays, dailyData_->dayCount());
    dailyData_->setDayCount(recordedDays);
    changed = true;
  }
  int32_t days = daysWithinDates(static_cast<double>(dailyData_->lastTime()), static_cast<double>(now));
  if (days == 0) {
    if (changed) saveData();
    return;
  }
  if (days == 1) {
    int32_t streak = dailyData_->hintDailyCount() + 1;
    dailyData_->setHintDailyCount(streak);
    int32_t reward = getDailyHintReward(streak);
    if (streak < 5 && reward != 0) {
      os::NotificationCenter::defaultCenter()->postNotification(kRewardNotification, dailyData_.get());
      if (PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile()) {
        profile->setHintPoint(ranges::addHints(profile->hintPoint(), reward));
        profile->updateDatabase();
      }
    }
    if (streak >= 5) dailyData_->setHintDailyCount(0);
  } else {
    dailyData_->setHintDailyCount(0);
  }
  dailyData_->setLastTime(getTimeInMilliseconds());
  if (dailyData_->dayCount() < ranges::kMaxDayCount) dailyData_->setDayCount(dailyData_->dayCount() + 1);
  NotificationManager::sharedNotificationManager()->sentNotification(24);
  saveData();
}

int32_t RetentionManager::getDayCount() const { return dailyData_ ? dailyData_->dayCount() : 0; }

int32_t RetentionManager::getHintDay() const { return dailyData_ ? dailyData_->hintDailyCount() : 0; }

int64_t RetentionManager::getLastTime() const { return dailyData_ ? dailyData_->lastTime() : getTimeInMilliseconds(); }

void RetentionManager::setDayCount(int32_t value) {
  if (value >= 1 && dailyData_) dailyData_->setDayCount(value);
}

void RetentionManager::setHintDay(int32_t value) {
  if (value >= 1 && dailyData_) dailyData_->setHintDailyCount(value);
}

void RetentionManager::setLastTime(int64_t seconds) {
  if (!dailyData_) return;
  dailyData_->setLastTime(seconds < 1 ? getTimeInMilliseconds() : seconds);
}
