/*
 * Reads a sound file into one calloc'd block of interleaved PCM samples and reports the block's
 * byte size, a mono/stereo 8/16-bit format code and the sample rate. CDReadAudioFileForOpenAL
 * picks the reader by extension. A missing extension or ".wav" goes to a RIFF parser that accepts
 * only one- or two-channel 8- or 16-bit PCM. Anything else goes to libsndfile, decoded to 16-bit
 * samples. Both readers answer nullptr on failure without touching the out-parameters; on success
 * the caller owns the block and must release it with free.
 */
#include "audio/CDSoundFileReaders.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

namespace {

constexpr int32_t kFormatMono8 = 0x1100;
constexpr int32_t kFormatMono16 = 0x1101;
constexpr int32_t kFormatStereo8 = 0x1102;
constexpr int32_t kFormatStereo16 = 0x1103;

constexpr uint16_t kWaveFormatPCM = 0x0001;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// Assembles bytes explicitly, so the result does not depend on host byte order.
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

struct FileCloser {
  FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

struct SndFileCloser {
  SNDFILE* f;
  ~SndFileCloser() {
    if (f) sf_close(f);
  }
};

}  // namespace

void* CDReadAudioFileForOpenAL(const std::string& path, uint32_t* size, int32_t* format, int32_t* rate) {
  std::string extension = std::filesystem::path(path).extension().string();
  // Matching is case-insensitive: "Song.WAV" gives "wav" and goes to the wave parser, while
  // "x.ogg" goes to libsndfile.
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!extension.empty() && extension != "wav") return CDReadConvertedAudioFile(path, size, format, rate);
  return CDReadPCMWaveFile(path, size, format, rate);
}

void* CDReadPCMWaveFile(const std::string& path, uint32_t* size, int32_t* format, int32_t* rate) {
  FileCloser file{std::fopen(path.c_str(), "rb")};
  if (!file.f) return nullptr;

  // "RIFF" <size> "WAVE", then chunks of <id> <little-endian size> <data, padded to even>. A big-endian "RIFX"
  // file is refused like any other layout that is not little-endian PCM.
  unsigned char header[12];
  if (std::fread(header, 1, sizeof header, file.f) != sizeof header) return nullptr;
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return nullptr;

  bool haveFormat = false;
  uint16_t channels = 0, bitsPerSample = 0, formatTag = 0;
  uint32_t sampleRate = 0;
  bool haveData = false;
  long dataOffset = 0;
  uint32_t dataSize = 0;

  unsigned char chunk[8];
  while (std::fread(chunk, 1, sizeof chunk, file.f) == sizeof chunk) {
    uint32_t chunkSize = le32(chunk + 4);
    // Offset of the chunk's payload, just past its 8-byte header; seeks below are made relative to
    // it.
    long chunkStart = std::ftell(file.f);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      unsigned char fmt[40] = {};
      // At most 40 bytes of the fmt payload are read, and fewer than 16 means required fields are
      // missing. Any longer payload is skipped by the seek below.
      size_t wanted = std::min<size_t>(chunkSize, sizeof fmt);
      if (wanted < 16 || std::fread(fmt, 1, wanted, file.f) != wanted) return nullptr;
      formatTag = le16(fmt);
      channels = le16(fmt + 2);
      sampleRate = le32(fmt + 4);
      bitsPerSample = le16(fmt + 14);
      if (formatTag == kWaveFormatExtensible) {
        // The real format is the first two bytes of the sub-format identifier.
        formatTag = wanted >= 26 ? le16(fmt + 24) : 0;
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      haveData = true;
      dataOffset = chunkStart;
      dataSize = chunkSize;
      // A data chunk placed before fmt is remembered and scanning continues until fmt is found.
      if (haveFormat) break;
    }
    // Odd sizes are followed by one pad byte: a 5-byte chunk whose payload starts at offset 20
    // puts the next chunk at 26.
    long next = chunkStart + static_cast<long>(chunkSize) + static_cast<long>(chunkSize & 1u);
    if (std::fseek(file.f, next, SEEK_SET) != 0) break;
  }
  if (!haveFormat || !haveData) return nullptr;
  if (channels < 1 || channels > 2) return nullptr;
  if (formatTag != kWaveFormatPCM) return nullptr;
  if (bitsPerSample != 8 && bitsPerSample != 16) return nullptr;

  // The block is as long as the data chunk says, but never longer than what the file still holds: a header that
  // claims gigabytes for a short file yields the same bytes without the allocation.
  if (std::fseek(file.f, 0, SEEK_END) != 0) return nullptr;
  long fileEnd = std::ftell(file.f);
  // For data at offset 44 in a 1044-byte file whose header claims 100000 bytes, 1000 bytes are
  // taken.
  uint32_t available = fileEnd > dataOffset ? static_cast<uint32_t>(std::min<long>(fileEnd - dataOffset, dataSize)) : 0;
  // At least one byte is allocated, so an empty data chunk still yields a non-null block with a
  // reported size of 0.
  void* data = std::calloc(std::max<uint32_t>(available, 1), 1);
  if (!data) return nullptr;
  if (std::fseek(file.f, dataOffset, SEEK_SET) != 0) {
    std::free(data);
    return nullptr;
  }
  // A short read is not an error; the reported size is the count of bytes actually read.
  size_t read = std::fread(data, 1, available, file.f);

  *size = static_cast<uint32_t>(read);
  if (channels == 1) {
    *format = bitsPerSample == 8 ? kFormatMono8 : kFormatMono16;
  } else {
    *format = bitsPerSample == 8 ? kFormatStereo8 : kFormatStereo16;
  }
  *rate = static_cast<int32_t>(sampleRate);
  return data;
}

void* CDReadConvertedAudioFile(const std::string& path, uint32_t* size, int32_t* format, int32_t* rate) {
  SF_INFO info{};
  SndFileCloser file{sf_open(path.c_str(), SFM_READ, &info)};
  if (!file.f) return nullptr;
  if (info.channels < 1 || info.channels > 2) return nullptr;
  // Floating-point sources are scaled into the full 16-bit range rather than clipped.
  sf_command(file.f, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);

  // Only the low 32 bits of the frame count are kept.
  uint64_t frames = static_cast<uint64_t>(info.frames) & 0xFFFFFFFFu;
  uint64_t bytesPerFrame = 2u * static_cast<uint64_t>(info.channels);
  uint64_t bytes = bytesPerFrame * frames;
  // A stereo file uses 4 bytes per frame, so over about 1.07 billion frames it is refused.
  if (bytes > std::numeric_limits<uint32_t>::max()) return nullptr;  // the size is reported in 32 bits
  void* data = std::calloc(std::max<uint64_t>(bytes, 1), 1);
  if (!data) return nullptr;
  sf_count_t got = sf_readf_short(file.f, static_cast<short*>(data), static_cast<sf_count_t>(frames));
  // A short read without a library error is accepted: the unread tail stays zero from calloc and
  // the full size is still reported.
  if (got < static_cast<sf_count_t>(frames) && sf_error(file.f) != SF_ERR_NO_ERROR) {
    std::free(data);
    return nullptr;
  }
  *size = static_cast<uint32_t>(bytes);
  *format = info.channels == 1 ? kFormatMono16 : kFormatStereo16;
  *rate = info.samplerate;
  return data;
}
