// The game started headless, with the shipped texts, where it cannot keep the player's progress: the menu says so
// once in an alert, which the player closes, and the game plays on. A save file of its own that cannot be written
// at start is told the same way, over the menu or over the board of a start straight into play. Screenshots land
// in build/e2e-save-notices for a look by eye.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/FolderShapes.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::run;
using vardle::test::shellWord;

// Starts the game headless on `data` (with the further options) under a script that looks at the alerts, takes a
// screenshot `name`, closes the alert and looks again: the save notice with `message` is shown, once.
void expectToldOnce(const fs::path& dir, const fs::path& data, const std::string& name, const std::string& options,
                    const std::string& message, const std::string& first = "") {
  const std::string game = os::executableDirectory() + "/vardle";
  ASSERT_TRUE(fs::exists(game)) << "build the game first: " << game;
  const std::string shots = os::executableDirectory() + "/e2e-save-notices/";
  fs::create_directories(shots);
  const fs::path shown = dir / "shown.json", closed = dir / "closed.json";
  std::ofstream(dir / "script.txt") << "wait 3\nviews " << shown.string() << "\nscreenshot " << shots << name
                                    << ".png\nalert 0\nwait 1\n" << (first.empty() ? "" : "alert 0\nwait 1\n")
                                    << "views " << closed.string() << "\nquit\n";
  std::string output;
  int status = run(shellWord(game) + " --headless --data-dir " + shellWord(data.string()) + " --bundle " +
                       shellWord(VARDLE_BUNDLE_DIR) + options + " --script " + shellWord((dir / "script.txt").string()),
                   output);
  ASSERT_EQ(status, 0) << output;
  std::string before, after;
  os::readFile(shown.string(), before);
  os::readFile(closed.string(), after);
  EXPECT_NE(before.find("\"title\":\"Saved Games\""), std::string::npos) << before << output;
  EXPECT_NE(before.find(message), std::string::npos) << before;
  if (!first.empty()) { EXPECT_LT(before.find(first), before.find(message)) << before; }
  EXPECT_NE(after.find("\"alerts\":[]"), std::string::npos) << "shown once: " << after;
}

// A data folder that cannot be made at all (below a plain file) is refused before the game starts, since no lock can
// be had there (LaunchFolders); one that is read-only plays from the template and says so, but needs a user whom
// permissions bind. Here: a damaged users.db, started again.
TEST(SaveNoticeLaunch, TheMenuSaysOnceThatProgressIsNotKept) {
  vardle::test::TempDir dir;
  fs::path data = dir.path() / "Documents";
  fs::create_directories(data);
  std::ofstream(data / "users.db") << std::string(5000, 'Z');
  expectToldOnce(dir.path(), data, "damaged", "", "Some of your saved data was damaged and has been started again:");
}

// A folder where the file should be, which cannot be kept aside either (every name a damaged copy may take is in
// use), stands in for a full disk: that one file cannot be written, the rest can. The folder in the file's place is
// a damaged file not kept, told first; then the save that fails.
TEST(SaveNoticeLaunch, ASaveFileNotWrittenAtStartIsToldOverTheFirstScreen) {
  struct Case {
    const char* name;
    const char* file;  // the file in the way
    bool play;         // --start-scene play
    const char* first;  // the notice before, of the damaged file in the way that could not be kept ("" for none)
  };
  // What was started again, what the file held in the player's words, and that it could not be kept.
  auto notKept = [](const std::string& words) {
    return "has been started again:\\n\\n" + words + "\\n\\nThe damaged data could not be kept aside";
  };
  const Case cases[] = {
      {"menu-login-reward", "retention.scfg", false, "Daily Reward"},
      {"menu-match-record", "multiplayer.dat", false, "Multiplayer"},
      {"play-match-record", "multiplayer.dat", true, "Multiplayer"},
      {"menu-version", "version.dat", false, ""},  // nothing of the player's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vardle::test::TempDir dir;
    const fs::path data = dir.path() / "Documents";
    fs::create_directories(data / c.file / "in-the-way");
    vardle::test::takeEveryKeptName((data / c.file).string(), os::kMaxKeptAside);
    // A player, for the match record; no relay is linked.
    std::string options = " --cloud-dir " + shellWord((dir.path() / "cloud").string()) +
                          " --player-id ann --match-server 127.0.0.1:1";
    if (c.play) options += " --start-scene play";
    // The game goes on trying with each save: never told that nothing more is kept.
    expectToldOnce(dir.path(), data, c.name, options,
                   "The game could not save: the disk may be full, or its data folder cannot be written. It tries "
                   "again with each save, but progress it could not save may be lost.",
                   *c.first ? notKept(c.first) : "");
  }
}

}  // namespace
