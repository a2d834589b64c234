// Daily reminders: the sealed switch and count, scheduling, the cap and opening from a reminder.

#include "Classes/GameData/SecureConfig.h"
#include "Classes/Services/NotificationManager.h"
#include "os/foundation/FileIO.h"
#include "tests/Classes/Services/ServicesFixture.h"

namespace services_test {
namespace {

using Reminders = ServicesTest;

// With no file yet, the manager writes the switch as off and the count as 0 into the sealed file.
// With the switch off, sending schedules nothing.
TEST_F(Reminders, AFreshStartWritesTheSwitchOffAndSchedulesNothing) {
  NotificationManager* manager = NotificationManager::sharedNotificationManager();
  EXPECT_FALSE(manager->getCanSentNotifiy());
  EXPECT_EQ(manager->notifyCount(), 0);
  os::Value stored = SecureConfig::readConfig(NotificationManager::kFileName);
  EXPECT_EQ(stored["dailynotificationON"], os::Value(false));
  EXPECT_EQ(stored["dailynotificationCount"], os::Value(0));
  manager->sentNotification(24);
  EXPECT_TRUE(notifications_.scheduled.empty());
}

TEST_F(Reminders, AReminderIsScheduledHoursAheadAndCountedAcrossRestarts) {
  NotificationManager* manager = NotificationManager::sharedNotificationManager();
  manager->setCanSentNotifiy(true);
  manager->sentNotification(24);
  ASSERT_EQ(notifications_.scheduled.size(), 1u);
  // 24 hours ahead: 24 × 3600 = 86400 seconds after the wall clock's now.
  EXPECT_EQ(notifications_.scheduled[0].fireDate, wallClock_.now() + 86400);
  EXPECT_EQ(manager->notifyCount(), 1);

  // Without permission nothing is scheduled and the count stays.
  notifications_.enabled = false;
  // The count staying at 1 is checked after the restart below.
  manager->sentNotification(24);
  EXPECT_EQ(notifications_.scheduled.size(), 1u);

  // Dropping the shared instance makes the next call read the sealed file again. The switch and
  // the count both come back.
  NotificationManager::purgeSharedNotificationManager();
  manager = NotificationManager::sharedNotificationManager();
  EXPECT_TRUE(manager->getCanSentNotifiy());
  EXPECT_EQ(manager->notifyCount(), 1);
}

TEST_F(Reminders, TheCapTurnsRemindersOffAndCancelsThem) {
  // Starts one short of the cap.
  SecureConfig::writeConfig(os::Value::dictionary({{"dailynotificationON", true}, {"dailynotificationCount", 3649}}),
                            NotificationManager::kFileName);
  NotificationManager* manager = NotificationManager::sharedNotificationManager();
  manager->sentNotification(24);  // the 3650th
  EXPECT_TRUE(manager->getCanSentNotifiy());
  EXPECT_EQ(notifications_.cancels, 0);
  // The 3651st send passes the cap. It turns the switch off, cancels once and empties the
  // schedule.
  manager->sentNotification(24);
  EXPECT_FALSE(manager->getCanSentNotifiy());
  EXPECT_EQ(notifications_.cancels, 1);
  EXPECT_TRUE(notifications_.scheduled.empty());
  // Off again cancels nothing more.
  manager->setCanSentNotifiy(false);
  EXPECT_EQ(notifications_.cancels, 1);
}

TEST_F(Reminders, OpeningFromAReminderClearsTheCountAndSwitchesRemindersOn) {
  SecureConfig::writeConfig(os::Value::dictionary({{"dailynotificationON", false}, {"dailynotificationCount", 12}}),
                            NotificationManager::kFileName);
  // The count and the switch both go to the file, as the reload below shows.
  NotificationManager::sharedNotificationManager()->clearNotifyCount();
  NotificationManager::purgeSharedNotificationManager();
  NotificationManager* manager = NotificationManager::sharedNotificationManager();
  EXPECT_TRUE(manager->getCanSentNotifiy());
  EXPECT_EQ(manager->notifyCount(), 0);
}

// The count is held to what the manager can have counted: up to the cap, and one past it where the cap turned the
// switch off; a count no run could make (far past, below 0) never reaches the count kept or its arithmetic.
TEST_F(Reminders, ACountOutsideWhatCanBeCountedIsHeldToIt) {
  struct Case {
    os::Value stored;
    int32_t count;
  };
  // INT32_MAX and 2^40 are held to 3651, one past the cap. -5 is held to 0, and 3651 stays as it
  // is.
  for (const Case& c : {Case{os::Value(int64_t{2147483647}), 3651}, Case{os::Value(int64_t{-5}), 0},
                        Case{os::Value(int64_t{1} << 40), 3651}, Case{os::Value(3651), 3651}}) {
    os::Value stored = os::Value::dictionary({{"dailynotificationON", true}, {"dailynotificationCount", c.stored}});
    SecureConfig::writeConfig(stored, NotificationManager::kFileName);
    NotificationManager::purgeSharedNotificationManager();
    NotificationManager* manager = NotificationManager::sharedNotificationManager();
    EXPECT_EQ(manager->notifyCount(), c.count) << c.count;
    manager->sentNotification(24);
    // After one more send, the switch is still on only when the count started below 3650. Here
    // that is only the case that was held to 0.
    EXPECT_EQ(manager->getCanSentNotifiy(), c.count < 3650) << c.count;
  }
}

TEST_F(Reminders, ADamagedFileReadsAsAFreshStart) {
  // The file is written unsealed, so it cannot be read as a sealed config.
  os::writeFileAtomically(docs(NotificationManager::kFileName), std::string_view("not sealed"));
  NotificationManager* manager = NotificationManager::sharedNotificationManager();
  EXPECT_FALSE(manager->getCanSentNotifiy());
  // The manager has written a readable dictionary back in its place.
  EXPECT_TRUE(SecureConfig::readConfig(NotificationManager::kFileName).isDictionary());
}

}  // namespace
}  // namespace services_test
