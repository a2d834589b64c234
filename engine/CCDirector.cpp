/*
 * Runs the process-wide director, which owns the stack of scenes and switches the running scene
 * between frames. It also measures the time between frames and sets the GL state, projection and
 * window sizes for the view it draws into. A director registers itself as sharedInstance when
 * constructed. The scene calls only record the next scene and whether the old one is cleaned up;
 * setNextScene performs the switch and posts a release of what the gone scene held. end tears
 * everything down and purges the shared caches.
 */
#include "engine/CCDirector.h"

#include "engine/graphics/CCTextureCache.h"

#include <GLES/gl.h>

#include <cmath>
#include <cstdio>

#include "engine/CCActionManager.h"
#include "engine/CCScene.h"
#include "engine/CCScheduler.h"
#include "engine/ccMacros.h"
#include "engine/graphics/CCAnimationCache.h"
#include "engine/graphics/CCBMFontConfiguration.h"
#include "engine/graphics/CCLabelAtlas.h"
#include "engine/graphics/CCSpriteFrameCache.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/platform/CCDirectorDisplayLink.h"
#include "engine/platform/CCDirectorFast.h"
#include "engine/platform/CCDirectorFastThreaded.h"
#include "engine/platform/CCDirectorTimer.h"
#include "engine/platform/EAGLView.h"
#include "engine/support/CCArray.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Device.h"
#include "os/foundation/Heap.h"
#include "os/foundation/MainQueue.h"

namespace {
CCDirector* sharedInstance = nullptr;

// Set when a scene has gone and its release is posted; the director's end clears it, so that a release still
// queued then does nothing.
bool releasePending = false;

// What only the gone scene used: the textures no one but the cache holds any more, and the heap it freed. Runs on
// the main queue, after the frame that switched scenes has drained its autorelease pool (the scene's last
// references can sit there).
void releaseWhatTheSceneHeld() {
  if (!releasePending) return;
  releasePending = false;
  CCTextureCache::sharedTextureCache()->removeUnusedTextures();
  os::releaseFreedHeap();
}

// Compares dotted version texts part by part as numbers ("3.10" is above "3.9"); -1, 0 or 1.
int compareVersions(const std::string& a, const std::string& b) {
  // Each part is read as decimal digits, other characters count as 0, and the indexes step over
  // the dot: "3.0" against "3.1" gives -1, and "3.1" against "3.1.0" ends equal.
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    int64_t x = 0, y = 0;
    while (i < a.size() && a[i] != '.') x = x * 10 + (a[i] >= '0' && a[i] <= '9' ? a[i] - '0' : 0), ++i;
    while (j < b.size() && b[j] != '.') y = y * 10 + (b[j] >= '0' && b[j] <= '9' ? b[j] - '0' : 0), ++j;
    if (x != y) return x < y ? -1 : 1;
    ++i, ++j;
  }
  return 0;
}
}  // namespace

CCDirector* CCDirector::sharedDirector() {
  // With none registered, the timer director's shared instance is answered; any director's
  // constructor registers itself, so later calls return that one.
  if (!sharedInstance) return CCDirectorTimer::sharedDirector();
  return sharedInstance;
}

// Unlike sharedDirector this never makes one, so it is null before any director exists and after a
// purge.
CCDirector* CCDirector::existingDirector() { return sharedInstance; }

CCDirector::DirectorClass CCDirector::defaultDirector() { return &CCDirectorTimer::sharedDirector; }

void CCDirector::purgeSharedDirector() {
  CCDirector* director = sharedInstance;
  if (!director) return;
  // The loop holds the director while it runs.
  director->stopAnimation();
  // Cleared before release, so the destructor's check finds nothing of its own to clear.
  sharedInstance = nullptr;
  director->release();
}

bool CCDirector::setDirectorType(int32_t type) {
  switch (type) {
    case kCCDirectorTypeNSTimer:
      CCDirectorTimer::sharedDirector();
      return true;
    case kCCDirectorTypeMainLoop:
      CCDirectorFast::sharedDirector();
      return true;
    case kCCDirectorTypeThreadMainLoop:
      CCDirectorFastThreaded::sharedDirector();
      return true;
    case kCCDirectorTypeDisplayLink:
      // The display-link director needs system version 3.1 or later; on "3.0" this answers false
      // and makes no director.
      if (compareVersions(os::currentDeviceProfile().systemVersion, "3.1") < 0) return false;
      CCDirectorDisplayLink::sharedDirector();
      return true;
    default:
      CCAssert(false, "Unknown director type");
      return false;
  }
}

CCDirector::CCDirector() {
  // A second construction fails the assertion; otherwise the new director becomes sharedInstance.
  CCAssert(sharedInstance == nullptr, "Attempted to allocate a second instance of a singleton.");
  sharedInstance = this;
}

bool CCDirector::init() {
  runningScene_ = nullptr;
  nextScene_ = nullptr;
  notificationNode_ = nullptr;
  // Sixty frames a second; oldAnimationInterval_ holds the interval that resume brings back.
  animationInterval_ = oldAnimationInterval_ = 1.0 / 60;
  scenesStack_.adopt(os::createOwned<CCArray>([](CCArray* a) { return a->initWithCapacity(10); }));
  projection_ = kCCDirectorProjectionDefault;
  projectionDelegate_ = nullptr;
  projectionDelegateObject_ = nullptr;
  displayFPS_ = false;
  frames_ = totalFrames_ = 0;
  isPaused_ = false;
  runningThread_ = std::thread::id();
  winSizeInPoints_ = winSizeInPixels_ = CGSizeZero;
  return true;
}

CCDirector::~CCDirector() {
  if (sharedInstance == this) sharedInstance = nullptr;
}

// ---- Frame

bool CCDirector::currentTime(TimeValue& time) {
  double now = os::mainClock().now();
  // An infinite or NaN reading leaves the time untouched.
  if (!std::isfinite(now)) return false;
  double seconds = std::floor(now);
  // Splits the clock's seconds into whole seconds and rounded microseconds. Rounding can reach a
  // full second, which is carried below: 12.9999996 becomes 13 s and 0 µs.
  auto microseconds = static_cast<int32_t>(std::llround((now - seconds) * 1e6));
  if (microseconds >= 1000000) {
    seconds += 1;
    microseconds -= 1000000;
  }
  time.seconds = static_cast<int64_t>(seconds);
  time.microseconds = microseconds;
  return true;
}

void CCDirector::calculateDeltaTime() {
  TimeValue now;
  if (!currentTime(now)) {
    // lastUpdate_ is not moved, so the next readable frame measures from the last good time.
    dt = 0;
    return;
  }
  // A one-frame request to skip the elapsed time, cleared once used.
  if (nextDeltaTimeZero_) {
    dt = 0;
    nextDeltaTimeZero_ = false;
  } else {
    // Seconds and microseconds are subtracted separately: from 5 s 900000 µs to 6 s 50000 µs gives
    // 1 − 0.85 = 0.15 s. A clock that went back gives 0.
    dt = static_cast<float>(now.seconds - lastUpdate_.seconds) +
         static_cast<float>(now.microseconds - lastUpdate_.microseconds) / 1000000.0f;
    if (dt < 0) dt = 0;
  }
  lastUpdate_ = now;
}

bool CCDirector::pausedFrameStands() const {
  // A paused frame may stay on screen only when nothing would change it: no pending scene, no FPS
  // counter, no noted scene change, and a view that can keep showing it.
  if (!isPaused_ || nextScene_ || displayFPS_ || !openGLView_) return false;
  return !CCNode::sceneChangePending() && openGLView_->showsHeldFrame();
}

bool CCDirector::standingFrameDue() const {
  double standing = os::mainClock().now() - lastDrawnTime_;
  // Not a number (a clock that cannot be read) counts as due: the frame is drawn rather than left stale.
  return !(standing + animationInterval_ / 2 < kLongestStandingFrame);
}

void CCDirector::purgeCachedData() {
  CCBMFontConfigurationPurgeCache();
  CCTextureCache::sharedTextureCache()->removeUnusedTextures();
}

// Grows with the window's pixel height: 480 pixels give about 415.
float CCDirector::getZEye() const { return static_cast<float>(winSizeInPixels_.height / 1.1566f); }

void CCDirector::setAlphaBlending(bool on) {
  CCNode::noteSceneChange();
  if (on) {
    glEnable(GL_BLEND);
    // A source factor of one expects colours already multiplied by alpha.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
}

void CCDirector::setDepthTest(bool on) {
  CCNode::noteSceneChange();
  if (on) {
    glClearDepthf(1.0f);
    glEnable(GL_DEPTH_TEST);
    // With LEQUAL, a fragment at equal depth still draws over the earlier one.
    glDepthFunc(GL_LEQUAL);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
}

void CCDirector::setGLDefaultValues() {
  CCAssert(openGLView_, "openGLView_ must be initialized");
  setAlphaBlending(true);
  setDepthTest(true);
  setProjection(projection_);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  // The FPS label is made once and kept across later calls and view changes until end clears it.
  if (!FPSLabel_) FPSLabel_ = createFPSLabel();
}

CCNode* CCDirector::createFPSLabel() {
  CCTexture2DPixelFormat currentFormat = CCTexture2D::defaultAlphaPixelFormat();
  // The label's texture is loaded as RGBA4444, and then the previous default format is put back so
  // that later textures are unaffected.
  CCTexture2D::setDefaultAlphaPixelFormat(kCCTexture2DPixelFormat_RGBA4444);
  CCLabelAtlas* label = CCLabelAtlas::labelWithString("00.0", "fps_images.png", 16, 24, '.');
  CCTexture2D::setDefaultAlphaPixelFormat(currentFormat);
  return label;
}

void CCDirector::setFPSLabelString(const std::string& text) {
  if (auto* label = dynamic_cast<CCLabelAtlas*>(FPSLabel_.get())) label->setString(text);
}

void CCDirector::showFPS() {
  ++frames_;
  accumDt_ += dt;
  // The rate is averaged over windows just over 0.1 s: 7 frames in 0.116 s show "60.3".
  if (accumDt_ > 0.1f) {
    frameRate_ = static_cast<float>(frames_) / accumDt_;
    frames_ = 0;
    accumDt_ = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", frameRate_);
    setFPSLabelString(text);
  }
  // The label is drawn on every call, even when its text did not change.
  if (FPSLabel_) FPSLabel_->draw();
}

// ---- View and window

void CCDirector::setOpenGLView(EAGLView* view) {
  CCAssert(view != nullptr, "OpenGLView must be non-nil");
  // Setting the same view again keeps the current GL state and sizes.
  if (view == openGLView_) return;
  openGLView_ = view;
  winSizeInPoints_ = view->bounds().size;
  // The pixel size equals the point size until setContentScaleFactor changes it.
  winSizeInPixels_ = winSizeInPoints_;
  setGLDefaultValues();
}

CGPoint CCDirector::convertToGL(CGPoint) const { return CGPointZero; }

CGPoint CCDirector::convertToUI(CGPoint) const { return CGPointZero; }

void CCDirector::reshapeProjection(CGSize newWindowSize) {
  CCNode::noteSceneChange();
  winSizeInPoints_ = newWindowSize;
  winSizeInPixels_ = newWindowSize;
  setProjection(projection_);
}

double CCDirector::contentScaleFactor() const { return ccContentScaleFactor; }

void CCDirector::setContentScaleFactor(double scaleFactor) {
  if (scaleFactor == ccContentScaleFactor) return;
  ccContentScaleFactor = scaleFactor;
  // Points times the factor: 320 × 480 at factor 2 gives 640 × 960 pixels.
  winSizeInPixels_ = CGSizeMake(winSizeInPoints_.width * scaleFactor, winSizeInPoints_.height * scaleFactor);
}

// ---- Scenes

void CCDirector::runWithScene(CCScene* scene) {
  CCAssert(scene != nullptr, "Argument must be non-nil");
  CCAssert(runningScene_ == nullptr,
           "You can't run an scene if another Scene is running. Use replaceScene or pushScene instead");
  pushScene(scene);
  // The scene becomes the running one only when setNextScene next runs.
  startAnimation();
}

void CCDirector::replaceScene(CCScene* scene) {
  CCAssert(scene != nullptr, "Argument must be non-nil");
  uint64_t count = scenesStack_->count();
  CCAssert(count > 0, "A scene must be running or pushed before replaceScene");
  // The replaced scene is cleaned up when it goes; a scene covered by pushScene is only exited, so
  // it keeps its state.
  sendCleanupToScene_ = true;
  scenesStack_->replaceObjectAtIndex(count - 1, scene);
  nextScene_ = scene;
}

void CCDirector::pushScene(CCScene* scene) {
  CCAssert(scene != nullptr, "Argument must be non-nil");
  sendCleanupToScene_ = false;
  scenesStack_->addObject(scene);
  nextScene_ = scene;
}

void CCDirector::popScene() {
  CCAssert(runningScene_ != nullptr, "A running Scene is needed");
  scenesStack_->removeLastObject();
  uint64_t count = scenesStack_->count();
  // Popping the last scene ends the director.
  if (count == 0) {
    end();
  } else {
    sendCleanupToScene_ = true;
    nextScene_ = static_cast<CCScene*>(scenesStack_->objectAtIndex(count - 1));
  }
}

void CCDirector::setNextScene() {
  CCNode::noteSceneChange();
  bool runningIsTransition = runningScene_ && runningScene_->isTransitionScene();
  bool newIsTransition = nextScene_ && nextScene_->isTransitionScene();
  // A scene (or the transition that held the one it replaced) goes, and no transition keeps it on screen.
  bool sceneGoes = runningScene_ && nextScene_ && !newIsTransition;

  // A transition exits the scene it replaces itself.
  if (!newIsTransition && runningScene_) {
    runningScene_->onExit();
    if (sendCleanupToScene_) runningScene_->cleanup();
  }
  runningScene_ = nextScene_;
  nextScene_ = nullptr;
  // A scene that replaces a transition is entered by the transition's finish.
  if (!runningIsTransition && runningScene_) {
    runningScene_->onEnter();
    runningScene_->onEnterTransitionDidFinish();
  }
  // Suppose A is replaced by transition T: A stays on screen, so nothing is released; when T is
  // then replaced by B, one release is posted. releasePending stops a second switch from posting
  // another release before the first one runs.
  if (sceneGoes && !releasePending) {
    releasePending = true;
    os::dispatchMain(releaseWhatTheSceneHeld);
  }
}

void CCDirector::end() {
  // A release still queued finds this false and does nothing.
  releasePending = false;
  if (runningScene_) {
    runningScene_->onExit();
    runningScene_->cleanup();
  }
  runningScene_ = nullptr;
  nextScene_ = nullptr;
  scenesStack_->removeAllObjects();

  stopAnimation();

  FPSLabel_ = nullptr;
  projectionDelegate_ = nullptr;
  projectionDelegateObject_ = nullptr;

  // The action manager goes before the scheduler, which it unregisters from; the texture cache goes last.
  CCBMFontConfigurationPurgeCache();
  CCAnimationCache::purgeSharedAnimationCache();
  CCSpriteFrameCache::purgeSharedSpriteFrameCache();
  CCActionManager::purgeSharedManager();
  CCScheduler::purgeSharedScheduler();
  CCTextureCache::purgeSharedTextureCache();

  openGLView_ = nullptr;
}

void CCDirector::pause() {
  if (isPaused_) return;
  // A second pause returns early, so the interval saved for resume is never the paused one.
  oldAnimationInterval_ = animationInterval_;
  // Four frames a second while paused.
  setAnimationInterval(1.0 / 4.0);
  isPaused_ = true;
}

void CCDirector::resume() {
  if (!isPaused_) return;
  setAnimationInterval(oldAnimationInterval_);
  // Restarting from the current time with dt at 0 keeps the paused time out of the next frame's
  // step.
  currentTime(lastUpdate_);
  isPaused_ = false;
  CCNode::noteSceneChange();
  dt = 0;
}

// ---- Accessors

void CCDirector::setDisplayFPS(bool display) {
  displayFPS_ = display;
  CCNode::noteSceneChange();
}

void CCDirector::setNotificationNode(CCNode* node) {
  notificationNode_ = node;
  CCNode::noteSceneChange();
}

void CCDirector::setProjectionDelegate(CCProjectionProtocol* delegate) {
  projectionDelegate_ = delegate;
  // Null when the delegate is not an os::Object.
  projectionDelegateObject_ = dynamic_cast<os::Object*>(delegate);
}
