/*
 * Holds numbers read from outside to the game's ranges. clamped moves a count to its nearest
 * bound; within swaps a bad code for a fallback. Both log any change. counter and countOf do the
 * same for double counters. The column, cell and value readers only take a 64-bit integer out of
 * their source and pass it to clamped or within. addCounts and addHints add with saturation.
 */
#include "Classes/GameData/ValueRanges.h"

#include <cinttypes>
#include <cmath>
#include <limits>

#include "os/foundation/Log.h"

namespace ranges {

bool isLanguageCode(int64_t code) {
  // Codes 1, 14 and 16 are rejected.
  return code == 0 || (code >= 2 && code <= 13) || code == 15 || (code >= 17 && code <= 21);
}

int64_t clamped(int64_t value, int64_t lo, int64_t hi, const char* what) {
  // For example, clamped(7, 0, 5) returns 5 and logs the change.
  int64_t held = value < lo ? lo : value > hi ? hi : value;
  if (held != value) os::log("%s held %" PRId64 ", out of its range; read as %" PRId64, what, value, held);
  return held;
}

int64_t within(int64_t value, int64_t lo, int64_t hi, int64_t fallback, const char* what) {
  // The fallback is returned as given, without being checked against the range.
  if (value >= lo && value <= hi) return value;
  os::log("%s held %" PRId64 ", which the game has not; read as %" PRId64, what, value, fallback);
  return fallback;
}

double counter(double value, const char* what) {
  // The NaN test comes first because a NaN fails both comparisons and would otherwise pass through
  // unchanged.
  double held = std::isnan(value) || value < 0 ? 0 : value > kMaxCounter ? kMaxCounter : value;
  if (held != value || std::isnan(value)) os::log("%s held %g, out of its range; read as %.0f", what, value, held);
  return held;
}

int64_t countOf(double value) {
  // Converting a double at or past 2^63 to int64 is undefined, so such values saturate before the
  // cast.
  if (std::isnan(value) || value <= 0) return 0;
  // 2^63 is the first double past INT64_MAX.
  if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(value);
}

int64_t addCounts(int64_t a, int64_t b) {
  if (a < 0) a = 0;
  if (b < 0) b = 0;
  // The test comes before the addition so that it cannot overflow: INT64_MAX - 1 plus 5 gives
  // INT64_MAX.
  return a > std::numeric_limits<int64_t>::max() - b ? std::numeric_limits<int64_t>::max() : a + b;
}

int64_t columnCount(sqlite3_stmt* statement, int column, int64_t lo, int64_t hi, const char* what) {
  return clamped(sqlite3_column_int64(statement, column), lo, hi, what);
}

int64_t columnCode(sqlite3_stmt* statement, int column, int64_t lo, int64_t hi, int64_t fallback, const char* what) {
  return within(sqlite3_column_int64(statement, column), lo, hi, fallback, what);
}

namespace {
// NULL reads as 0, as SQLite converts it.
bool readable(const os::BoundedCell& cell) {
  // Missing, damaged or unreadable cells give the fallback without calling clamped or within, so
  // nothing is logged here.
  return cell.state == os::BoundedCell::State::Value || cell.state == os::BoundedCell::State::Null;
}
}  // namespace

int64_t cellCount(const os::BoundedCell& cell, int64_t lo, int64_t hi, int64_t fallback, const char* what) {
  return readable(cell) ? clamped(cell.integer, lo, hi, what) : fallback;
}

int64_t cellCode(const os::BoundedCell& cell, int64_t lo, int64_t hi, int64_t fallback, const char* what) {
  return readable(cell) ? within(cell.integer, lo, hi, fallback, what) : fallback;
}

int64_t valueCount(const os::Value& value, int64_t lo, int64_t hi, const char* what) {
  // An unsigned value past int64 is read as INT64_MAX, so any range with a lower hi clamps it to
  // hi.
  if (value.isUnsignedBeyondInt64()) return clamped(std::numeric_limits<int64_t>::max(), lo, hi, what);
  return clamped(value.integerValue(), lo, hi, what);
}

int64_t valueCode(const os::Value& value, int64_t lo, int64_t hi, int64_t fallback, const char* what) {
  if (value.isUnsignedBeyondInt64()) return within(std::numeric_limits<int64_t>::max(), lo, hi, fallback, what);
  return within(value.integerValue(), lo, hi, fallback, what);
}

uint32_t addHints(uint32_t held, int64_t gain) {
  // Capping both operands keeps the sum within -99999 and 199998, so it cannot overflow. For
  // example, 5 plus -10 gives 0, and 99990 plus 20 gives 99999.
  int64_t start = held > kMaxHints ? kMaxHints : held;
  // Gains and losses of play are a few hints: anything larger is as far as the range goes.
  if (gain > kMaxHints) gain = kMaxHints;
  if (gain < -kMaxHints) gain = -kMaxHints;
  int64_t sum = start + gain;
  return static_cast<uint32_t>(sum < 0 ? 0 : sum > kMaxHints ? kMaxHints : sum);
}

}  // namespace ranges
