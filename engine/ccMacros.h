#pragma once
// Process-wide values and small helpers shared by the engine's classes.

#include <cstdint>
#include <string>

#include "engine/support/CCContentScale.h"

namespace os {
class Object;
}

// Pixels per point, as a call.
inline double CC_CONTENT_SCALE_FACTOR() { return ccContentScaleFactor; }

// A selector timer with this repeat count fires until it is unscheduled: one below the largest 32-bit value.
inline constexpr uint32_t kCCRepeatForever = UINT32_MAX - 1;

// The tag of a node or action that carries none.
inline constexpr int64_t kCCNodeTagInvalid = -1;
inline constexpr int64_t kCCActionTagInvalid = -1;

// The unqualified class name of an object, as descriptions print it ("CCNode"); "nil" for null.
std::string ccClassName(const os::Object* object);
// The low 32 bits of an address, as descriptions print it with "%08X".
inline uint32_t ccAddress(const void* object) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object)); }

// Degrees to radians in 32-bit float: the factor is pi/180 rounded to a float.
inline constexpr float kCCDegreesToRadians = 0.017453292f;
inline float CC_DEGREES_TO_RADIANS(float degrees) { return degrees * kCCDegreesToRadians; }
