#pragma once
// One-shot reminders shown as desktop notifications (libnotify over the session bus).
//
// Scheduled reminders are kept in a property list (an array of {"fireDate", "body"}) so that they survive a restart.
// `check`, called once a second from the run loop, takes the reminders that are due: while the game is active it
// only drops them (the player is already here); otherwise, when a notification server answers, each is shown with
// its body, the default sound and a "default" action, and choosing it calls the activation handler. Without a
// server the reminders stay stored, as they do on a machine without libnotify (opened at the first look for a
// server; logged once when missing). At a start, `takeDueAtStart` collapses everything already due to the latest one.
//
// Permission: there is no question to ask on the desktop; asking grants it, and the grant is remembered in the user
// defaults. Main thread only.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace os {

class DesktopNotifications {
 public:
  struct Reminder {
    double fireDate = 0;  // seconds since 1970
    std::string body;
  };
  using ActivationHandler = std::function<void(const Reminder&)>;

  static constexpr const char* kGrantedKey = "DesktopNotificationsGranted";
  // A few reminders of a line each: a larger schedule is damaged, kept aside unread, and a save that would be larger
  // (or build more than a file of its size may) is not written.
  static constexpr size_t kMaxStoreBytes = size_t{1} << 20;

  // `storePath`: the schedule's file. `useServer`: false never talks to the session bus (headless runs).
  DesktopNotifications(std::string storePath, std::string appName, bool useServer);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  bool isEnabled() const;
  void requestPermission();
  void schedule(double fireDate, const std::string& body);
  // Empties the schedule and closes the notifications still shown.
  void cancelAll();
  const std::vector<Reminder>& pending() const { return pending_; }

  // Removes every reminder due at `now` and answers the latest of them, shown when a server answers; nullopt when
  // none was due. `shown` tells whether it reached the desktop (else the caller shows it its own way).
  std::optional<Reminder> takeDueAtStart(double now, bool& shown);
  // The run loop's check (see above).
  void check(double now, bool appActive);
  // Lets the session bus deliver what it has for us (non-blocking).
  void pumpEvents();
  void setActivationHandler(ActivationHandler handler) { activationHandler_ = std::move(handler); }

  // Whether a notification server answers on the session bus.
  bool serverAvailable();
  // How many notifications are shown and not yet closed.
  size_t shownCount() const { return shown_.size(); }

 private:
  struct Shown;
  void load();
  void save() const;
  bool show(const Reminder& reminder);
  void forget(Shown* shown);
  static void onAction(void* notification, char* action, void* data);
  static void onClosed(void* notification, void* data);

  std::string storePath_;
  std::string appName_;
  bool useServer_;
  bool initialised_ = false;
  std::vector<Reminder> pending_;
  std::vector<Shown*> shown_;
  ActivationHandler activationHandler_;
};

}  // namespace os
