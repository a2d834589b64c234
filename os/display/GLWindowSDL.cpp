// The desktop window: SDL2 with OpenGL ES 1.1 contexts through EGL. The engine's frame (device pixels, in its own
// framebuffer) is copied into a texture and drawn scaled to fit the window, with black bands where the shapes
// differ; mouse presses and drags and touch-screen fingers become pointer events in device-screen fractions, and
// the wheel (or a touchpad's scrolling) a wheel event at the pointer. SDL2 itself is opened when the first window
// is asked for, so that a headless run never maps it. Whatever the game tells the player, before its start too, it
// tells in its own alerts in this window: nothing of SDL's runs beside it, in this process or another.

#include <SDL2/SDL.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "os/display/GLWindow.h"
#include "os/foundation/Log.h"
#include "os/foundation/SharedLibrary.h"

namespace os {

namespace {

// Inside this file each SDL function used is a pointer of the same name, filled when SDL2 is loaded; nothing below
// calls one before loadSDL() answered true (a DesktopWindow exists only then).
#define VARDLE_SDL_FUNCTIONS(X)                                                                                    \
  X(SDL_CreateWindow) X(SDL_DestroyWindow) X(SDL_DisableScreenSaver) X(SDL_EnableScreenSaver)                      \
  X(SDL_GL_CreateContext) X(SDL_GL_DeleteContext) X(SDL_GL_GetCurrentContext) X(SDL_GL_GetDrawableSize)            \
  X(SDL_GL_MakeCurrent) X(SDL_GL_SetAttribute) X(SDL_GL_SetSwapInterval) X(SDL_GL_SwapWindow)                      \
  X(SDL_GetCurrentVideoDriver) X(SDL_GetDisplayUsableBounds) X(SDL_GetError) X(SDL_GetWindowDisplayMode)           \
  X(SDL_GetWindowSize) X(SDL_InitSubSystem) X(SDL_PeepEvents) X(SDL_PollEvent) X(SDL_PumpEvents)                  \
  X(SDL_HideWindow) X(SDL_QuitSubSystem) X(SDL_RaiseWindow) X(SDL_SetHint) X(SDL_ShowWindow) X(SDL_WaitEventTimeout) \
  X(SDL_getenv)

#define VARDLE_SDL_POINTER(name) decltype(&::name) name = nullptr;
VARDLE_SDL_FUNCTIONS(VARDLE_SDL_POINTER)
#undef VARDLE_SDL_POINTER

bool loadSDL() {
#define VARDLE_SDL_SYMBOL(name) {#name, &name},
  // Kept for the whole process: windows may be asked for until its end.
  static auto* library =
      new SharedLibrary("SDL2", "the desktop window", {"libSDL2-2.0.so.0"}, {VARDLE_SDL_FUNCTIONS(VARDLE_SDL_SYMBOL)});
#undef VARDLE_SDL_SYMBOL
  return library->load();
}

class DesktopContext final : public GLWindow::Context {
 public:
  DesktopContext(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
  ~DesktopContext() override {
    clearCurrent();
    SDL_GL_DeleteContext(context_);
  }
  bool makeCurrent() override {
    if (SDL_GL_MakeCurrent(window_, context_) != 0) {
      os::log("GLWindow: cannot make the context current: %s", SDL_GetError());
      return false;
    }
    return true;
  }
  bool isCurrent() const override { return SDL_GL_GetCurrentContext() == context_; }
  void clearCurrent() override {
    if (isCurrent()) SDL_GL_MakeCurrent(window_, nullptr);
  }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
};

class DesktopWindow final : public GLWindow {
 public:
  DesktopWindow(SDL_Window* window, int32_t width, int32_t height) : GLWindow(width, height), window_(window) {}

  ~DesktopWindow() override {
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }

  bool isHeadless() const override { return false; }

  std::unique_ptr<Context> createContext(Context* share) override {
    if (share) {
      share->makeCurrent();
      SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    }
    SDL_GLContext context = SDL_GL_CreateContext(window_);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!context) {
      os::log("GLWindow: no OpenGL ES 1.1 context: %s", SDL_GetError());
      return nullptr;
    }
    auto wrapped = std::make_unique<DesktopContext>(window_, context);
    if (!wrapped->makeCurrent()) return nullptr;
    SDL_GL_SetSwapInterval(vsync_ ? 1 : 0);
    return wrapped;
  }

  void setScreenSaverEnabled(bool on) override {
    if (on) {
      SDL_EnableScreenSaver();
    } else {
      SDL_DisableScreenSaver();
    }
  }
  void raise() override {
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
  }
  void hide() override {
    SDL_HideWindow(window_);
    // Sent to the window system now, not at the next look at the events, which an ending game may never make.
    SDL_PumpEvents();
  }
  void setVsync(bool on) override {
    vsync_ = on;
    if (SDL_GL_GetCurrentContext()) SDL_GL_SetSwapInterval(on ? 1 : 0);
  }

  double refreshRate() const override {
    SDL_DisplayMode mode;
    if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
    return 60;
  }

  void present(int32_t width, int32_t height) override;

  bool pollEvent(WindowEvent& event) override {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (translate(e, event)) return true;
    }
    return false;
  }

  bool closeWaiting() override {
    SDL_PumpEvents();
    SDL_Event events[64];
    if (SDL_PeepEvents(events, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return true;
    const int count = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < count; ++i) {
      if (events[i].window.event == SDL_WINDOWEVENT_CLOSE) return true;
    }
    return false;
  }

  bool waitEvent(WindowEvent& event, double seconds) override {
    SDL_Event e;
    int milliseconds = static_cast<int>(std::clamp(std::ceil(seconds * 1000), 0.0, 1000.0));
    if (!SDL_WaitEventTimeout(&e, milliseconds)) return false;
    if (translate(e, event)) return true;
    return pollEvent(event);
  }

 private:
  // The shown screen inside a window of w x h (any unit): origin and size.
  void letterbox(double w, double h, double& x, double& y, double& shownWidth, double& shownHeight) const {
    double scale = std::min(w / pixelWidth_, h / pixelHeight_);
    shownWidth = pixelWidth_ * scale;
    shownHeight = pixelHeight_ * scale;
    x = (w - shownWidth) / 2;
    y = (h - shownHeight) / 2;
  }

  // A point of the window (window units, origin top left) as a fraction of the shown screen.
  void toScreen(double windowX, double windowY, WindowEvent& event) const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    double x, y, sw, sh;
    letterbox(w, h, x, y, sw, sh);
    event.x = sw > 0 ? (windowX - x) / sw : 0;
    event.y = sh > 0 ? (windowY - y) / sh : 0;
  }

  bool translate(const SDL_Event& e, WindowEvent& event) {
    using Type = WindowEvent::Type;
    switch (e.type) {
      case SDL_QUIT:
      case SDL_APP_TERMINATING:
        event.type = Type::Quit;
        return true;
      case SDL_APP_LOWMEMORY:
        event.type = Type::LowMemory;
        return true;
      case SDL_APP_WILLENTERBACKGROUND:
        event.type = Type::Minimized;
        return true;
      case SDL_APP_DIDENTERFOREGROUND:
        event.type = Type::Restored;
        return true;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            event.type = Type::Quit;
            return true;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            event.type = Type::FocusGained;
            return true;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            event.type = Type::FocusLost;
            return true;
          case SDL_WINDOWEVENT_MINIMIZED:
          case SDL_WINDOWEVENT_HIDDEN:
            event.type = Type::Minimized;
            return true;
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_SHOWN:
            event.type = Type::Restored;
            return true;
          default:
            return false;
        }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return false;
        if (e.type == SDL_MOUSEBUTTONDOWN) {
          mouseDown_ = true;
          event.type = Type::PointerDown;
        } else {
          if (!mouseDown_) return false;
          mouseDown_ = false;
          event.type = Type::PointerUp;
        }
        event.pointer = kMousePointer;
        toScreen(e.button.x, e.button.y, event);
        return true;
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID || !mouseDown_) return false;
        event.type = Type::PointerMove;
        event.pointer = kMousePointer;
        toScreen(e.motion.x, e.motion.y, event);
        return true;
      case SDL_MOUSEWHEEL:
        if (e.wheel.which == SDL_TOUCH_MOUSEID || (e.wheel.preciseX == 0 && e.wheel.preciseY == 0)) return false;
        event.type = Type::Wheel;
        event.pointer = kMousePointer;
        event.wheelX = e.wheel.preciseX;
        event.wheelY = e.wheel.preciseY;
        toScreen(e.wheel.mouseX, e.wheel.mouseY, event);
        return true;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        event.type = e.type == SDL_FINGERDOWN   ? Type::PointerDown
                     : e.type == SDL_FINGERUP ? Type::PointerUp
                                              : Type::PointerMove;
        event.pointer = static_cast<int64_t>(e.tfinger.fingerId);
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        toScreen(e.tfinger.x * w, e.tfinger.y * h, event);
        return true;
      }
      case SDL_TEXTINPUT:
        event.type = Type::TextInput;
        event.text = e.text.text;
        return true;
      case SDL_KEYDOWN:
        if (e.key.keysym.sym == SDLK_BACKSPACE) {
          event.type = Type::Backspace;
          return true;
        }
        if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) {
          event.type = Type::Return;
          return true;
        }
        return false;
      default:
        return false;
    }
  }

  static constexpr int64_t kMousePointer = -1;

  SDL_Window* window_;
  bool vsync_ = true;
  bool mouseDown_ = false;
  GLuint texture_ = 0;
  SDL_GLContext textureContext_ = nullptr;
  int32_t textureWidth_ = 0;
  int32_t textureHeight_ = 0;
};

void DesktopWindow::present(int32_t width, int32_t height) {
  presentedWidth_ = width;
  presentedHeight_ = height;
  presented_ = true;
  if (width <= 0 || height <= 0) return;

  // Everything changed here goes back as it was.
  GLint framebuffer = 0, boundTexture = 0, envMode = 0, viewport[4] = {};
  GLfloat clearColor[4] = {}, color[4] = {};
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &framebuffer);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
  glGetFloatv(GL_CURRENT_COLOR, color);
  const GLenum capabilities[] = {GL_TEXTURE_2D, GL_BLEND, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_ALPHA_TEST};
  GLboolean enabled[std::size(capabilities)];
  for (size_t i = 0; i < std::size(capabilities); ++i) enabled[i] = glIsEnabled(capabilities[i]);

  // The frame into a texture of the current context.
  SDL_GLContext context = SDL_GL_GetCurrentContext();
  if (context != textureContext_) {
    texture_ = 0;
    textureContext_ = context;
  }
  if (!texture_) {
    glGenTextures(1, &texture_);
    textureWidth_ = textureHeight_ = 0;
  }
  glBindTexture(GL_TEXTURE_2D, texture_);
  if (textureWidth_ != width || textureHeight_ != height) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    textureWidth_ = width;
    textureHeight_ = height;
  }
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);

  // Scaled to fit the window's drawable.
  int drawableWidth = 0, drawableHeight = 0;
  SDL_GL_GetDrawableSize(window_, &drawableWidth, &drawableHeight);
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
  glViewport(0, 0, drawableWidth, drawableHeight);
  for (GLenum capability : capabilities) glDisable(capability);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glColor4f(1, 1, 1, 1);
  const GLint crop[4] = {0, 0, width, height};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, crop);
  double x, y, w, h;
  letterbox(drawableWidth, drawableHeight, x, y, w, h);
  glDrawTexiOES(static_cast<GLint>(std::lround(x)), static_cast<GLint>(std::lround(y)), 0,
                static_cast<GLint>(std::lround(w)), static_cast<GLint>(std::lround(h)));
  SDL_GL_SwapWindow(window_);
  frameFence_.frameSubmitted();

  glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(framebuffer));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  for (size_t i = 0; i < std::size(capabilities); ++i) {
    if (enabled[i]) glEnable(capabilities[i]);
    else glDisable(capabilities[i]);
  }
  glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
  glColor4f(color[0], color[1], color[2], color[3]);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundTexture));
}

}  // namespace

bool GLWindow::desktopLibraryAvailable() { return loadSDL(); }

std::unique_ptr<GLWindow> GLWindow::openDesktop(const std::string& title, int32_t pixelWidth, int32_t pixelHeight) {
  if (pixelWidth <= 0 || pixelHeight <= 0) {
    os::log("GLWindow: invalid screen size %dx%d", pixelWidth, pixelHeight);
    return nullptr;
  }
  if (!loadSDL()) return nullptr;
  // OpenGL ES through EGL on X11 as on Wayland.
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    os::log("GLWindow: no display: %s", SDL_GetError());
    return nullptr;
  }
  // Without a display SDL falls back on drivers that show nothing; a window nobody sees is no window, unless such a
  // driver was asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      !SDL_getenv("SDL_VIDEODRIVER")) {
    os::log("GLWindow: no display (only the %s video driver is available)", driver);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return nullptr;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

  // The device's pixels one to one when they fit, else scaled down into nine tenths of the usable desktop.
  double width = pixelWidth, height = pixelHeight;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    double scale = std::min({1.0, usable.w * 0.9 / width, usable.h * 0.9 / height});
    width *= scale;
    height *= scale;
  }
  SDL_Window* window =
      SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, static_cast<int>(width),
                       static_cast<int>(height), SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) {
    os::log("GLWindow: cannot open a window: %s", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return nullptr;
  }
  auto desktop = std::make_unique<DesktopWindow>(window, pixelWidth, pixelHeight);
  // Proves that OpenGL ES 1.1 is there before anyone relies on it.
  if (!desktop->createContext(nullptr)) return nullptr;
  return desktop;
}

}  // namespace os
