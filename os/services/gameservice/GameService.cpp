#include "os/services/gameservice/GameService.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>
#include <variant>

#include "os/foundation/Clock.h"
#include "os/foundation/DataFiles.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/foundation/SqlBounds.h"
#include "os/foundation/Utf8.h"
#include "os/services/gameservice/GameServicePlayers.h"
#include "os/services/store/DatabaseRepair.h"
#include "os/services/store/KeptWrites.h"
#include "os/services/store/OutsideDatabase.h"

namespace os {

namespace {

// The store's tables, as the game makes them.
const std::vector<DatabaseTable>& storeTables() {
  static const std::vector<DatabaseTable> tables = {
      {"achievements",
       {{"player", "TEXT NOT NULL"}, {"identifier", "TEXT NOT NULL"}, {"percent", "REAL NOT NULL"}},
       3,
       "PRIMARY KEY (player, identifier)",
       false},
      {"scores",
       {{"player", "TEXT NOT NULL"}, {"board", "TEXT NOT NULL"}, {"name", "TEXT NOT NULL"},
        {"score", "INTEGER NOT NULL"}},
       4,
       "PRIMARY KEY (player, board)",
       false},
  };
  return tables;
}

// The statements that make the tables that are missing.
std::string storeSchema() {
  static const std::string kCreate = "CREATE TABLE ";
  std::string schema;
  for (const DatabaseTable& table : storeTables()) {
    schema += "CREATE TABLE IF NOT EXISTS " + createTableStatement(table, table.columns.size()).substr(kCreate.size()) +
              ";";
  }
  return schema;
}

// A prepared statement finalised when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* text) {
    if (sqlite3_prepare_v2(db, text, -1, &statement_, nullptr) != SQLITE_OK) {
      log("Game service store: cannot prepare a statement: %s", sqlite3_errmsg(db));
      statement_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return statement_ != nullptr; }
  sqlite3_stmt* get() const { return statement_; }
  void bind(int index, const std::string& text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

constexpr int kMaxCellBytes = GameService::kMaxCellBytes;
// The rows of a board passed over for such a cell, at most; a store with more is not read.
constexpr size_t kMaxDamagedRows = 1000;

std::string valueText(sqlite3_value* value) {
  const unsigned char* text = sqlite3_value_text(value);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_value_bytes(value)))
              : std::string();
}

// vardle_player_id(player): 1 when the cell is text that the id rule takes, else 0.
void playerIdFunction(sqlite3_context* context, int, sqlite3_value** values) {
  bool valid = sqlite3_value_type(values[0]) == SQLITE_TEXT && GameService::isValidPlayerId(valueText(values[0]));
  sqlite3_result_int(context, valid ? 1 : 0);
}

// vardle_shown_name(name, player): the stored name where the name rule takes it, else the player's id.
void shownNameFunction(sqlite3_context* context, int, sqlite3_value** values) {
  if (sqlite3_value_type(values[0]) == SQLITE_TEXT && GameService::isValidPlayerName(valueText(values[0]))) {
    sqlite3_result_value(context, values[0]);
  } else {
    sqlite3_result_value(context, values[1]);
  }
}

// The id and name rules as SQL functions of the connection, so that a board is filtered, sorted and ranked by
// what it shows. Neither can be used from the store's own schema.
void addNameRules(sqlite3* db) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
  sqlite3_create_function(db, "vardle_player_id", 1, flags, nullptr, playerIdFunction, nullptr, nullptr);
  sqlite3_create_function(db, "vardle_shown_name", 2, flags, nullptr, shownNameFunction, nullptr, nullptr);
}

// The rows of board ?1 that a board shows and that meet `condition`, as a FROM and WHERE clause (`key` a term the
// store's index can find, or empty). The CASE keeps the order of the tests: a passed-over rowid and a score that is
// not a whole number are never loaded further.
std::string boardRows(const std::string& passedOver, const std::string& condition = "1", const std::string& key = "") {
  std::string rows = " FROM scores WHERE " + (key.empty() ? "" : key + " AND ") + "CASE";
  if (!passedOver.empty()) rows += " WHEN rowid IN (" + passedOver + ") THEN 0";
  return rows + " WHEN typeof(score) <> 'integer' THEN 0 WHEN board IS NOT ?1 OR NOT vardle_player_id(player) THEN 0"
                " ELSE " + condition + " END";
}

// The name a board shows for a row: the stored name where the name rule takes it, else the id. A row whose name
// alone is damaged (listed in `nameDamaged`, rowids) shows its id, the name never loaded.
std::string shownName(const std::string& nameDamaged) {
  if (nameDamaged.empty()) return "vardle_shown_name(name, player)";
  return "vardle_shown_name(CASE WHEN rowid IN (" + nameDamaged + ") THEN NULL ELSE name END, player)";
}

}  // namespace

namespace {

// What the store's open, check and reads wait for another program's lock: nothing, as a report (the write queue's).
// They run on the main thread: a store held is in use, its reports kept and its progress answered from memory.
constexpr int kStoreWaitMilliseconds = 0;
// How long a read leaves a store found in use before it opens it again (a report's store is looked at by the write
// queue's timer meanwhile).
constexpr double kInUseReopenSeconds = 1;

std::mutex waitingHandlerMutex;
std::function<void()>& waitingHandler() {
  static auto* handler = new std::function<void()>();
  return *handler;
}
std::function<void()>& unkeptHandler() {
  static auto* handler = new std::function<void()>();
  return *handler;
}

// A report of an achievement: the larger of the stored progress and this one; a stored value that is not a progress
// is replaced. It reads the stored progress: one longer than the connection takes (a blob that another program
// stored) is deleted with its row, and the report made anew (WriteQueue::RowsRead).
constexpr const char* kReportAchievement =
    "INSERT INTO achievements (player, identifier, percent) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (player, identifier) DO UPDATE SET percent = CASE "
    "WHEN typeof(percent) IN ('integer', 'real') AND percent >= 0 "
    "THEN max(percent, excluded.percent) ELSE excluded.percent END";
// The player's name on their scores. Only the rows a board can show (a text board, a whole score) are changed, and
// the name is written whatever it was: typeof() loads no cell of the INTEGER column, and the name is not read, so
// that such a cell longer than the connection takes fails nothing. The board is loaded to write the row: a row of
// the player's whose board is longer (a board no report names) is deleted, and the name written (RowsRead).
constexpr const char* kStoreNameWhere = "player = ?1 AND typeof(board) = 'text' AND typeof(score) = 'integer'";
const std::string& storeNameText() {
  static const std::string* text = new std::string(std::string("UPDATE scores SET name = ?2 WHERE ") + kStoreNameWhere);
  return *text;
}

// The player's name on their scores as earlier releases wrote it (reading the stored names).
constexpr const char* kStoreNameBefore = "UPDATE scores SET name = ?2 WHERE player = ?1 AND name IS NOT ?2";

// A report of a score: the larger of the stored score and this one. The stored score is read only where typeof()
// finds it a whole number: a longer cell of the INTEGER column is never loaded, and the stored name is written over
// unread.
constexpr const char* kReportScore =
    "INSERT INTO scores (player, board, name, score) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (player, board) DO UPDATE SET name = excluded.name, score = CASE "
    "WHEN typeof(score) = 'integer' THEN max(score, excluded.score) ELSE excluded.score END";

// The identifiers of achievements and boards that the game reports: short texts of its own.
constexpr size_t kMaxReportIdBytes = 256;
bool isReportId(std::string_view id) { return !id.empty() && isUtf8(std::string(id)); }
bool isPlayerId(std::string_view id) { return GameService::isValidPlayerId(std::string(id)); }
// The name shown on the boards: the player's name, or their id where they gave none.
bool isShownName(std::string_view name) {
  return GameService::isValidPlayerName(std::string(name)) || GameService::isValidPlayerId(std::string(name));
}
std::string textAt(const std::vector<WriteValue>& values, size_t index) {
  const auto* text = index < values.size() ? std::get_if<std::string>(&values[index]) : nullptr;
  return text ? *text : std::string();
}

GameService::GameReports& gameReports() {
  static GameService::GameReports reports;
  return reports;
}

// A report read back is made as its player's (the first value): the player signed in, or another that the folder or
// the store has had (GameServicePlayers.h). Judged on the write queue's thread too: by the copy handed over.
int ofKnownPlayer(sqlite3* db, const std::vector<WriteValue>& values) {
  const auto players = GameService::shared().reportPlayers();
  return reportOfKnownPlayer(db, values, players->signedIn, players->folder);
}

// A report read back that is another player's than the one signed in: where the file of the reports that wait cannot
// hold them all, it makes way for the player's own.
bool ofAnotherPlayer(const std::vector<WriteValue>& values) {
  return textAt(values, 0) != GameService::shared().reportPlayers()->signedIn;
}

// The store's statements as the reports write them, with their values' ranges and keys: the writes read back from
// the file of those that wait (kWaitingReportsFile) are of these alone.
}  // namespace

const std::vector<KeptStatement>& GameService::keptReports() {
  static const auto* statements = [] {
    const KeptValue player = KeptValue::textOf(GameService::kMaxPlayerIdBytes, isPlayerId);
    const KeptValue id = KeptValue::textOf(kMaxReportIdBytes, isReportId);
    const KeptValue name = KeptValue::textOf(GameService::kMaxPlayerNameBytes, isShownName);
    auto nameKey = [](const std::vector<WriteValue>& v) { return "name\n" + textAt(v, 0); };
    // Each report with an achievement or a board and a figure that the game reports (setGameReports), made as
    // its player's where the store takes it (ofKnownPlayer).
    auto achievement = [](const std::vector<WriteValue>& v) {
      const auto* percent = v.size() == 3 ? std::get_if<double>(&v[2]) : nullptr;
      return percent != nullptr &&
             (gameReports().achievement == nullptr || gameReports().achievement(textAt(v, 1), *percent));
    };
    auto score = [](const std::vector<WriteValue>& v) {
      const auto* value = v.size() == 4 ? std::get_if<int64_t>(&v[3]) : nullptr;
      return value != nullptr && (gameReports().score == nullptr || gameReports().score(textAt(v, 1), *value));
    };
    // Today's statements, and each that an earlier release wrote (a changed statement keeps its old text declared,
    // with its ranges and key): reports an earlier release left waiting are made after an update.
    return new std::vector<KeptStatement>{
        {kReportAchievement,
         {player, id, KeptValue::realIn(0, 100)},
         [](const std::vector<WriteValue>& v) { return "achievement\n" + textAt(v, 0) + "\n" + textAt(v, 1); },
         achievement, nullptr, ofKnownPlayer, ofAnotherPlayer},
        {kReportScore,
         {player, id, name,
          KeptValue::integerIn(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())},
         [](const std::vector<WriteValue>& v) { return "score\n" + textAt(v, 0) + "\n" + textAt(v, 1); }, score,
         nullptr, ofKnownPlayer, ofAnotherPlayer},
        {storeNameText(), {player, name}, nameKey, nullptr, nullptr, ofKnownPlayer, ofAnotherPlayer},
        {kStoreNameBefore, {player, name}, nameKey, nullptr, nullptr, ofKnownPlayer, ofAnotherPlayer}};
  }();
  return *statements;
}

namespace {

// A report kept for a lock that meets a later one of its key keeps the larger of their values (at `index`), as the
// store keeps the larger of its own and a report's.
WriteQueue::Merge keepingLarger(size_t index) {
  return [index](const std::vector<WriteValue>& kept, std::vector<WriteValue> next) {
    if (index < kept.size() && index < next.size()) {
      if (const auto* a = std::get_if<double>(&kept[index]), *b = std::get_if<double>(&next[index]); a && b) {
        next[index] = std::max(*a, *b);
      } else if (const auto* c = std::get_if<int64_t>(&kept[index]), *d = std::get_if<int64_t>(&next[index]);
                 c && d) {
        next[index] = std::max(*c, *d);
      }
    }
    return next;
  };
}

}  // namespace

GameService::GameService()
    : writes_(kStoreFileName,
              {[](int, const std::string& message, const char* what) {
                 log("Game service: a report cannot be stored (%s %s)", what, message.c_str());
               },
               [] {
                 // Reports that wait for the start's check of the store wait for no other program.
                 if (GameService::shared().waitForAnotherProgram()) tellWaiting();
               },
               [] {
                 std::function<void()> tell;
                 {
                   std::lock_guard<std::mutex> lock(waitingHandlerMutex);
                   tell = unkeptHandler();
                 }
                 if (tell) tell();
               },
               {},
               [] { return GameService::shared().connectForKeptReports(); }}),
      progress_(kMaxCellBytes) {
  handPlayersOver();
  writes_.declare(keptReports());
  writes_.setRowsRead(kReportAchievement, {"achievements", "player = ?1 AND identifier = ?2", "percent"});
  writes_.setRowsRead(storeNameText(), {"scores", kStoreNameWhere, "board"});
}

void GameService::setGameReports(GameReports reports) { gameReports() = reports; }

const std::vector<DatabaseTable>& GameService::tables() { return storeTables(); }

std::string GameService::schema() { return storeSchema(); }

void GameService::tellWaiting() {
  std::function<void()> tell;
  {
    std::lock_guard<std::mutex> lock(waitingHandlerMutex);
    tell = waitingHandler();
  }
  if (tell) tell();
}

void GameService::setWriteWaitingHandler(std::function<void()> handler, std::function<void()> unkept) {
  std::lock_guard<std::mutex> lock(waitingHandlerMutex);
  waitingHandler() = std::move(handler);
  unkeptHandler() = std::move(unkept);
}

Image* GameService::loadPlayerPhoto(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    log("Player photo %s: no such file; no photo", path.c_str());
    return nullptr;
  }
  if (static_cast<uint64_t>(info.st_size) > kMaxPhotoBytes) {
    log("Player photo %s: %lld bytes, more than %zu; no photo", path.c_str(), static_cast<long long>(info.st_size),
        kMaxPhotoBytes);
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  // The photo is named on the command line: a link there is the player's own and is followed.
  if (!readFile(resolvedPath(path), bytes) || bytes.size() > kMaxPhotoBytes) {
    log("Player photo %s: cannot be read; no photo", path.c_str());
    return nullptr;
  }
  std::string why;
  if (!isAcceptablePhoto(bytes, &why)) {
    log("Player photo %s: %s; no photo", path.c_str(), why.c_str());
    return nullptr;
  }
  Image* image = Image::imageWithData(bytes);
  if (!image) log("Player photo %s: cannot be decoded; no photo", path.c_str());
  return image;
}

GameService& GameService::shared() {
  static GameService* service = new GameService();  // lives as long as the process
  return *service;
}

void GameService::setIdentity(const std::string& playerId, const std::string& displayName,
                              const std::string& photoPath) {
  // What the run knows of the progress is a player's own.
  if (playerId != playerId_) {
    progress_.clear();
    writes_.settle();  // the reports made so far are read back
    progress_.load(db_, playerId);
    playerId_ = playerId;
    handPlayersOver();
  }
  displayName_ = displayName.empty() ? playerId : displayName;
  photoPath_ = playerId.empty() ? "" : photoPath;
  // The boards show the name the player goes by now: the stored rows take it at the next use of the store (which
  // opens in the documents folder of this run, not before it is known).
  nameToStore_ = isSignedIn();
}

void GameService::storeDisplayName(sqlite3* db) {
  nameToStore_ = false;
  // Written only where a row holds another name: a start under the same name writes nothing. A name longer than
  // the bound is another name, never loaded. A write of the name that waits is taken over by this one.
  if (!writes_.keptValues("name\n" + playerId_)) {
    writes_.settle();  // the rows as the reports made so far left them
    SqlLengthBound bound(db, kMaxCellBytes);
    Statement other(db, (std::string("SELECT 1 FROM scores WHERE ") + kStoreNameWhere + " AND name IS NOT ?2 LIMIT 1")
                            .c_str());
    if (other) {
      other.bind(1, playerId_);
      other.bind(2, displayName_);
      if (sqlite3_step(other.get()) == SQLITE_DONE) return;
    }
  }
  writes_.write(db, "name\n" + playerId_, storeNameText(), {playerId_, displayName_});
}

sqlite3* GameService::openStoreConnection(const std::string& path) {
  std::string why;
  // Neither the check nor a read waits more than a moment for a lock, and a report waits for none: a store held
  // longer is in use, and its reports are kept.
  // Serialised: the reports are made on the write queue's thread (reportOffMainThread), the reads on the main one.
  sqlite3* db = openOutsideDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                    kStoreWaitMilliseconds, &why);
  WriteQueue::useShortBusyWait(db, kStoreWaitMilliseconds);
  if (db == nullptr) log("Game service store %s: cannot be opened: %s", path.c_str(), why.c_str());
  return db;
}

GameService::StoreOpen GameService::openStore(const std::string& path, const DatabaseCheck* checked,
                                              std::optional<Repair> repairedOnThread) {
  // The store lies in the data folder, which the player may edit: a file from outside, opened and checked as such
  // before the tables are set up (only the game's two tables, as the game makes them). A store checked on the
  // check's thread comes with its connection in db_ and its verdict, repaired there where it needed it; one repaired
  // here is checked here.
  if (repairedOnThread == Repair::NotInPlace) return StoreOpen::LeftInPlace;
  if (repairedOnThread == Repair::Stopped) return StoreOpen::InUse;
  if (repairedOnThread == Repair::NotMade) return StoreOpen::Unusable;
  for (bool first = true, repaired = repairedOnThread.has_value();; first = false, repaired = true) {
    const bool checkedAlready = checked != nullptr && first;
    if (!checkedAlready) db_ = openStoreConnection(path);
    if (db_ == nullptr) return StoreOpen::Unusable;
    StoreOpen verdict = StoreOpen::Unusable;
    DatabaseCheck check = checkedAlready ? *checked : checkOutsideDatabase(db_, storeTables());
    if (check.state == DatabaseCheck::State::Stopped) {
      // Asked to end: the store is left as it is, and its reports wait, as they would for a lock.
      log("Game service store %s: not checked, the game being asked to end", path.c_str());
      verdict = StoreOpen::InUse;
    } else if (check.state == DatabaseCheck::State::InUse) {
      // Logged once while it lasts: the write queue's timer looks again and again.
      if (inUsePath_ != path) {
        log("Game service store %s: in use by another program (%s); its reports wait", path.c_str(),
            check.reason.c_str());
      }
      verdict = StoreOpen::InUse;
    } else if (check.state == DatabaseCheck::State::Differs && !repaired) {
      log("Game service store %s is not the game's (%s): it is repaired", path.c_str(), check.reason.c_str());
      // Here only for a store first used after the start (the start's is repaired on its check's thread).
      switch (repairStore(
          db_, path, playerId_,
          [this] {
            sqlite3_close(db_);
            db_ = nullptr;
          },
          [] { return false; })) {
        case Repair::Repaired:
          continue;
        case Repair::NotInPlace:
          return StoreOpen::LeftInPlace;
        case Repair::Stopped:
          return StoreOpen::InUse;
        case Repair::NotMade:
          break;
      }
      return StoreOpen::Unusable;
    } else if (!check.sound()) {
      log("Game service store %s is damaged: %s", path.c_str(), check.reason.c_str());
    } else {
      char* error = nullptr;
      int result = sqlite3_exec(db_, storeSchema().c_str(), nullptr, nullptr, &error);
      if (result == SQLITE_OK) return StoreOpen::Opened;
      log("Game service store %s: %s", path.c_str(), error ? error : "cannot be set up");
      sqlite3_free(error);
      if (isDatabaseInUse(result)) verdict = StoreOpen::InUse;
    }
    sqlite3_close(db_);
    db_ = nullptr;
    return verdict;
  }
}

void GameService::leaveUnused(const std::string& path, bool recorded) {
  log("Game service store %s is left as it is and not used this time", path.c_str());
  unusedPath_ = path;
  dbPath_.clear();
  // Told as a damaged file that could not be kept and is left in its place: nothing was started again, and
  // nothing is saved over it.
  if (!recorded) recordKeptAside(path, "");
  markKeptAsideLeftInPlace(path);
}

sqlite3* GameService::store() {
  std::string path = documentsPath(kStoreFileName);
  // The player is the folder's before anything of theirs waits in it (the start has written it already).
  if (isSignedIn()) signInOnFolder();
  // The check of the start runs on its own thread: reports wait for it as for a store in use, and reads find none.
  if (path == checkingPath_) return nullptr;
  if (!(db_ && path == dbPath_)) {
    closeConnection();
    if (path == unusedPath_) return nullptr;  // told already
    // Nothing is opened nor made in a data folder whose lock is lost (said once, when it was found): the store is
    // neither damaged nor in use, and no report is made.
    if (!dataFolderStillHeld()) return nullptr;
    // A store found in use is opened again by the write queue's timer, or by a read once a while has passed.
    if (path == inUsePath_ && !connecting_ && mainClock().now() < nextOpen_) return nullptr;
    if (!connect(path, nullptr)) return nullptr;
  }
  if (nameToStore_) storeDisplayName(db_);
  return db_;
}

bool GameService::connect(const std::string& path, const DatabaseCheck* checked, std::optional<Repair> repaired) {
  writes_.keepIn(documentsPath(kWaitingReportsFile), storeSchema());
  dbPath_ = path;
  createDirectories(deletingLastPathComponent(path));
  // Only a file is opened: SQLite would wait on a pipe and write through a link.
  std::string kind = checked != nullptr || repaired ? "" : notAFile(path);
  StoreOpen opened = kind.empty() ? openStore(path, checked, repaired) : StoreOpen::Unusable;
  // A store that another program holds is left as it is: its reports are kept meanwhile.
  if (opened == StoreOpen::InUse) {
    dbPath_.clear();
    inUsePath_ = path;
    nextOpen_ = mainClock().now() + kInUseReopenSeconds;
    return false;
  }
  if (opened == StoreOpen::LeftInPlace) {
    leaveUnused(path, false);
    return false;
  }
  if (opened != StoreOpen::Opened) {
    // Not a store we can use: keep it for whoever wants to look, and start a new one.
    if (!kind.empty()) log("Game service store %s is %s, not a file", path.c_str(), kind.c_str());
    if (!(fileExists(path) || !kind.empty())) return false;
    std::string aside = keepAside(path);
    if (aside.empty()) {
      // keepAside told of it as not kept (when it could not be moved), and it is not started again either.
      leaveUnused(path, true);
      return false;
    }
    for (std::string_view suffix : kDatabaseJournalSuffixes) {
      const std::string journal = path + std::string(suffix);
      if (fileExists(journal)) keepAside(journal);
    }
    log("Game service store set aside as %s; a new one is started", aside.c_str());
    if (openStore(path) != StoreOpen::Opened) return false;
  }
  if (inUsePath_ == path) log("Game service store %s: no longer in use by another program", path.c_str());
  inUsePath_.clear();
  nameToStore_ = isSignedIn();  // another folder's store: its rows may hold an older name too
  // The reports that waited for it (kept by this run, or an earlier one) go first; with nobody signed in they
  // wait for a start that has a player.
  if (isSignedIn()) writes_.makeKeptWrites(db_);
  progress_.load(db_, playerId_);
  return true;
}

void GameService::reportOffMainThread() { writes_.useThread(); }

void GameService::settleReports() { writes_.settle(); }

void GameService::closeConnection() {
  if (db_) progress_.clear();
  writes_.finish(db_);
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  dbPath_.clear();
}

void GameService::closeStore() {
  if (check_.started()) {
    check_.stop();
    sqlite3_close(check_.take().first);
  }
  checkRepair_.reset();
  checkingPath_.clear();
  writes_.setWaitWhy("");
  keptForCheck_ = false;
  closeConnection();
  progress_.clear();
  players_.clear();
  handPlayersOver();
  unusedPath_.clear();
  inUsePath_.clear();
}

bool GameService::keepForLater(const std::string& key, const std::string& text, std::vector<WriteValue> values,
                               const WriteQueue::Merge& merge) {
  const std::string path = documentsPath(kStoreFileName);
  const bool checking = !checkingPath_.empty() && checkingPath_ == path;
  if (!checking && (inUsePath_.empty() || inUsePath_ != path)) return false;
  keptForCheck_ |= checking;
  writes_.keep(key, text, std::move(values), merge);
  return true;
}

void GameService::signInOnFolder() {
  if (players_.signIn(documentsPath(kPlayersFile), playerId_)) handPlayersOver();
}

void GameService::handPlayersOver() {
  auto players = std::make_shared<const ReportPlayers>(ReportPlayers{playerId_, players_.judgingCopy()});
  std::lock_guard<std::mutex> lock(reportPlayersMutex_);
  reportPlayers_ = std::move(players);
}

std::shared_ptr<const GameService::ReportPlayers> GameService::reportPlayers() const {
  std::lock_guard<std::mutex> lock(reportPlayersMutex_);
  return reportPlayers_;
}

sqlite3* GameService::connectForKeptReports() {
  connecting_ = true;
  sqlite3* db = store();
  connecting_ = false;
  return db;
}

double GameService::achievementProgress(const std::string& identifier) {
  if (!isSignedIn()) return 0;
  // From what the run knows (KnownProgress), and the report of it that waits, if one does (read back from the
  // file of an earlier run's too).
  double percent = progress_.progress(store(), playerId_, identifier).value_or(0);
  if (auto kept = writes_.keptValues("achievement\n" + playerId_ + "\n" + identifier); kept && kept->size() == 3) {
    if (const auto* waiting = std::get_if<double>(&(*kept)[2])) percent = std::max(percent, *waiting);
  }
  return percent;
}

bool GameService::reportAchievement(const std::string& identifier, double percent) {
  if (!isSignedIn()) {
    log("Game service: no player signed in; the achievement %s is not reported", identifier.c_str());
    return false;
  }
  const std::string key = "achievement\n" + playerId_ + "\n" + identifier;
  const char* text = kReportAchievement;
  sqlite3* db = store();
  bool reported = db ? writes_.write(db, key, text, {playerId_, identifier, percent}, keepingLarger(2)) ||
                           writes_.waiting()
                     : keepForLater(key, text, {playerId_, identifier, percent}, keepingLarger(2));
  // Kept for another program's lock is reported: it is made when the lock ends.
  if (reported) progress_.reported(identifier, percent);
  return reported;
}

bool GameService::reportScore(const std::string& board, int64_t value) {
  if (!isSignedIn()) {
    log("Game service: no player signed in; the score %lld on %s is not reported", static_cast<long long>(value),
        board.c_str());
    return false;
  }
  const std::string key = "score\n" + playerId_ + "\n" + board;
  const char* text = kReportScore;
  sqlite3* db = store();
  if (!db) return keepForLater(key, text, {playerId_, board, displayName_, value}, keepingLarger(3));
  bool made = writes_.write(db, key, text, {playerId_, board, displayName_, value}, keepingLarger(3));
  return made || writes_.waiting();
}

namespace {

// Reads what board ?1 shows, passing over the listed rowids. Answers SQLite's result: SQLITE_TOOBIG when a row
// holds a cell longer than the bound, and `out` is then incomplete.
int readBoard(sqlite3* db, const std::string& board, const std::string& playerId, const std::string& passedOver,
              const std::string& nameDamaged, std::vector<GameServiceScore>& out) {
  const std::string shown = shownName(nameDamaged);
  out.clear();
  SqlLengthBound bound(db, kMaxCellBytes);
  auto text = [](sqlite3_stmt* statement, int column) {
    const unsigned char* value = sqlite3_column_text(statement, column);
    return value ? std::string(reinterpret_cast<const char*>(value),
                               static_cast<size_t>(sqlite3_column_bytes(statement, column)))
                 : std::string();
  };
  Statement top(db, ("SELECT player, " + shown + " AS shown, score" + boardRows(passedOver) +
                     " ORDER BY score DESC, shown, player LIMIT " + std::to_string(GameService::kMaxScoresShown))
                        .c_str());
  if (!top) return sqlite3_errcode(db);
  top.bind(1, board);
  int result;
  bool mineShown = false;
  while ((result = sqlite3_step(top.get())) == SQLITE_ROW) {
    GameServiceScore score{text(top.get(), 0), text(top.get(), 1), sqlite3_column_int64(top.get(), 2),
                           static_cast<int64_t>(out.size()) + 1};
    mineShown |= score.playerId == playerId;
    out.push_back(std::move(score));
  }
  if (result != SQLITE_DONE) return result;
  if (playerId.empty() || mineShown || out.size() < GameService::kMaxScoresShown) return SQLITE_OK;

  // The player's own row below the shown ones, ranked by the rows that sort before it.
  Statement mine(db, ("SELECT " + shown + ", score" + boardRows(passedOver, "1", "player = ?2"))
                         .c_str());
  if (!mine) return sqlite3_errcode(db);
  mine.bind(1, board);
  mine.bind(2, playerId);
  result = sqlite3_step(mine.get());
  if (result == SQLITE_DONE) return SQLITE_OK;
  if (result != SQLITE_ROW) return result;
  GameServiceScore own{playerId, text(mine.get(), 0), sqlite3_column_int64(mine.get(), 1), 0};
  Statement before(db, ("SELECT count(*)" +
                        boardRows(passedOver, "score > ?3 OR (score = ?3 AND (" + shown + ", player) < (?4, ?2))"))
                           .c_str());
  if (!before) return sqlite3_errcode(db);
  before.bind(1, board);
  before.bind(2, playerId);
  sqlite3_bind_int64(before.get(), 3, own.value);
  before.bind(4, own.displayName);
  result = sqlite3_step(before.get());
  if (result != SQLITE_ROW) return result;
  own.rank = sqlite3_column_int64(before.get(), 0) + 1;
  out.push_back(std::move(own));
  return SQLITE_OK;
}

}  // namespace

std::optional<std::vector<GameServiceScore>> GameService::scores(const std::string& board) {
  std::vector<GameServiceScore> out;
  sqlite3* db = store();
  if (!db) {
    const std::string path = documentsPath(kStoreFileName);
    if (checkingPath_ == path) {
      log("Game service: the board %s cannot be read until the check of its store ends", board.c_str());
      return std::nullopt;
    }
    if (inUsePath_ == path) return std::nullopt;
    return out;
  }
  // The board as the reports made so far left it (opened from a screen, never in play).
  writes_.settle();
  addNameRules(db);
  int result = readBoard(db, board, playerId_, "", "", out);
  if (result == SQLITE_OK) return out;
  if (isDatabaseInUse(result)) {
    log("Game service: the board %s cannot be read now: another program holds its store", board.c_str());
    return std::nullopt;
  }
  if ((result & 0xff) != SQLITE_TOOBIG) {
    log("Game service: the board %s cannot be read: %s", board.c_str(), sqlite3_errmsg(db));
    out.clear();
    return out;
  }
  // A row holds a cell longer than any the game stores: find each such row by its rowid, without loading the
  // cell, and read the board again without them.
  std::vector<int64_t> damaged;
  bool found = scanRowsBounded(
      db, "scores", "player, board, name, typeof(score)", kMaxCellBytes, [](sqlite3_stmt*) {}, damaged,
      kMaxDamagedRows);
  // A row whose id and board can be read has only its name damaged: it shows under its id. The others are passed
  // over.
  std::string passedOver, nameDamaged;
  size_t passed = 0;
  for (int64_t rowid : damaged) {
    std::vector<BoundedCell> cells =
        readRowCellsBounded(db, "scores", "rowid", rowid, {"player", "board"}, kMaxCellBytes);
    bool nameOnly = cells[0].hasValue() && cells[1].hasValue();
    std::string& list = nameOnly ? nameDamaged : passedOver;
    list += (list.empty() ? "" : ",") + std::to_string(rowid);
    passed += nameOnly ? 0 : 1;
  }
  if (!found || damaged.empty() || readBoard(db, board, playerId_, passedOver, nameDamaged, out) != SQLITE_OK) {
    log("Game service: the board %s cannot be read: its store is damaged", board.c_str());
    out.clear();
    return out;
  }
  log("Game service: %zu scores with a cell longer than %d bytes are passed over, %zu show their id for a name",
      passed, kMaxCellBytes, damaged.size() - passed);
  return out;
}

}  // namespace os
