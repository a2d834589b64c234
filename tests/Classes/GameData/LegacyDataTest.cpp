// The version file, the packed version, and the data of old versions.

#include <random>

#include "Classes/GameData/Config.h"
#include "Classes/GameData/PlayerProfile.h"
#include "os/foundation/Assert.h"
#include "os/foundation/FileIO.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

TEST(PackedVersion, ComponentsIntoBytes) {
  struct Case {
    const char* text;
    uint32_t packed;
  };
  for (Case c : {Case{"1.3.3", 16974592u},  // 1, 3, 3, 0
                 Case{"1.5.12", 0x01050102u}, Case{"1.6.0", 0x01060000u}, Case{"2.0.0", 0x02000000u},
                 Case{"1.6.05", 0x01060005u},  // two characters: tens and units
                 Case{"2.0", 0x02000906u},     // no third component
                 Case{"3", 0x03050906u}, Case{"1.4.9", 0x01040900u}}) {
    EXPECT_EQ(AppGlobals::packVersion(c.text), c.packed) << c.text;
  }
  // A two-digit third component is split into tens and units, so 1.5.10 (1, 5, 1, 0) packs below 1.5.9
  // (1, 5, 9, 0): stored version files depend on this rule, so it stays.
  EXPECT_LT(AppGlobals::packVersion("1.5.10"), AppGlobals::packVersion("1.5.9"));
  EXPECT_EQ(AppGlobals::packVersion("1.5.10"), AppGlobals::packVersion("1.5.1"));
}

using VersionFile = GameDataTest;

TEST_F(VersionFile, ReadAndUpdated) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  EXPECT_EQ(globals->getAppStringVersion(), "2.0.0");
  globals->loadSavedGameVersionFromFile();
  EXPECT_TRUE(globals->isFirstInstalled());

  writeDocs("version.dat", {1, 2, 3});  // too short: a fresh installation
  globals->loadSavedGameVersionFromFile();
  EXPECT_EQ(globals->savedGameVersion(), 0u);

  writeDocs("version.dat", words({AppGlobals::packVersion("1.6.2")}));
  globals->loadSavedGameVersionFromFile();
  EXPECT_EQ(globals->savedGameVersion(), 0x01060200u);
  EXPECT_FALSE(globals->isFirstInstalled());

  EXPECT_TRUE(globals->updateSavedGameVersion());
  EXPECT_EQ(readDocs("version.dat"), words({0x02000000u}));
  os::removeFile(docs("version.dat"));
  EXPECT_FALSE(globals->updateSavedGameVersion());
  EXPECT_FALSE(os::fileExists(docs("version.dat")));
}

// A version file holds one packed version that this game or an earlier one wrote (1.0.0 up to this game's 2.0.0,
// its last byte 0 to 9). Anything else is damaged: kept aside with a line naming it, and read as no version.
TEST_F(VersionFile, OneThatHoldsNoVersionIsKeptAsideAndReadAsNone) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  std::mt19937 noise(81);
  std::vector<uint8_t> random(600);
  for (uint8_t& b : random) b = static_cast<uint8_t>(noise());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"600 bytes of noise", random},
      {"four bytes of noise", words({0xDEADBEEF})},
      {"below 1.0.0", words({5})},
      {"a last byte past 9", words({0x0106020A})},
      {"later than this game", words({AppGlobals::packVersion("2.0.1")})},
      {"a good version and more", words({AppGlobals::packVersion("1.6.2"), 0})},
      {"too short", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeDocs("version.dat", c.bytes);
    vardle::test::LogCapture log;
    globals->loadSavedGameVersionFromFile();
    EXPECT_EQ(globals->savedGameVersion(), 0u);
    EXPECT_FALSE(os::fileExists(docs("version.dat")));
    EXPECT_EQ(readDocs("version.dat.damaged"), c.bytes);
    EXPECT_TRUE(log.contains("not a version of this game: read as none; kept as version.dat.damaged"));
    os::removeFile(docs("version.dat.damaged"));
  }
  for (const char* version : {"1.0.0", "1.3.3", "2.0.0"}) {
    writeDocs("version.dat", words({AppGlobals::packVersion(version)}));
    globals->loadSavedGameVersionFromFile();
    EXPECT_EQ(globals->savedGameVersion(), AppGlobals::packVersion(version)) << version;
    EXPECT_FALSE(os::fileExists(docs("version.dat.damaged"))) << version;
  }
}

using LegacyImport = GameDataTest;

TEST_F(LegacyImport, SaveFileGoodShortAndAbsent) {
  // Words: mode 1, relax pack 2, challenge pack 7 (out of range, so 0), then the puzzle words.
  std::vector<uint32_t> save(20, 0);
  save[0] = 1;
  save[1] = 2;
  save[2] = 7;
  save[7] = 345;   // relax puzzle of pack 2: word 3 + 2 * 2
  save[18] = 599;  // found through the stored challenge pack word: 4 + 2 * 7
  writeDocs("game.sav", words(save));
  installUsersDb(kOldUsersSql);
  start();
  EXPECT_EQ(queryUsersInt("SELECT mode FROM profiles WHERE pk=1"), 1);
  EXPECT_EQ(queryUsersInt("SELECT pack1 FROM profiles WHERE pk=1"), 2);
  EXPECT_EQ(queryUsersInt("SELECT puzzle1 FROM profiles WHERE pk=1"), 345);
  EXPECT_EQ(queryUsersInt("SELECT pack2 FROM profiles WHERE pk=1"), 0);
  EXPECT_EQ(queryUsersInt("SELECT puzzle2 FROM profiles WHERE pk=1"), 599);
  EXPECT_FALSE(os::fileExists(docs("game.sav")));
  EXPECT_EQ(readDocs("game.sav.vdk130"), words(save));

  // A truncated file: only what it holds is read, every word past its end counts as 0. (The saved games still of
  // the older version: the start made them this one's.)
  writeDocs("game.sav", {1, 0, 0, 0, 5, 0, 0});
  installUsersDb(kOldUsersSql);
  os::removeFile(docs("version.dat"));
  restart();
  EXPECT_EQ(queryUsersInt("SELECT mode FROM profiles WHERE pk=1"), 1);
  EXPECT_EQ(queryUsersInt("SELECT pack1 FROM profiles WHERE pk=1"), 0);
  EXPECT_EQ(queryUsersInt("SELECT puzzle1 FROM profiles WHERE pk=1"), 0);

  // Nothing to import: the profile stays as it is.
  execUsers("UPDATE profiles SET mode=0, pack1=4");
  restart();
  EXPECT_EQ(queryUsersInt("SELECT pack1 FROM profiles WHERE pk=1"), 4);
}

TEST_F(LegacyImport, SettingsFile) {
  writeDocs("game.cfg", {0, 1, 9, 6});
  AppGlobals* globals = start();
  EXPECT_EQ(globals->config()->music(), 0);
  EXPECT_EQ(globals->config()->theme(), 6);

  writeDocs("game.cfg", {1, 0, 9});  // no byte 3: theme 0
  // The saved games still of an older version: so say version.dat and the rows alike.
  os::removeFile(docs("version.dat"));
  execUsers("UPDATE config SET config_version=" + std::to_string(AppGlobals::packVersion("1.9.0")));
  globals = restart();
  EXPECT_EQ(globals->config()->sound(), 0);
  EXPECT_EQ(globals->config()->theme(), 0);
  EXPECT_TRUE(os::fileExists(docs("game.cfg.vdk130")));
}

// An old file that cannot be moved to its backup name after its import is the player's still: left as it is, and
// never imported again over newer progress, at this start or any later one.
TEST_F(LegacyImport, ABackupThatCannotBeMadeDoesNotRepeatTheImport) {
  const std::vector<uint8_t> save = words({1, 3, 0, 0, 0, 0, 0, 0, 0, 50});
  writeDocs("game.sav", save);
  writeDocs("game.cfg", {1, 1, 0, 5});
  // The backup names are taken by folders that cannot be replaced.
  os::createDirectories(docs("game.sav.vdk130/keep"));
  os::createDirectories(docs("game.cfg.vdk130/keep"));
  AppGlobals* globals = start();
  EXPECT_EQ(queryUsersInt("SELECT pack1 FROM profiles WHERE pk=1"), 3);
  EXPECT_EQ(globals->config()->theme(), 5);
  EXPECT_EQ(readDocs("game.sav"), save) << "the player's file is never removed";
  EXPECT_TRUE(os::fileExists(docs("game.cfg")));
  EXPECT_FALSE(globals->oldSaveFileExists("game.sav"));

  // The player moves on; the next start must not import the old position or settings again.
  execUsers("UPDATE profiles SET pack1=1, puzzle1=2; UPDATE config SET theme=2");
  globals = restart();
  EXPECT_EQ(queryUsersInt("SELECT pack1 FROM profiles WHERE pk=1"), 1);
  EXPECT_EQ(globals->config()->theme(), 2);
  EXPECT_EQ(readDocs("game.sav"), save);
}

TEST_F(LegacyImport, AnOlderBackupIsReplaced) {
  writeDocs("game.cfg.vdk130", {9});
  writeDocs("game.cfg", {1, 1, 0, 2});
  start();
  EXPECT_EQ(readDocs("game.cfg.vdk130"), (std::vector<uint8_t>{1, 1, 0, 2}));
  EXPECT_FALSE(os::fileExists(docs("game.cfg")));
}

// The version file and the files of old versions, each beyond what it may hold: sparse files of 1 GiB (no room
// taken on the disk). Each is damaged: never read, kept aside with a line naming it, and the start goes on as
// without the file: a fresh installation, nothing imported, no backup made, no best-move file converted.
TEST_F(LegacyImport, FilesBeyondTheirBoundAreKeptAsideUnread) {
  AppGlobals* globals = start();
  const int64_t pack = queryUsersInt("SELECT pack1 FROM profiles WHERE pk=1");
  const int64_t theme = queryUsersInt("SELECT theme FROM config");
  const uint32_t hints = globals->currentProfile()->hintPoint();
  const char* const names[] = {"version.dat", "game.sav",      "game.cfg",
                               "relax.mvs",   "challenge.mvs", "profiles.scfg"};
  for (const char* name : names) ASSERT_TRUE(vardle::test::writeSparseFile(docs(name), vardle::test::kOneGiB));
  // Rows that say no version either (an older version's).
  execUsers("UPDATE config SET config_version=0");
  vardle::test::LogCapture log;
  globals = restart();
  EXPECT_TRUE(globals->isFirstInstalled());
  EXPECT_EQ(queryUsersInt("SELECT pack1 FROM profiles WHERE pk=1"), pack);
  EXPECT_EQ(queryUsersInt("SELECT theme FROM config"), theme);
  EXPECT_EQ(globals->currentProfile()->hintPoint(), hints);
  // The main menu's conversion of the old best-move files, then their backups.
  for (const char* old : {"relax.mvs", "challenge.mvs"}) {
    ASSERT_TRUE(globals->oldSaveFileExists(old)) << old;
  }
  globals->convertRelaxStatsToNewFormat();
  globals->backupOldSaveFile("relax.mvs");
  globals->convertChallengeStatsToNewFormat();
  globals->backupOldSaveFile("challenge.mvs");
  EXPECT_FALSE(os::fileExists(docs("relax00.mvs")));
  EXPECT_FALSE(os::fileExists(docs("challenge00.mvs")));
  for (const std::string name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(os::isRegularFile(docs(name) + ".damaged"));
    EXPECT_FALSE(os::fileExists(docs(name) + ".vdk130"));
    if (name != "profiles.scfg") {
      EXPECT_FALSE(os::fileExists(docs(name)));
      EXPECT_TRUE(log.contains(docs(name) + " is damaged (too large): kept as " + name + ".damaged"));
    }
  }
  EXPECT_TRUE(log.contains("Sealed file profiles.scfg is damaged"));
  EXPECT_FALSE(log.contains("could not be moved")) << "a file kept aside needs no backup";
}

using OldBestMoveFiles = GameDataTest;

// Each pack's file as long as the pack, whatever the old layout: the packs of the last one (800, 800, 700, 700).
TEST_F(OldBestMoveFiles, ConvertedByLength) {
  execPuzzles("UPDATE packs SET puzzles=800 WHERE pack<=1");
  execPuzzles("UPDATE packs SET puzzles=700 WHERE pack IN (2, 3)");
  AppGlobals* globals = start();
  struct Case {
    uint32_t values;  // in the old file
    uint32_t first;   // of them, the first of pack 1
  };
  for (Case c : {Case{3000, 600}, Case{2400, 600}, Case{2000, 500}, Case{1600, 400}, Case{25, 200}}) {
    std::vector<uint32_t> old(c.values);
    for (uint32_t i = 0; i < c.values; ++i) old[i] = i;
    writeDocs("relax.mvs", words(old));
    globals->convertRelaxStatsToNewFormat();
    const std::array<size_t, 4> fileBytes = {3200, 3200, 2800, 2800};
    for (int pack = 0; pack < 4; ++pack) {
      EXPECT_EQ(readDocs(os::format("relax%02d.mvs", pack)).size(), fileBytes[pack]) << c.values << " values";
    }
    if (c.values < 3000) {
      std::vector<uint32_t> second = wordsOf(readDocs("relax01.mvs"));
      EXPECT_EQ(second[0], c.values > c.first ? c.first : 0u) << c.values << " values";
      EXPECT_EQ(second[c.first], 0u) << "past the layout's pack: " << c.values << " values";
    }
  }
  // The last case: the 25 old values, then zeros; the other packs all zeros.
  std::vector<uint32_t> first = wordsOf(readDocs("relax00.mvs"));
  EXPECT_EQ(first[24], 24u);
  EXPECT_EQ(first[25], 0u);
  EXPECT_EQ(wordsOf(readDocs("relax01.mvs")), std::vector<uint32_t>(800, 0));

  // The 12000-byte layout: value 612 of pack 1 is value 2612 of the old file.
  std::vector<uint32_t> old(3000);
  for (uint32_t i = 0; i < 3000; ++i) old[i] = i;
  writeDocs("challenge.mvs", words(old));
  globals->convertChallengeStatsToNewFormat();
  std::vector<uint32_t> pack1 = wordsOf(readDocs("challenge01.mvs"));
  EXPECT_EQ(pack1[599], 1199u);
  EXPECT_EQ(pack1[612], 2612u);
  EXPECT_EQ(wordsOf(readDocs("challenge00.mvs"))[600], 2400u);
  EXPECT_EQ(wordsOf(readDocs("challenge02.mvs"))[699], 2899u);
  EXPECT_EQ(wordsOf(readDocs("challenge03.mvs"))[699], 2999u);

  // After conversion the backup is made and the new files load into the packs.
  EXPECT_TRUE(globals->backupOldSaveFile("challenge.mvs"));
  EXPECT_TRUE(os::fileExists(docs("challenge.mvs.vdk130")));
  globals->loadStatisticsFromFile();
  EXPECT_EQ(globals->movesForPuzzle(5, 2, 1), 1205u);
}

}  // namespace
}  // namespace gamedata_test
