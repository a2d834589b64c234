#pragma once
// The save-storage facade: asynchronous load, save and delete of the two kinds of save file, sealed and kept by an
// iCloudStorage (in the player's cloud container when there is one, else in the documents folder):
// - "statistics.dat": the best moves of every pack and of the daily pack, the statistics counters and the
//   login-streak record, so that progress follows the player from device to device;
// - "multiplayer_<player id>.dat": the player's match record, through the MultiplayerRecord set for it.
// Whenever two versions of a file meet, they are merged so that progress made on either side survives: the
// smaller non-zero best move, the larger counter (the controller is the storage's delegate).
//
// Operations run one after another; every merge, every change of game data and every block runs on the main
// thread. A statistics reset (statisticsWereReset) makes the loads and saves begun before it apply nothing and
// answer NO, so that a stored copy does not bring back what the player just cleared.
//
// Save-file header (28 bytes): magic ("_VDMS" statistics, "_MTPY" multiplayer), the local time of writing as
// "yyyy-MM-dd HH:mm:ss" (19 bytes), the unsigned 32-bit format version (102 statistics, 100 multiplayer).
// Integers are little-endian. Statistics after the header, version 101 and up: the pack count, per pack the relax
// and the challenge best moves (each behind its byte length), the statistics block behind its length, the daily
// count and the daily blocks, then day count, streak (signed 32-bit) and last login time (signed 64-bit). Below
// 101: exactly 6 pack blocks, then the statistics block filling the rest. Multiplayer: the 52-byte record.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Classes/Storage/StorageDelegate.h"
#include "os/foundation/Object.h"

class iCloudStorage;
class MultiplayerRecord;

class StorageController : public os::Object, public StorageDelegate {
 public:
  using Bytes = std::vector<uint8_t>;
  using Data = std::optional<Bytes>;
  using Completion = std::function<void(bool success)>;

  static constexpr const char* kStatisticsFileName = "statistics.dat";
  static constexpr uint32_t kMultiplayerVersion = 100;
  static constexpr uint32_t kStatisticsVersion = 102;
  static constexpr size_t kHeaderSize = 28;

  // The one controller, made on first use under a lock.
  static StorageController* sharedStorageController();
  static void purgeSharedStorageController();

  // The keeper of the local match record (not owned; nullptr: the multiplayer operations answer NO). It outlives
  // every controller.
  static void setMultiplayerRecord(MultiplayerRecord* record);
  static MultiplayerRecord* multiplayerRecord();

  // Whether the player's cloud container can be used.
  bool iCloudSupported();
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
  // Deletes the stored file; the block gets whether there was one.
  void deleteStatisticsWithBlock(Completion block);
  // The player's statistics were just reset: loads and saves begun before apply nothing and answer NO.
  void statisticsWereReset();

  // A new multiplayer file from the match record.
  Bytes multiplayerToData();
  // Hands the record of a multiplayer file to the match record (true); for anything else the match record writes
  // its local file and the answer is false.
  bool dataToMultiplayer(const Data& data);
  // As the statistics operations, for the player's multiplayer file. A missing or empty id, an id that makes no
  // file name, or no match record: the block gets NO at once.
  void loadMultiplayerWithLocalPlayerId(const std::optional<std::string>& playerId, Completion block);
  void saveMultiplayerWithPlayerId(const std::optional<std::string>& playerId, Completion block);
  void deleteMultiplayerWithPlayerId(const std::optional<std::string>& playerId, Completion block);

  // A merge rewrites the best-move files from memory. While old best-move files are converted (main thread:
  // hold, then release once the converted files are loaded), merges whose stored copy arrives wait and run on
  // release, in order.
  void holdStatisticsMerges() { holdingMerges_ = true; }
  void releaseStatisticsMerges();
  bool isHoldingStatisticsMerges() const { return holdingMerges_; }

  // The merge of two statistics files (version 102, stamped now), or one of the two when they cannot be combined:
  // the other when the current is missing, else the current.
  Data mergeStatisticsWithCurrentData(const Data& current, const Data& other);
  // The merge of two multiplayer files of version 100 through the match record, or the current one.
  Data mergeMultiplayerWithCurrentData(const Data& current, const Data& other);
  // StorageDelegate: the merge that the file name calls for; the current data for other names.
  Data storage(LocalStorage* storage, const std::string& fileName, const Data& current, const Data& other) override;
  // StorageDelegate: the local files that move into the container are the statistics (the data folder's) and the
  // signed-in player's multiplayer file; another player's record stays for that player's own container.
  bool storageShouldMoveFile(LocalStorage* storage, const std::string& fileName) override;

  // "multiplayer_<id>.dat" with every ":" removed from the id; "multiplayer_0.dat" without an id. "" (no file)
  // when the id without its ":" is not a player id that sign-in accepts (GameService::isValidPlayerId), so an id
  // that signs in always has its file and no name leaves the storage folder.
  static std::string multiplayerFileNameWithLocalPlayerId(const std::optional<std::string>& playerId);

  // The header of a file written now: magic, local time text, version.
  static Bytes header(const char* magic, uint32_t version);

 protected:
  ~StorageController() override;

 private:
  using Operation = std::function<void(std::function<void()> done)>;
  StorageController();
  // Runs the operation once every earlier one has called its `done` (main thread).
  void enqueue(Operation operation);
  void next();
  // A save file that a load found damaged (kept aside, or left where it could not be): saved again from this device's
  // data.
  void saveAgain(const std::string& fileName);
  // Runs the merge step now, or on release while merges are held.
  void whenMergesAllowed(std::function<void()> merge);
  // A save file that could not be written: logged, and the player is told (once): in the cloud folder, that the
  // cloud copy stopped while saving on this device goes on; in the data folder, that saving failed.
  static void saveFailed(const std::string& fileName);
  // The file name of the player, or "" after answering `block` with NO.
  std::string multiplayerFileOrRefuse(const std::optional<std::string>& playerId, const Completion& block);

  os::Ref<iCloudStorage> storage_;
  std::deque<Operation> operations_;
  uint64_t resets_ = 0;
  bool holdingMerges_ = false;
  std::vector<std::function<void()>> heldMerges_;
};
