#pragma once
// The game's local notifications on the desktop: the daily reminders kept in "reminders.plist" in the documents
// folder and shown as desktop notifications (os::DesktopNotifications). Installed at launch unless another center
// is (tests install recording ones). A run-loop check once a second takes the due reminders; choosing a shown one
// raises the window and reaches the application as opened from a reminder. Reminders found due at a start collapse
// to the latest one, shown on the desktop when a notification server answers, else as an alert.

#include <memory>
#include <string>

#include "Classes/Services/LocalNotificationCenter.h"
#include "os/foundation/DataFiles.h"
#include "os/services/desktop/DesktopNotifications.h"

namespace os {
class App;
}

class DesktopNotificationCenter : public LocalNotificationCenter {
 public:
  static constexpr const char* kStoreFileName = "reminders.plist";
  // The files of the data folder it keeps (os/foundation/DataFiles.h).
  static constexpr os::DataFile kDataFiles[] = {{kStoreFileName}};

  DesktopNotificationCenter(const std::string& storePath, bool useServer);

  // Installs the game's center when none is installed, and starts its checks (main thread, at launch).
  static void installIfNone(os::App* app);

  bool isEnabled() override { return notifications_.isEnabled(); }
  void requestPermission() override { notifications_.requestPermission(); }
  void schedule(double fireDate, const std::string& body) override { notifications_.schedule(fireDate, body); }
  void cancelAll() override { notifications_.cancelAll(); }

  os::DesktopNotifications& notifications() { return notifications_; }
  // What a chosen reminder does: the window comes forward and the application hears it while not active.
  static void openedFromReminder(os::App* app, const os::DesktopNotifications::Reminder& reminder);

 private:
  void scheduleCheck(os::App* app);

  os::DesktopNotifications notifications_;
};
