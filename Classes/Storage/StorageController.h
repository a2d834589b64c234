#pragma once
// The save-storage facade: asynchronous load, save and delete of the statistics save file "statistics.dat" (the
// best moves of every pack and of the daily pack, the statistics counters and the login-streak record), so that
// progress can follow the player. Whenever two versions of the file meet, they are merged so that progress made
// on either side survives: the smaller non-zero best move, the larger counter.
//
// The file lives in the documents folder (this build has no cloud container). File work runs on a background
// queue; merging, loading into the game data and every completion run on the main thread.
//
// Save-file header (28 bytes): magic "_VDMS", the local time of writing as "yyyy-MM-dd HH:mm:ss" (19 bytes), the
// unsigned 32-bit format version (102). Integers are little-endian. After the header, version 101 and up: the
// pack count, per pack the relax and the challenge best moves (each behind its byte length), the statistics block
// behind its length, the daily count and the daily blocks, then day count, streak (signed 32-bit) and last login
// time (signed 64-bit). Below 101: exactly 6 pack blocks, then the statistics block filling the rest.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/Object.h"

class StorageController : public os::Object {
 public:
  using Bytes = std::vector<uint8_t>;
  using Data = std::optional<Bytes>;
  using Completion = std::function<void(bool success)>;

  static constexpr const char* kStatisticsFileName = "statistics.dat";
  static constexpr uint32_t kStatisticsVersion = 102;
  static constexpr size_t kHeaderSize = 28;

  // The one controller, made on first use under a lock.
  static StorageController* sharedStorageController();
  static void purgeSharedStorageController();

  // Whether a cloud container can be used: never in this build.
  bool iCloudSupported() const { return false; }
  // iCloudSupported(); when it answers false and `show` is set, first shows an alert with the title, the message
  // and an "OK" button.
  bool isCloudSupportedAndShowMessage(bool show, const std::string& title, const std::string& message);

  // A new statistics file from the data in memory.
  Bytes statisticToData();
  // Whether the bytes after the header have a sound layout for the version.
  bool testStatisticsData(uint32_t version, const uint8_t* buff, int64_t buffSize);
  // Loads a statistics file into the game and writes the best-move files; false (nothing loaded) when the file is
  // missing, damaged or not a statistics file.
  bool dataToStatistic(const Data& data);

  // Reads the stored file, merges the data in memory with it, loads the merge and calls the block (main thread)
  // with the outcome. Returns at once.
  void loadStatisticsWithBlock(Completion block);
  // Reads the stored file, merges, writes the merge back and loads it; the block gets false when the write failed.
  void saveStatisticsWithBlock(Completion block);
  // Deletes the stored file; the block gets whether no such file is left.
  void deleteStatisticsWithBlock(Completion block);

  // A merge rewrites the best-move files from memory. While old best-move files are converted (main thread:
  // hold, then release once the converted files are loaded), merges that arrive wait and run on release, in order.
  void holdStatisticsMerges() { holdingMerges_ = true; }
  void releaseStatisticsMerges();
  bool isHoldingStatisticsMerges() const { return holdingMerges_; }

  // The merge of two statistics files (version 102, stamped now), or one of the two when they cannot be combined:
  // the other when the current is missing, else the current.
  Data mergeStatisticsWithCurrentData(const Data& current, const Data& other);

  // "multiplayer_<id>.dat" with every ":" removed from the id; "multiplayer_0.dat" without an id.
  static std::string multiplayerFileNameWithLocalPlayerId(const std::optional<std::string>& playerId);

  // The header of a file written now: magic, local time text, version.
  static Bytes header(const char* magic, uint32_t version);

 private:
  StorageController() = default;
  // Runs the merge step now, or on release while merges are held.
  void whenMergesAllowed(std::function<void()> merge);

  bool holdingMerges_ = false;
  std::vector<std::function<void()>> heldMerges_;
};
