/*
 * Keeps a schedule of one-shot reminders, read from `storePath_` at construction and rewritten in
 * full after every change, and shows the due ones through libnotify pointers resolved at the first
 * look for a server. Each shown notification gets a heap `Shown` record passed as the data of both
 * its action and its "closed" signal. `forget` is where a record leaves `shown_`, loses its
 * handlers and its reference, and is deleted. `show` relies on `serverAvailable` having answered
 * true first, since that loads the library and calls `notify_init`, and `pumpEvents` is what lets
 * the callbacks arrive.
 */
#include "os/services/desktop/DesktopNotifications.h"

#include <glib.h>
#include <libnotify/notify.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/PropertyList.h"
#include "os/foundation/SharedLibrary.h"
#include "os/foundation/UserDefaults.h"
#include "os/foundation/Value.h"

namespace os {

namespace {

// Inside this file each libnotify function used is a pointer of the same name, filled when the library is loaded
// at the first look for a server; a notification exists only after that answered true.
#define VARDLE_NOTIFY_FUNCTIONS(X)                                                                 \
  X(notify_init) X(notify_get_server_info) X(notify_notification_new) X(notify_notification_set_hint) \
  X(notify_notification_add_action) X(notify_notification_show) X(notify_notification_close)

// Each name expands to a pointer of the real function's type, e.g. `decltype(&::notify_init)
// notify_init = nullptr;`. The `::` names the header's declaration rather than the pointer being
// declared, and inside this namespace the pointer hides the global name, so every call below goes
// through it.
#define VARDLE_NOTIFY_POINTER(name) decltype(&::name) name = nullptr;
VARDLE_NOTIFY_FUNCTIONS(VARDLE_NOTIFY_POINTER)
#undef VARDLE_NOTIFY_POINTER

bool loadNotify() {
#define VARDLE_NOTIFY_SYMBOL(name) {#name, &name},
  // Made once and never deleted. Each entry pairs a symbol name with the address of its pointer,
  // for `load` to fill.
  static auto* library = new SharedLibrary("libnotify", "desktop notifications", {"libnotify.so.4"},
                                           {VARDLE_NOTIFY_FUNCTIONS(VARDLE_NOTIFY_SYMBOL)});
#undef VARDLE_NOTIFY_SYMBOL
  return library->load();
}

}  // namespace

// A notification on the desktop and the owner it reports back to.
struct DesktopNotifications::Shown {
  // Lets the static callbacks reach `forget` and the activation handler.
  DesktopNotifications* owner;
  NotifyNotification* notification;
  // A copy, so `onAction` can still hand it on after the record is deleted.
  Reminder reminder;
};

DesktopNotifications::DesktopNotifications(std::string storePath, std::string appName, bool useServer)
    : storePath_(std::move(storePath)), appName_(std::move(appName)), useServer_(useServer) {
  load();
}

// Handlers are disconnected before the reference is dropped, so a later "closed" signal cannot
// reach a deleted record or this deleted owner.
DesktopNotifications::~DesktopNotifications() {
  for (Shown* shown : shown_) {
    g_signal_handlers_disconnect_by_data(shown->notification, shown);
    g_object_unref(shown->notification);
    delete shown;
  }
  shown_.clear();
}

bool DesktopNotifications::isEnabled() const { return UserDefaults::standardUserDefaults()->boolForKey(kGrantedKey); }

void DesktopNotifications::requestPermission() {
  UserDefaults* defaults = UserDefaults::standardUserDefaults();
  defaults->setBool(true, kGrantedKey);
  defaults->synchronize();
}

void DesktopNotifications::load() {
  pending_.clear();
  if (!fileExists(storePath_)) return;
  Value list = propertyListFromFile(storePath_, kMaxStoreBytes);
  // Each item a reminder as save() writes it: a dictionary of a date that is a time (a finite number) and a text.
  auto isReminder = [](const Value& item) {
    // One item that fails this check discards the whole file. A non-finite date is refused: NaN
    // never compares as due with `<=`, so it would stay stored for good.
    return item.isDictionary() && item["fireDate"].isDate() &&
           std::isfinite(item["fireDate"].date().secondsSince1970) && item["body"].isString();
  };
  if (!list.isArray() || !std::all_of(list.arrayItems().begin(), list.arrayItems().end(), isReminder)) {
    // Kept for a look before the next save replaces it.
    std::string aside = keepAside(storePath_);
    log("DesktopNotifications: %s is not a reminder list%s; starting empty", storePath_.c_str(),
        aside.empty() ? "" : (": kept as " + aside).c_str());
    return;
  }
  for (const Value& item : list.arrayItems()) {
    pending_.push_back({item["fireDate"].date().secondsSince1970, item["body"].string()});
  }
}

// A failed write is only logged; `pending_` in memory keeps the change.
void DesktopNotifications::save() const {
  Value list = Value::array();
  for (const Reminder& reminder : pending_) {
    list.arrayItems().push_back(
        Value::dictionary({{"fireDate", Value(Date{reminder.fireDate})}, {"body", Value(reminder.body)}}));
  }
  // Binary: it holds every body and date a reminder has (XML cannot hold some control characters).
  if (!writePropertyList(list, storePath_, PropertyListFormat::Binary, kMaxStoreBytes)) log("DesktopNotifications: cannot write %s", storePath_.c_str());
}

void DesktopNotifications::schedule(double fireDate, const std::string& body) {
  pending_.push_back({fireDate, body});
  save();
}

void DesktopNotifications::cancelAll() {
  pending_.clear();
  save();
  while (!shown_.empty()) {
    Shown* shown = shown_.back();
    notify_notification_close(shown->notification, nullptr);
    forget(shown);
  }
}

// With `useServer_` false the library is never loaded. A failed `notify_init` leaves
// `initialised_` false, so it is tried again on the next call. Only whether the server answered
// matters, so its four strings are freed unread.
bool DesktopNotifications::serverAvailable() {
  if (!useServer_ || !loadNotify()) return false;
  if (!initialised_) initialised_ = notify_init(appName_.c_str());
  if (!initialised_) return false;
  char *name = nullptr, *vendor = nullptr, *version = nullptr, *protocolVersion = nullptr;
  bool answered = notify_get_server_info(&name, &vendor, &version, &protocolVersion);
  g_free(name);
  g_free(vendor);
  g_free(version);
  g_free(protocolVersion);
  return answered;
}

bool DesktopNotifications::show(const Reminder& reminder) {
  NotifyNotification* notification = notify_notification_new(appName_.c_str(), reminder.body.c_str(), nullptr);
  notify_notification_set_hint(notification, "sound-name", g_variant_new_string("message-new-instant"));
  auto* shown = new Shown{this, notification, reminder};
  // The cast fits the static `onAction`, declared with `void*` parameters, to the callback type.
  // No free function is given because `forget` owns the record.
  notify_notification_add_action(notification, "default", "Open",
                                 reinterpret_cast<NotifyActionCallback>(&DesktopNotifications::onAction), shown,
                                 nullptr);
  g_signal_connect(notification, "closed", G_CALLBACK(&DesktopNotifications::onClosed), shown);
  GError* error = nullptr;
  // A failed show undoes everything set up above, and the record is never added to `shown_`.
  if (!notify_notification_show(notification, &error)) {
    log("DesktopNotifications: cannot show a reminder: %s", error ? error->message : "no answer");
    if (error) g_error_free(error);
    g_signal_handlers_disconnect_by_data(notification, shown);
    g_object_unref(notification);
    delete shown;
    return false;
  }
  shown_.push_back(shown);
  return true;
}

void DesktopNotifications::forget(Shown* shown) {
  shown_.erase(std::remove(shown_.begin(), shown_.end(), shown), shown_.end());
  g_signal_handlers_disconnect_by_data(shown->notification, shown);
  g_object_unref(shown->notification);
  delete shown;
}

// Only the "default" action counts. The owner and the reminder are copied out before `forget`
// deletes the record, and the handler runs after that.
void DesktopNotifications::onAction(void*, char* action, void* data) {
  auto* shown = static_cast<Shown*>(data);
  if (action == nullptr || std::string(action) != "default") return;
  DesktopNotifications* owner = shown->owner;
  Reminder reminder = shown->reminder;
  owner->forget(shown);
  if (owner->activationHandler_) owner->activationHandler_(reminder);
}

void DesktopNotifications::onClosed(void*, void* data) {
  auto* shown = static_cast<Shown*>(data);
  shown->owner->forget(shown);
}

// With dates 10, 20 and 50 and `now` 30, 10 and 20 are removed and 20 is answered, and only 50
// stays. `>=` lets the later of two equal dates in the list win. The schedule is saved before the
// show is tried.
std::optional<DesktopNotifications::Reminder> DesktopNotifications::takeDueAtStart(double now, bool& shown) {
  shown = false;
  std::optional<Reminder> latest;
  std::vector<Reminder> later;
  for (const Reminder& reminder : pending_) {
    if (reminder.fireDate > now) {
      later.push_back(reminder);
    } else if (!latest || reminder.fireDate >= latest->fireDate) {
      latest = reminder;
    }
  }
  if (!latest) return std::nullopt;
  pending_ = std::move(later);
  save();
  shown = serverAvailable() && show(*latest);
  return latest;
}

// While the game is active, due reminders are removed without being shown.
void DesktopNotifications::check(double now, bool appActive) {
  bool anyDue = std::any_of(pending_.begin(), pending_.end(), [now](const Reminder& r) { return r.fireDate <= now; });
  if (!anyDue) return;
  // Inactive without a server, reminders wait for one (or for the next start).
  bool server = !appActive && serverAvailable();
  if (!appActive && !server) return;
  std::vector<Reminder> later;
  std::vector<Reminder> due;
  // The ternary picks which vector takes each reminder.
  for (const Reminder& reminder : pending_) (reminder.fireDate <= now ? due : later).push_back(reminder);
  pending_ = std::move(later);
  save();
  if (appActive) return;
  for (const Reminder& reminder : due) show(reminder);
}

// At most 16 non-blocking iterations per call, stopping early once nothing was dispatched, so the
// caller is never held. Before `notify_init` has succeeded there is nothing to deliver.
void DesktopNotifications::pumpEvents() {
  if (!initialised_) return;
  GMainContext* context = g_main_context_default();
  for (int i = 0; i < 16 && g_main_context_iteration(context, FALSE); ++i) {
  }
}

}  // namespace os
