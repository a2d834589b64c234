/*
 * Splits the record's colon-separated text into day count, last time and streak, and writes it
 * back in the same order. Counts pass through the range setters on the way in.
 */
#include "Classes/Services/RetentionData.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "Classes/GameData/ValueRanges.h"
#include "os/foundation/Value.h"

// Fields are zeroed first, so a missing or empty text leaves all three at 0. Returns true in every
// case.
bool RetentionData::initWithData(const std::optional<std::string>& text) {
  dayCount_ = 0;
  lastTime_ = 0;
  hintDailyCount_ = 0;
  if (text) set(*text);
  return true;
}

void RetentionData::set(const std::string& text) {
  if (text.empty()) return;
  std::vector<std::string> parts;
  size_t start = 0;
  // Each colon ends one part: "3:100" gives "3" and "100". A missing third part is passed on as an
  // empty text.
  while (true) {
    size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  auto part = [&](size_t i) { return i < parts.size() ? parts[i] : std::string(); };
  setDayCount(os::integerValueOfText(part(0)));
  // The last time is stored unchecked, with no range setter.
  lastTime_ = os::integerValueOfText(part(1));
  setHintDailyCount(os::integerValueOfText(part(2)));
}

void RetentionData::setDayCount(int64_t value) {
  dayCount_ = static_cast<int32_t>(ranges::clamped(value, 0, ranges::kMaxDayCount, "The daily login's day count"));
}

void RetentionData::setHintDailyCount(int64_t value) {
  hintDailyCount_ = static_cast<int32_t>(ranges::within(value, 0, 5, 0, "The daily login's streak"));
}

std::string RetentionData::toValueStr() const {
  char text[64];
  // 64 bytes cover two 32-bit counts and a 64-bit time with separators.
  std::snprintf(text, sizeof text, "%d:%" PRId64 ":%d", dayCount_, lastTime_, hintDailyCount_);
  return text;
}
