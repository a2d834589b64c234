#pragma once
// A temporary documents folder and a small fixture bundle (puzzle database, users.db template built from
// resources/users.sql, information property list, pack lists, minimum-move files and two language bundles), with
// the game state started over them and recording stand-ins for the services of other subsystems.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/AppGlobalsServices.h"
#include "Classes/GameData/SecureConfigStore.h"
#include "os/foundation/Object.h"
#include "os/foundation/OwedNotices.h"
#include "os/foundation/Value.h"
#include "tests/support/TestEnvironment.h"

namespace gamedata_test {

struct RecordingServices : AppGlobalsServices {
  std::vector<std::string> preloaded, played, alerts, shares;
  int deletions = 0;
  int resetsNoted = 0;
  int64_t dayCount = 0;
  double scale = 1;
  void preloadEffect(const std::string& file) override { preloaded.push_back(file); }
  void playEffect(const std::string& file) override { played.push_back(file); }
  void showAlert(const std::string& title, const std::string& message, const std::string& button) override {
    alerts.push_back(title + "|" + message + "|" + button);
  }
  // An alert recorded is one the player saw: what it tells is no longer owed once the ledger's write is done.
  void showWatchedAlert(const std::string& title, const std::string& message, const std::string& button,
                        std::function<void()> seen) override {
    showAlert(title, message, button);
    if (!seen) return;
    seen();
    os::finishForgettingToldNotices();
  }
  int64_t dailyLoginDayCount() override { return dayCount; }
  void shareFacebook(const std::string& title, const std::string& image, const std::string& url,
                     const std::string& description) override {
    shares.push_back(title + "|" + image + "|" + url + "|" + description);
  }
  void deleteStoredStatistics() override { ++deletions; }
  void statisticsWereReset() override { ++resetsNoted; }
  double contentScaleFactor() override { return scale; }
};

// Sealed files through the real store, with writes that can be made to fail.
struct FailingStore : SecureConfigStore {
  bool failWrites = false;
  int writes = 0;
  os::Value readConfig(const std::string& name) override;
  bool writeConfig(const os::Value& dictionary, const std::string& name) override;
  bool removeConfig(const std::string& name) override;
};

// Little-endian 32-bit words as bytes, and back.
std::vector<uint8_t> words(const std::vector<uint32_t>& values);
std::vector<uint32_t> wordsOf(const std::vector<uint8_t>& bytes);

// A temporary folder in memory (/dev/shm) where there is one, so that the many synced writes of the databases
// and sealed files stay fast; removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& str() const { return path_; }

 private:
  std::string path_;
};

class GameDataTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Drains the pool first: what the test left autoreleased goes while the game state it points into still exists.
  void TearDown() override;

  std::string docs(const std::string& name) const;
  std::string bundleFile(const std::string& name) const;
  void writeDocs(const std::string& name, const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> readDocs(const std::string& name) const;
  void setAppVersion(const std::string& version);

  // Statements on the fixture databases through a connection of their own.
  void execPuzzles(const std::string& sql);
  void execUsers(const std::string& sql);
  // One integer or text cell of a query on documents/users.db.
  int64_t queryUsersInt(const std::string& sql);
  std::string queryUsersText(const std::string& sql);
  std::vector<std::string> usersColumns(const std::string& table);

  // Installs the template as documents/users.db (or an old one made from `sql`).
  void installUsersDb(const std::string& sql);
  // Removes documents/users.db as a new folder lacks it, with the version mark: without the mark a start would find
  // users.db missing from saved games of this version, and tell it.
  void removeUsersDb();
  // The whole start-up of the game state, as the launch scene runs it.
  AppGlobals* start();
  // Ends the game state and starts it again over the same folders.
  AppGlobals* restart();

  // The pool a running game has around each event, for what the game state autoreleases.
  os::AutoreleasePool pool_;
  ScratchDir documents_;
  ScratchDir bundle_;
  RecordingServices services_;
  static const char* const kOldUsersSql;  // the oldest schema: config music/sound/theme, profiles without hslot
};

}  // namespace gamedata_test
