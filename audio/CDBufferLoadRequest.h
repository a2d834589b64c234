#pragma once
// One file to load into one sound id, for the asynchronous loader.

#include <cstdint>
#include <string>

#include "os/foundation/Object.h"

class CDBufferLoadRequest : public os::Object {
 public:
  bool init(int32_t theSoundId, const std::string& theFilePath);

  const std::string& filePath() const { return filePath_; }
  int32_t soundId() const { return soundId_; }

 private:
  std::string filePath_;
  int32_t soundId_ = -1;
};
