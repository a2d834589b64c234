#pragma once
// What the texture code asks of the device: the largest texture side, whether textures with sides that are not
// powers of two can be sampled, whether BGRA8888 and PVRTC data can be uploaded, and the system version packed as
// major << 24 | minor << 16 | patch << 8. The device configuration (CCConfiguration) answers, unless a test has
// set other answers.

#include <cstdint>

struct ccTextureDeviceConfiguration {
  int32_t maxTextureSize = 0;
  bool supportsNPOT = false;
  bool supportsBGRA8888 = false;
  bool supportsPVRTC = false;
  uint32_t OSVersion = 0;
};

// The device configuration's answers (made on first use, with a GL context current), or the override. Safe to
// call from the texture loader's thread once the configuration exists.
ccTextureDeviceConfiguration ccTextureDevice();
// Replaces the answers until called again with nullptr (tests).
void ccSetTextureDeviceOverride(const ccTextureDeviceConfiguration* configuration);
