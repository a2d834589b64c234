/*
 * Holds the shared audio manager, its sound engine and an owned buffer manager in file globals
 * that every facade method forwards to, so init must have set them through sharedEngine, and they
 * must not be used after end. An effect goes from file name to buffer id through the buffer
 * manager, then plays in group 0 of the sound engine. The class lock guards only creation and end;
 * the forwarding methods take none.
 */
#include "audio/SimpleAudioEngine.h"

#include <mutex>

#include "audio/CDAudioManager.h"
#include "audio/CDBufferManager.h"
#include "audio/CDConfig.h"
#include "audio/CDSoundEngine.h"
#include "audio/CDSoundSource.h"
#include "os/foundation/Assert.h"

namespace {

// Allocated and never deleted, so the lock outlives static destruction.
std::recursive_mutex& classLock() {
  static auto* m = new std::recursive_mutex();
  return *m;
}
SimpleAudioEngine* gSharedEngine = nullptr;
CDAudioManager* gManager = nullptr;
CDSoundEngine* gSoundEngine = nullptr;
CDBufferManager* gBufferManager = nullptr;  // owned

}  // namespace

SimpleAudioEngine* SimpleAudioEngine::sharedEngine() {
  std::lock_guard<std::recursive_mutex> lock(classLock());
  // The lock is recursive because constructing the facade here runs the constructor, which takes
  // it again.
  if (!gSharedEngine) gSharedEngine = os::createOwned<SimpleAudioEngine>();
  return gSharedEngine;
}

SimpleAudioEngine::SimpleAudioEngine() {
  std::lock_guard<std::recursive_mutex> lock(classLock());
  // gSharedEngine is set only after construction returns, so the first facade passes.
  CCAssert(gSharedEngine == nullptr, "Attempted to allocate a second instance of a singleton.");
}

bool SimpleAudioEngine::init() {
  gManager = CDAudioManager::sharedManager();
  gSoundEngine = gManager->soundEngine();
  // Needs gSoundEngine from the line above; the lambda reads the global when it runs.
  gBufferManager = os::createOwned<CDBufferManager>([](CDBufferManager* b) { return b->initWithEngine(gSoundEngine); });
  mute_ = false;
  enabled_ = true;
  return true;
}

// Only clears the pointers; end is what releases the buffer manager.
SimpleAudioEngine::~SimpleAudioEngine() {
  gManager = nullptr;
  gSoundEngine = nullptr;
  gBufferManager = nullptr;
}

void SimpleAudioEngine::end() {
  std::lock_guard<std::recursive_mutex> lock(classLock());
  gManager = nullptr;
  CDAudioManager::end();
  os::release(gBufferManager);
  gBufferManager = nullptr;
  SimpleAudioEngine* facade = gSharedEngine;
  // Cleared before the release so the next sharedEngine call builds a new facade.
  gSharedEngine = nullptr;
  os::release(facade);
}

void SimpleAudioEngine::preloadBackgroundMusic(const std::string& filePath) {
  gManager->preloadBackgroundMusic(filePath);
}

void SimpleAudioEngine::playBackgroundMusic(const std::string& filePath) {
  gManager->playBackgroundMusic(filePath, true);
}

void SimpleAudioEngine::playBackgroundMusic(const std::string& filePath, bool loop) {
  gManager->playBackgroundMusic(filePath, loop);
}

void SimpleAudioEngine::stopBackgroundMusic() { gManager->stopBackgroundMusic(); }
void SimpleAudioEngine::pauseBackgroundMusic() { gManager->pauseBackgroundMusic(); }
void SimpleAudioEngine::resumeBackgroundMusic() { gManager->resumeBackgroundMusic(); }
void SimpleAudioEngine::rewindBackgroundMusic() { gManager->rewindBackgroundMusic(); }
bool SimpleAudioEngine::isBackgroundMusicPlaying() { return gManager->isBackgroundMusicPlaying(); }
bool SimpleAudioEngine::willPlayBackgroundMusic() { return gManager->willPlayBackgroundMusic(); }

ALuint SimpleAudioEngine::playEffect(const std::string& filePath) { return playEffect(filePath, 1.0f, 0.0f, 1.0f); }

ALuint SimpleAudioEngine::playEffect(const std::string& filePath, float pitch, float pan, float gain) {
  int32_t soundId = gBufferManager->bufferForFile(filePath, true);
  // -1 means the file could not be buffered; the sound engine is not called.
  if (soundId == -1) return kCDSoundNotPlayed;
  return gSoundEngine->playSound(soundId, 0, pitch, pan, gain, false);
}

void SimpleAudioEngine::stopEffect(ALuint soundId) { gSoundEngine->stopSound(soundId); }

void SimpleAudioEngine::preloadEffect(const std::string& filePath) { gBufferManager->bufferForFile(filePath, true); }

void SimpleAudioEngine::unloadEffect(const std::string& filePath) { gBufferManager->releaseBufferForFile(filePath); }

void SimpleAudioEngine::setMute(bool muteValue) {
  // Unchanged values stop here, before reaching the manager.
  if (muteValue == mute_) return;
  mute_ = muteValue;
  gManager->setMute(muteValue);
}

void SimpleAudioEngine::setEnabled(bool enabledValue) {
  if (enabledValue == enabled_) return;
  enabled_ = enabledValue;
  gManager->setEnabled(enabledValue);
}

// Music volume belongs to the manager's background-music object, effects volume to the sound
// engine's master gain, so setting one leaves the other alone.
float SimpleAudioEngine::backgroundMusicVolume() { return gManager->backgroundMusic()->volume(); }

void SimpleAudioEngine::setBackgroundMusicVolume(float volume) { gManager->backgroundMusic()->setVolume(volume); }

float SimpleAudioEngine::effectsVolume() { return gSoundEngine->masterGain(); }

void SimpleAudioEngine::setEffectsVolume(float volume) { gSoundEngine->setMasterGain(volume); }

CDSoundSource* SimpleAudioEngine::soundSourceForFile(const std::string& filePath) {
  int32_t soundId = gBufferManager->bufferForFile(filePath, true);
  // Same load as playEffect; nullptr when it fails.
  if (soundId == -1) return nullptr;
  return gSoundEngine->soundSourceForSound(soundId, 0);
}
