// Player profiles: mode slots, and the hint values with and without the sealed "profiles.scfg".

#include <functional>
#include <optional>

#include "Classes/GameData/Config.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/SecureConfig.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/UserDefaults.h"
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
  writeDocs("version.dat", words({AppGlobals::packVersion("1.2.4")}));  // the start made them this version's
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

// The seal stops a table raised by hand; a table below the seal holds hints spent whose seal never came (a kill
// between the two writes), and is taken: the smaller count of hints wins. The slots are the seal's.
TEST_F(PlayerProfiles, TheSealedHintsBoundTheTable) {
  start();
  struct Case {
    const char* what;
    int tableHints;
    uint32_t hints;
  };
  const Case cases[] = {
      {"the table raised by hand", 12, 7},
      {"the table below the seal", 2, 2},
      {"the two agreeing", 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(
        SecureConfig::writeConfig(os::Value::dictionary({{"hintpoint", 7}, {"hintslot", 9}}), "profiles.scfg"));
    execUsers("UPDATE profiles SET hintpoint=" + std::to_string(c.tableHints) + ", hslot=30");
    AppGlobals* globals = restart();
    EXPECT_EQ(globals->currentProfile()->hintPoint(), c.hints);
    EXPECT_EQ(globals->currentProfile()->hSlot(), 9u);
    EXPECT_EQ(queryUsersInt("SELECT hintpoint FROM profiles"), c.tableHints);  // not rewritten at start
    EXPECT_EQ(globals->securedConfig()["hintpoint"].integerValue(), 7);
  }

  // Spending a hint updates both.
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  globals->currentProfile()->setHintPoint(6);
  globals->currentProfile()->updateDatabase();
  EXPECT_EQ(queryUsersInt("SELECT hintpoint FROM profiles"), 6);
  EXPECT_EQ(SecureConfig::readConfig("profiles.scfg")["hintpoint"].integerValue(), 6);
}

// A profile row this start made holds the template's three hints, never a count the player had: the sealed count is
// taken over it and written to it, whether users.db was started again from the template or the row was missing
// (logged and told). A row below the seal that the start did not make is still taken (a kill after a hint spent).
TEST_F(PlayerProfiles, ARowMadeThisStartTakesTheSealedHints) {
  struct Case {
    const char* what;
    bool fromTemplate;  // else the row deleted
    std::vector<std::string> notices;
  };
  const Case cases[] = {
      {"users.db started again from the template", true, {}},
      {"the profile row missing", false, {"save_notice_profile_made"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppGlobals* globals = restart();
    globals->currentProfile()->setHintPoint(5);
    globals->currentProfile()->setHSlot(8);
    globals->currentProfile()->updateDatabase();
    AppGlobals::purgeSharedAppGlobals();
    if (c.fromTemplate) {
      removeUsersDb();
    } else {
      execUsers("DELETE FROM profiles");
    }
    globals = restart();
    EXPECT_EQ(globals->currentProfile()->hintPoint(), 5u);
    EXPECT_EQ(globals->currentProfile()->hSlot(), 8u);
    EXPECT_EQ(queryUsersInt("SELECT hintpoint FROM profiles"), 5);
    EXPECT_EQ(queryUsersInt("SELECT hslot FROM profiles"), 8);
    EXPECT_EQ(globals->databaseNotices(), c.notices);
    // The next start reads the row as the player's.
    EXPECT_EQ(restart()->currentProfile()->hintPoint(), 5u);
  }
  execUsers("UPDATE profiles SET hintpoint=2");
  EXPECT_EQ(restart()->currentProfile()->hintPoint(), 2u);
}

// A kill at any moment of the save of a hint spent: the next start takes no more hints than were left after it. The
// data folder as a kill leaves it is what it holds at that moment of the sealed save.
TEST_F(PlayerProfiles, AKillDuringAHintSaveNeverGivesTheHintBack) {
  struct KillingStore : FailingStore {
    enum class Moment { None, BeforeWrite, AfterWrite, BeforeRemove, AfterRemove };
    Moment killAt = Moment::None;
    std::function<void()> kill;
    bool killed = false;
    // A kill ends the process: what the folder holds at the first such moment is what the next start finds.
    void reached(Moment moment) {
      if (moment != killAt || !kill || killed) return;
      killed = true;
      kill();
    }
    bool writeConfig(const os::Value& dictionary, const std::string& name) override {
      reached(Moment::BeforeWrite);
      bool written = FailingStore::writeConfig(dictionary, name);
      reached(Moment::AfterWrite);
      return written;
    }
    bool removeConfig(const std::string& name) override {
      reached(Moment::BeforeRemove);
      bool removed = FailingStore::removeConfig(name);
      reached(Moment::AfterRemove);
      return removed;
    }
  };
  using Moment = KillingStore::Moment;
  struct Case {
    const char* moment;
    bool sealFails;
    Moment at;
  };
  const Case cases[] = {
      {"before the seal is written", false, Moment::BeforeWrite},
      {"after the seal is written", false, Moment::AfterWrite},
      {"the seal failing, before the older one is removed", true, Moment::BeforeRemove},
      {"the seal failing, after the older one is removed", true, Moment::AfterRemove},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    KillingStore store;
    SecureConfigStore::setShared(&store);
    PlayerProfile* profile = restart()->currentProfile();
    profile->setHintPoint(5);
    profile->updateDatabase();

    struct Left {
      std::vector<uint8_t> users;
      std::optional<std::vector<uint8_t>> sealed;
    };
    std::optional<Left> left;
    store.killAt = c.at;
    store.kill = [&] {
      left = Left{readDocs("users.db"), std::nullopt};
      if (os::fileExists(docs("profiles.scfg"))) left->sealed = readDocs("profiles.scfg");
    };
    store.failWrites = c.sealFails;
    profile->setHintPoint(4);  // one spent
    profile->updateDatabase();
    ASSERT_TRUE(left);

    SecureConfigStore::setShared(nullptr);
    AppGlobals::purgeSharedAppGlobals();
    writeDocs("users.db", left->users);
    if (left->sealed) {
      writeDocs("profiles.scfg", *left->sealed);
    } else {
      os::removeFile(docs("profiles.scfg"));
    }
    os::UserDefaults::resetStandardUserDefaults();
    EXPECT_LE(start()->currentProfile()->hintPoint(), 4u);
  }
}

TEST_F(PlayerProfiles, ADamagedSealedFileIsReplacedWithTheTableValues) {
  start();
  execUsers("UPDATE profiles SET hintpoint=8, hslot=11");
  std::vector<uint8_t> sealed = readDocs("profiles.scfg");
  sealed[20] ^= 0xFF;
  writeDocs("profiles.scfg", sealed);
  writeDocs("relax00.mvs", words({14, 15, 0, 0, 0, 0, 0, 0, 0, 0}));
  AppGlobals* globals = restart();
  EXPECT_EQ(globals->currentProfile()->hintPoint(), 8u);
  EXPECT_EQ(SecureConfig::readConfig("profiles.scfg")["hintpoint"].integerValue(), 8);
  EXPECT_EQ(SecureConfig::readConfig("profiles.scfg")["hintslot"].integerValue(), 11);
  // Nothing else is lost.
  EXPECT_EQ(globals->movesForPuzzle(1, 0, 0), 15u);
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
