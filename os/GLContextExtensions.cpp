// Framebuffer-object and mipmap entry points of OpenGL ES 1.1 (OES extensions). The ES 1 library exports only the
// core functions; these forward to the driver's own, looked up through EGL on first use. Include <GLES/glext.h>
// with GL_GLEXT_PROTOTYPES defined to call them by their usual names. A function the driver lacks logs once and
// does nothing (answering 0).
//
// The definitions are weak: a fuller set of forwarders elsewhere in the program takes their place.

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <atomic>

#include "os/Log.h"

namespace {

template <class Fn>
Fn driverFunction(const char* name, std::atomic<void*>& slot, std::atomic<bool>& reported) {
  void* fn = slot.load(std::memory_order_acquire);
  if (!fn) {
    fn = reinterpret_cast<void*>(eglGetProcAddress(name));
    if (fn) {
      slot.store(fn, std::memory_order_release);
    } else if (!reported.exchange(true)) {
      os::log("OpenGL ES: the driver has no %s", name);
    }
  }
  return reinterpret_cast<Fn>(fn);
}

}  // namespace

#define OS_GL_WEAK_FORWARD(ret, name, params, args, fallback)    \
  extern "C" __attribute__((weak)) GL_API ret GL_APIENTRY name params { \
    static std::atomic<void*> slot{nullptr};                    \
    static std::atomic<bool> reported{false};                   \
    using Fn = ret(GL_APIENTRYP) params;                        \
    Fn fn = driverFunction<Fn>(#name, slot, reported);          \
    if (!fn) return fallback;                                   \
    return fn args;                                             \
  }

OS_GL_WEAK_FORWARD(void, glBindFramebufferOES, (GLenum target, GLuint framebuffer), (target, framebuffer), void())
OS_GL_WEAK_FORWARD(void, glDeleteFramebuffersOES, (GLsizei n, const GLuint* framebuffers), (n, framebuffers),
                   void())
OS_GL_WEAK_FORWARD(void, glGenFramebuffersOES, (GLsizei n, GLuint* framebuffers), (n, framebuffers), void())
OS_GL_WEAK_FORWARD(GLenum, glCheckFramebufferStatusOES, (GLenum target), (target), GLenum(0))
OS_GL_WEAK_FORWARD(void, glFramebufferTexture2DOES,
                   (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level),
                   (target, attachment, textarget, texture, level), void())
OS_GL_WEAK_FORWARD(void, glGenerateMipmapOES, (GLenum target), (target), void())
