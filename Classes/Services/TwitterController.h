#pragma once
// The second social network's share controller: it starts the network's client at launch with the application's
// consumer credentials, passes the URLs the application is opened with to it, and posts tweets after a sign-in.
// This build carries no client and no credentials: the client recognises only URLs of its own sign-in callback
// scheme and a tweet reports that sharing is not available here. The user default "twitter_permission_request"
// records a successful sign-in.

#include <string>

#include "os/Object.h"
#include "os/Value.h"

namespace os {
class App;
}

class TwitterController : public os::Object {
 public:
  static constexpr const char* kCallbackScheme = "vardle-twitter";
  static constexpr const char* kPermissionKey = "twitter_permission_request";

  // The one instance, made on first use under a lock.
  static TwitterController* sharedTwitterController();
  static void purgeSharedTwitterController();

  // Starts the client; answers true.
  bool application(os::App* app, const os::Value& launchOptions);
  // Hands the URL and options to the client; answers its answer.
  bool application(os::App* app, const std::string& url, const os::Value& options);

  static bool clientHandlesURL(const std::string& url);

  bool hasPermission() const;
  void setPermission(bool granted);

  void tweet(const std::string& text);
  void onError(const std::string* text);

  bool clientStarted() const { return clientStarted_; }

 private:
  TwitterController() = default;
  bool clientStarted_ = false;
};
