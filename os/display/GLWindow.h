#pragma once
// Where the engine's frames go: a desktop window (SDL2) showing the device's screen scaled to fit, or an
// off-screen surface for headless runs. The engine draws each frame into a framebuffer of its own at the device's
// pixel size; present() shows that framebuffer's contents. Drawing contexts are OpenGL ES 1.1 and belong to the
// window they were made for.
//
//   auto window = os::GLWindow::openHeadless(640, 1136);
//   os::GLWindow::setMain(window.get());
//   auto context = window->createContext(nullptr);   // current on this thread
//   ... bind a framebuffer of 640 x 1136, draw ...
//   window->present(640, 1136);
//   os::PixelImage shot = window->readFrame();

#include <cstdint>
#include <memory>
#include <string>

#include "os/display/FrameFence.h"
#include "os/display/GLContext.h"
#include "os/foundation/Geometry.h"

namespace os {

// What the window reports between frames. Pointer positions are fractions of the shown device screen, origin at
// the top left (0..1 inside the screen; the letterbox bands around it give values outside).
struct WindowEvent {
  enum class Type {
    Quit,          // the window was closed or the process was asked to end
    FocusGained,   // the window takes keyboard and pointer input
    FocusLost,
    Minimized,     // hidden or iconified
    Restored,      // shown again
    LowMemory,
    PointerDown,   // a mouse button or a finger
    PointerMove,
    PointerUp,
    PointerCancel,
    TextInput,     // typed text (UTF-8 in `text`)
    Backspace,     // the keyboard's delete-backward key
    Return,        // the keyboard's return key
    Wheel,         // the mouse wheel or a touchpad's scrolling, at the pointer (x, y)
  };
  Type type = Type::Quit;
  int64_t pointer = 0;  // which mouse or finger
  double x = 0;
  double y = 0;
  std::string text;
  // Wheel: how far, in the wheel's notches (a touchpad gives fractions of one): positive to the right and away from
  // the user, as the desktop reports them (its "natural scrolling" setting already applied).
  double wheelX = 0;
  double wheelY = 0;
};

class GLWindow {
 public:
  // A drawing context of this window.
  class Context {
   public:
    virtual ~Context() = default;
    virtual bool makeCurrent() = 0;
    virtual bool isCurrent() const = 0;
    // Releases the calling thread's current context when it is this one.
    virtual void clearCurrent() = 0;
  };

  // A desktop window of about the device's shape showing a screen of pixelWidth x pixelHeight. Answers nullptr and
  // logs why when there is no display, no SDL2 or no OpenGL ES 1.1.
  static std::unique_ptr<GLWindow> openDesktop(const std::string& title, int32_t pixelWidth, int32_t pixelHeight);
  // An off-screen stand-in of the given screen size.
  static std::unique_ptr<GLWindow> openHeadless(int32_t pixelWidth, int32_t pixelHeight);

  // Whether the desktop window's library (SDL2) is there: loaded at the first call, which logs why not. A headless
  // run never needs it.
  static bool desktopLibraryAvailable();

  // The window the GL view draws into; nullptr when none was set. The caller keeps it alive while it is set.
  static GLWindow* main();
  static void setMain(GLWindow* window);

  // The address of an OpenGL ES extension function, or nullptr.
  static void* procAddress(const char* name);

  virtual ~GLWindow() = default;

  virtual bool isHeadless() const = 0;
  int32_t pixelWidth() const { return pixelWidth_; }
  int32_t pixelHeight() const { return pixelHeight_; }

  // A new OpenGL ES 1.1 context, current on the calling thread; it shares textures and buffers with `share` when
  // one is given. nullptr (logged) when it cannot be made or made current.
  virtual std::unique_ptr<Context> createContext(Context* share) = 0;

  // Shows the width x height pixels at the lower left of the framebuffer bound now; the GL state is left as found.
  // The desktop window waits for the display's vertical blank when vsync is on.
  virtual void present(int32_t width, int32_t height) = 0;
  // Whether present() ran since the last call (the frame loop paces itself by it).
  bool takePresented() {
    bool presented = presented_;
    presented_ = false;
    return presented;
  }
  // How presents hold the game back (at most one frame in the driver's queue).
  const FrameFence& frameFence() const { return frameFence_; }
  // The last presented frame, read back from the framebuffer bound now (the frame's own between frames), rows
  // top-down. Empty before the first present.
  PixelImage readFrame() const;

  virtual void setVsync(bool on) { (void)on; }
  // Brings the window to the front (a desktop notification was chosen); nothing off-screen.
  virtual void raise() {}
  // Takes the window off the screen at once (the game is ending: whatever its end still does, the player sees the
  // close done); nothing off-screen.
  virtual void hide() {}
  // Whether the desktop may blank the screen or start its screen saver (the phone's idle timer); nothing
  // off-screen.
  virtual void setScreenSaverEnabled(bool on) { (void)on; }
  // The display's refresh rate in Hz (60 when unknown or headless).
  virtual double refreshRate() const { return 60; }

  // The next pending event, without waiting; false when there is none.
  virtual bool pollEvent(WindowEvent& event) {
    (void)event;
    return false;
  }
  // Whether a close of the window (or the system's request to quit) waits among its events, the events left where
  // they are for the loop to take: for long work on the main thread between two turns of the loop. Main thread.
  virtual bool closeWaiting() { return false; }
  // Waits up to `seconds` for an event; false when none came.
  virtual bool waitEvent(WindowEvent& event, double seconds) {
    (void)event;
    (void)seconds;
    return false;
  }

 protected:
  GLWindow(int32_t pixelWidth, int32_t pixelHeight) : pixelWidth_(pixelWidth), pixelHeight_(pixelHeight) {}

  int32_t pixelWidth_;
  int32_t pixelHeight_;
  int32_t presentedWidth_ = 0;
  int32_t presentedHeight_ = 0;
  bool presented_ = false;
  // Every present ends with it: at most one frame in the driver's queue.
  FrameFence frameFence_;
};

}  // namespace os
