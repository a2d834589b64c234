/*
 * Hands tweets to the share page in the browser through one shared controller. shareAddress builds
 * the page address from the text, and tweet opens it, marks the permission default after a
 * successful start and shows the error alert on failure. The URL callback only compares the
 * scheme, and the launch callback only sets a flag.
 */
#include "Classes/Services/TwitterController.h"

#include <mutex>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/AppGlobalsServices.h"
#include "Classes/GameData/Deployment.h"
#include "Classes/Services/CallbackURL.h"
#include "os/foundation/UserDefaults.h"
#include "os/services/desktop/URLOpener.h"

namespace {
std::mutex instanceMutex;
TwitterController* instance = nullptr;
}  // namespace

TwitterController* TwitterController::sharedTwitterController() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  if (!instance) instance = new TwitterController();
  return instance;
}

// The instance is swapped out under the lock but released after it, so its destruction never runs
// with the mutex held; the next call makes a fresh one.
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

// Text and link are each encoded as one query component, so spaces or an & in the text cannot
// split the query.
std::string TwitterController::shareAddress(const std::string& text) {
  return Deployment::twitterSharePage() + "?text=" + os::URLOpener::encodeComponent(text) +
         "&url=" + os::URLOpener::encodeComponent(Deployment::twitterPostLink());
}

bool TwitterController::tweet(const std::string& text) {
  if (!os::URLOpener::open(shareAddress(text))) {
    onError(nullptr);
    return false;
  }
  // The flag is written only after a browser has started, and only when it is not already set.
  if (!hasPermission()) setPermission(true);
  return true;
}

bool TwitterController::tweet() { return tweet(getDescriptionForTwitter()); }

std::string TwitterController::descriptionForTwitter(uint64_t solved, uint32_t mode) {
  static const char* const names[] = {"Relax", "Challenge", "Daily Puzzle"};
  std::string count = std::to_string(solved);
  // The mode is unsigned, so only 0 to 2 index names; with 5 solved in mode 1 the sentence names
  // the Challenge mode.
  if (mode > 2) return "I've just solved " + count + " puzzle(s) in Vardle. Beat that! #vardle";
  return "I've just solved " + count + " puzzle(s) in Vardle " + names[mode] + " mode. Beat that! #vardle";
}

std::string TwitterController::getDescriptionForTwitter() const {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  uint32_t mode = globals->currentGameMode();
  return descriptionForTwitter(globals->countSolvedPuzzleInMode(mode), mode);
}

void TwitterController::onError(const std::string* text) {
  // A null text gives the fixed default message.
  std::string message = text ? *text : "Unable to share your statistic to Twitter.";
  AppGlobals::services()->showAlert("Vardle Error", message,
                                    AppGlobals::sharedAppGlobals()->getLocalizeString("dlg_ok"));
}
