#pragma once
// The device's graphics capabilities and system version, read once (with a GL context current) and answered for
// the rest of the process: the maximum texture size, the modelview stack depth, which texture formats and
// framebuffer operations the driver offers, and the packed system version.

#include <cstdint>
#include <string>

#include "os/foundation/Object.h"

class CCConfiguration : public os::Object {
 public:
  // Made on first use, which must happen with a GL context current (the GL view's set-up does it).
  static CCConfiguration* sharedConfiguration();
  // Releases the configuration; the next sharedConfiguration() reads everything afresh (tests).
  static void purgeSharedConfiguration();

  // Fails the singleton assertion when one exists.
  CCConfiguration();
  bool init();

  // Whether the driver's extension list names exactly this extension.
  bool checkForGLExtension(const std::string& name) const;

  int32_t maxTextureSize() const { return maxTextureSize_; }
  bool supportsPVRTC() const { return supportsPVRTC_; }
  int32_t maxModelviewStackDepth() const { return maxModelviewStackDepth_; }
  bool supportsNPOT() const { return supportsNPOT_; }
  bool supportsBGRA8888() const { return supportsBGRA8888_; }
  bool supportsDiscardFramebuffer() const { return supportsDiscardFramebuffer_; }
  // major << 24 + minor << 16 + patch << 8 (+ a fourth part).
  uint32_t OSVersion() const { return OSVersion_; }
  int32_t maxSamplesAllowed() const { return maxSamplesAllowed_; }

  // A dotted version text packed as OSVersion answers it.
  static uint32_t packVersion(const std::string& version);

 protected:
  ~CCConfiguration() override;

  int32_t maxTextureSize_ = 0;
  int32_t maxModelviewStackDepth_ = 0;
  bool supportsPVRTC_ = false;
  bool supportsNPOT_ = false;
  bool supportsBGRA8888_ = false;
  bool supportsDiscardFramebuffer_ = false;
  uint32_t OSVersion_ = 0;
  int32_t maxSamplesAllowed_ = 0;
  std::string glExtensions_;
};
