#include "Classes/Services/TwitterController.h"

#include <mutex>

#include "Classes/AppGlobals/AppGlobals.h"
#include "Classes/AppGlobals/AppGlobalsServices.h"
#include "Classes/Services/CallbackURL.h"
#include "os/UserDefaults.h"

namespace {
std::mutex instanceMutex;
TwitterController* instance = nullptr;
}  // namespace

TwitterController* TwitterController::sharedTwitterController() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  if (!instance) instance = new TwitterController();
  return instance;
}

void TwitterController::purgeSharedTwitterController() {
  TwitterController* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    old = instance;
    instance = nullptr;
  }
  if (old) old->release();
}

bool TwitterController::application(os::App*, const os::Value&) {
  clientStarted_ = true;
  return true;
}

bool TwitterController::application(os::App*, const std::string& url, const os::Value&) {
  return clientHandlesURL(url);
}

bool TwitterController::clientHandlesURL(const std::string& url) { return callbackURLScheme(url) == kCallbackScheme; }

bool TwitterController::hasPermission() const {
  return os::UserDefaults::standardUserDefaults()->boolForKey(kPermissionKey);
}

void TwitterController::setPermission(bool granted) {
  os::UserDefaults* defaults = os::UserDefaults::standardUserDefaults();
  defaults->setBool(granted, kPermissionKey);
  defaults->synchronize();
}

void TwitterController::tweet(const std::string&) {
  // Signing in needs the network's client, which this build does not carry: the sign-in fails and says so.
  std::string text = "Sharing to Twitter is not available in this version.";
  onError(&text);
}

void TwitterController::onError(const std::string* text) {
  std::string message = text ? *text : "Unable to share your statistic to Twitter.";
  AppGlobals::services()->showAlert("Vardle Error", message,
                                    AppGlobals::sharedAppGlobals()->getLocalizeString("dlg_ok"));
}
