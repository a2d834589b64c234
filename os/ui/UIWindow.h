#pragma once
// The application's root view (os::App's): it holds the GL view at the back and, above it, the views added to the
// window; screens add views to either and find them by tag.
//
// Drawing. After the engine has drawn its frame and before the GL view presents, the GL view asks its window to
// draw over it: the window's views back to front (the GL view's subviews, then the window's own), alpha
// multiplied down the tree, then the shown alert over its backdrop, the GL state left as found. While any such
// view, alert or animation exists, the window's layer keeps a display link of its own, fired after the other
// links of each refresh: it steps the animations on the main clock and, on a refresh where the engine presented
// nothing (its director paused), draws the views over a copy of the last engine frame and presents. One present
// per refresh. The copy is taken from each engine frame drawn while the link runs, and only then: a paused
// director draws again only when its scene changed (or the copy went: a new size, another GL context), so a still
// scene under the views is copied once.
//
// Touches. The window takes each new touch first. A shown alert takes every new touch. Otherwise the deepest view
// under the finger that takes touches owns it until it ends; a touch on no view goes to the GL view (the engine's
// touch dispatcher). A touch never changes owner. The mouse wheel scrolls the list under the pointer.
//
// Alerts (UIAlertView) show one at a time on the key window, the rest queued in order.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <GLES/gl.h>

#include "os/foundation/RunLoop.h"
#include "os/ui/UIView.h"

class UIAlertView;

class UIWindow : public UIView {
 public:
  static UIWindow* windowWithFrame(CGRect frame);
  bool initWithFrame(CGRect frame) override;

  // Becomes the window that shows alerts and whose layer draws and refreshes.
  void makeKeyAndVisible();
  static UIWindow* keyWindow();

  // The GL view, kept at the back of the window; nullptr removes the one there was.
  void setGLView(UIView* view);
  UIView* glView() const { return glView_; }

  UIWindow* window() const override { return const_cast<UIWindow*>(this); }

  // ---- Touches (the application's root view)

  void layoutSubviews() override;
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
  // Where a new touch at that point (screen points) would go: the shown alert's view under it, else the deepest
  // view that takes touches, else the GL view; nullptr when there is none of these.
  UIView* touchTarget(CGPoint point);
  // The view that owns a touch in progress, or nullptr.
  UIView* touchOwner(const UITouch* touch) const;
  // A touch down and up at a point, through the same path as the screen's touches (tests).
  void tap(CGPoint point);
  // The mouse wheel at a point: the innermost scroll view under it that scrolls that way takes it (the views under
  // the point as a touch would find them). Nothing while an alert is shown.
  void scrollWheel(CGPoint point, double notchesX, double notchesY) override;

  // ---- Drawing

  // The engine has drawn a frame of pixelWidth x pixelHeight into the framebuffer bound now: draws the layer over
  // it (keeping a copy of the engine's frame while the layer's link runs).
  void drawOverEngineFrame(int32_t pixelWidth, int32_t pixelHeight);
  // Views above the GL view, in it, or an alert.
  bool hasOverlays() const;
  // Whether the layer's display link runs.
  static bool hasDisplayLink();
  // The refresh of the layer's link.
  static void refreshLayer();
  // The application went to the background (nothing is shown: the animations go on, the drawing waits) or came back.
  // The application loop tells the layer.
  static void setApplicationInBackground(bool inBackground);
  // A view entered or left this window.
  void viewsChanged();
  // Animations or spinners started or stopped.
  static void animationsChanged();
  // Draws and presents the engine's frame again without advancing it (the GL view sets it): the layer asks for one
  // when it must draw and holds no copy of the engine's last frame yet.
  void setEngineFrameSource(std::function<void()> source) { engineFrameSource_ = std::move(source); }
  // Frames the layer presented by itself, over the kept engine frame.
  uint64_t layerFrames() const { return layerFrames_; }
  // Whether the layer shows its copy of the engine's last frame, taken at this size in the current GL context,
  // under its views (its link runs and keeps drawing them): the engine need not draw that frame again.
  bool holdsEngineFrame(int32_t pixelWidth, int32_t pixelHeight) const;
  // Engine frames copied so far (tests).
  uint64_t frameCopies() const { return frameCopies_; }

  // The check of the kept frame, for tests and scripted test runs (off by default, so that a copy costs nothing
  // more): while on, each copy of an engine frame is also read back, so that a refresh on which the paused engine
  // would draw nothing can draw its scene anew and compare (heldFrameDifference). It starts on when the
  // environment variable VARDLE_CHECK_HELD_FRAME is "1".
  static bool checksHeldFrame();
  static void setChecksHeldFrame(bool on);
  // With the check on and a copy held at this size: the pixels of the framebuffer bound now against the copy, ""
  // when they are the same, else how many differ and the first of them (the kept colour, then the drawn one).
  // "" as well when there is nothing to compare.
  std::string heldFrameDifference(int32_t pixelWidth, int32_t pixelHeight) const;

  // ---- Alerts (all windows share one queue; the key window shows the front one)

  static UIAlertView* shownAlert();
  // Front first.
  static std::vector<UIAlertView*> alerts();
  static void enqueueAlert(UIAlertView* alert);
  static void removeAlert(UIAlertView* alert);
  // The centre of the shown alert's button in screen points; false when there is no such button.
  static bool alertButtonCenter(int64_t index, CGPoint& point);

  // ---- Test interface

  // The view tree and the alerts as JSON: {"views": {...}, "alerts": [...]}.
  std::string describeJSON() const;

  const char* className() const override { return "UIWindow"; }

 protected:
  ~UIWindow() override;

 private:
  // The views and the shown alert; laidOut when the scroll views were laid out for this frame already.
  void drawLayer(UIDrawContext& context, bool laidOut = false);
  // Shows the touch's phase to the owner's ancestors; the one that takes it over becomes its owner (returned).
  UIView* offerTouch(UITouch* touch, UITouch::Phase phase, UIView* owner, UIEvent* event);
  void dropFrameCopy();
  // The copy is of the current GL context (a texture of another one is forgotten, never deleted there).
  bool copyUsable() const;

  UIView* glView_ = nullptr;  // a subview, so retained by the subview list
  std::map<const UITouch*, os::Ref<UIView>> owners_;
  std::function<void()> engineFrameSource_;
  bool finalFrame_ = false;  // the last overlay went: one more layer frame without it

  // The engine's last frame, while the layer runs.
  GLuint frameCopy_ = 0;
  int32_t copyWidth_ = 0, copyHeight_ = 0, copyTextureWidth_ = 0, copyTextureHeight_ = 0;
  bool haveCopy_ = false;
  void* copyContext_ = nullptr;  // the EGL context of frameCopy_
  uint64_t presentedRefresh_ = 0;
  uint64_t layerFrames_ = 0;
  uint64_t frameCopies_ = 0;
  std::vector<uint8_t> checkedCopy_;  // the copy's pixels read back, RGBA rows from the top (check on only)
};
