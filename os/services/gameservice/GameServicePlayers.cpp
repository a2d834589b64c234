#include "os/services/gameservice/GameServicePlayers.h"

#include <variant>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/services/gameservice/GameService.h"
#include "os/services/store/KeptWrites.h"

namespace os {

void FolderPlayers::read(const std::string& path) {
  clear();
  path_ = path;
  std::string text;
  const ReadStatus status = readOrKeepAside(path, text, kMaxFileBytes);
  // Anything but the file as the game writes it may have lost players: none, damaged, past its bound, not a file.
  bool lost = status != ReadStatus::Read;
  if (status == ReadStatus::Read) {
    written_ = text;
    // A file the game wrote ends its last line; one cut short may have cut a player's id.
    lost = !text.empty() && text.back() != '\n';
    size_t passed = 0;
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string id = text.substr(start, end - start);
      start = end + 1;
      if (id == kLostPlayers) {
        lost = true;
      } else if (!GameService::isValidPlayerId(id)) {
        ++passed;
      } else if (known_.insert(id).second) {
        order_.push_back(std::move(id));
      }
    }
    if (passed > 0) {
      log("Game service: %zu line(s) of %s that name no player are passed over", passed, path.c_str());
      lost = true;
    }
    if (order_.size() > kMaxPlayers) {
      letGoFirst();
      lost = true;
    }
  }
  // The list is proof of who never signed in here for the reports that wait alone: where none wait, whoever it lost
  // has nothing waiting, and anything of theirs to wait from now on waits after they are written to it again.
  const std::string folder = deletingLastPathComponent(path);
  const std::string waiting = (folder.empty() ? "" : folder + "/") + GameService::kWaitingReportsFile;
  const bool reportsWait = fileExists(waiting) || !notAFile(waiting).empty();
  whole_ = !(lost && reportsWait);
  if (!whole_) {
    log("Game service: %s may have lost players who signed in here: a report of a player it does not hold waits for "
        "them",
        path.c_str());
  }
}

void FolderPlayers::letGoFirst() {
  const auto past = order_.end() - static_cast<std::ptrdiff_t>(kMaxPlayers);
  for (auto it = order_.begin(); it != past; ++it) known_.erase(*it);
  order_.erase(order_.begin(), past);
}

bool FolderPlayers::signIn(const std::string& path, const std::string& player) {
  bool changed = path != path_;
  if (changed) read(path);
  if (!player.empty() && known_.insert(player).second) {
    order_.push_back(player);
    changed = true;
  }
  if (!changed) return false;
  if (order_.size() > kMaxPlayers) {
    letGoFirst();
    whole_ = false;  // the list no longer holds everyone
  }
  std::string text = whole_ ? "" : std::string(kLostPlayers) + "\n";
  for (const std::string& id : order_) text += id + "\n";
  if (text == written_) return true;
  written_ = text;
  // Where it cannot be written (a full disk, a folder in its place) the player is still had for this run; their
  // reports are theirs all the same while they are signed in.
  if (!writeFileAtomically(path, std::string_view(text))) {
    log("Game service: the sign-in of %s cannot be kept in %s", player.c_str(), path.c_str());
  }
  return true;
}

FolderPlayers FolderPlayers::judgingCopy() const {
  FolderPlayers copy;
  copy.known_ = known_;
  copy.whole_ = whole_;
  return copy;
}

void FolderPlayers::clear() {
  path_.clear();
  order_.clear();
  known_.clear();
  whole_ = true;
  written_.clear();
}

int storeHasPlayer(sqlite3* db, const std::string& player) {
  // Each table's key begins with the player: one look in each index, no row of another player read.
  static constexpr const char* kLook =
      "SELECT EXISTS (SELECT 1 FROM achievements WHERE player = ?1) OR "
      "EXISTS (SELECT 1 FROM scores WHERE player = ?1)";
  sqlite3_stmt* statement = nullptr;
  int result = sqlite3_prepare_v2(db, kLook, -1, &statement, nullptr);
  if (result != SQLITE_OK) {
    log("Game service store: cannot look for a player's rows: %s", sqlite3_errmsg(db));
    return result;
  }
  sqlite3_bind_text(statement, 1, player.data(), static_cast<int>(player.size()), SQLITE_TRANSIENT);
  result = sqlite3_step(statement);
  bool found = result == SQLITE_ROW && sqlite3_column_int(statement, 0) != 0;
  if (result == SQLITE_ROW) result = found ? SQLITE_OK : SQLITE_CONSTRAINT;
  sqlite3_finalize(statement);
  return result;
}

int reportOfKnownPlayer(sqlite3* db, const std::vector<WriteValue>& values, const std::string& signedIn,
                        const FolderPlayers& folder) {
  const auto* player = values.empty() ? nullptr : std::get_if<std::string>(&values[0]);
  if (player == nullptr) return SQLITE_CONSTRAINT;
  if (!signedIn.empty() && *player == signedIn) return SQLITE_OK;
  if (folder.had(*player)) return SQLITE_OK;
  const int result = storeHasPlayer(db, *player);
  return result == SQLITE_CONSTRAINT && !folder.whole() ? kKeptUnjudged : result;
}

}  // namespace os
