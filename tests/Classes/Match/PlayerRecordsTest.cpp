// Match records and levels: the level curves, the cloud and local forms of the record, whose record the local
// file is when players change, the cloud save and reset through real storage in a temporary documents folder.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>

#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/SecureConfig.h"
#include "Classes/Match/GameServiceClient.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchManagerDelegate.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "Classes/Match/PeerMessages.h"
#include "Classes/Storage/StorageController.h"
#include "Classes/Storage/StorageSecure.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "os/foundation/UserDefaults.h"
#include "os/services/cloud/CloudContainer.h"
#include "os/services/gameservice/GameService.h"
#include "tests/Classes/Services/ServicesFixture.h"
#include "tests/Classes/Storage/StorageFixture.h"
#include "tests/support/TestEnvironment.h"

namespace services_test {
namespace {

using Bytes = std::vector<uint8_t>;

// A cloud record: the id zero-padded to 32 bytes and the five fields, cut to `length` bytes.
Bytes cloudRecord(const std::string& id, MPPlayerInfo info, size_t length = 52) {
  Bytes out(52, 0);
  std::memcpy(out.data(), id.data(), std::min<size_t>(id.size(), 32));
  MPPlayerInfo::Bytes fields = info.encode();
  std::copy(fields.begin(), fields.end(), out.begin() + 32);
  out.resize(length);
  return out;
}

// A screen that listens for stored-record updates only.
struct UpdateListener : MatchManagerDelegate {
  int updates = 0;
  uint32_t implementedMatchOperations() const override { return kMatchDataUpdate; }
  void matchDataUpdate() override { ++updates; }
};

MPPlayerInfo fromCloud(const Bytes& record) { return MPPlayerInfo::decode(record.data() + 32, record.size() - 32); }

class PlayerRecords : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    os::GameService::shared().closeStore();
    os::CloudContainer::setRoot("");  // save files in the documents folder
  }
  void TearDown() override {
    storage_test::settle();
    os::GameService::shared().setIdentity("", "", "");
    os::GameService::shared().closeStore();
    // A container a test used is gone with its folder: the next tests keep their save files in the documents folder.
    os::CloudContainer::setRoot("");
    ServicesTest::TearDown();
  }
  MatchManager* manager() { return MatchManager::sharedManager(); }
  // The player signs in as at start-up: the service reports, the manager follows and loads the stored record.
  MatchManager* signIn(const std::string& id) {
    os::GameService::shared().setIdentity(id, "", "");
    GameServiceClient* client = GameServiceClient::sharedClient();
    client->setDelegate(manager());
    client->setUp();
    storage_test::settle();
    return manager();
  }
  // A new process on the same folders.
  void relaunch() {
    storage_test::settle();
    MatchManager::purgeSharedManager();
    GameServiceClient::purgeSharedClient();
    StorageController::purgeSharedStorageController();
  }
  void save() {
    manager()->updateDataToStorage();
    storage_test::settle();
  }
  // Waits until what was handed to the match files' writer (the local record file among them) is on disk: before the
  // test reads that file, or puts its own in its place.
  static void recordWritten() {
    os::FileWriter::Queue& writer = MatchManager::matchFileWriter();
    ASSERT_TRUE(writer.waitFor(writer.lastHanded()));
  }
  MPPlayerInfo localFile() {
    recordWritten();
    Bytes sealed;
    os::readFile(os::documentsPath(MatchManager::kRecordFileName), sealed);
    std::optional<Bytes> plain = StorageSecure::decodeWithData(sealed);
    return plain ? MPPlayerInfo::decode(plain->data(), plain->size()) : MPPlayerInfo{};
  }
};

TEST_F(PlayerRecords, LevelCurvesMatchTheTable) {
  start();
  MatchManager* m = manager();
  struct Row {
    int32_t level, full, cumulative;
    float playTime;
    int32_t gain5, gain3, bonus;
  };
  const Row rows[] = {
      {1, 100, 100, 3.0f, 34, 17, 1},           {2, 110, 210, 3.159f, 35, 17, 1},
      {10, 231, 1574, 4.776f, 49, 24, 1},       {20, 586, 5567, 8.008f, 74, 37, 2},
      {50, 9545, 106422, 37.742f, 253, 126, 3}, {79, 141748, 1594559, 168.915f, 840, 420, 6},
      {99, 911163, 10255516, 474.817f, 1919, 959, 10}, {100, 1000000, 11255516, 500.0f, 2000, 1000, 10},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.level);
    EXPECT_EQ(m->levelToExpFullOfLevel(r.level), r.full);
    EXPECT_EQ(m->levelToExpRawFullOfLevel(r.level), r.cumulative);
    EXPECT_NEAR(MatchManager::levelToPlayTimeOfLevel(r.level), r.playTime, 0.0006);
    m->setPuzzleCount(5);
    EXPECT_EQ(m->gainExpWithLevel1(r.level, 1), r.gain5);
    m->setPuzzleCount(3);
    EXPECT_EQ(m->gainExpWithLevel1(r.level, 100), r.gain3);
    EXPECT_EQ(MatchManager::levelToHintBonusOfLevel(r.level), r.bonus);
  }
  EXPECT_EQ(m->levelToExpRawFullOfLevel(0), 0);

  struct Total {
    int32_t expRaw, level, ofLevel;
  };
  const Total totals[] = {{0, 1, 0},       {99, 1, 99},          {100, 2, 0},
                          {999, 8, -1},    {40200, 40, -1},      {1500000, 79, -1},
                          {11255516, 100, 1000000}, {20000000, 100, 20000000 - 10255516}};
  for (const Total& t : totals) {
    SCOPED_TRACE(t.expRaw);
    EXPECT_EQ(m->expRawToLevel(t.expRaw), t.level);
    if (t.ofLevel >= 0) {
      EXPECT_EQ(m->expRawToExpOfLevel(t.expRaw), t.ofLevel);
    }
  }
  m->setFriendExpRaw(100);
  EXPECT_EQ(m->friendLevel(), 2);
  EXPECT_EQ(m->friendExpFullOfLevel(), 110);
  // A received total near the limit of its type takes a gain without wrapping round.
  EXPECT_EQ(MatchManager::addSaturating(INT32_MAX - 5, 2000), INT32_MAX);
  EXPECT_EQ(MatchManager::addSaturating(1574, 49), 1623);
}

TEST_F(PlayerRecords, StoredRecordsAreReadAsFarAsTheyGoAndOnlyTheOwnerAdoptsThem) {
  start();
  signIn("p1");
  struct Case {
    const char* name;
    Bytes record;
    MPPlayerInfo expected;  // the local record afterwards (it starts at {1, 1, 1, 1, 1})
  };
  const MPPlayerInfo start{1, 1, 1, 1, 1};
  const Case cases[] = {
      {"47 bytes: empty", cloudRecord("p1", {9, 9, 9, 9, 9}, 47), start},
      {"48 bytes: playedRaw missing, raised to played", cloudRecord("p1", {2, 3, 4, 5, 6}, 48), {2, 3, 4, 5, 4}},
      {"50 bytes: the last two are zero", cloudRecord("p1", {2, 3, 4, 5, 0x7fff0009}, 50), {2, 3, 4, 5, 9}},
      {"played above playedRaw", cloudRecord("p1", {1, 0, 12, 0, 7}), {1, 0, 12, 0, 12}},
      {"experience capped", cloudRecord("p1", {0, 0, 0, 2000000, 0}), {0, 0, 0, 1500000, 0}},
      {"no id: adopted", cloudRecord("", {7, 0, 7, 70, 7}), {7, 0, 7, 70, 7}},
      {"another player", cloudRecord("bob", {50, 0, 50, 500, 50}), start},
      {"a longer id with the same start", cloudRecord("p10", {50, 0, 50, 500, 50}), start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manager()->initWithData(cloudRecord("p1", start));
    recordWritten();
    os::removeFile(os::documentsPath(MatchManager::kRecordFileName));
    manager()->initWithData(c.record);
    EXPECT_EQ(manager()->mePlayerInfo(), c.expected);
    // The local file is written in every case.
    EXPECT_EQ(localFile(), c.expected);
  }
  Bytes out = manager()->toData();
  ASSERT_EQ(out.size(), 52u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data())), "p1");
}

TEST_F(PlayerRecords, MergesKeepTheLargerFieldsOfOnePlayersRecords) {
  start();
  signIn("p1");
  Bytes mine = cloudRecord("p1", {3, 1, 9, 400, 10});
  // A record without an id merges into the player's and the result carries the id.
  Bytes merged = manager()->mergeWithCurrentData(mine, cloudRecord("", {5, 0, 12, 300, 11}));
  EXPECT_EQ(merged, cloudRecord("p1", {5, 1, 12, 400, 12}));
  merged = manager()->mergeWithCurrentData(cloudRecord("", {0, 0, 0, 1600000, 0}), Bytes(10, 0));
  EXPECT_EQ(merged, cloudRecord("p1", {0, 0, 0, 1500000, 0}));
  // Another player's record, or one whose id only starts like the player's, is not merged either way round.
  for (const Bytes& foreign : {cloudRecord("p10", {90, 90, 90, 90, 90}), cloudRecord("bob", {90, 90, 90, 90, 90})}) {
    EXPECT_EQ(manager()->mergeWithCurrentData(mine, foreign), mine);
    EXPECT_EQ(manager()->mergeWithCurrentData(foreign, mine), foreign);
  }
}

TEST_F(PlayerRecords, TwoPlayersOnOneDataFolderNeverSeeEachOthersRecords) {
  start();
  signIn("ann");
  manager()->setMeWin(3);
  manager()->increaseMePlayed(3);
  save();

  // Bob signs in on the same folder in the next run: he starts from zero, his wins stay his own.
  relaunch();
  EXPECT_EQ(manager()->meWin(), 3);  // the local file as it was left
  signIn("bob");
  EXPECT_EQ(manager()->meWin(), 0);
  EXPECT_EQ(manager()->mePlayed(), 0);
  EXPECT_EQ(localFile().win, 0);
  manager()->setMeWin(5);
  save();

  // Ann comes back: her own record, not Bob's, neither in memory nor in her file.
  relaunch();
  signIn("ann");
  EXPECT_EQ(manager()->meWin(), 3);
  EXPECT_EQ(manager()->mePlayed(), 3);
  save();
  Bytes sealed;
  ASSERT_TRUE(os::readFile(os::documentsPath("vdms_multiplayer_ann.dat"), sealed));
  std::optional<Bytes> annFile = StorageSecure::decodeWithData(sealed);
  ASSERT_TRUE(annFile);
  EXPECT_EQ(fromCloud(Bytes(annFile->begin() + StorageController::kHeaderSize, annFile->end())).win, 3);

  // A change of player within one run follows the same rule.
  manager()->gameServiceAvailabilityChanged(true, "bob", false, "", "");
  storage_test::settle();
  EXPECT_EQ(manager()->meWin(), 5);
}

// The note of a match cut off while it was saved, format 2 with one entry: the owner, the record, the profile's key
// and its hints before and after.
Bytes sealedNote(const std::string& owner, const MPPlayerInfo& record, uint32_t before, uint32_t after) {
  Bytes plain;
  auto put = [&plain](uint32_t v) {
    for (int i = 0; i < 4; ++i) plain.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(2);
  put(1);
  Bytes id(MatchManager::kIdFieldSize, 0);
  std::copy(owner.begin(), owner.end(), id.begin());
  plain.insert(plain.end(), id.begin(), id.end());
  MPPlayerInfo::Bytes fields = record.encode();
  plain.insert(plain.end(), fields.begin(), fields.end());
  put(1);  // the profile's key
  put(before);
  put(after);
  return StorageSecure::encodeWithData(plain);
}

// A record with counts the game never makes, from each place a record is read: the local file, the note, the
// cloud record and the peer. Each is held as the peer's reader holds it: no negative count, none past the cap.
TEST_F(PlayerRecords, RecordsOutOfRangeAreHeldOnEveryPath) {
  start();
  signIn("p1");
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kCap = MPPlayerInfo::kMaxMatches;
  struct Case {
    const char* name;
    MPPlayerInfo stored;
    MPPlayerInfo held;
  };
  const Case cases[] = {
      {"INT32_MAX everywhere", {kMax, kMax, kMax, kMax, kMax}, {kCap, kCap, kCap, MPPlayerInfo::kMaxExpRaw, kCap}},
      {"negative everywhere", {-5, -1, kMin, -7, -3}, {0, 0, 0, 0, 0}},
      {"one past the cap", {2, 0, kCap + 1, 5, 0}, {2, 0, kCap, 5, kCap}},
      {"an honest record", {3, 1, 9, 400, 10}, {3, 1, 9, 400, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("the local file");
      MPPlayerInfo::Bytes fields = c.stored.encode();
      recordWritten();
      recordWritten();
    ASSERT_TRUE(os::writeFileAtomically(os::documentsPath(MatchManager::kRecordFileName),
                                          StorageSecure::encodeWithData(Bytes(fields.begin(), fields.end()))));
      manager()->loadDataFromFile();
      EXPECT_EQ(manager()->mePlayerInfo(), c.held);
      // The cloud record made from it holds the same.
      EXPECT_EQ(fromCloud(manager()->toData()), c.held);
    }
    {
      SCOPED_TRACE("the note");
      manager()->initWithData(cloudRecord("p1", {}));
      ASSERT_TRUE(os::writeFileAtomically(os::documentsPath(MatchResultSettlement::kPendingFileName),
                                          sealedNote("p1", c.stored, 0, 0)));
      EXPECT_TRUE(MatchResultSettlement::recoverPending(*manager(), AppGlobals::sharedAppGlobals()->currentProfile()));
      EXPECT_EQ(manager()->mePlayerInfo(), c.held);
      EXPECT_EQ(localFile(), c.held);
      os::removeFile(os::documentsPath(MatchResultSettlement::kPendingFileName));
    }
    {
      SCOPED_TRACE("the cloud record");
      manager()->initWithData(cloudRecord("p1", c.stored));
      EXPECT_EQ(manager()->mePlayerInfo(), c.held);
      EXPECT_EQ(localFile(), c.held);
      EXPECT_EQ(fromCloud(manager()->mergeWithCurrentData(cloudRecord("p1", {}), cloudRecord("p1", c.stored))),
                c.held);
    }
    {
      SCOPED_TRACE("the peer");
      MPPlayerInfo::Bytes fields = c.stored.encode();
      std::optional<MPPlayerInfo> peer = readPlayerInfo(fields.data(), static_cast<uint32_t>(fields.size()));
      ASSERT_TRUE(peer);
      EXPECT_EQ(*peer, c.held);
    }
  }
}

// The note's hints move only by what a match can move them: a loss, or a win's stake with a level's bonus.
TEST_F(PlayerRecords, TheNoteNeverGivesHintsNoMatchGives) {
  start();
  signIn("p1");
  PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile();
  ASSERT_NE(profile, nullptr);
  struct Case {
    const char* name;
    uint32_t before, after;
    uint32_t held;  // the profile's hints afterwards, from 3
  };
  const Case cases[] = {
      {"INT32_MAX after", 3, 2147483647, 3},
      {"UINT32_MAX after", 3, 4294967295u, 3},
      {"a loss of two", 3, 1, 1},
      {"a win of two", 3, 5, 5},
      {"more than any match gives", 3, 3 + 100, 3},
      {"before is not what the profile holds", 4294967295u, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    profile->setHintPoint(3);
    profile->updateDatabase();
    ASSERT_TRUE(os::writeFileAtomically(os::documentsPath(MatchResultSettlement::kPendingFileName),
                                        sealedNote("p1", {}, c.before, c.after)));
    MatchResultSettlement::recoverPending(*manager(), profile);
    EXPECT_EQ(profile->hintPoint(), c.held);
    EXPECT_EQ(SecureConfig::readConfig("profiles.scfg")["hintpoint"].integerValue(), c.held);
    os::removeFile(os::documentsPath(MatchResultSettlement::kPendingFileName));
  }
}

// An owner in the user defaults that is no player id names nobody: the local record goes to the player who signs in,
// as a file from before owners were kept does, and is not cleared.
TEST_F(PlayerRecords, AnOwnerThatIsNoPlayerIdIsNone) {
  start();
  struct Case {
    const char* name;
    os::Value owner;
  };
  const Case cases[] = {
      {"a dictionary", os::Value::dictionary({{"id", os::Value(std::string("bob"))}})},
      {"500,000 characters", os::Value(std::string(500000, 'b'))},
      {"empty text", os::Value(std::string())},
      {"a hidden name", os::Value(std::string(".bob"))},
      {"a number", os::Value(int64_t{7})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::removeFile(os::documentsPath("vdms_multiplayer_ann.dat"));
    MPPlayerInfo::Bytes fields = MPPlayerInfo{3, 0, 3, 30, 3}.encode();
    recordWritten();
    ASSERT_TRUE(os::writeFileAtomically(os::documentsPath(MatchManager::kRecordFileName),
                                        StorageSecure::encodeWithData(Bytes(fields.begin(), fields.end()))));
    os::UserDefaults::standardUserDefaults()->setObject(c.owner, MatchManager::kRecordOwnerKey);
    relaunch();
    ASSERT_EQ(manager()->meWin(), 3);
    signIn("ann");
    EXPECT_EQ(manager()->recordOwner(), std::optional<std::string>("ann"));
    EXPECT_EQ(manager()->meWin(), 3);
    EXPECT_EQ(localFile().win, 3);
    os::UserDefaults::standardUserDefaults()->removeObjectForKey(MatchManager::kRecordOwnerKey);
  }
}

// Whose record the local file is cannot be saved: the sign-in fails and is told as a failed one is, and the last
// owner's record is neither read nor saved as the new player's. Once the defaults can be written, the player signs in.
TEST_F(PlayerRecords, AnOwnerThatCannotBeSavedFailsTheSignIn) {
  start();
  signIn("ann");
  manager()->setMeWin(3);
  manager()->increaseMePlayed(3);
  save();
  relaunch();
  // A folder where the user defaults are written: every write of them fails.
  const std::string defaults = os::UserDefaults::standardUserDefaults()->path();
  os::removeFile(defaults);
  std::filesystem::create_directories(defaults + "/in-the-way");
  services_.alerts.clear();

  signIn("bob");
  EXPECT_FALSE(manager()->localPlayerId().has_value());
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  const std::string failed = globals->getLocalizeString("str_menu_multiplayer_mode") + "|" +
                             globals->getLocalizeString("save_notice_failed") + "|OK";
  EXPECT_NE(std::find(services_.alerts.begin(), services_.alerts.end(), failed), services_.alerts.end());
  EXPECT_EQ(manager()->recordOwner(), std::optional<std::string>("ann"));
  EXPECT_EQ(manager()->meWin(), 0);
  EXPECT_FALSE(os::fileExists(os::documentsPath("vdms_multiplayer_bob.dat")));

  std::filesystem::remove_all(defaults);
  signIn("bob");
  EXPECT_EQ(manager()->localPlayerId(), std::optional<std::string>("bob"));
  EXPECT_EQ(manager()->recordOwner(), std::optional<std::string>("bob"));
  EXPECT_EQ(manager()->meWin(), 0);
}

// A sign-in that changes whose record the local file is goes on only once the user defaults on the disk say so, and
// the turn that heard it does not wait for the disk: with the disk stalled, the last player stays signed in.
TEST_F(PlayerRecords, ASignInThatChangesTheOwnerGoesOnOnceTheOwnerIsOnDisk) {
  start();
  signIn("ann");
  const std::string defaults = os::UserDefaults::standardUserDefaults()->path();
  auto ownerOnDisk = [&defaults] {
    return os::propertyListFromFile(defaults, os::UserDefaults::kMaxFileBytes)[MatchManager::kRecordOwnerKey].string();
  };
  ASSERT_EQ(ownerOnDisk(), "ann");

  os::FileWriter::hold(true);
  manager()->gameServiceAvailabilityChanged(true, "bob", false, "", "");
  EXPECT_TRUE(os::FileWriter::saves().heldWithWork()) << "the sign-in waited for the disk";
  os::MainQueue::shared().runPending();
  EXPECT_EQ(manager()->localPlayerId(), std::optional<std::string>("ann"));
  EXPECT_EQ(ownerOnDisk(), "ann");

  os::FileWriter::hold(false);
  storage_test::settle();
  EXPECT_EQ(ownerOnDisk(), "bob");
  EXPECT_EQ(manager()->localPlayerId(), std::optional<std::string>("bob"));
}

TEST_F(PlayerRecords, AResetClearsTheCountsKeepsTheLevelAndSaysWhetherItWorked) {
  start();
  signIn("ann");
  manager()->setMeWin(4);
  manager()->setMeDraw(2);
  manager()->increaseMePlayed(7);
  manager()->setMeExpRaw(1700);
  save();
  int32_t level = manager()->meLevel();
  std::vector<bool> answers;
  manager()->resetDataWithBlock([&](bool ok) { answers.push_back(ok); });
  storage_test::settle();
  EXPECT_EQ(answers, std::vector<bool>{true});
  EXPECT_EQ(manager()->mePlayerInfo(), (MPPlayerInfo{0, 0, 0, 1700, 7}));
  EXPECT_EQ(manager()->meLevel(), level);
  EXPECT_EQ(localFile(), manager()->mePlayerInfo());
  // The stored copy was written again after the delete: a new run reads the reset record.
  relaunch();
  signIn("ann");
  EXPECT_EQ(manager()->meWin(), 0);
  EXPECT_EQ(manager()->meExpRaw(), 1700);

  // Signed out there is nothing to reset: the block hears NO and the record stays.
  manager()->setMeWin(2);
  manager()->gameServiceAvailabilityChanged(false, "", true, "", "");
  manager()->resetDataWithBlock([&](bool ok) { answers.push_back(ok); });
  storage_test::settle();
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
  EXPECT_EQ(manager()->meWin(), 2);
}

TEST_F(PlayerRecords, TheExperienceTotalGoesToTheLeaderboardAndSavesTellTheDelegate) {
  start();
  signIn("ann");
  UpdateListener listener;
  manager()->setDelegate(&listener);
  manager()->setMeExpRaw(1234);
  save();
  manager()->setDelegate(nullptr);
  EXPECT_EQ(listener.updates, 1);
  std::vector<os::GameServiceScore> scores = os::GameService::shared().scores(MatchManager::kLeaderboardId).value();
  ASSERT_EQ(scores.size(), 1u);
  EXPECT_EQ(scores[0].playerId, "ann");
  EXPECT_EQ(scores[0].value, 1234);
}

TEST_F(PlayerRecords, TheCloudGateLoadsTheStoredRecordAndTellsTheDelegate) {
  vardle::test::TempDir container;
  os::CloudContainer::setRoot(container.str());
  start();
  signIn("ann");
  manager()->setMeWin(2);
  save();
  manager()->setMeWin(0);  // changed in memory only
  UpdateListener listener;
  manager()->setDelegate(&listener);
  EXPECT_TRUE(manager()->loadDataFromStorageWithShowMessage(true));
  storage_test::settle();
  manager()->setDelegate(nullptr);
  EXPECT_EQ(listener.updates, 1);
  EXPECT_EQ(manager()->meWin(), 2);
  EXPECT_TRUE(services_.alerts.empty());
}

}  // namespace
}  // namespace services_test
