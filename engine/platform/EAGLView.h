#pragma once
// The view the engine draws into: its layer is the device's screen in the application's window
// (os/display/GLWindow). It owns the renderer that makes the GL context and the framebuffers, presents each finished
// frame, rebuilds the framebuffers and the director's projection when it is laid out, and forwards every touch to its
// touch delegate (the touch dispatcher). It is a view of the view layer (os/ui): it sits at the back of the
// application's window, screens add their views to it, and before each present the window draws its views over the
// engine's frame.

#include <GLES/gl.h>

#include <cstdint>
#include <string>

#include "engine/platform/EAGLTouchDelegate.h"
#include "engine/platform/ES1Renderer.h"
#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"
#include "os/ui/UIView.h"

// The layer's colour formats.
inline constexpr const char* kEAGLColorFormatRGB565 = "EAGLColorFormat565";
inline constexpr const char* kEAGLColorFormatRGBA8 = "EAGLColorFormatRGBA8";

class EAGLView : public UIView {
 public:
  // Autoreleased views; nullptr when the GL context cannot be made.
  static EAGLView* viewWithFrame(CGRect frame);
  static EAGLView* viewWithFrame(CGRect frame, const std::string& format);
  static EAGLView* viewWithFrame(CGRect frame, const std::string& format, GLenum depth);
  static EAGLView* viewWithFrame(CGRect frame, const std::string& format, GLenum depth, bool retained,
                                 os::GLWindow::Context* sharegroup, bool multisampling, uint32_t samples);

  // RGB565, no depth buffer, nothing kept between frames, no share group, no multisampling.
  bool initWithFrame(CGRect frame) override;
  bool initWithFrame(CGRect frame, const std::string& format);
  bool initWithFrame(CGRect frame, const std::string& format, GLenum depth, bool retained,
                     os::GLWindow::Context* sharegroup, bool multisampling, uint32_t samples);

  // The renderer and its context; false when the context cannot be made.
  bool setupSurfaceWithSharegroup(os::GLWindow::Context* sharegroup);

  // Rebuilds the framebuffers at the layer's size, reshapes the director's projection and draws a frame at once.
  void layoutSubviews() override;
  // Presents the finished frame (resolving and discarding first where that applies).
  void swapBuffers();
  // Whether the window's view layer shows a copy of the last frame this view presented, at its backing size, under
  // its views: while it does, a paused director need not draw that frame again.
  bool showsHeldFrame() const;
  // With the window's check of the kept frame on: how the framebuffer drawn now differs from the frame the window
  // keeps (UIWindow::heldFrameDifference); "" when the same or when there is nothing to compare.
  std::string heldFrameDifference() const;

  // GL_RGB565_OES for "EAGLColorFormat565", otherwise GL_RGBA8_OES.
  GLenum convertPixelFormat(const std::string& pixelFormat) const;
  CGPoint convertPointFromViewToSurface(CGPoint point) const;
  CGRect convertRectFromViewToSurface(CGRect rect) const;

  // Touches go to the touch delegate when one is set; otherwise they are dropped.
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

  // ---- The view

  // Pixels of the layer per point of the view; the director sets it in high-resolution mode.
  double contentScaleFactor() const { return contentScaleFactor_; }
  void setContentScaleFactor(double factor) { contentScaleFactor_ = factor; }
  // The layer as the renderer sees it: the view's bounds in pixels, its colour format and where frames go.
  CAEAGLLayer layer() const;
  // Leaves its window, and stops being the application's root view when it is.
  void removeFromSuperview() override;
  const char* className() const override { return "EAGLView"; }

 protected:
  // In a window, the view offers it the engine's frame again on request (drawn by the director, not advanced).
  void didMoveToWindow() override;

 public:

  // ---- Accessors

  CGSize surfaceSize() const { return size_; }
  const std::string& pixelFormat() const { return pixelformat_; }
  GLenum depthFormat() const { return depthFormat_; }
  EAGLTouchDelegate* touchDelegate() const { return touchDelegate_; }
  void setTouchDelegate(EAGLTouchDelegate* delegate) { touchDelegate_ = delegate; }
  os::GLWindow::Context* context() const { return context_; }
  bool multiSampling() const { return multiSampling_; }
  void setMultiSampling(bool on) { multiSampling_ = on; }
  ES1Renderer* renderer() const { return renderer_; }
  bool discardFramebufferSupported() const { return discardFramebufferSupported_; }

 protected:
  ~EAGLView() override;

  os::Ref<ES1Renderer> renderer_;
  os::GLWindow::Context* context_ = nullptr;  // the renderer's
  std::string pixelformat_ = kEAGLColorFormatRGB565;
  GLenum depthFormat_ = 0;
  bool preserveBackbuffer_ = false;
  CGSize size_ = CGSizeZero;
  bool discardFramebufferSupported_ = false;
  EAGLTouchDelegate* touchDelegate_ = nullptr;  // not retained
  uint32_t requestedSamples_ = 0;
  bool multiSampling_ = false;

  double contentScaleFactor_ = 1;
};
