// Every file of the player's kept aside as damaged is told, in one notice that says what it held: at start when the
// menu asks for its notices, and while the game runs as soon as the file is moved.

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/UserDefaults.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

using KeptAsideNotice = GameDataTest;

// The fixture's bundle has none of these texts: each shows as its id.
std::string notice(const std::string& words) {
  return "save_notice_title|save_notice_reset" + (words.empty() ? "" : "\n\n" + words) + "|OK";
}

// Each damaged file the start reads is kept aside and told; before, only users.db was.
TEST_F(KeptAsideNotice, EachDamagedFileOfTheStartIsToldOnce) {
  struct Case {
    const char* what;
    std::vector<const char*> files;  // each filled with noise
    bool analysed;                   // users.db: the template with SQLite's statistics beside the game's tables
    std::vector<std::string> alerts;
  };
  const std::string repaired = "save_notice_title|save_notice_repaired|OK";
  const Case cases[] = {
      {"settings", {"UserDefaults.plist"}, false, {notice("menu_options")}},
      {"hints and puzzle", {"profiles.scfg"}, false, {notice("hints")}},
      {"users.db alone: its own notice, once", {"users.db"}, false, {notice("")}},
      {"users.db with the settings: one notice", {"users.db", "UserDefaults.plist"}, false, {notice("menu_options")}},
      {"users.db repaired: its own notice, once", {}, true, {repaired}},
      {"users.db repaired and the settings started again: each told as it went",
       {"UserDefaults.plist"},
       true,
       {notice("menu_options"), repaired}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppGlobals::purgeSharedAppGlobals();
    std::filesystem::remove(docs("users.db"));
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

}  // namespace
}  // namespace gamedata_test
