#pragma once
// The device's director: draws one frame, applies the device orientation, holds the content scale factor that
// turns points into pixels on high-resolution screens, sets up the projections, converts touch positions into GL
// coordinates and hooks the touch dispatcher to the GL view. Its subclasses decide what drives the frames.

#include <cstdint>

#include "engine/CCDirector.h"

// The device orientations.
inline constexpr int32_t kCCDeviceOrientationPortrait = 1;
inline constexpr int32_t kCCDeviceOrientationPortraitUpsideDown = 2;
inline constexpr int32_t kCCDeviceOrientationLandscapeLeft = 3;
inline constexpr int32_t kCCDeviceOrientationLandscapeRight = 4;

class CCDirectorIOS : public CCDirector {
 public:
  // Portrait, content scale factor 1, the calling thread as the running thread.
  bool init() override;

  // One frame: delta time, scheduler tick (unless paused), clear, scene switch, the running scene and the
  // notification node, the FPS display, then the view presents.
  void drawScene() override;
  // The frame loops' frame: drawScene, unless the paused frame stands (pausedFrameStands). With the view layer's
  // check of the kept frame on (UIWindow::checksHeldFrame), a frame that stands is drawn anyway, not presented,
  // and compared with the kept one: any difference is a change that no setter noted, and fails the assertion
  // "A paused frame kept under the views differs from its scene drawn anew: ...". A frame that has stood about
  // a second is then drawn and presented all the same (standingFrameDue), so that a change no setter noted costs
  // at most that long outside the tests.
  void drawSceneUnlessItStands();
  // 0 two-dimensional, 1 three-dimensional, 2 the delegate's; the viewport covers the window in pixels.
  void setProjection(int32_t projection) override;
  // A new view: window sizes, GL defaults, content scale, and the touch dispatcher as its touch delegate.
  void setOpenGLView(EAGLView* view) override;

  double contentScaleFactor() const override;
  // A new factor rescales the window in pixels, the view and the projection; the current one changes nothing.
  void setContentScaleFactor(double scaleFactor) override;
  void updateContentScaleFactor();
  // Factor 2 (true) or 1 (false); false when there is no view to scale or the screen's scale is 1.
  bool enableRetinaDisplay(bool enabled);
  // The window's size from the view's bounds (the given size when no view is set), then the projection again.
  void reshapeProjection(CGSize newWindowSize) override;

  CGPoint convertToGL(CGPoint uiPoint) const override;
  CGPoint convertToUI(CGPoint glPoint) const override;
  // Width and height swapped in the landscape orientations.
  CGSize winSize() const override;
  CGSize winSizeInPixels() const override;

  int32_t deviceOrientation() const { return deviceOrientation_; }
  // Codes 1-4; another code is stored and logs "Director: Unknown device orientation".
  void setDeviceOrientation(int32_t orientation);
  // Rotates the GL model-view for the orientation.
  void applyOrientation();

  // The touch dispatcher loses all its delegates, then the engine shuts down.
  void end() override;

  bool isContentScaleSupported() const { return isContentScaleSupported_; }

 protected:
  int32_t deviceOrientation_ = kCCDeviceOrientationPortrait;
  bool isContentScaleSupported_ = false;

 private:
  // Steps 5 to 9 of the frame: the running scene, the notification node and the FPS display under the orientation,
  // with the client state every node's drawing expects; every change noted so far is then shown.
  void drawSceneContents();
};
