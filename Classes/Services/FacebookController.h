#pragma once
// The first social network's share controller: it passes the application's launch, the URLs it is opened with
// and its activations to the network's client, and shares victories. A share is handed to the network's web share
// page in the player's browser, the link and the description percent-encoded as query parameters; no sign-in is
// involved and the image is not sent. A share that cannot start shows the error alert. The client recognises only
// URLs of its own callback scheme.

#include <string>

#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

namespace os {
class App;
}

class FacebookController : public os::Object {
 public:
  // The scheme of the URLs that bring a sign-in of this network back to the game.
  static constexpr const char* kCallbackScheme = "vardle-facebook";

  // The one instance, made on first use under a lock.
  static FacebookController* sharedFacebookController();
  static void purgeSharedFacebookController();

  // Hands the launch to the client; answers true.
  bool application(os::App* app, const os::Value& launchOptions);
  // Hands the URL, with the options' source application and annotation, to the client; answers its answer.
  bool application(os::App* app, const std::string& url, const os::Value& options);
  // Tells the client's event logger that the application became active.
  void applicationDidBecomeActive(os::App* app);

  // The client's answer for a URL: whether it is a sign-in of this network coming back.
  static bool clientHandlesURL(const std::string& url);

  // Hands the share to the share page; false (after the error alert) when no browser could be started.
  bool shareFBStatistics(const std::string& title, const std::string& image, const std::string& url,
                         const std::string& description);
  // The share page's address for a link and a description.
  static std::string shareAddress(const std::string& url, const std::string& description);
  void onError(const std::string* text);

  int32_t launchCount() const { return launchCount_; }
  int32_t activationCount() const { return activationCount_; }

 private:
  FacebookController() = default;
  int32_t launchCount_ = 0;
  int32_t activationCount_ = 0;
};
