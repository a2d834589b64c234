/*
 * Implements the director's frame, projection, content scale and orientation handling with GL ES
 * fixed-function calls. Each frame runs drawScene, which draws through drawSceneContents;
 * drawSceneUnlessItStands may replace the full frame while a paused frame stands. The window size
 * is kept in points and in pixels (points times ccContentScaleFactor); several setters refresh the
 * pixel size, and setContentScaleFactor and reshapeProjection then rebuild the projection from it.
 * The device orientation rotates the drawing in applyOrientation and maps points in convertToGL
 * and convertToUI.
 */
#include "engine/platform/CCDirectorIOS.h"

#include <GLES/gl.h>

#include <string>

#include "engine/CCScene.h"
#include "engine/CCScheduler.h"
#include "engine/ccMacros.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "engine/platform/EAGLView.h"
#include "engine/platform/glu.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Device.h"
#include "os/foundation/Log.h"
#include "os/ui/UIWindow.h"

bool CCDirectorIOS::init() {
  if (!CCDirector::init()) return false;
  deviceOrientation_ = kCCDeviceOrientationPortrait;
  ccContentScaleFactor = 1;
  isContentScaleSupported_ = false;
  runningThread_ = std::this_thread::get_id();
  return true;
}

void CCDirectorIOS::drawScene() {
  calculateDeltaTime();
  // Paused frames are still drawn; only the scheduler's tick stops.
  if (!isPaused_) CCScheduler::sharedScheduler()->tick(dt);

  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  // The scene switch happens before drawing, so the new scene shows in this same frame.
  if (nextScene_) setNextScene();

  drawSceneContents();

  ++totalFrames_;
  lastDrawnTime_ = os::mainClock().now();
  if (openGLView_) openGLView_->swapBuffers();
}

void CCDirectorIOS::drawSceneUnlessItStands() {
  if (!pausedFrameStands()) return drawScene();
  // In check mode, redraws the scene into the back buffer without swapping and compares it with
  // the held frame. Any difference trips the assert with that text.
  if (UIWindow::checksHeldFrame() && openGLView_) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawSceneContents();
    std::string difference = openGLView_->heldFrameDifference();
    if (!difference.empty()) {
      std::string text = "A paused frame kept under the views differs from its scene drawn anew: " + difference;
      CCAssert(false, text.c_str());
    }
  }
  // Whatever changed unnoted shows after at most about a second.
  if (standingFrameDue()) drawScene();
}

void CCDirectorIOS::drawSceneContents() {
  // Pushing and popping around applyOrientation keeps the rotation from piling up frame after
  // frame.
  glPushMatrix();
  applyOrientation();

  // The state every node's drawing expects.
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnable(GL_TEXTURE_2D);

  if (runningScene_) runningScene_->visit();
  if (notificationNode_) notificationNode_->visit();
  if (displayFPS_) showFPS();
  // This frame shows every change so far.
  CCNode::takeSceneChange();

  glDisable(GL_TEXTURE_2D);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);

  glPopMatrix();
}

void CCDirectorIOS::setProjection(int32_t projection) {
  CGSize size = winSizeInPixels_;
  auto width = static_cast<GLsizei>(size.width);
  auto height = static_cast<GLsizei>(size.height);
  switch (projection) {
    case kCCDirectorProjection2D:
      glViewport(0, 0, width, height);
      glMatrixMode(GL_PROJECTION);
      glLoadIdentity();
      // Near and far grow with the scale: ±1024 at scale 1, ±2048 at scale 2.
      glOrthof(0, static_cast<GLfloat>(size.width), 0, static_cast<GLfloat>(size.height),
               static_cast<GLfloat>(-1024 * ccContentScaleFactor), static_cast<GLfloat>(1024 * ccContentScaleFactor));
      glMatrixMode(GL_MODELVIEW);
      glLoadIdentity();
      break;
    case kCCDirectorProjection3D: {
      float zeye = getZEye();
      float w = static_cast<float>(size.width);
      float h = static_cast<float>(size.height);
      glViewport(0, 0, width, height);
      glMatrixMode(GL_PROJECTION);
      glLoadIdentity();
      os::DeviceProfile device = os::currentDeviceProfile();
      // On pads with a screen scale above 1, the depth range brackets the eye distance by half the
      // height. Elsewhere it is fixed at 0.5 to 1500.
      if (device.isPad() && device.screenScale > 1) {
        ccGLPerspective(60, w / h, zeye - h / 2, zeye + h / 2);
      } else {
        ccGLPerspective(60, w / h, 0.5f, 1500);
      }
      glMatrixMode(GL_MODELVIEW);
      glLoadIdentity();
      ccGLLookAt(w / 2, h / 2, zeye, w / 2, h / 2, 0, 0.0f, 1.0f, 0.0f);
      break;
    }
    case kCCDirectorProjectionCustom:
      if (projectionDelegate_) projectionDelegate_->updateProjection();
      break;
    default:
      break;
  }
  // The value is stored even when it is unknown and set nothing.
  projection_ = projection;
  CCNode::noteSceneChange();
}

void CCDirectorIOS::setOpenGLView(EAGLView* view) {
  // Only the same non-null view is skipped; a null or different view is set again.
  if (view && view == openGLView_) return;
  CCDirector::setOpenGLView(view);
  // For example, 480x320 points at scale 2 give 960x640 pixels.
  winSizeInPixels_ = CGSizeMake(winSizeInPoints_.width * ccContentScaleFactor,
                                winSizeInPoints_.height * ccContentScaleFactor);
  if (ccContentScaleFactor != 1) updateContentScaleFactor();
  CCTouchDispatcher* dispatcher = CCTouchDispatcher::sharedDispatcher();
  openGLView_->setTouchDelegate(dispatcher);
  dispatcher->setDispatchEvents(true);
}

double CCDirectorIOS::contentScaleFactor() const { return ccContentScaleFactor; }

void CCDirectorIOS::setContentScaleFactor(double scaleFactor) {
  // The factors are compared exactly: the same factor does nothing and does not rebuild the
  // projection.
  if (scaleFactor == ccContentScaleFactor) return;
  ccContentScaleFactor = scaleFactor;
  winSizeInPixels_ = CGSizeMake(winSizeInPoints_.width * scaleFactor, winSizeInPoints_.height * scaleFactor);
  if (openGLView_) updateContentScaleFactor();
  setProjection(projection_);
}

void CCDirectorIOS::updateContentScaleFactor() {
  // The GL view always takes a content scale factor.
  openGLView_->setContentScaleFactor(ccContentScaleFactor);
  isContentScaleSupported_ = true;
}

bool CCDirectorIOS::enableRetinaDisplay(bool enabled) {
  // Being already in the requested state counts as success, even without a view.
  if (enabled && ccContentScaleFactor == 2) return true;
  if (!enabled && ccContentScaleFactor == 1) return true;
  // No view, nothing that answers to a content scale factor.
  if (!openGLView_) return false;
  if (os::currentDeviceProfile().screenScale == 1.0) return false;
  setContentScaleFactor(enabled ? 2.0 : 1.0);
  return true;
}

void CCDirectorIOS::reshapeProjection(CGSize newWindowSize) {
  CCNode::noteSceneChange();
  // When a view is set, its bounds win over the size passed in.
  winSizeInPoints_ = openGLView_ ? openGLView_->bounds().size : newWindowSize;
  winSizeInPixels_ = CGSizeMake(winSizeInPoints_.width * ccContentScaleFactor,
                                winSizeInPoints_.height * ccContentScaleFactor);
  setProjection(projection_);
}

CGPoint CCDirectorIOS::convertToGL(CGPoint uiPoint) const {
  CGSize s = winSizeInPoints_;
  // Portrait flips y: with height 480, UI point (10, 100) becomes (10, 380). The flipped values
  // pass through float.
  double newY = static_cast<float>(s.height - uiPoint.y);
  double newX = static_cast<float>(s.width - uiPoint.x);
  switch (deviceOrientation_) {
    case kCCDeviceOrientationPortrait:
      return CGPointMake(uiPoint.x, newY);
    case kCCDeviceOrientationPortraitUpsideDown:
      return CGPointMake(newX, uiPoint.y);
    case kCCDeviceOrientationLandscapeLeft:
      return CGPointMake(uiPoint.y, uiPoint.x);
    case kCCDeviceOrientationLandscapeRight:
      return CGPointMake(newY, newX);
    default:
      return CGPointZero;
  }
}

CGPoint CCDirectorIOS::convertToUI(CGPoint glPoint) const {
  CGSize s = winSizeInPoints_;
  // These are truncated to integers: with width 320, x 10.7 gives 309.
  auto oppositeX = static_cast<int32_t>(s.width - glPoint.x);
  auto oppositeY = static_cast<int32_t>(s.height - glPoint.y);
  switch (deviceOrientation_) {
    case kCCDeviceOrientationPortrait:
      return CGPointMake(glPoint.x, oppositeY);
    case kCCDeviceOrientationPortraitUpsideDown:
      return CGPointMake(oppositeX, glPoint.y);
    case kCCDeviceOrientationLandscapeLeft:
      return CGPointMake(glPoint.y, glPoint.x);
    case kCCDeviceOrientationLandscapeRight:
      // Width and height cross over here: (W - y, H - x).
      return CGPointMake(s.width - glPoint.y, s.height - glPoint.x);
    default:
      return CGPointZero;
  }
}

CGSize CCDirectorIOS::winSize() const {
  CGSize s = winSizeInPoints_;
  // Landscape swaps the sides, so 320x480 points read as 480x320.
  if (deviceOrientation_ == kCCDeviceOrientationLandscapeLeft ||
      deviceOrientation_ == kCCDeviceOrientationLandscapeRight) {
    return CGSizeMake(s.height, s.width);
  }
  return s;
}

CGSize CCDirectorIOS::winSizeInPixels() const {
  // This is built from the oriented size, unlike winSizeInPixels_, which keeps the view's own
  // sides.
  CGSize s = winSize();
  return CGSizeMake(s.width * ccContentScaleFactor, s.height * ccContentScaleFactor);
}

void CCDirectorIOS::setDeviceOrientation(int32_t orientation) {
  if (orientation == deviceOrientation_) return;
  // The code is stored before the range check, so an unknown code is kept. applyOrientation then
  // leaves the drawing unrotated, and both conversions return the zero point.
  deviceOrientation_ = orientation;
  CCNode::noteSceneChange();
  // The status bar would follow codes 1-4; this platform shows none.
  if (orientation < kCCDeviceOrientationPortrait || orientation > kCCDeviceOrientationLandscapeRight) {
    CCLOG("Director: Unknown device orientation");
  }
}

void CCDirectorIOS::applyOrientation() {
  // Rotates about the centre of the pixel window. In landscape the translation back uses the
  // halves swapped, because a 90-degree rotation exchanges the sides.
  CGSize s = winSizeInPixels_;
  float w = static_cast<float>(s.width / 2);
  float h = static_cast<float>(s.height / 2);
  switch (deviceOrientation_) {
    case kCCDeviceOrientationPortraitUpsideDown:
      glTranslatef(w, h, 0);
      glRotatef(180, 0, 0, 1);
      glTranslatef(-w, -h, 0);
      break;
    case kCCDeviceOrientationLandscapeLeft:
      glTranslatef(w, h, 0);
      glRotatef(-90, 0, 0, 1);
      glTranslatef(-h, -w, 0);
      break;
    case kCCDeviceOrientationLandscapeRight:
      glTranslatef(w, h, 0);
      glRotatef(90, 0, 0, 1);
      glTranslatef(-h, -w, 0);
      break;
    default:
      break;
  }
}

void CCDirectorIOS::end() {
  // Touch delegates are dropped before the base class ends the director.
  CCTouchDispatcher::sharedDispatcher()->removeAllDelegates();
  CCDirector::end();
}
