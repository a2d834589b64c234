#pragma once
// Keeps at most one frame in the GL driver's queue. A software renderer takes the frame's commands at once and
// draws them on threads of its own; when those threads get less of the machine than the game's, frames queue up,
// each holding its draw data. At each present the frame before the one just submitted must have been drawn: the
// game draws its next frame while one is still being drawn, never more.
//
// With an EGL context this waits on a fence set after each frame; with another (a desktop window through GLX) the
// present waits for the frame itself.

namespace os {

class FrameFence {
 public:
  enum class Mode { None, Fence, Finish };

  FrameFence() = default;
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

 private:
  void release();

  Mode mode_ = Mode::None;
  void* display_ = nullptr;  // EGLDisplay of the pending fence
  void* sync_ = nullptr;     // EGLSyncKHR
};

}  // namespace os
