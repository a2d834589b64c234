// A start that cannot open users.db for a cause from outside the game: the data folder's lock lost between the
// start's taking of the folder and the open (in the very moment SQLite opens the file, or before the start), or no
// descriptor left. The start ends there (never an assertion), the player is told why in their language, the cause is
// logged, and nothing changes in the folder held or in the one now at its path. Each start runs in a child process
// that takes the folder's lock as the game does (the lock goes with it) and writes what went wrong to a report.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Classes/GameData/StartRefusal.h"
#include "os/foundation/DataFolder.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "os/foundation/UserDefaults.h"
#include "os/foundation/Utf8.h"
#include "tests/Classes/GameData/GameDataFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FolderShapes.h"
#include "tests/support/TestEnvironment.h"

namespace gamedata_test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kRussian = 8;

class StartRefusal : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    for (const char* language : {"en", "ru"}) {
      const std::string folder = bundleFile(std::string(language) + ".lproj");
      fs::create_directories(folder);
      fs::copy_file(std::string(VARDLE_BUNDLE_DIR) + "/" + language + ".lproj/Localizable.strings",
                    folder + "/Localizable.strings", fs::copy_options::overwrite_existing);
    }
  }
};

// The game's start: whether it went on; an assertion it failed is put in `wrong`.
bool startCaught(AppGlobals* globals, std::string& wrong) {
  try {
    return globals->startUp();
  } catch (const std::exception& e) {
    wrong += std::string("the start failed an assertion: ") + e.what() + "\n";
    return true;
  }
}

// Every descriptor this process may still open, taken (its limit lowered first), and given back.
class DescriptorsUsedUp {
 public:
  void takeAll() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
  }
  bool any() const { return !taken_.empty(); }
  void giveBack() {
    for (int fd : taken_) ::close(fd);
    taken_.clear();
  }

 private:
  std::vector<int> taken_;
};

// What happens to the data folder, and when.
struct Case {
  const char* what;
  bool atTheOpen;  // in the moment SQLite opens users.db; else before the start
  int32_t language;
  std::function<void(const std::string& folder, DescriptorsUsedUp& descriptors)> happen;
  const char* heldSuffix;  // the folder held afterwards: its path with this added; nullptr when it is gone
  std::string told;        // the player's words, the saved games' path as "%@"
  const char* logged;      // in the log line of the start's end
};

const std::string kInUse =
    "Your saved games (%@) are being used by another program. Close that program, then start the game again.";
const std::string kInUseRussian =
    "Ваши сохранения (%@) сейчас использует другая программа. Закройте её, а затем снова запустите игру.";
const std::string kCannotOpen =
    "Your saved games (%@) cannot be opened just now. Nothing in them was changed. Start the game again, and if this "
    "happens again, make sure the game can read and write them.";
const std::string kCannotOpenRussian =
    "Ваши сохранения (%@) сейчас не удаётся открыть. В них ничего не изменено. Снова запустите игру, а если это "
    "повторится, проверьте, что игра может их читать и записывать.";
constexpr const char* kLost = "users.db is not opened: the data folder's lock was lost since the start took it";

void removeLock(const std::string& folder) { fs::remove(folder + "/" + os::kDataFolderLockName); }

const Case kCases[] = {
    {"its lock removed", true, 0, [](const std::string& folder, DescriptorsUsedUp&) { removeLock(folder); }, "",
     kInUse, kLost},
    {"its lock replaced by another file", true, kRussian,
     [](const std::string& folder, DescriptorsUsedUp&) {
       removeLock(folder);
       std::ofstream(folder + "/" + os::kDataFolderLockName) << "another\n";
     },
     "", kInUseRussian, kLost},
    {"renamed away, another folder with a users.db in its place", true, 0,
     [](const std::string& folder, DescriptorsUsedUp&) {
       fs::rename(folder, folder + "-moved");
       fs::create_directories(folder);
       fs::copy_file(folder + "-moved/users.db", folder + "/users.db");
     },
     "-moved", kInUse, kLost},
    {"removed with everything in it", true, 0,
     [](const std::string& folder, DescriptorsUsedUp&) { fs::remove_all(folder); }, nullptr, kInUse, kLost},
    {"removed with everything in it, before the start", false, 0,
     [](const std::string& folder, DescriptorsUsedUp&) { fs::remove_all(folder); }, nullptr, kInUse, kLost},
    {"renamed away before the start", false, 0,
     [](const std::string& folder, DescriptorsUsedUp&) { fs::rename(folder, folder + "-moved"); }, "-moved", kInUse,
     kLost},
    {"no descriptor left", true, 0,
     [](const std::string&, DescriptorsUsedUp& descriptors) { descriptors.takeAll(); }, "", kCannotOpen,
     "users.db cannot be opened (unable to open database file: Too many open files)"},
    {"no descriptor left, in Russian", true, kRussian,
     [](const std::string&, DescriptorsUsedUp& descriptors) { descriptors.takeAll(); }, "", kCannotOpenRussian,
     "users.db cannot be opened"},
};

std::string replacePath(std::string text, const std::string& path) {
  text.replace(text.find("%@"), 2, path);
  return text;
}

TEST_F(StartRefusal, UsersDatabaseNotOpenedForACauseFromOutsideEndsTheStartAndTouchesNothing) {
  vardle::test::TempDir dir;
  int index = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Saved games played once, in the player's language.
    const std::string folder = dir.str() + "/data" + std::to_string(index++);
    const std::string report = folder + ".report";
    fs::create_directories(folder);
    os::setDocumentsDirectory(folder);
    AppGlobals* played = restart();
    ASSERT_NE(played->usersDB(), nullptr);
    played->setCurrentLanguage(c.language);
    AppGlobals::purgeSharedAppGlobals();
    const std::string users = folder + "/users.db";

    const int status = vardle::test::inChild([&] {
      std::string wrong;
      auto expect = [&](bool holds, const std::string& what) {
        if (!holds) wrong += what + "\n";
      };
      int64_t holder = 0;
      expect(os::lockDocumentsDirectory(holder) == os::FolderLock::Taken, "the folder was not taken");
      const std::string held = c.heldSuffix ? folder + c.heldSuffix : "";
      DescriptorsUsedUp descriptors;
      std::map<std::string, std::string> heldBefore, atPathBefore;
      bool atPath = true;  // whether a folder is at its path once it happened
      auto happen = [&] {
        c.happen(folder, descriptors);
        // Given back for the look at the folders, and taken again where the case uses them up.
        const bool usedUp = descriptors.any();
        descriptors.giveBack();
        if (!held.empty()) heldBefore = vardle::test::folderSnapshot(held);
        atPathBefore = vardle::test::folderSnapshot(folder);
        atPath = fs::exists(folder);
        if (usedUp) descriptors.takeAll();
      };
      bool happened = false;
      if (c.atTheOpen) {
        os::setDatabaseOpenHook([&](const std::string& name) {
          if (happened || !name.ends_with("/users.db") || name.starts_with(bundleFile(""))) return;
          happened = true;
          happen();
        });
      } else {
        happened = true;
        happen();
      }
      vardle::test::LogCapture log;
      AppGlobals* globals = AppGlobals::sharedAppGlobals();
      const bool started = startCaught(globals, wrong);
      descriptors.giveBack();
      os::setDatabaseOpenHook(nullptr);
      expect(happened, "users.db was never opened");
      expect(!started, "the start went on");
      expect(globals->usersDB() == nullptr, "users.db is open");
      expect(globals->usersDatabaseInUse() == replacePath(c.told, users),
             "the player was told \"" + globals->usersDatabaseInUse() + "\"");
      expect(std::any_of(log.lines().begin(), log.lines().end(),
                         [&](const std::string& line) {
                           return line.find(c.logged) != std::string::npos &&
                                  line.find("the start ends, the saved games are left as they are") !=
                                      std::string::npos;
                         }),
             std::string("no log line names the cause \"") + c.logged + "\"");
      AppGlobals::purgeSharedAppGlobals();
      if (!held.empty()) expect(vardle::test::folderSnapshot(held) == heldBefore, "the folder held was changed");
      expect(vardle::test::folderSnapshot(folder) == atPathBefore, "the folder at its path was changed");
      expect(atPath || !fs::exists(folder), "a folder was made at its path");
      std::ofstream(report) << wrong;
      return wrong.empty();
    });
    std::string wrong;
    os::readFile(report, wrong);
    EXPECT_EQ(status, 0) << wrong;
  }
}

// The bundle's own puzzle database: missing from it is what cannot happen to the game as installed (the assertion);
// no descriptor left for it is a cause from outside, which ends the start as users.db's does.
TEST_F(StartRefusal, TheBundlesOwnDatabaseMissingIsAnAssertionNoDescriptorForItEndsTheStart) {
  start();
  AppGlobals::purgeSharedAppGlobals();
  const std::string report = bundleFile("report");
  const int status = vardle::test::inChild([&] {
    std::string wrong;
    DescriptorsUsedUp descriptors;
    os::setDatabaseOpenHook([&](const std::string& name) {
      if (name.ends_with("/puzzles.db") && !descriptors.any()) descriptors.takeAll();
    });
    vardle::test::LogCapture log;
    AppGlobals* globals = AppGlobals::sharedAppGlobals();
    const bool started = startCaught(globals, wrong);
    descriptors.giveBack();
    os::setDatabaseOpenHook(nullptr);
    if (started) wrong += "the start went on\n";
    if (globals->usersDatabaseInUse() != replacePath(kCannotOpen, docs("users.db"))) {
      wrong += "the player was told \"" + globals->usersDatabaseInUse() + "\"\n";
    }
    if (!log.contains("the game's puzzles.db cannot be opened (unable to open database file: Too many open files): "
                      "the start ends")) {
      wrong += "no log line names the cause\n";
    }
    std::ofstream(report) << wrong;
    return wrong.empty();
  });
  std::string wrong;
  os::readFile(report, wrong);
  EXPECT_EQ(status, 0) << wrong;

  std::filesystem::remove(bundleFile("puzzles.db"));
  try {
    restart();
    ADD_FAILURE() << "the start went on without the bundle's puzzle database";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Failed to open levels database with message 'unable to open database file'."),
              std::string::npos)
        << e.what();
  }
}

// Runs `step` in a child process whose locale's variables are `values` alone (as inChildWithEnvironment): the test
// program's own environment never changes while threads run.
int withLocale(std::initializer_list<std::pair<const char*, const char*>> values, const std::function<bool()>& step) {
  return vardle::test::inChild([&] {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name);
    for (const auto& [name, value] : values) ::setenv(name, value, 1);
    return step();
  });
}

TEST(RefusalLanguage, ALocaleNamesTheGamesLanguageWhereItHasOne) {
  const std::pair<const char*, std::optional<int32_t>> cases[] = {
      {"ru_RU.UTF-8", 8}, {"en_GB", 0},      {"ja_JP.eucJP@x", 10}, {"zh_CN.UTF-8", 2}, {"zh_TW.UTF-8", 3},
      {"zh_HK", 3},       {"zh-Hant", 3},    {"zh_SG", 2},          {"pt_PT", 15},      {"pt_BR.UTF-8", 15},
      {"fil_PH", 11},     {"tl_PH", 11},     {"id_ID", 18},         {"ms_MY", 12},      {"th_TH", 13},
      {"TR_tr", 17},      {"sv_SE", std::nullopt}, {"C", std::nullopt}, {"", std::nullopt}, {"english", std::nullopt}};
  for (const auto& [locale, code] : cases) EXPECT_EQ(start_refusal::languageOfLocale(locale), code) << locale;
}

// As the C library reads them: LC_ALL before LC_MESSAGES before LANG, and LANGUAGE's list first, unless the locale
// is C.
TEST(RefusalLanguage, TheSystemsLanguageIsTheLocalesTheCLibraryReads) {
  struct Case {
    std::initializer_list<std::pair<const char*, const char*>> environment;
    std::optional<int32_t> language;
  };
  const Case cases[] = {
      {{{"LANG", "ru_RU.UTF-8"}}, 8},
      {{{"LC_ALL", "ja_JP.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "ru_RU.UTF-8"}}, 10},
      {{{"LC_MESSAGES", "de_DE.UTF-8"}, {"LANG", "fr_FR.UTF-8"}}, 6},
      {{{"LANGUAGE", "sv:ko:en"}, {"LANG", "en_US.UTF-8"}}, 9},
      {{{"LANGUAGE", "ko"}, {"LANG", "C.UTF-8"}}, std::nullopt},
      {{{"LANG", "sv_SE.UTF-8"}}, std::nullopt},
      {{}, std::nullopt},
  };
  int index = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(withLocale(c.environment, [&] { return start_refusal::systemLanguage() == c.language; }), 0)
        << "case " << index++;
  }
}

// The data folder may be another game's: its user defaults are read for the language they keep and nothing more. A
// file that keeps none, is damaged, or is no regular file leaves the system's language; nothing in the folder
// changes (a damaged file is not kept aside), and a pipe in the file's place is not waited on.
TEST(RefusalLanguage, TheDataFolderIsOnlyReadForTheLanguageItsSettingsKeep) {
  vardle::test::TempDir dir;
  constexpr int32_t kJapanese = 10;
  const std::string kept = dir.str() + "/kept.plist";
  ASSERT_TRUE(os::writePropertyList(os::Value::dictionary({{"interface_language", os::Value(int64_t{kRussian})}}),
                                    kept));
  struct Case {
    const char* what;
    std::function<void(const std::string& file)> make;
    int32_t language;
  };
  auto defaults = [](os::Value value) {
    return [value](const std::string& file) {
      ASSERT_TRUE(os::writePropertyList(os::Value::dictionary({{"interface_language", value}}), file));
    };
  };
  const Case cases[] = {
      {"Russian kept", [&](const std::string& file) { fs::copy_file(kept, file); }, kRussian},
      {"a code of no language", defaults(os::Value(int64_t{1})), kJapanese},
      {"a code past the languages", defaults(os::Value(int64_t{99})), kJapanese},
      {"the code as a text", defaults(os::Value(std::string("8"))), kJapanese},
      {"damaged", [](const std::string& file) { std::ofstream(file) << "<?xml version=\"1.0\"?><plist><dict><key>"; },
       kJapanese},
      {"a pipe", [](const std::string& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, kJapanese},
      {"a link to Russian", [&](const std::string& file) { fs::create_symlink(kept, file); }, kJapanese},
      {"none", [](const std::string&) {}, kJapanese},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir.str() + "/data" + std::to_string(index++);
    fs::create_directories(folder);
    c.make(folder + "/" + os::UserDefaults::kFileName);
    const auto before = vardle::test::folderSnapshot(folder);
    // In a child process, bounded: a read that waited on the pipe would wait for good.
    EXPECT_EQ(withLocale({{"LANG", "ja_JP.UTF-8"}},
                         [&] { return start_refusal::languageBeforeTheStart(folder) == c.language; }),
              0);
    EXPECT_EQ(vardle::test::folderSnapshot(folder), before);
  }
  EXPECT_EQ(withLocale({{"LANG", "ja_JP.UTF-8"}},
                       [&] { return start_refusal::languageBeforeTheStart(dir.str() + "/no-such-folder") == kJapanese; }),
            0);
  EXPECT_FALSE(fs::exists(dir.str() + "/no-such-folder"));
  EXPECT_EQ(withLocale({{"LANG", "C"}}, [&] { return start_refusal::languageBeforeTheStart(dir.str() + "/data7") == 0; }),
            0);
}

// A path too long for the alert is shortened in its middle by whole characters, keeping as much of its start and
// its end as the alert shows whole; a byte that is no character's is one of its own, read within the path.
TEST(RefusalPath, ALongPathIsShortenedInItsMiddleByWholeCharactersAsLittleAsTheAlertNeeds) {
  std::string ideographs;
  for (int i = 0; i < 100; ++i) ideographs += "\u65e5\u672c";
  const std::string valid = "/a/" + std::string(200, 'x') + "\u00e9\u00e9" + ideographs + "/end";
  const std::string invalid = "/a/\xe6\x97" + ideographs + "\xff\xc3/" + std::string(300, 'y') + "\xf0\x9f/end\xe6";
  for (const std::string& path : {valid, invalid}) {
    SCOPED_TRACE(path.size());
    os::FolderRefusal refusal;
    refusal.kind = os::FolderRefusal::Kind::NotBundle;
    refusal.folder = path;
    EXPECT_EQ(start_refusal::toldOfRefusal(refusal, [](const start_refusal::Told&) { return true; }).message,
              start_refusal::toldOfRefusal(refusal).message);
    EXPECT_NE(start_refusal::toldOfRefusal(refusal).message.find(path), std::string::npos);

    // The alert shows at most 300 bytes whole: the longest message it takes.
    size_t longestTaken = 0;
    const start_refusal::Told told = start_refusal::toldOfRefusal(refusal, [&](const start_refusal::Told& t) {
      if (t.message.size() <= 300) longestTaken = std::max(longestTaken, t.message.size());
      return t.message.size() <= 300;
    });
    EXPECT_EQ(told.message.size(), longestTaken);
    EXPECT_GT(told.message.size(), 290u) << "as little taken out as makes it whole";
    EXPECT_TRUE(told.message.starts_with("The game cannot start: /a/")) << told.message;
    const size_t ellipsis = told.message.find("\u2026");
    ASSERT_NE(ellipsis, std::string::npos) << told.message;
    EXPECT_GT(told.message.find(path.substr(path.size() - 4) + " does not hold the game's files"), ellipsis)
        << "its end kept: " << told.message;
    if (path == valid) {
      EXPECT_TRUE(os::isUtf8(told.message)) << "no character cut";
    }

    // Nothing shows whole: the path is "…" alone.
    EXPECT_EQ(start_refusal::toldOfRefusal(refusal, [](const start_refusal::Told&) { return false; }).message,
              "The game cannot start: \u2026 does not hold the game's files, or holds only some of them. Nothing was "
              "changed.");
  }
}

}  // namespace
}  // namespace gamedata_test
