#include "os/app/App.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include "os/app/HeadlessRunner.h"
#include "os/app/StartEnvironment.h"
#include "os/foundation/Clock.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/LockFile.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "os/foundation/RunLoop.h"
#include "os/media/Text.h"
#include "os/services/cloud/CloudContainer.h"
#include "os/services/desktop/URLOpener.h"
#include "os/services/gameservice/GameService.h"
#include "os/services/match/MatchService.h"
#include "os/services/protocol/MatchProtocol.h"
#include "os/ui/UIAlertView.h"
#include "os/ui/UITextField.h"
#include "os/ui/UIWindow.h"

namespace os {

// The game's window once the application has ended; see App::main. Not file-local, so that the store to it is
// kept and the leak checker sees the window as held.
GLWindow* gWindowUntilExit = nullptr;

namespace {

void quitOnSignal(int) { requestQuit(); }

}  // namespace

App& App::shared() {
  static App* app = new App();  // lives as long as the process
  return *app;
}

// ---- Command line

bool isValidPlayerId(const std::string& id) { return GameService::isValidPlayerId(id); }

bool App::parseArguments(int argc, const char* const* argv, AppOptions& options, std::string& error) {
  options = AppOptions{};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--device") {
      if (!value(options.device)) return false;
      if (!findDeviceProfile(options.device)) {
        error = "unknown device \"" + options.device + "\"; the devices are";
        for (const DeviceProfile& profile : deviceProfiles()) error += " " + profile.name;
        return false;
      }
    } else if (arg == "--data-dir") {
      if (!value(options.dataDir)) return false;
    } else if (arg == "--bundle") {
      if (!value(options.bundleDir)) return false;
    } else if (arg == "--script") {
      if (!value(options.script)) return false;
    } else if (arg == "--realtime") {
      options.realtime = true;
    } else if (arg == "--cloud-dir") {
      if (!value(options.cloudDir)) return false;
    } else if (arg == "--no-cloud") {
      options.noCloud = true;
    } else if (arg == "--player-id") {
      if (!value(options.playerId)) return false;
      if (!isValidPlayerId(options.playerId)) {
        error = "--player-id takes 1 to 32 of A-Za-z0-9._- and no leading \".\"";
        return false;
      }
    } else if (arg == "--player-name") {
      if (!value(options.playerName)) return false;
      if (!GameService::isValidPlayerName(options.playerName)) {
        error = "--player-name takes 1 to 64 bytes of UTF-8 without control characters";
        return false;
      }
    } else if (arg == "--player-photo") {
      if (!value(options.playerPhoto)) return false;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--start-scene") {
      if (!value(options.startScene)) return false;
      if (options.startScene != "play") {
        error = "unknown start scene \"" + options.startScene + "\"; the only one is play";
        return false;
      }
    } else if (arg == "--match-server" || arg == "--host-match-server") {
      // Real-time matches: the relay to use, or the one this game runs on a thread of its own.
      bool hosting = arg == "--host-match-server";
      std::string& out = hosting ? options.hostMatchServer : options.matchServer;
      if (!value(out)) return false;
      std::string host;
      uint16_t port = 0;
      if (!parseHostPort(out, "127.0.0.1", hosting, host, port)) {
        error = hosting ? "--host-match-server takes [ADDR:]PORT" : "--match-server takes HOST:PORT";
        return false;
      }
    } else if (arg == "--match-ask-seconds") {
      std::string text;
      if (!value(text)) return false;
      if (!HeadlessRunner::readSeconds(text, options.matchAskSeconds) || options.matchAskSeconds < 1 ||
          options.matchAskSeconds > kMatchAskSeconds) {
        error = "--match-ask-seconds takes seconds from 1 to " + std::to_string(static_cast<int>(kMatchAskSeconds));
        return false;
      }
    } else if (arg == "--invite") {
      if (!value(options.invite)) return false;
      if (!isValidPlayerId(options.invite)) {
        error = "--invite takes a player id: 1 to 32 of A-Za-z0-9._-, not starting with \".\"";
        return false;
      }
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  if (!options.script.empty() && !options.headless) {
    error = "--script needs --headless";
    return false;
  }
  if (options.realtime && options.script.empty()) {
    error = "--realtime needs --script";
    return false;
  }
  return true;
}

std::string App::usage(const std::string& program) {
  return "usage: " + program +
         " [--headless] [--device NAME] [--data-dir DIR] [--bundle DIR] [--script FILE] [--realtime]"
         " [--cloud-dir DIR] [--no-cloud] [--player-id ID] [--player-name NAME] [--player-photo PNG] [--start-scene play]"
         " [--match-server HOST:PORT] [--host-match-server [ADDR:]PORT] [--match-ask-seconds S] [--invite ID]\n";
}

std::string App::help(const std::string& program) {
  std::string devices;
  for (const DeviceProfile& profile : deviceProfiles()) devices += (devices.empty() ? "" : ", ") + profile.name;
  std::string registered;
  for (const RegisteredScriptCommand& command : HeadlessRunner::registeredCommands()) {
    std::string usage = "  " + command.usage;
    usage.resize(std::max<size_t>(usage.size() + 1, 33), ' ');
    registered += usage + command.summary + "\n";
  }
  return usage(program) +
         "\n"
         "  --headless       draw off-screen, at the device's pixel size\n"
         "  --device NAME    the device to stand for: " + devices + " (default " + kDefaultDeviceProfile + ")\n"
         "  --data-dir DIR   where the saved games live (default $XDG_DATA_HOME/vardle/Documents); one game at a\n"
         "                   time: another one on a folder in use, or on one it cannot lock, ends with status 2,\n"
         "                   and so does a start whose saved games another program holds locked\n"
         "  --bundle DIR     the game's resources, as the build makes them (default: beside the program)\n"
         "  --script FILE    with --headless: run the commands of FILE on a fixed 1/60 s step\n"
         "  --realtime       with --script: keep wall time, as a window does (for runs that talk to others)\n"
         "  --cloud-dir DIR  the cloud container's folder (default $XDG_DATA_HOME/vardle/cloud/<player id>); apart\n"
         "                   from every data folder: one that is, is inside or holds one ends with status 2\n"
         "                   (a container it cannot lock is left out: the game goes on without the cloud)\n"
         "  --no-cloud       no cloud container: save files stay in the data folder\n"
         "  --player-id ID   the signed-in player: 1 to 32 of A-Za-z0-9._-, not starting with \".\"\n"
         "  --player-name NAME  the player's display name: at most 64 bytes of UTF-8 (default the id)\n"
         "  --player-photo PNG  the player's photo: a PNG of at most 64 KiB and 256 by 256 pixels\n"
         "  --start-scene play  open the play scene on the profile's puzzle after the launch (scripted runs)\n"
         "  --match-server HOST:PORT  the match relay to use (default 127.0.0.1:7790)\n"
         "  --host-match-server [ADDR:]PORT  run a match relay in this game (port 0 picks one) and use it\n"
         "  --match-ask-seconds S  the most the game waits for the relay's answer about a match (1 to 30, default 30)\n"
         "  --invite ID      ask the player with that id for a match at start\n"
         "  --version        print the version and end\n"
         "  --help           print this text and end\n"
         "\n"
         "Script commands, one a line (# starts a comment):\n"
         "  wait SECONDS                   let time pass\n"
         "  frames N                       let N frames pass\n"
         "  tap X Y                        a touch down and up at a point (device points, origin top left)\n"
         "  drag X1 Y1 X2 Y2 [SECONDS]     a touch down, moved in steps, up (default 0.3 s)\n"
         "  screenshot FILE                the current frame as a PNG of the device's pixels\n"
         "  alert INDEX                    press that button of the shown alert (fails when none is shown)\n"
         "  views FILE                     the view tree and alerts as JSON\n"
         "  background                     the game goes to the background, as when its window is minimised\n"
         "  foreground                     and comes back, as when the window is restored\n" +
         registered +
         "  quit                           end as the platform would (also when the script runs out)\n";
}

void App::applyOptions(const AppOptions& options) {
  setCurrentDeviceProfile(options.device);
  if (!options.dataDir.empty()) setDocumentsDirectory(options.dataDir);
  if (!options.bundleDir.empty()) setBundleDirectory(options.bundleDir);
  CloudContainer::setRoot(CloudContainer::rootFor(options.cloudDir, options.noCloud, options.playerId));
  GameService::shared().setIdentity(options.playerId, options.playerName, options.playerPhoto);
  // Off-screen runs start no desktop programs: outgoing addresses are only recorded.
  URLOpener::setRecording(options.headless);
}

namespace {

std::function<AppDelegate*(const FolderRefusal&)>& refusedStartDelegate() {
  static std::function<AppDelegate*(const FolderRefusal&)> make;
  return make;
}

}  // namespace

void App::setRefusedStartDelegate(std::function<AppDelegate*(const FolderRefusal&)> make) {
  refusedStartDelegate() = std::move(make);
}

namespace {

// A start refused: the reason on the standard error, for whoever started the game from a terminal.
void tellRefusal(const std::string& program, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), reason.c_str());
}

}  // namespace

int App::main(int argc, char** argv, const std::function<AppDelegate*()>& makeDelegate, const std::string& title) {
  std::string program = argc > 0 ? lastPathComponent(argv[0]) : "vardle";
  AppOptions options;
  std::string error;
  if (!parseArguments(argc, argv, options, error)) {
    std::fprintf(stderr, "%s: %s\n%s", program.c_str(), error.c_str(), usage(program).c_str());
    return 2;
  }
  // Before any thread starts (the fonts' below, the audio device's, the work queues'): the environment changes here
  // or nowhere.
  setStartEnvironment(options.headless);
  if (options.help) {
    std::fputs(help(program).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    if (!options.bundleDir.empty()) setBundleDirectory(options.bundleDir);
    std::string path = pathForResource("Info", "plist");
    Value info = path.empty() ? Value() : dictionaryWithContentsOfFile(path);
    std::string version = info["CFBundleShortVersionString"].stringValue();
    if (version.empty()) {
      std::fprintf(stderr, "%s: no version: the bundle's Info.plist cannot be read\n", program.c_str());
      return 1;
    }
    std::printf("%s %s\n", program.c_str(), version.c_str());
    return 0;
  }
  std::vector<ScriptCommand> script;
  if (!options.script.empty() && !HeadlessRunner::loadScript(options.script, script, error)) {
    std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), options.script.c_str(), error.c_str());
    return 2;
  }
  applyOptions(options);
  // A quit asked while the start waits for its folders (another game taking its own) ends that wait, and the game
  // as a quit ends it, nothing of its data opened yet; the window system, once open, takes these handlers back
  // below.
  std::signal(SIGINT, quitOnSignal);
  std::signal(SIGTERM, quitOnSignal);
  FolderRefusal refusal;
  const int refused = takeFolders(options, refusal);
  if (refused == 0 && quitRequested()) {
    log("The game was asked to end while it took its folders: it ends there.");
    return 0;
  }
  std::function<AppDelegate*()> make = makeDelegate;
  if (refused != 0) {
    // The terminal's line says what to do; the player reads why in the game's own alert over the launch screen,
    // drawn by this process in its window (or in a scripted headless run, where a script may look at it), so that
    // it goes with the game however the game ends.
    tellRefusal(program, refusal.reason);
    if (!refusedStartDelegate() || (options.headless && options.script.empty())) return refused;
    make = [refusal] { return refusedStartDelegate()(refusal); };
  }
  // Fonts get ready beside the GL driver's loading rather than after it.
  Font::prepare();

  DeviceProfile device = currentDeviceProfile();
  auto width = static_cast<int32_t>(std::lround(device.pixelWidth()));
  auto height = static_cast<int32_t>(std::lround(device.pixelHeight()));
  std::unique_ptr<GLWindow> window =
      options.headless ? GLWindow::openHeadless(width, height) : GLWindow::openDesktop(title, width, height);
  if (!window) {
    // A refused start without a screen to show it on: its line on the terminal says it all.
    if (refused != 0) return refused;
    if (options.headless) {
      std::fprintf(stderr, "%s: cannot draw off-screen (no OpenGL ES 1.1 through EGL)\n", program.c_str());
    } else if (!GLWindow::desktopLibraryAvailable()) {
      std::fprintf(stderr, "%s: no window without the SDL2 library; run with --headless to draw off-screen\n",
                   program.c_str());
    } else {
      std::fprintf(stderr, "%s: no display to open a window on; run with --headless to draw off-screen\n",
                   program.c_str());
    }
    return 1;
  }
  GLWindow::setMain(window.get());

  App& app = shared();
  app.options_ = options;
  app.program_ = program;
  app.title_ = title;
  app.endStatus_ = 0;
  int status = 0;
  // SIGINT and SIGTERM end the game as a quit does, at any moment: the handler only asks (requestQuit), and the loop
  // of the window or of the script's run terminates the application at its next turn; a launch that waits (on the
  // cloud container's lock) sees the request at once, where an event would wait for the loop, and so does the
  // start's long work on its files (quitHeard), which stops and leaves them for the next start. In place of the
  // window system's own handlers, and the default action that would end a headless run with nothing saved.
  std::signal(SIGINT, quitOnSignal);
  std::signal(SIGTERM, quitOnSignal);
  // A close of the window is heard as a signal is by long work of the start, between two turns of the loop.
  setQuitWatch([] {
    GLWindow* main = GLWindow::main();
    return main != nullptr && main->closeWaiting();
  });
  if (!options.script.empty()) {
    HeadlessRunner runner(app);
    runner.setRealtime(options.realtime);
    runner.launch(make(), Value());
    status = runner.run(script);
  } else {
    {
      AutoreleasePool pool;
      app.launch(make(), Value());
    }
    app.run();
  }
  if (app.endStatus_ != 0) status = app.endStatus_;
  // A refused start ends refused, however its alert went away (its button, the window closed, a quit asked for).
  if (refused != 0) status = refused;
  // A wait for the cloud container's lock that is still going on ends with the game.
  CloudContainer::finishStartWait();
  // So does the check of the game service's store, interrupted where it is.
  GameService::shared().finishStoreCheck();
  GLWindow::setMain(nullptr);
  // The window outlives nothing that draws: the application has terminated. A desktop window goes now, with its
  // surface: left to the process's end, the GL driver's own teardown at exit waited on its drawable (seconds, and
  // without end where the window system stopped answering it) with the window still on the screen, so that a close
  // seemed not heard. An off-screen one is left to the process's end, as the delegate is, and kept where the leak
  // checker sees it is still held.
  if (window->isHeadless()) {
    gWindowUntilExit = window.release();
  } else {
    window.reset();
  }
  return status;
}

// ---- State

int32_t App::applicationState() const {
  switch (state_) {
    case State::Active:
      return kApplicationStateActive;
    case State::Background:
    case State::Terminated:
      return kApplicationStateBackground;
    default:
      return kApplicationStateInactive;
  }
}

CGRect App::mainScreenBounds() const {
  DeviceProfile device = currentDeviceProfile();
  return CGRectMake(0, 0, device.screenWidth, device.screenHeight);
}

double App::mainScreenScale() const { return currentDeviceProfile().screenScale; }

void App::setRootView(AppView* view) {
  if (view != rootView_) cancelAllTouches();
  rootView_ = view;
  uint64_t generation = ++rootViewGeneration_;
  if (!view) return;
  // Laid out when shown, in the next pass of the loop, unless another root view came meanwhile.
  dispatchMain([this, view, generation] {
    if (rootView_ == view && rootViewGeneration_ == generation) view->layoutSubviews();
  });
}

void App::post(const char* name) { NotificationCenter::defaultCenter()->postNotification(name); }

void App::launch(AppDelegate* delegate, const Value& launchOptions) {
  if (state_ != State::NotRunning) return;
  delegate_ = delegate;
  state_ = State::Inactive;
  if (delegate_) delegate_->applicationDidFinishLaunchingWithOptions(this, launchOptions);
  post(kAppDidFinishLaunchingNotification);
  settle();
}

void App::becomeActive() {
  state_ = State::Active;
  if (delegate_) delegate_->applicationDidBecomeActive(this);
  post(kAppDidBecomeActiveNotification);
}

void App::resignActive() {
  cancelAllTouches();
  state_ = State::Inactive;
  if (delegate_) delegate_->applicationWillResignActive(this);
  post(kAppWillResignActiveNotification);
}

void App::enterBackground() {
  state_ = State::Background;
  UIWindow::setApplicationInBackground(true);
  if (delegate_) delegate_->applicationDidEnterBackground(this);
  post(kAppDidEnterBackgroundNotification);
}

void App::enterForeground() {
  state_ = State::Inactive;
  UIWindow::setApplicationInBackground(false);
  if (delegate_) delegate_->applicationWillEnterForeground(this);
  post(kAppWillEnterForegroundNotification);
}

void App::settle() {
  // Each step may call out; re-read the state after every one.
  for (int guard = 0; guard < 8; ++guard) {
    switch (state_) {
      case State::Active:
        if (visible_) return;
        resignActive();
        break;
      case State::Inactive:
        if (visible_) {
          becomeActive();
        } else {
          enterBackground();
        }
        break;
      case State::Background:
        if (!visible_) return;
        enterForeground();
        break;
      default:
        return;
    }
  }
}

void App::setFocused(bool focused) {
  // A desktop window keeps running behind another one; only a touch in progress ends, as its lift goes elsewhere.
  if (!focused) cancelAllTouches();
}

void App::setVisible(bool visible) {
  visible_ = visible;
  settle();
}

void App::terminate() {
  if (state_ == State::NotRunning || state_ == State::Terminated) return;
  visible_ = false;
  settle();
  state_ = State::Terminated;
  if (delegate_) delegate_->applicationWillTerminate(this);
  post(kAppWillTerminateNotification);
  // What the game handed to the file writer on its way (the sealed files, the settings, the previews) is on the disk
  // before the process ends.
  if (!FileWriter::settle()) log("A file handed to be written before the end could not be written");
}

namespace {

// The alert of a start that cannot go on: its button ends the application.
class EndStartAlert : public UIAlertViewDelegate {
 public:
  void clickedButtonAtIndex(UIAlertView*, int64_t) override { App::shared().terminate(); }
};

}  // namespace

void App::endStart(int status, const std::string& reason, const std::string& title, const std::string& button,
                   bool toldOnTerminal) {
  if (state_ == State::Terminated || endStatus_ != 0) return;
  endStatus_ = status;
  // The caller is in the middle of the launch (a scene entering): the alert shows, or the application ends, once
  // that has unwound.
  dispatchMain([this, reason, title, button, toldOnTerminal] {
    // The standard error for whoever started the game from a terminal; the alert, drawn as every alert of the game
    // is (wrapped to its panel, which fits the screen, in one font), for the player. The box of the window system
    // would be one line as wide as the text, however long the path it names.
    if (!toldOnTerminal) tellRefusal(program_, reason);
    const bool shown = !options_.headless || !options_.script.empty();
    if (!shown || !UIWindow::keyWindow()) {
      terminate();
      return;
    }
    static EndStartAlert ends;
    const std::string heading = title.empty() ? title_ : title;
    if (UIAlertView* alert = UIAlertView::alertWithTitle(heading, reason, &ends, {button.empty() ? "OK" : button})) {
      alert->show();
    } else {
      terminate();
    }
  });
}

void App::receiveMemoryWarning() {
  if (state_ == State::NotRunning || state_ == State::Terminated) return;
  if (delegate_) delegate_->applicationDidReceiveMemoryWarning(this);
  post(kAppDidReceiveMemoryWarningNotification);
}

void App::significantTimeChange() {
  if (state_ == State::NotRunning || state_ == State::Terminated) return;
  if (delegate_) delegate_->applicationSignificantTimeChange(this);
  post(kAppSignificantTimeChangeNotification);
}

bool App::openURL(const std::string& url, const Value& options) {
  if (!delegate_ || state_ == State::Terminated) return false;
  return delegate_->applicationOpenURL(this, url, options);
}

void App::receiveLocalNotification(const Value& notification) {
  if (delegate_ && state_ != State::Terminated) delegate_->applicationDidReceiveLocalNotification(this, notification);
}

void App::openFromNotification(const Value& notification) {
  if (state_ == State::NotRunning || state_ == State::Terminated) return;
  visible_ = true;
  if (state_ == State::Background) enterForeground();
  receiveLocalNotification(notification);
  settle();
}

// ---- Input

void App::deliver(UITouch* touch, UITouch::Phase phase) {
  touch->setPhase(phase);
  touch->setTimestamp(mainClock().now());
  if (!rootView_) return;
  UIEvent* event = autorelease(createOwned<UIEvent>([](UIEvent*) { return true; }));
  event->setTimestamp(touch->timestamp());
  UITouchSet set{touch};
  Ref<UITouch> keep(touch);  // the view may end the touch's life in the app's table
  switch (phase) {
    case UITouch::Phase::Began:
      rootView_->touchesBegan(set, event);
      break;
    case UITouch::Phase::Moved:
      rootView_->touchesMoved(set, event);
      break;
    case UITouch::Phase::Ended:
      rootView_->touchesEnded(set, event);
      break;
    case UITouch::Phase::Cancelled:
      rootView_->touchesCancelled(set, event);
      break;
    case UITouch::Phase::Stationary:
      break;
  }
}

void App::touchDown(int64_t pointer, CGPoint point) {
  if (state_ != State::Active || touches_.count(pointer)) return;
  // A second finger on a view that takes one touch at a time is ignored until every finger is up again; its
  // moves and lift find no touch and are dropped too.
  if (!touches_.empty() && rootView_ && !rootView_->multipleTouchEnabled()) return;
  UITouch* touch = createOwned<UITouch>([](UITouch*) { return true; });
  Ref<UITouch> held;
  held.adopt(touch);
  touch->setLocation(point);
  touch->setTapCount(1);
  touch->setView(dynamic_cast<Object*>(rootView_));
  touches_[pointer] = held;
  deliver(touch, UITouch::Phase::Began);
}

void App::touchMove(int64_t pointer, CGPoint point) {
  auto it = touches_.find(pointer);
  if (it == touches_.end()) return;
  Ref<UITouch> touch = it->second;
  touch->moveTo(point);
  deliver(touch, UITouch::Phase::Moved);
}

void App::touchUp(int64_t pointer, CGPoint point) {
  auto it = touches_.find(pointer);
  if (it == touches_.end()) return;
  Ref<UITouch> touch = it->second;
  touches_.erase(it);
  if (touch->locationInView(nullptr) != point) touch->moveTo(point);
  deliver(touch, UITouch::Phase::Ended);
}

void App::touchCancel(int64_t pointer) {
  auto it = touches_.find(pointer);
  if (it == touches_.end()) return;
  Ref<UITouch> touch = it->second;
  touches_.erase(it);
  deliver(touch, UITouch::Phase::Cancelled);
}

void App::cancelAllTouches() {
  while (!touches_.empty()) touchCancel(touches_.begin()->first);
}

void App::scrollWheel(CGPoint point, double notchesX, double notchesY) {
  if (state_ != State::Active || !rootView_) return;
  rootView_->scrollWheel(point, notchesX, notchesY);
}

void App::handleWindowEvent(const WindowEvent& event) {
  using Type = WindowEvent::Type;
  CGRect bounds = mainScreenBounds();
  auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
  switch (event.type) {
    case Type::Quit:
      // The window closed is the same request to end as a signal: whatever waits after this turn of the loop (the
      // goodbyes of a match, the store's check, a lock another program holds) hears it and gives up at once, as it
      // does for a SIGTERM, rather than waiting for a second close.
      requestQuit();
      if (GLWindow* window = GLWindow::main()) window->hide();
      terminate();
      break;
    case Type::FocusGained:
      setFocused(true);
      break;
    case Type::FocusLost:
      setFocused(false);
      break;
    case Type::Minimized:
      setVisible(false);
      break;
    case Type::Restored:
      setVisible(true);
      break;
    case Type::LowMemory:
      receiveMemoryWarning();
      break;
    case Type::PointerDown:
      // Presses on the bands around the screen touch nothing.
      if (event.x < 0 || event.x > 1 || event.y < 0 || event.y > 1) break;
      touchDown(event.pointer, CGPointMake(event.x * bounds.size.width, event.y * bounds.size.height));
      break;
    case Type::PointerMove:
      touchMove(event.pointer,
                CGPointMake(clamp01(event.x) * bounds.size.width, clamp01(event.y) * bounds.size.height));
      break;
    case Type::PointerUp:
      touchUp(event.pointer, CGPointMake(clamp01(event.x) * bounds.size.width, clamp01(event.y) * bounds.size.height));
      break;
    case Type::PointerCancel:
      touchCancel(event.pointer);
      break;
    case Type::Wheel:
      // Over the bands around the screen it scrolls nothing.
      if (event.x < 0 || event.x > 1 || event.y < 0 || event.y > 1) break;
      scrollWheel(CGPointMake(event.x * bounds.size.width, event.y * bounds.size.height), event.wheelX, event.wheelY);
      break;
    // The keyboard reaches the text field being edited, if any.
    case Type::TextInput:
      if (UITextField* field = UITextField::firstResponder()) field->insertText(event.text);
      break;
    case Type::Backspace:
      if (UITextField* field = UITextField::firstResponder()) field->deleteBackward();
      break;
    case Type::Return:
      if (UITextField* field = UITextField::firstResponder()) field->returnKey();
      break;
  }
}

// ---- Main loop

void App::run() {
  GLWindow* window = GLWindow::main();
  RunLoop& loop = RunLoop::main();
  loop.setInputSource([this, window] {
    WindowEvent event;
    if (!window || !window->pollEvent(event)) return false;
    handleWindowEvent(event);
    return true;
  });
  // Refreshes no closer than nine tenths of the display's period: the vertical blank paces them when vsync works,
  // this when it does not (or while no frame is drawn).
  const double period = 0.9 / (window ? window->refreshRate() : 60.0);
  double lastRefresh = -std::numeric_limits<double>::infinity();
  while (!isTerminated()) {
    AutoreleasePool pool;
    if (quitRequested()) {
      terminate();
      break;
    }
    WindowEvent event;
    while (!isTerminated() && window && window->pollEvent(event)) {
      handleWindowEvent(event);
      pool.drain();
    }
    if (isTerminated()) break;
    loop.fireDueTimers();
    pool.drain();
    MainQueue::shared().runPending();
    pool.drain();
    if (isTerminated()) break;

    double now = mainClock().now();
    bool links = loop.hasDisplayLinks();
    if (links && now >= lastRefresh + period) {
      lastRefresh = now;
      loop.displayRefresh();
      continue;
    }
    double next = std::min(loop.nextTimerDue(), MainQueue::shared().nextDueTime());
    if (links) next = std::min(next, lastRefresh + period);
    // Wakes at least ten times a second, for other threads' work and for signals.
    double wait = std::clamp(next - mainClock().now(), 0.0, 0.1);
    if (wait <= 0) continue;
    if (window && !window->isHeadless()) {
      if (window->waitEvent(event, wait)) handleWindowEvent(event);
    } else {
      loop.sleep(wait);
    }
  }
  loop.setInputSource(nullptr);
}

void App::reset() {
  touches_.clear();
  options_ = AppOptions{};
  delegate_ = nullptr;
  state_ = State::NotRunning;
  clearQuitRequest();
  setQuitWatch(nullptr);
  UIWindow::setApplicationInBackground(false);
  visible_ = true;
  rootView_ = nullptr;
  ++rootViewGeneration_;
}

}  // namespace os
