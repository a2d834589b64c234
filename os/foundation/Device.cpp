/*
 * Keeps the fixed list of simulated devices and the one the game runs as. The current profile
 * starts as a copy of the default's entry in the list. Every read and change of it goes through
 * one mutex, and a read hands back a copy, so no caller keeps a reference that a later change
 * could alter.
 */
#include "os/foundation/Device.h"

#include "os/foundation/Value.h"

#include <mutex>

namespace os {

namespace {

constexpr const char* kSystemVersion = "12.4";

std::mutex& deviceMutex() {
  static std::mutex m;
  return m;
}

DeviceProfile& current() {
  // The default's name must stay in the list: the lookup's answer is used here without a check.
  static DeviceProfile profile = *findDeviceProfile(kDefaultDeviceProfile);
  return profile;
}

}  // namespace

const std::vector<DeviceProfile>& deviceProfiles() {
  static const std::vector<DeviceProfile> profiles = {
      {"iphone", UserInterfaceIdiom::Phone, 320, 480, 1, kSystemVersion},
      {"iphone-retina", UserInterfaceIdiom::Phone, 320, 480, 2, kSystemVersion},
      {"iphone5", UserInterfaceIdiom::Phone, 320, 568, 2, kSystemVersion},
      {"iphonex", UserInterfaceIdiom::Phone, 375, 812, 3, kSystemVersion},
      {"ipad", UserInterfaceIdiom::Pad, 768, 1024, 1, kSystemVersion},
      {"ipad-retina", UserInterfaceIdiom::Pad, 768, 1024, 2, kSystemVersion},
  };
  return profiles;
}

const DeviceProfile* findDeviceProfile(std::string_view name) {
  for (const DeviceProfile& p : deviceProfiles())
    if (p.name == name) return &p;
  return nullptr;
}

DeviceProfile currentDeviceProfile() {
  std::lock_guard<std::mutex> lock(deviceMutex());
  return current();
}

bool setCurrentDeviceProfile(std::string_view name) {
  const DeviceProfile* profile = findDeviceProfile(name);
  if (!profile) return false;
  // The list is const once built, so only the copy into the current profile takes the lock.
  setCurrentDeviceProfile(*profile);
  return true;
}

void setCurrentDeviceProfile(const DeviceProfile& profile) {
  std::lock_guard<std::mutex> lock(deviceMutex());
  current() = profile;
}

double systemVersionValue() {
  // Reads from a copy taken under the lock, so a change made meanwhile cannot alter the text being
  // read.
  return static_cast<double>(floatValueOfText(currentDeviceProfile().systemVersion));
}

}  // namespace os
