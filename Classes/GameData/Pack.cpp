/*
 * Holds one pack in memory: initWithPackNumber reads its name and puzzle count from the database
 * and its minimum moves from a resource, and must run first, as each best-move array is created at
 * that count when first loaded or set. Records arriving from files, save blobs or play are all
 * checked with isRecordOfPuzzle; they leave whole, as bytes to the file writer or as blobs. The
 * collect methods feed each puzzle's records to the app's global statistics.
 */
#include "Classes/GameData/Pack.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/Database.h"
#include "Classes/GameData/ValueRanges.h"
#include "os/foundation/Assert.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"

// The arrays are copied to and from bytes with memcpy, so the files' little-endian layout holds
// only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "best-move files are copied as little-endian bytes");

bool Pack::initWithPackNumber(uint32_t packNumber, sqlite3* database, bool isDailyPuzzle) {
  database_ = database;
  packNumber_ = packNumber;
  isDailyPuzzle_ = isDailyPuzzle;
  subPacks_.reserve(isDailyPuzzle ? 1 : 6);

  sqlite3_stmt* statement = sql::prepare(database_, isDailyPuzzle ? "SELECT name,puzzles FROM daily_packs WHERE pack=?"
                                                                  : "SELECT name,puzzles FROM packs WHERE pack=?");
  sqlite3_bind_int64(statement, 1, packNumber_);
  if (sqlite3_step(statement) == SQLITE_ROW) {
    packName_ = sql::columnText(statement, 0);
    int64_t count = sqlite3_column_int64(statement, 1);
    // A zero or negative count gives a pack of no puzzles, whose arrays are empty.
    numberOfPuzzlesInPack_ = count > 0 ? static_cast<uint32_t>(count) : 0;
    sqlite3_finalize(statement);
  } else {
    std::string text = sql::message(database_);
    sqlite3_finalize(statement);
    os::assertionFailed(os::format("Error: failed to retrieve pack data with message '%s'.", text.c_str()), __FILE__,
                        __LINE__);
  }

  Config* config = AppGlobals::sharedAppGlobals()->config();
  containNewPuzzles_ = config != nullptr && config->isContainNewPuzzleInPack(packNumber_, UINT64_MAX);

  minimumMoves_.assign(numberOfPuzzlesInPack_, 0);
  // Pack 7 reads "minmoves007.dat", or "daily-minmoves007.dat" for a daily pack: one byte per
  // puzzle, a short file leaving the later puzzles at 0 and a long one cut to the pack.
  std::string resource = os::format(isDailyPuzzle ? "daily-minmoves%03d" : "minmoves%03d", packNumber_);
  Bytes file;
  std::string path = os::pathForResource(resource, "dat");
  if (!path.empty() && os::readFile(path, file)) {
    std::copy_n(file.begin(), std::min(file.size(), minimumMoves_.size()), minimumMoves_.begin());
  }
  return true;
}

uint32_t Pack::minimumMovesForPuzzle(uint32_t puzzle) const {
  return puzzle < minimumMoves_.size() ? minimumMoves_[puzzle] : 0;
}

bool Pack::isRecordOfPuzzle(uint32_t puzzle, uint32_t moves) const {
  if (moves == 0) return true;
  // With fewest moves 13, a count of 12 is refused and 13 taken; a fewest of 0 still demands at
  // least 1 move.
  return moves >= std::max<uint32_t>(1, minimumMovesForPuzzle(puzzle)) && moves <= ranges::kMaxRecordMoves;
}

std::string Pack::faultOfRecords(const Bytes& bytes) const {
  // Counted in 64 bits so that a large count cannot wrap; 150 puzzles need exactly 600 bytes.
  const uint64_t length = uint64_t{numberOfPuzzlesInPack_} * sizeof(uint32_t);
  if (bytes.size() != length) {
    return os::format("a length of %zu bytes, not %llu", bytes.size(), static_cast<unsigned long long>(length));
  }
  for (uint32_t puzzle = 0; puzzle < numberOfPuzzlesInPack_; ++puzzle) {
    uint32_t moves = 0;
    std::memcpy(&moves, bytes.data() + size_t{puzzle} * sizeof moves, sizeof moves);
    if (isRecordOfPuzzle(puzzle, moves)) continue;
    // A refused non-zero count is either past the cap or below the fewest; the cap is tested
    // first.
    if (moves > ranges::kMaxRecordMoves) {
      return os::format("puzzle %u holds %u moves, past the most a record holds, %u", puzzle, moves,
                        ranges::kMaxRecordMoves);
    }
    return os::format("puzzle %u holds %u moves, fewer than its fewest, %u", puzzle, moves,
                      std::max<uint32_t>(1, minimumMovesForPuzzle(puzzle)));
  }
  return "";
}

uint32_t Pack::movesForPuzzle(uint32_t puzzle, uint32_t mode) const {
  // Modes 0, 1 and 2 are relax, challenge and daily; any other mode, an array not loaded or a
  // puzzle past it reads 0.
  const std::optional<Moves>* stats = mode == 0 ? &relaxStats_ : mode == 1 ? &challengeStats_
                                    : mode == 2 ? &dailyStats_ : nullptr;
  if (stats == nullptr || !*stats || puzzle >= (*stats)->size()) return 0;
  return (**stats)[puzzle];
}

void Pack::setMovesForPuzzle(uint32_t puzzle, uint32_t mode, uint32_t moves) {
  std::optional<Moves>* stats = mode == 0 ? &relaxStats_ : mode == 1 ? &challengeStats_
                              : mode == 2 ? &dailyStats_ : nullptr;
  // An unknown mode or a puzzle past the pack is dropped without a word.
  if (stats == nullptr || puzzle >= numberOfPuzzlesInPack_) return;
  if (!isRecordOfPuzzle(puzzle, moves)) {
    // With fewest 13, a count of 5 is kept as 13 and one past kMaxRecordMoves as kMaxRecordMoves;
    // 0 is always a record and never reaches here.
    uint32_t held = std::clamp<uint32_t>(moves, std::max<uint32_t>(1, minimumMovesForPuzzle(puzzle)),
                                         ranges::kMaxRecordMoves);
    os::log("Pack %u: a record of %u moves for puzzle %u is kept as %u, the nearest a record can be", packNumber_,
            moves, puzzle, held);
    moves = held;
  }
  // The first record set creates the array at the pack's size, every puzzle unsolved.
  if (!*stats) *stats = Moves(numberOfPuzzlesInPack_, 0);
  (**stats)[puzzle] = moves;
}

void Pack::initStatsWithData(std::optional<Moves>& stats, const std::optional<Bytes>& data) {
  if (!stats) stats = Moves(numberOfPuzzlesInPack_, 0);
  if (!data || data->empty()) return;
  // A blob longer than the pack is cut to the pack; a shorter one fills the start, whole values only. One that
  // holds a value no record can be is not taken: nothing of it reaches the array.
  const size_t count = std::min(data->size() / sizeof(uint32_t), stats->size());
  Moves values(count);
  // Copied into a separate array first, so that a refused blob leaves the records as they were.
  if (count != 0) std::memcpy(values.data(), data->data(), count * sizeof(uint32_t));
  for (uint32_t puzzle = 0; puzzle < count; ++puzzle) {
    if (isRecordOfPuzzle(puzzle, values[puzzle])) continue;
    os::log("Pack %u: saved records holding %u moves for puzzle %u, which no record can be: not taken", packNumber_,
            values[puzzle], puzzle);
    return;
  }
  std::copy(values.begin(), values.end(), stats->begin());
}

void Pack::initStatsWithFile(std::optional<Moves>& stats, const std::string& path) {
  // A word a puzzle, and a pack holds a few hundred: a file much larger is damaged, kept aside unread.
  constexpr size_t kMaxBestMovesFileBytes = 64 * 1024;
  Bytes file;
  if (!stats) stats = Moves(numberOfPuzzlesInPack_, 0);
  // Records handed to the file writer and not yet written are the file's.
  if (std::optional<Bytes> waiting = os::FileWriter::waitingBytes(path)) {
    file = std::move(*waiting);
  } else if (os::readOrKeepAside(path, file, kMaxBestMovesFileBytes) != os::ReadStatus::Read) {
    return;
  }
  // The pack's whole array of records, or damaged: kept aside unread, and the array stays as it was.
  std::string fault = faultOfRecords(file);
  if (!fault.empty()) {
    std::string aside = os::keepAside(path);
    os::log("%s is damaged (%s): %s", path.c_str(), fault.c_str(),
            aside.empty() ? "it could not be kept" : ("kept as " + os::lastPathComponent(aside)).c_str());
    return;
  }
  // faultOfRecords has fixed the length at the array's size in bytes, so this copy fills it
  // exactly.
  if (!file.empty()) std::memcpy(stats->data(), file.data(), file.size());
}

bool Pack::saveStatsToFile(const std::optional<Moves>& stats, const std::string& path,
                           std::function<void()> failed) const {
  if (!stats) return false;
  // The records are copied now, so changes made after this call do not reach this write.
  Bytes bytes(stats->size() * sizeof(uint32_t));
  if (!bytes.empty()) std::memcpy(bytes.data(), stats->data(), bytes.size());
  os::FileWriter::write(path, std::move(bytes), [failed = std::move(failed)](bool written) {
    // failed is dispatched to the main queue, and only for a write that did not succeed.
    if (!written && failed) os::dispatchMain(failed);
  });
  // True only says the bytes were handed over, not that they reached the disk.
  return true;
}

std::optional<Pack::Bytes> Pack::statsToData(const std::optional<Moves>& stats) const {
  if (!stats) return std::nullopt;
  Bytes data(stats->size() * sizeof(uint32_t));
  std::memcpy(data.data(), stats->data(), data.size());
  return data;
}

void Pack::resetStatistics() {
  for (std::optional<Moves>* stats : {&relaxStats_, &challengeStats_, &dailyStats_}) {
    if (*stats) std::fill((*stats)->begin(), (*stats)->end(), 0);
  }
}

void Pack::collect(uint32_t limit) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  uint32_t count = std::min(numberOfPuzzlesInPack_, limit);
  for (uint32_t puzzle = 0; puzzle < count; ++puzzle) {
    // Each puzzle's challenge record (mode 1) is sent before its relax record (mode 0); daily
    // records are not sent.
    globals->collectStatisticsForPuzzle(puzzle, packNumber_, movesForPuzzle(puzzle, 1), 1);
    globals->collectStatisticsForPuzzle(puzzle, packNumber_, movesForPuzzle(puzzle, 0), 0);
  }
}

// Packs 0 and 1 send up to 800 puzzles, other packs up to 700, never past the pack's count.
void Pack::collectGameStatistics() { collect(packNumber_ <= 1 ? 800 : 700); }

void Pack::reCollectGameStatistics() { collect(UINT32_MAX); }

bool Pack::reCheckGameStatistics() const {
  uint32_t relax = 0;
  uint32_t challenge = 0;
  for (uint32_t puzzle = 0; puzzle < numberOfPuzzlesInPack_; ++puzzle) {
    if (movesForPuzzle(puzzle, 0) != 0) ++relax;
    if (movesForPuzzle(puzzle, 1) != 0) ++challenge;
  }
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  // True only when both modes' counts of non-zero records match the global ones; daily play is not
  // compared.
  return relax == globals->getStatsSolveCountForPack(packNumber_, 0) &&
         challenge == globals->getStatsSolveCountForPack(packNumber_, 1);
}
