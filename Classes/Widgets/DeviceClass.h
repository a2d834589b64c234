#pragma once
// The device classes that the play screens choose images, sizes and positions by, tested in this order: tablet
// (pad idiom), tall phone (812 points high), 568-point phone, other phone (480 points).

#include <cfloat>
#include <cmath>

#include "os/foundation/Device.h"

enum class DeviceClass { Tablet = 0, Tall = 1, Phone568 = 2, Phone = 3 };

inline DeviceClass deviceClass() {
  os::DeviceProfile device = os::currentDeviceProfile();
  if (device.isPad()) return DeviceClass::Tablet;
  if (std::fabs(device.screenHeight - 812) < DBL_EPSILON) return DeviceClass::Tall;
  if (std::fabs(device.screenHeight - 568) < DBL_EPSILON) return DeviceClass::Phone568;
  return DeviceClass::Phone;
}

// One value per device class, in the class order.
template <class T>
T byDevice(DeviceClass c, T tablet, T tall, T phone568, T phone) {
  switch (c) {
    case DeviceClass::Tablet:
      return tablet;
    case DeviceClass::Tall:
      return tall;
    case DeviceClass::Phone568:
      return phone568;
    case DeviceClass::Phone:
      break;
  }
  return phone;
}

template <class T>
T byDevice(T tablet, T tall, T phone568, T phone) {
  return byDevice(deviceClass(), tablet, tall, phone568, phone);
}
