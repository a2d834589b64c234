/*
 * Maps sound file names to sound ids in one CDSoundEngine and loads each file once. bufferForFile
 * reuses an id released by releaseBufferForFile before taking the next new one. Ids come from the
 * freed stack, or from nextBufferId when the stack is empty.
 */
#include "audio/CDBufferManager.h"

#include "audio/CDSoundEngine.h"

bool CDBufferManager::initWithEngine(CDSoundEngine* theSoundEngine) {
  soundEngine = theSoundEngine;
  loadedBuffers.reserve(64);
  nextBufferId = 0;
  return true;
}

int32_t CDBufferManager::bufferForFile(const std::string& filePath, bool create) {
  auto found = loadedBuffers.find(filePath);
  if (found != loadedBuffers.end()) return found->second;
  if (!create) return -1;
  int32_t soundId;
  // Freed ids go last in, first out: ids 0, 1, 2 handed out, then 1 and 2 released, leave freed
  // [1, 2], so the next new file gets 2, then 1, then 3.
  if (!freedBuffers.empty()) {
    soundId = freedBuffers.back();
    freedBuffers.pop_back();
  } else {
    soundId = nextBufferId++;
  }
  if (soundEngine->loadBuffer(soundId, filePath)) {
    loadedBuffers[filePath] = soundId;
    return soundId;
  }
  // A failed load gives the id back to the freed stack, so no id is lost and no failed name is
  // remembered.
  freedBuffers.push_back(soundId);
  return -1;
}

void CDBufferManager::releaseBufferForFile(const std::string& filePath) {
  int32_t soundId = bufferForFile(filePath, false);
  if (soundId == -1) return;
  soundEngine->unloadBuffer(soundId);
  loadedBuffers.erase(filePath);
  freedBuffers.push_back(soundId);
}
