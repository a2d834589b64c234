/*
 * Decides whether a report read back from its file belongs to a player the game knows. The
 * signed-in player passes at once. Any other player is looked up in the store's achievements and
 * scores tables, where a row means SQLITE_OK, none means SQLITE_CONSTRAINT, and any other SQLite
 * result is passed on.
 */
#include "os/services/GameServicePlayers.h"

#include <variant>

#include "os/foundation/Log.h"

namespace os {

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
  // SQLITE_TRANSIENT has SQLite copy the bytes at bind time. The explicit size binds the whole id,
  // embedded NUL bytes included.
  sqlite3_bind_text(statement, 1, player.data(), static_cast<int>(player.size()), SQLITE_TRANSIENT);
  result = sqlite3_step(statement);
  bool found = result == SQLITE_ROW && sqlite3_column_int(statement, 0) != 0;
  // Only a row is mapped to OK or CONSTRAINT; a step that yields no row returns its own code
  // (SQLITE_DONE or an error) unchanged.
  if (result == SQLITE_ROW) result = found ? SQLITE_OK : SQLITE_CONSTRAINT;
  sqlite3_finalize(statement);
  return result;
}

int reportOfKnownPlayer(sqlite3* db, const std::vector<WriteValue>& values, const std::string& signedIn) {
  // The player must be the first value and a text; an empty list, or a first value of another
  // form, leaves `player` null.
  const auto* player = values.empty() ? nullptr : std::get_if<std::string>(&values[0]);
  if (player == nullptr) return SQLITE_CONSTRAINT;
  // An empty `signedIn` means nobody is signed in, so every player, even an empty id, goes to the
  // store.
  if (!signedIn.empty() && *player == signedIn) return SQLITE_OK;
  return storeHasPlayer(db, *player);
}

}  // namespace os
