/*
 * Holds the file path and sound id of one asynchronous load request.
 */
#include "audio/CDBufferLoadRequest.h"

bool CDBufferLoadRequest::init(int32_t theSoundId, const std::string& theFilePath) {
  soundId_ = theSoundId;
  filePath_ = theFilePath;
  return true;
}
