#pragma once
// The second social network's share controller. A tweet is handed to the network's web share page in the
// player's browser, the text and the game's short link percent-encoded as query parameters; no credentials and
// no sign-in are involved, and no image goes along. The user default "twitter_permission_request" records that
// the first hand-off started; one that cannot start shows the error alert. The client recognises only URLs of
// its own callback scheme.

#include <cstdint>
#include <string>

#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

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

  // Hands the text to the share page; false (after the error alert) when no browser could be started.
  bool tweet(const std::string& text);
  // Tweets the just-solved text of the current game mode.
  bool tweet();
  // "I've just solved %d puzzle(s) in Vardle %@ mode. Beat that! #vardle" with the current mode's solved count and
  // name; a mode outside 0-2 names no mode.
  std::string getDescriptionForTwitter() const;
  static std::string descriptionForTwitter(uint64_t solved, uint32_t mode);
  // The share page's address for a text.
  static std::string shareAddress(const std::string& text);
  void onError(const std::string* text);

  bool clientStarted() const { return clientStarted_; }

 private:
  TwitterController() = default;
  bool clientStarted_ = false;
};
