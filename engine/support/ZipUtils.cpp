#include "engine/support/ZipUtils.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"

namespace {

constexpr uint32_t kDefaultHint = 256 * 1024;
constexpr uint32_t kGZipChunk = 512 * 1024;
constexpr size_t kCCZHeaderSize = 16;

bool fail(unsigned char** out, unsigned char* buffer) {
  std::free(buffer);
  *out = nullptr;
  return false;
}

// Inflates into a growing buffer; answers false (buffer freed, out null) on any failure.
bool inflateInto(const unsigned char* in, uint32_t inLength, unsigned char** out, uint32_t bufferSize,
                 uint32_t* outLength) {
  // The output may reach `limit` bytes; the buffer may grow one byte past it so that a stream of exactly `limit`
  // bytes can still report its end.
  const uint32_t limit = std::max(bufferSize, ccInflateMaximumOutput);
  auto* buffer = static_cast<unsigned char*>(std::malloc(bufferSize));
  *out = buffer;
  if (!buffer) return fail(out, buffer);

  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = inLength;
  stream.next_out = buffer;
  stream.avail_out = bufferSize;
  if (inflateInit2(&stream, 15 + 32) != Z_OK) return fail(out, buffer);

  for (;;) {
    int result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      uint32_t length = bufferSize - stream.avail_out;
      if (inflateEnd(&stream) != Z_OK || length > limit) return fail(out, buffer);
      *outLength = length;
      return true;
    }
    if (result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_NEED_DICT || result == Z_STREAM_ERROR) {
      inflateEnd(&stream);
      return fail(out, buffer);
    }
    // No end yet. With room left over, all the input was used up: the stream is truncated and no amount of
    // buffer will finish it.
    if (stream.avail_out != 0 || bufferSize > limit) {
      inflateEnd(&stream);
      return fail(out, buffer);
    }
    uint32_t newSize = bufferSize <= limit / 2 ? bufferSize * 2 : limit + 1;
    auto* grown = static_cast<unsigned char*>(std::realloc(buffer, newSize));
    if (!grown) {
      inflateEnd(&stream);
      return fail(out, buffer);
    }
    buffer = grown;
    *out = buffer;
    stream.next_out = buffer + bufferSize;
    stream.avail_out = newSize - bufferSize;
    bufferSize = newSize;
  }
}

uint32_t readBigEndian16(const unsigned char* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t readBigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool readWholeFile(const char* path, std::vector<unsigned char>* bytes) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  unsigned char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
  bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

}  // namespace

uint32_t ccInflateBufferWithSizeHint(const unsigned char* in, uint32_t inLength, unsigned char** out,
                                     int32_t outLengthHint) {
  uint32_t length = 0;
  uint32_t start = outLengthHint > 0 ? static_cast<uint32_t>(outLengthHint) : 1;
  if (!inflateInto(in, inLength, out, start, &length)) return 0;
  return length;
}

uint32_t ccInflateBuffer(const unsigned char* in, uint32_t inLength, unsigned char** out) {
  return ccInflateBufferWithSizeHint(in, inLength, out, kDefaultHint);
}

int32_t ccInflateGZipFile(const char* path, unsigned char** out) {
  CCAssert(out != nullptr, "ccInflateGZipFile: invalid 'out' parameter");
  *out = nullptr;
  gzFile file = gzopen(path, "rb");
  if (!file) return -1;

  uint32_t request = kGZipChunk;
  uint32_t bufferSize = kGZipChunk;
  auto* buffer = static_cast<unsigned char*>(std::malloc(bufferSize));
  uint32_t total = 0;
  bool ok = buffer != nullptr;
  while (ok) {
    int count = gzread(file, buffer + total, request);
    if (count < 0) {
      ok = false;
      break;
    }
    if (count == 0) break;
    total += static_cast<uint32_t>(count);
    if (total > ccInflateMaximumOutput) {
      ok = false;
      break;
    }
    if (static_cast<uint32_t>(count) < request) break;
    // Full: the next read asks twice as much, but never more than one byte past the limit.
    request = std::min<uint32_t>(request * 2, ccInflateMaximumOutput + 1 - total);
    bufferSize = total + request;
    auto* grown = static_cast<unsigned char*>(std::realloc(buffer, bufferSize));
    if (!grown) {
      ok = false;
      break;
    }
    buffer = grown;
  }
  // A damaged or truncated file can read short without a negative count; zlib still records the error.
  int error = Z_OK;
  if (ok) gzerror(file, &error);
  if (error != Z_OK) ok = false;
  gzclose(file);
  if (!ok) {
    fail(out, buffer);
    return -1;
  }
  *out = buffer;
  return static_cast<int32_t>(total);
}

int32_t ccInflateCCZFile(const char* path, unsigned char** out) {
  CCAssert(out != nullptr, "ccInflateCCZFile: invalid 'out' parameter");
  *out = nullptr;
  std::vector<unsigned char> file;
  if (!readWholeFile(path, &file)) return -1;
  if (file.size() < kCCZHeaderSize) return -1;

  const unsigned char* header = file.data();
  if (std::memcmp(header, "CCZ!", 4) != 0) return -1;
  if (readBigEndian16(header + 6) > 2) return -1;  // version
  if (readBigEndian16(header + 4) != 0) return -1;  // compression type: zlib only
  uint32_t length = readBigEndian32(header + 12);
  // The stated length is believed only within the inflate limit and what the compressed bytes can give (deflate
  // expands at most 1032 times).
  uint64_t possible = uint64_t{file.size() - kCCZHeaderSize} * 1032;
  if (length > ccInflateMaximumOutput || length > possible) {
    CCLOG("CCZ %s: states %u bytes, more than its %zu compressed bytes or the inflate limit allow", path, length,
          file.size() - kCCZHeaderSize);
    return -1;
  }

  auto* buffer = static_cast<unsigned char*>(std::malloc(std::max<uint32_t>(length, 1)));
  if (!buffer) return -1;
  uLongf written = length;
  int result = uncompress(buffer, &written, header + kCCZHeaderSize, file.size() - kCCZHeaderSize);
  if (result != Z_OK || written != length) {
    fail(out, buffer);
    return -1;
  }
  *out = buffer;
  return static_cast<int32_t>(length);
}
