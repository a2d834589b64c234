// What the player reads in their own language over the game's screens, headless on a phone and a tablet: the saved
// games in use at the start (an alert of the game's own over the launch screen, its text wrapped within its panel,
// one button that ends the start), and the banner of an achievement (its title and the
// achievement's name). Screenshots land in build/e2e-localized-notices for a look by eye.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::run;
using vardle::test::shellWord;

struct Case {
  const char* device;
  int language;  // the game's language code
  const char* lang;
  std::string inUseTitle, inUseStart, ok;  // the alert of saved games in use: title, how its message starts, button
  std::string unlocked, fastThinking;       // the banner's title, and the first achievement a quick solve earns
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.lang << " on " << c.device; }

class LocalizedNotices : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    game_ = os::executableDirectory() + "/vardle";
    ASSERT_TRUE(fs::exists(game_)) << "build the game first: " << game_;
    shots_ = os::executableDirectory() + "/e2e-localized-notices/";
    fs::create_directories(shots_);
    data_ = (dir_.path() / "Documents").string();
    // A first start makes the data folder; the next one takes the language and keeps it for the start that follows.
    ASSERT_EQ(play("quit\n"), 0) << output_;
    ASSERT_TRUE(vardle::test::sqlExec(data_ + "/users.db",
                                      "UPDATE config SET language=" + std::to_string(GetParam().language)));
    ASSERT_EQ(play("quit\n"), 0) << output_;
  }
  int play(const std::string& script, const std::string& options = "") {
    std::ofstream(dir_.path() / "script.txt") << script;
    return run(shellWord(game_) + " --headless --device " + GetParam().device + " --data-dir " + shellWord(data_) +
                   " --bundle " + shellWord(VARDLE_BUNDLE_DIR) + options + " --script " +
                   shellWord((dir_.path() / "script.txt").string()),
               output_);
  }
  std::string name(const std::string& what) const {
    return shots_ + what + "-" + GetParam().lang + "-" + GetParam().device;
  }
  static std::string text(const std::string& path) {
    std::string content;
    os::readFile(path, content);
    return content;
  }

  vardle::test::TempDir dir_;
  std::string game_, shots_, data_, output_;
};

// The saved games held by another program at the start: the alert over the launch screen, in the player's language,
// naming the path; its button ends the start with status 2, the saved games untouched.
TEST_P(LocalizedNotices, SavedGamesInUseAreToldInAnAlertOverTheLaunchScreen) {
  const Case& c = GetParam();
  const std::string users = data_ + "/users.db";
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(users.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; UPDATE config SET sound=sound", nullptr, nullptr, nullptr),
            SQLITE_OK);
  const std::string views = name("in-use") + ".json";
  const int status = play("wait 3\nviews " + views + "\nscreenshot " + name("in-use") + ".png\nalert 0\nwait 1\n" +
                          "screenshot " + name("in-use-pressed") + ".png\n");
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(status, 2) << output_;
  const std::string shown = text(views);
  EXPECT_NE(shown.find("\"title\":\"" + c.inUseTitle + "\",\"message\":\"" + c.inUseStart), std::string::npos)
      << shown << output_;
  EXPECT_NE(shown.find(users), std::string::npos) << "names the saved games: " << shown;
  EXPECT_NE(shown.find("\"buttons\":[\"" + c.ok + "\"]"), std::string::npos) << shown;
  // The button ended the start: nothing after it was drawn.
  EXPECT_FALSE(fs::exists(name("in-use-pressed") + ".png"));
  EXPECT_NE(output_.find("users.db is in use by another program"), std::string::npos) << output_;
}

// A quick first solve earns an achievement: its banner says so in the player's language and names it in that
// language.
TEST_P(LocalizedNotices, TheAchievementBannerIsInThePlayersLanguage) {
  const Case& c = GetParam();
  ASSERT_TRUE(vardle::test::sqlExec(data_ + "/users.db", "UPDATE profiles SET mode=0, pack1=0, puzzle1=0"));
  const std::string views = name("banner") + ".json";
  ASSERT_EQ(play("wait 2\nsolve 0.1\nwait 0.5\nviews " + views + "\nscreenshot " + name("banner") + ".png\nquit\n",
                 " --player-id ann --no-cloud --start-scene play"),
            0)
      << output_;
  const std::string shown = text(views);
  EXPECT_NE(shown.find("\"class\":\"AchievementBanner\""), std::string::npos) << shown << output_;
  EXPECT_NE(shown.find("\"text\":\"" + c.unlocked + "\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"text\":\"" + c.fastThinking + "\""), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Achievement unlocked"), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(
    PhoneAndTablet, LocalizedNotices,
    ::testing::Values(
        Case{"iphone5", 8, "ru", "Сохранения", "Ваши сохранения (", "ОК", "Достижение получено",
             "Быстрая мысль"},
        Case{"ipad", 8, "ru", "Сохранения", "Ваши сохранения (", "ОК", "Достижение получено", "Быстрая мысль"},
        Case{"iphone5", 10, "ja", "セーブデータ", "保存データ（", "OK", "実績解除", "速攻思考"},
        Case{"ipad", 10, "ja", "セーブデータ", "保存データ（", "OK", "実績解除", "速攻思考"}),
    [](const ::testing::TestParamInfo<Case>& info) {
      return std::string(info.param.lang) + "_" + info.param.device;
    });

}  // namespace
