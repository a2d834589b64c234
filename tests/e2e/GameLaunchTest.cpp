// The game itself, started headless on every device profile with a fresh data folder: the launch scene boots the
// game and fades to the menu; the data folder gets its files; a second start reuses them and loses nothing.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/GameData/SecureConfig.h"
#include "os/foundation/Assert.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Object.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "os/foundation/Value.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

using vardle::test::Picture;
using vardle::test::run;
using vardle::test::shellWord;
using vardle::test::sqlExec;
using vardle::test::sqlText;

namespace fs = std::filesystem;

// The mean difference per colour channel between a screenshot and a picture stretched over it.
// Over the part of the shot between the fractions of its width and height (the whole shot by default).
double meanDifference(const Picture& shot, const Picture& reference, double left = 0, double right = 1,
                      double top = 0, double bottom = 1) {
  if (shot.width == 0 || reference.width == 0) return 1e9;
  double total = 0;
  int x0 = static_cast<int>(left * shot.width), x1 = static_cast<int>(right * shot.width);
  int y0 = static_cast<int>(top * shot.height), y1 = static_cast<int>(bottom * shot.height);
  for (int y = y0; y < y1; ++y) {
    int ry = y * reference.height / shot.height;
    for (int x = x0; x < x1; ++x) {
      int rx = x * reference.width / shot.width;
      const uint8_t* a = shot.rgba.data() + (static_cast<size_t>(y) * shot.width + x) * 4;
      const uint8_t* b = reference.rgba.data() + (static_cast<size_t>(ry) * reference.width + rx) * 4;
      for (int c = 0; c < 3; ++c) total += std::abs(a[c] - b[c]);
    }
  }
  return total / (3.0 * (x1 - x0) * (y1 - y0));
}

struct Device {
  const char* name;
  const char* titleBackground;  // the menu's background as this device loads it
  const char* launchImage;      // the launch art as this device loads it
};

const Device kDevices[] = {
    {"iphone", "titlebg.png", "LaunchImage-700@2x.png"},
    {"iphone-retina", "titlebg-hd.png", "LaunchImage-700@2x-hd.png"},
    {"iphone5", "titlebg-568h.png", "LaunchImage-700-568h@2x.png"},
    {"iphonex", "titlebg-iphonex.png", "Default-812h.png"},
    {"ipad", "titlebg-ipad.png", "LaunchImage-700-Portrait~ipad.png"},
    {"ipad-retina", "titlebg-ipadhd.png", "LaunchImage-700-Portrait@2x~ipad.png"},
};

void PrintTo(const Device& device, std::ostream* out) { *out << device.name; }

class GameLaunch : public ::testing::TestWithParam<Device> {
 protected:

  void SetUp() override {
    game_ = os::executableDirectory() + "/vardle";
    ASSERT_TRUE(fs::exists(game_)) << "build the game first: " << game_;
    data_ = (dir_.path() / "Documents").string();
  }
  void TearDown() override { os::setDocumentsDirectory(""); }

  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
  std::string docs(const std::string& name) const { return data_ + "/" + name; }

  // Runs the game with a script; answers its exit status and keeps what it printed.
  int play(const std::string& script) {
    std::string file = path("script.txt");
    std::ofstream(file) << script;
    return run(shellWord(game_) + " --headless --device " + GetParam().name + " --data-dir " + shellWord(data_) +
                   " --bundle " + shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(file),
               output_);
  }

  vardle::test::TempDir dir_;
  std::string game_;
  std::string data_;
  std::string output_;
};

TEST_P(GameLaunch, BootsFadesToTheMenuAndKeepsItsDataOverASecondStart) {
  const Device& device = GetParam();
  // The first frame shows the launch art; the menu is taken once the game reports it faded in (the launch scene
  // waits for its images, read by a thread of their own, however long a loaded machine takes), a frame later.
  ASSERT_EQ(play("frames 1\nscreenshot " + path("splash.png") + "\nwaitfor menu " +
                 std::to_string(vardle::test::kHungRunSeconds) + "\nframes 1\nscreenshot " + path("menu.png") +
                 "\nquit\n"),
            0)
      << output_;
  EXPECT_EQ(output_.find("Assertion"), std::string::npos) << output_;

  Picture splash = vardle::test::loadPicture(path("splash.png"));
  Picture menu = vardle::test::loadPicture(path("menu.png"));
  Picture title = vardle::test::loadPicture(std::string(VARDLE_BUNDLE_DIR) + "/" + device.titleBackground);
  Picture launch = vardle::test::loadPicture(std::string(VARDLE_BUNDLE_DIR) + "/" + device.launchImage);
  ASSERT_GT(menu.width, 0);
  EXPECT_EQ(menu.width, splash.width);
  // The menu scene's background fills the screen (seen along the left edge, where the main menu draws none of its
  // own); the launch art (logo, loading bar) is gone.
  double edgeToTitle = meanDifference(menu, title, 0, 0.1, 0, 1);
  double menuToLaunch = meanDifference(menu, launch);
  double splashToLaunch = meanDifference(splash, launch);
  EXPECT_LT(edgeToTitle, 6) << device.name;
  EXPECT_GT(menuToLaunch, splashToLaunch + 3) << device.name;

  // The data folder.
  for (const char* name : {"users.db", "version.dat", "profiles.scfg"}) {
    EXPECT_TRUE(fs::exists(docs(name))) << name;
  }
  std::vector<uint8_t> version;
  ASSERT_TRUE(os::readFile(docs("version.dat"), version));
  EXPECT_EQ(version, (std::vector<uint8_t>{0, 0, 0, 2}));  // 2.0.0, packed
  os::setDocumentsDirectory(data_);
  os::Value sealed = SecureConfig::readConfig("profiles.scfg");
  ASSERT_TRUE(sealed.isDictionary());

  // What the player has by now, marked so that a fresh copy would show.
  ASSERT_TRUE(sqlExec(docs("users.db"), "UPDATE profiles SET name='Marked' WHERE pk=1;"
                                        "UPDATE statistics SET value=41 WHERE name='moves.count'"));
  std::vector<uint8_t> records(800 * 4, 0);  // the beginner pack's 800 records, puzzle 1 solved in 7 moves
  records[0] = 7;
  ASSERT_TRUE(os::writeFileAtomically(docs("relax00.mvs"), records));

  ASSERT_EQ(play("wait 1.5\nquit\n"), 0) << output_;
  EXPECT_EQ(sqlText(docs("users.db"), "SELECT name FROM profiles WHERE pk=1"), "Marked");
  EXPECT_EQ(sqlText(docs("users.db"), "SELECT CAST(value AS INTEGER) FROM statistics WHERE name='moves.count'"), "41");
  std::vector<uint8_t> again;
  ASSERT_TRUE(os::readFile(docs("version.dat"), again));
  EXPECT_EQ(again, version);
  EXPECT_EQ(SecureConfig::readConfig("profiles.scfg"), sealed);
  std::vector<uint8_t> moves;
  ASSERT_TRUE(os::readFile(docs("relax00.mvs"), moves));
  ASSERT_GE(moves.size(), 4u);
  EXPECT_EQ(moves[0], 7);
}

// With no sound device the game says once that sound is off; OpenAL Soft and ALSA add nothing of their own unless
// the player asks OpenAL Soft for its log. The ALSA device is one no machine has, so this holds wherever it runs.
TEST(GameLaunchSound, WithNoSoundDeviceOnlyTheGameSpeaks) {
  vardle::test::TempDir dir;
  const std::string game = os::executableDirectory() + "/vardle";
  std::ofstream(dir.str() + "/alsoft.conf") << "[general]\ndrivers = alsa\n[alsa]\ndevice = vardle_no_such_pcm\n";
  std::ofstream(dir.str() + "/script.txt") << "quit\n";
  const std::string command = shellWord(game) + " --headless --data-dir " + shellWord(dir.str() + "/data") +
                              " --bundle " + shellWord(VARDLE_BUNDLE_DIR) + " --script " +
                              shellWord(dir.str() + "/script.txt");
  const std::string conf = "ALSOFT_CONF=" + shellWord(dir.str() + "/alsoft.conf") + " ";
  std::string output;
  ASSERT_EQ(run("env -u ALSOFT_DRIVERS -u ALSOFT_LOGLEVEL " + conf + command, output), 0) << output;
  EXPECT_NE(output.find("no audio device could be opened, sound is off"), std::string::npos) << output;
  EXPECT_EQ(output.find("ALSA lib"), std::string::npos) << output;
  EXPECT_EQ(output.find("AL lib"), std::string::npos) << output;

  ASSERT_EQ(run("env -u ALSOFT_DRIVERS ALSOFT_LOGLEVEL=1 " + conf + command, output), 0) << output;
  EXPECT_NE(output.find("AL lib"), std::string::npos) << output;
}

// SDL2, libcurl and libnotify are opened when first used. Stand-ins of them that have none of their functions (zlib
// under their sonames, found first through LD_LIBRARY_PATH) show it: a headless launch to the menu never opens
// them, and a windowed start says that SDL2 is unusable and ends with an error status.
TEST(GameLaunchLibraries, AHeadlessLaunchNeverOpensTheWindowsLibraryAndAWindowedOneSaysItIsMissing) {
  vardle::test::TempDir dir;
  Dl_info zlib{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&zlibVersion), &zlib), 0);
  ASSERT_NE(zlib.dli_fname, nullptr);
  const std::string libs = dir.str() + "/libs";
  std::filesystem::create_directory(libs);
  for (const char* soname : {"libSDL2-2.0.so.0", "libcurl.so.4", "libnotify.so.4"})
    std::filesystem::create_symlink(zlib.dli_fname, libs + "/" + soname);
  const std::string game = os::executableDirectory() + "/vardle";
  std::ofstream(dir.str() + "/script.txt") << "wait 1.05\nquit\n";
  const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY LD_LIBRARY_PATH=" + shellWord(libs) + " ";
  const std::string options =
      " --data-dir " + shellWord(dir.str() + "/data") + " --bundle " + shellWord(VARDLE_BUNDLE_DIR);
  std::string output;
  ASSERT_EQ(run(env + shellWord(game) + " --headless" + options + " --script " + shellWord(dir.str() + "/script.txt"),
                output),
            0)
      << output;
  EXPECT_EQ(output.find("cannot load"), std::string::npos) << output;

  EXPECT_EQ(run(env + "SDL_VIDEODRIVER=dummy " + shellWord(game) + options, output), 1);
  EXPECT_NE(output.find("cannot load SDL2, going without the desktop window: "), std::string::npos) << output;
  EXPECT_NE(output.find("undefined symbol: SDL_"), std::string::npos) << output;
  EXPECT_NE(output.find(": no window without the SDL2 library; run with --headless to draw off-screen"),
            std::string::npos)
      << output;
}

INSTANTIATE_TEST_SUITE_P(Devices, GameLaunch, ::testing::ValuesIn(kDevices),
                         [](const ::testing::TestParamInfo<Device>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
