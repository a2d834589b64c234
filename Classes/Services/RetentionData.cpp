#include "Classes/Services/RetentionData.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "os/foundation/Value.h"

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
  while (true) {
    size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  auto part = [&](size_t i) { return i < parts.size() ? parts[i] : std::string(); };
  dayCount_ = os::intValueOfText(part(0));
  lastTime_ = os::integerValueOfText(part(1));
  hintDailyCount_ = os::intValueOfText(part(2));
}

std::string RetentionData::toValueStr() const {
  char text[64];
  std::snprintf(text, sizeof text, "%d:%" PRId64 ":%d", dayCount_, lastTime_, hintDailyCount_);
  return text;
}
