#pragma once
// The daily-login record: the number of later calendar days on which the game was entered, the time of the last
// counted login (whole seconds since 1970) and the streak (0 to 4). Its text form is "%d:%ld:%d".

#include <cstdint>
#include <optional>
#include <string>

#include "os/foundation/Object.h"

class RetentionData : public os::Object {
 public:
  // All fields 0, then set() with the text.
  bool initWithData(const std::optional<std::string>& text);
  // For a non-empty text: the parts between ":" give the day count, the last time and the streak; missing parts
  // count as 0.
  void set(const std::string& text);
  std::string toValueStr() const;

  // Each field is held to what the daily login makes, whoever sets it (the text form, the statistics save
  // file): a day count from 0 up, a streak of 0 to 5 (5 only until the login that reaches it wraps it to 0);
  // a value out of range is logged and read as the nearest count, or for the streak as 0.
  int32_t dayCount() const { return dayCount_; }
  void setDayCount(int64_t value);
  int64_t lastTime() const { return lastTime_; }
  void setLastTime(int64_t value) { lastTime_ = value; }
  int32_t hintDailyCount() const { return hintDailyCount_; }
  void setHintDailyCount(int64_t value);

 private:
  int32_t dayCount_ = 0;
  int64_t lastTime_ = 0;
  int32_t hintDailyCount_ = 0;
};
