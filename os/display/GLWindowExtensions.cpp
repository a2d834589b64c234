// Entry points of the OpenGL ES 1.1 extensions the engine uses (framebuffer objects, draw texture, discard,
// multisampling). The ES 1 library exports only core functions; these forward to the driver's functions, looked up
// on first use. Include <GLES/glext.h> with GL_GLEXT_PROTOTYPES defined to call them by their usual names. A
// function the driver lacks logs once and does nothing (answering 0).

#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <atomic>

#include "os/display/GLWindow.h"
#include "os/foundation/Log.h"

namespace {

// Answers the driver's function of this name, caching it in `slot` once found. While the driver
// lacks it, nothing is stored, so every call looks it up again, and `reported` keeps the log to
// one line per function.
template <class Fn>
Fn lookUp(const char* name, std::atomic<void*>& slot, std::atomic<bool>& reported) {
  // The acquire load pairs with the release store below. Two threads racing on the first call may
  // both look the name up and both store the answer.
  void* fn = slot.load(std::memory_order_acquire);
  if (!fn) {
    // Reached on every call until a lookup succeeds, not only on the first.
    fn = os::GLWindow::procAddress(name);
    if (fn) {
      slot.store(fn, std::memory_order_release);
    } else if (!reported.exchange(true)) {
      // exchange() sets the flag and answers its old value in one step, so only the first caller
      // across all threads logs.
      os::log("OpenGL ES: the driver has no %s", name);
    }
  }
  // A null `fn` casts to a null Fn, which the caller checks before calling.
  return reinterpret_cast<Fn>(fn);
}

}  // namespace

// Each expansion defines an exported C function with the extension's usual name, so callers link
// against it as if the ES 1 library had it. The static `slot` and `reported` are local to each
// function, so each entry point caches and reports on its own. `return void();` and `return fn
// args;` are both valid in a void function, which lets one macro serve void and non-void entry
// points.
#define OS_GL_FORWARD(ret, name, params, args, fallback)                                      \
  extern "C" GL_API ret GL_APIENTRY name params {                                             \
    static std::atomic<void*> slot{nullptr};                                                  \
    static std::atomic<bool> reported{false};                                                 \
    using Fn = ret(GL_APIENTRYP) params;                                                      \
    Fn fn = lookUp<Fn>(#name, slot, reported);                                               \
    if (!fn) return fallback;                                                                 \
    return fn args;                                                                           \
  }

// Fallbacks when the driver lacks a function: the query functions answer GL_FALSE,
// glCheckFramebufferStatusOES answers 0, which never equals GL_FRAMEBUFFER_COMPLETE_OES, and the
// rest do nothing.
OS_GL_FORWARD(GLboolean, glIsRenderbufferOES, (GLuint renderbuffer), (renderbuffer), GL_FALSE)
OS_GL_FORWARD(void, glBindRenderbufferOES, (GLenum target, GLuint renderbuffer), (target, renderbuffer), void())
OS_GL_FORWARD(void, glDeleteRenderbuffersOES, (GLsizei n, const GLuint* renderbuffers), (n, renderbuffers), void())
OS_GL_FORWARD(void, glGenRenderbuffersOES, (GLsizei n, GLuint* renderbuffers), (n, renderbuffers), void())
OS_GL_FORWARD(void, glRenderbufferStorageOES, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height),
              (target, internalformat, width, height), void())
OS_GL_FORWARD(void, glGetRenderbufferParameterivOES, (GLenum target, GLenum pname, GLint* params),
              (target, pname, params), void())
OS_GL_FORWARD(GLboolean, glIsFramebufferOES, (GLuint framebuffer), (framebuffer), GL_FALSE)
OS_GL_FORWARD(void, glBindFramebufferOES, (GLenum target, GLuint framebuffer), (target, framebuffer), void())
OS_GL_FORWARD(void, glDeleteFramebuffersOES, (GLsizei n, const GLuint* framebuffers), (n, framebuffers), void())
OS_GL_FORWARD(void, glGenFramebuffersOES, (GLsizei n, GLuint* framebuffers), (n, framebuffers), void())
OS_GL_FORWARD(GLenum, glCheckFramebufferStatusOES, (GLenum target), (target), GLenum(0))
OS_GL_FORWARD(void, glFramebufferRenderbufferOES,
              (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer),
              (target, attachment, renderbuffertarget, renderbuffer), void())
OS_GL_FORWARD(void, glFramebufferTexture2DOES,
              (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level),
              (target, attachment, textarget, texture, level), void())
OS_GL_FORWARD(void, glGetFramebufferAttachmentParameterivOES,
              (GLenum target, GLenum attachment, GLenum pname, GLint* params), (target, attachment, pname, params),
              void())
OS_GL_FORWARD(void, glGenerateMipmapOES, (GLenum target), (target), void())
OS_GL_FORWARD(void, glDrawTexiOES, (GLint x, GLint y, GLint z, GLint width, GLint height), (x, y, z, width, height),
              void())
OS_GL_FORWARD(void, glDiscardFramebufferEXT, (GLenum target, GLsizei numAttachments, const GLenum* attachments),
              (target, numAttachments, attachments), void())
OS_GL_FORWARD(void, glRenderbufferStorageMultisampleAPPLE,
              (GLenum target, GLsizei samples, GLenum internalformat, GLsizei width, GLsizei height),
              (target, samples, internalformat, width, height), void())
OS_GL_FORWARD(void, glResolveMultisampleFramebufferAPPLE, (void), (), void())
