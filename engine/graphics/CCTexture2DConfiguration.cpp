/*
 * Supplies the texture code with the device's limits: the override when one is set, otherwise a
 * fresh read of the shared configuration on every call. One mutex guards the override and each
 * read, so the main thread and the texture loader's thread each see a whole value.
 */
#include "engine/graphics/CCTexture2DConfiguration.h"

#include <mutex>
#include <optional>

#include "engine/CCConfiguration.h"

namespace {

std::mutex& configurationMutex() {
  static std::mutex m;
  return m;
}
std::optional<ccTextureDeviceConfiguration> override_;

}  // namespace

ccTextureDeviceConfiguration ccTextureDevice() {
  std::lock_guard<std::mutex> lock(configurationMutex());
  if (override_) return *override_;
  const CCConfiguration* device = CCConfiguration::sharedConfiguration();
  ccTextureDeviceConfiguration c;
  c.maxTextureSize = device->maxTextureSize();
  c.supportsNPOT = device->supportsNPOT();
  c.supportsBGRA8888 = device->supportsBGRA8888();
  c.supportsPVRTC = device->supportsPVRTC();
  c.OSVersion = device->OSVersion();
  return c;
}

void ccSetTextureDeviceOverride(const ccTextureDeviceConfiguration* configuration) {
  std::lock_guard<std::mutex> lock(configurationMutex());
  // A null configuration clears the override, so later reads go back to the device.
  if (configuration) {
    override_ = *configuration;
  } else {
    override_.reset();
  }
}
