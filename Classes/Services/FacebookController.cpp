/*
 * Keeps one controller, made on first use behind a mutex, that counts the launches and activations
 * handed to it and recognises the network's callback URLs by their scheme alone. Sharing builds
 * the network's web share page address with the link and the description as query parameters and
 * opens it in the browser; when no browser opens, the error alert is shown and false is returned.
 */
#include "Classes/Services/FacebookController.h"

#include <mutex>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/AppGlobalsServices.h"
#include "Classes/GameData/Deployment.h"
#include "Classes/Services/CallbackURL.h"
#include "os/services/desktop/URLOpener.h"

namespace {
std::mutex instanceMutex;
FacebookController* instance = nullptr;
}  // namespace

FacebookController* FacebookController::sharedFacebookController() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  // Made under the lock, so two threads calling first at once still get the same instance.
  if (!instance) instance = new FacebookController();
  return instance;
}

// The pointer is taken and cleared under the lock, but released outside it, so the release never
// runs while the mutex is held; the next sharedFacebookController call makes a fresh instance with
// both counts at 0.
void FacebookController::purgeSharedFacebookController() {
  FacebookController* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    old = instance;
    instance = nullptr;
  }
  if (old) old->release();
}

// The launch options are not read; each call only adds one to the launch count.
bool FacebookController::application(os::App*, const os::Value&) {
  ++launchCount_;
  return true;
}

bool FacebookController::application(os::App*, const std::string& url, const os::Value&) {
  return clientHandlesURL(url);
}

void FacebookController::applicationDidBecomeActive(os::App*) { ++activationCount_; }

// Only the scheme is compared, so a URL with any other scheme, or none, is answered false.
bool FacebookController::clientHandlesURL(const std::string& url) { return callbackURLScheme(url) == kCallbackScheme; }

std::string FacebookController::shareAddress(const std::string& url, const std::string& description) {
  // Both values are percent-encoded, so an "&" or "?" inside the link or the description cannot
  // split the query.
  return Deployment::facebookSharePage() + "?u=" + os::URLOpener::encodeComponent(url) +
         "&quote=" + os::URLOpener::encodeComponent(description);
}

bool FacebookController::shareFBStatistics(const std::string&, const std::string&, const std::string& url,
                                           const std::string& description) {
  // The title and image belong to the page the link points at; the share page reads them from there.
  if (os::URLOpener::open(shareAddress(url, description))) return true;
  // A null text makes onError fall back to its fixed English message.
  onError(nullptr);
  return false;
}

void FacebookController::onError(const std::string* text) {
  std::string message = text ? *text : "Unable to share your statistic to Facebook.";
  AppGlobals::services()->showAlert("Vardle Error", message,
                                    AppGlobals::sharedAppGlobals()->getLocalizeString("dlg_ok"));
}
