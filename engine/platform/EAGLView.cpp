/*
 * The factory methods create and initialise the view, and initialisation stores the surface
 * options before setupSurfaceWithSharegroup builds the renderer, its context and the texture
 * loader's context maker from them. layoutSubviews has the renderer rebuild its framebuffers from
 * layer(), records the backing size in size_ and draws a frame. swapBuffers lets the window draw
 * its views, resolves and discards buffers, then presents. size_ feeds the view-to-surface
 * conversions, and the held-frame queries ask the window at the renderer's backing size.
 */
#include "engine/platform/EAGLView.h"

#include "engine/graphics/CCTextureCache.h"

// Must be defined before glext.h is included so that the extension entry points used below, such
// as glDiscardFramebufferEXT and glResolveMultisampleFramebufferAPPLE, are declared.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cmath>
#include <future>

#include "engine/CCConfiguration.h"
#include "engine/CCDirector.h"
#include "os/app/App.h"
#include "os/foundation/MainQueue.h"
#include "os/ui/UIWindow.h"

EAGLView* EAGLView::viewWithFrame(CGRect frame) {
  return os::create<EAGLView>([&](EAGLView* v) { return v->initWithFrame(frame); });
}

EAGLView* EAGLView::viewWithFrame(CGRect frame, const std::string& format) {
  return os::create<EAGLView>([&](EAGLView* v) { return v->initWithFrame(frame, format); });
}

EAGLView* EAGLView::viewWithFrame(CGRect frame, const std::string& format, GLenum depth) {
  return viewWithFrame(frame, format, depth, false, nullptr, false, 0);
}

EAGLView* EAGLView::viewWithFrame(CGRect frame, const std::string& format, GLenum depth, bool retained,
                                  os::GLWindow::Context* sharegroup, bool multisampling, uint32_t samples) {
  return os::create<EAGLView>([&](EAGLView* v) {
    return v->initWithFrame(frame, format, depth, retained, sharegroup, multisampling, samples);
  });
}

bool EAGLView::initWithFrame(CGRect frame) { return initWithFrame(frame, kEAGLColorFormatRGB565); }

bool EAGLView::initWithFrame(CGRect frame, const std::string& format) {
  return initWithFrame(frame, format, 0, false, nullptr, false, 0);
}

// The options are stored before setupSurfaceWithSharegroup because it reads depthFormat_,
// pixelformat_, multiSampling_ and requestedSamples_ to make the renderer.
bool EAGLView::initWithFrame(CGRect frame, const std::string& format, GLenum depth, bool retained,
                             os::GLWindow::Context* sharegroup, bool multisampling, uint32_t samples) {
  UIView::initWithFrame(frame);
  pixelformat_ = format;
  depthFormat_ = depth;
  multiSampling_ = multisampling;
  requestedSamples_ = samples;
  preserveBackbuffer_ = retained;
  return setupSurfaceWithSharegroup(sharegroup);
}

// renderer_ is set only when setupSurfaceWithSharegroup succeeded, which is also when the loader's
// context maker was installed.
EAGLView::~EAGLView() {
  if (renderer_) CCTextureCache::setLoaderGLContextMaker(nullptr);
  if (os::App::shared().rootView() == this) os::App::shared().setRootView(nullptr);
}

bool EAGLView::setupSurfaceWithSharegroup(os::GLWindow::Context* sharegroup) {
  ES1Renderer* renderer = os::createOwned<ES1Renderer>([&](ES1Renderer* r) {
    return r->initWithDepthFormat(depthFormat_, convertPixelFormat(pixelformat_), sharegroup, multiSampling_,
                                  requestedSamples_);
  });
  if (!renderer) return false;
  renderer_.adopt(renderer);
  context_ = renderer_->context();
  // The configuration is first made here, with the new context current.
  discardFramebufferSupported_ = CCConfiguration::sharedConfiguration()->supportsDiscardFramebuffer();
  // The texture cache's loader thread draws with a context sharing this one's textures.
  CCTextureCache::setLoaderGLContextMaker(CCTextureCache::contextSharingWithView(this));
  return true;
}

CAEAGLLayer EAGLView::layer() const {
  CAEAGLLayer layer;
  layer.window = os::GLWindow::main();
  CGSize size = bounds().size;
  // Rounded to the nearest pixel: bounds 320 x 480 at scale 2 give 640 x 960, and a width of 100.3
  // at scale 1.5 gives 150.45, so 150.
  layer.pixelWidth = static_cast<int32_t>(std::lround(size.width * contentScaleFactor_));
  layer.pixelHeight = static_cast<int32_t>(std::lround(size.height * contentScaleFactor_));
  layer.colorFormat = convertPixelFormat(pixelformat_);
  layer.retainedBacking = preserveBackbuffer_;
  return layer;
}

// Needs a renderer, so it must not run on a view whose setup failed. size_ comes from the
// renderer's backing size as GL reports it, not from the layer's requested pixels.
void EAGLView::layoutSubviews() {
  renderer_->resizeFromLayer(layer());
  size_ = renderer_->backingSize();
  CCDirector* director = CCDirector::sharedDirector();
  director->reshapeProjection(size_);
  // A frame at once, so that the new surface shows something; drawn by the main thread, waited for.
  if (os::MainQueue::isMainThread()) {
    director->drawScene();
  } else {
    // done lives on this stack frame; capturing it by reference is valid because the wait below
    // keeps the frame alive until the block has set it.
    std::promise<void> done;
    os::dispatchMain([&] {
      CCDirector::sharedDirector()->drawScene();
      done.set_value();
    });
    done.get_future().wait();
  }
}

void EAGLView::swapBuffers() {
  ES1Renderer* renderer = renderer_;
  // The view layer draws over the engine's frame.
  if (UIWindow* w = window()) {
    CGSize backing = renderer->backingSize();
    w->drawOverEngineFrame(static_cast<int32_t>(backing.width), static_cast<int32_t>(backing.height));
  }
  // With multisampling the resolve copies the multisample framebuffer into the default
  // framebuffer, whose colour renderbuffer is the one presented.
  bool multisampling = renderer->multiSampling();
  if (multisampling) {
    glBindFramebufferOES(GL_READ_FRAMEBUFFER_APPLE, renderer->msaaFrameBuffer());
    glBindFramebufferOES(GL_DRAW_FRAMEBUFFER_APPLE, renderer->defaultFrameBuffer());
    glResolveMultisampleFramebufferAPPLE();
  }
  // After the resolve the multisample attachments are no longer needed, so colour and, when there
  // is one, depth are discarded; without multisampling only depth goes, as the default colour
  // buffer is what gets presented.
  if (discardFramebufferSupported_) {
    if (multisampling) {
      if (depthFormat_) {
        const GLenum attachments[] = {GL_COLOR_ATTACHMENT0_OES, GL_DEPTH_ATTACHMENT_OES};
        glDiscardFramebufferEXT(GL_READ_FRAMEBUFFER_APPLE, 2, attachments);
      } else {
        const GLenum attachments[] = {GL_COLOR_ATTACHMENT0_OES};
        glDiscardFramebufferEXT(GL_READ_FRAMEBUFFER_APPLE, 1, attachments);
      }
      glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderer->colorRenderBuffer());
    } else if (depthFormat_) {
      const GLenum attachments[] = {GL_DEPTH_ATTACHMENT_OES};
      glDiscardFramebufferEXT(GL_FRAMEBUFFER_OES, 1, attachments);
    }
  }
  CGSize backing = renderer->backingSize();
  if (os::GLWindow* window = os::GLWindow::main()) {
    window->present(static_cast<int32_t>(backing.width), static_cast<int32_t>(backing.height));
  }
  // The multisample framebuffer is bound again so that the next frame is drawn into it.
  if (multisampling) glBindFramebufferOES(GL_FRAMEBUFFER_OES, renderer->msaaFrameBuffer());
}

bool EAGLView::showsHeldFrame() const {
  UIWindow* w = window();
  // False when the view is not in a window, is not that window's GL view, or has no renderer.
  if (!w || w->glView() != this || !renderer_) return false;
  CGSize backing = renderer_->backingSize();
  return w->holdsEngineFrame(static_cast<int32_t>(backing.width), static_cast<int32_t>(backing.height));
}

std::string EAGLView::heldFrameDifference() const {
  UIWindow* w = window();
  if (!w || w->glView() != this || !renderer_) return "";
  CGSize backing = renderer_->backingSize();
  return w->heldFrameDifference(static_cast<int32_t>(backing.width), static_cast<int32_t>(backing.height));
}

GLenum EAGLView::convertPixelFormat(const std::string& pixelFormat) const {
  // Any other string, kEAGLColorFormatRGBA8 or not, maps to GL_RGBA8_OES.
  return pixelFormat == kEAGLColorFormatRGB565 ? GL_RGB565_OES : GL_RGBA8_OES;
}

// Maps view points into surface pixels by the ratio of size_ to the bounds: with bounds 320 x 480
// at origin zero and size_ 640 x 960, (160, 240) becomes (320, 480). Before the first layout size_
// is zero, so every point maps to (0, 0).
CGPoint EAGLView::convertPointFromViewToSurface(CGPoint point) const {
  CGRect b = bounds();
  return CGPointMake((point.x - b.origin.x) / b.size.width * size_.width,
                     (point.y - b.origin.y) / b.size.height * size_.height);
}

CGRect EAGLView::convertRectFromViewToSurface(CGRect rect) const {
  CGRect b = bounds();
  return CGRectMake((rect.origin.x - b.origin.x) / b.size.width * size_.width,
                    (rect.origin.y - b.origin.y) / b.size.height * size_.height,
                    rect.size.width / b.size.width * size_.width, rect.size.height / b.size.height * size_.height);
}

void EAGLView::removeFromSuperview() {
  // Holds the view alive until the method returns, because detaching it from the window or its
  // superview can drop other references to it.
  os::Ref<EAGLView> keep(this);
  // As the window's GL view it is detached through setGLView, not through the plain superview
  // removal.
  if (UIWindow* w = window(); w && w->glView() == this) {
    w->setGLView(nullptr);
  } else {
    UIView::removeFromSuperview();
  }
  if (os::App::shared().rootView() == this) os::App::shared().setRootView(nullptr);
}

void EAGLView::didMoveToWindow() {
  UIWindow* w = window();
  if (!w) return;
  // The block captures the window, not the view, and redraws only while the window still has a GL
  // view that is the director's view and the director is paused.
  w->setEngineFrameSource([w] {
    CCDirector* director = CCDirector::sharedDirector();
    if (w->glView() && director->openGLView() == w->glView() && director->isPaused()) director->drawScene();
  });
}

void EAGLView::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  if (touchDelegate_) touchDelegate_->touchesBegan(touches, event);
}

void EAGLView::touchesMoved(const UITouchSet& touches, UIEvent* event) {
  if (touchDelegate_) touchDelegate_->touchesMoved(touches, event);
}

void EAGLView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  if (touchDelegate_) touchDelegate_->touchesEnded(touches, event);
}

void EAGLView::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
  if (touchDelegate_) touchDelegate_->touchesCancelled(touches, event);
}
