// The configuration row: feature states, new-puzzle marks, theme sheets, version stamping.

#include "Classes/GameData/Config.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/GameData/ThemeSheetCache.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

using ConfigTable = GameDataTest;

std::vector<int32_t> states(Config* config) {
  std::vector<int32_t> values;
  for (int i = 0; i < Config::kNumberOfStates; ++i) values.push_back(config->getState(i));
  return values;
}

TEST_F(ConfigTable, StateTextsFillMissingStates) {
  AppGlobals* globals = start();
  Config* config = globals->config();

  // No text: 1 everywhere except states 4 and 15.
  std::vector<int32_t> expected(23, 1);
  expected[4] = expected[15] = 0;
  EXPECT_EQ(states(config), expected);

  // A shorter text of an older version.
  config->setStateData(std::string("0:1,1:0,2:1"));
  expected.assign(23, 1);
  expected[1] = 0;
  expected[15] = 0;
  EXPECT_EQ(states(config), expected);
  EXPECT_EQ(config->getStateString().substr(0, 12), "0:1,1:0,2:1,");

  // Pairs out of range are skipped; the state row is written at once and read back at the next start.
  config->setStateData(std::string("4:1,15:1,30:5"));
  config->setState(22, 7);
  config->setState(23, 9);
  execUsers("UPDATE statistics SET value=5 WHERE name='puzzlemaster.count'");  // no record makes it
  globals = restart();
  // State 4 read back asks the start for the counters' rebuild, which clears it once made.
  EXPECT_EQ(globals->config()->getState(4), 0);
  EXPECT_EQ(globals->statistics()->valueForStat("puzzlemaster.count"), 0) << "the rebuild ran";
  EXPECT_EQ(globals->config()->getState(15), 1);
  EXPECT_EQ(globals->config()->getState(22), 7);
  EXPECT_EQ(globals->config()->getState(23), 0);
}

TEST_F(ConfigTable, NewPuzzleMarks) {
  start();
  execUsers("UPDATE config SET newpacks='0: 1: 2:3,4 3: 4: 5:', config_version=" +
            std::to_string(AppGlobals::packVersion("2.0.0")));
  Config* config = restart()->config();
  EXPECT_TRUE(config->isContainNewPuzzleInPack(2, 3));
  EXPECT_TRUE(config->isContainNewPuzzleInPack(2, 25));          // past the sub-packs: the pack mark
  EXPECT_TRUE(config->isContainNewPuzzleInPack(2, UINT64_MAX));  // the pack mark alone
  EXPECT_FALSE(config->isContainNewPuzzleInPack(2, 5));
  EXPECT_FALSE(config->isContainNewPuzzleInPack(1, 25));
  EXPECT_FALSE(config->isContainNewPuzzleInPack(9, 25));

  config->resetContianNewPuzzleInPack(2, 3);
  EXPECT_TRUE(config->isContainNewPuzzleInPack(2, 25));
  config->resetContianNewPuzzleInPack(2, 4);
  EXPECT_FALSE(config->isContainNewPuzzleInPack(2, 25));
  EXPECT_EQ(queryUsersText("SELECT newpacks FROM config"), "0: 1: 2: 3: 4: 5:");

  // Numbers out of range are skipped; a pack with a marked sub-pack gets its mark.
  config->setPackData("1:19,20 7:1 3:,2");
  EXPECT_EQ(config->getNewsPacksString(), "0: 1:19 2: 3:2 4: 5:");
}

TEST_F(ConfigTable, AnUpdateOfTheApplicationDropsTheMarksAndTheWriteStampsTheVersion) {
  start();
  execUsers("UPDATE config SET newpacks='0: 1:2 2: 3: 4: 5:', config_version=" +
            std::to_string(AppGlobals::packVersion("1.9.9")));
  Config* config = restart()->config();
  EXPECT_FALSE(config->isContainNewPuzzleInPack(1, 2));
  EXPECT_EQ(queryUsersInt("SELECT config_version FROM config"), AppGlobals::packVersion("2.0.0"));
  EXPECT_EQ(config->config_version(), static_cast<int32_t>(AppGlobals::packVersion("2.0.0")));
}

struct RecordingSheets : ThemeSheetCache {
  std::vector<std::string> calls;
  void addSpriteFramesWithFile(const std::string& plist) override { calls.push_back("+" + plist); }
  void removeSpriteFramesFromFile(const std::string& plist) override { calls.push_back("-" + plist); }
};

TEST_F(ConfigTable, ThemeChangesSwapTheThemeSheets) {
  RecordingSheets sheets;
  ThemeSheetCache::setShared(&sheets);
  Config* config = start()->config();
  config->setTheme(7);
  config->setTheme(3);
  config->setTheme(3);
  config->setTheme(13);
  EXPECT_EQ(sheets.calls, (std::vector<std::string>{"+theme07-0.plist", "+theme07-1.plist", "-theme07-0.plist",
                                                     "-theme07-1.plist", "+theme13-0.plist", "+theme13-1.plist"}));
  EXPECT_TRUE(Config::getSpriteSheetByTheme(5).empty());
  EXPECT_TRUE(Config::getSpriteSheetByTheme(14).empty());
}

// A table without the settings row: the row is made again at the start from the defaults and the language the player
// chose (kept in the user defaults), logged and told; a setting changed in play after that is saved.
TEST_F(ConfigTable, AMissingSettingsRowIsMadeAgainAndTold) {
  AppGlobals* globals = start();
  globals->setCurrentLanguage(10);
  EXPECT_TRUE(globals->databaseNotices().empty());
  execUsers("DELETE FROM config");
  vardle::test::LogCapture log;
  globals = restart();
  Config* config = globals->config();
  EXPECT_TRUE(log.contains("the settings row is missing"));
  EXPECT_EQ(globals->databaseNotices(), std::vector<std::string>{"save_notice_settings_made"});
  EXPECT_EQ(config->sound(), 1);
  EXPECT_EQ(config->getState(15), 0);
  EXPECT_EQ(config->language(), 10);
  EXPECT_EQ(queryUsersInt("SELECT COUNT(*) FROM config"), 1);
  EXPECT_EQ(queryUsersInt("SELECT language FROM config"), 10);
  globals->showDatabaseNotices();  // seen over the menu: no later start owes it

  config->setSound(0);
  config->updateDatabase();
  EXPECT_EQ(queryUsersInt("SELECT COUNT(*) FROM config"), 1);
  EXPECT_EQ(queryUsersInt("SELECT sound FROM config"), 0);
  globals = restart();
  EXPECT_EQ(globals->config()->sound(), 0);
  EXPECT_TRUE(globals->databaseNotices().empty());

  // The row gone while the game runs: the next save makes it again, whole.
  execUsers("DELETE FROM config");
  globals->config()->setMusic(0);
  globals->config()->updateDatabase();
  EXPECT_EQ(queryUsersInt("SELECT COUNT(*) FROM config"), 1);
  EXPECT_EQ(queryUsersInt("SELECT music + sound FROM config"), 0);
  EXPECT_EQ(queryUsersInt("SELECT language FROM config"), 10);
}

// Of several rows the first is the settings, and a save rewrites it alone.
TEST_F(ConfigTable, ASaveRewritesTheFirstRowOnly) {
  start();
  execUsers("INSERT INTO config (music, sound, theme) VALUES (0, 0, 5)");
  Config* config = restart()->config();
  config->setTheme(3);
  config->updateDatabase();
  EXPECT_EQ(queryUsersInt("SELECT COUNT(*) FROM config"), 2);
  EXPECT_EQ(queryUsersInt("SELECT theme FROM config ORDER BY rowid LIMIT 1"), 3);
  EXPECT_EQ(queryUsersInt("SELECT theme FROM config ORDER BY rowid DESC LIMIT 1"), 5);
}

TEST_F(ConfigTable, UserDefaultIntegers) {
  start();
  EXPECT_EQ(Config::getConfigValue("config_open_starter_pack"), 0);
  Config::setConfigValue("config_open_starter_pack", 3);
  EXPECT_EQ(Config::getConfigValue("config_open_starter_pack"), 3);
}

}  // namespace
}  // namespace gamedata_test
