/*
 * Drives the shared application object through its life cycle, touch input, root-view layout and
 * command-line parsing, and checks what it reports. Recorder acts as both the delegate and the
 * root view, writing each call into one log that tests read back with take(), or with calls() to
 * leave out the bracketed notifications. The App fixture gives each test a known device profile
 * and a fake clock, resets the shared application before and after, and feeds it window events
 * through event(). Window-event coordinates are fractions of the screen, so on the 320 by 568
 * point profile 0.5,0.25 arrives as the point 160,142.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/app/App.h"
#include "os/foundation/Clock.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Paths.h"
#include "os/foundation/RunLoop.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Type = os::WindowEvent::Type;

// Writes every delegate call, every notification and every touch into one log.
struct Recorder : os::AppDelegate, os::AppView {
  // Delegate and view calls are logged as plain words; the fixture's notification observer adds
  // names in parentheses, which calls() relies on to filter them out.
  std::vector<std::string> log;

  void applicationDidFinishLaunching(os::App* app) override {
    // The tests expect 1 here, the state before the application first becomes active.
    log.push_back("launch " + std::to_string(app->applicationState()));
  }
  void applicationDidBecomeActive(os::App*) override { log.push_back("active"); }
  void applicationWillResignActive(os::App*) override { log.push_back("resign"); }
  void applicationDidEnterBackground(os::App*) override { log.push_back("background"); }
  void applicationWillEnterForeground(os::App*) override { log.push_back("foreground"); }
  void applicationWillTerminate(os::App* app) override {
    // The tests expect 2, the background state: every termination they drive reaches the delegate
    // from the background.
    log.push_back("terminate " + std::to_string(app->applicationState()));
  }
  void applicationDidReceiveMemoryWarning(os::App*) override { log.push_back("memory"); }
  void applicationSignificantTimeChange(os::App*) override { log.push_back("time"); }
  void applicationDidReceiveLocalNotification(os::App* app, const os::Value&) override {
    // Logged with the state so the tests can tell a notification taken while active (0) from one
    // delivered on the way forward (1).
    log.push_back("notification " + std::to_string(app->applicationState()));
  }
  bool applicationOpenURL(os::App*, const std::string& url, const os::Value&) override {
    log.push_back("url " + url);
    return true;
  }

  void layoutSubviews() override { log.push_back("layout"); }
  void touchesBegan(const UITouchSet& set, UIEvent* e) override { touch("began", set, e); }
  void touchesMoved(const UITouchSet& set, UIEvent* e) override { touch("moved", set, e); }
  void touchesEnded(const UITouchSet& set, UIEvent* e) override { touch("ended", set, e); }
  void touchesCancelled(const UITouchSet& set, UIEvent* e) override { touch("cancelled", set, e); }
  // Reads only the first touch of the set, so each call logs one location; no view is given, so
  // the point is in screen points, cut to whole numbers.
  void touch(const std::string& what, const UITouchSet& set, UIEvent* event) {
    CGPoint p = set.at(0)->locationInView(nullptr);
    log.push_back(what + " " + std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)));
    last = set.at(0);
    EXPECT_NE(event, nullptr);
    // Every touch call must come with an event whose time matches its touch's.
    EXPECT_EQ(event->timestamp(), last->timestamp());
  }
  os::Ref<UITouch> last;  // kept: the application lets a touch go once it ended

  // Joins the log with " | " and empties it, so each expectation sees only what happened since the
  // last take.
  std::string take() {
    std::string text;
    for (const std::string& entry : log) text += (text.empty() ? "" : " | ") + entry;
    log.clear();
    return text;
  }
};

class App : public ::testing::Test {
 protected:
  // The saved profile is put back in TearDown, since setCurrentDeviceProfile and applyOptions
  // change process-wide state.
  void SetUp() override {
    saved = os::currentDeviceProfile();
    os::setCurrentDeviceProfile("iphone5");  // 320 x 568 points
    os::setMainClock(&clock);
    // The application is one shared object, so it is reset before each test to forget a launch,
    // root view or termination left by the one before.
    app().reset();
    for (const char* name : {os::kAppDidBecomeActiveNotification, os::kAppWillResignActiveNotification,
                             os::kAppDidEnterBackgroundNotification, os::kAppWillEnterForegroundNotification,
                             os::kAppWillTerminateNotification}) {
      // The observer is keyed by this fixture and writes into its recorder, so TearDown must
      // remove it before the fixture is destroyed.
      os::NotificationCenter::defaultCenter()->addObserver(
          this, name, nullptr, [this](const os::Notification& n) { recorder.log.push_back("(" + n.name + ")"); });
    }
  }
  void TearDown() override {
    os::NotificationCenter::defaultCenter()->removeObserver(this);
    app().reset();
    // Drops work still queued on the main queue, such as a root-view layout, so it cannot run
    // against a view of a finished test.
    os::MainQueue::shared().clear();
    // Unhooks the fake clock before the fixture that owns it is destroyed.
    os::setMainClock(nullptr);
    os::setCurrentDeviceProfile(saved);
  }
  static os::App& app() { return os::App::shared(); }
  // x and y are fractions of the screen's width and height; pointer tells apart concurrent
  // touches.
  void event(Type type, double x = 0, double y = 0, int64_t pointer = 0) {
    os::WindowEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.pointer = pointer;
    app().handleWindowEvent(e);
  }
  // The log without the notifications.
  std::string calls() {
    std::string text;
    for (const std::string& entry : recorder.log) {
      // Notification entries start with "("; no recorded entry is empty, so reading the first
      // character is in range.
      if (entry[0] != '(') text += (text.empty() ? "" : " | ") + entry;
    }
    recorder.log.clear();
    return text;
  }

  os::DeviceProfile saved;
  // Touch timestamps come from this clock: the first touch reads 3.0 and, after advance(0.5), 3.5.
  os::FakeClock clock{3};
  os::AutoreleasePool pool;
  Recorder recorder;
};

TEST_F(App, LifeCycleStepsComeInThePhonesOrder) {
  app().launch(&recorder, os::Value());
  // The launch is logged in state 1, then the application becomes active, and the notification
  // follows its delegate call.
  EXPECT_EQ(recorder.take(), "launch 1 | active | (UIApplicationDidBecomeActiveNotification)");
  EXPECT_EQ(app().state(), os::App::State::Active);

  struct Step {
    std::vector<Type> events;
    const char* calls;
  };
  // Each step sends its events in order and lists the delegate calls they must cause,
  // notifications left out.
  const Step steps[] = {
      // A shown window runs whether or not it has the focus: desktop programs go on behind other windows.
      {{Type::FocusLost}, ""},
      {{Type::FocusGained, Type::FocusLost, Type::FocusGained}, ""},
      {{Type::Restored}, ""},
      {{Type::Minimized}, "resign | background"},  // straight from active: through resign
      {{Type::Minimized, Type::FocusLost, Type::FocusGained}, ""},
      {{Type::Restored}, "foreground | active"},  // back on the screen: active, with or without the focus
      {{Type::FocusLost, Type::Minimized}, "resign | background"},
      {{Type::Restored, Type::Minimized, Type::Restored},
       "foreground | active | resign | background | foreground | active"},
      {{Type::LowMemory}, "memory"},
      {{Type::Quit}, "resign | background | terminate 2"},
      {{Type::FocusGained, Type::Restored, Type::LowMemory, Type::Quit}, ""},  // nothing after the end
  };
  // Trace: the Quit step finds the application active, so it resigns, enters the background and
  // terminates in state 2; the last step then meets a terminated application and logs nothing.
  for (const Step& s : steps) {
    // Until the quit, no end of the process is requested; from then on both are true.
    EXPECT_EQ(os::quitRequested(), app().isTerminated());
    for (Type t : s.events) event(t);
    EXPECT_EQ(calls(), s.calls);
  }
  EXPECT_TRUE(app().isTerminated());
  // The close is the process's request to end, as a signal makes it: every wait that gives up on a quit hears it.
  EXPECT_TRUE(os::quitRequested());
  EXPECT_TRUE(os::quitHeard());
}

TEST_F(App, NotificationsFollowTheDelegateAndBackgroundQuitsDirectly) {
  app().launch(&recorder, os::Value());
  recorder.take();
  event(Type::Minimized);
  // Each notification is posted right after the delegate call it matches.
  EXPECT_EQ(recorder.take(),
            "resign | (UIApplicationWillResignActiveNotification) | background | "
            "(UIApplicationDidEnterBackgroundNotification)");
  EXPECT_EQ(app().applicationState(), os::App::kApplicationStateBackground);
  // From the background the termination goes straight to applicationWillTerminate, without resign
  // or background.
  app().terminate();
  EXPECT_EQ(recorder.take(), "terminate 2 | (UIApplicationWillTerminateNotification)");

  app().reset();
  // Focus alone does not decide the launch state; visibility does, as the next launch shows.
  app().setFocused(false);
  app().launch(&recorder, os::Value());
  EXPECT_EQ(calls(), "launch 1 | active") << "launched without the focus: active all the same";
  app().setVisible(false);
  // Clears the resign and background calls that hiding the window caused, before the next reset.
  recorder.take();
  app().reset();
  app().setVisible(false);
  app().launch(&recorder, os::Value());
  EXPECT_EQ(calls(), "launch 1 | background") << "launched hidden";
  EXPECT_EQ(app().applicationState(), os::App::kApplicationStateBackground);
  // Both reach the delegate while the application is in the background.
  app().significantTimeChange();
  // Returns what the delegate's applicationOpenURL returned.
  EXPECT_TRUE(app().openURL("vardle://x", os::Value()));
  EXPECT_EQ(calls(), "time | url vardle://x");
}

// What the game hands the file writer on its way out (its sealed files, settings and previews, saved as it
// terminates) is on the disk once the application has terminated, however slow the disk: held here.
TEST_F(App, TheQuitWaitsForTheSavesHandedToTheFileWriter) {
  struct SavingOnTheWayOut : Recorder {
    std::string path;
    void applicationWillTerminate(os::App* app) override {
      Recorder::applicationWillTerminate(app);
      // The save is handed to the file writer from applicationWillTerminate, the delegate's last
      // call.
      os::FileWriter::write(path, {'s', 'a', 'v', 'e', 'd'});
    }
  } delegate;
  vardle::test::TempDir dir;
  delegate.path = dir.str() + "/saved";
  app().launch(&delegate, os::Value());
  // The file's presence is read while the writer is held, so it is true only if terminate itself
  // saw the handed write reach the disk.
  os::FileWriter::hold(true);
  app().terminate();
  const bool onDisk = os::fileExists(delegate.path);
  // Releasing and settling the writer before the checks leaves no held work behind for later
  // tests.
  os::FileWriter::hold(false);
  os::FileWriter::settle();
  EXPECT_TRUE(onDisk) << "the application terminated before the save handed on its way out was written";
  std::string text;
  EXPECT_TRUE(os::readFile(delegate.path, text));
  EXPECT_EQ(text, "saved");
}

TEST_F(App, AnOpenedNotificationArrivesWhileComingForward) {
  app().launch(&recorder, os::Value());
  app().openFromNotification(os::Value());
  // Taken while active, the notification is logged in state 0.
  EXPECT_EQ(calls(), "launch 1 | active | notification 0");
  app().setVisible(false);
  calls();
  app().openFromNotification(os::Value());
  // From the background the application first comes to the foreground, delivers the notification
  // in state 1, and only then becomes active.
  EXPECT_EQ(calls(), "foreground | notification 1 | active");
  EXPECT_EQ(app().state(), os::App::State::Active);
}

TEST_F(App, PointersBecomeTouchesInScreenPoints) {
  app().launch(&recorder, os::Value());
  app().setRootView(&recorder);
  recorder.take();

  // 0.5 and 0.25 of 320 by 568 points give 160,142; pointer 7 names this touch until its
  // PointerUp.
  event(Type::PointerDown, 0.5, 0.25, 7);
  UITouch* touch = recorder.last.get();
  EXPECT_EQ(touch->phase(), UITouch::Phase::Began);
  EXPECT_EQ(touch->timestamp(), 3.0);
  clock.advance(0.5);
  // Trace: x 2.0 gives 640 and y -1 gives -568, held to 320 and 0, as the log below shows.
  event(Type::PointerMove, 2.0, -1, 7);  // outside the screen: held to its edge
  EXPECT_EQ(recorder.last, touch) << "one touch object for the whole touch";
  EXPECT_EQ(touch->previousLocationInView(nullptr), CGPointMake(160, 142));
  // A move for a pointer with no touch in progress is dropped without a call.
  event(Type::PointerMove, 0.25, 0.5, 8);  // no such touch
  event(Type::PointerUp, 0.25, 0.5, 7);
  EXPECT_EQ(touch->phase(), UITouch::Phase::Ended);
  EXPECT_EQ(touch->timestamp(), 3.5);
  // x 1.2 falls off the 320-point screen, so no touch begins and the log gains nothing.
  event(Type::PointerDown, 1.2, 0.5, 7);  // on the band beside the screen
  EXPECT_EQ(recorder.take(), "began 160,142 | moved 320,0 | ended 80,284");
  EXPECT_EQ(app().activeTouchCount(), 0u);

  // Losing the focus cancels the touch in progress (its lift goes to another window) but takes the next one;
  // resigning cancels too, and an application in the background takes none.
  event(Type::PointerDown, 0.5, 0.5, 1);
  // The focus loss cancels pointer 1's touch, so its later PointerUp finds nothing to end; pointer
  // 2 still begins while unfocused.
  event(Type::FocusLost);
  event(Type::PointerUp, 0.5, 0.5, 1);
  event(Type::PointerDown, 0.5, 0.5, 2);
  // Minimizing cancels pointer 2 before the resign; in the background, pointer 3's PointerDown and
  // pointer 2's PointerUp are dropped.
  event(Type::Minimized);
  event(Type::PointerDown, 0.5, 0.5, 3);
  event(Type::PointerUp, 0.5, 0.5, 2);
  EXPECT_EQ(calls(), "began 160,284 | cancelled 160,284 | began 160,284 | cancelled 160,284 | resign | background");
  EXPECT_EQ(app().activeTouchCount(), 0u);
}

TEST_F(App, ASecondFingerWaitsUnlessTheViewTakesSeveralTouches) {
  app().launch(&recorder, os::Value());
  app().setRootView(&recorder);
  recorder.take();
  // The view takes one touch at a time until multiple touches are enabled below.
  ASSERT_FALSE(recorder.multipleTouchEnabled());
  event(Type::PointerDown, 0.5, 0.25, 1);
  event(Type::PointerDown, 0.25, 0.25, 2);  // the mouse or a second finger: not delivered
  event(Type::PointerMove, 0.25, 0.5, 2);
  event(Type::PointerUp, 0.25, 0.5, 2);
  // Only the first pointer counts as a touch in progress; the second is neither delivered nor
  // counted.
  EXPECT_EQ(app().activeTouchCount(), 1u);
  event(Type::PointerUp, 0.5, 0.25, 1);
  EXPECT_EQ(recorder.take(), "began 160,142 | ended 160,142");

  recorder.setMultipleTouchEnabled(true);
  event(Type::PointerDown, 0.5, 0.25, 1);
  event(Type::PointerDown, 0.25, 0.25, 2);
  // With multiple touches enabled both pointers are in progress; 0.25 of 320 puts the second at
  // 80,142.
  EXPECT_EQ(app().activeTouchCount(), 2u);
  event(Type::PointerUp, 0.5, 0.25, 1);
  event(Type::PointerUp, 0.25, 0.25, 2);
  EXPECT_EQ(recorder.take(), "began 160,142 | began 80,142 | ended 160,142 | ended 80,142");
}

TEST_F(App, TheRootViewIsLaidOutInTheNextPass) {
  Recorder first, second;
  app().launch(&recorder, os::Value());
  app().setRootView(&first);
  // Replacing the root view before the main queue runs means only the second is laid out.
  app().setRootView(&second);
  EXPECT_TRUE(first.log.empty());
  os::MainQueue::shared().runPending();
  EXPECT_TRUE(first.log.empty()) << "replaced before it was shown";
  EXPECT_EQ(second.take(), "layout");
  EXPECT_EQ(app().rootView(), &second);
  EXPECT_EQ(app().mainScreenBounds(), CGRectMake(0, 0, 320, 568));
  // The iphone5 profile gives a 320 by 568 point screen at scale 2.
  EXPECT_EQ(app().mainScreenScale(), 2.0);
}

TEST_F(App, ReadsItsCommandLine) {
  // The case table holds pointers into these strings: a 64-byte player name is accepted and a
  // 65-byte one refused.
  static const std::string fullName(64, 'n'), longName(65, 'n');
  const char* const kFullName = fullName.c_str();
  const char* const kLongName = longName.c_str();
  struct Case {
    std::vector<const char*> args;
    const char* error;  // nullptr: accepted
  };
  // Each case lists the arguments after the program name and, for a refusal, the start of the
  // expected error.
  const Case cases[] = {
      {{}, nullptr},
      {{"--headless", "--device", "ipad", "--data-dir", "/d", "--bundle", "/b", "--script", "s.txt"}, nullptr},
      {{"--device", "phone"}, "unknown device \"phone\"; the devices are iphone iphone-retina iphone5 iphonex"},
      {{"--data-dir"}, "--data-dir needs a value"},
      {{"--fast"}, "unknown option --fast"},
      {{"--script", "s.txt"}, "--script needs --headless"},
      {{"--headless", "--script", "s.txt", "--realtime"}, nullptr},
      {{"--headless", "--realtime"}, "--realtime needs --script"},
      {{"--start-scene", "play"}, nullptr},
      {{"--start-scene", "menu"}, "unknown start scene \"menu\"; the only one is play"},
      {{"--start-scene"}, "--start-scene needs a value"},
      // The player's identity: an id longer than 32 bytes would be cut and conflated with another.
      {{"--player-id", "ann", "--player-name", "Ann \xce\xa3 \xe5\x90\x8d", "--player-photo", "a.png"}, nullptr},
      {{"--player-id", "12345678901234567890123456789012"}, nullptr},
      {{"--player-id", "123456789012345678901234567890123"}, "--player-id takes"},
      {{"--player-id", ".hidden"}, "--player-id takes"},
      {{"--player-id", "ann/../bob"}, "--player-id takes"},
      {{"--player-id", ""}, "--player-id takes"},
      {{"--player-name", kFullName}, nullptr},
      {{"--player-name", kLongName}, "--player-name takes"},
      {{"--player-name", "Ann\tB"}, "--player-name takes"},
      {{"--player-name", "Ann\xc2\x85"}, "--player-name takes"},  // a C1 control
      {{"--player-name", "Ann\xff"}, "--player-name takes"},      // not UTF-8
      {{"--player-name", ""}, "--player-name takes"},
      {{"--player-photo"}, "--player-photo needs a value"},
      // Matches: a relay to use needs a real port; one to host may take 0 (a free one).
      {{"--match-server", "example.org:7790", "--host-match-server", "0.0.0.0:0", "--invite", "bob"}, nullptr},
      {{"--host-match-server", "7791"}, nullptr},
      {{"--match-server", "7790"}, nullptr},  // the host defaults to this machine
      {{"--match-server", "host:0"}, "--match-server takes"},
      {{"--match-server", "host:70000"}, "--match-server takes"},
      {{"--host-match-server", ":80"}, "--host-match-server takes"},
      {{"--host-match-server", "12x"}, "--host-match-server takes"},
      {{"--invite", ".x"}, "--invite takes"},
      // The wait for the relay's answer about a match: shortened, never lengthened, never none.
      {{"--match-ask-seconds", "1"}, nullptr},
      {{"--match-ask-seconds", "2.5"}, nullptr},
      {{"--match-ask-seconds", "30"}, nullptr},
      {{"--match-ask-seconds", "0.5"}, "--match-ask-seconds takes seconds from 1 to 30"},
      {{"--match-ask-seconds", "31"}, "--match-ask-seconds takes"},
      {{"--match-ask-seconds", "-1"}, "--match-ask-seconds takes"},
      {{"--match-ask-seconds", "nan"}, "--match-ask-seconds takes"},
      {{"--match-ask-seconds", "2s"}, "--match-ask-seconds takes"},
      {{"--match-ask-seconds"}, "--match-ask-seconds needs a value"},
  };
  for (const Case& c : cases) {
    // The program name fills argv[0], as a process receives it.
    std::vector<const char*> argv{"vardle"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    os::AppOptions options;
    std::string error;
    bool ok = os::App::parseArguments(static_cast<int>(argv.size()), argv.data(), options, error);
    EXPECT_EQ(ok, c.error == nullptr) << error;
    if (c.error) {
      // Errors are compared only on their prefix, so a case may give just the start of a longer
      // message.
      EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
    }
  }
  os::AppOptions options;
  std::string error;
  const char* full[] = {"vardle", "--headless", "--device", "ipad", "--data-dir", "/d", "--script", "s.txt"};
  ASSERT_TRUE(os::App::parseArguments(8, full, options, error));
  EXPECT_TRUE(options.headless);
  EXPECT_EQ(options.device, "ipad");
  EXPECT_EQ(options.dataDir, "/d");
  EXPECT_EQ(options.script, "s.txt");
  EXPECT_EQ(options.matchAskSeconds, 0) << "not given: the relay's own bound";
  const char* shortAsk[] = {"vardle", "--match-ask-seconds", "2.5"};
  ASSERT_TRUE(os::App::parseArguments(3, shortAsk, options, error));
  EXPECT_EQ(options.matchAskSeconds, 2.5);
  const char* none[] = {"vardle"};
  // The same options object is reused: after this parse device and headless are back at their
  // defaults, so an earlier parse's values do not linger.
  ASSERT_TRUE(os::App::parseArguments(1, none, options, error));
  EXPECT_EQ(options.device, "iphone5");
  EXPECT_FALSE(options.headless);

  const char* asks[] = {"vardle", "--help", "--version"};
  // Help and version requests parse as success and only set flags.
  ASSERT_TRUE(os::App::parseArguments(3, asks, options, error));
  EXPECT_TRUE(options.help);
  EXPECT_TRUE(options.version);
  // The help names every option and every script command.
  std::string help = os::App::help("vardle");
  for (const char* word : {"--headless", "--device", "--data-dir", "--bundle", "--script", "--version", "--help",
                           "--player-id", "--player-name", "--player-photo", "--match-server", "--host-match-server",
                           "--invite", "--match-ask-seconds", "--realtime", "background", "foreground",
                           "wait SECONDS", "frames N", "tap X Y", "drag X1 Y1 X2 Y2", "screenshot FILE", "quit"}) {
    // Each option and script command must appear somewhere in the help text.
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

TEST_F(App, OptionsChooseTheDeviceAndTheFolders) {
  std::string documents = os::documentsDirectory();
  os::AppOptions options;
  options.device = "ipad-retina";
  options.dataDir = ::testing::TempDir() + "vardle-app-docs";
  // applyOptions changes the process-wide device profile and documents directory; the fixture's
  // TearDown puts the profile back.
  os::App::applyOptions(options);
  EXPECT_EQ(os::currentDeviceProfile().name, "ipad-retina");
  EXPECT_EQ(os::documentsDirectory(), options.dataDir);
  // Clearing the documents directory restores the one in effect before the test, as the next check
  // expects.
  os::setDocumentsDirectory("");
  EXPECT_EQ(os::documentsDirectory(), documents);
}

}  // namespace
