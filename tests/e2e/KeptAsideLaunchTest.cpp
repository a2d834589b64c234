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

const std::string kDamaged = "Your saved games were damaged and have been started again. ";
const std::string kInData = kDamaged + "The damaged file was kept in the game's data folder.";
const std::string kInCloud = kDamaged + "The damaged file was kept in the game's cloud folder.";
const std::string kNotKept = kDamaged + "The damaged file could not be kept.";

enum class Damage {
  Noise,       // 5000 bytes of noise
  Large,       // a sparse file far beyond its bound
  SealBroken,  // 64 bytes of noise: within every bound, its seal fails
};

struct Case {
  std::vector<const char*> files;  // in the data folder ("cloud:" first: in the cloud folder's Documents)
  Damage damage;
  std::string message;             // the notice's text ("" for nothing told)
  const char* words = "";          // the lines naming what they held
  int taken = 0;                   // of each file, damaged copies kept already
  std::string second = "";         // the text of a second notice, after the first is closed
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

std::string alert(const std::string& message, const char* words) {
  return "\"title\":\"Saved Games\",\"message\":\"" + message + (*words ? std::string("\\n\\n") + words : "") + "\"";
}

TEST(KeptAsideLaunch, EachDamagedFileIsToldOverTheFirstScreenWithWhereItIs) {
  ASSERT_TRUE(fs::exists(os::executableDirectory() + "/vardle")) << "build the game first";
  const std::string shots = os::executableDirectory() + "/e2e-kept-aside/";
  fs::create_directories(shots);
  const Case cases[] = {
      {{"UserDefaults.plist"}, Damage::Noise, kInData, "Options"},
      {{"profiles.scfg"}, Damage::Noise, kInData, "Hints"},
      {{"notification.scfg"}, Damage::Noise, kInData, "Daily Reminder"},
      {{"retention.scfg"}, Damage::Noise, kInData, "Daily Reward"},
      {{"reminders.plist"}, Damage::Large, kInData, "Daily Reminder"},
      {{"multiplayer.dat"}, Damage::Large, kInData, "Multiplayer"},
      {{"multiplayer.dat"}, Damage::SealBroken, kInData, "Multiplayer"},
      {{"multiplayer.pending"}, Damage::Large, kInData, "Multiplayer"},
      {{"multiplayer.pending"}, Damage::SealBroken, kInData, "Multiplayer"},
      {{"vdms_multiplayer_ann.dat"}, Damage::Large, kInData, "Multiplayer"},
      {{"users.db"}, Damage::Noise, kInData},
      {{"vdms_statistics.dat"}, Damage::Large, kInData, "Statistics"},  // moved into the cloud at start
      {{"cloud:vdms_multiplayer_ann.dat"}, Damage::Large, kInCloud, "Multiplayer"},  // read at sign-in
      {{"cloud:vdms_multiplayer_ann.dat"}, Damage::SealBroken, kInCloud, "Multiplayer"},
      {{"version.dat"}, Damage::Large, ""},
      {{"version.dat"}, Damage::SealBroken, ""},  // within its bound, but no version: kept aside, logged only
      {{"challenge05.mvs"}, Damage::Noise, kInData, "Statistics"},  // best moves of a length not the pack's
      // Every name a damaged copy may take is in use: told so, the settings written over, the database left whole
      // and nothing saved over it.
      {{"UserDefaults.plist"}, Damage::Noise, kNotKept, "Options", os::kMaxKeptAside},
      {{"users.db"}, Damage::Noise, kNotKept, "", os::kMaxKeptAside,
       "The game does not save over the damaged file: you can play, but your progress will not be kept."},
      // Read before the menu and while it comes in: all told in one notice, the database's first.
      {{"users.db", "profiles.scfg", "notification.scfg", "retention.scfg"}, Damage::Noise, kInData,
       "Hints\\nDaily Reminder\\nDaily Reward"},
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
    EXPECT_NE(r.shown.find(alert(c.message, c.words)), std::string::npos) << r.shown << r.output;
    if (c.second.empty()) {
      EXPECT_NE(r.closed.find("\"alerts\":[]"), std::string::npos) << "one notice: " << r.closed;
    } else {
      EXPECT_NE(r.closed.find(alert(c.second, "")), std::string::npos) << r.closed;
    }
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
