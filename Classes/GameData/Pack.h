#pragma once
// One puzzle pack in memory: its name and puzzle count from the puzzle database, its sub-packs, its minimum
// moves from a resource file, and the player's best moves per puzzle in each play mode (0 = never solved). The
// best moves live in the documents folder as ".mvs" files of little-endian unsigned 32-bit values, one per
// puzzle, and travel in save storage as blobs of the same layout.
//
// A record is 0 (never solved) or a count of moves the puzzle allows: at least its fewest moves (the minimum-move
// resource; at least 1 where that says nothing), at most ranges::kMaxRecordMoves. A file of records is the pack's
// whole array: one whose length is not the pack's, or that holds any value a record cannot be, is damaged, kept
// aside unread (told as any damaged file is), and the array stays as it was.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Classes/GameData/SubPack.h"
#include "os/foundation/Object.h"

class Pack : public os::Object {
 public:
  using Moves = std::vector<uint32_t>;
  using Bytes = std::vector<uint8_t>;

  bool initWithPackNumber(uint32_t packNumber, sqlite3* database, bool isDailyPuzzle = false);

  uint32_t minimumMovesForPuzzle(uint32_t puzzle) const;
  // Whether `moves` can be the record of the puzzle (above).
  bool isRecordOfPuzzle(uint32_t puzzle, uint32_t moves) const;
  // Why `bytes` are not a whole array of this pack's records ("a length of 300 bytes, not 600", "puzzle 3 holds
  // 2 moves, fewer than its fewest 13"); "" when they are.
  std::string faultOfRecords(const Bytes& bytes) const;
  uint32_t movesForPuzzle(uint32_t puzzle, uint32_t mode) const;
  // A count that no record can be is held to the nearest one that can (logged): past kMaxRecordMoves to it, below
  // the puzzle's fewest moves to them, so that every file written is read back.
  void setMovesForPuzzle(uint32_t puzzle, uint32_t mode, uint32_t moves);

  void initRelaxStatsWithFile(const std::string& path) { initStatsWithFile(relaxStats_, path); }
  void initChallengeStatsWithFile(const std::string& path) { initStatsWithFile(challengeStats_, path); }
  void initDailyStatsWithFile(const std::string& path) { initStatsWithFile(dailyStats_, path); }
  void initRelaxStatsWithData(const std::optional<Bytes>& data) { initStatsWithData(relaxStats_, data); }
  void initChallengeStatsWithData(const std::optional<Bytes>& data) { initStatsWithData(challengeStats_, data); }
  void initDailyStatsWithData(const std::optional<Bytes>& data) { initStatsWithData(dailyStats_, data); }
  // The records handed to the file writer (os/foundation/FileWriter.h), written whole on its thread: the caller
  // never waits for the disk. False when there are none (nothing handed); `failed` is called on the main queue where
  // the write fails.
  bool saveRelaxStatsToFile(const std::string& path, std::function<void()> failed) const {
    return saveStatsToFile(relaxStats_, path, std::move(failed));
  }
  bool saveChallengeStatsToFile(const std::string& path, std::function<void()> failed) const {
    return saveStatsToFile(challengeStats_, path, std::move(failed));
  }
  bool saveDailyStatsToFile(const std::string& path, std::function<void()> failed) const {
    return saveStatsToFile(dailyStats_, path, std::move(failed));
  }
  std::optional<Bytes> relaxStatsToData() const { return statsToData(relaxStats_); }
  std::optional<Bytes> challengeStatsToData() const { return statsToData(challengeStats_); }
  std::optional<Bytes> dailyStatsToData() const { return statsToData(dailyStats_); }

  void resetStatistics();
  void collectGameStatistics();
  void reCollectGameStatistics();
  bool reCheckGameStatistics() const;

  uint32_t numberOfPuzzlesInPack() const { return numberOfPuzzlesInPack_; }
  uint32_t packNumber() const { return packNumber_; }
  const std::string& packName() const { return packName_; }
  bool containNewPuzzles() const { return containNewPuzzles_; }
  bool isDailyPuzzle() const { return isDailyPuzzle_; }
  const std::vector<os::Ref<SubPack>>& subPacks() const { return subPacks_; }
  std::vector<os::Ref<SubPack>>& subPacks() { return subPacks_; }
  void setSubPacks(std::vector<os::Ref<SubPack>> subPacks) { subPacks_ = std::move(subPacks); }
  // The arrays themselves; nothing until first loaded.
  const std::optional<Moves>& relaxStats() const { return relaxStats_; }
  const std::optional<Moves>& challengeStats() const { return challengeStats_; }
  const std::optional<Moves>& dailyStats() const { return dailyStats_; }
  const Bytes& minimumMoves() const { return minimumMoves_; }

 private:
  void initStatsWithFile(std::optional<Moves>& stats, const std::string& path);
  void initStatsWithData(std::optional<Moves>& stats, const std::optional<Bytes>& data);
  bool saveStatsToFile(const std::optional<Moves>& stats, const std::string& path, std::function<void()> failed) const;
  std::optional<Bytes> statsToData(const std::optional<Moves>& stats) const;
  void collect(uint32_t limit);

  sqlite3* database_ = nullptr;
  uint32_t numberOfPuzzlesInPack_ = 0;
  uint32_t packNumber_ = 0;
  std::string packName_;
  bool containNewPuzzles_ = false;
  bool isDailyPuzzle_ = false;
  std::optional<Moves> relaxStats_;
  std::optional<Moves> challengeStats_;
  std::optional<Moves> dailyStats_;
  Bytes minimumMoves_;
  std::vector<os::Ref<SubPack>> subPacks_;
};
