#pragma once
// The service behind the two-player mode: matchmaking, the live match and the opponent, the hint bets of both
// players, and the screen that listens (its delegate, one at a time). It is the game-service client's delegate
// from the launch on, and the application tells it when it goes to the background.
//
// It also keeps the local player's match record and the opponent's (MatchManagerRecords.cpp: the stored forms, the
// owner of the local file) and the experience levels built on them (MatchManagerLevels.cpp).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Classes/Multiplayer/GameServiceClientDelegate.h"
#include "Classes/Multiplayer/MPPlayerInfo.h"
#include "Classes/Storage/MultiplayerRecord.h"
#include "os/Object.h"

class MatchManagerDelegate;

class MatchManager : public os::Object, public GameServiceClientDelegate, public MultiplayerRecord {
 public:
  static constexpr const char* kMaxBetHintsKey = "MP_MAX_BET_HINTS";
  // The local record file, and the user-defaults key naming the player it belongs to.
  static constexpr const char* kRecordFileName = "multiplayer.dat";
  static constexpr const char* kRecordOwnerKey = "MP_RECORD_OWNER";
  static constexpr const char* kLeaderboardId = "com.tessaly.vardle.multiplayer_rank";
  // The cloud record: the player id zero-padded to 32 bytes, then the 20-byte MPPlayerInfo. Shorter than 48 bytes
  // it counts as empty; 48 to 51 bytes are read as far as they go.
  static constexpr size_t kIdFieldSize = 32;
  static constexpr size_t kCloudRecordSize = kIdFieldSize + MPPlayerInfo::kSize;
  static constexpr size_t kMinCloudRecordSize = 48;

  // The one manager, made on first use under a lock.
  static MatchManager* sharedManager();
  static void purgeSharedManager();

  MatchManagerDelegate* delegate() const { return delegate_; }
  // Not owned.
  void setDelegate(MatchManagerDelegate* delegate);

  // The application entered the background: unless the delegate is the tutorial's play scene, a delegate that does
  // not handle the stop itself loses the match and the lost-connection alert is shown.
  void appStop();
  void disconnect();
  void showLostConnect();
  // The player dismissed the lost-connection alert.
  void lostConnected();

  bool isConnect() const { return matchConnected_; }
  bool isReceiveMatchInvite() const { return false; }
  bool matchStarted() const { return matchStarted_; }

  // The cloud gate of the two-player mode: answers false when cloud storage cannot be used (showing why when
  // `show`); otherwise starts loading the stored record and answers true.
  bool loadDataFromStorageWithShowMessage(bool show);

  // The bet: min(clamp(n, 0, 5), the current profile's hint points), stored in the user defaults when it changes.
  void setMeMaxBetHints(int32_t n);
  int32_t meMaxBetHints();
  int32_t friendMaxBetHints() const { return friendMaxBetHints_; }
  void setFriendMaxBetHints(int32_t n) { friendMaxBetHints_ = n; }
  int32_t betHints();
  int32_t puzzleCount() const { return puzzleCount_; }
  void setPuzzleCount(int32_t n) { puzzleCount_ = n; }
  std::string friendPlayerDisplayName() const { return "unknownPlayer"; }
  const std::optional<std::string>& localPlayerId() const { return localPlayerId_; }

  double expA() const { return expA_; }
  double expB() const { return expB_; }

  // ---- Player records (MatchManagerRecords.cpp)

  const MPPlayerInfo& mePlayerInfo() const { return mePlayerInfo_; }
  int32_t meWin() const { return mePlayerInfo_.win; }
  void setMeWin(int32_t n) { mePlayerInfo_.win = n; }
  int32_t meDraw() const { return mePlayerInfo_.draw; }
  void setMeDraw(int32_t n) { mePlayerInfo_.draw = n; }
  int32_t mePlayed() const { return mePlayerInfo_.played; }
  // Adds n to both played and playedRaw.
  void increaseMePlayed(int32_t n);
  int32_t meExpRaw() const { return mePlayerInfo_.expRaw; }

  // The opponent's record as last received (zeroed when a match is found).
  const MPPlayerInfo& friendPlayerInfo() const { return friendPlayerInfo_; }
  void setFriendPlayerInfo(const MPPlayerInfo& info) { friendPlayerInfo_ = info; }
  int32_t friendWin() const { return friendPlayerInfo_.win; }
  int32_t friendDraw() const { return friendPlayerInfo_.draw; }
  int32_t friendPlayed() const { return friendPlayerInfo_.played; }
  int32_t friendExpRaw() const { return friendPlayerInfo_.expRaw; }
  // Stores only (the opponent's total is never reported).
  void setFriendExpRaw(int32_t n) { friendPlayerInfo_.expRaw = n; }

  // MultiplayerRecord: the 52-byte cloud record of the signed-in player; adopting a stored one (only the player's
  // own or one without an id) and writing the local file; the merge of two (the current one when either belongs
  // to someone else).
  Bytes toData() override;
  void initWithData(const Bytes& data) override;
  Bytes mergeWithCurrentData(const Bytes& current, const Bytes& other) override;
  // The local file: the sealed 20-byte record, written atomically; a missing or damaged file loads as zero.
  void saveDataToFile() override;
  void loadDataFromFile();

  // ---- Experience and levels (MatchManagerLevels.cpp)

  // Stores the local experience total and reports it as the leaderboard score.
  void setMeExpRaw(int32_t n);
  int32_t meLevel() const { return expRawToLevel(mePlayerInfo_.expRaw); }
  int32_t meExpOfLevel() const { return expRawToExpOfLevel(mePlayerInfo_.expRaw); }
  int32_t meExpFullOfLevel() const { return levelToExpFullOfLevel(meLevel()); }
  int32_t friendLevel() const { return expRawToLevel(friendPlayerInfo_.expRaw); }
  int32_t friendExpOfLevel() const { return expRawToExpOfLevel(friendPlayerInfo_.expRaw); }
  int32_t friendExpFullOfLevel() const { return levelToExpFullOfLevel(friendLevel()); }

  // The experience of one level, and of levels 1 to L together (0 below 1).
  int32_t levelToExpFullOfLevel(int32_t level) const;
  int32_t levelToExpRawFullOfLevel(int32_t level) const;
  // The level (1 to 100) of an experience total, and the experience within it.
  int32_t expRawToLevel(int32_t expRaw) const;
  int32_t expRawToExpOfLevel(int32_t expRaw) const;
  // Won five-puzzle matches the level takes.
  static float levelToPlayTimeOfLevel(int32_t level);
  // The experience a win brings the winner at level1 (halved in a three-puzzle match); level2 has no effect.
  int32_t gainExpWithLevel1(int32_t level1, int32_t level2) const;
  // The hints given on reaching the level.
  static int32_t levelToHintBonusOfLevel(int32_t level);
  // A total plus a gain, saturating instead of overflowing (a received total may be anything).
  static int32_t addSaturating(int32_t total, int32_t gain);

  // Saves the record to the player's multiplayer file; the delegate hears matchDataUpdate on success.
  void updateDataToStorage();
  // Deletes the player's multiplayer file, then clears win, draw and played (the level stays) and saves the
  // record again. The block (main thread) gets whether all of it succeeded; on a failed delete nothing changes.
  void resetDataWithBlock(std::function<void(bool success)> block);

  // GameServiceClientDelegate
  void gameServiceAvailabilityChanged(bool available, const std::string& playerId, bool noPlayerSignedIn,
                                      const std::string& title, const std::string& message) override;

 protected:
  ~MatchManager() override;

 private:
  MatchManager();
  // A load or save of the stored record ended: a success tells the delegate matchDataUpdate.
  void storedRecordDone(bool success);
  // The signed-in player changed: the local record follows its owner rule (MatchManagerRecords.cpp).
  void followRecordOwner(const std::string& playerId);
  // The 32-byte id field of the signed-in player (all zero without one).
  std::array<uint8_t, kIdFieldSize> localIdField() const;

  double expA_ = 0;
  double expB_ = 0;
  MPPlayerInfo mePlayerInfo_;
  MPPlayerInfo friendPlayerInfo_;
  int32_t meMaxBetHints_ = 0;
  bool matchStarted_ = false;
  bool matchConnected_ = false;
  int32_t puzzleCount_ = 0;
  int32_t friendMaxBetHints_ = 0;
  MatchManagerDelegate* delegate_ = nullptr;
  std::optional<std::string> localPlayerId_;
};
