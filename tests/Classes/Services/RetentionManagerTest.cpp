// Daily-login reward: the record, the streak over consecutive days, gaps, and local midnight.

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>

#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/SecureConfig.h"
#include "Classes/GameData/SecureConfigStore.h"
#include "Classes/GameData/ValueRanges.h"
#include "Classes/Services/NotificationManager.h"
#include "Classes/Services/RetentionManager.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/NotificationCenter.h"
#include "tests/Classes/GameData/SealedShapes.h"
#include "tests/Classes/Services/ServicesFixture.h"
#include "tests/support/FolderShapes.h"

namespace services_test {
namespace {

class DailyLogin : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    os::NotificationCenter::defaultCenter()->addObserver(this, RetentionManager::kRewardNotification, nullptr,
                                                         [this](const os::Notification&) { ++rewardPosts; });
  }
  void TearDown() override {
    os::NotificationCenter::defaultCenter()->removeObserver(this);
    ServicesTest::TearDown();
  }
  int rewardPosts = 0;
};

TEST_F(DailyLogin, TheFirstRunStartsTheRecordAndSchedulesAReminder) {
  NotificationManager::sharedNotificationManager()->setCanSentNotifiy(true);
  RetentionManager* retention = RetentionManager::sharedRetentionManager();
  auto now = static_cast<int64_t>(wallClock_.now());
  EXPECT_EQ(retention->dailyData()->toValueStr(), "0:" + std::to_string(now) + ":0");
  EXPECT_EQ(SecureConfig::readConfig(RetentionManager::kFileName)["dailyreward"].stringValue(),
            "0:" + std::to_string(now) + ":0");
  ASSERT_EQ(notifications_.scheduled.size(), 1u);
  EXPECT_EQ(notifications_.scheduled[0].fireDate, wallClock_.now() + 86400);
}

TEST_F(DailyLogin, ConsecutiveDaysRewardOneOneOneTwoThenNothingThenStartOver) {
  AppGlobals* globals = start();
  PlayerProfile* profile = globals->currentProfile();
  uint32_t hints = profile->hintPoint();
  RetentionManager* retention = RetentionManager::sharedRetentionManager();
  retention->loginRetention();  // the same day: nothing
  EXPECT_EQ(profile->hintPoint(), hints);

  const int expected[] = {1, 1, 1, 2, 0, 1};
  const int streaks[] = {1, 2, 3, 4, 0, 1};
  int posts = 0;
  for (int day = 0; day < 6; ++day) {
    wallClock_.advance(86400);
    retention->loginRetention();
    EXPECT_EQ(profile->hintPoint(), hints + expected[day]) << "day " << day + 1;
    hints = profile->hintPoint();
    if (expected[day] != 0) ++posts;
    EXPECT_EQ(rewardPosts, posts) << "day " << day + 1;
    EXPECT_EQ(retention->getHintDay(), streaks[day]);
    EXPECT_EQ(retention->getDayCount(), day + 1);
  }
  // The hints were written to the profile's row.
  EXPECT_EQ(queryUsersInt("SELECT hintpoint FROM profiles WHERE pk=1"), hints);
}

TEST_F(DailyLogin, AMissedDayResetsTheStreakButCountsTheDay) {
  start();
  RetentionManager* retention = RetentionManager::sharedRetentionManager();
  wallClock_.advance(86400);
  retention->loginRetention();
  wallClock_.advance(86400);
  retention->loginRetention();
  ASSERT_EQ(retention->getHintDay(), 2);
  wallClock_.advance(2 * 86400);
  retention->loginRetention();
  EXPECT_EQ(retention->getHintDay(), 0);
  EXPECT_EQ(retention->getDayCount(), 3);
  EXPECT_EQ(rewardPosts, 2);
  // A clock set back counts as the same day.
  wallClock_.advance(-5 * 86400);
  retention->loginRetention();
  EXPECT_EQ(retention->getDayCount(), 3);
  // And the record survives a restart.
  RetentionManager::purgeSharedRetentionManager();
  EXPECT_EQ(RetentionManager::sharedRetentionManager()->getDayCount(), 3);
}

// Daily records past the puzzles the day count opens (100 more than it): the record was lost or started again. The
// next login makes the day count good from them, and each later day opens one more puzzle.
TEST_F(DailyLogin, ADayCountBehindTheDailyRecordsIsMadeGoodFromThem) {
  // A daily pack of 150 puzzles, each of 12 moves at least.
  execPuzzles("UPDATE daily_packs SET puzzles=150");
  ASSERT_TRUE(os::writeFileAtomically(bundleFile("daily-minmoves000.dat"), std::vector<uint8_t>(150, 12)));
  AppGlobals* globals = start();
  ASSERT_EQ(globals->numberOfPuzzlesInPack(0, true), 150u);
  globals->setMovesForPuzzle(149, 0, 2, globals->minimumMovesForPuzzle(149, 0, true));
  RetentionManager* retention = RetentionManager::sharedRetentionManager();
  retention->loginRetention();  // the same day
  EXPECT_EQ(retention->getDayCount(), 50);
  wallClock_.advance(86400);
  retention->loginRetention();
  EXPECT_EQ(retention->getDayCount(), 51);
  RetentionManager::purgeSharedRetentionManager();
  EXPECT_EQ(RetentionManager::sharedRetentionManager()->getDayCount(), 51);
}

// A login record sealed in a file that reads but could never be sealed again: read at every start and never saved,
// it paid the day's reward at every start and told a failed save at each. It is kept aside at the first start and
// told once; from then on the record saves and moves on.
TEST_F(DailyLogin, ARecordThatCannotBeSealedAgainPaysOnceAtMost) {
  start();
  const auto yesterday = static_cast<int64_t>(wallClock_.now()) - 86400;
  writeDocs(RetentionManager::kFileName,
            gamedata_test::sealArchive(
                gamedata_test::readButNotWritableArchive("0:" + std::to_string(yesterday) + ":0")));
  const std::string failedAlert = "save_notice_title|save_notice_failed|OK";
  uint32_t hints = 0;
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("start " + std::to_string(run));
    purgeServices();
    AppGlobals* globals = restart();
    if (run == 1) hints = globals->currentProfile()->hintPoint();
    services_.alerts.clear();
    RetentionManager::sharedRetentionManager()->loginRetention();
    globals->showDatabaseNotices();
    EXPECT_LE(globals->currentProfile()->hintPoint(), hints + RetentionManager::getDailyHintReward(1));
    EXPECT_EQ(std::count(services_.alerts.begin(), services_.alerts.end(), failedAlert), 0);
    EXPECT_EQ(services_.alerts.size(), run == 1 ? 1u : 0u) << "the file kept aside, told at the first start";
  }
  EXPECT_TRUE(os::fileExists(docs(std::string(RetentionManager::kFileName) + ".damaged")));
}

// A sealed file's dictionary is held as it was read, not copied: a file near its bound decodes to tens of MB.
TEST_F(DailyLogin, TheSealedDictionariesAreHeldNotCopied) {
  struct HandingStore : gamedata_test::FailingStore {
    std::map<std::string, const void*> handed;
    os::Value readConfig(const std::string& name) override {
      os::Value value = FailingStore::readConfig(name);
      if (value.isDictionary()) handed[name] = value.dict().find("pad")->data().data();
      return value;
    }
  };
  start();
  for (const char* name : {"profiles.scfg", "notification.scfg", "retention.scfg"}) {
    ASSERT_TRUE(SecureConfig::writeConfig(os::Value::dictionary({{"pad", os::Bytes(100000, 1)}}), name));
  }
  HandingStore store;
  SecureConfigStore::setShared(&store);
  purgeServices();
  AppGlobals* globals = restart();
  const os::Value* held[] = {&globals->securedConfig(),
                             &NotificationManager::sharedNotificationManager()->securedNotification(),
                             &RetentionManager::sharedRetentionManager()->securedReward()};
  const char* names[] = {"profiles.scfg", "notification.scfg", "retention.scfg"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_TRUE(store.handed.count(names[i]));
    EXPECT_EQ((*held[i])["pad"].data().data(), store.handed[names[i]]);
  }
  SecureConfigStore::setShared(nullptr);
}

// Hints at the end of their range (a table cell of INT64_MAX reads there) take the reward without wrapping to 0, in the
// row and in the sealed file.
TEST_F(DailyLogin, TheRewardOnHintsAtTheirLargestKeepsThemThere) {
  start();
  execUsers("UPDATE profiles SET hintpoint=9223372036854775807");
  os::removeFile(docs("profiles.scfg"));
  PlayerProfile* profile = restart()->currentProfile();
  const auto most = static_cast<uint32_t>(ranges::kMaxHints);
  ASSERT_EQ(profile->hintPoint(), most);
  RetentionManager* retention = RetentionManager::sharedRetentionManager();
  for (int day = 1; day <= 4; ++day) {
    wallClock_.advance(86400);
    retention->loginRetention();
    EXPECT_EQ(profile->hintPoint(), most) << "day " << day;
  }
  EXPECT_EQ(rewardPosts, 4);
  EXPECT_EQ(queryUsersInt("SELECT hintpoint FROM profiles WHERE pk=1"), ranges::kMaxHints);
  EXPECT_EQ(SecureConfig::readConfig("profiles.scfg")["hintpoint"].integerValue(), ranges::kMaxHints);
}

// The sealed record's day count and streak as a hand-edited file may hold them; the day count at its largest
// stays there as the days go on.
TEST_F(DailyLogin, RecordFieldsOutOfRangeAreHeld) {
  start();
  struct Case {
    const char* dayCount;
    const char* streak;
    int32_t heldDays;
    int32_t heldStreak;
  };
  const Case cases[] = {
      {"2147483647", "4", 2147483647, 4},   {"2147483648", "3", 2147483647, 3},
      {"9223372036854775807", "0", 2147483647, 0}, {"-1", "-1", 0, 0},
      {"4294967303", "2147483647", 2147483647, 0}, {"12", "5", 12, 5},
      {"12", "6", 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dayCount) + ":" + c.streak);
    const std::string text = std::string(c.dayCount) + ":" + std::to_string(static_cast<int64_t>(wallClock_.now())) +
                             ":" + c.streak;
    ASSERT_TRUE(SecureConfig::writeConfig(os::Value::dictionary({{"dailyreward", os::Value(text)}}),
                                          RetentionManager::kFileName));
    RetentionManager::purgeSharedRetentionManager();
    RetentionManager* retention = RetentionManager::sharedRetentionManager();
    EXPECT_EQ(retention->getDayCount(), c.heldDays);
    EXPECT_EQ(retention->getHintDay(), c.heldStreak);
    wallClock_.advance(86400);
    retention->loginRetention();
    EXPECT_EQ(retention->getDayCount(), c.heldDays == 2147483647 ? 2147483647 : c.heldDays + 1);
    EXPECT_GE(retention->getHintDay(), 0);
    EXPECT_LE(retention->getHintDay(), 4);
  }
}

// A last login after now (the game's own, after a start with the clock set ahead, or a sealed record's) is held to
// now at the next login: the reward of the next day comes, not only on a day to come.
TEST_F(DailyLogin, ALastLoginInTheFutureIsHeldToNow) {
  AppGlobals* globals = start();
  PlayerProfile* profile = globals->currentProfile();
  RetentionManager* retention = RetentionManager::sharedRetentionManager();
  struct Case {
    const char* what;
    bool ownStart;  // else a sealed record of a day count of 3 and a streak of 1, a year ahead
  };
  for (const Case& c : {Case{"a start with the clock a month ahead", true}, Case{"a sealed record", false}}) {
    SCOPED_TRACE(c.what);
    if (c.ownStart) {
      wallClock_.advance(30 * 86400);
      retention->loginRetention();
      wallClock_.advance(-30 * 86400);  // the clock put right
    } else {
      const std::string text = "3:" + std::to_string(static_cast<int64_t>(wallClock_.now()) + 365 * 86400) + ":1";
      ASSERT_TRUE(SecureConfig::writeConfig(os::Value::dictionary({{"dailyreward", os::Value(text)}}),
                                            RetentionManager::kFileName));
      RetentionManager::purgeSharedRetentionManager();
      retention = RetentionManager::sharedRetentionManager();
    }
    const int32_t days = retention->getDayCount(), streak = retention->getHintDay();
    vardle::test::LogCapture log;
    retention->loginRetention();  // today: nothing more than the hold
    EXPECT_TRUE(log.contains("is after now"));
    EXPECT_EQ(retention->getLastTime(), static_cast<int64_t>(wallClock_.now()));
    EXPECT_EQ(retention->getDayCount(), days);
    const auto now = std::to_string(static_cast<int64_t>(wallClock_.now()));
    EXPECT_NE(SecureConfig::readConfig(RetentionManager::kFileName)["dailyreward"].stringValue().find(":" + now + ":"),
              std::string::npos);

    const uint32_t hints = profile->hintPoint();
    const int posts = rewardPosts;
    wallClock_.advance(86400);
    retention->loginRetention();
    EXPECT_EQ(retention->getDayCount(), days + 1);
    EXPECT_EQ(retention->getHintDay(), streak + 1);
    EXPECT_EQ(rewardPosts, posts + 1);
    EXPECT_EQ(profile->hintPoint(), hints + static_cast<uint32_t>(RetentionManager::getDailyHintReward(streak + 1)));
  }
}

TEST_F(DailyLogin, TheDayChangesAtLocalMidnightMinusTheZonesOffset) {
  struct Case {
    const char* zone;
    int changeHour;  // local hour at which the day changes
  };
  for (Case c : {Case{"UTC-7", 17}, Case{"EST5", 5}, Case{"UTC0", 0}}) {
    // The zone is the child process's, set with POSIX rules so that no zone files are needed: the test program's own
    // environment never changes while threads run.
    EXPECT_EQ(vardle::test::inChildWithEnvironment({{"TZ", c.zone}}, [&] {
                tzset();
                double day = localNoon(2024, 6, 10) - 12 * 3600;  // local midnight
                double before = day + (c.changeHour == 0 ? -60 : c.changeHour * 3600 - 60);
                double after = before + 120;
                return RetentionManager::daysWithinDates(before, after) == 1 &&
                       RetentionManager::daysWithinDates(after, after + 3600) == 0 &&
                       RetentionManager::daysWithinDates(after, before) == 0;  // never negative
              }),
              0)
        << c.zone;
  }
}

TEST(RetentionRecord, TextFormAndMissingParts) {
  struct Case {
    const char* text;
    int32_t dayCount;
    int64_t lastTime;
    int32_t streak;
  };
  for (Case c : {Case{"5:1700000000:3", 5, 1700000000, 3}, Case{"7:1700000000", 7, 1700000000, 0},
                 Case{"9", 9, 0, 0}, Case{"", 0, 0, 0}}) {
    os::Ref<RetentionData> data;
    data.adopt(os::createOwned<RetentionData>([&](RetentionData* d) { return d->initWithData(std::string(c.text)); }));
    EXPECT_EQ(data->dayCount(), c.dayCount) << c.text;
    EXPECT_EQ(data->lastTime(), c.lastTime) << c.text;
    EXPECT_EQ(data->hintDailyCount(), c.streak) << c.text;
  }
  EXPECT_EQ(RetentionManager::getDailyHintReward(4), 2);
  EXPECT_EQ(RetentionManager::getDailyHintReward(5), 0);
  EXPECT_EQ(RetentionManager::getDailyHintReward(-1), 0);
}

}  // namespace
}  // namespace services_test
