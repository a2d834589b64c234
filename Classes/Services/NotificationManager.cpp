#include "Classes/Services/NotificationManager.h"

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/LanguageBundle.h"
#include "Classes/GameData/SecureConfigStore.h"
#include "Classes/GameData/ValueRanges.h"
#include "Classes/Services/LocalNotificationCenter.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Log.h"
#include "os/foundation/UserDefaults.h"

// The start writes the mark itself on an update from 1.6.0 (AppGlobals::writeVersionFile): one key for both.
static_assert(std::string_view(NotificationManager::kAskedKey) == AppGlobals::kAskedOptinDailyPuzzleKey);

namespace {

std::mutex instanceMutex;
NotificationManager* instance = nullptr;

// The reminder's text in the device's language (the environment's LANG), else English, else empty.
std::string reminderText() {
  std::string language;
  if (const char* lang = std::getenv("LANG")) language = lang;
  language = language.substr(0, language.find_first_of("_.@"));
  for (const std::string& name : {language, std::string("en")}) {
    if (name.empty() || name == "C" || name == "POSIX") continue;
    if (LanguageBundle* bundle = LanguageBundle::bundleWithName(name)) {
      if (const std::string* text = bundle->lookup("str_daily_notification")) return *text;
    }
  }
  return "";
}

}  // namespace

NotificationManager* NotificationManager::sharedNotificationManager() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  if (!instance) {
    instance = new NotificationManager();
    instance->loadData();
  }
  return instance;
}

void NotificationManager::purgeSharedNotificationManager() {
  NotificationManager* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    old = instance;
    instance = nullptr;
  }
  if (old) old->release();
}

bool NotificationManager::loadData() {
  os::Value stored = SecureConfigStore::shared()->readConfig(kFileName);
  if (stored.isDictionary()) {
    securedNotification_ = std::move(stored);  // a file's whole dictionary: held once, not copied
    canSentNotifiy_ = securedNotification_[kSwitchKey].boolValue();
    // Counted up to the cap, and one past it where the cap turned reminders off.
    notifyCount_ = static_cast<int32_t>(
        ranges::valueCount(securedNotification_[kCountKey], 0, kMaxNotifications + 1, "The reminders' count"));
  } else {
    securedNotification_ = os::Value::dictionary();
    canSentNotifiy_ = false;
    notifyCount_ = 0;
    saveData();
  }
  return true;
}

void NotificationManager::saveData() {
  if (!securedNotification_.isDictionary()) securedNotification_ = os::Value::dictionary();
  securedNotification_.dict().set(kSwitchKey, os::Value(canSentNotifiy_));
  securedNotification_.dict().set(kCountKey, os::Value(notifyCount_));
  // A failed write keeps the state in memory, and the player is told.
  // Written by the file writer's thread (the frame does not wait for the disk); a failure told as any failed save.
  auto failed = [] {
    os::log("NotificationManager: %s could not be written.", kFileName);
    AppGlobals::reportSaveFailure();
  };
  if (SecureConfigStore::shared()->handConfig(securedNotification_, kFileName, failed)) return;
  failed();
}

void NotificationManager::setCanSentNotifiy(bool on) {
  if (canSentNotifiy_ && !on) {
    if (LocalNotificationCenter* center = LocalNotificationCenter::shared()) center->cancelAll();
  }
  canSentNotifiy_ = on;
  if (on) notifyCount_ = 0;
  saveData();
}

void NotificationManager::sentNotification(int32_t hours) {
  if (!isNotificationServicesEnabled() || !canSentNotifiy_) return;
  // The product is a 32-bit number, as the platform computed it.
  auto seconds = static_cast<int32_t>(static_cast<uint32_t>(hours) * 3600u);
  LocalNotificationCenter::shared()->schedule(os::currentDate().secondsSince1970 + seconds, reminderText());
  increaseNotifyCount();
}

void NotificationManager::increaseNotifyCount() {
  int32_t before = notifyCount_;
  ++notifyCount_;
  if (before < kMaxNotifications) {
    saveData();
  } else {
    setCanSentNotifiy(false);
  }
}

void NotificationManager::clearNotifyCount() {
  notifyCount_ = 0;
  if (!canSentNotifiy_) {
    setCanSentNotifiy(true);
  } else {
    saveData();
  }
}

bool NotificationManager::isNotificationServicesEnabled() const {
  LocalNotificationCenter* center = LocalNotificationCenter::shared();
  return center && center->isEnabled();
}

void NotificationManager::showUserNotificationSettings() {
  if (LocalNotificationCenter* center = LocalNotificationCenter::shared()) center->requestPermission();
}

bool NotificationManager::askedOptinDailyPuzzle() const {
  return os::UserDefaults::standardUserDefaults()->boolForKey(kAskedKey);
}

void NotificationManager::setAskedOptinDailyPuzzle(bool asked) {
  os::UserDefaults* defaults = os::UserDefaults::standardUserDefaults();
  defaults->setBool(asked, kAskedKey);
  defaults->synchronize();
}
