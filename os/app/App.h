#pragma once
// The application: what the phone's application object and its loop did. It reads the command line, chooses the
// simulated device and the data folder, opens the window (or the off-screen surface), launches the delegate and
// runs the main loop until the application terminates.
//
// Life cycle. Window and system events (minimise, restore, quit) only say what state the application should be in;
// the application reaches it through the steps a phone takes, so the delegate always sees a legal sequence:
//   launch → became active → will resign active → entered background → will enter foreground → became active ...
//   → terminate
// Each step calls the delegate, then posts the platform's notification of the same name. A shown window is active
// whether or not it has the input focus: a desktop program keeps running behind another window (two players may
// share one screen); hiding or minimising it sends it to the background, as leaving the game does on the phone.
//
// Input. Mouse presses and drags and touch-screen fingers become touches in the screen's points, origin at the top
// left, delivered to the root view while the application is active; resigning cancels the touches in progress.
// The mouse wheel goes to the root view at the pointer, on the screen and while active, as it comes.
//
//   int main(int argc, char** argv) {
//     return os::App::main(argc, argv, [] { return new MyDelegate(); });
//   }

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/app/AppDelegate.h"
#include "os/display/AppView.h"
#include "os/display/GLWindow.h"
#include "os/foundation/Device.h"
#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"
#include "os/foundation/Touch.h"
#include "os/foundation/Value.h"

namespace os {

// Notifications posted after the delegate hears of each step.
inline constexpr const char* kAppDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kAppDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kAppWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kAppDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kAppWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kAppWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char* kAppDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* kAppSignificantTimeChangeNotification = "UIApplicationSignificantTimeChangeNotification";

// What the command line asks for.
struct AppOptions {
  bool headless = false;
  std::string device = kDefaultDeviceProfile;
  std::string dataDir;    // "" for the default documents folder
  std::string bundleDir;  // "" for the default bundle
  std::string script;     // "" for none; needs headless
  bool realtime = false;  // the script's steps paced at wall-clock speed; needs a script
  std::string cloudDir;   // "" for the default cloud container
  bool noCloud = false;   // no cloud container at all
  std::string playerId;   // "" when no player is signed in
  std::string playerName;  // "" for the id
  std::string playerPhoto; // "" for no photo
  bool help = false;      // --help: print the options and script commands, and end
  bool version = false;   // --version: print the version of the bundle's Info.plist, and end
  std::string startScene; // "" for the menus; "play" opens the play scene after the launch (scripted runs)
  std::string matchServer;      // "" for the default relay (or the hosted one); else HOST:PORT
  std::string hostMatchServer;  // "" for none; else [ADDR:]PORT of the relay this game runs
  std::string invite;           // "" for none; else the id of the player to ask for a match at start
  // The most a game waits for the relay's answer about a match (its link gone in play, a held match asked again):
  // 0 for the default (os::kMatchAskSeconds); else 1 to that, shorter for runs that test what no answer does.
  double matchAskSeconds = 0;
};

// A game-service player id: 1 to 32 of A-Za-z0-9._- and not starting with ".".
bool isValidPlayerId(const std::string& id);

// Why a start ends before its window opens (App::takeFolders): the line for the terminal, which says what to do
// (the option that helps), apart from the facts the player is told of in the game's own alert.
struct FolderRefusal {
  enum class Kind {
    None,
    NotBundle,           // `folder` is not the game's bundle (a --bundle, or the default one missing)
    DataFolderInUse,     // another game holds the data folder `folder`
    DataFolderUnusable,  // no lock can be had on the data folder `folder`
    FoldersOverlap,      // the cloud folder `folder` and the data folder `other` are one, or one lies inside the other
  };
  Kind kind = Kind::None;
  int status = 0;      // what the start ends with: 2, or 1 for a default bundle that is missing
  std::string reason;  // for the terminal, in English
  std::string folder;
  std::string other;
};

class App {
 public:
  enum class State { NotRunning, Inactive, Active, Background, Terminated };
  // The platform's codes for the state, as the delegate may ask: active, inactive, background.
  static constexpr int32_t kApplicationStateActive = 0;
  static constexpr int32_t kApplicationStateInactive = 1;
  static constexpr int32_t kApplicationStateBackground = 2;

  static App& shared();

  // The process entry: reads the arguments, applies the device, data folder and bundle, opens the window (or the
  // off-screen surface), launches the delegate that `makeDelegate` makes and runs until the application
  // terminates; the delegate lives as long as the process. With --script the headless runner drives the run.
  // Answers the exit status: 0, 1 when no window could be opened or a script step failed, 2 for a bad command line,
  // a --bundle that is not the game's, a data folder in use by another game, or a start ended by endStart. A start
  // refused by takeFolders shows why through the refused start's delegate (setRefusedStartDelegate) and answers the
  // refusal's status however it ends. It sets the start's environment (os::setStartEnvironment) before it starts any
  // thread; what runs in the program's main before it starts none.
  static int main(int argc, char** argv, const std::function<AppDelegate*()>& makeDelegate,
                  const std::string& title = "Vardle");

  // --headless, --device NAME, --data-dir DIR, --bundle DIR, --script FILE, --cloud-dir DIR, --no-cloud,
  // --player-id ID, --player-name NAME, --player-photo PNG, --start-scene play, --match-server HOST:PORT,
  // --host-match-server [ADDR:]PORT, --invite ID, --realtime. Answers false with a message for an unknown option, a
  // missing value, an unknown device or start scene, a bad player id or name, a script without --headless, or
  // --realtime without a script.
  static bool parseArguments(int argc, const char* const* argv, AppOptions& options, std::string& error);
  static std::string usage(const std::string& program);
  // The --help text: every option and every script command, the registered ones included.
  static std::string help(const std::string& program);
  // Makes the device current, sets the documents and bundle folders and fixes the cloud container's root.
  static void applyOptions(const AppOptions& options);
  // After applyOptions, before anything is read or written: checks that the bundle is the game's and that the cloud
  // container's folder is apart from every data folder, takes the documents folder's lock, makes the cloud
  // container (its folder and its lock file) so that other games see it, and checks the folders again. Answers 0,
  // or the exit status with the reason in `refusal`: 2 for a --bundle that is no bundle, for a cloud folder that is,
  // is inside or holds a data folder, for a data folder another game holds and for a data folder whose lock cannot
  // be had; 1 for a default bundle that is missing. A cloud container whose lock cannot be had is not used: the game
  // goes on without the cloud (logged), as with --no-cloud. Games take their folders one at a time on this machine.
  static int takeFolders(const AppOptions& options, FolderRefusal& refusal);
  // The same, with only the terminal's line.
  static int takeFolders(const AppOptions& options, std::string& refusal);
  // The delegate of a start that takeFolders refused, in place of the game's own: it shows the refusal to the
  // player over the launch screen (endStart), in a window or a scripted headless run, touching none of the folders.
  // Without one, or headless without a script, the refusal is only the terminal's line.
  static void setRefusedStartDelegate(std::function<AppDelegate*(const FolderRefusal&)> make);
  // Called by takeFolders between its first look at the folders and the locks (tests: another game's folders that
  // appear meanwhile). nullptr for none.
  static void setFolderTakingHook(std::function<void()> hook);
  // The files (names in the bundle's folder) without which the launch cannot show itself: a bundle that lacks one
  // is refused at start as a folder that is not the bundle.
  static void setLaunchResources(std::vector<std::string> names);

  const AppOptions& options() const { return options_; }
  // The window's title (main's `title`): the title of an alert of endStart that names none.
  const std::string& title() const { return title_; }
  AppDelegate* delegate() const { return delegate_; }
  State state() const { return state_; }
  // 0 active, 1 inactive (also while launching), 2 background (also while terminating).
  int32_t applicationState() const;
  bool isTerminated() const { return state_ == State::Terminated; }

  // The device's screen: its bounds in points (origin 0, 0) and its scale.
  CGRect mainScreenBounds() const;
  double mainScreenScale() const;

  // The view that takes the screen's touches; it is laid out in the next pass of the main queue. nullptr removes it.
  void setRootView(AppView* view);
  AppView* rootView() const { return rootView_; }

  // ---- Life cycle (main thread)

  // Calls the delegate's launch, then makes the application active when its window is shown.
  void launch(AppDelegate* delegate, const Value& launchOptions);
  // What the window reports: input focus gained or lost (losing it cancels the touches in progress and changes
  // nothing else), hidden or shown again.
  void setFocused(bool focused);
  void setVisible(bool visible);
  // Ends the application as the platform would: resign and background first when needed, then terminate.
  void terminate();
  // Ends a start that cannot go on (what the game keeps is in use elsewhere) as a refused start ends: the reason on
  // the standard error, and main answers `status`. In a window, and in a scripted headless run (where a script may
  // look at it), the reason shows first as an alert of the game's own over the launch screen, with `title` (the
  // window's title when empty) and one button, `button`: wrapped to the screen in one font as every alert is, it
  // terminates when pressed (or when the window closes, a quit is asked for (SIGTERM, SIGINT), or the script ends).
  // Headless without a script: terminates. `toldOnTerminal`: the standard error had its own line already.
  void endStart(int status, const std::string& reason, const std::string& title = "",
                const std::string& button = "OK", bool toldOnTerminal = false);
  void receiveMemoryWarning();
  void significantTimeChange();
  bool openURL(const std::string& url, const Value& options);
  void receiveLocalNotification(const Value& notification);
  // The player opened a notification of this application: from the background it comes forward, hears of the
  // notification while still inactive, then becomes active; when already shown it just hears of it.
  void openFromNotification(const Value& notification);

  // ---- Input (screen points, origin top left)

  void touchDown(int64_t pointer, CGPoint point);
  void touchMove(int64_t pointer, CGPoint point);
  void touchUp(int64_t pointer, CGPoint point);
  void touchCancel(int64_t pointer);
  void cancelAllTouches();
  size_t activeTouchCount() const { return touches_.size(); }

  // The wheel turned by notches at a point (screen points); positive to the right and away from the user.
  void scrollWheel(CGPoint point, double notchesX, double notchesY);

  // One window event: life cycle or pointer.
  void handleWindowEvent(const WindowEvent& event);

  // Runs the main loop until the application terminates: window events, timers, the main queue, and display
  // refreshes paced by the window (its vertical blank, else the display's rate).
  void run();

  // Back to a fresh, not yet launched application (tests).
  void reset();

 private:
  App() = default;

  void becomeActive();
  void resignActive();
  void enterBackground();
  void enterForeground();
  // Makes the state follow the window's visibility.
  void settle();
  void post(const char* name);
  void deliver(UITouch* touch, UITouch::Phase phase);

  AppOptions options_;
  std::string program_ = "vardle";
  std::string title_ = "Vardle";
  int endStatus_ = 0;  // the status a start that could not go on ends with; 0 for none
  AppDelegate* delegate_ = nullptr;
  State state_ = State::NotRunning;
  bool visible_ = true;
  AppView* rootView_ = nullptr;
  uint64_t rootViewGeneration_ = 0;
  std::map<int64_t, Ref<UITouch>> touches_;
};

}  // namespace os
