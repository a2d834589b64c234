#include "Classes/Services/DesktopNotificationCenter.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/AppGlobalsServices.h"
#include "os/app/App.h"
#include "os/display/GLWindow.h"
#include "os/foundation/Clock.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"

namespace {
std::unique_ptr<DesktopNotificationCenter> installed;
// Raised by every install: checks of an earlier center stop.
uint64_t generation = 0;
}  // namespace

DesktopNotificationCenter::DesktopNotificationCenter(const std::string& storePath, bool useServer)
    : notifications_(storePath, "Vardle", useServer) {}

void DesktopNotificationCenter::installIfNone(os::App* app) {
  if (LocalNotificationCenter::shared()) return;
  // Off-screen runs stay off the session bus: their reminders are only stored.
  installed = std::make_unique<DesktopNotificationCenter>(os::documentsPath(kStoreFileName),
                                                         !app->options().headless);
  DesktopNotificationCenter* center = installed.get();
  ++generation;
  LocalNotificationCenter::setShared(center);
  center->notifications_.setActivationHandler(
      [app](const os::DesktopNotifications::Reminder& reminder) { openedFromReminder(app, reminder); });

  bool shown = false;
  std::optional<os::DesktopNotifications::Reminder> missed =
      center->notifications_.takeDueAtStart(os::currentDate().secondsSince1970, shown);
  if (missed && !shown) {
    std::string body = missed->body;
    // After the first pass of the main queue, when the menu is up.
    os::dispatchMain([body] {
      AppGlobals::services()->showAlert("Vardle", body, AppGlobals::sharedAppGlobals()->getLocalizeString("dlg_ok"));
    });
  }
  center->scheduleCheck(app);
}

void DesktopNotificationCenter::scheduleCheck(os::App* app) {
  os::dispatchMainAfter(1.0, [this, app, mine = generation] {
    if (mine != generation || app->isTerminated() || LocalNotificationCenter::shared() != this) return;
    notifications_.pumpEvents();
    notifications_.check(os::currentDate().secondsSince1970,
                         app->applicationState() == os::App::kApplicationStateActive);
    scheduleCheck(app);
  });
}

void DesktopNotificationCenter::openedFromReminder(os::App* app, const os::DesktopNotifications::Reminder& reminder) {
  if (os::GLWindow* window = os::GLWindow::main()) window->raise();
  if (app->applicationState() == os::App::kApplicationStateActive) return;
  // From the background the application first comes forward and hears of the reminder while still inactive.
  app->openFromNotification(os::Value::dictionary(
      {{"alertBody", os::Value(reminder.body)}, {"fireDate", os::Value(os::Date{reminder.fireDate})}}));
}
