#pragma once
// What each number the game keeps can be, and the one way every read of such a number is held to it. The
// databases, sealed files and user defaults are read as they come from outside: a cell or key holding what the
// game could never have made is taken back into its range (counts) or replaced by its default (codes), and logged.

#include <sqlite3.h>

#include <cstdint>

#include "os/foundation/SqlBounds.h"
#include "os/foundation/Value.h"

namespace ranges {

// Hints held and hint slots: unsigned 32-bit in memory, but no play ever comes near this many.
constexpr int64_t kMaxHints = 99999;
// Themes 0 to 13.
constexpr int64_t kNumberOfThemes = 14;
// Play modes: 0 relax, 1 challenge, 2 daily, 3 two-player.
constexpr int64_t kNumberOfModes = 4;
// Statistics counters are whole numbers from 0 up, kept as doubles: the largest one is the last double below 2^63,
// so that every counter converts to a signed 64-bit integer.
constexpr double kMaxCounter = 9223372036854774784.0;  // 2^63 - 1024
// Packs 0 to 5 (a profile's current pack in each mode).
constexpr int64_t kNumberOfPacks = 6;
// A profile's current puzzle in its pack: packs hold a few hundred puzzles, none comes near this many.
constexpr int64_t kMaxPuzzlePosition = 99999;
// A best-moves record (Pack) never passes this many moves: a longer solve is recorded as this many, and a file
// holding a larger record is damaged.
constexpr uint32_t kMaxRecordMoves = 9999;
// Days counted by the daily login.
constexpr int64_t kMaxDayCount = 2147483647;

// The interface language codes the language page offers: 0, 2 to 13, 15, 17 and 18, and 19 to 21 (the English
// variants).
bool isLanguageCode(int64_t code);

// A count: below `lo` it reads as `lo`, above `hi` as `hi`. A value moved is logged, naming `what`.
int64_t clamped(int64_t value, int64_t lo, int64_t hi, const char* what);
// A code: within [lo, hi] it stands, else it reads as `fallback`, logged.
int64_t within(int64_t value, int64_t lo, int64_t hi, int64_t fallback, const char* what);
// A statistics counter: NaN and negatives read as 0, anything past kMaxCounter as kMaxCounter. Logged when moved.
double counter(double value, const char* what);
// A counter as an integer to show: NaN and negatives 0, never past INT64_MAX.
int64_t countOf(double value);
// Two counts added, stopping at INT64_MAX (both taken as 0 when negative).
int64_t addCounts(int64_t a, int64_t b);

// An integer cell of a row, as clamped() holds it. The cell is taken as SQLite converts it to a 64-bit integer
// (NULL 0, a real toward zero and saturated, text by its leading digits).
int64_t columnCount(sqlite3_stmt* statement, int column, int64_t lo, int64_t hi, const char* what);
// An integer cell of a row, as within() holds it.
int64_t columnCode(sqlite3_stmt* statement, int column, int64_t lo, int64_t hi, int64_t fallback, const char* what);

// A cell read on its own (os::readRowCellsBounded), as columnCount() and columnCode() hold a cell of a row. A cell
// that is not there, is damaged or could not be read reads as `fallback` (its reader logs why).
int64_t cellCount(const os::BoundedCell& cell, int64_t lo, int64_t hi, int64_t fallback, const char* what);
int64_t cellCode(const os::BoundedCell& cell, int64_t lo, int64_t hi, int64_t fallback, const char* what);

// A number of a property list (a sealed file, the user defaults) as clamped() holds it: an integer past INT64_MAX
// is past every range, a real is taken toward zero and text by its digits, as integerValue() reads them.
int64_t valueCount(const os::Value& value, int64_t lo, int64_t hi, const char* what);
// The same as within() holds a code.
int64_t valueCode(const os::Value& value, int64_t lo, int64_t hi, int64_t fallback, const char* what);

// Hints held plus `gain` (negative: less), staying within 0 and kMaxHints.
uint32_t addHints(uint32_t held, int64_t gain);

}  // namespace ranges
