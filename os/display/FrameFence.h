#pragma once
// Keeps at most one frame in the GL driver's queue. A software renderer takes the frame's commands at once and
// draws them on threads of its own; when those threads get less of the machine than the game's, frames queue up,
// each holding its draw data. At each present the frame before the one just submitted must have been drawn: the
// game draws its next frame while one is still being drawn, never more.
//
// Every context the game makes is an EGL one (headless on the surfaceless platform; the window through SDL, which
// is told to use EGL on X11 too), so the present sets an EGL fence after each frame and waits for the one before.
// The wait is bounded: a frame the driver has not drawn after kFrameWaitLimit is let go (logged), so a stuck driver
// slows the game but does not hang it. Where a context has no fences (a driver without EGL_KHR_fence_sync, or no
// EGL context current), the present waits for its own frame with a finish instead.

#include <cstdint>

namespace os {

class FrameFence {
 public:
  enum class Mode { None, Fence, Finish };

  // The EGL calls the fence makes: the driver's, or stand-ins of a test.
  struct Calls {
    // The display of the current context when it offers fences, else null.
    void* (*fencingDisplay)();
    // A fence after the commands so far, or null.
    void* (*create)(void* display);
    // Waits for a fence at most that long: true once it is signalled, false when the time ran out or the wait failed.
    bool (*wait)(void* display, void* sync, uint64_t nanoseconds);
    void (*destroy)(void* display, void* sync);
  };
  // The longest a present waits for the frame before it.
  static constexpr uint64_t kFrameWaitLimitNanoseconds = 2'000'000'000;

  FrameFence();
  explicit FrameFence(const Calls& calls) : calls_(calls) {}
  ~FrameFence();
  FrameFence(const FrameFence&) = delete;
  FrameFence& operator=(const FrameFence&) = delete;

  // After a frame's last command, with its context current on the calling thread: waits for the frame before it,
  // then marks this one.
  void frameSubmitted();

  // How the last frame was held back (None before the first).
  Mode mode() const { return mode_; }
  // Whether a frame is still marked as in flight.
  bool framePending() const { return sync_ != nullptr; }
  // How many times the frame before was let go undrawn when the wait ran out.
  uint64_t waitsTimedOut() const { return waitsTimedOut_; }

 private:
  void release();

  Calls calls_;
  Mode mode_ = Mode::None;
  void* display_ = nullptr;  // EGLDisplay of the pending fence
  void* sync_ = nullptr;     // EGLSyncKHR
  uint64_t waitsTimedOut_ = 0;
  double lastTimeoutLogged_ = -1;
};

}  // namespace os
