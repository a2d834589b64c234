// The game started headless on a fresh data folder in which one file of the player's is damaged: the file is kept
// aside, and over the first screen one notice says so and names, in the player's words, what the file held; the
// player closes it and no second one follows. A file of the game's own workings is set right in silence.
// Screenshots land in build/e2e-kept-aside for a look by eye.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

struct Case {
  std::vector<const char*> files;  // in the data folder
  bool large;                      // each a sparse file far beyond its bound, else 5000 bytes of noise
  const char* words;               // the lines naming what they held ("" for none); nullptr: nothing told
};

TEST(KeptAsideLaunch, EachDamagedFileIsToldOverTheFirstScreen) {
  const std::string game = os::executableDirectory() + "/vardle";
  ASSERT_TRUE(fs::exists(game)) << "build the game first: " << game;
  const std::string shots = os::executableDirectory() + "/e2e-kept-aside/";
  fs::create_directories(shots);
  const Case cases[] = {
      {{"UserDefaults.plist"}, false, "Options"},
      {{"profiles.scfg"}, false, "Hints"},
      {{"notification.scfg"}, false, "Daily Reminder"},
      {{"retention.scfg"}, false, "Daily Reward"},
      {{"reminders.plist"}, true, "Daily Reminder"},
      {{"multiplayer.dat"}, true, "Multiplayer"},
      {{"multiplayer.pending"}, true, "Multiplayer"},
      {{"vdms_multiplayer_ann.dat"}, true, "Multiplayer"},
      {{"users.db"}, false, ""},
      {{"vdms_statistics.dat"}, true, "Statistics"},  // moved into the cloud at start, read on the way
      {{"version.dat"}, true, nullptr},
      // Read before the menu and while it comes in: all told in one notice, the database's first.
      {{"users.db", "profiles.scfg", "notification.scfg", "retention.scfg"}, false,
       "Hints\\nDaily Reminder\\nDaily Reward"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.back());
    vardle::test::TempDir dir;
    const fs::path data = dir.path() / "Documents";
    const fs::path cloud = dir.path() / "cloud";
    fs::create_directories(data);
    for (const char* file : c.files) {
      if (c.large) {
        ASSERT_TRUE(vardle::test::writeSparseFile((data / file).string(), vardle::test::kOneGiB));
      } else {
        std::ofstream(data / file) << std::string(5000, 'Z');
      }
    }
    const fs::path shown = dir.path() / "shown.json", closed = dir.path() / "closed.json";
    std::string name = c.files.size() == 1 ? c.files[0] : "several";
    std::ofstream script(dir.path() / "script.txt");
    script << "wait 3\nviews " << shown.string() << "\n";
    if (c.words) script << "screenshot " << shots << name << ".png\nalert 0\nwait 1\nviews " << closed.string() << "\n";
    script << "quit\n";
    script.close();
    std::string output;
    int status = run(shellWord(game) + " --headless --player-id ann --cloud-dir " + shellWord(cloud.string()) +
                         " --data-dir " + shellWord(data.string()) + " --bundle " + shellWord(VARDLE_BUNDLE_DIR) +
                         " --script " + shellWord((dir.path() / "script.txt").string()),
                     output);
    ASSERT_EQ(status, 0) << output;
    for (const char* file : c.files) {
      EXPECT_TRUE(fs::exists((data / file).string() + ".damaged")) << file << " kept aside\n" << output;
    }
    std::string before, after;
    os::readFile(shown.string(), before);
    if (!c.words) {
      EXPECT_NE(before.find("\"alerts\":[]"), std::string::npos) << "nothing of the player's: " << before;
      continue;
    }
    const std::string message = std::string("Your saved games were damaged and have been started again. The damaged "
                                            "file was kept in the game's data folder.") +
                                (*c.words ? std::string("\\n\\n") + c.words : "");
    EXPECT_NE(before.find("\"title\":\"Saved Games\",\"message\":\"" + message + "\""), std::string::npos)
        << before << output;
    os::readFile(closed.string(), after);
    EXPECT_NE(after.find("\"alerts\":[]"), std::string::npos) << "one notice: " << after;
  }
}

}  // namespace
