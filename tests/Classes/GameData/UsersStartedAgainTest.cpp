// users.db started again from the template where the player had saved games: missing from a folder this version
// saved, or damaged with no room to put the new file in place. What started again is told, and what was kept.

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Classes/GameData/PlayerProfile.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

namespace fs = std::filesystem;

using UsersStartedAgain = GameDataTest;

// The words of users.db started again, then what it kept: the sealed hints and the language.
const std::string kStartedAgainWords =
    "menu_statistics\nsave_notice_word_place\nsave_notice_word_settings\n\nsave_notice_kept_hints\n"
    "save_notice_kept_language";

// While one lives, no file of the process grows past `bytes` (a write past it fails, as on a full disk): users.db
// from the template cannot be written, the small files of the start can.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
  void (*previous_)(int) = nullptr;
};

// users.db gone from saved games this version saved (version.dat says so, and it is written only once users.db
// holds this version's rows) was removed since: told as started again, with what it kept, once. Gone from a new
// folder, or from an older version's, nothing of the player's started again, and nothing is told.
TEST_F(UsersStartedAgain, AUsersDatabaseMissingFromThisVersionsSavedGamesIsToldWithWhatStartedAgain) {
  start()->setCurrentLanguage(0);
  const std::vector<uint8_t> thisVersion = readDocs("version.dat");
  ASSERT_EQ(thisVersion.size(), 4u) << "the first start marks the saved games this version's";
  ASSERT_FALSE(readDocs("profiles.scfg").empty()) << "the hints are sealed";
  struct Case {
    const char* what;
    std::function<void()> folder;
    std::vector<std::string> alerts;
  };
  const Case cases[] = {
      {"this version's saved games", [] {},
       {"save_notice_title|save_notice_reset_missing\n\n" + kStartedAgainWords + "|OK"}},
      {"no version mark: a new folder", [this] { fs::remove(docs("version.dat")); }, {}},
      {"an older version's saved games", [this] { writeDocs("version.dat", words({0x01000000})); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppGlobals::purgeSharedAppGlobals();
    writeDocs("version.dat", thisVersion);
    fs::remove(docs("users.db"));
    c.folder();
    services_.alerts.clear();
    start()->showDatabaseNotices();
    EXPECT_EQ(services_.alerts, c.alerts);
    // Told once: the next start has users.db again, and nothing owed.
    AppGlobals::purgeSharedAppGlobals();
    services_.alerts.clear();
    start()->showDatabaseNotices();
    EXPECT_EQ(services_.alerts, std::vector<std::string>{});
  }
}

// users.db damaged, and no room for the template: the game plays from the template as it is, taking the sealed hints
// and the language, and the seal keeps the hints for the next start. They are told as kept, not as started again.
TEST_F(UsersStartedAgain, ADamagedUsersDatabaseNotPutInPlaceOnAFullDiskTellsTheSealedHintsAsKept) {
  AppGlobals* played = start();
  played->setCurrentLanguage(0);
  played->currentProfile()->setHintPoint(7);
  played->currentProfile()->updateDatabase();
  AppGlobals::purgeSharedAppGlobals();
  writeDocs("users.db", std::vector<uint8_t>(5000, 0x5A));
  const auto templateSize = static_cast<rlim_t>(fs::file_size(bundleFile("users.db")));
  ASSERT_GT(templateSize, 5000u);
  AppGlobals* globals = nullptr;
  {
    FileSizeLimit full(templateSize - 1);
    globals = start();
  }
  ASSERT_FALSE(fs::exists(docs("users.db"))) << "nothing put in place";
  ASSERT_TRUE(fs::exists(docs("users.db.damaged")));
  EXPECT_EQ(globals->currentProfile()->hintPoint(), 7u);
  globals->showDatabaseNotices();
  EXPECT_EQ(services_.alerts,
            (std::vector<std::string>{
                "save_notice_title|save_notice_reset\n\n" + kStartedAgainWords + "\n\nsave_notice_kept|OK",
                "save_notice_title|save_notice_readonly|OK"}));

  // The next start has room: the hints the seal kept are the player's again.
  AppGlobals::purgeSharedAppGlobals();
  EXPECT_EQ(start()->currentProfile()->hintPoint(), 7u);
}

}  // namespace
}  // namespace gamedata_test
