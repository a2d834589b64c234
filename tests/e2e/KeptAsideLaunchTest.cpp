// The game started headless on a fresh data folder in which one file of the player's is damaged, whatever the
// damage (noise, far beyond its bound, a seal that fails): the file is kept aside, and over the first screen one
// notice says so, says where the damaged file is (the data folder, the cloud folder, or nowhere, when every name a
// damaged copy may take is in use) and names, in the player's words, what the file held; the player closes it and
// no second one follows. A file of the game's own workings is set right in silence, and a player's own copies of the
// game's files stay as they are. Screenshots land in build/e2e-kept-aside for a look by eye.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/FolderShapes.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::run;
using vardle::test::shellWord;

// A notice: what became of the damaged data, what it held (a line each), then where it is now.
const std::string kReset = "Some of your saved data was damaged and has been started again:";
const std::string kResetCloud =
    "The cloud copy of some of your saved data was damaged. Nothing on this device was lost, and the cloud copy is "
    "saved again from it:";
const std::string kUnsaved =
    "Some of your saved data is damaged and is left as it is. You can play, but nothing is saved over it, so your "
    "progress in it will not be kept:";
const std::string kInData = "The damaged data was kept in the game's data folder.";
const std::string kInCloud = "The damaged data was kept in the game's cloud folder.";
// Followed by the folder, and what the player can do.
const std::string kNoRoom = "The damaged data could not be kept aside: 20 damaged copies are kept already in ";
const std::string kGames = "Statistics, hints and settings";  // users.db left as it is
// users.db started again from the template: what starts again, a line each.
const std::string kGamesAgain = "Statistics\\nYour place in the puzzle packs\\nHints\\nSettings";

enum class Damage {
  Noise,       // 5000 bytes of noise
  Large,       // a sparse file far beyond its bound
  SealBroken,  // 64 bytes of noise: within every bound, its seal fails
};

struct Case {
  std::vector<const char*> files;  // in the data folder ("cloud:" first: in the cloud folder's Documents)
  Damage damage;
  std::string message;             // what became of the damaged data ("" for nothing told)
  std::string words = "";          // the lines naming what they held
  std::string where = kInData;     // where it is now (how that starts)
  int taken = 0;                   // of each file, damaged copies kept already
};

struct Started {
  std::string output;
  std::string shown;   // the views and alerts over the first screen
  std::string closed;  // after the first alert's button
};

Started start(const fs::path& dir, const std::string& shot, bool told) {
  const std::string game = os::executableDirectory() + "/vardle";
  std::ofstream script(dir / "script.txt");
  script << "wait 3\nviews " << (dir / "shown.json").string() << "\n";
  if (!shot.empty()) script << "screenshot " << shot << "\n";
  if (told) script << "alert 0\nwait 1\nviews " << (dir / "closed.json").string() << "\n";
  script << "quit\n";
  script.close();
  Started result;
  int status = run(shellWord(game) + " --headless --player-id ann --cloud-dir " + shellWord((dir / "cloud").string()) +
                       " --data-dir " + shellWord((dir / "Documents").string()) + " --bundle " +
                       shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord((dir / "script.txt").string()),
                   result.output);
  EXPECT_EQ(status, 0) << result.output;
  os::readFile((dir / "shown.json").string(), result.shown);
  os::readFile((dir / "closed.json").string(), result.closed);
  return result;
}

std::string alert(const std::string& message, const std::string& words, const std::string& where) {
  return "\"title\":\"Saved Games\",\"message\":\"" + message + "\\n\\n" + words + "\\n\\n" + where;
}

TEST(KeptAsideLaunch, EachDamagedFileIsToldOverTheFirstScreenWithWhereItIs) {
  ASSERT_TRUE(fs::exists(os::executableDirectory() + "/vardle")) << "build the game first";
  const std::string shots = os::executableDirectory() + "/e2e-kept-aside/";
  fs::create_directories(shots);
  const Case cases[] = {
      {{"UserDefaults.plist"}, Damage::Noise, kReset, "Options"},
      {{"profiles.scfg"}, Damage::Noise, kReset, "Hints"},
      {{"notification.scfg"}, Damage::Noise, kReset, "Daily Reminder"},
      {{"retention.scfg"}, Damage::Noise, kReset, "Daily Reward"},
      {{"reminders.plist"}, Damage::Large, kReset, "Daily Reminder"},
      {{"multiplayer.dat"}, Damage::Large, kReset, "Multiplayer"},
      {{"multiplayer.dat"}, Damage::SealBroken, kReset, "Multiplayer"},
      {{"multiplayer.pending"}, Damage::Large, kReset, "Multiplayer"},
      {{"multiplayer.pending"}, Damage::SealBroken, kReset, "Multiplayer"},
      {{"vdms_multiplayer_ann.dat"}, Damage::Large, kReset, "Multiplayer"},
      {{"users.db"}, Damage::Noise, kReset, kGamesAgain},
      {{"vdms_statistics.dat"}, Damage::Large, kReset, "Statistics"},  // moved into the cloud at start
      {{"cloud:vdms_multiplayer_ann.dat"}, Damage::Large, kResetCloud, "Multiplayer", kInCloud},  // read at sign-in
      {{"cloud:vdms_multiplayer_ann.dat"}, Damage::SealBroken, kResetCloud, "Multiplayer", kInCloud},
      {{"version.dat"}, Damage::Large, ""},
      {{"version.dat"}, Damage::SealBroken, ""},  // within its bound, but no version: kept aside, logged only
      // Best moves of a length not the pack's: named by what they held.
      {{"challenge05.mvs"}, Damage::Noise, kReset, "Records of the pack “Starter Pack” in Challenge Mode"},
      {{"relax00.mvs"}, Damage::Noise, kReset, "Records of the pack “Beginner” in Relax Mode"},
      {{"daily00.mvs"}, Damage::Noise, kReset, "Records of the Daily Puzzles"},
      // Every name a damaged copy may take is in use: told so, where and what to do, the settings written over, the
      // database left whole and nothing saved over it.
      {{"UserDefaults.plist"}, Damage::Noise, kReset, "Options", kNoRoom, os::kMaxKeptAside},
      {{"users.db"}, Damage::Noise, kUnsaved, kGames, kNoRoom, os::kMaxKeptAside},
      // Read before the menu and while it comes in: all told in one notice, the database's first.
      {{"users.db", "profiles.scfg", "notification.scfg", "retention.scfg"}, Damage::Noise, kReset,
       kGamesAgain + "\\nDaily Reminder\\nDaily Reward"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.files.back()) + " #" + std::to_string(number));
    vardle::test::TempDir dir;
    fs::create_directories(dir.path() / "Documents");
    fs::create_directories(dir.path() / "cloud/Documents");
    std::vector<std::string> paths;
    for (std::string file : c.files) {
      const bool inCloud = file.starts_with("cloud:");
      paths.push_back((dir.path() / (inCloud ? "cloud/Documents/" + file.substr(6) : "Documents/" + file)).string());
      const std::string& path = paths.back();
      if (c.damage == Damage::Large) {
        ASSERT_TRUE(vardle::test::writeSparseFile(path, vardle::test::kOneGiB));
      } else {
        std::ofstream(path) << std::string(c.damage == Damage::Noise ? 5000 : 64, 'Z');
      }
      vardle::test::takeEveryKeptName(path, c.taken);
    }
    const std::string shot = c.message.empty() ? "" : shots + std::to_string(number++) + ".png";
    Started r = start(dir.path(), shot, !c.message.empty());
    for (const std::string& path : paths) {
      EXPECT_EQ(fs::is_regular_file(path + ".damaged"), c.taken == 0) << path << "\n" << r.output;
    }
    if (c.message.empty()) {
      EXPECT_NE(r.shown.find("\"alerts\":[]"), std::string::npos) << "nothing of the player's: " << r.shown;
      continue;
    }
    EXPECT_NE(r.shown.find(alert(c.message, c.words, c.where)), std::string::npos) << r.shown << r.output;
    EXPECT_NE(r.closed.find("\"alerts\":[]"), std::string::npos) << "one notice: " << r.closed;
    if (c.taken > 0 && std::string(c.files[0]) == "users.db") {
      EXPECT_EQ(fs::file_size(paths[0]), 5000u) << "left whole";
    }
  }
}

// A player's own copies beside the game's files, in the data folder and in the cloud folder, are theirs: a start
// leaves them as they are, and removes only what the game's own cut-off writes left.
TEST(KeptAsideLaunch, APlayersOwnCopiesSurviveAStart) {
  vardle::test::TempDir dir;
  fs::create_directories(dir.path() / "Documents");
  fs::create_directories(dir.path() / "cloud/Documents");
  const std::vector<std::string> theirs = {
      "Documents/UserDefaults.plist.backup", "Documents/profiles.scfg.backup", "Documents/gameservice.db.backup",
      "Documents/retention.scfg.old123",     "cloud/Documents/vdms_statistics.dat.backup",
  };
  const std::vector<std::string> leftovers = {
      "Documents/" + os::temporaryName("profiles.scfg", "Ab12Cd"),
      "cloud/Documents/" + os::temporaryName("vdms_statistics.dat", "Ab12Cd"),
  };
  for (const auto* list : {&theirs, &leftovers}) {
    for (const std::string& name : *list) std::ofstream(dir.path() / name) << "mine";
  }
  Started r = start(dir.path(), "", false);
  for (const std::string& name : theirs) {
    std::string content;
    os::readFile((dir.path() / name).string(), content);
    EXPECT_EQ(content, "mine") << name << "\n" << r.output;
  }
  for (const std::string& name : leftovers) EXPECT_FALSE(fs::exists(dir.path() / name)) << name << "\n" << r.output;
}

}  // namespace
