#pragma once
// The application's delegate: told of each step of the application's life, always in the order a phone gives
// them (launch, became active, will resign active, entered background, will enter foreground, will terminate),
// and of memory warnings, clock changes, opened URLs and local notifications. Everything runs on the main thread.

#include <string>

#include "os/foundation/Value.h"

namespace os {

class App;

// Launch-option keys.
inline constexpr const char* kAppLaunchOptionsLocalNotificationKey = "UIApplicationLaunchOptionsLocalNotificationKey";
inline constexpr const char* kAppLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";

class AppDelegate {
 public:
  virtual ~AppDelegate() = default;

  // The launch, with its options (a dictionary, null when there are none). The default calls
  // applicationDidFinishLaunching. Answering false changes nothing: the application runs on.
  virtual bool applicationDidFinishLaunchingWithOptions(App* app, const Value& launchOptions) {
    (void)launchOptions;
    applicationDidFinishLaunching(app);
    return true;
  }
  virtual void applicationDidFinishLaunching(App* app) { (void)app; }
  virtual void applicationDidBecomeActive(App* app) { (void)app; }
  virtual void applicationWillResignActive(App* app) { (void)app; }
  virtual void applicationDidEnterBackground(App* app) { (void)app; }
  virtual void applicationWillEnterForeground(App* app) { (void)app; }
  virtual void applicationWillTerminate(App* app) { (void)app; }
  virtual void applicationDidReceiveMemoryWarning(App* app) { (void)app; }
  virtual void applicationSignificantTimeChange(App* app) { (void)app; }
  // A URL handed to the application (a sign-in returning, for instance); answers whether it was handled.
  virtual bool applicationOpenURL(App* app, const std::string& url, const Value& options) {
    (void)app;
    (void)url;
    (void)options;
    return false;
  }
  virtual void applicationDidReceiveLocalNotification(App* app, const Value& notification) {
    (void)app;
    (void)notification;
  }
};

}  // namespace os
