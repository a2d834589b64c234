// The game keeps inside its folders: a `thumbs` in its data folder that is a link to a folder elsewhere gets no
// preview from the puzzle list, and a runtime folder whose "vardle" is a link to a folder elsewhere (a hard link to
// another file at the start's lock in it) is left exactly as it was by a start.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/TwoGames.h"
#include "tests/support/FolderShapes.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::run;
using vardle::test::shellWord;

std::string game() { return os::executableDirectory() + "/vardle"; }

std::string start(const std::string& data, const std::string& script, const std::string& env = "") {
  std::string output;
  int status = run("env " + env + " timeout " + std::to_string(vardle::test::kHungRunSeconds) + " " +
                       shellWord(game()) + " --headless --no-cloud --data-dir " + shellWord(data) + " --bundle " +
                       shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(script),
                   output);
  return status == 0 ? "" : "status " + std::to_string(status) + "\n" + output;
}

TEST(HeldFolderLaunch, AThumbsLinkToAFolderElsewhereGetsNoPreview) {
  vardle::test::TempDir dir;
  const std::string data = dir.str() + "/data";
  const std::string outside = dir.str() + "/outside";
  fs::create_directories(outside);
  std::ofstream(outside + "/someone else's.png") << "not a preview";
  std::ofstream(dir.str() + "/first.txt") << "wait 3\nquit\n";
  // Main menu -> puzzles -> challenge -> the first pack -> its first sub-pack: the list of puzzles and their
  // previews (iphone5).
  std::ofstream(dir.str() + "/list.txt")
      << "wait 2.5\ntap 160 310\nwait 0.8\ntap 160 191\nwait 0.8\ntap 160 86\nwait 0.8\ntap 160 86\nwait 4\nquit\n";
  ASSERT_EQ(start(data, dir.str() + "/first.txt"), "");
  fs::remove_all(data + "/thumbs");
  fs::create_symlink(outside, data + "/thumbs");
  const auto before = vardle::test::folderSnapshot(outside);
  EXPECT_EQ(start(data, dir.str() + "/list.txt"), "");
  EXPECT_EQ(vardle::test::folderSnapshot(outside), before);
  EXPECT_TRUE(fs::is_symlink(data + "/thumbs"));
  // The same list with a folder of the game's own draws its previews there.
  fs::remove(data + "/thumbs");
  EXPECT_EQ(start(data, dir.str() + "/list.txt"), "");
  EXPECT_FALSE(fs::is_empty(data + "/thumbs"));
}

TEST(HeldFolderLaunch, ARuntimeFolderLinkedElsewhereIsLeftAsItWas) {
  vardle::test::TempDir dir;
  const std::string run = dir.str() + "/run";
  const std::string outside = dir.str() + "/outside";
  fs::create_directories(run);
  fs::permissions(run, fs::perms::owner_all);
  fs::create_directories(outside);
  std::ofstream(outside + "/precious") << "someone else's file";
  fs::create_hard_link(outside + "/precious", outside + "/.vardle-start.lock");
  fs::create_symlink(outside, run + "/vardle");
  std::ofstream(dir.str() + "/short.txt") << "wait 0.5\nquit\n";
  const auto before = vardle::test::folderSnapshot(outside);
  const std::string env = "XDG_RUNTIME_DIR=" + shellWord(run) + " XDG_DATA_HOME=" + shellWord(dir.str() + "/home");
  EXPECT_EQ(start(dir.str() + "/data", dir.str() + "/short.txt", env), "");
  EXPECT_EQ(vardle::test::folderSnapshot(outside), before);
  // The start's lock went in the private folder made for it in the data home.
  EXPECT_TRUE(os::isRegularFile(dir.str() + "/home/vardle/.start/.vardle-start.lock"));
}

}  // namespace
