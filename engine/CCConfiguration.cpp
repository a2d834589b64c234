/*
 * Reads graphics limits and extension support once from the current GL context and keeps them in a
 * process-wide singleton. The constructor registers the instance, and init fills its fields from
 * the packed system version, the driver's extension string and integer queries. The accessors then
 * only return stored values. purgeSharedConfiguration drops the instance, so the next request
 * reads everything again.
 */
#include "engine/CCConfiguration.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>

#include "os/foundation/Assert.h"
#include "os/foundation/Device.h"
#include "os/foundation/Log.h"
#include "os/foundation/Value.h"

namespace {
CCConfiguration* sharedInstance = nullptr;
}

CCConfiguration* CCConfiguration::sharedConfiguration() {
  // The constructor stores the instance in sharedInstance itself, so the local is not needed once
  // init has run.
  if (!sharedInstance) {
    CCConfiguration* configuration = new CCConfiguration();
    configuration->init();
  }
  return sharedInstance;
}

void CCConfiguration::purgeSharedConfiguration() {
  // The pointer is cleared before release, so the destructor finds nothing of its own to clear.
  CCConfiguration* configuration = sharedInstance;
  sharedInstance = nullptr;
  if (configuration) configuration->release();
}

CCConfiguration::CCConfiguration() {
  CCAssert(sharedInstance == nullptr, "Attempted to allocate a second instance of a singleton.");
  sharedInstance = this;
}

CCConfiguration::~CCConfiguration() {
  if (sharedInstance == this) sharedInstance = nullptr;
}

uint32_t CCConfiguration::packVersion(const std::string& version) {
  uint32_t packed = 0;
  // Each part fills the next byte down from the top: "4.2.1" packs to 4 << 24 + 2 << 16 + 1 << 8.
  // After four parts the multiplier reaches 0 and any further parts are ignored.
  uint32_t multiplier = 1u << 24;
  size_t start = 0;
  while (start <= version.size() && multiplier) {
    size_t dot = version.find('.', start);
    std::string part = version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    packed += static_cast<uint32_t>(os::intValueOfText(part)) * multiplier;
    multiplier >>= 8;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return packed;
}

bool CCConfiguration::init() {
  OSVersion_ = packVersion(os::currentDeviceProfile().systemVersion);

  const GLubyte* extensions = glGetString(GL_EXTENSIONS);
  glExtensions_ = extensions ? reinterpret_cast<const char*>(extensions) : "";

  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
  glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &maxModelviewStackDepth_);
  maxSamplesAllowed_ = 0;
  // Asked only of drivers that have multisample framebuffers; others would answer with an error.
  if (OSVersion_ >= (4u << 24) && checkForGLExtension("GL_APPLE_framebuffer_multisample")) {
    glGetIntegerv(GL_MAX_SAMPLES_APPLE, &maxSamplesAllowed_);
  }

  supportsPVRTC_ = checkForGLExtension("GL_IMG_texture_compression_pvrtc");
  // Mesa reports the same abilities under the OES/EXT names.
  supportsNPOT_ = checkForGLExtension("GL_APPLE_texture_2D_limited_npot") ||
                  checkForGLExtension("GL_OES_texture_npot") || checkForGLExtension("GL_IMG_texture_npot");
  supportsBGRA8888_ = checkForGLExtension("GL_IMG_texture_format_BGRA8888") ||
                      checkForGLExtension("GL_APPLE_texture_format_BGRA8888") ||
                      checkForGLExtension("GL_EXT_texture_format_BGRA8888");
  supportsDiscardFramebuffer_ = checkForGLExtension("GL_EXT_discard_framebuffer");

  // An error left by the queries above is logged, and init still succeeds.
  GLenum error = glGetError();
  if (error) os::log("OpenGL error 0x%04X in %s\n", error, "-[CCConfiguration init]");
  return true;
}

bool CCConfiguration::checkForGLExtension(const std::string& name) const {
  size_t start = 0;
  // Compares whole space-separated names, so a name that is only the start of a longer extension
  // does not match.
  while (start <= glExtensions_.size()) {
    size_t space = glExtensions_.find(' ', start);
    size_t end = space == std::string::npos ? glExtensions_.size() : space;
    if (glExtensions_.compare(start, end - start, name) == 0) return true;
    if (space == std::string::npos) break;
    start = space + 1;
  }
  return false;
}
