// The application delegate: launch, the life-cycle table, opened URLs, local notifications and termination.

#include <fstream>

#include "Classes/App/AppController.h"
#include "Classes/App/Splash.h"
#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/SecureConfig.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchManagerDelegate.h"
#include "Classes/Menu/RootViewController.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Services/CrashReporter.h"
#include "Classes/Services/FacebookController.h"
#include "Classes/Services/NotificationManager.h"
#include "Classes/Services/RatingDialogView.h"
#include "engine/CCScene.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/platform/CCDirectorDisplayLink.h"
#include "engine/platform/EAGLView.h"
#include "engine/support/CCArray.h"
#include "tests/Classes/App/AppFixture.h"

namespace app_test {
namespace {

// The shared director cast to the display-link kind; nullptr for any other kind, which the launch
// test asserts against.
CCDirectorDisplayLink* director() { return dynamic_cast<CCDirectorDisplayLink*>(CCDirector::sharedDirector()); }

class Application : public AppTest {
 protected:
  // Reads the analytics log to its end and returns the line before the last; a log of zero or one
  // line gives "".
  std::string lastAnalyticsLine() {
    std::ifstream in(docs(AnalyticsManager::kLogFileName));
    std::string line, last, previous;
    while (std::getline(in, line)) {
      previous = last;
      last = line;
    }
    return previous;  // the usage report's line comes before the tracker's
  }
};

TEST_F(Application, LaunchSetsUpTheEngineAndRunsTheSplash) {
  // Uses a retina device profile with logging captured, then checks the GL view formats (RGB565
  // colour, no depth), the window layout, the director settings, and that each service started or
  // counted exactly once.
  useDevice("iphone-retina");
  vardle::test::LogCapture log;
  launch();
  ASSERT_NE(director(), nullptr) << "the display-link director";
  EAGLView* view = director()->openGLView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->pixelFormat(), kEAGLColorFormatRGB565);
  EXPECT_EQ(view->depthFormat(), 0u);
  // The window is the root view, with the GL view at its back.
  ASSERT_NE(controller()->window(), nullptr);
  EXPECT_EQ(app().rootView(), controller()->window());
  EXPECT_EQ(controller()->window()->glView(), view);
  EXPECT_EQ(view->window(), controller()->window());
  EXPECT_EQ(controller()->viewController()->view(), view);
  EXPECT_FALSE(controller()->viewController()->shouldAutorotateToInterfaceOrientation(3));
  EXPECT_TRUE(log.contains("Retina Display Supported"));
  EXPECT_TRUE(log.contains("Content scal factor: 2.00"));
  EXPECT_EQ(director()->deviceOrientation(), kCCDeviceOrientationPortrait);
  EXPECT_DOUBLE_EQ(director()->animationInterval(), 1.0 / 60);
  EXPECT_FALSE(director()->displayFPS());
  EXPECT_EQ(CCTexture2D::defaultAlphaPixelFormat(), kCCTexture2DPixelFormat_RGBA8888);
  EXPECT_TRUE(CrashReporter::sharedCrashReporter().isStarted());
  EXPECT_EQ(AnalyticsManager::sharedAnalyticsManager()->sessionCount(), 1);
  EXPECT_EQ(FacebookController::sharedFacebookController()->launchCount(), 1);
  EXPECT_EQ(AppController::navigationBarBackgroundImage(), "topbar.png");
  EXPECT_EQ(app().state(), os::App::State::Active);

  // The view's first layout drew the first frame: the splash ran and booted the game; the fade then brings the menu.
  CCScene* running = director()->runningScene();
  ASSERT_NE(running, nullptr);
  ASSERT_NE(running->children(), nullptr);
  // The splash is the running scene's first child.
  EXPECT_NE(dynamic_cast<Splash*>(running->children()->objectAtIndex(0)), nullptr) << "the scene holds the splash";
  EXPECT_NE(AppGlobals::sharedAppGlobals()->usersDB(), nullptr);
  EXPECT_TRUE(runUntilMenu());
}

TEST_F(Application, ResigningReportsThePuzzlesSolvedSinceBecomingActive) {
  launch();
  steps(1);
  // Three solves are counted; only hiding the application, not losing focus, pauses the director
  // and reports that count.
  for (int i = 0; i < 3; ++i) AppController::solvedPuzzle();
  EXPECT_EQ(controller()->solvedCount(), 3u);
  app().setFocused(false);
  EXPECT_FALSE(director()->isPaused()) << "a window behind another one plays on";
  app().setVisible(false);
  EXPECT_TRUE(director()->isPaused());
  EXPECT_NE(lastAnalyticsLine().find("\"event\":\"Puzzle\",\"parameters\":{\"Solved Count\":3}"), std::string::npos)
      << lastAnalyticsLine();
  // This solve happens while hidden. Becoming visible resets the count to 0, so the next hide
  // reports 0, not 1.
  AppController::solvedPuzzle();
  int activations = FacebookController::sharedFacebookController()->activationCount();
  app().setVisible(true);
  EXPECT_FALSE(director()->isPaused());
  EXPECT_EQ(controller()->solvedCount(), 0u);
  EXPECT_EQ(FacebookController::sharedFacebookController()->activationCount(), activations + 1);
  app().setVisible(false);
  EXPECT_NE(lastAnalyticsLine().find("{\"Solved Count\":0}"), std::string::npos);
}

// Asks, when told of the stop, whether frames still run.
struct StopWitness : MatchManagerDelegate {
  bool asked = false;
  bool animatingWhenAsked = true;
  // Declares the stop operation, so that is the call the manager makes.
  uint32_t implementedMatchOperations() const override { return kMatchHandleAppStop; }
  bool matchHandleAppStop() override {
    asked = true;
    // Captured at the moment the manager calls, so false shows frames stopped before the match was
    // told.
    animatingWhenAsked = director()->isAnimating();
    return true;
  }
};

TEST_F(Application, TheBackgroundStopsFramesBeforeTheMatchIsToldAndTheForegroundRestartsThemPaused) {
  launch();
  steps(1);
  StopWitness witness;
  MatchManager::sharedManager()->setDelegate(&witness);
  app().setVisible(false);
  EXPECT_TRUE(witness.asked);
  EXPECT_FALSE(witness.animatingWhenAsked);
  EXPECT_FALSE(director()->isAnimating());
  // Cleared before the witness goes out of scope.
  MatchManager::sharedManager()->setDelegate(nullptr);

  // Back: frames first, at the paused interval, until the application is active again.
  controller()->applicationWillEnterForeground(&app());
  EXPECT_TRUE(director()->isAnimating());
  EXPECT_TRUE(director()->isPaused());
  // Paused frames run at an interval of 15, and this returns to 1 once the application is active.
  EXPECT_EQ(director()->frameInterval(), 15);
  controller()->applicationDidBecomeActive(&app());
  EXPECT_EQ(director()->frameInterval(), 1);
  controller()->applicationWillResignActive(&app());
  controller()->applicationDidEnterBackground(&app());
  app().setVisible(true);
  EXPECT_TRUE(director()->isAnimating());
  EXPECT_FALSE(director()->isPaused());

  app().significantTimeChange();
  // A significant time change sets the next frame's delta time to zero.
  EXPECT_TRUE(director()->nextDeltaTimeZero());
}

TEST_F(Application, OnlyTheGamesOwnCallbackURLsAreAccepted) {
  launch();
  struct Case {
    const char* url;
    bool accepted;
  };
  // The game's own callback schemes are accepted whatever their letter case, as the upper-case
  // second case shows. Web and script URLs, the scheme name alone without "://", and the empty
  // string are refused.
  for (Case c : {Case{"vardle-facebook://authorize#access_token=x", true}, Case{"VARDLE-Twitter://callback?x=1", true},
                 Case{"https://www.example.com/", false}, Case{"javascript:alert(1)", false},
                 Case{"vardle-facebook", false}, Case{"", false}}) {
    EXPECT_EQ(app().openURL(c.url, os::Value()), c.accepted) << c.url;
  }
}

TEST_F(Application, ALaunchFromAReminderClearsTheCounter) {
  // The stored config starts with reminders off and a count of 9; launching with a
  // local-notification option clears the count and allows reminders again.
  SecureConfig::writeConfig(os::Value::dictionary({{"dailynotificationON", false}, {"dailynotificationCount", 9}}),
                            NotificationManager::kFileName);
  launch(os::Value::dictionary({{os::kAppLaunchOptionsLocalNotificationKey, os::Value::dictionary()}}));
  NotificationManager* reminders = NotificationManager::sharedNotificationManager();
  EXPECT_EQ(reminders->notifyCount(), 0);
  EXPECT_TRUE(reminders->getCanSentNotifiy());
}

TEST_F(Application, AReminderClearsTheCounterOnlyWhenItOpenedTheGame) {
  launch();
  NotificationManager* reminders = NotificationManager::sharedNotificationManager();
  reminders->setCanSentNotifiy(true);
  reminders->increaseNotifyCount();
  // A reminder received while active leaves the count alone; only opening from the background
  // clears it.
  app().receiveLocalNotification(os::Value());  // active: the game was already open
  EXPECT_EQ(reminders->notifyCount(), 1);
  app().setVisible(false);
  app().openFromNotification(os::Value());  // from the background: the player opened it
  EXPECT_EQ(reminders->notifyCount(), 0);
}

TEST_F(Application, TerminationClosesTheDatabasesAndEndsTheDirector) {
  launch();
  ASSERT_TRUE(runUntilMenu());
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  ASSERT_NE(globals->usersDB(), nullptr);
  // Termination closes both databases, drops the root view and view controller, and leaves no
  // running scene.
  app().terminate();
  EXPECT_EQ(globals->usersDB(), nullptr);
  EXPECT_EQ(globals->puzzlesDB(), nullptr);
  EXPECT_EQ(app().rootView(), nullptr);
  EXPECT_EQ(controller()->viewController(), nullptr);
  EXPECT_EQ(CCDirector::sharedDirector()->runningScene(), nullptr);
}

TEST_F(Application, TheRatingPromptGetsTheInAppKeysFromVersion10Point3) {
  struct Case {
    const char* version;
    const char* askRate;
    const char* askRateIpad;
  };
  // Version 10.3 and later get the in-app-rating keys, including a patch release (10.3.1) and a
  // later major (12.4); 10.2 keeps the plain keys.
  for (Case c : {Case{"10.3", "rate_dlg_ask_rate_inapprating", "rate_dlg_ask_rate_ipad_inapprating"},
                 Case{"10.3.1", "rate_dlg_ask_rate_inapprating", "rate_dlg_ask_rate_ipad_inapprating"},
                 Case{"10.2", "rate_dlg_ask_rate", "rate_dlg_ask_rate_ipad"},
                 Case{"12.4", "rate_dlg_ask_rate_inapprating", "rate_dlg_ask_rate_ipad_inapprating"}}) {
    os::DeviceProfile device = os::currentDeviceProfile();
    device.systemVersion = c.version;
    os::setCurrentDeviceProfile(device);
    // Purged each pass, so every case configures a fresh dialog.
    RatingDialogView::purgeSharedInstance();
    RatingDialogView* rating = RatingDialogView::sharedInstance();
    AppController::configureRatingPrompt(rating);
    EXPECT_EQ(rating->rate_dlg_ask_rate(), c.askRate) << c.version;
    EXPECT_EQ(rating->rate_dlg_ask_rate_ipad(), c.askRateIpad) << c.version;
    EXPECT_EQ(rating->rate_dlg_title(), "rate_dlg_title");
    EXPECT_EQ(rating->daysUntilPrompt(), 5.0f);
    // ~0ull sets every bit: the largest unsigned 64-bit value.
    EXPECT_EQ(rating->usesUntilPrompt(), ~0ull);
    EXPECT_EQ(rating->remindPeriod(), 3.0f);
    EXPECT_EQ(rating->eventsUntilPrompt(), 20u);
  }
}

}  // namespace
}  // namespace app_test
