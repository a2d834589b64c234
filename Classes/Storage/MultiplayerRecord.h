#pragma once
// What save storage needs of the keeper of the local player's match record (the match manager) to store it in the
// player's multiplayer save file: the 52-byte cloud record, adopting a stored one, merging two, and writing the
// local record file.

#include <cstdint>
#include <vector>

class MultiplayerRecord {
 public:
  using Bytes = std::vector<uint8_t>;
  virtual ~MultiplayerRecord() = default;

  // The 52-byte cloud record of the local player.
  virtual Bytes toData() = 0;
  // Adopts a stored record (when it is the local player's) and writes the local record file.
  virtual void initWithData(const Bytes& data) = 0;
  // The merge of two cloud records; the current one when they belong to different players.
  virtual Bytes mergeWithCurrentData(const Bytes& current, const Bytes& other) = 0;
  // Writes the local record file.
  virtual void saveDataToFile() = 0;
};
