#pragma once
// The game service on this machine: who is playing, and the achievements and leaderboard scores they reported.
//
// Identity comes from the command line (--player-id, --player-name, --player-photo). There is no password: the id
// names a player on this machine, it proves nothing. Without an id nobody is signed in: progress reads answer 0
// and reports are dropped with a log line.
//
// The store is Documents/gameservice.db (SQLite): achievement progress per player and identifier (the highest
// percentage reported), and a leaderboard score per player and board (the best reported) with the name the
// player goes by: that of the latest sign-in, given to the player's rows at the first use of the store after it.
// The store opens on first use in the current documents folder, or at the start (checkStoreAtStart: checked on a
// thread of its own, and repaired there where it needs it, the reports waiting for it meanwhile as for a lock); a store whose
// schema is not the game's is repaired (its rows copied into a new one, a copy of the original kept aside as
// "gameservice.db.damaged"), and a file that is no sound store at all is set aside as such and a new one started. A store that can be neither repaired in its
// place nor set aside is left as it is, unused for the run, and the player told so. Reports go through a write
// queue (WriteQueue): one that another program's lock refuses is kept, merged with later reports of its key, and
// made when the lock ends, never waited for. Nothing else waits for a lock either: the store's open, its check and
// its reads give way at once, and a store that another program holds when it is opened takes reports all the same:
// they are kept, and the queue's timer opens the store again, waiting for no lock, until it is free. A progress read
// answers from memory (KnownProgress: the player's rows read when the store opens, raised by each report of the
// run, and by a report that waits); a board that another program's lock keeps from being read is told as such.
// Reports that wait are kept in the data folder (kWaitingReportsFile) across a close and a kill, and made when the
// store is next opened with a player signed in, whoever it is: each as its own player's, that player being the one
// signed in, one who signed in on the folder before (kPlayersFile) or one the store has had; a report of any other
// player is kept aside on its own, told to nobody (GameServicePlayers.h); while nobody is signed in they wait. A
// stored cell longer than the connection takes costs that cell: a report whose row holds one writes that row anew
// (WriteQueue::RowsRead). Main thread only (the start's check hands its verdict back through the main queue; the
// reports' thread judges a report read back by a copy of who is signed in and who the folder had: reportPlayers).

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/media/Image.h"
#include "os/foundation/DataFiles.h"
#include "os/foundation/PlayerIdentity.h"
#include "os/services/gameservice/GameServicePlayers.h"
#include "os/services/gameservice/KnownProgress.h"
#include "os/services/store/BackgroundCheck.h"
#include "os/services/store/WriteQueue.h"

namespace os {

struct GameServiceScore {
  std::string playerId;
  std::string displayName;
  int64_t value = 0;
  int64_t rank = 0;  // 1 for the best
};

struct KeptStatement;

class GameService {
 public:
  // A player's id, name and photo keep the rules of os/foundation/PlayerIdentity.h, where the relay reaches them too.
  static constexpr size_t kMaxPlayerIdBytes = PlayerIdentity::kMaxIdBytes;
  static constexpr size_t kMaxPlayerNameBytes = PlayerIdentity::kMaxNameBytes;
  static constexpr size_t kMaxPhotoBytes = PlayerIdentity::kMaxPhotoBytes;
  static constexpr int32_t kMaxPhotoSide = PlayerIdentity::kMaxPhotoSide;
  static constexpr const char* kStoreFileName = "gameservice.db";
  // The file of the data folder in which the reports that wait for another program are kept.
  static constexpr const char* kWaitingReportsFile = "gameservice.db.waiting";
  // The file of the data folder that keeps who has signed in on it (FolderPlayers, GameServicePlayers.h).
  static constexpr const char* kPlayersFile = "gameservice.players";
  // The files of the data folder it keeps (os/foundation/DataFiles.h).
  static constexpr DataFile kDataFiles[] = {
      {kStoreFileName, DataFileKind::Database}, {kWaitingReportsFile}, {kPlayersFile}};
  // The longest cell a read of the store loads. Ids, names and identifiers are far shorter; a longer cell is damage
  // and is passed over without being loaded.
  static constexpr int kMaxCellBytes = 4096;
  // The rows a board shows at most, the signed-in player's own row aside.
  static constexpr size_t kMaxScoresShown = 100;

  // The player id's and name's rules (PlayerIdentity).
  static bool isValidPlayerId(const std::string& id) { return PlayerIdentity::isValidId(id); }
  static bool isValidPlayerName(const std::string& name) { return PlayerIdentity::isValidName(name); }
  // The statements of the store's reports, with their values' ranges and keys: the reports read back from
  // kWaitingReportsFile are of these alone (WriteQueue::declare).
  static const std::vector<KeptStatement>& keptReports();
  // What the game reports: whether it reports the achievement at that percent, and that score on that board. The
  // reports read back from kWaitingReportsFile are held to these; unset (the service on its own), to the declared
  // ranges. Set before the store is first used.
  struct GameReports {
    bool (*achievement)(std::string_view identifier, double percent) = nullptr;
    bool (*score)(std::string_view board, int64_t score) = nullptr;
  };
  static void setGameReports(GameReports reports);
  // The photo file: a PNG of at most 64 KiB and 256 by 256 pixels, checked before it is decoded. Autoreleased, or
  // nullptr with a log line saying why.
  static Image* loadPlayerPhoto(const std::string& path);
  // The same check on bytes (a photo from a file or from a peer); `why` says what is wrong.
  static bool isAcceptablePhoto(const std::vector<uint8_t>& bytes, std::string* why = nullptr) {
    return PlayerIdentity::isAcceptablePhoto(bytes, why);
  }

  static GameService& shared();

  // The player of this run: an id ("" nobody), a display name ("" the id) and a photo file ("" none).
  void setIdentity(const std::string& playerId, const std::string& displayName, const std::string& photoPath);
  bool isSignedIn() const { return !playerId_.empty(); }
  const std::string& playerId() const { return playerId_; }
  const std::string& displayName() const { return displayName_; }
  const std::string& photoPath() const { return photoPath_; }
  // The players who signed in on the data folder of the store (the one signed in, once the store is used).
  const FolderPlayers& folderPlayers() const { return players_; }
  // The player signed in and the folder's players as a report read back is judged by them (the statements' admitted
  // and another, KeptStatement), on the write queue's thread too: a copy that the main thread makes at each change of
  // either and hands over under a lock, so that the thread never reads the id or the list while the main thread
  // changes them. Any thread.
  struct ReportPlayers {
    std::string signedIn;
    FolderPlayers folder;
  };
  std::shared_ptr<const ReportPlayers> reportPlayers() const;

  // The signed-in player's progress of the achievement in percent, as the store holds it or will once the reports
  // that wait are made; 0 when never reported, signed out, stored as anything but a number of at least 0, or not
  // known (another program held the store before it could be read). Waits for no lock: answered from memory.
  double achievementProgress(const std::string& identifier);
  // Stores the progress (a lower one than stored changes nothing; a stored value that is not a progress is
  // replaced). False when signed out or the store failed.
  bool reportAchievement(const std::string& identifier, double percent);
  // Stores the signed-in player's score on the board when it beats the stored one (or the stored one is not a
  // whole number), with the current name.
  bool reportScore(const std::string& board, int64_t value);
  // From now on (after the start's reports) the reports are made on the write queue's thread (WriteQueue::useThread):
  // no frame waits for the store's disk. A read of the store waits first for the reports handed to it.
  void reportOffMainThread();
  // Waits until the reports handed to the thread are made (the game's end).
  void settleReports();
  // The board's best kMaxScoresShown scores, best first (ties by name, then id), ranked from 1; then the signed-in
  // player's own row with its rank when it is not among them. Only what the board shows is read. A row the game
  // could not have written is passed over: a score that is not a whole number, an id that breaks the id rule, a
  // cell longer than any the game stores (never loaded). A stored name that breaks the name rule shows as the id.
  // None, waiting for no lock, when another program holds the store: the board cannot be read now (it need not be
  // empty).
  std::optional<std::vector<GameServiceScore>> scores(const std::string& board);

  // Closes the store (its reports still kept for a lock tried a last time); the next use opens it again where the
  // documents folder then is, a store left unused too (tests).
  void closeStore();
  // Reports kept for another program's lock, and a try of them now (tests).
  size_t keptReportCount() const { return writes_.keptCount(); }
  void retryKeptReports() { writes_.retry(); }
  // Called each time a report is kept for another program's lock (the application tells the player once), and,
  // `unkept`, when the reports that wait cannot be written to their file (WriteQueue::Handlers::unkept).
  static void setWriteWaitingHandler(std::function<void()> handler, std::function<void()> unkept = {});
  // Where reports kept by an earlier run wait in the documents folder (kWaitingReportsFile), opens the store now, so
  // that they are made (or wait on for its lock, told). The start calls it.
  void makeKeptReports();
  // With a player signed in (the one whose store it is this run), checks the store of the data folder now, on a
  // thread of its own (BackgroundCheck): no frame waits for its read of the whole file. A store that is not there is
  // made there, its tables with it, so that no report of the run makes them on the main thread. Reports made
  // meanwhile wait for it as they wait for another program's lock (in kWaitingReportsFile), progress is answered
  // from memory and a board cannot be read. A store whose schema is not the game's is repaired on that thread too
  // (repairOnCheckThread). Once the verdict is in (on the main queue), the store is opened on it, the reports that
  // waited made first, and a damaged one is kept aside or left unused, told over whatever screen is up. Its open waits for no
  // lock (a store another program holds is opened again later). The start calls it.
  void checkStoreAtStart();
  // Whether the start's check of the store (and its repair) is running: a board cannot be read meanwhile.
  bool checkingStore() const { return !checkingPath_.empty(); }
  // Posted (os::NotificationCenter, main thread) once the start's check is done and the store opened on its verdict
  // (or not): a board can be read again.
  static constexpr const char* kStoreCheckedNotification = "GameServiceStoreChecked";
  // The game's end: a check still running is interrupted at once and waited for (a page's read), the store left as
  // it is for the next start, its reports waiting on; a check done whose verdict the main queue has not yet taken
  // is made use of now.
  void finishStoreCheck();

 private:
  GameService();
  // The open store of the current documents folder, or nullptr (logged) when it cannot be had.
  sqlite3* store();
  // Opens the file at `path` as a file from outside, checks it and sets up the tables. A store whose schema is not
  // the game's is repaired first (repairStore).
  // LeftInPlace: a store of the player's that is neither used nor replaced this run (its repair could not be put in
  // its place).
  enum class StoreOpen { Opened, Unusable, InUse, LeftInPlace };
  // `checked`: the verdict of the check of the connection in db_ (the start's, made on its thread); `repaired`: what
  // the repair on the check's thread made of it (Repaired: db_ is the repaired store's, and `checked` its verdict).
  enum class Repair { Repaired, NotMade, NotInPlace, Stopped };
  StoreOpen openStore(const std::string& path, const DatabaseCheck* checked = nullptr,
                      std::optional<Repair> repaired = std::nullopt);
  // A connection to the store at `path` as the store takes it (logged when it cannot be had).
  static sqlite3* openStoreConnection(const std::string& path);
  // Opens the store at `path` for the current documents folder (openStore, with the verdict `checked` where one is
  // in) and does what follows from it: false when it cannot be used now (in use, unusable, left unused).
  bool connect(const std::string& path, const DatabaseCheck* checked, std::optional<Repair> repaired = std::nullopt);
  // The start's check `number` is in: the store opened on its verdict (the main queue).
  void finishCheck(uint64_t number);
  // Whether a report kept is told as waiting for another program: not one that waits for the start's check.
  bool waitForAnotherProgram() const;
  // Tells the write-waiting handler (setWriteWaitingHandler).
  static void tellWaiting();
  // The store's tables, and the statements that make those missing.
  static const std::vector<DatabaseTable>& tables();
  static std::string schema();
  // The store open in `db` at `path`, its schema not the game's: its rows that the game could have written (a valid
  // player id, texts, a whole score, a progress from 0 to 100), `playerId`'s first, copied into a new store in its
  // place, a copy of the original kept aside. `closeOriginal` closes `db` once its rows are read; `stopping` (and a
  // quit heard) stops the repair before anything is put in place. Any thread.
  static Repair repairStore(sqlite3* db, const std::string& path, const std::string& playerId,
                            const std::function<void()>& closeOriginal, const std::function<bool()>& stopping);
  // What the check's thread makes of its verdict (BackgroundCheck::Then): a store whose schema is not the game's is
  // repaired there (the outcome in checkRepair_), and the repaired store opened and checked; the verdict of the
  // connection handed back.
  DatabaseCheck repairOnCheckThread(BackgroundCheck& check, const DatabaseCheck& verdict, const std::string& path,
                                    const std::string& playerId);
  // The store at `path` is left as it is and not used again this run; the player is told (once).
  void leaveUnused(const std::string& path, bool recorded);
  void closeConnection();
  // Gives the signed-in player's stored scores the current display name.
  void storeDisplayName(sqlite3* db);
  // Keeps a report for the store that another program held when it was last opened; false when the store is
  // unusable for another reason.
  bool keepForLater(const std::string& key, const std::string& text, std::vector<WriteValue> values,
                    const WriteQueue::Merge& merge);
  // The write queue's try of the store held when it was opened (Handlers::connect).
  sqlite3* connectForKeptReports();
  // The player signed in on the folder of the store (FolderPlayers::signIn), handed over where the list changed.
  void signInOnFolder();
  // Hands the reports' thread a copy of the player signed in and of the folder's players (reportPlayers).
  void handPlayersOver();

  std::string playerId_;
  std::string displayName_;
  std::string photoPath_;
  bool nameToStore_ = false;  // the stored rows may not have the current display name yet
  sqlite3* db_ = nullptr;
  std::string dbPath_;
  std::string unusedPath_;  // a store left unused for the run
  std::string inUsePath_;   // a store that another program held when it was last opened
  double nextOpen_ = 0;     // main clock: when a read may open that store again
  bool connecting_ = false;
  WriteQueue writes_;
  KnownProgress progress_;
  FolderPlayers players_;
  mutable std::mutex reportPlayersMutex_;
  std::shared_ptr<const ReportPlayers> reportPlayers_;  // under reportPlayersMutex_
  BackgroundCheck check_;
  std::string checkingPath_;   // the store whose start's check runs
  uint64_t checkNumber_ = 0;  // the checks started
  bool keptForCheck_ = false;  // reports were kept while it ran
  // Written by the check's thread, read once it is taken: what its repair made, if it repaired.
  std::optional<Repair> checkRepair_;
};

}  // namespace os
