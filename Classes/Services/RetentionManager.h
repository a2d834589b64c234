#pragma once
// The daily-login reward. The login record (RetentionData) is kept in the sealed file "retention.scfg" under
// "dailyreward". Each counted login compares the calendar day of the last counted login with today: the next
// day advances the streak and, for streak days 1 to 4, adds hint points to the current profile and posts
// "DailyRewardActivated"; after a gap the streak starts over. Every newly counted day raises the day count and
// schedules a reminder 24 hours ahead. A day count behind the daily records (the daily puzzles open are the day count
// plus 100) is first made good from them. A last login later than now (a start with the clock set ahead) is held to
// now at the next login. Main thread only.

#include <cstdint>

#include "Classes/Services/RetentionData.h"
#include "os/foundation/DataFiles.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

class RetentionManager : public os::Object {
 public:
  static constexpr const char* kFileName = "retention.scfg";
  // The files of the data folder it keeps (os/foundation/DataFiles.h).
  static constexpr os::DataFile kDataFiles[] = {{kFileName}};
  static constexpr const char* kRecordKey = "dailyreward";
  static constexpr const char* kRewardNotification = "DailyRewardActivated";

  // The one instance, made on first use under a lock; making it loads the record.
  static RetentionManager* sharedRetentionManager();
  // Forgets the instance (tests).
  static void purgeSharedRetentionManager();

  // Hint points for a streak value: 0, 1, 1, 1, 2 for 0 to 4; 0 for any other.
  static int32_t getDailyHintReward(int32_t streak);

  // Reads the record, or starts one (day count 0, streak 0, now), schedules a reminder and saves. Answers true.
  bool loadData();
  void saveData();
  // Counts today's login.
  void loginRetention();

  // The date (seconds since 1970) moved forward by the local time zone's offset from GMT at that date.
  static double toLocalTimezone(double date);
  // Whole local calendar days from one date to the other after both were moved by toLocalTimezone; never negative.
  static int32_t daysWithinDates(double from, double to);
  // Now in whole seconds since 1970.
  static int64_t getTimeInMilliseconds();

  int32_t getDayCount() const;
  int32_t getHintDay() const;
  int64_t getLastTime() const;
  // Values below 1 are ignored.
  void setDayCount(int32_t value);
  void setHintDay(int32_t value);
  // Below 1 means now.
  void setLastTime(int64_t seconds);

  RetentionData* dailyData() const { return dailyData_.get(); }
  const os::Value& securedReward() const { return securedReward_; }
  void setSecuredReward(const os::Value& dictionary) { securedReward_ = dictionary; }

 private:
  RetentionManager() = default;

  os::Value securedReward_;
  os::Ref<RetentionData> dailyData_;
};
