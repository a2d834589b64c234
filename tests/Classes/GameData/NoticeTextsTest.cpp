// What the player is told of damaged saved data, of saved games in use, and counts with their words, in the texts
// the game ships, checked in English and Russian: each notice names what was really started again (and nothing where
// nothing was lost), says where the damaged data is, or why it could not be kept and what to do; and it comes in
// the player's language even when the file that holds the language cannot be used.

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Classes/GameData/Statistics.h"
#include "Classes/GameData/TextFormat.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/foundation/UserDefaults.h"
#include "os/services/cloud/CloudContainer.h"
#include "tests/Classes/GameData/GameDataFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FolderShapes.h"

namespace gamedata_test {
namespace {

constexpr int32_t kRussian = 8;

class NoticeTexts : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    for (const char* language : {"en", "ru"}) {
      const std::string folder = bundleFile(std::string(language) + ".lproj");
      std::filesystem::create_directories(folder);
      std::filesystem::copy_file(std::string(VARDLE_BUNDLE_DIR) + "/" + language + ".lproj/Localizable.strings",
                                 folder + "/Localizable.strings", std::filesystem::copy_options::overwrite_existing);
    }
  }
  static std::string alert(const std::string& title, const std::string& message, const std::string& ok) {
    return title + "|" + message + "|" + ok;
  }
  int64_t keptLanguage() {
    os::UserDefaults::resetStandardUserDefaults();  // as the next start reads them
    return os::UserDefaults::standardUserDefaults()->integerForKey(AppGlobals::kLanguageDefaultsKey);
  }
};

// Files kept aside while the game runs, one at a time: the notice names only what that file held, and says that
// a damaged cloud copy lost nothing on this device.
TEST_F(NoticeTexts, EachNoticeNamesOnlyWhatWasStartedAgain) {
  ScratchDir cloud;
  struct Case {
    const char* what;
    std::string file;
    const char* english;
    const char* russian;
  };
  const Case cases[] = {
      {"the hints file", docs("profiles.scfg"),
       "Some of your saved data was damaged and has been started again:\n\nHints\n\n"
       "The damaged data was kept in the game's data folder.",
       "Часть ваших сохранённых данных была повреждена и начата заново:\n\nПодсказки\n\n"
       "Повреждённые данные оставлены в папке данных игры."},
      {"the daily reward's file", docs("retention.scfg"),
       "Some of your saved data was damaged and has been started again:\n\nDaily Reward\n\n"
       "The damaged data was kept in the game's data folder.",
       "Часть ваших сохранённых данных была повреждена и начата заново:\n\nЕжедневная награда\n\n"
       "Повреждённые данные оставлены в папке данных игры."},
      {"the match record's cloud copy", cloud.str() + "/Documents/vdms_multiplayer_ann.dat",
       "The cloud copy of some of your saved data was damaged. Nothing on this device was lost, and the cloud copy "
       "is saved again from it:\n\nMultiplayer\n\nThe damaged data was kept in the game's cloud folder.",
       "Облачная копия части ваших сохранённых данных была повреждена. На этом устройстве ничего не потеряно, и "
       "облачная копия сохраняется заново с него:\n\nМультиплеер\n\nПовреждённые данные оставлены в облачной папке "
       "игры."},
  };
  AppGlobals* globals = start();
  globals->showDatabaseNotices();
  os::CloudContainer::setRoot(cloud.str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int32_t language : {0, kRussian}) {
      globals->setCurrentLanguage(language);
      services_.alerts.clear();
      std::filesystem::create_directories(std::filesystem::path(c.file).parent_path());
      std::ofstream(c.file) << "noise";
      os::keepAside(c.file);
      os::MainQueue::shared().drain();
      EXPECT_EQ(services_.alerts, std::vector<std::string>{language == 0 ? alert("Saved Games", c.english, "OK")
                                                                         : alert("Сохранения", c.russian, "ОК")});
    }
  }
  os::CloudContainer::setRoot("");
}

// A damaged users.db whose every kept name is taken is left as it is: the game plays from the template in the
// language the player chose (kept in the user defaults, never written over by the template's), says why nothing
// could be kept and what to do, and says it again at every start until then. Once a name is free, the damaged file
// is kept and started again, still in that language.
TEST_F(NoticeTexts, TheLanguageIsKeptThroughAStartWhoseSavedGamesCannotBeKept) {
  start()->setCurrentLanguage(kRussian);
  AppGlobals::purgeSharedAppGlobals();
  os::UserDefaults::resetStandardUserDefaults();
  writeDocs("users.db", std::vector<uint8_t>(5000, 0x5A));
  vardle::test::takeEveryKeptName(docs("users.db"), os::kMaxKeptAside);
  const std::string leftAsItIs = alert(
      "Сохранения",
      "Часть ваших сохранённых данных повреждена и оставлена как есть. Играть можно, но поверх неё ничего не "
      "сохраняется, поэтому ваш прогресс в ней не сохранится:\n\nСтатистика, подсказки и настройки\n\n"
      "Повреждённые данные не удалось отложить в сторону: в " +
          os::documentsDirectory() +
          " уже хранится повреждённых копий: 20. Удалите там старые копии (их имена оканчиваются на .damaged, "
          ".damaged-2 и так далее), чтобы освободить место.\nЭто сообщение будет появляться при каждом запуске, пока "
          "повреждение остаётся.",
      "ОК");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "the first start" : "the next start: told again");
    services_.alerts.clear();
    AppGlobals* globals = run == 0 ? start() : restart();
    EXPECT_EQ(globals->getCurrentLanguage(), kRussian);
    globals->showDatabaseNotices();
    EXPECT_EQ(services_.alerts, std::vector<std::string>{leftAsItIs});
    EXPECT_EQ(keptLanguage(), kRussian);
    EXPECT_EQ(readDocs("users.db"), std::vector<uint8_t>(5000, 0x5A)) << "left whole";
  }

  std::filesystem::remove_all(vardle::test::keptName(docs("users.db"), os::kMaxKeptAside));
  services_.alerts.clear();
  AppGlobals* globals = restart();
  EXPECT_EQ(globals->getCurrentLanguage(), kRussian);
  globals->showDatabaseNotices();
  EXPECT_EQ(services_.alerts, std::vector<std::string>{alert(
                                  "Сохранения",
                                  "Часть ваших сохранённых данных была повреждена и начата заново:\n\nСтатистика\n"
                                  "Ваше место в наборах головоломок\nНастройки\n\nВаши подсказки сохранены.\n"
                                  "Выбранный вами язык сохранён.\n\nПовреждённые данные оставлены в папке данных игры.",
                                  "ОК")});
  EXPECT_EQ(queryUsersInt("SELECT language FROM config"), kRussian) << "the new row holds it again";
}

// Saved games another program holds at the start: the start ends saying so in the player's words and language,
// with the file's place and what to do, and nothing of SQLite's own (that is for the log).
TEST_F(NoticeTexts, SavedGamesInUseAreToldInThePlayersLanguage) {
  const std::string users = docs("users.db");
  for (int32_t language : {0, kRussian}) {
    SCOPED_TRACE(language);
    start()->setCurrentLanguage(language);
    AppGlobals::purgeSharedAppGlobals();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(users.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; UPDATE config SET sound=sound", nullptr, nullptr, nullptr),
              SQLITE_OK);
    AppGlobals* globals = AppGlobals::sharedAppGlobals();
    EXPECT_FALSE(globals->startUp());
    EXPECT_EQ(globals->usersDatabaseInUse(),
              language == 0 ? "Your saved games (" + users +
                                  ") are being used by another program. Close that program, then start the game again."
                            : "Ваши сохранения (" + users +
                                  ") сейчас использует другая программа. Закройте её, а затем снова запустите игру.");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    AppGlobals::purgeSharedAppGlobals();
  }
}

// Each count takes the plural form of its language: "1 Hint", "2 Hints"; Russian's three forms by the last digits;
// languages without plural forms one form. The statistics of a new folder read "0 puzzles solved" in English.
TEST_F(NoticeTexts, CountsTakeThePluralFormsOfTheirLanguage) {
  struct Form {
    const char* language;
    int64_t count;
    const char* category;
  };
  const Form forms[] = {
      {"en", 0, "other"},      {"en", 1, "one"},   {"en", 2, "other"},  {"de", 1, "one"},    {"fr", 0, "one"},
      {"fr", 1, "one"},        {"fr", 2, "other"}, {"pt-BR", 0, "one"}, {"tr", 1, "one"},    {"ja", 1, "other"},
      {"zh-Hans", 1, "other"}, {"th", 1, "other"}, {"fil", 3, "one"},   {"fil", 4, "other"}, {"fil", 11, "one"},
      {"ru", 1, "one"},        {"ru", 2, "few"},   {"ru", 4, "few"},    {"ru", 5, "many"},   {"ru", 11, "many"},
      {"ru", 12, "many"},      {"ru", 21, "one"},  {"ru", 22, "few"},   {"ru", 111, "many"}, {"ru", 0, "many"},
  };
  for (const Form& f : forms) {
    EXPECT_STREQ(pluralCategory(f.language, f.count), f.category) << f.language << " " << f.count;
  }

  AppGlobals* globals = start();
  globals->setCurrentLanguage(0);
  EXPECT_EQ(globals->getPluralString("hint_count", 1), "1 Hint");
  EXPECT_EQ(globals->getPluralString("hint_count", 3), "3 Hints");
  EXPECT_EQ(globals->getPluralString("puzzle_count", 1), "1 Puzzle");
  EXPECT_EQ(globals->generalStatistics(), "0 puzzles solved\n0 moves made\n0 perfect solves");
  globals->statistics()->setValue(1, "relax.beginner.count");
  globals->statistics()->setValue(1, "moves.count");
  globals->statistics()->setValue(1, "puzzlemaster.count");
  EXPECT_EQ(globals->generalStatistics(), "1 puzzle solved\n1 move made\n1 perfect solve");
  globals->setCurrentLanguage(kRussian);
  const char* const hints[] = {"1 подсказка", "2 подсказки", "5 подсказок", "21 подсказка"};
  const int64_t counts[] = {1, 2, 5, 21};
  for (size_t i = 0; i < std::size(counts); ++i) EXPECT_EQ(globals->getPluralString("hint_count", counts[i]), hints[i]);
  EXPECT_EQ(globals->getPluralString("puzzle_count", 3), "3 задачи");
  EXPECT_EQ(globals->generalStatistics(), "Решено задач: 1\nСделано ходов: 1\nИдеальных решений: 1");
}

}  // namespace
}  // namespace gamedata_test
