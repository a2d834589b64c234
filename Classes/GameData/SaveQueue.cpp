#include "Classes/GameData/SaveQueue.h"

#include <utility>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/Database.h"
#include "Classes/GameData/GameStateReport.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/GameData/UsersSchema.h"
#include "os/foundation/Paths.h"
#include "os/services/store/KeptWrites.h"
#include "os/services/store/WriteQueue.h"

namespace sql {

namespace {

// The queue of users.db's saves: a failure is a told save, a wait for another program told once.
os::WriteQueue& queue() {
  static auto* shared = new os::WriteQueue(
      "users.db", {[](int result, const std::string& text, const char* what) { saveFailed(result, text, what); },
                   [] { AppGlobals::reportSaveNotice("save_notice_waiting"); },
                   [] { AppGlobals::reportSaveNotice("save_notice_waiting_unkept"); },
                   [] { reportGameState("saved"); },
                   {}});
  return *shared;
}

}  // namespace

bool save(sqlite3* db, const std::string& key, const std::string& text, std::vector<SaveValue> values) {
  return queue().write(db, key, text, std::move(values));
}

void setRowsRead(const std::string& text, os::WriteQueue::RowsRead rows) { queue().setRowsRead(text, std::move(rows)); }

void setRowFinder(const std::string& text, os::WriteQueue::RowFinder finder) {
  queue().setRowFinder(text, std::move(finder));
}

SaveBatch::SaveBatch() { queue().beginBatch(); }

SaveBatch::~SaveBatch() { queue().endBatch(); }

void useSaveBusyWait(sqlite3* db, int othersMilliseconds) { os::WriteQueue::useShortBusyWait(db, othersMilliseconds); }

int64_t busyWaitMilliseconds() { return os::WriteQueue::busyWaitMilliseconds(); }

bool makeKeptSaves(sqlite3* db, const std::string& path, int waitMilliseconds) {
  std::string schema;
  for (const os::DatabaseTable& table : users_schema::tables()) {
    schema += os::createTableStatement(table, table.columns.size()) + ";";
  }
  // Every statement saved through the queue, declared by its owner: the saves read back are of these alone. One line
  // an owner (a new save statement is a line of its owner's table). A changed statement keeps its old text declared
  // beside the new one, with its ranges and key: what an earlier release left waiting is made after an update.
  queue().declare(Config::keptSaves());
  queue().declare(PlayerProfile::keptSaves());
  queue().declare(Statistics::keptSaves());
  queue().declare(AppGlobals::importKeptSaves());
  queue().keepIn(os::appendingPathComponent(os::deletingLastPathComponent(path), kWaitingSavesFile), schema);
  queue().makeKeptWrites(db, waitMilliseconds);
  return queue().keptCount() == 0;
}

size_t keptSaveCount() { return queue().keptCount(); }

void retryKeptSaves() { queue().retry(); }

void finishSaves(sqlite3* db) { queue().finish(db); }

void saveOffMainThread() { queue().useThread(); }

void settleSaves() { queue().settle(); }

uint64_t failedSaves() { return queue().failures(); }

void afterSaves(uint64_t failedBefore, std::function<void(bool made)> then) {
  queue().afterWrites([failedBefore, then = std::move(then)](bool noneKept) {
    then(noneKept && queue().failures() == failedBefore);
  });
}

void saveOnMainThread() { queue().useCallerThread(); }

}  // namespace sql
