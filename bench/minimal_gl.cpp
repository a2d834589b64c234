// The least a drawing program costs on this machine: the baseline that the game's launch and memory are measured
// against. It creates the same surfaceless EGL display, OpenGL ES 1 context and pbuffer as the game's headless
// window (640 x 1136, the default phone's pixels), uploads one 64 x 64 texture, draws it on one quad, reads one
// pixel back and ends. It links to EGL and GLES only.
//
//   build/bench/minimal_gl          draw, read, end (status 0 when the pixel is the texture's)
//   build/bench/minimal_gl --rss    also print the resident size after the pixel is read, "rss_kib N"
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long residentKiB() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(status);
  return kib;
}

int fail(const char* what) {
  std::fprintf(stderr, "minimal_gl: %s failed (EGL error 0x%04X)\n", what, eglGetError());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool printRss = argc > 1 && std::strcmp(argv[1], "--rss") == 0;
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay display = getPlatformDisplay
                           ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                           : EGL_NO_DISPLAY;
  if (display == EGL_NO_DISPLAY) return fail("eglGetPlatformDisplayEXT");
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return fail("eglInitialize");
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
                                     EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                                     EGL_BLUE_SIZE,    8,               EGL_ALPHA_SIZE,      0,
                                     EGL_DEPTH_SIZE,   0,               EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1) return fail("eglChooseConfig");
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail("eglBindAPI");
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) return fail("eglCreateContext");
  const EGLint surfaceAttributes[] = {EGL_WIDTH, 640, EGL_HEIGHT, 1136, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
  if (surface == EGL_NO_SURFACE) return fail("eglCreatePbufferSurface");
  if (!eglMakeCurrent(display, surface, surface, context)) return fail("eglMakeCurrent");

  // One texture, all of one colour, on a quad over the whole surface.
  static unsigned char texels[64 * 64 * 4];
  for (size_t i = 0; i < sizeof texels; i += 4) {
    texels[i] = 200;
    texels[i + 1] = 100;
    texels[i + 2] = 50;
    texels[i + 3] = 255;
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glViewport(0, 0, 640, 1136);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrthof(0, 1, 0, 1, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_TEXTURE_2D);
  const GLfloat vertices[] = {0, 0, 1, 0, 0, 1, 1, 1};
  const GLfloat coordinates[] = {0, 0, 1, 0, 0, 1, 1, 1};
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, vertices);
  glTexCoordPointer(2, GL_FLOAT, 0, coordinates);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  unsigned char pixel[4] = {};
  glReadPixels(320, 568, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  if (printRss) std::printf("rss_kib %ld\n", residentKiB());

  glDeleteTextures(1, &texture);
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroySurface(display, surface);
  eglDestroyContext(display, context);
  eglTerminate(display);
  bool drawn = pixel[0] == 200 && pixel[1] == 100 && pixel[2] == 50;
  if (!drawn) std::fprintf(stderr, "minimal_gl: read %d %d %d, not the texture's colour\n", pixel[0], pixel[1], pixel[2]);
  return drawn ? 0 : 1;
}
