#include "os/display/FrameFence.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>

#include <cstring>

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
    if (!f.create || !f.wait || !f.destroy) f = FenceFunctions{};
    return f;
  }();
  return functions;
}

// Asked once a display (the game draws on one).
bool displayHasFences(EGLDisplay display) {
  thread_local EGLDisplay asked = EGL_NO_DISPLAY;
  thread_local bool answer = false;
  if (display != asked) {
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    answer = extensions && std::strstr(extensions, "EGL_KHR_fence_sync") && fenceFunctions().create;
    asked = display;
  }
  return answer;
}

}  // namespace

FrameFence::~FrameFence() { release(); }

void FrameFence::release() {
  if (sync_) fenceFunctions().destroy(static_cast<EGLDisplay>(display_), static_cast<EGLSyncKHR>(sync_));
  sync_ = nullptr;
  display_ = nullptr;
}

void FrameFence::frameSubmitted() {
  EGLDisplay display = eglGetCurrentContext() != EGL_NO_CONTEXT ? eglGetCurrentDisplay() : EGL_NO_DISPLAY;
  if (display == EGL_NO_DISPLAY || !displayHasFences(display)) {
    release();
    glFinish();
    mode_ = Mode::Finish;
    return;
  }
  const FenceFunctions& f = fenceFunctions();
  if (sync_) {
    f.wait(static_cast<EGLDisplay>(display_), static_cast<EGLSyncKHR>(sync_), EGL_SYNC_FLUSH_COMMANDS_BIT_KHR,
           EGL_FOREVER_KHR);
    release();
  }
  EGLSyncKHR sync = f.create(display, EGL_SYNC_FENCE_KHR, nullptr);
  if (sync == EGL_NO_SYNC_KHR) {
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
