#pragma once
// Values the audio engine shares between its classes.

#include <cstdint>

// Answered by the sound engine's play operations in place of an OpenAL source name.
constexpr uint32_t kCDSoundNotPlayed = 0x0FEEDBAB;  // engine disabled or not working, buffer not loaded, group off
constexpr uint32_t kCDNoSourceFree = 0x0FEEDFAC;    // no source of the group could be taken

// Broadcast notifications of the audio engine.
inline constexpr const char* kCDN_AudioManagerInitialised = "kCDN_AudioManagerInitialised";
inline constexpr const char* kCDN_BadAlContext = "kCDN_BadAlContext";
inline constexpr const char* kCDN_AsynchLoadComplete = "kCDN_AsynchLoadComplete";

// OpenAL buffer formats.
constexpr int32_t kCDFormatMono8 = 0x1100;
constexpr int32_t kCDFormatMono16 = 0x1101;
constexpr int32_t kCDFormatStereo8 = 0x1102;
constexpr int32_t kCDFormatStereo16 = 0x1103;
