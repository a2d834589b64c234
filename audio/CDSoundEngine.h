#pragma once
// The effects engine: one OpenAL device and context, up to 32 sources, a growable table of sound buffers addressed
// by small integer sound ids, and source groups that decide which source a new sound takes.
//
// OpenAL errors are never raised: operations record the code in lastErrorCode() and answer false, -1 or one of the
// marker values of CDConfig.h. With no audio device the engine is made all the same but does not function: loads
// answer false, plays kCDSoundNotPlayed, stops do nothing.

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "audio/CDAudioInterruptProtocol.h"
#include "audio/CDConfig.h"
#include "os/foundation/Object.h"

class CDBufferLoadRequest;
class CDSoundSource;

constexpr int32_t kCDMaxSources = 32;
constexpr int32_t kCDInitialBufferTotal = 64;
constexpr int32_t kCDBufferTotalIncrement = 16;

// Buffer states.
constexpr int32_t kCDBufferStateEmpty = 0;
constexpr int32_t kCDBufferStateLoaded = 1;
constexpr int32_t kCDBufferStateFailed = 2;

struct _bufferInfo {
  ALuint bufferId = 0;
  int32_t bufferState = kCDBufferStateEmpty;
  void* bufferData = nullptr;  // always null: the data goes to OpenAL and the loader frees it
  int32_t format = 0;
  int32_t sizeInBytes = 0;
  int32_t frequencyInHertz = 0;
};

struct _sourceInfo {
  bool usable = false;
  ALuint sourceId = 0;
  ALuint attachedBufferId = 0;
};

struct _sourceGroup {
  int32_t startIndex = 0;
  int32_t currentIndex = 0;
  int32_t totalSources = 0;
  bool off = false;
  bool nonInterruptible = false;
  // One word per slot: the source index shifted left by one, bit 0 set while a sound source object holds it.
  std::vector<int32_t> sourceStatuses;
};

class CDSoundEngine : public os::Object, public CDAudioInterruptProtocol {
 public:
  // Opens the device the engine plays on and fills the attributes its context is created with (none, or pairs
  // ending in 0). The default opens the default output device and asks for the mixer rate.
  using DeviceOpener = std::function<ALCdevice*(float mixerRate, std::vector<ALCint>& contextAttributes)>;
  // Installs the opener used by engines created afterwards; an empty one restores the default.
  static void setDeviceOpener(DeviceOpener opener);
  // Starts opening the default device, and a context on it for the mixer rate set by then, on a thread of its own
  // (loading the audio libraries and their drivers), for the first engine made with the default opener to take; a
  // context made for another rate than the engine asks for is dropped. Does nothing while another opener is
  // installed.
  static void openDefaultDeviceAhead();

  // The mixer rate of engines created afterwards.
  static void setMixerSampleRate(float sampleRate);

  // Closes an engine's device when the engine goes: destroys the engine's context and the long sounds' (either may
  // be nullptr), then closes the device. The audio library joins its mixer thread there, which a driver that paces
  // itself by the wall clock can hold up for as long as the date was set back: the closer runs on a thread of its
  // own, waited for at most `boundSeconds` (on a clock the date does not move). Past the bound it is left running,
  // logged, and closeAbandoned() answers true from then on; the process then ends without running the library's
  // own teardown. An empty closer restores the default (and forgets an abandoned close: tests).
  using DeviceCloser = std::function<void(ALCcontext* engineContext, ALCcontext* playersContext, ALCdevice* device)>;
  static constexpr double kDeviceCloseBoundSeconds = 5.0;
  static void setDeviceCloser(DeviceCloser closer, double boundSeconds = kDeviceCloseBoundSeconds);
  static bool closeAbandoned();

  bool init();

  void _testGetGain();
  void _generateSources();
  void _generateBuffers(int32_t startIndex, int32_t endIndex);
  bool _initOpenAL();

  uint32_t sourceGroupTotal() const { return static_cast<uint32_t>(_sourceGroupTotal); }
  void _freeSourceGroups();
  bool _redefineSourceGroups(const int32_t* definitions, uint32_t total);
  bool _setUpSourceGroups(const int32_t* definitions, uint32_t total);
  void defineSourceGroups(const int32_t* sourceGroupDefinitions, uint32_t total);
  void defineSourceGroups(const std::vector<int32_t>& sourceGroupDefinitions);

  bool unloadBuffer(int32_t soundId);
  void loadBuffersAsynchronously(const std::vector<os::Ref<CDBufferLoadRequest>>& loadRequests);
  bool _resizeBuffers(int32_t increment);
  bool loadBufferFromData(int32_t soundId, void* soundData, int32_t format, int32_t size, int32_t freq);
  bool loadBuffer(int32_t soundId, const std::string& filePath);
  bool validateBufferId(int32_t soundId);
  float bufferDurationInSeconds(int32_t soundId);
  int32_t bufferSizeInBytes(int32_t soundId);
  int32_t bufferFrequencyInHertz(int32_t soundId);

  float masterGain();
  void setMasterGain(float newGainValue);
  bool mute() override { return mute_; }
  void setMute(bool newMuteValue) override;
  bool enabled() override { return enabled_; }
  void setEnabled(bool enabledValue) override;

  void _lockSource(int32_t sourceIndex, bool lock);
  int32_t _getSourceIndexForSourceGroup(int32_t sourceGroupId);
  ALuint playSound(int32_t soundId, int32_t sourceGroupId, float pitch, float pan, float gain, bool loop);
  bool _soundSourceAttachToBuffer(CDSoundSource* soundSource, int32_t soundId);
  CDSoundSource* soundSourceForSound(int32_t soundId, int32_t sourceGroupId);
  void _soundSourcePreRelease(CDSoundSource* soundSource);

  void stopSourceGroup(int32_t sourceGroupId);
  void stopSound(ALuint sourceId);
  void stopAllSounds();
  void setSourceGroupNonInterruptible(int32_t sourceGroupId, bool isNonInterruptible);
  void setSourceGroupEnabled(int32_t sourceGroupId, bool enabled);
  bool sourceGroupEnabled(int32_t sourceGroupId);

  ALCcontext* openALContext() const { return context; }
  void _dumpSourceGroupsInfo() {}

  int32_t lastErrorCode() const { return lastErrorCode_; }
  bool functioning() const { return functioning_; }
  float asynchLoadProgress() const { return asynchLoadProgress_; }
  void setAsynchLoadProgress(float progress) { asynchLoadProgress_ = progress; }
  bool getGainWorks() const { return getGainWorks_; }
  int32_t sourceTotal() const { return sourceTotal_; }
  int32_t bufferTotalCount() const { return bufferTotal; }

  // The OpenAL name of a source slot (tests and sound sources look sources up by index).
  ALuint sourceIdForIndex(int32_t sourceIndex) const;

 protected:
  ~CDSoundEngine() override;

 private:
  // The installed closer on a thread of its own, waited for within the bound (setDeviceCloser).
  static void closeDeviceWithinBound(ALCcontext* engineContext, ALCcontext* playersContext, ALCdevice* device);

  std::vector<_bufferInfo> _buffers;
  std::vector<_sourceInfo> _sources;
  std::vector<_sourceGroup> _sourceGroups;
  ALCcontext* context = nullptr;
  uint64_t _sourceGroupTotal = 0;
  uint32_t _audioSessionCategory = 0;
  bool _handleAudioSession = false;
  float _preMuteGain = 1.0f;
  std::recursive_mutex _mutexBufferLoad;
  bool mute_ = false;
  bool enabled_ = false;
  int32_t lastErrorCode_ = 0;
  bool functioning_ = false;
  std::atomic<float> asynchLoadProgress_{0.0f};
  bool getGainWorks_ = false;
  int32_t sourceTotal_ = 0;
  int32_t bufferTotal = 0;

  ALCdevice* device_ = nullptr;
};
