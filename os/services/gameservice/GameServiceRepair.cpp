// The repair of a store whose schema is not the game's: its rows that the game could have written, the signed-in
// player's first, copied into a new store in its place; at the start on the check's thread, so that no frame waits
// for its read of the whole file.
#include <algorithm>
#include <functional>
#include <vector>

#include "os/foundation/KeptAside.h"
#include "os/foundation/Log.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/Utf8.h"
#include "os/services/gameservice/GameService.h"
#include "os/services/store/DatabaseRepair.h"
#include "os/services/store/OutsideDatabase.h"

namespace os {

namespace {

// The bytes of the rows a repair keeps at most: far beyond what the players of one machine report.
constexpr size_t kMaxRepairBytes = size_t{16} << 20;

bool isText(const DatabaseCell& cell) { return cell.kind == DatabaseCell::Kind::Text && isUtf8(cell.bytes); }

// A row of the store as the game could have written it; false for one it could not have.
bool holdAchievement(DatabaseRow& row) {
  if (!isText(row[0]) || !GameService::isValidPlayerId(row[0].bytes) || !isText(row[1])) return false;
  const DatabaseCell& percent = row[2];
  bool number = percent.kind == DatabaseCell::Kind::Integer || percent.kind == DatabaseCell::Kind::Real;
  row[2] = DatabaseCell::ofReal(number && percent.real >= 0 ? std::min(percent.real, 100.0) : 0);
  return true;
}

bool holdScore(DatabaseRow& row) {
  if (!isText(row[0]) || !GameService::isValidPlayerId(row[0].bytes) || !isText(row[1])) return false;
  if (row[3].kind != DatabaseCell::Kind::Integer) return false;  // a board shows whole scores only
  if (!isText(row[2]) || !GameService::isValidPlayerName(row[2].bytes)) row[2] = DatabaseCell::ofText(row[0].bytes);
  return true;
}

}  // namespace

GameService::Repair GameService::repairStore(sqlite3* db, const std::string& path, const std::string& playerId,
                                             const std::function<void()>& closeOriginal,
                                             const std::function<bool()>& stopping) {
  // The rows of the signed-in player first, then the others' as far as the bound allows: a row of the player's own
  // takes the place of others' rows kept already. What is left out is counted, and told.
  struct Kept {
    RepairedRows own, others;
    std::vector<size_t> otherSizes;
  };
  std::vector<Kept> kept;
  size_t bytes = 0;
  size_t ownLeftOut = 0, othersLeftOut = 0;
  auto dropOthers = [&](size_t needed) {
    for (auto table = kept.rbegin(); table != kept.rend() && bytes + needed > kMaxRepairBytes; ++table) {
      while (!table->others.rows.empty() && bytes + needed > kMaxRepairBytes) {
        bytes -= table->otherSizes.back();
        table->otherSizes.pop_back();
        table->others.rows.pop_back();
        ++othersLeftOut;
      }
    }
  };
  // A quit heard while the rows are read stops the reading, and nothing is put in place.
  bool stopped = false;
  {
    QuitStops quit;
    for (const DatabaseTable& table : tables()) {
      if (stopping()) break;
      kept.push_back({{table, {}}, {table, {}}, {}});
      bool (*hold)(DatabaseRow&) = table.name == "achievements" ? holdAchievement : holdScore;
      bool found = readRowsForRepair(db, table, kMaxCellBytes, [&](DatabaseRow& row) {
        if (!hold(row)) return true;
        size_t size = 0;
        for (const DatabaseCell& cell : row) size += cell.bytes.size() + sizeof(DatabaseCell);
        Kept& rows = kept.back();
        if (!playerId.empty() && row[0].bytes == playerId) {
          dropOthers(size);
          if (bytes + size > kMaxRepairBytes) {
            ++ownLeftOut;
            return true;
          }
          rows.own.rows.push_back(std::move(row));
        } else {
          if (bytes + size > kMaxRepairBytes) {
            ++othersLeftOut;
            return true;
          }
          rows.others.rows.push_back(std::move(row));
          rows.otherSizes.push_back(size);
        }
        bytes += size;
        return true;
      });
      if (!found) kept.pop_back();
    }
    stopped = quit.stopped();
  }
  closeOriginal();
  // Stopped while the rows were read (an interrupted read keeps what it saw: no repair to make of it).
  if (stopped || stopping()) {
    log("Game service store %s: its repair stops, the game being asked to end; it is left as it is", path.c_str());
    return Repair::Stopped;
  }
  std::vector<RepairedRows> repaired;
  for (Kept& rows : kept) {
    for (DatabaseRow& row : rows.others.rows) rows.own.rows.push_back(std::move(row));
    repaired.push_back(std::move(rows.own));
  }
  const LeftOut leftOut = ownLeftOut > 0      ? LeftOut::OwnRows
                          : othersLeftOut > 0 ? LeftOut::OthersRows
                                              : LeftOut::Nothing;
  if (leftOut != LeftOut::Nothing) {
    log("Game service store %s: more rows than a repair keeps; left out: %zu of the player's own, %zu of others",
        path.c_str(), ownLeftOut, othersLeftOut);
  }
  std::optional<std::vector<uint8_t>> made = makeRepairedDatabase({}, schema(), repaired);
  if (!made) return Repair::NotMade;
  // Asked to end while it was made: nothing is put in place, the original left for the next start.
  if (stopping() || quitHeard()) {
    log("Game service store %s: its repair stops, the game being asked to end; it is left as it is", path.c_str());
    return Repair::Stopped;
  }
  std::string aside = installRepairedDatabase(path, *made, leftOut);
  if (aside.empty()) return Repair::NotInPlace;
  log("Game service store %s repaired, the original kept as %s", path.c_str(), aside.c_str());
  return Repair::Repaired;
}

DatabaseCheck GameService::repairOnCheckThread(BackgroundCheck& check, const DatabaseCheck& verdict,
                                               const std::string& path, const std::string& playerId) {
  if (verdict.state != DatabaseCheck::State::Differs) return verdict;
  log("Game service store %s is not the game's (%s): it is repaired on the check's thread", path.c_str(),
      verdict.reason.c_str());
  const Repair repair = repairStore(
      check.connection(), path, playerId, [&check] { check.replaceConnection(nullptr); },
      [&check] { return check.stopping(); });
  checkRepair_ = repair;
  if (repair == Repair::Stopped) return {DatabaseCheck::State::Stopped, "the game was asked to end during the repair"};
  if (repair != Repair::Repaired) return verdict;
  // The repaired store, checked as any store is before it is used: here too, no frame waits for it.
  if (!check.replaceConnection(openStoreConnection(path)) || check.connection() == nullptr) return verdict;
  return checkOutsideDatabase(check.connection(), tables());
}

}  // namespace os
