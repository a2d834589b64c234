// The settings pages headless on the phone, with the shipped texts: from the main menu to the options and the
// statistics, a confirmed reset that leaves zeros on the screen; then the flag to the language list and a choice of
// Japanese, which retitles the open screen. Screenshots land in build/e2e-settings for a look by eye.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::run;
using vardle::test::shellWord;

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SettingsFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = os::executableDirectory() + "/vardle";
    ASSERT_TRUE(fs::exists(game_)) << "build the game first: " << game_;
    data_ = (dir_.path() / "Documents").string();
    shots_ = os::executableDirectory() + "/e2e-settings/";
    fs::create_directories(shots_);
  }
  int play(const std::string& script) {
    std::string file = (dir_.path() / "script.txt").string();
    std::ofstream(file) << script;
    return run(shellWord(game_) + " --headless --device iphone --data-dir " + shellWord(data_) + " --bundle " +
                   shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(file),
               output_);
  }
  std::string views(const std::string& name) const { return readText((dir_.path() / name).string()); }
  std::string viewsFile(const std::string& name) const { return (dir_.path() / name).string(); }

  vardle::test::TempDir dir_;
  std::string game_, data_, shots_, output_;
};

TEST_F(SettingsFlow, StatisticsResetThenJapanese) {
  ASSERT_EQ(play("wait 3\nquit\n"), 0) << output_;
  // Three relax solves of the beginner pack, as the game keeps them.
  std::vector<uint8_t> moves(800 * 4, 0);  // the pack's 800 records
  moves[0] = 14, moves[4] = 20, moves[8] = 9;
  std::ofstream(data_ + "/relax00.mvs", std::ios::binary)
      .write(reinterpret_cast<const char*>(moves.data()), static_cast<std::streamsize>(moves.size()));
  ASSERT_TRUE(vardle::test::sqlExec(data_ + "/users.db",
                                    "UPDATE statistics SET value=3 WHERE name='relax.beginner.count';"
                                    "UPDATE statistics SET value=43 WHERE name='moves.count';"));

  // Main menu: options (160, 306); options: statistics (160, 233); the statistics reset button (265, 406).
  std::ostringstream script;
  script << "wait 3\ntap 160 306\nwait 1\ntap 160 233\nwait 1\n"
         << "views " << viewsFile("before.json") << "\nscreenshot " << shots_ << "statistics.png\n"
         << "tap 265 406\nwait 0.5\nalert 0\nwait 0.5\nalert 0\nwait 0.5\n"
         << "views " << viewsFile("after.json") << "\nscreenshot " << shots_ << "statistics-reset.png\n"
         << "quit\n";
  ASSERT_EQ(play(script.str()), 0) << output_;
  std::string before = views("before.json"), after = views("after.json");
  EXPECT_NE(before.find("3 puzzles solved"), std::string::npos) << before;
  EXPECT_NE(before.find("Beginner: 3/"), std::string::npos) << before;
  EXPECT_NE(after.find("0 puzzles solved\\n0 moves made"), std::string::npos) << after;
  EXPECT_EQ(after.find("Beginner: 3/"), std::string::npos) << after;
  EXPECT_NE(after.find("Beginner: 0/"), std::string::npos) << after;

  // The flag (top right) opens the language list at its top; "日本語" is row 6.
  script.str("");
  script << "wait 3\ntap 290 14\nwait 1\nscreenshot " << shots_ << "language.png\n"
         << "tap 160 330\nwait 0.5\nviews " << viewsFile("japanese.json") << "\nscreenshot " << shots_
         << "language-japanese.png\nquit\n";
  ASSERT_EQ(play(script.str()), 0) << output_;
  std::string japanese = views("japanese.json");
  EXPECT_NE(japanese.find("\"text\":\"言語\""), std::string::npos) << japanese;
  EXPECT_NE(japanese.find("日本語"), std::string::npos);
  EXPECT_EQ(vardle::test::sqlText(data_ + "/users.db", "SELECT language FROM config"), "10");
}

}  // namespace
