/*
 * Plays short sounds through OpenAL. Sound data sits in buffers indexed by sound id, and a fixed
 * set of generated sources is split into groups. playSound and soundSourceForSound take sources
 * from those groups in turn. Class-wide settings, guarded by gClassMutex, choose the mixing rate
 * and how the device is opened. A device and context may be opened ahead on another thread and
 * passed to the first engine whose attributes match. Buffer tables are guarded by a recursive
 * mutex, since loading calls unloading under that same lock. Teardown deletes sources and buffers
 * in the engine's own context, then closes the device on a thread whose wait is bounded.
 */
#define AL_ALEXT_PROTOTYPES
#include "audio/CDSoundEngine.h"

#include <AL/alext.h>

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "audio/CDAsynchBufferLoader.h"
#include "audio/CDBufferLoadRequest.h"
#include "audio/CDSoundFileReaders.h"
#include "audio/CDSoundSource.h"
#include "audio/CDUtilities.h"
#include "os/foundation/Log.h"
#include "os/foundation/NotificationCenter.h"
#include "os/media/AudioPlayer.h"

namespace {

// Guards the mixer rate, the device opener and both items opened ahead; gDeviceAhead and
// gContextAhead are only read or replaced under it.
std::mutex gClassMutex;
float gMixerSampleRate = 0.0f;
bool gMixerSampleRateSet = false;
CDSoundEngine::DeviceOpener gDeviceOpener;

// ALSA's error handler as libasound declares it; we reach the library through dlopen so the game does
// not link it itself (OpenAL Soft loads the same copy when it probes its ALSA backend).
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler);

// Discards every ALSA message once installed.
void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// With no sound device OpenAL Soft and ALSA each print their own lines before the game's one line
// saying sound is off. Quiet both, unless the player asked OpenAL Soft for its log: then both speak. OpenAL Soft's
// level is the environment's, set at the program's start (os::setStartEnvironment): this may run on any thread, and
// changes nothing there.
void quietAudioLibraries() {
  static std::once_flag once;
  // Runs once per process, whichever thread opens a device first.
  std::call_once(once, [] {
    const char* level = std::getenv("ALSOFT_LOGLEVEL");
    // strtol with base 0 reads decimal, hex or octal, so any non-zero level leaves both libraries
    // printing.
    if (level && std::strtol(level, nullptr, 0) != 0) return;
    // Kept loaded: the handler lives in the library and must be there when OpenAL Soft opens it.
    if (void* alsa = dlopen("libasound.so.2", RTLD_NOW)) {
      if (auto set = reinterpret_cast<AlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(dropAlsaMessage);
    }
  });
}

// The default device opened ahead by openDefaultDeviceAhead, with a context made on it for the mixer rate asked
// for at that time, until the first engine takes them.
struct DeviceAhead {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  std::vector<ALCint> attributes;  // the context's, ending in 0
};
// Valid only after openDefaultDeviceAhead and until some engine or setDeviceOpener takes it; get()
// leaves it invalid.
std::future<DeviceAhead> gDeviceAhead;
// The context made ahead on the device an engine took, until that engine takes it too.
DeviceAhead gContextAhead;

std::vector<ALCint> defaultContextAttributes(float mixerRate) {
  // A rate of 44100 gives {ALC_FREQUENCY, 44100, 0}, a list ended by 0 as ALC expects.
  return {ALC_FREQUENCY, static_cast<ALCint>(mixerRate), 0};
}

// The rate engines made now mix at; 44100 Hz until one is set.
float mixerRateLocked() {
  // Called with gClassMutex held. The first call fixes 44100, so later engines use the same rate
  // unless setMixerSampleRate changes it.
  if (!gMixerSampleRateSet) {
    gMixerSampleRate = 44100.0f;
    gMixerSampleRateSet = true;
  }
  return gMixerSampleRate;
}

ALCdevice* openDefaultDevice(float mixerRate, std::vector<ALCint>& attributes) {
  std::future<DeviceAhead> ahead;
  {
    std::lock_guard<std::mutex> lock(gClassMutex);
    // The future is moved out under the lock, so the wait in get() below does not hold
    // gClassMutex.
    ahead = std::move(gDeviceAhead);
  }
  ALCdevice* device = nullptr;
  if (ahead.valid()) {
    DeviceAhead opened = ahead.get();
    device = opened.device;
    std::lock_guard<std::mutex> lock(gClassMutex);
    // The context opened ahead is parked for takeContextAhead, which compares it with the
    // attributes built below.
    gContextAhead = std::move(opened);
  } else {
    quietAudioLibraries();
    device = alcOpenDevice(nullptr);
  }
  // The attributes use the rate current now, which may differ from the rate the context ahead was
  // made for.
  if (device) attributes = defaultContextAttributes(mixerRate);
  return device;
}

// The context made ahead when it was made on this device with these attributes; any other made ahead goes.
ALCcontext* takeContextAhead(ALCdevice* device, const std::vector<ALCint>& attributes) {
  DeviceAhead ahead;
  {
    std::lock_guard<std::mutex> lock(gClassMutex);
    // The swap always leaves the global empty, so a context made ahead is offered only once.
    std::swap(ahead, gContextAhead);
  }
  if (!ahead.context) return nullptr;
  // Built at 44100 but asked for at 22050 after setMixerSampleRate, the attributes differ, so that
  // context is destroyed and the caller creates a new one.
  if (ahead.device == device && ahead.attributes == attributes) return ahead.context;
  alcDestroyContext(ahead.context);
  return nullptr;
}

}  // namespace

void CDSoundEngine::openDefaultDeviceAhead() {
  std::lock_guard<std::mutex> lock(gClassMutex);
  // Nothing is opened ahead when a custom opener is installed or an open is already pending.
  if (gDeviceOpener || gDeviceAhead.valid()) return;
  // The context's mixing state is megabytes the first frame need not wait for.
  const float rate = gMixerSampleRateSet ? gMixerSampleRate : 44100.0f;  // as an engine made now would ask
  // The attributes are captured by value, so the background thread touches no shared state except
  // the library's own initialisation.
  gDeviceAhead = std::async(std::launch::async, [attributes = defaultContextAttributes(rate)] {
    quietAudioLibraries();
    DeviceAhead ahead;
    ahead.device = alcOpenDevice(nullptr);
    if (ahead.device) {
      ahead.context = alcCreateContext(ahead.device, attributes.data());
      ahead.attributes = attributes;
    }
    return ahead;
  });
}

void CDSoundEngine::setDeviceOpener(DeviceOpener opener) {
  std::lock_guard<std::mutex> lock(gClassMutex);
  // Installing an opener waits for any pending open to finish, then closes what it produced.
  if (opener && gDeviceAhead.valid()) {
    // No engine will take the device opened ahead now.
    DeviceAhead unused = gDeviceAhead.get();
    if (unused.context) alcDestroyContext(unused.context);
    if (unused.device) alcCloseDevice(unused.device);
  }
  gDeviceOpener = std::move(opener);
}

namespace {

// gCloseMutex is separate from gClassMutex, so closing never waits on device opening.
std::mutex gCloseMutex;  // the three below
CDSoundEngine::DeviceCloser gDeviceCloser;
double gCloseBound = CDSoundEngine::kDeviceCloseBoundSeconds;
bool gCloseAbandoned = false;

// Contexts are destroyed before the device they belong to is closed.
void closeDevice(ALCcontext* engineContext, ALCcontext* playersContext, ALCdevice* device) {
  if (engineContext) alcDestroyContext(engineContext);
  if (playersContext) alcDestroyContext(playersContext);
  if (device) alcCloseDevice(device);
}

// One close in progress: whether it has finished, for the wait and for the closing thread.
struct Closing {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
};

}  // namespace

void CDSoundEngine::closeDeviceWithinBound(ALCcontext* engineContext, ALCcontext* playersContext,
                                           ALCdevice* device) {
  CDSoundEngine::DeviceCloser closer;
  double bound;
  {
    std::lock_guard<std::mutex> lock(gCloseMutex);
    // The closer and bound are copied under the lock, so the closer itself runs without
    // gCloseMutex.
    closer = gDeviceCloser ? gDeviceCloser : CDSoundEngine::DeviceCloser(closeDevice);
    bound = gCloseBound;
  }
  // Shared ownership keeps the flag and condition alive for a thread that may still run after this
  // function returns.
  auto closing = std::make_shared<Closing>();
  std::thread thread;
  try {
    thread = std::thread([closing, closer, engineContext, playersContext, device] {
      closer(engineContext, playersContext, device);
      std::lock_guard<std::mutex> lock(closing->mutex);
      closing->done = true;
      closing->finished.notify_all();
    });
  } catch (const std::system_error&) {
    closer(engineContext, playersContext, device);  // no thread to be had: closed here, unbounded
    return;
  }
  bool done;
  {
    // wait_for measures on the steady clock: a date set back does not lengthen the bound.
    std::unique_lock<std::mutex> lock(closing->mutex);
    // The predicate covers both a spurious wakeup and a thread that finished before the wait
    // began.
    done = closing->finished.wait_for(lock, std::chrono::duration<double>(bound), [&] { return closing->done; });
  }
  if (done) {
    thread.join();
    return;
  }
  // The thread keeps running on its own; gCloseAbandoned stays set until setDeviceCloser is given
  // an empty closer.
  thread.detach();
  {
    std::lock_guard<std::mutex> lock(gCloseMutex);
    gCloseAbandoned = true;
  }
  os::log("CDSoundEngine: the audio device did not close within %g s (the audio library is waiting on its mixer): "
          "left to the end of the process",
          bound);
}

void CDSoundEngine::setDeviceCloser(DeviceCloser closer, double boundSeconds) {
  std::lock_guard<std::mutex> lock(gCloseMutex);
  gDeviceCloser = std::move(closer);
  gCloseBound = boundSeconds;
  // Clearing the closer returns to the default and also resets the abandoned flag.
  if (!gDeviceCloser) gCloseAbandoned = false;
}

bool CDSoundEngine::closeAbandoned() {
  std::lock_guard<std::mutex> lock(gCloseMutex);
  return gCloseAbandoned;
}

void CDSoundEngine::setMixerSampleRate(float sampleRate) {
  std::lock_guard<std::mutex> lock(gClassMutex);
  gMixerSampleRate = sampleRate;
  gMixerSampleRateSet = true;
}

void CDSoundEngine::_testGetGain() {
  // With no sources, getGainWorks_ is false without any test.
  if (sourceTotal_ < 1) {
    getGainWorks_ = false;
    return;
  }
  ALuint source = _sources[0].sourceId;
  alSourcef(source, AL_GAIN, 0.0f);
  alSourcef(source, AL_GAIN, 0.7f);
  ALfloat gain = 0.0f;
  alGetSourcef(source, AL_GAIN, &gain);
  // Setting 0 then 0.7 makes a stale read of 0 differ from a real read; getGainWorks_ records
  // whether the listener reads back exactly what was set.
  getGainWorks_ = gain == 0.7f;
  // The test source ends at gain 1.0, and its error state is cleared.
  alSourcef(source, AL_GAIN, 1.0f);
  alGetError();
}

void CDSoundEngine::_generateSources() {
  // Every slot starts as unusable with source id 0; slots are filled in order until the first
  // failure.
  _sources.assign(kCDMaxSources, _sourceInfo{});
  sourceTotal_ = 0;
  alGetError();
  for (int32_t i = 0; i < kCDMaxSources; ++i) {
    alGenSources(1, &_sources[i].sourceId);
    // Generation stops at the first failure, so sourceTotal_ counts the leading usable slots: 20
    // successes out of kCDMaxSources give sourceTotal_ 20 and slots 0 to 19 usable.
    if (alGetError() != AL_NO_ERROR) {
      _sources[i].sourceId = 0;
      break;
    }
    alSourcei(_sources[i].sourceId, AL_BUFFER, 0);
    if (alGetError() != AL_NO_ERROR) {
      alDeleteSources(1, &_sources[i].sourceId);
      alGetError();
      _sources[i].sourceId = 0;
      break;
    }
    // Only a source that generated and accepted an empty buffer counts as usable.
    _sources[i].usable = true;
    ++sourceTotal_;
  }
}

void CDSoundEngine::_generateBuffers(int32_t startIndex, int32_t endIndex) {
  if (_buffers.empty()) return;
  // The range is inclusive and is cut at the vector's size. Each slot becomes Empty when OpenAL
  // gave a name, and Failed when it did not.
  for (int32_t i = startIndex; i <= endIndex && i < static_cast<int32_t>(_buffers.size()); ++i) {
    alGetError();
    alGenBuffers(1, &_buffers[i].bufferId);
    _buffers[i].bufferData = nullptr;
    _buffers[i].bufferState = alGetError() == AL_NO_ERROR ? kCDBufferStateEmpty : kCDBufferStateFailed;
  }
}

bool CDSoundEngine::_initOpenAL() {
  context = nullptr;
  float rate;
  DeviceOpener opener;
  {
    std::lock_guard<std::mutex> lock(gClassMutex);
    rate = mixerRateLocked();
    // The opener is chosen under the lock and called outside it, since opening may take time.
    opener = gDeviceOpener ? gDeviceOpener : DeviceOpener(openDefaultDevice);
  }

  std::vector<ALCint> attributes;
  device_ = opener(rate, attributes);
  if (!device_) {
    os::log("CDSoundEngine: no audio device could be opened, sound is off");
    return false;
  }
  // An opener may return attributes without the 0 terminator; one is added, so {ALC_FREQUENCY,
  // 48000} becomes {ALC_FREQUENCY, 48000, 0}.
  if (!attributes.empty() && attributes.back() != 0) attributes.push_back(0);
  // A matching context made ahead is used first; otherwise a new one is created, or one with
  // default attributes when the opener gave none.
  context = takeContextAhead(device_, attributes);
  if (!context) context = alcCreateContext(device_, attributes.empty() ? nullptr : attributes.data());
  if (!context) {
    // Without a context nothing can play: the engine does not function.
    os::log("CDSoundEngine: the audio device gave no OpenAL context, sound is off");
    // The device is closed and cleared, so the destructor finds nothing to close.
    alcCloseDevice(device_);
    device_ = nullptr;
    return false;
  }
  // The context must be current before buffers and sources are generated, since those calls act on
  // the current context.
  alcMakeContextCurrent(context);
  os::AudioPlayer::setOutputDevice(device_, attributes);  // long sounds play on the same device
  _generateBuffers(0, bufferTotal - 1);
  _generateSources();
  alGetError();
  return true;
}

// Sources and buffers are deleted while this engine's context is set for the thread. The device is
// closed last, on a thread with a bounded wait.
CDSoundEngine::~CDSoundEngine() {
  if (context) {
    // The teardown speaks to this engine's context whatever is current (an interruption may have left none), and
    // on this thread only, so that it disturbs no other context.
    alcSetThreadContext(context);
    stopAllSounds();
  }
  // Groups are freed even when the engine never got a context.
  _freeSourceGroups();
  if (context) {
    for (auto& source : _sources) {
      if (!source.usable) continue;
      alSourcei(source.sourceId, AL_BUFFER, 0);
      alDeleteSources(1, &source.sourceId);
      lastErrorCode_ = alGetError();
    }
    for (auto& buffer : _buffers) {
      if (buffer.bufferId != 0) alDeleteBuffers(1, &buffer.bufferId);
    }
    alGetError();
    alcSetThreadContext(nullptr);
    // The process-wide current context is cleared only when it is still this engine's, so another
    // engine's context stays current.
    if (alcGetCurrentContext() == context) alcMakeContextCurrent(nullptr);
  }
  _buffers.clear();
  _sources.clear();
  if (device_) {
    ALCcontext* players = nullptr;
    // The long-sound players' context is taken only if they play on this device, and it is closed
    // together with it.
    if (os::AudioPlayer::outputDevice() == device_) players = os::AudioPlayer::leaveOutputDevice();
    closeDeviceWithinBound(context, players, device_);
  } else if (context) {
    alcDestroyContext(context);
  }
  context = nullptr;
  device_ = nullptr;
}

void CDSoundEngine::_freeSourceGroups() {
  _sourceGroups.clear();
  _sourceGroupTotal = 0;
}

bool CDSoundEngine::_redefineSourceGroups(const int32_t* definitions, uint32_t total) {
  // Sounds in the old groups are stopped before the groups go, so no playing source stays outside
  // every group.
  if (!_sourceGroups.empty()) {
    stopAllSounds();
    _freeSourceGroups();
  }
  return _setUpSourceGroups(definitions, total);
}

bool CDSoundEngine::_setUpSourceGroups(const int32_t* definitions, uint32_t total) {
  // Slots number the sources in order across groups: definitions {2, 3} give statuses {0, 2} and
  // {4, 6, 8}, that is sources 0–1 and 2–4 with lock bits clear.
  _sourceGroups.assign(total, _sourceGroup{});
  _sourceGroupTotal = total;
  int32_t sourceCount = 0;
  for (uint32_t g = 0; g < total; ++g) {
    _sourceGroup& group = _sourceGroups[g];
    // A negative count becomes an empty group.
    group.totalSources = definitions[g] > 0 ? definitions[g] : 0;
    group.sourceStatuses.resize(group.totalSources);
    for (int32_t slot = 0; slot < group.totalSources; ++slot) group.sourceStatuses[slot] = (sourceCount++) << 1;
  }
  return true;
}

void CDSoundEngine::defineSourceGroups(const int32_t* sourceGroupDefinitions, uint32_t total) {
  _redefineSourceGroups(sourceGroupDefinitions, total);
}

void CDSoundEngine::defineSourceGroups(const std::vector<int32_t>& sourceGroupDefinitions) {
  _redefineSourceGroups(sourceGroupDefinitions.data(), static_cast<uint32_t>(sourceGroupDefinitions.size()));
}

// Always succeeds; functioning_ records whether OpenAL came up, and every play or load operation
// checks it.
bool CDSoundEngine::init() {
  asynchLoadProgress_ = 0.0f;
  bufferTotal = kCDInitialBufferTotal;
  _buffers.assign(bufferTotal, _bufferInfo{});
  if (_initOpenAL()) {
    int32_t all = sourceTotal_;
    // The initial layout is one group holding every generated source.
    _setUpSourceGroups(&all, 1);
    functioning_ = true;
    ALfloat gain = 1.0f;
    alGetListenerf(AL_GAIN, &gain);
    _preMuteGain = gain;
    mute_ = false;
    enabled_ = true;
    // Run after functioning_ is set, with the listener gain read as the starting pre-mute gain.
    _testGetGain();
  } else {
    functioning_ = false;
  }
  return true;
}

bool CDSoundEngine::unloadBuffer(int32_t soundId) {
  // The lock is recursive because loadBufferFromData calls this while holding it.
  std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
  if (soundId < 0 || soundId >= bufferTotal || !functioning_) return false;
  _bufferInfo& buffer = _buffers[soundId];
  // Every usable source that holds this buffer is stopped and emptied first, since OpenAL will not
  // delete a buffer still attached to a source.
  for (int32_t i = 0; i < sourceTotal_; ++i) {
    _sourceInfo& source = _sources[i];
    if (!source.usable || source.attachedBufferId != buffer.bufferId) continue;
    alSourceStop(source.sourceId);
    lastErrorCode_ = alGetError();
    alSourcei(source.sourceId, AL_BUFFER, 0);
    lastErrorCode_ = alGetError();
    if (lastErrorCode_ == AL_NO_ERROR) source.attachedBufferId = 0;
  }
  // The OpenAL name is deleted and a new one generated, so the slot becomes Empty and can be
  // loaded again under the same sound id.
  alDeleteBuffers(1, &buffer.bufferId);
  lastErrorCode_ = alGetError();
  if (lastErrorCode_ == AL_NO_ERROR) {
    alGenBuffers(1, &buffer.bufferId);
    lastErrorCode_ = alGetError();
    if (lastErrorCode_ == AL_NO_ERROR) {
      buffer.bufferState = kCDBufferStateEmpty;
      buffer.format = buffer.sizeInBytes = buffer.frequencyInHertz = 0;
      return true;
    }
  }
  // Any failure on the way leaves the slot Failed.
  buffer.bufferState = kCDBufferStateFailed;
  return false;
}

void CDSoundEngine::loadBuffersAsynchronously(const std::vector<os::Ref<CDBufferLoadRequest>>& loadRequests) {
  std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
  // Progress is reset before the loader starts.
  asynchLoadProgress_ = 0.0f;
  CDAsynchBufferLoader* loader =
      os::createOwned<CDAsynchBufferLoader>([&](CDAsynchBufferLoader* l) { return l->init(loadRequests, this); });
  CDAsynchBufferLoader::start(loader);
  loader->release();
}

bool CDSoundEngine::_resizeBuffers(int32_t increment) {
  std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
  int32_t oldTotal = bufferTotal;
  try {
    // On allocation failure neither the vector nor bufferTotal changes.
    _buffers.resize(static_cast<size_t>(bufferTotal) + increment);
  } catch (const std::bad_alloc&) {
    return false;
  }
  bufferTotal += increment;
  _generateBuffers(oldTotal, bufferTotal - 1);
  return true;
}

bool CDSoundEngine::loadBufferFromData(int32_t soundId, void* soundData, int32_t format, int32_t size, int32_t freq) {
  std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
  if (soundId < 0 || !functioning_) return false;
  if (soundId >= bufferTotal) {
    // Whole increments are added until soundId fits: with a total of 32 and an increment of 16, id
    // 40 adds 16 (to 48) and id 48 adds 32 (to 64).
    int32_t increment = ((soundId - bufferTotal) / kCDBufferTotalIncrement + 1) * kCDBufferTotalIncrement;
    if (!_resizeBuffers(increment)) return false;
  }
  _bufferInfo* buffer = &_buffers[soundId];
  // Missing data still grows the table, then marks the slot Failed.
  if (!soundData) {
    buffer->bufferState = kCDBufferStateFailed;
    return false;
  }
  // A slot that is Loaded or Failed is unloaded first, so new data always goes into a fresh
  // buffer.
  if (buffer->bufferState != kCDBufferStateEmpty) {
    if (!unloadBuffer(soundId)) return false;
    buffer = &_buffers[soundId];
  }
  alGetError();
  alBufferData(buffer->bufferId, format, soundData, size, freq);
  lastErrorCode_ = alGetError();
  if (lastErrorCode_ != AL_NO_ERROR) {
    buffer->bufferState = kCDBufferStateFailed;
    return false;
  }
  buffer->format = format;
  buffer->sizeInBytes = size;
  buffer->frequencyInHertz = freq;
  buffer->bufferState = kCDBufferStateLoaded;
  return true;
}

bool CDSoundEngine::loadBuffer(int32_t soundId, const std::string& filePath) {
  // A path that resolves to empty fails before any file is read.
  std::string path = CDUtilities::fullPathFromRelativePath(filePath);
  if (path.empty()) return false;
  uint32_t size = 0;
  int32_t format = 0, rate = 0;
  // A file that cannot be read yields null data, which loadBufferFromData marks as Failed. The
  // data is freed right after loading, since alBufferData keeps its own copy.
  void* data = CDReadAudioFileForOpenAL(path, &size, &format, &rate);
  bool result = loadBufferFromData(soundId, data, format, static_cast<int32_t>(size), rate);
  std::free(data);
  return result;
}

bool CDSoundEngine::validateBufferId(int32_t soundId) {
  std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
  // Only a Loaded slot counts; Empty and Failed slots do not.
  return soundId >= 0 && soundId < bufferTotal && _buffers[soundId].bufferState == kCDBufferStateLoaded;
}

float CDSoundEngine::bufferDurationInSeconds(int32_t soundId) {
  std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
  if (!validateBufferId(soundId)) return -1.0f;
  const _bufferInfo& buffer = _buffers[soundId];
  float factor = 0.0f;
  // The factor is one over the bytes per sample frame: 1 for mono 8-bit, 0.5 for stereo 8-bit or
  // mono 16-bit, 0.25 for stereo 16-bit.
  switch (buffer.format) {
    case kCDFormatMono8:
      factor = 1.0f;
      break;
    case kCDFormatStereo8:
      factor = 0.5f;
      break;
    case kCDFormatMono16:
      factor = 0.5f;
      break;
    case kCDFormatStereo16:
      factor = 0.25f;
      break;
    default:
      factor = 0.0f;
      break;
  }
  // 88200 bytes of mono 16-bit at 44100 Hz give 0.5 × 88200 / 44100 = 1.0 s; an unknown format
  // gives 0.
  return factor * static_cast<float>(buffer.sizeInBytes) / static_cast<float>(buffer.frequencyInHertz);
}

int32_t CDSoundEngine::bufferSizeInBytes(int32_t soundId) {
  std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
  return validateBufferId(soundId) ? _buffers[soundId].sizeInBytes : -1;
}

int32_t CDSoundEngine::bufferFrequencyInHertz(int32_t soundId) {
  std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
  return validateBufferId(soundId) ? _buffers[soundId].frequencyInHertz : -1;
}

float CDSoundEngine::masterGain() {
  // Without a context there is no listener: the gain is only kept.
  if (mute_ || !context) return _preMuteGain;
  ALfloat gain = 0.0f;
  alGetListenerf(AL_GAIN, &gain);
  return gain;
}

void CDSoundEngine::setMasterGain(float newGainValue) {
  // A gain set while muted is stored and applied on unmute.
  if (mute_ || !context) {
    _preMuteGain = newGainValue;
    return;
  }
  alListenerf(AL_GAIN, newGainValue);
}

void CDSoundEngine::setMute(bool newMuteValue) {
  if (newMuteValue == mute_) return;
  if (newMuteValue) {
    // The gain is read before mute_ is set, so masterGain returns the listener's live value.
    _preMuteGain = masterGain();
    if (context) alListenerf(AL_GAIN, 0.0f);
    mute_ = true;
  } else {
    mute_ = false;
    if (context) alListenerf(AL_GAIN, _preMuteGain);
  }
}

void CDSoundEngine::setEnabled(bool enabledValue) {
  if (enabledValue == enabled_) return;
  enabled_ = enabledValue;
  if (!enabled_) stopAllSounds();
}

// The slot is found by source index: source 3 in groups {0, 2} and {4, 6, 8} has status 6, which
// becomes 7 when locked and 6 when unlocked. Only the first match changes.
void CDSoundEngine::_lockSource(int32_t sourceIndex, bool lock) {
  for (auto& group : _sourceGroups) {
    for (auto& status : group.sourceStatuses) {
      if ((status >> 1) != sourceIndex) continue;
      status = lock ? (status | 1) : (status & ~1);
      return;
    }
  }
}

// Scans the group's slots round-robin from startIndex and skips locked slots. A non-interruptible
// group also skips sources still playing. A full turn with no taker returns kCDNoSourceFree.
int32_t CDSoundEngine::_getSourceIndexForSourceGroup(int32_t sourceGroupId) {
  if (sourceGroupId < 0 || static_cast<uint64_t>(sourceGroupId) >= _sourceGroupTotal) {
    return static_cast<int32_t>(kCDNoSourceFree);
  }
  _sourceGroup& group = _sourceGroups[sourceGroupId];
  if (group.totalSources == 0) return static_cast<int32_t>(kCDNoSourceFree);
  int32_t i = group.startIndex;
  // currentIndex follows the slot being examined.
  group.currentIndex = i;
  for (;;) {
    int32_t status = group.sourceStatuses[i];
    int32_t candidate = status >> 1;
    // A slot beyond the generated sources (groups defined larger than the device allows) is never handed out.
    if ((status & 1) == 0 && candidate < sourceTotal_) {
      bool take = !group.nonInterruptible;
      if (!take) {
        ALint state = AL_STOPPED;
        alGetSourcei(_sources[candidate].sourceId, AL_SOURCE_STATE, &state);
        take = state != AL_PLAYING;
      }
      if (take) {
        // The next search starts after the slot taken: with 3 slots, a take at slot 2 sets
        // startIndex to 0.
        group.startIndex = (i + 1) % group.totalSources;
        return candidate;
      }
    }
    i = (i + 1) % group.totalSources;
    group.currentIndex = i;
    if (i == group.startIndex) return static_cast<int32_t>(kCDNoSourceFree);
  }
}

ALuint CDSoundEngine::playSound(int32_t soundId, int32_t sourceGroupId, float pitch, float pan, float gain, bool loop) {
  ALuint bufferId = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    // An id outside the groups is not off here, and the source search below turns it away.
    bool groupOff = sourceGroupId >= 0 && static_cast<uint64_t>(sourceGroupId) < _sourceGroupTotal &&
                    _sourceGroups[sourceGroupId].off;
    if (!enabled_ || !functioning_ || !validateBufferId(soundId) || groupOff) return kCDSoundNotPlayed;
    bufferId = _buffers[soundId].bufferId;
  }
  // The source is chosen outside the buffer lock, since it reads group state and not buffer
  // tables.
  int32_t sourceIndex = _getSourceIndexForSourceGroup(sourceGroupId);
  if (sourceIndex == static_cast<int32_t>(kCDNoSourceFree)) return kCDNoSourceFree;

  _sourceInfo& source = _sources[sourceIndex];
  alGetError();
  ALint state = AL_STOPPED;
  alGetSourcei(source.sourceId, AL_SOURCE_STATE, &state);
  // A source taken from a sound still playing is stopped before its buffer is replaced.
  if (state == AL_PLAYING) alSourceStop(source.sourceId);
  alSourcei(source.sourceId, AL_BUFFER, static_cast<ALint>(bufferId));
  alSourcef(source.sourceId, AL_PITCH, pitch);
  alSourcei(source.sourceId, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
  alSourcef(source.sourceId, AL_GAIN, gain);
  // Pan is the x position, with the sound kept on the listener's axis.
  alSource3f(source.sourceId, AL_POSITION, pan, 0.0f, 0.0f);
  alGetError();
  alSourcePlay(source.sourceId);
  lastErrorCode_ = alGetError();
  // The attached buffer is recorded so that unloadBuffer can detach it from this source later.
  if (lastErrorCode_ == AL_NO_ERROR) {
    source.attachedBufferId = bufferId;
    return source.sourceId;
  }
  // Playing fails this way when an audio interruption took the context away: the audio manager restores it.
  if (alcGetCurrentContext() == nullptr) {
    os::NotificationCenter::defaultCenter()->postNotification(kCDN_BadAlContext);
  }
  return kCDNoSourceFree;
}

bool CDSoundEngine::_soundSourceAttachToBuffer(CDSoundSource* soundSource, int32_t soundId) {
  ALuint bufferId;
  {
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    // The slot's state is not checked, so an Empty or Failed slot still attaches its buffer name.
    if (soundId < 0 || soundId >= bufferTotal) return false;
    bufferId = _buffers[soundId].bufferId;
  }
  ALuint sourceId = soundSource->_sourceId;
  ALint state = AL_STOPPED;
  alGetSourcei(sourceId, AL_SOURCE_STATE, &state);
  if (state == AL_PLAYING) alSourceStop(sourceId);
  alGetError();
  alSourcei(sourceId, AL_BUFFER, static_cast<ALint>(bufferId));
  ALenum error = alGetError();
  if (error != AL_NO_ERROR) {
    lastErrorCode_ = error;
    return false;
  }
  int32_t index = soundSource->_sourceIndex;
  // The engine's record of the attached buffer changes only for an index within the sources.
  if (index >= 0 && index < static_cast<int32_t>(_sources.size())) _sources[index].attachedBufferId = bufferId;
  soundSource->_soundId = soundId;
  return true;
}

CDSoundSource* CDSoundEngine::soundSourceForSound(int32_t soundId, int32_t sourceGroupId) {
  if (!functioning_) return nullptr;
  int32_t sourceIndex = _getSourceIndexForSourceGroup(sourceGroupId);
  if (sourceIndex == static_cast<int32_t>(kCDNoSourceFree)) return nullptr;
  ALuint sourceId = _sources[sourceIndex].sourceId;
  CDSoundSource* result =
      os::createOwned<CDSoundSource>([&](CDSoundSource* s) { return s->init(sourceId, sourceIndex, this); });
  // The lock bit keeps the group search from handing this source out while the CDSoundSource holds
  // it.
  _lockSource(sourceIndex, true);
  if (!_soundSourceAttachToBuffer(result, soundId)) {
    result->release();  // unlocks the slot
    return nullptr;
  }
  result->setPitch(1.0f);
  result->setPan(0.0f);
  result->setGain(1.0f);
  result->setLooping(false);
  // Defaults are reset because a reused source keeps the pitch, pan, gain and looping of its last
  // sound.
  return os::autorelease(result);
}

void CDSoundEngine::_soundSourcePreRelease(CDSoundSource* soundSource) {
  // Called when a CDSoundSource is released, returning its slot to the group search.
  _lockSource(soundSource->_sourceIndex, false);
}

void CDSoundEngine::stopSourceGroup(int32_t sourceGroupId) {
  if (!functioning_ || sourceGroupId < 0 || static_cast<uint64_t>(sourceGroupId) >= _sourceGroupTotal) return;
  // Slots beyond the generated sources are skipped.
  for (int32_t status : _sourceGroups[sourceGroupId].sourceStatuses) {
    int32_t index = status >> 1;
    if (index < sourceTotal_) alSourceStop(_sources[index].sourceId);
  }
  alGetError();
}

void CDSoundEngine::stopSound(ALuint sourceId) {
  if (!functioning_) return;
  alSourceStop(sourceId);
  alGetError();
}

void CDSoundEngine::stopAllSounds() {
  // Only usable sources are stopped; this also runs from the destructor after a failed start, when
  // sourceTotal_ may be 0.
  for (int32_t i = 0; i < sourceTotal_; ++i) {
    if (_sources[i].usable) alSourceStop(_sources[i].sourceId);
  }
  alGetError();
}

void CDSoundEngine::setSourceGroupNonInterruptible(int32_t sourceGroupId, bool isNonInterruptible) {
  if (sourceGroupId < 0 || static_cast<uint64_t>(sourceGroupId) >= _sourceGroupTotal) return;
  _sourceGroups[sourceGroupId].nonInterruptible = isNonInterruptible;
}

void CDSoundEngine::setSourceGroupEnabled(int32_t sourceGroupId, bool enabledValue) {
  if (sourceGroupId < 0 || static_cast<uint64_t>(sourceGroupId) >= _sourceGroupTotal) return;
  // A group that is off makes playSound return kCDSoundNotPlayed; turning a group off also stops
  // what it plays.
  if (!enabledValue) {
    _sourceGroups[sourceGroupId].off = true;
    stopSourceGroup(sourceGroupId);
  } else {
    _sourceGroups[sourceGroupId].off = false;
  }
}

bool CDSoundEngine::sourceGroupEnabled(int32_t sourceGroupId) {
  // An id outside the defined groups counts as disabled.
  return sourceGroupId >= 0 && static_cast<uint64_t>(sourceGroupId) < _sourceGroupTotal &&
         !_sourceGroups[sourceGroupId].off;
}

ALuint CDSoundEngine::sourceIdForIndex(int32_t sourceIndex) const {
  // Outside the generated sources the answer is 0.
  if (sourceIndex < 0 || sourceIndex >= sourceTotal_) return 0;
  return _sources[sourceIndex].sourceId;
}
