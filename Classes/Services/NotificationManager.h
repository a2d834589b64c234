#pragma once
// The daily reminder: an on/off switch and a count of reminders scheduled so far, both kept in the sealed file
// "notification.scfg". A reminder is one local notification some hours ahead (LocalNotificationCenter). After
// 3650 counted reminders the switch turns itself off. Opening the game from a reminder clears the count and
// switches reminders on. Whether the opt-in question was offered is the user default "RequestedPermissions".
// Main thread only.

#include <cstdint>
#include <string>

#include "os/foundation/DataFiles.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

class NotificationManager : public os::Object {
 public:
  static constexpr const char* kFileName = "notification.scfg";
  // The files of the data folder it keeps (os/foundation/DataFiles.h).
  static constexpr os::DataFile kDataFiles[] = {{kFileName}};
  static constexpr const char* kSwitchKey = "dailynotificationON";
  static constexpr const char* kCountKey = "dailynotificationCount";
  static constexpr const char* kAskedKey = "RequestedPermissions";
  static constexpr int32_t kMaxNotifications = 3650;

  // The one instance, made on first use under a lock; making it loads the file.
  static NotificationManager* sharedNotificationManager();
  // Forgets the instance (tests).
  static void purgeSharedNotificationManager();

  // Reads the file, or starts with the switch off and the count 0 and writes them at once. Answers true.
  bool loadData();
  void saveData();

  bool getCanSentNotifiy() const { return canSentNotifiy_; }
  // Off after on cancels every scheduled reminder; on (or on again) clears the count; then saves.
  void setCanSentNotifiy(bool on);
  // One reminder `hours` ahead, when notifications are allowed and the switch is on; counted.
  void sentNotification(int32_t hours);
  void sentNotification() { sentNotification(0); }
  void increaseNotifyCount();
  // The game was opened from a reminder.
  void clearNotifyCount();
  int32_t notifyCount() const { return notifyCount_; }

  bool isNotificationServicesEnabled() const;
  void showUserNotificationSettings();
  bool askedOptinDailyPuzzle() const;
  void setAskedOptinDailyPuzzle(bool asked);

  const os::Value& securedNotification() const { return securedNotification_; }
  void setSecuredNotification(const os::Value& dictionary) { securedNotification_ = dictionary; }

 private:
  NotificationManager() = default;

  os::Value securedNotification_;
  bool canSentNotifiy_ = false;
  int32_t notifyCount_ = 0;
};
