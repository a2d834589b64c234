#include "os/services/GameService.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/foundation/Utf8.h"
#include "os/media/ImageCodecs.h"

namespace os {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS achievements (player TEXT NOT NULL, identifier TEXT NOT NULL, "
    "percent REAL NOT NULL, PRIMARY KEY (player, identifier));"
    "CREATE TABLE IF NOT EXISTS scores (player TEXT NOT NULL, board TEXT NOT NULL, name TEXT NOT NULL, "
    "score INTEGER NOT NULL, PRIMARY KEY (player, board));";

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
  // Steps a write; a failure is logged with what was being stored.
  bool write(sqlite3* db, const std::string& what) {
    if (statement_ && sqlite3_step(statement_) == SQLITE_DONE) return true;
    log("Game service: %s cannot be stored: %s", what.c_str(), sqlite3_errmsg(db));
    return false;
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

uint32_t bigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

bool GameService::isValidPlayerId(const std::string& id) {
  if (id.empty() || id.size() > kMaxPlayerIdBytes || id[0] == '.') return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

bool GameService::isValidPlayerName(const std::string& name) {
  if (name.empty() || name.size() > kMaxPlayerNameBytes || !isUtf8(name)) return false;
  // C0 controls and DEL as bytes; C1 controls (U+0080-U+009F) are encoded as C2 80 to C2 9F.
  for (size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<uint8_t>(name[i]);
    if (c < 0x20 || c == 0x7f) return false;
    if (c == 0xc2 && i + 1 < name.size() && static_cast<uint8_t>(name[i + 1]) < 0xa0) return false;
  }
  return true;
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

bool GameService::isAcceptablePhoto(const std::vector<uint8_t>& bytes, std::string* why) {
  auto fail = [&](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  if (bytes.size() > kMaxPhotoBytes) return fail(std::to_string(bytes.size()) + " bytes, more than " +
                                                 std::to_string(kMaxPhotoBytes));
  // The signature, then the header chunk first: length 13, "IHDR", width and height (big-endian).
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() < 24 || !std::equal(kSignature, kSignature + 8, bytes.begin()) ||
      std::string(bytes.begin() + 12, bytes.begin() + 16) != "IHDR")
    return fail("not a PNG file");
  uint32_t width = bigEndian32(&bytes[16]);
  uint32_t height = bigEndian32(&bytes[20]);
  if (width == 0 || height == 0 || width > kMaxPhotoSide || height > kMaxPhotoSide)
    return fail(std::to_string(width) + " by " + std::to_string(height) + " pixels, larger than " +
                std::to_string(kMaxPhotoSide) + " by " + std::to_string(kMaxPhotoSide));
  std::string error;
  if (!codec::checkPNGChunks(bytes.data(), bytes.size(), error)) return fail(error);
  return true;
}

GameService& GameService::shared() {
  static GameService* service = new GameService();  // lives as long as the process
  return *service;
}

void GameService::setIdentity(const std::string& playerId, const std::string& displayName,
                              const std::string& photoPath) {
  playerId_ = playerId;
  displayName_ = displayName.empty() ? playerId : displayName;
  photoPath_ = playerId.empty() ? "" : photoPath;
  // The boards show the name the player goes by now: the stored rows take it at the next use of the store (which
  // opens in the documents folder of this run, not before it is known).
  nameToStore_ = isSignedIn();
}

void GameService::storeDisplayName(sqlite3* db) {
  nameToStore_ = false;
  Statement statement(db, "UPDATE scores SET name = ?2 WHERE player = ?1 AND name IS NOT ?2");
  if (!statement) return;
  statement.bind(1, playerId_);
  statement.bind(2, displayName_);
  statement.write(db, "the name of " + playerId_);
}

bool GameService::openStore(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                      nullptr) == SQLITE_OK) {
    // A lock held briefly by another game on the same folder is waited out instead of failing the write.
    sqlite3_busy_timeout(db_, 2000);
    // A commit into the data folder goes on only while the game holds the folder's lock; else it is rolled back.
    sqlite3_commit_hook(db_, [](void*) { return dataFolderStillHeld() ? 0 : 1; }, nullptr);
    char* error = nullptr;
    if (sqlite3_exec(db_, kSchema, nullptr, nullptr, &error) == SQLITE_OK) return true;
    log("Game service store %s: %s", path.c_str(), error ? error : "cannot be set up");
    sqlite3_free(error);
  } else {
    log("Game service store %s: cannot be opened: %s", path.c_str(), db_ ? sqlite3_errmsg(db_) : "no memory");
  }
  sqlite3_close(db_);
  db_ = nullptr;
  return false;
}

sqlite3* GameService::store() {
  std::string path = documentsPath(kStoreFileName);
  if (!(db_ && path == dbPath_)) {
    closeStore();
    dbPath_ = path;
    createDirectories(deletingLastPathComponent(path));
    // Only a file is opened: SQLite would wait on a pipe and write through a link.
    std::string kind = notAFile(path);
    if (!kind.empty() || !openStore(path)) {
      // Not a store we can use: keep it for whoever wants to look, and start a new one.
      if (!kind.empty()) log("Game service store %s is %s, not a file", path.c_str(), kind.c_str());
      if (!(fileExists(path) || !kind.empty())) return nullptr;
      std::string aside = keepAside(path);
      if (aside.empty()) return nullptr;
      log("Game service store set aside as %s; a new one is started", aside.c_str());
      if (!openStore(path)) return nullptr;
    }
    nameToStore_ = isSignedIn();  // another folder's store: its rows may hold an older name too
  }
  if (nameToStore_) storeDisplayName(db_);
  return db_;
}

void GameService::closeStore() {
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  dbPath_.clear();
}

double GameService::achievementProgress(const std::string& identifier) {
  if (!isSignedIn()) return 0;
  sqlite3* db = store();
  if (!db) return 0;
  Statement query(db, "SELECT percent FROM achievements WHERE player = ?1 AND identifier = ?2");
  if (!query) return 0;
  query.bind(1, playerId_);
  query.bind(2, identifier);
  return sqlite3_step(query.get()) == SQLITE_ROW ? sqlite3_column_double(query.get(), 0) : 0;
}

bool GameService::reportAchievement(const std::string& identifier, double percent) {
  if (!isSignedIn()) {
    log("Game service: no player signed in; the achievement %s is not reported", identifier.c_str());
    return false;
  }
  sqlite3* db = store();
  if (!db) return false;
  Statement statement(db,
                  "INSERT INTO achievements (player, identifier, percent) VALUES (?1, ?2, ?3) "
                  "ON CONFLICT (player, identifier) DO UPDATE SET percent = max(percent, excluded.percent)");
  if (!statement) return false;
  statement.bind(1, playerId_);
  statement.bind(2, identifier);
  sqlite3_bind_double(statement.get(), 3, percent);
  return statement.write(db, "the achievement " + identifier);
}

bool GameService::reportScore(const std::string& board, int64_t value) {
  if (!isSignedIn()) {
    log("Game service: no player signed in; the score %lld on %s is not reported", static_cast<long long>(value),
        board.c_str());
    return false;
  }
  sqlite3* db = store();
  if (!db) return false;
  Statement statement(db,
                  "INSERT INTO scores (player, board, name, score) VALUES (?1, ?2, ?3, ?4) "
                  "ON CONFLICT (player, board) DO UPDATE SET name = excluded.name, "
                  "score = max(score, excluded.score)");
  if (!statement) return false;
  statement.bind(1, playerId_);
  statement.bind(2, board);
  statement.bind(3, displayName_);
  sqlite3_bind_int64(statement.get(), 4, value);
  return statement.write(db, "the score on " + board);
}

std::vector<GameServiceScore> GameService::scores(const std::string& board) {
  std::vector<GameServiceScore> out;
  sqlite3* db = store();
  if (!db) return out;
  Statement query(db, "SELECT player, name, score FROM scores WHERE board = ?1 ORDER BY score DESC, name, player");
  if (!query) return out;
  query.bind(1, board);
  while (sqlite3_step(query.get()) == SQLITE_ROW) {
    auto text = [&](int column) {
      const unsigned char* value = sqlite3_column_text(query.get(), column);
      return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    out.push_back(GameServiceScore{text(0), text(1), sqlite3_column_int64(query.get(), 2)});
  }
  return out;
}

}  // namespace os
