// The game started on a users.db whose theme cell holds a theme the game does not have: the puzzle opens on the
// default theme, a block moves, and the run ends with status 0, saying once what it read. Counters past what the
// game can count show what the best-moves records make, on a phone and a tablet, and follow a daily file kept aside;
// a settings row missing is made again, told, and a setting changed after it saved.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::run;
using vardle::test::shellWord;

TEST(StoredRangesLaunch, AThemeOutOfRangePlaysOnTheDefaultTheme) {
  const std::string game = os::executableDirectory() + "/vardle";
  ASSERT_TRUE(fs::exists(game)) << "build the game first: " << game;
  const std::string shots = os::executableDirectory() + "/e2e-ranges";
  fs::create_directories(shots);
  for (const char* theme : {"-1", "14", "2147483647"}) {
    SCOPED_TRACE(theme);
    vardle::test::TempDir dir;
    const std::string data = (dir.path() / "Documents").string();
    const std::string script = (dir.path() / "script.txt").string();
    auto start = [&](const std::string& commands, bool play, std::string& output) {
      std::ofstream(script) << commands;
      return run(shellWord(game) + " --headless --data-dir " + shellWord(data) + " --bundle " +
                     shellWord(VARDLE_BUNDLE_DIR) + (play ? " --start-scene play" : "") + " --script " +
                     shellWord(script),
                 output);
    };
    std::string output;
    ASSERT_EQ(start("quit\n", false, output), 0) << output;
    ASSERT_TRUE(vardle::test::sqlExec(data + "/users.db", std::string("UPDATE config SET theme=") + theme));

    const std::string shot = shots + "/theme" + theme + ".png";
    // The starter pack's first puzzle: its red block moves one cell left, which the profile's row does not show but
    // the undo button does (drawn enabled).
    ASSERT_EQ(start("wait 2\ndrag 110 290 60 290 0.2\nwait 0.5\nscreenshot " + shot + "\nquit\n", true, output), 0)
        << output;
    EXPECT_EQ(output.find("Invalid spriteFrame"), std::string::npos) << output;
    EXPECT_NE(output.find(std::string("The configured theme held ") + theme), std::string::npos) << output;
    EXPECT_GT(vardle::test::loadPicture(shot).width, 0);
  }
}

// Where the options and the statistics are on each device: the main menu's options button, then the options
// page's statistics and sound buttons (points from the top, at the middle of the screen).
struct Device {
  const char* name;
  double w;
  double optionsY;
  double statisticsY;
  double soundY;
};

const Device kDevices[] = {
    {"iphone5", 320, 348, 321, 137},
    {"ipad", 768, 670, 548, 180},
};

void PrintTo(const Device& device, std::ostream* out) { *out << device.name; }

class StoredFigures : public vardle::test::HeadlessGameTest<Device> {
 protected:
  void SetUp() override { prepare("e2e-figures"); }
  // The views of the statistics page, its screenshot taken as `shot`; a notice over the first screen is closed
  // first where the start tells one.
  std::string statisticsPage(const std::string& shot, bool notice = false) {
    const Device& d = GetParam();
    const std::string views = (dir_.path() / "views.json").string();
    std::ostringstream script;
    script << "wait 3\n" << (notice ? "alert 0\nwait 0.5\n" : "") << "tap " << d.w / 2 << " " << d.optionsY << "\nwait 1\ntap " << d.w / 2 << " " << d.statisticsY
           << "\nwait 1\nviews " << views << "\nscreenshot " << shots_ << "/" << d.name << "-" << shot
           << ".png\nquit\n";
    EXPECT_EQ(runScript(d.name, script.str()), 0) << output_;
    std::ifstream in(views);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string bundle(const std::string& query) {
    return vardle::test::sqlText(std::string(VARDLE_BUNDLE_DIR) + "/puzzles.db", query);
  }
  // A best-moves file of the pack's length, `records` at its first puzzles.
  void writeRecords(const std::string& name, size_t puzzles, const std::vector<uint32_t>& records) {
    std::vector<uint32_t> words(puzzles, 0);
    std::copy(records.begin(), records.end(), words.begin());
    std::ofstream(data_ + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
  }
  std::string counter(const std::string& name) {
    return vardle::test::sqlText(data_ + "/users.db",
                                 "SELECT CAST(value AS INTEGER) FROM statistics WHERE name='" + name + "'");
  }
};

// Every counter 1e300 in users.db, over three relax solves of the first pack and a perfect daily solve: the page
// shows what the records make, and the game writes that back, not the damage.
TEST_P(StoredFigures, CountersPastWhatTheGameCanCountShowWhatTheRecordsMake) {
  ASSERT_EQ(runScript(GetParam().name, "wait 3\nquit\n"), 0) << output_;
  const auto relax = static_cast<size_t>(std::stoul(bundle("SELECT puzzles FROM packs WHERE pack=0")));
  const auto daily = static_cast<size_t>(std::stoul(bundle("SELECT puzzles FROM daily_packs WHERE pack=0")));
  std::vector<uint8_t> fewest;
  ASSERT_TRUE(os::readFile(std::string(VARDLE_BUNDLE_DIR) + "/daily-minmoves000.dat", fewest));
  ASSERT_FALSE(fewest.empty());
  writeRecords("relax00.mvs", relax, {50, 60, 70});
  writeRecords("daily00.mvs", daily, {fewest[0]});
  ASSERT_TRUE(vardle::test::sqlExec(data_ + "/users.db", "UPDATE statistics SET value=1e300"));

  std::string page = statisticsPage("statistics");
  EXPECT_NE(page.find("4 puzzles solved\\n0 moves made\\n1 perfect solve"), std::string::npos) << page;
  EXPECT_NE(page.find("Beginner: 3/" + std::to_string(relax)), std::string::npos) << page;
  EXPECT_NE(page.find("Daily puzzles solved: 1/"), std::string::npos) << page;
  EXPECT_EQ(page.find("922337203685477"), std::string::npos) << page;
  EXPECT_EQ(vardle::test::sqlText(data_ + "/users.db", "SELECT count(*) FROM statistics WHERE value > 1e6"), "0");
  EXPECT_EQ(counter("relax.beginner.count"), "3");
  EXPECT_EQ(counter("dailypuzzle.puzzles.count"), "1");
  EXPECT_EQ(counter("puzzlemaster.count"), "1");

  // The daily file damaged (a length not the pack's): kept aside at the start, and its solves counted no more.
  std::ofstream(data_ + "/daily00.mvs", std::ios::binary) << "damaged";
  page = statisticsPage("statistics-daily-kept-aside", true);
  EXPECT_TRUE(std::filesystem::exists(data_ + "/daily00.mvs.damaged"));
  EXPECT_NE(page.find("3 puzzles solved\\n0 moves made\\n0 perfect solves"), std::string::npos) << page;
  EXPECT_NE(page.find("Daily puzzles solved: 0/"), std::string::npos) << page;
  EXPECT_EQ(counter("dailypuzzle.puzzles.count"), "0");
  EXPECT_EQ(counter("puzzlemaster.count"), "0");
}

// Daily records past the daily puzzles the login record opens (the record lost, here removed before each start, so
// that 100 are open by it): the records are the player's, and the puzzles they hold were open. Every daily figure
// counts them within the open puzzles: 150 of 150, then the whole pack of 500, each solve perfect.
TEST_P(StoredFigures, DailyRecordsPastTheOpenPuzzlesOpenThemOnTheStatisticsPage) {
  ASSERT_EQ(runScript(GetParam().name, "wait 3\nquit\n"), 0) << output_;
  const auto daily = static_cast<size_t>(std::stoul(bundle("SELECT puzzles FROM daily_packs WHERE pack=0")));
  std::vector<uint8_t> fewest;
  ASSERT_TRUE(os::readFile(std::string(VARDLE_BUNDLE_DIR) + "/daily-minmoves000.dat", fewest));
  ASSERT_EQ(fewest.size(), daily);
  for (size_t solved : {size_t{150}, daily}) {
    SCOPED_TRACE(solved);
    ASSERT_TRUE(fs::remove(data_ + "/retention.scfg"));
    writeRecords("daily00.mvs", daily, std::vector<uint32_t>(fewest.begin(), fewest.begin() + solved));
    const std::string page = statisticsPage("statistics-daily-" + std::to_string(solved));
    const std::string n = std::to_string(solved);
    EXPECT_NE(page.find("Daily puzzles solved: " + n + "/" + n + "\""), std::string::npos) << page;
    EXPECT_NE(page.find(n + " puzzles solved\\n0 moves made\\n" + n + " perfect solves"), std::string::npos) << page;
    EXPECT_EQ(counter("dailypuzzle.puzzles.count"), n);
  }
}

// The settings row deleted: made again at the start and told over the first screen; the sound switched off on the
// options page is saved.
TEST_P(StoredFigures, AMissingSettingsRowIsMadeAgainToldAndSavedAfter) {
  const Device& d = GetParam();
  ASSERT_EQ(runScript(d.name, "wait 3\nquit\n"), 0) << output_;
  ASSERT_TRUE(vardle::test::sqlExec(data_ + "/users.db", "DELETE FROM config"));
  const std::string views = (dir_.path() / "notice.json").string();
  std::ostringstream script;
  script << "wait 3\nviews " << views << "\nscreenshot " << shots_ << "/" << d.name << "-settings-made.png\n"
         << "alert 0\nwait 0.5\ntap " << d.w / 2 << " " << d.optionsY << "\nwait 1\ntap " << d.w / 2 << " "
         << d.soundY << "\nwait 0.5\nquit\n";
  ASSERT_EQ(runScript(d.name, script.str()), 0) << output_;
  std::ifstream in(views);
  std::stringstream notice;
  notice << in.rdbuf();
  EXPECT_NE(notice.str().find("Your settings were missing from your saved games"), std::string::npos) << notice.str();
  EXPECT_NE(output_.find("the settings row is missing"), std::string::npos) << output_;
  EXPECT_EQ(vardle::test::sqlText(data_ + "/users.db", "SELECT count(*) FROM config"), "1");
  EXPECT_EQ(vardle::test::sqlText(data_ + "/users.db", "SELECT sound FROM config"), "0");
}

INSTANTIATE_TEST_SUITE_P(Devices, StoredFigures, ::testing::ValuesIn(kDevices),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
