#pragma once
// The service behind the two-player mode: matchmaking and invitations through the match service, the live match
// and the opponent, the peer records (sent, received, and held for the next screen that listens), the loss of the
// opponent or of the own link, the hint bets of both players, and the screen that listens (its delegate, one at a
// time). It is the game-service client's delegate from the launch on, and the application tells it when it goes to
// the background.
//
// What it works with comes in MatchManagerServices, so that tests run two managers over a loopback pair in one
// process; sharedManager() wires the application's: the relay link of the command line, the view layer's screens,
// the main queue and save storage.
//
// It also keeps the local player's match record and the opponent's (MatchManagerRecords.cpp: the stored forms, the
// owner of the local file) and the experience levels built on them (MatchManagerLevels.cpp).

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes/Match/GameServiceClientDelegate.h"
#include "Classes/Match/MPPlayerInfo.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "Classes/Match/PeerMessages.h"
#include "Classes/Storage/MultiplayerRecord.h"
#include "os/foundation/DataFiles.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/Object.h"
#include "os/services/match/MatchService.h"

class MatchManagerDelegate;
class MatchScreens;
namespace os {
class Image;
class MatchServer;
}  // namespace os

struct MatchManagerServices {
  os::MatchService* matchService = nullptr;  // not owned; nullptr: no matches
  MatchScreens* screens = nullptr;           // not owned; nullptr: none shown
  // Runs a task on the main queue after the delay (0: at the next turn).
  std::function<void(double seconds, std::function<void()> task)> dispatchAfter;
  // Whether the game service has a signed-in player.
  std::function<bool()> gameServiceAvailable;
  // The signed-in player as matches show them (name and photo).
  std::function<os::MatchIdentity(const std::string& playerId)> identity;
  // Save storage: whether the cloud can be used (showing why not when asked), and loading a player's record.
  std::function<bool(bool show)> cloudGate;
  std::function<void(const std::optional<std::string>& playerId, std::function<void(bool ok)> done)> loadStoredRecord;
  // Brings the player to the match lobby (the menu scene's page 12); default: the running scene's.
  std::function<void()> switchToMatchMenu;
  // The relay the link goes to ("HOST:PORT"): a match's question is asked of the relay that made the match only.
  std::string relay;
  // The most an ask about a match waits for the relay's answer (--match-ask-seconds shortens it).
  double askSeconds = os::kMatchAskSeconds;
  // This game hosts a relay (--host-match-server): only it can answer for a match whose relay this game hosted.
  bool hostsRelay = false;
};

class MatchManager : public os::Object,
                     public GameServiceClientDelegate,
                     public MultiplayerRecord,
                     public os::MatchServiceDelegate {
 public:
  static constexpr const char* kMaxBetHintsKey = "MP_MAX_BET_HINTS";
  // The local record file, and the user-defaults key naming the player it belongs to.
  static constexpr const char* kRecordFileName = "multiplayer.dat";
  static constexpr const char* kRecordOwnerKey = "MP_RECORD_OWNER";
  // The files of the data folder it keeps (os/foundation/DataFiles.h).
  static constexpr os::DataFile kDataFiles[] = {{kRecordFileName}};
  // The user-defaults key of what a match counted that the game told in an alert the player had not answered when
  // the game quit: the player's id and the alert's text ids, told again once that player signs in.
  static constexpr const char* kUnseenEndKey = "MP_UNSEEN_END";
  static constexpr const char* kLeaderboardId = "com.tessaly.vardle.multiplayer_rank";
  // The cloud record: the player id zero-padded to 32 bytes, then the 20-byte MPPlayerInfo. Shorter than 48 bytes
  // it counts as empty; 48 to 51 bytes are read as far as they go.
  static constexpr size_t kIdFieldSize = 32;
  static constexpr size_t kCloudRecordSize = kIdFieldSize + MPPlayerInfo::kSize;
  static constexpr size_t kMinCloudRecordSize = 48;

  // Records held for the next delegate: at most this many bytes; later ones are dropped.
  static constexpr size_t kMaxBufferedBytes = 64 * 1024;
  static constexpr int32_t kTutorialExpRaw = 40200;

  // Which way the last match was lost, readable before the delegate is asked to handle it.
  enum class Loss { None, PeerLeft, OwnLinkLost };

  // The one manager, made on first use under a lock, with the application's services.
  static MatchManager* sharedManager();
  static void purgeSharedManager();
  // A manager of its own (tests); released like any object.
  static MatchManager* managerWithServices(MatchManagerServices services);

  MatchManagerDelegate* delegate() const { return delegate_; }
  // Not owned. A new delegate first receives the records held for it, in the order they came.
  void setDelegate(MatchManagerDelegate* delegate);

  // ---- Matchmaking
  // Starts matchmaking for that many puzzles (the lobby asks for 5). In the two-player tutorial it connects at once.
  void findMatchWithPuzzleCount(int32_t count);
  bool isReceiveMatchInvite() const { return acceptedInvite_.has_value() || !playersToInvite_.empty(); }
  // A request, at start, to play with these players (--invite).
  void requestMatchWithPlayers(const std::vector<std::string>& playerIds);
  void switchToMatchMenu();
  void matchInvite();
  bool isConnect() const { return matchGeneration_ != 0 && inMatch_; }
  bool matchStarted() const { return matchStarted_; }
  void disconnect();
  void appStop();
  void showLostConnect();
  // The same alert under another title and text (text ids): "mp_lose" where the match was counted as this side's
  // loss, "mp_server_unreachable" where this side's own link went, "mp_left_lose_desc" and
  // "mp_left_lose_hint_desc" (which tells the `hints` lost) where the player left the match.
  void showLostConnectWithTitle(const char* titleId, const char* messageId = "mp_connection_err_body",
                                int32_t hints = 0);
  // Tells the player what a match settled at a start (or once the link came back) counted and why, with the hints it
  // moved (a draw: none lost); a match settled counting nothing is told so, and why; nothing where none was settled
  // (no end judged). `linkWent`: this side's own link had gone, the match held for the relay's word (its give-up is
  // then the link's); else the game itself went, closed, killed or crashed (none of which the next start can tell
  // apart), and its give-up is told as the game's closing, never as the player's leaving.
  static void tellSettledEnd(const MatchResultSettlement::Told& told, bool linkWent = false);
  // The player dismissed the lost-connection alert.
  void lostConnected();
  Loss lastLoss() const { return lastLoss_; }
  // The relay's word of the opponent's going in the last match (its PEER_LEFT), and when it came (os::elapsedClock);
  // unknown (known false) when the relay said nothing of what it saw.
  const os::MatchDeparture& lastDeparture() const { return lastDeparture_; }
  double lastDepartureCameAt() const { return lastDepartureCameAt_; }
  // This side's records of the match that went to the relay, numbered from 1 as the relay counts them (the ordinal
  // of the last one sent).
  uint32_t recordsSent() const { return recordsSent_; }
  // The opponent's records of the match this side took, as the relay numbers them (its DATA handed to this side),
  // counted as each is read, before what it changes.
  uint32_t recordsTaken() const { return recordsTaken_; }
  // The relay's id of the match (0 where it gave none).
  uint64_t matchId() const { return matchId_; }
  // Whether the relay that made the match starts each play of it (MATCHED said so): the play scene tells it this
  // side is ready (sendReady) and begins its play on the relay's start (MatchManagerDelegate::matchRelayStart).
  bool relayStartsPlays() const { return relayStartsPlays_; }
  // READY for the next play of the match in play; false where it cannot go (no match, no link, no such relay).
  bool sendReady();
  // When the relay's word that the match was made came (os::elapsedClock): the relay's match clock (from MATCHED)
  // had run at least this long before.
  double matchedAt() const { return matchedAt_; }
  // Asks the relay what became of the match (its facts of both sides); `done` runs once on the main queue, with
  // the answer or NoAnswer after `withinSeconds`. A match the relay gave no id answers Unknown at once.
  void askAboutMatch(std::function<void(const os::MatchStatus&)> done, double withinSeconds = os::kMatchAskSeconds) {
    askAboutMatch(matchId_, std::move(done), withinSeconds);
  }
  // The same about an earlier match of this player's (by the relay's id).
  void askAboutMatch(uint64_t match, std::function<void(const os::MatchStatus&)> done,
                     double withinSeconds = os::kMatchAskSeconds);
  // This side's own link went in play with no word from the relay, and the match is held
  // (MatchResultSettlement::holdPlaying): the relay is asked about it as soon as the link is back (at once where it
  // is up), and again each time it comes back, until the match is settled. A new search or invitation settles it
  // first (the relay asked, or the rule for no word), so that a player never has two.
  void askAboutHeldMatchOnceLinked() { watchLink(true); }
  // The relay the link goes to, as the player named it ("HOST:PORT"; empty: not known), and another (tests: the game
  // started again against another relay, or an alias of the same one).
  const std::string& relayAddress() const { return services_.relay; }
  void setRelayAddress(std::string relay) { services_.relay = std::move(relay); }
  // Who that relay is now (os::relayIdentity: its address and port, the name as the link's last lookup of it found it;
  // empty where the name does not resolve, or no lookup of it has ended yet): what tells the relay in use from the
  // one that made a match. Never waits for a lookup.
  std::string relayIdentity() const { return os::relayIdentity(services_.relay); }
  // The relay that made the match, by who it is: the address and port the link reached when the match was made
  // (os::MatchPeer::relay), whatever the name resolved to before or after; empty where the link could not say. What
  // the match's question keeps.
  const std::string& matchRelay() const { return matchRelay_; }
  // Who hosts that relay (MATCHED's word; Nobody from a relay of the last release), which the match's question keeps.
  os::MatchRelayHost matchHost() const { return matchHost_; }
  // Whether this game hosts a relay now (MatchManagerServices::hostsRelay).
  bool hostsRelay() const { return services_.hostsRelay; }
  // How long a record of this side may wait to be resent on its link (0 without a measure).
  double linkResendSeconds() const {
    return services_.matchService ? services_.matchService->resendSeconds() : 0;
  }
  // When this side last heard the relay on its link (os::elapsedClock), or took in records the relay brought (what
  // they changed is of that exchange); nothing where the link cannot say.
  std::optional<double> relayHeardAt() const {
    std::optional<double> heard = services_.matchService ? services_.matchService->relayHeardAt() : std::nullopt;
    if (heard && relayDataTakenAt_) return std::max(*heard, *relayDataTakenAt_);
    return heard;
  }

  // ---- Records
  void sendDataWithPackageType(uint8_t type, const uint8_t* bytes, uint32_t length);
  void sendDataWithPackageType(uint8_t type, const std::vector<uint8_t>& data) {
    sendDataWithPackageType(type, data.data(), static_cast<uint32_t>(data.size()));
  }
  void sendData(const std::vector<uint8_t>& data);
  void sendPlayerInfo();
  void sendMaxBetHints();

  // ---- The match's files (MatchManagerWrites.cpp)
  // The note and the question of matches (MatchResultSettlement, MatchQuestionFile) are written whole by the file
  // writer's thread, in their own queue, in the order written (matchFileWriter), and read as last written. A write made
  // while a WritesAhead lives (the play scene's notes in play) is handed to it and answered true at once, so that no
  // frame of the match waits for the disk: what could change what the other side counts (this side's records and READY,
  // sendData) waits to be sent until every write handed before it is on disk, in the order sent, and a write that fails
  // is told, later, to the handler of the manager that wrote it (setAheadWriteFailed), which ends the match as a write
  // that failed at once would; what waited for it is never sent. Any other write waits for the writer (and every write
  // handed before it) and answers its own result, as before: the settlement of a match's end keeps its order with the
  // record file and the hints. The local record file (saveDataToFile) goes to the same queue, handed without a wait:
  // a note written after it is on disk only once the record is.
  static os::FileWriter::Queue& matchFileWriter();
  // Writes the whole file (nothing: removes it), as above; answers whether it was done (ahead: handed).
  static bool writeMatchFile(const std::string& path, os::FileWriter::Content content);
  // Reads the file as last written: what was handed and is not yet on disk, else the disk's (os::readOrKeepAside).
  static os::ReadStatus readMatchFile(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes);
  // While it lives, the match files written on the main thread are written ahead, on behalf of `manager`.
  class WritesAhead {
   public:
    explicit WritesAhead(MatchManager& manager);
    ~WritesAhead();
    WritesAhead(const WritesAhead&) = delete;
    WritesAhead& operator=(const WritesAhead&) = delete;

   private:
    MatchManager* outer_;
  };
  // Called on the main thread when a write handed ahead on behalf of this manager failed (the records that waited for
  // it are dropped first). Nothing: none (a failure is logged).
  void setAheadWriteFailed(std::function<void()> handler) { aheadWriteFailed_ = std::move(handler); }
  // Sends what waited for writes now done, in order (a failure of one first told); called as each write ends, and
  // before the link is let go.
  void sendWritten();
  // Records (and READY) waiting for their writes (tests).
  size_t waitingSends() const {
    return static_cast<size_t>(std::count_if(waitingSends_.begin(), waitingSends_.end(),
                                             [](const WaitingSend& waiting) { return !waiting.written; }));
  }
  // Runs `then` once every match file handed so far is on the disk, in order with the records that wait (now, where
  // none waits); never where one of them could not be written. What the log says was noted is said then.
  void afterWrites(std::function<void()> then);
  // Walks the records of one packet from the opponent (or the tutorial's loop-back).
  void receiveData(const uint8_t* bytes, size_t size);
  size_t bufferedBytes() const { return bufferData_.size(); }

  // The cloud gate of the two-player mode: answers false when cloud storage cannot be used (showing why when
  // `show`); otherwise starts loading the stored record and answers true.
  bool loadDataFromStorageWithShowMessage(bool show);
  // Loads the local player's stored record (past the cloud gate); `done` runs on the main queue with whether it
  // loaded, whatever the outcome.
  void loadStoredRecordWithBlock(std::function<void(bool success)> done);

  // ---- Players and bets
  // The bet: min(clamp(n, 0, 5), the current profile's hint points), stored in the user defaults when it changes.
  void setMeMaxBetHints(int32_t n);
  int32_t meMaxBetHints();
  // The opponent's maximum bet as last received (0 until its MaxBetHints of this match comes).
  int32_t friendMaxBetHints() const { return friendMaxBetHints_; }
  void setFriendMaxBetHints(int32_t n) { friendMaxBetHints_ = n; }
  // The stake of the match: the match's stake once fixed, else min(meMaxBetHints, friendMaxBetHints).
  int32_t betHints();
  // The stake of the match, one for both sides: fixed when the opponent's first MaxBetHints of the match comes, as
  // the smaller of that and the bet this side sent; a later or repeated MaxBetHints changes nothing. Nothing before
  // (no match starts without it: MultiplayerGame waits for it).
  std::optional<int32_t> matchBetHints() const { return matchBetHints_; }
  int32_t puzzleCount() const { return puzzleCount_; }
  void setPuzzleCount(int32_t n) { puzzleCount_ = n; }
  std::string friendPlayerDisplayName() const;
  const std::optional<os::MatchPeer>& friendPlayer() const { return friendPlayer_; }
  // The opponent's photo, checked as a local one is before it is decoded; nullptr when there is none.
  void friendPlayerPhoto(const std::function<void(os::Image* image)>& block);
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
  // The local file: the sealed 20-byte record, handed to the match files' writer (written atomically on its thread,
  // in order with the note; a failure told on the main queue) and read as last handed; a missing or damaged file
  // loads as zero.
  void saveDataToFile() override;
  void loadDataFromFile();
  // A record written by a match that was settled before this start: each count becomes the larger of the two
  // (so taking it twice changes nothing), and the local file is written.
  void mergeSettledRecord(const MPPlayerInfo& settled);
  // The player the local file belongs to (the last one signed in); nothing for a file from before owners were kept.
  std::optional<std::string> recordOwner() const;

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

  // Saves the record to the player's multiplayer file; the delegate hears matchDataUpdate on success, then `done`
  // (when given) gets the outcome.
  void updateDataToStorage(std::function<void(bool success)> done = nullptr);
  // Deletes the player's multiplayer file, then clears win, draw and played (the level stays) and saves the
  // record again. The block (main thread) gets whether all of it succeeded; on a failed delete nothing changes.
  void resetDataWithBlock(std::function<void(bool success)> block);

  // The application ends: the shared manager's link closes after what is queued, a hosted relay says goodbye, and
  // a match record on its way to the player's save file is waited for (a second or two at most).
  static void applicationWillTerminate();
  // The game quits (applicationWillTerminate, once the match records are written): what a match counted, told in an
  // alert the player has not answered (a give-up that the quit itself made, or that came just before), is kept for
  // the player's next start.
  void keepUnseenEnd();
  // The player signed in: what a match of theirs counted that they had not seen when the game quit is told now, once.
  void tellUnseenEnd();

  // GameServiceClientDelegate
  void gameServiceAvailabilityChanged(bool available, const std::string& playerId, bool noPlayerSignedIn,
                                      const std::string& title, const std::string& message) override;

  // os::MatchServiceDelegate
  void matchServiceFound(const os::MatchPeer& peer, uint32_t group) override;
  void matchServiceData(const uint8_t* bytes, size_t size) override;
  void matchServicePeerLeft() override;
  void matchServicePartnerLeft(const os::MatchDeparture& departure) override;
  void matchServiceLinkLost() override;
  void matchServiceStart(uint64_t match, uint32_t startMs) override;
  void matchServiceCancelled() override;
  void matchServiceFailed(const std::string& reason) override;
  void matchServiceUnreachable() override;
  void matchServiceRefused(os::MatchRefusal refusal) override;
  void matchServiceInvited(const os::MatchPeer& inviter, uint32_t group) override;
  void matchServiceInvitationWithdrawn(const std::string& inviterId) override;
  void matchServiceInvitationExpired(const std::string& playerId) override;
  void matchServiceReceivedInvitationExpired(const std::string& inviterId) override;
  void matchServiceInvitationDeclined(const std::string& playerId) override;
  void matchServiceInvitationUnavailable(const std::string& playerId) override;

 protected:
  ~MatchManager() override;

 private:
  struct Invitation {
    os::MatchPeer inviter;
    uint32_t group = 0;
  };
  explicit MatchManager(MatchManagerServices services);
  void connected();
  // A match is being prepared or played (or the tutorial's is): invitations are then declined at once.
  bool isBusyWithMatch() const;
  void declineAsBusy(const os::MatchPeer& inviter);
  // A one-button alert ("dlg_ok") of those text ids; `dismissed` runs when the player answers it (never where no
  // view layer shows it).
  // A `count` above 0 fills the text's number.
  void showAlert(const char* titleId, const char* messageId, std::function<void()> dismissed, int32_t count = 0);
  // The invitation this player sent ended unanswered by a match: the search ends, and the alert of that text says
  // why.
  void invitationEnded(const char* messageId);
  // Takes away the invitation from that player that is asked or accepted and not yet sent; answers whether there
  // was one.
  bool dropInvitationFrom(const std::string& inviterId);
  void lost(Loss loss, const char* line);
  // Walks a packet's records; `held` ones were taken when they came and waited for the delegate.
  void receiveRecords(const uint8_t* bytes, size_t size, bool held);
  void lostConnect(uint64_t generation);
  void bufferRecord(const uint8_t* record, size_t size);
  // A new match: nothing is known of the opponent's bet, and the stake is open.
  void forgetBets();
  // The opponent's MaxBetHints: the first of the match fixes the stake.
  void takeFriendMaxBetHints(int32_t bet);
  void dispatch(double seconds, std::function<void()> task);
  void setIdleTimerDisabled(bool disabled);
  void dismissPresented();
  bool tutorialMode() const;
  void defaultSwitchToMatchMenu();
  // A load or save of the stored record ended: a success tells the delegate matchDataUpdate.
  void storedRecordDone(bool success);
  // The signed-in player changed: the local record follows its owner rule (MatchManagerRecords.cpp). `then` hears,
  // once the user defaults hold the new owner (at once where they already do), true; false when the new owner cannot
  // be saved: the owner stays as the file says, and the player may not sign in.
  void followRecordOwner(const std::string& playerId, std::function<void(bool followed)> then);
  // The rest of a sign-in, once the record follows the player.
  void signedIn(const std::string& playerId);
  // A match of the player signed in that waits for the relay's word (MatchResultSettlement::waitingQuestion), cut
  // off in a run before or held in this one: asked now. The first ask of a run for a player is its start's; what no
  // word does follows `asking` (MatchResultSettlement::askQuestion). One ask at a time.
  void askAboutMatchCutOff(MatchResultSettlement::Asking asking = MatchResultSettlement::Asking::AtStart);
  // (The four below: MatchManagerHeld.cpp.) The ask ended, answered or not: a search waiting for it goes on once the
  // match is settled (without the relay's word where the ask had none); a match still waiting is asked again when the
  // link comes back.
  void askEnded(MatchResultSettlement::Asking asking);
  // A search or invitation about to begin while a match of the player's waits for the relay's word: the match is
  // settled first (askQuestion BeforeMatch), then `search` runs. Answers false where nothing waits (search now).
  bool settleWaitingMatchFirst(std::function<void()> search);
  // Watches the link while a match waits for the relay's word, and asks once it comes back up (at once where it is
  // up and `askIfLinked`).
  void watchLink(bool askIfLinked);
  void checkLink();
  // What waits for the match's writes (sendWritten): a record, READY (empty), or what is done once they are on the
  // disk (`written`).
  struct WaitingSend {
    os::FileWriter::Ticket ticket = 0;  // the last write handed before it
    std::vector<uint8_t> record;
    std::function<void()> written;
  };
  void sendNow(const std::vector<uint8_t>& record);
  // The last ticket whose waiting sends may go: the writes done, short of the first of this manager's written ahead
  // that failed (`failed`, where given).
  os::FileWriter::Ticket sendableUpTo(std::optional<os::FileWriter::Ticket>* failed) const;
  void sendWaitingUpTo(os::FileWriter::Ticket sendable);
  // The managers hear of each write's end while they live.
  static void listenToWrites(MatchManager* manager, bool listen);
  bool sendReadyNow();
  // Whether what is sent now must wait: writes handed not yet done (or not yet looked at), or others waiting.
  bool mustWaitForWrites();
  // Sends what waits for writes done (waiting for them first where `waitForWrites`), drops the rest: the link is let
  // go, and nothing more goes out.
  void letWaitingSendsGo(bool waitForWrites);
  // The 32-byte id field of the signed-in player (all zero without one).
  std::array<uint8_t, kIdFieldSize> localIdField() const;

  MatchManagerServices services_;
  // The application's own link and screens (sharedManager only).
  std::unique_ptr<os::MatchService> ownService_;
  std::unique_ptr<MatchScreens> ownScreens_;

  double expA_ = 0;
  double expB_ = 0;
  MPPlayerInfo mePlayerInfo_;
  MPPlayerInfo friendPlayerInfo_;
  int32_t meMaxBetHints_ = 0;
  bool matchStarted_ = false;
  int32_t puzzleCount_ = 0;
  int32_t friendMaxBetHints_ = 0;
  // The bet this side sent in the match (its MaxBetHints), and the match's stake once fixed.
  std::optional<int32_t> sentMaxBetHints_;
  std::optional<int32_t> matchBetHints_;
  bool repeatedBetLogged_ = false;
  MatchManagerDelegate* delegate_ = nullptr;
  std::optional<std::string> localPlayerId_;
  uint64_t matchGeneration_ = 0;  // the current match's number; 0 before the first
  bool inMatch_ = false;
  uint32_t matchGroup_ = 0;
  std::optional<os::MatchPeer> friendPlayer_;
  std::optional<Invitation> acceptedInvite_;
  std::optional<Invitation> shownInvitation_;
  std::vector<std::string> playersToInvite_;
  std::vector<uint8_t> bufferData_;
  bool unreachableShown_ = false;
  Loss lastLoss_ = Loss::None;
  os::MatchDeparture lastDeparture_;
  double lastDepartureCameAt_ = 0;
  uint32_t recordsSent_ = 0;
  uint32_t recordsTaken_ = 0;
  std::deque<WaitingSend> waitingSends_;
  // The writes handed ahead on this manager's behalf, not yet looked at, and the last ticket looked at.
  std::vector<os::FileWriter::Ticket> ownAhead_;
  os::FileWriter::Ticket writesSeen_ = 0;
  std::function<void()> aheadWriteFailed_;
  bool sendingWritten_ = false;
  double matchedAt_ = 0;
  std::optional<double> relayDataTakenAt_;  // when records from the relay were last taken in (os::elapsedClock)
  uint64_t matchId_ = 0;
  std::string matchRelay_;
  bool relayStartsPlays_ = false;
  os::MatchRelayHost matchHost_ = os::MatchRelayHost::Nobody;
  bool askingAboutCutOff_ = false;
  // The players whose start's ask this run has made: a later ask in the run is not one of a start.
  std::vector<std::string> askedAtStart_;
  // The search or invitation that waits for a match of the player's to be settled.
  std::function<void()> searchAfterSettling_;
  // The link watched for its coming back (checked every kLinkWatchSeconds), and whether it was up at the last look.
  static constexpr double kLinkWatchSeconds = 1;
  bool watchingLink_ = false;
  bool linkWasUp_ = false;
  // Expires with the manager: a look at the link queued after it is dropped (the look holds no reference).
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The alert of what a match counted, shown and not yet answered (its text ids), and the count of such alerts shown.
  struct ToldEnd {
    std::string titleId;
    std::string messageId;
    int32_t hints = 0;  // the hints the text tells lost
  };
  std::optional<ToldEnd> unseenEnd_;
  uint64_t endsTold_ = 0;
  // Changes of the player heard (gameServiceAvailabilityChanged): a sign-in that waited for its owner's write goes on
  // only where no later change came meanwhile.
  uint64_t availabilityChanges_ = 0;
};
