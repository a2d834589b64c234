#include "engine/graphics/CCTexture2DConfiguration.h"

#include <GLES/gl.h>

#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "os/Device.h"

namespace {

std::mutex& configurationMutex() {
  static std::mutex m;
  return m;
}
std::optional<ccTextureDeviceConfiguration> override_;
std::optional<ccTextureDeviceConfiguration> device_;

bool hasExtension(const std::string& extensions, const char* name) {
  std::istringstream words(extensions);
  std::string word;
  while (words >> word) {
    if (word == name) return true;
  }
  return false;
}

uint32_t packedVersion(const std::string& text) {
  uint32_t version = 0;
  uint32_t multiplier = 1u << 24;
  std::istringstream parts(text);
  std::string part;
  while (multiplier > 0 && std::getline(parts, part, '.')) {
    version += static_cast<uint32_t>(std::strtoul(part.c_str(), nullptr, 10)) * multiplier;
    multiplier >>= 8;
  }
  return version;
}

// Reads the current context; nothing when no context is current (GL answers no maximum then).
std::optional<ccTextureDeviceConfiguration> readDevice() {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  const GLubyte* text = glGetString(GL_EXTENSIONS);
  if (maxSize <= 0 || !text) return std::nullopt;
  std::string extensions = reinterpret_cast<const char*>(text);
  ccTextureDeviceConfiguration c;
  c.maxTextureSize = maxSize;
  // The phone GPU's names, and the names desktop drivers (Mesa) report the same abilities under.
  c.supportsNPOT = hasExtension(extensions, "GL_APPLE_texture_2D_limited_npot") ||
                   hasExtension(extensions, "GL_OES_texture_npot") ||
                   hasExtension(extensions, "GL_IMG_texture_npot");
  c.supportsBGRA8888 = hasExtension(extensions, "GL_IMG_texture_format_BGRA8888") ||
                       hasExtension(extensions, "GL_APPLE_texture_format_BGRA8888") ||
                       hasExtension(extensions, "GL_EXT_texture_format_BGRA8888");
  c.supportsPVRTC = hasExtension(extensions, "GL_IMG_texture_compression_pvrtc");
  c.OSVersion = packedVersion(os::currentDeviceProfile().systemVersion);
  return c;
}

}  // namespace

ccTextureDeviceConfiguration ccTextureDevice() {
  std::lock_guard<std::mutex> lock(configurationMutex());
  if (override_) return *override_;
  if (!device_) device_ = readDevice();
  return device_ ? *device_ : ccTextureDeviceConfiguration{};
}

void ccSetTextureDeviceOverride(const ccTextureDeviceConfiguration* configuration) {
  std::lock_guard<std::mutex> lock(configurationMutex());
  if (configuration) {
    override_ = *configuration;
  } else {
    override_.reset();
  }
}
