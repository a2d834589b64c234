#pragma once
// What the daily reminders need of the platform's local notifications: whether the player allows them, a request
// for permission, one-shot notifications at a date with a text and the default sound, and cancelling all of them.
// The desktop has no such service: with none installed, notifications count as not allowed and nothing is
// scheduled. Tests install recording ones.

#include <string>

class LocalNotificationCenter {
 public:
  virtual ~LocalNotificationCenter() = default;

  // Whether any kind of notification (alert, badge, sound) is allowed.
  virtual bool isEnabled() = 0;
  // Asks the player once for alert, badge and sound permission.
  virtual void requestPermission() = 0;
  // A notification at `fireDate` (seconds since 1970) with the text and the default sound; no repeat, no badge.
  virtual void schedule(double fireDate, const std::string& body) = 0;
  // Cancels every scheduled notification of the game.
  virtual void cancelAll() = 0;

  // The installed center, or nullptr. Not owned.
  static LocalNotificationCenter* shared();
  static void setShared(LocalNotificationCenter* center);
};
