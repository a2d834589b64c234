// Every file of the player's kept aside as damaged is told, in one notice that says what it held: at start when the
// menu asks for its notices, and while the game runs as soon as the file is moved.

#include <cerrno>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Classes/GameData/KeptAsideNotice.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/UserDefaults.h"
#include "os/services/cloud/CloudContainer.h"
#include "os/services/gameservice/GameService.h"
#include "tests/support/FolderShapes.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

using KeptAsideNotice = GameDataTest;

// The fixture's bundle has none of these texts: each shows as its id. A notice: what became of the damaged data,
// the player's words for what it held, where it is now.
std::string notice(const std::string& words, const std::string& text = "save_notice_reset",
                   const std::string& end = "save_notice_kept") {
  return "save_notice_title|" + text + "\n\n" + words + "\n\n" + end + "|OK";
}
const std::string kGames = "save_notice_saved_games";  // users.db's words
// users.db started again from the template: what started again (the hints sealed elsewhere not among it), a line
// each, then what it kept: the sealed hints, and the language where the user defaults that hold it were sound.
const std::string kGamesAgain = "menu_statistics\nsave_notice_word_place\nsave_notice_word_settings\n\n"
                                "save_notice_kept_hints";
const std::string kLeftNoRoom = "save_notice_no_room\nsave_notice_every_start";

// Each damaged file the start reads is kept aside and told; before, only users.db was.
TEST_F(KeptAsideNotice, EachDamagedFileOfTheStartIsToldOnce) {
  struct Case {
    const char* what;
    std::vector<const char*> files;  // each filled with noise
    bool analysed;                   // users.db: the template with SQLite's statistics beside the game's tables
    std::vector<std::string> alerts;
  };
  const std::string repaired = notice(kGames, "save_notice_repaired");
  const Case cases[] = {
      {"settings", {"UserDefaults.plist"}, false, {notice("menu_options")}},
      {"hints and puzzle", {"profiles.scfg"}, false, {notice("hints")}},
      {"users.db alone: one notice, once", {"users.db"}, false, {notice(kGamesAgain + "\nsave_notice_kept_language")}},
      {"users.db with the settings: one notice", {"users.db", "UserDefaults.plist"}, false,
       {notice("menu_options\n" + kGamesAgain)}},
      {"users.db repaired: its own notice, once", {}, true, {repaired}},
      {"users.db repaired and the settings started again: each told as it went",
       {"UserDefaults.plist"},
       true,
       {notice("menu_options"), repaired}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppGlobals::purgeSharedAppGlobals();
    // A new folder each time: users.db gone from saved games of this version would be told as missing.
    for (const char* name : {"users.db", "version.dat"}) std::filesystem::remove(docs(name));
    for (const char* file : c.files) writeDocs(file, std::vector<uint8_t>(5000, 0x5A));
    if (c.analysed) {
      std::filesystem::copy_file(bundleFile("users.db"), docs("users.db"));
      execUsers("ANALYZE");
    }
    os::UserDefaults::resetStandardUserDefaults();
    services_.alerts.clear();
    AppGlobals* globals = start();
    EXPECT_TRUE(services_.alerts.empty()) << "told when the menu asks, not before";
    globals->showDatabaseNotices();
    globals->showDatabaseNotices();
    EXPECT_EQ(services_.alerts, c.alerts);
    if (c.analysed) {
      EXPECT_TRUE(os::fileExists(docs("users.db.damaged")));
    }
    for (const char* file : c.files) EXPECT_TRUE(os::fileExists(docs(file) + ".damaged")) << file;
    for (const auto& entry : std::filesystem::directory_iterator(docs(""))) {
      if (entry.path().filename().string().find(".damaged") != std::string::npos) std::filesystem::remove(entry);
    }
  }
}

// While the game runs, cloud documents found damaged on a worker thread are told over the menu, in one notice for
// those kept aside together; files of the game's own workings (a lock, a log) are only logged.
TEST_F(KeptAsideNotice, FilesKeptAsideWhileRunningAreToldOnTheMainQueue) {
  AppGlobals* globals = start();
  globals->showDatabaseNotices();
  ASSERT_TRUE(services_.alerts.empty());
  const std::string cloud = docs("cloud");
  std::filesystem::create_directories(cloud);
  for (const char* name : {"vdms_statistics.dat", "vdms_multiplayer_ann.dat", ".vardle-container.lock"}) {
    writeDocs(std::string("cloud/") + name, {1, 2, 3});
  }
  std::thread reader([&] {
    os::keepAside(cloud + "/vdms_statistics.dat");
    os::keepAside(cloud + "/vdms_multiplayer_ann.dat");
  });
  reader.join();
  EXPECT_TRUE(services_.alerts.empty()) << "alerts belong to the main thread";
  os::MainQueue::shared().drain();
  EXPECT_EQ(services_.alerts, std::vector<std::string>{notice("menu_statistics\nmenu_multiplayer")});

  os::keepAside(cloud + "/.vardle-container.lock");
  os::MainQueue::shared().drain();
  EXPECT_EQ(services_.alerts.size(), 1u) << "a lock is nothing of the player's";
  EXPECT_TRUE(os::keptAsideFiles().empty());
}

// A damaged best-moves file is named by what it held, its pack's records in its mode, not by the statistics that are
// rebuilt from it; any other file keeps its own words, and a file outside the player's folders has none.
TEST_F(KeptAsideNotice, ABestMovesFileIsNamedByItsPacksRecords) {
  auto localized = [](const std::string& textId) {
    if (textId == "save_notice_pack_records") return std::string("%2$@ records of %1$@");
    if (textId == "save_notice_mode_records") return std::string("old %@ records");
    return "[" + textId + "]";
  };
  ScratchDir elsewhere;
  const struct {
    std::string path;
    std::optional<std::string> words;
  } cases[] = {
      {docs("relax00.mvs"), "[menu_stat_relax] records of [pack_name_beginner]"},
      {docs("relax03.mvs"), "[menu_stat_relax] records of [pack_name_expert]"},
      {docs("challenge01.mvs"), "[menu_stat_challenge] records of [pack_name_intermediate]"},
      {docs("challenge05.mvs"), "[menu_stat_challenge] records of [pack_name_starter_pack]"},
      {docs("daily00.mvs"), "[save_notice_daily_records]"},
      {docs("relax.mvs"), "old [menu_stat_relax] records"},
      {docs("challenge.mvs"), "old [menu_stat_challenge] records"},
      // No pack of the game's: the statistics, as before.
      {docs("relax06.mvs"), "[menu_statistics]"},
      {docs("relax00.mvs.bak"), "[menu_statistics]"},
      {docs("vdms_statistics.dat"), "[menu_statistics]"},
      {docs("profiles.scfg"), "[hints]"},
      {elsewhere.str() + "/relax00.mvs", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(keptAsideWords(c.path, localized), c.words);
  }
}

// Each notice says where the damaged file is: the data folder, the cloud folder, or nowhere (every name a damaged
// copy may take is in use: the file is written over, or left in place and nothing saved over it). A file outside
// both folders (the start lock in the runtime folder) is nothing of the player's, and is not told.
TEST_F(KeptAsideNotice, EachNoticeSaysWhereTheDamagedFileIs) {
  ScratchDir cloud;
  ScratchDir runtime;
  struct Case {
    const char* what;
    std::vector<std::string> files;  // each filled with noise and kept aside as the reader does
    int taken;                       // of each file, damaged copies kept already
    std::vector<std::string> alerts;
    int renameError = 0;  // what a move aside fails with, if anything
  };
  const std::string cloudDoc = cloud.str() + "/Documents/vdms_statistics.dat";
  const Case cases[] = {
      {"settings, in the data folder", {docs("UserDefaults.plist")}, 0, {notice("menu_options")}},
      {"a cloud document, in the cloud folder", {cloudDoc}, 0,
       {notice("menu_statistics", "save_notice_reset_cloud", "save_notice_kept_cloud")}},
      {"settings, twenty copies kept already", {docs("UserDefaults.plist")}, os::kMaxKeptAside,
       {notice("menu_options", "save_notice_reset", "save_notice_no_room")}},
      {"settings, not kept for another reason", {docs("UserDefaults.plist")}, 0,
       {notice("menu_options", "save_notice_reset", "save_notice_not_kept")}, EACCES},
      {"a cloud document, twenty copies kept already", {cloudDoc}, os::kMaxKeptAside,
       {notice("menu_statistics", "save_notice_reset_cloud", "save_notice_no_room")}},
      {"the start lock of the runtime folder", {runtime.str() + "/.vardle-start.lock"}, 0, {}},
      {"a preview the list draws again", {docs("thumbs/th00000001.png")}, 0, {}},
      {"both folders at once",
       {docs("profiles.scfg"), cloudDoc},
       0,
       {notice("hints"), notice("menu_statistics", "save_notice_reset_cloud", "save_notice_kept_cloud")}},
  };
  AppGlobals* globals = start();
  globals->showDatabaseNotices();
  os::CloudContainer::setRoot(cloud.str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    services_.alerts.clear();
    for (const std::string& file : c.files) {
      std::filesystem::remove_all(file);
      for (int n = 1; n <= os::kMaxKeptAside; ++n) std::filesystem::remove_all(vardle::test::keptName(file, n));
      std::filesystem::create_directories(std::filesystem::path(file).parent_path());
      std::ofstream(file) << "noise";
      vardle::test::takeEveryKeptName(file, c.taken);
    }
    os::forceRenameNoReplaceError(c.renameError);
    for (const std::string& file : c.files) os::keepAside(file);
    os::forceRenameNoReplaceError(0);
    os::MainQueue::shared().drain();
    EXPECT_EQ(services_.alerts, c.alerts);
  }
  os::CloudContainer::setRoot("");
}

// A damaged users.db that cannot be kept aside is not told as kept: the game plays from the template and saves
// nothing over it, and says that, not that its data folder cannot be written.
TEST_F(KeptAsideNotice, ADamagedDatabaseThatCannotBeKeptIsToldSo) {
  writeDocs("users.db", std::vector<uint8_t>(5000, 0x5A));
  vardle::test::takeEveryKeptName(docs("users.db"), os::kMaxKeptAside);
  AppGlobals* globals = start();
  globals->showDatabaseNotices();
  EXPECT_EQ(services_.alerts, std::vector<std::string>{notice(kGames, "save_notice_unsaved", kLeftNoRoom)})
      << "left as it is, not started again";
  EXPECT_EQ(readDocs("users.db"), std::vector<uint8_t>(5000, 0x5A)) << "left whole";
}

// A repaired store whose repair could not keep every row says what it left out: other players' rows only, some of
// the player's own as well, or rows the file no longer held.
TEST_F(KeptAsideNotice, ARepairThatLeftRowsOutSaysWhat) {
  const struct {
    os::LeftOut leftOut;
    const char* text;
    std::string end = "save_notice_kept";
  } cases[] = {{os::LeftOut::Nothing, "save_notice_repaired"},
               {os::LeftOut::OthersRows, "save_notice_repaired_others"},
               {os::LeftOut::OwnRows, "save_notice_repaired_part"},
               // Everything the file held was kept: what it no longer held is told by the rows made again.
               {os::LeftOut::MissingRows, "save_notice_repaired_missing",
                "save_notice_repaired_missing_rest\n\nsave_notice_kept"}};
  AppGlobals* globals = start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    services_.alerts.clear();
    os::recordKeptAside(docs(os::GameService::kStoreFileName), docs("gameservice.db.damaged"));
    os::markKeptAsideRepaired(docs("gameservice.db.damaged"), c.leftOut);
    globals->showDatabaseNotices();
    EXPECT_EQ(services_.alerts, std::vector<std::string>{notice("save_notice_game_service", c.text, c.end)});
  }
}

// A damaged leaderboard store that cannot be kept aside is left in its place and not used this run: told once, as a
// file the game does not save over, never as one started again.
TEST_F(KeptAsideNotice, ADamagedStoreLeftInPlaceIsToldAsUnsaved) {
  const std::string store = docs(os::GameService::kStoreFileName);
  writeDocs(os::GameService::kStoreFileName, std::vector<uint8_t>(5000, 0x5A));
  vardle::test::takeEveryKeptName(store, os::kMaxKeptAside);
  AppGlobals* globals = start();
  os::GameService& service = os::GameService::shared();
  service.closeStore();
  service.setIdentity("ann", "Ann", "");
  EXPECT_FALSE(service.reportScore("rank", 5));
  globals->showDatabaseNotices();
  EXPECT_EQ(services_.alerts,
            std::vector<std::string>{notice("save_notice_game_service", "save_notice_unsaved", kLeftNoRoom)});
  services_.alerts.clear();
  EXPECT_FALSE(service.reportScore("rank", 6));
  os::MainQueue::shared().drain();
  EXPECT_TRUE(services_.alerts.empty());
  EXPECT_EQ(readDocs(os::GameService::kStoreFileName), std::vector<uint8_t>(5000, 0x5A)) << "left whole";
  service.closeStore();
  service.setIdentity("", "", "");
}

}  // namespace
}  // namespace gamedata_test
