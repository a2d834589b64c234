#include "Classes/App/AppController.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "Classes/App/AppControllerServices.h"
#include "Classes/App/DataFileOwners.h"
#include "Classes/App/Splash.h"
#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/KeptAsideNotice.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/Match/GameServiceClient.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Menu/RootViewController.h"
#include "Classes/Menu/Scene/MainMenu.h"
#include "Classes/Menu/Scene/MenuScene.h"
#include "Classes/Play/HintTutorialDialog.h"
#include "Classes/Puzzle/Puzzle.h"
#include "Classes/Services/AnalyticsEvents.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Services/CrashReporter.h"
#include "Classes/Services/DesktopNotificationCenter.h"
#include "Classes/Services/FacebookController.h"
#include "Classes/Services/NotificationManager.h"
#include "Classes/Services/RatingDialogView.h"
#include "Classes/Services/TwitterController.h"
#include "Classes/Widgets/WaitingView.h"
#include "audio/CDSoundEngine.h"
#include "audio/SimpleAudioEngine.h"
#include "engine/CCDirector.h"
#include "engine/ccMacros.h"
#include "engine/graphics/CCSpriteFrameCache.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/graphics/CCTextureCache.h"
#include "engine/platform/CCDirectorIOS.h"
#include "engine/platform/EAGLView.h"
#include "os/app/App.h"
#include "os/foundation/Device.h"
#include "os/foundation/Log.h"
#include "os/foundation/OwedNotices.h"
#include "os/services/gameservice/GameService.h"
#include "os/ui/UIViewController.h"
#include "os/ui/UIWindow.h"

namespace {

std::string& navigationBarImage() {
  static std::string image;
  return image;
}

AppControllerServices& connectedServices() {
  static AppControllerServices services;
  return services;
}

}  // namespace

void AppController::initialize() {
  static std::once_flag once;
  std::call_once(once, [] { configureRatingPrompt(RatingDialogView::sharedInstance()); });
}

void AppController::configureRatingPrompt(RatingDialogView* rating) {
  rating->setAppStoreID(kAppStoreID);
  rating->setRate_dlg_title("rate_dlg_title");
  rating->setRate_dlg_des_rate("rate_dlg_des_rate");
  rating->setRate_dlg_des_rate_ipad("rate_dlg_des_rate_ipad");
  rating->setRate_dlg_feedback("rate_dlg_feedback");
  rating->setRate_dlg_ask_rate("rate_dlg_ask_rate");
  rating->setRate_dlg_ask_rate_ipad("rate_dlg_ask_rate_ipad");
  if (os::systemVersionValue() > 10.3) {
    rating->setRate_dlg_ask_rate("rate_dlg_ask_rate_inapprating");
    rating->setRate_dlg_ask_rate_ipad("rate_dlg_ask_rate_ipad_inapprating");
  }
  rating->setRate_dlg_send("rate_dlg_send");
  rating->setRate_dlg_no("rate_dlg_no");
  rating->setRate_dlg_yes("rate_dlg_yes");
  rating->setRate_dlg_later("rate_dlg_later");
  rating->setDaysUntilPrompt(5.0f);
  rating->setUsesUntilPrompt(std::numeric_limits<uint64_t>::max());
  rating->setRemindPeriod(3.0f);
  rating->setEventsUntilPrompt(20);
}

AppController::AppController() {
  // Before the start reads its first file (the user defaults, below): a damaged file of the player's kept aside is owed
  // to the player before it is moved.
  oweKeptAsideNoticesBeforeTheMove();
  // Before the start looks after the data folder's files: every owner's files declared.
  declareDataFileOwners();
  // Before the start makes the reports that waited: what the game reports.
  GameServiceClient::declareReports();
  initialize();
  AppGlobals::setServices(&connectedServices());
}

AppController::~AppController() = default;

void AppController::setViewController(RootViewController* controller) { viewController_ = controller; }

bool AppController::applicationDidFinishLaunchingWithOptions(os::App* app, const os::Value& launchOptions) {
  if (launchOptions.isDictionary() && launchOptions.dict().contains(os::kAppLaunchOptionsLocalNotificationKey)) {
    NotificationManager::sharedNotificationManager()->clearNotifyCount();
  }
  FacebookController::sharedFacebookController()->application(app, launchOptions);
  TwitterController::sharedTwitterController()->application(app, launchOptions);
  applicationDidFinishLaunching(app);
  return true;
}

void AppController::applicationDidReceiveLocalNotification(os::App* app, const os::Value&) {
  // Inactive: the player opened the game from the notification.
  if (app->applicationState() == os::App::kApplicationStateInactive) {
    NotificationManager::sharedNotificationManager()->clearNotifyCount();
  }
}

EAGLView* AppController::openGameView(os::App* app) {
  EAGLView* view =
      EAGLView::viewWithFrame(app->mainScreenBounds(), kEAGLColorFormatRGB565, 0, false, nullptr, false, 0);
  if (!view) {
    // Without a GL context nothing can be drawn: the application ends instead of running blind.
    os::log("Vardle: no OpenGL ES context for the game's view");
    app->terminate();
    return nullptr;
  }
  auto* director = static_cast<CCDirectorIOS*>(CCDirector::sharedDirector());
  director->setOpenGLView(view);
  if (director->enableRetinaDisplay(true)) {
    os::log("Retina Display Supported");
    os::log("Content scal factor: %0.2f", CC_CONTENT_SCALE_FACTOR());
  }
  director->setDeviceOrientation(kCCDeviceOrientationPortrait);
  director->setAnimationInterval(1.0 / 60);
  director->setDisplayFPS(false);
  return view;
}

void AppController::applicationDidFinishLaunching(os::App* app) {
  CrashReporter::sharedCrashReporter().start();
  // This build reports to no outside service, so it carries no keys.
  AnalyticsManager::sharedAnalyticsManager()->startSession(os::Value::dictionary({
      {kAnalyticsUsageReportKey, ""},
      {kAnalyticsUsageReportKeyFree, ""},
      {kAnalyticsTrackingIdentifier, ""},
      {kAnalyticsTrackingIdentifierFree, ""},
  }));

  DesktopNotificationCenter::installIfNone(app);

  if (!CCDirector::setDirectorType(kCCDirectorTypeDisplayLink)) CCDirector::setDirectorType(kCCDirectorTypeNSTimer);
  auto* director = static_cast<CCDirectorIOS*>(CCDirector::sharedDirector());

  viewController_.adopt(os::createOwned<RootViewController>(
      [](RootViewController* controller) { return controller->initWithNibName(nullptr, nullptr); }));
  viewController_->setWantsFullScreenLayout(true);

  prefetchLaunchImages();
  // The sound engine starts in the boot; its device opens meanwhile.
  CDSoundEngine::openDefaultDeviceAhead();
  EAGLView* view = openGameView(app);
  if (!view) return;

  viewController_->setView(view);
  // Whether the controller becomes the window's root or its view a subview, the GL view fills the screen, at the
  // back of the window; the window takes the screen's touches.
  window_ = UIWindow::windowWithFrame(app->mainScreenBounds());
  window_->setGLView(view);
  window_->makeKeyAndVisible();
  app->setRootView(window_.get());
  connectHintViews();

  CCTexture2D::setDefaultAlphaPixelFormat(kCCTexture2DPixelFormat_RGBA8888);
  director->runWithScene(Splash::scene());

  if (os::systemVersionValue() > 4.99) {
    navigationBarImage() = navigationBarImageName();
    // Every navigation bar of the view layer shows it, with white titles.
    UINavigationBar::setAppearanceBackgroundImage(UIImage::imageNamed(navigationBarImage()));
    UINavigationBar::setAppearanceTitleColor(UIColor::whiteColor());
  }
}

void AppController::prefetchLaunchImages() {
  // The launch image, the common sheets, the title background and the main menu's title need no GL context to
  // decode: they decode on the work queue while the view's context and its driver load. The view turns the
  // high-resolution display on wherever the screen has more than one pixel a point.
  const double scale = os::currentDeviceProfile().screenScale == 1.0 ? 1.0 : 2.0;
  std::vector<std::string> images = {Splash::launchImageName(scale)};
  for (const std::string& sheet : Splash::textureNames()) {
    images.push_back(CCSpriteFrameCache::texturePathOfSheet(sheet, scale));
  }
  images.push_back(MenuScene::titleBackgroundName());
  images.push_back(MainMenu::layout().title);
  CCTextureCache::sharedTextureCache()->prefetchImages(images, scale);
}

void AppController::showBusyPanel(int64_t tag, const std::string& message) {
  EAGLView* glView = CCDirector::sharedDirector()->openGLView();
  if (!glView) return;
  WaitingView* panel = WaitingView::viewWithFrame(CGRectMake(0, 0, 180, 180));
  panel->setTag(tag);
  panel->startAnimating();
  panel->setMessage(AppGlobals::sharedAppGlobals()->getMainBundleString(message));
  glView->addSubview(panel);
  CGRect b = glView->bounds();
  panel->setCenter(CGPointMake(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2));
}

void AppController::hideBusyPanel(int64_t tag) {
  EAGLView* glView = CCDirector::sharedDirector()->openGLView();
  if (!glView) return;
  std::vector<os::Ref<UIView>> children = glView->subviews();
  for (os::Ref<UIView>& child : children)
    if (child->tag() == tag) child->removeFromSuperview();
}

void AppController::connectHintViews() {
  Puzzle::HintViews views;
  views.showBusyPanel = &AppController::showBusyPanel;
  views.hideBusyPanel = &AppController::hideBusyPanel;
  views.hintTutorialDialog = [](Puzzle*) -> CCNode* { return HintTutorialDialog::node(); };
  Puzzle::setHintViews(std::move(views));
}

const char* AppController::navigationBarImageName() {
  os::DeviceProfile device = os::currentDeviceProfile();
  if (device.isPad()) return "topbar-ipad.png";
  if (std::fabs(device.screenHeight - 812) < std::numeric_limits<double>::epsilon()) return "topbar-iphonex.png";
  return "topbar.png";
}

const std::string& AppController::navigationBarBackgroundImage() { return navigationBarImage(); }

void AppController::applicationWillTerminate(os::App* app) {
  MatchManager::applicationWillTerminate();
  CCDirector* director = CCDirector::sharedDirector();
  if (EAGLView* view = director->openGLView()) view->removeFromSuperview();
  app->setRootView(nullptr);
  Puzzle::setHintViews({});
  viewController_ = nullptr;
  window_ = nullptr;
  // The running scene leaves first: what it saves on the way out (a match's statistics) still finds the databases.
  director->end();
  // The reports handed to the game service's thread are in its store before the process ends.
  os::GameService::shared().settleReports();
  // Every cached statement goes with the databases (users.db's close waits for the saves handed to its thread).
  AppGlobals::sharedAppGlobals()->deinitializeDatabase();
  // The audio device is closed before the process ends.
  SimpleAudioEngine::end();
  // The notices a frame has shown are off their ledgers before the process ends: the next start tells them no more.
  os::finishForgettingToldNotices();
}

void AppController::applicationWillResignActive(os::App*) {
  CCDirector* director = CCDirector::sharedDirector();
  if (!pausedOnResign_ && !director->isPaused()) {
    pausedOnResign_ = true;
    director->pause();
  }
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(
      AnalyticsEvents::kPuzzle,
      os::Value::dictionary({{AnalyticsEvents::kParamSolvedCount, static_cast<int64_t>(_solvedCount)}}));
}

void AppController::applicationDidBecomeActive(os::App* app) {
  if (pausedOnResign_) {
    pausedOnResign_ = false;
    CCDirector::sharedDirector()->resume();
  }
  _solvedCount = 0;
  FacebookController::sharedFacebookController()->applicationDidBecomeActive(app);
}

void AppController::applicationDidReceiveMemoryWarning(os::App*) { CCDirector::sharedDirector()->purgeCachedData(); }

void AppController::applicationDidEnterBackground(os::App*) {
  CCDirector::sharedDirector()->stopAnimation();
  MatchManager::sharedManager()->appStop();
}

void AppController::applicationWillEnterForeground(os::App*) { CCDirector::sharedDirector()->startAnimation(); }

void AppController::applicationSignificantTimeChange(os::App*) {
  CCDirector::sharedDirector()->setNextDeltaTimeZero(true);
}

bool AppController::isCallbackURL(const std::string& url) {
  return FacebookController::clientHandlesURL(url) || TwitterController::clientHandlesURL(url);
}

bool AppController::applicationOpenURL(os::App* app, const std::string& url, const os::Value& options) {
  if (!isCallbackURL(url)) return false;
  bool facebook = FacebookController::sharedFacebookController()->application(app, url, options);
  bool twitter = TwitterController::sharedTwitterController()->application(app, url, options);
  return facebook || twitter;
}

void AppController::solvedPuzzle() {
  if (auto* controller = dynamic_cast<AppController*>(os::App::shared().delegate())) {
    controller->setSolvedCount(controller->solvedCount() + 1);
  }
}
