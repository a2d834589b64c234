// Player profiles: mode slots, and the hint values with and without the sealed "profiles.scfg".

#include "Classes/GameData/Config.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/SecureConfig.h"
#include "os/foundation/FileIO.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

using PlayerProfiles = GameDataTest;

TEST_F(PlayerProfiles, ModeSlots) {
  PlayerProfile* profile = start()->currentProfile();
  profile->setCurrentMode(1);
  profile->setCurrentPack(3);
  profile->setCurrentPuzzle(8);
  profile->setCurrentMode(0);
  EXPECT_EQ(profile->currentPack(), 5u);  // the relax slot of the template
  profile->setCurrentPuzzle(2);
  profile->setCurrentMode(2);
  profile->setCurrentPack(0);
  profile->setCurrentPuzzle(6);
  profile->setCurrentMode(3);
  profile->setCurrentPack(4);
  profile->updateDatabase();

  profile = restart()->currentProfile();
  EXPECT_EQ(profile->currentMode(), 3u);
  EXPECT_EQ(profile->currentPack(), 0u);  // the two-player slot lives in memory only
  profile->setCurrentMode(0);
  EXPECT_EQ(profile->currentPuzzle(), 2u);
  profile->setCurrentMode(1);
  EXPECT_EQ(profile->currentPack(), 3u);
  EXPECT_EQ(profile->currentPuzzle(), 8u);
  profile->setCurrentMode(2);
  EXPECT_EQ(profile->currentPuzzle(), 6u);
}

TEST_F(PlayerProfiles, AKeyWithoutARowGivesDefaults) {
  start();
  os::Ref<PlayerProfile> profile;
  profile.adopt(os::createOwned<PlayerProfile>(
      [&](PlayerProfile* p) { return p->initWithPrimaryKey(42, AppGlobals::sharedAppGlobals()->usersDB()); }));
  EXPECT_EQ(profile->playerName(), "Player");
  EXPECT_EQ(profile->currentPack(), 5u);
  EXPECT_EQ(profile->hintPoint(), 3u);
  EXPECT_EQ(profile->hSlot(), 5u);
  profile->updateDatabase();
  EXPECT_EQ(queryUsersInt("SELECT COUNT(*) FROM profiles"), 1);
}

TEST_F(PlayerProfiles, ANewInstallationSealsTheTableValues) {
  PlayerProfile* profile = start()->currentProfile();
  EXPECT_EQ(profile->hintPoint(), 3u);
  EXPECT_EQ(profile->hSlot(), 5u);
  os::Value sealed = SecureConfig::readConfig("profiles.scfg");
  EXPECT_EQ(sealed["hintpoint"].integerValue(), 3);
  EXPECT_EQ(sealed["hintslot"].integerValue(), 5);
}

TEST_F(PlayerProfiles, AnUpdateFromAVersionWithoutSealedHintsCapsThem) {
  installUsersDb(std::string(kOldUsersSql));
  writeDocs("version.dat", words({AppGlobals::packVersion("1.2.4")}));
  start();
  execUsers("UPDATE profiles SET hintpoint=12, hslot=30");
  os::removeFile(docs("profiles.scfg"));
  PlayerProfile* profile = restart()->currentProfile();
  EXPECT_EQ(profile->hintPoint(), 5u);
  EXPECT_EQ(profile->hSlot(), 20u);
  os::Value sealed = SecureConfig::readConfig("profiles.scfg");
  EXPECT_EQ(sealed["hintpoint"].integerValue(), 5);
  EXPECT_EQ(sealed["hintslot"].integerValue(), 20);

  // Later versions had the sealed file: no cap.
  writeDocs("version.dat", words({AppGlobals::packVersion("1.3.4")}));
  os::removeFile(docs("profiles.scfg"));
  profile = restart()->currentProfile();
  EXPECT_EQ(profile->hintPoint(), 12u);
}

TEST_F(PlayerProfiles, TheSealedValuesOverrideTheTable) {
  start();
  ASSERT_TRUE(SecureConfig::writeConfig(os::Value::dictionary({{"hintpoint", 7}, {"hintslot", 9}}), "profiles.scfg"));
  execUsers("UPDATE profiles SET hintpoint=2, hslot=5");
  AppGlobals* globals = restart();
  EXPECT_EQ(globals->currentProfile()->hintPoint(), 7u);
  EXPECT_EQ(globals->currentProfile()->hSlot(), 9u);
  EXPECT_EQ(queryUsersInt("SELECT hintpoint FROM profiles"), 2);  // not rewritten at start
  EXPECT_EQ(globals->securedConfig()["hintpoint"].integerValue(), 7);

  // Spending a hint updates both.
  globals->currentProfile()->setHintPoint(6);
  globals->currentProfile()->updateDatabase();
  EXPECT_EQ(queryUsersInt("SELECT hintpoint FROM profiles"), 6);
  EXPECT_EQ(SecureConfig::readConfig("profiles.scfg")["hintpoint"].integerValue(), 6);
}

TEST_F(PlayerProfiles, ADamagedSealedFileIsReplacedWithTheTableValues) {
  start();
  execUsers("UPDATE profiles SET hintpoint=8, hslot=11");
  std::vector<uint8_t> sealed = readDocs("profiles.scfg");
  sealed[20] ^= 0xFF;
  writeDocs("profiles.scfg", sealed);
  writeDocs("relax00.mvs", words({4, 5}));
  AppGlobals* globals = restart();
  EXPECT_EQ(globals->currentProfile()->hintPoint(), 8u);
  EXPECT_EQ(SecureConfig::readConfig("profiles.scfg")["hintpoint"].integerValue(), 8);
  EXPECT_EQ(SecureConfig::readConfig("profiles.scfg")["hintslot"].integerValue(), 11);
  // Nothing else is lost.
  EXPECT_EQ(globals->movesForPuzzle(1, 0, 0), 5u);
  EXPECT_EQ(globals->config()->sound(), 1);
}

TEST_F(PlayerProfiles, AFailedSealedWriteDoesNotBringBackOlderHints) {
  FailingStore store;
  SecureConfigStore::setShared(&store);
  PlayerProfile* profile = start()->currentProfile();
  profile->setHintPoint(9);
  profile->updateDatabase();
  EXPECT_EQ(SecureConfig::readConfig("profiles.scfg")["hintpoint"].integerValue(), 9);

  // Two hints spent while the sealed file cannot be written.
  store.failWrites = true;
  vardle::test::LogCapture log;
  profile->setHintPoint(7);
  profile->updateDatabase();
  EXPECT_TRUE(log.contains("profiles.scfg could not be written"));

  store.failWrites = false;
  profile = restart()->currentProfile();
  EXPECT_EQ(profile->hintPoint(), 7u);
  EXPECT_EQ(SecureConfig::readConfig("profiles.scfg")["hintpoint"].integerValue(), 7);
}

}  // namespace
}  // namespace gamedata_test
