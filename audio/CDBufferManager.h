#pragma once
// Gives sound files stable sound ids in one engine, so that callers can play effects by file name. Every id handed
// out is loaded from one file, freed for reuse (last freed, first reused) or never used yet.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "os/foundation/Object.h"

class CDSoundEngine;

class CDBufferManager : public os::Object {
 public:
  // The engine is not retained.
  bool initWithEngine(CDSoundEngine* theSoundEngine);

  // The id of the file loaded under that name (exactly as given); with create, loads a new file into a free id.
  // -1 when the name is unknown and create is false, or the file cannot be loaded.
  int32_t bufferForFile(const std::string& filePath, bool create);
  // Unloads the file and frees its id; an unknown name does nothing.
  void releaseBufferForFile(const std::string& filePath);

 private:
  std::unordered_map<std::string, int32_t> loadedBuffers;
  std::vector<int32_t> freedBuffers;
  CDSoundEngine* soundEngine = nullptr;
  int32_t nextBufferId = 0;
};
