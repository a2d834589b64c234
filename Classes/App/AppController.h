#pragma once
// The application's delegate. At launch it starts the crash reporter and the analytics session, makes the director
// (display-link loop, else the timer loop), the root view controller and the GL view (RGB565, no depth buffer),
// turns high resolution on, fixes portrait, 1/60 s a frame and 32-bit textures, and runs the launch scene, whose
// first frame brings the game up. Afterwards it maps the application's life onto the director, the match manager,
// the notification manager, analytics and the social controllers:
//
//   will resign active       director pause; analytics "Puzzle" with the puzzles solved since becoming active
//   did enter background     director stopAnimation; match manager appStop
//   will enter foreground    director startAnimation
//   did become active        director resume; solved count 0; Facebook told
//   memory warning           director purgeCachedData
//   significant time change  the next frame's delta time is 0
//   will terminate           statements finalised, databases closed, GL view removed, director ended
//
// Opened URLs: only sign-ins coming back through the game's own callback schemes are accepted; they go to both
// social controllers, and the answer is theirs. Any other URL is refused.

#include <cstdint>
#include <string>

#include "os/app/AppDelegate.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"
#include "os/ui/UIWindow.h"

class EAGLView;
class RatingDialogView;
class RootViewController;
class UIWindow;

class AppController : public os::Object, public os::AppDelegate {
 public:
  AppController();

  // The class's own set-up, before its first use: configures the rating prompt. Runs once.
  static void initialize();
  // The prompt's store identifier, thresholds and text keys (the in-app rating keys from system version 10.3 on).
  static void configureRatingPrompt(RatingDialogView* rating);

  bool applicationDidFinishLaunchingWithOptions(os::App* app, const os::Value& launchOptions) override;
  void applicationDidReceiveLocalNotification(os::App* app, const os::Value& notification) override;
  void applicationDidFinishLaunching(os::App* app) override;
  void applicationWillTerminate(os::App* app) override;
  void applicationWillResignActive(os::App* app) override;
  void applicationDidBecomeActive(os::App* app) override;
  void applicationDidReceiveMemoryWarning(os::App* app) override;
  void applicationDidEnterBackground(os::App* app) override;
  void applicationWillEnterForeground(os::App* app) override;
  void applicationSignificantTimeChange(os::App* app) override;
  bool applicationOpenURL(os::App* app, const std::string& url, const os::Value& options) override;

  // The shared application's delegate counts one more solved puzzle (the play scenes call it after each solve).
  static void solvedPuzzle();

  // The game's GL view on the application's screen, set up in the shared director (portrait, 60 frames a second,
  // retina where the device has it); nullptr where no GL context can be had, the application then ended.
  static EAGLView* openGameView(os::App* app);

  // Whether a URL comes back through one of the game's own callback schemes.
  static bool isCallbackURL(const std::string& url);
  // The background image of the list screens' navigation bars for the current device.
  static const char* navigationBarImageName();
  // The navigation-bar appearance chosen at launch ("" before).
  static const std::string& navigationBarBackgroundImage();

  // The busy panel of a hint search: a turning waiting view, 180 x 180, with the message, centred on the GL view;
  // hiding takes away every view of that tag on the GL view.
  static void showBusyPanel(int64_t tag, const std::string& message);
  static void hideBusyPanel(int64_t tag);
  // The hint flow's views (Puzzle::setHintViews): the busy panel and the first hint's explanation.
  static void connectHintViews();
  // Starts decoding the images of the launch and the menu on the work queue (before the GL view exists).
  static void prefetchLaunchImages();

  RootViewController* viewController() const { return viewController_.get(); }
  // The application's window: the GL view at its back, list screens above it.
  UIWindow* window() const { return window_.get(); }
  void setViewController(RootViewController* controller);
  uint64_t solvedCount() const { return _solvedCount; }
  void setSolvedCount(uint64_t count) { _solvedCount = count; }

 protected:
  ~AppController() override;

 private:

  os::Ref<RootViewController> viewController_;
  os::Ref<UIWindow> window_;
  uint64_t _solvedCount = 0;
  // Whether resigning took the director's pause: becoming active gives back only that one, so that a pause taken
  // by someone else (an open list) stays with them.
  bool pausedOnResign_ = false;
};

// The product's store identifier, given to the rating prompt: none, as the game has no store listing.
inline constexpr uint64_t kAppStoreID = 0;
