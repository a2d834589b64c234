/*
 * Connects FrameFence to the driver's EGL fence calls. The three KHR fence entry points are looked
 * up once per process, and a display's fence support is asked once per thread and display. Four
 * thin wrappers become the default Calls. frameSubmitted waits, with a bounded wait, on the fence
 * of the frame before, lets it go, and sets a new fence for the frame just submitted. Where no
 * fencing display or no fence can be had, it finishes the frame with glFinish and holds no fence.
 */
#include "os/display/FrameFence.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>

#include <chrono>
#include <cstring>

#include "os/foundation/Log.h"

namespace os {

namespace {

struct FenceFunctions {
  PFNEGLCREATESYNCKHRPROC create = nullptr;
  PFNEGLCLIENTWAITSYNCKHRPROC wait = nullptr;
  PFNEGLDESTROYSYNCKHRPROC destroy = nullptr;
};

const FenceFunctions& fenceFunctions() {
  static const FenceFunctions functions = [] {
    FenceFunctions f;
    f.create = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
    f.wait = reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(eglGetProcAddress("eglClientWaitSyncKHR"));
    f.destroy = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
    // A table with only some of the entry points is cleared whole, so a non-null create means all
    // three can be called.
    if (!f.create || !f.wait || !f.destroy) f = FenceFunctions{};
    return f;
  }();
  return functions;
}

// Asked once a display (the game draws on one).
bool displayHasFences(EGLDisplay display) {
  // The cache is per thread and holds only the last display asked; a different display reads the
  // extension string again.
  thread_local EGLDisplay asked = EGL_NO_DISPLAY;
  thread_local bool answer = false;
  if (display != asked) {
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    answer = extensions && std::strstr(extensions, "EGL_KHR_fence_sync") && fenceFunctions().create;
    asked = display;
  }
  return answer;
}

void* eglFencingDisplay() {
  EGLDisplay display = eglGetCurrentContext() != EGL_NO_CONTEXT ? eglGetCurrentDisplay() : EGL_NO_DISPLAY;
  return display != EGL_NO_DISPLAY && displayHasFences(display) ? display : nullptr;
}

void* eglCreateFence(void* display) {
  EGLSyncKHR sync = fenceFunctions().create(static_cast<EGLDisplay>(display), EGL_SYNC_FENCE_KHR, nullptr);
  return sync == EGL_NO_SYNC_KHR ? nullptr : sync;
}

bool eglWaitFence(void* display, void* sync, uint64_t nanoseconds) {
  EGLint status = fenceFunctions().wait(static_cast<EGLDisplay>(display), static_cast<EGLSyncKHR>(sync),
                                        EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, nanoseconds);
  return status == EGL_CONDITION_SATISFIED_KHR;
}

void eglDestroyFence(void* display, void* sync) {
  fenceFunctions().destroy(static_cast<EGLDisplay>(display), static_cast<EGLSyncKHR>(sync));
}

double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

FrameFence::FrameFence() : calls_{eglFencingDisplay, eglCreateFence, eglWaitFence, eglDestroyFence} {}

FrameFence::~FrameFence() { release(); }

void FrameFence::release() {
  if (sync_) calls_.destroy(display_, sync_);
  sync_ = nullptr;
  display_ = nullptr;
}

void FrameFence::frameSubmitted() {
  void* display = calls_.fencingDisplay();
  if (!display) {
    // Without a fencing display, a fence left from an earlier frame is dropped without a wait, and
    // this frame is finished here instead.
    release();
    glFinish();
    mode_ = Mode::Finish;
    return;
  }
  // sync_ is the frame before's fence, and it is waited on with display_, the display it was made
  // on, not the current one.
  if (sync_) {
    if (!calls_.wait(display_, sync_, kFrameWaitLimitNanoseconds)) {
      // Logged at most once a minute, with how often it happened in all.
      ++waitsTimedOut_;
      double now = secondsNow();
      // lastTimeoutLogged_ starts at -1, so the first timeout is logged at once; later ones within
      // 60 s of it are only counted.
      if (lastTimeoutLogged_ < 0 || now - lastTimeoutLogged_ >= 60) {
        lastTimeoutLogged_ = now;
        os::log("FrameFence: the frame before was not drawn within %.0f s; going on without it (%llu times so far)",
                kFrameWaitLimitNanoseconds / 1e9, static_cast<unsigned long long>(waitsTimedOut_));
      }
    }
    release();
  }
  void* sync = calls_.create(display);
  if (!sync) {
    glFinish();
    mode_ = Mode::Finish;
    return;
  }
  // The fence goes to the driver with the frame's commands.
  glFlush();
  display_ = display;
  sync_ = sync;
  mode_ = Mode::Fence;
}

}  // namespace os
