// The game started on a data folder whose files are damaged: each start reaches the menu, ends with status 0,
// and says once what it repaired.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <fstream>
#include <string>
#include <vector>

#include "Classes/GameData/Deployment.h"
#include "Classes/GameData/SecureConfig.h"
#include "os/foundation/Crypto.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "tests/e2e/DataFolderShapes.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/TwoGames.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::run;
using vardle::test::shellWord;

// A binary property list {"é\0": "x"}: its key holds U+0000.
const unsigned char kKeyWithNulBytes[] = {0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd1, 0x01, 0x02, 0x62, 0x00, 0xe9, 0x00, 0x00, 0x51, 0x78, 0x08, 0x0b, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12};
const std::string kKeyWithNul(reinterpret_cast<const char*>(kKeyWithNulBytes), sizeof kKeyWithNulBytes);

std::string binaryText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A list sealed as a configuration file is: the digest of the plain bytes, then the bytes encrypted.
std::string sealedText(const std::vector<uint8_t>& list) {
  SecureConfig::Bytes plain(list.begin(), list.end());
  auto cipher = SecureConfig::encryptWithData(plain, Deployment::configurationKeyText(), 4);
  os::Md5Digest digest = os::md5(plain);
  return std::string(digest.begin(), digest.end()) + binaryText(cipher.value_or(SecureConfig::Bytes{}));
}

struct Damage {
  const char* what;
  const char* file;
  std::string bytes;
  const char* logged;
};

TEST(DamagedDataLaunch, EveryDamagedFileStillReachesTheMenu) {
  const std::string game = os::executableDirectory() + "/vardle";
  ASSERT_TRUE(fs::exists(game)) << "build the game first: " << game;
  const Damage damages[] = {
      {"user defaults with U+0000 in a key", "UserDefaults.plist", kKeyWithNul, "User defaults"},
      {"users.db of garbage", "users.db", std::string(5000, 'Z'), "users.db is damaged (file is not a database)"},
      {"an empty users.db", "users.db", "", "users.db is damaged (tables are missing)"},
      {"profiles.scfg of noise", "profiles.scfg", std::string(48, '\x5a'), "Sealed file profiles.scfg is damaged"},
      {"retention.scfg of noise", "retention.scfg", std::string(64, '\x33'), "Sealed file retention.scfg is damaged"},
      {"a short version.dat", "version.dat", "\x01\x02", "version.dat holds 2 bytes"},
      {"a cut-off write", ".profiles.scfg.vardle-tmp-Ab12Cd", "x", "Removed .profiles.scfg.vardle-tmp-Ab12Cd"},
      // Lists nested past what a reader by recursion survives: kept aside as damaged.
      {"user defaults of 30,000 nested arrays", "UserDefaults.plist", vardle::test::nestedXmlPropertyList(30000),
       "User defaults"},
      {"reminders of 100,000 nested arrays", "reminders.plist", binaryText(vardle::test::nestedBinaryPropertyList(100000)),
       "is not a reminder list"},
      // Lists whose nesting a scan of their text or layout misses, or whose sharing doubles at each level.
      {"user defaults nested 100,000 deep behind processing instructions", "UserDefaults.plist",
       vardle::test::xmlNestedByTrick("<array><?x > </array> ?>", 100000), "User defaults"},
      {"user defaults nested 100,000 deep behind quoted text in tags", "UserDefaults.plist",
       vardle::test::xmlNestedByTrick("<array a=\"></array>\">", 100000), "User defaults"},
      {"user defaults of arrays holding the next twice, 30 levels", "UserDefaults.plist",
       binaryText(vardle::test::binaryArraysHoldingTheNextTwice(30)), "User defaults"},
      {"reminders with 9-byte offsets and references, 40,000 deep", "reminders.plist",
       binaryText(vardle::test::binaryChainWithWideSizes(40000, 9)), "is not a reminder list"},
      {"reminders counted in 16-byte integers, 40,000 deep", "reminders.plist",
       binaryText(vardle::test::binaryChainWith16ByteCounts(40000)), "is not a reminder list"},
      {"profiles.scfg sealing 120,000 levels counted in 16-byte integers", "profiles.scfg",
       sealedText(vardle::test::binaryChainWith16ByteCounts(120000)), "Sealed file profiles.scfg is damaged"},
      {"profiles.scfg sealing arrays holding the next twice, 30 levels", "profiles.scfg",
       sealedText(vardle::test::binaryArraysHoldingTheNextTwice(30)), "Sealed file profiles.scfg is damaged"},
  };
  for (const Damage& d : damages) {
    vardle::test::TempDir dir;
    std::string data = dir.str() + "/Documents";
    fs::create_directories(data);
    ASSERT_TRUE(os::writeFileAtomically(data + "/" + d.file, std::string_view(d.bytes)));
    std::string script = dir.str() + "/script.txt";
    std::ofstream(script) << "wait 2.5\nquit\n";
    std::string output;
    int status = run(shellWord(game) + " --headless --data-dir " + shellWord(data) + " --bundle " +
                         shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(script),
                     output);
    EXPECT_EQ(status, 0) << d.what << "\n" << output;
    EXPECT_NE(output.find(d.logged), std::string::npos) << d.what << "\n" << output;
    // Started again from the template where users.db was damaged, the damaged one kept beside it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((data + "/users.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "SELECT pk FROM profiles", nullptr, nullptr, nullptr), SQLITE_OK) << d.what;
    sqlite3_close(db);
    if (std::string(d.file).ends_with(".plist") || std::string(d.file).ends_with(".scfg")) {
      EXPECT_TRUE(fs::exists(data + "/" + d.file + ".damaged")) << d.what << ": not kept aside";
    }
    if (std::string(d.file) == "users.db") {
      int kept = 0;
      for (const auto& entry : fs::directory_iterator(data)) {
        kept += entry.path().filename().string().starts_with("users.db.damaged");
      }
      EXPECT_EQ(kept, 1) << d.what;
    }
  }
}

// Every file the game reads from its data folder, each far larger than it may hold (a sparse file of 1 GiB: no room
// taken on the disk), at once, in a game whose address space is 2 GiB (a small machine): the start reaches the
// menu and ends with status 0, never reading one of them: each is kept aside as damaged, with a line that names it,
// and the game goes on with its defaults. The old best-move files are read once the "Update" alert is answered.
TEST(DamagedDataLaunch, FilesFarLargerThanTheyMayBeAreKeptAsideUnreadOnASmallMachine) {
  const std::string game = os::executableDirectory() + "/vardle";
  ASSERT_TRUE(fs::exists(game)) << "build the game first: " << game;
  const char* const names[] = {"profiles.scfg",   "notification.scfg", "retention.scfg",
                               "multiplayer.pending", "multiplayer.dat", "version.dat",
                               "UserDefaults.plist",  "reminders.plist", "game.sav",
                               "game.cfg",            "relax.mvs",       "challenge.mvs",
                               "vdms_multiplayer_ann.dat", "users.db.waiting", "gameservice.db.waiting"};
  vardle::test::TempDir dir;
  const std::string data = dir.str() + "/Documents";
  fs::create_directories(data);
  for (const char* name : names) ASSERT_TRUE(vardle::test::writeSparseFile(data + "/" + name, vardle::test::kOneGiB));
  std::string script = dir.str() + "/script.txt";
  std::ofstream(script) << "wait 2.5\nalert 0\nwait 2\nquit\n";
  std::string output;
  // The limit is set in the shell that then becomes the game (setrlimit before exec).
  int status = run("ulimit -v " + std::to_string((uint64_t{2} << 30) / 1024) + " && exec timeout " +
                       std::to_string(vardle::test::kHungRunSeconds) + " " + shellWord(game) +
                       " --headless --player-id ann --no-cloud --data-dir " + shellWord(data) + " --bundle " +
                       shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(script),
                   output);
  EXPECT_EQ(status, 0) << output;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string path = data + "/" + name;
    EXPECT_NE(output.find(path + " holds 1073741824 bytes, more than the"), std::string::npos) << output;
    EXPECT_TRUE(fs::is_regular_file(path + ".damaged")) << "not kept aside";
    // Written anew by the game, a file of its own size, or not there.
    EXPECT_TRUE(!fs::exists(path) || fs::file_size(path) < 4096) << "left in place";
  }
  EXPECT_NE(output.find("Sealed file profiles.scfg is damaged: its defaults apply"), std::string::npos);
  EXPECT_NE(output.find("User defaults " + data + "/UserDefaults.plist are damaged"), std::string::npos);
  EXPECT_EQ(vardle::test::sqlText(data + "/users.db", "SELECT count(*) FROM profiles"), "1") << output;
}

// Something other than a file in the place of each file the game reads or writes in its data folder: a pipe, a link
// to a file outside, a folder. The game starts and ends (status 0, no wait on a pipe), keeps each aside as damaged,
// goes on with files of its own, and leaves what lies outside as it was.
TEST(DamagedDataLaunch, APipeALinkOrAFolderInPlaceOfEveryFileStillStarts) {
  const std::string game = os::executableDirectory() + "/vardle";
  const char* const names[] = {"profiles.scfg",      "notification.scfg", "retention.scfg",  "multiplayer.dat",
                               "multiplayer.pending", "UserDefaults.plist", "reminders.plist", "version.dat",
                               "analytics.log",      "users.db",          os::kDataFolderLockName,
                               "users.db.waiting",   "gameservice.db.waiting"};
  for (const std::string shape : vardle::test::kNotAFileInPlace) {
    SCOPED_TRACE(shape);
    vardle::test::TempDir dir;
    const std::string data = dir.str() + "/Documents";
    const std::string outside = dir.str() + "/outside";
    fs::create_directories(data);
    fs::create_directories(outside);
    for (const char* name : names) {
      const std::string path = data + "/" + name;
      ASSERT_TRUE(os::writeFileAtomically(outside + "/" + name, "outside " + std::string(name) + "\n"));
      ASSERT_TRUE(vardle::test::placeInsteadOfFile(shape, path, outside + "/" + name));
    }
    const auto before = vardle::test::filesUnder(outside);
    std::string output;
    const int status = vardle::test::startBrieflyOn(game, data, dir.str() + "/script.txt", output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(vardle::test::filesUnder(outside), before);
    for (const char* name : names) {
      SCOPED_TRACE(name);
      vardle::test::expectKeptAsideFromItsPlace(data + "/" + name, output);
    }
    // The player's database is the template's.
    EXPECT_EQ(vardle::test::sqlText(data + "/users.db", "SELECT count(*) FROM sqlite_master WHERE name='profiles'"), "1")
        << output;
  }
}

}  // namespace
