#pragma once
// The simulated devices: what kind of device the game believes it runs on, its screen in points and its scale.
// The current profile is chosen at start (--device) and read by resource lookup, the window and the game.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os {

enum class UserInterfaceIdiom : int32_t { Phone = 0, Pad = 1 };

struct DeviceProfile {
  std::string name;
  UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
  double screenWidth = 0;   // points, portrait
  double screenHeight = 0;  // points, portrait
  double screenScale = 1;   // pixels per point of the screen
  std::string systemVersion;

  bool isPad() const { return idiom == UserInterfaceIdiom::Pad; }
  double pixelWidth() const { return screenWidth * screenScale; }
  double pixelHeight() const { return screenHeight * screenScale; }
};

// iphone, iphone-retina, iphone5, iphonex, ipad, ipad-retina, in that order.
const std::vector<DeviceProfile>& deviceProfiles();
// The profile of that name, or nullptr.
const DeviceProfile* findDeviceProfile(std::string_view name);
inline constexpr const char* kDefaultDeviceProfile = "iphone5";

// The current profile's system version ("12.4" on every profile) read as a 32-bit float and widened, as the
// platform's version checks read it.
double systemVersionValue();

// A copy of the current profile (iphone5 until another is set); safe to call from any thread.
DeviceProfile currentDeviceProfile();
// Answers false (and changes nothing) for an unknown name.
bool setCurrentDeviceProfile(std::string_view name);
void setCurrentDeviceProfile(const DeviceProfile& profile);

}  // namespace os
