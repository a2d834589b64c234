/*
 * Reads a PVR texture file into memory, inflating it first when it is gzip or CCZ. It checks the
 * 52-byte header against the pixel-type table and records each mipmap level as a pointer and
 * length into that memory. It then uploads the levels into a new GL texture and frees the memory.
 * unpackPVRData must run before createGLTexture, which reads the level records, table row and size
 * that unpackPVRData stored; initWithContentsOfFile runs both in that order. The GL name is
 * deleted with the object unless retainName is set.
 */
#include "engine/graphics/CCTexturePVR.h"

#include <GLES/glext.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/graphics/CCTexture2DConfiguration.h"
#include "engine/support/CCFileUtils.h"
#include "engine/support/ZipUtils.h"
#include "engine/support/ccUtils.h"
#include "os/foundation/Log.h"

namespace {

// The header words read here are height at 4, width at 8, flags at 16 (the low byte is the pixel
// type), data length at 20, alpha at 40 and the tag at 44.
constexpr uint32_t kPVRHeaderLength = 52;
constexpr uint32_t kPVRTag = 0x21525650;  // "PVR!" in file order

constexpr uint32_t kPVRTypeBGRA8888 = 0x1A;
constexpr uint32_t kPVRTypePVRTC2 = 0x18;
constexpr uint32_t kPVRTypePVRTC4 = 0x19;

// Holds one row per supported pixel type: what the GL upload takes for it, the bits per pixel used
// to size levels, and whether it goes through glCompressedTexImage2D.
struct PVRPixelType {
  uint32_t type;
  GLenum internalFormat;
  GLenum format;
  GLenum glType;
  uint32_t bpp;
  bool compressed;
  CCTexture2DPixelFormat pixelFormat;
};

// Searched in this order.
constexpr PVRPixelType kPVRTable[] = {
    {0x10, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 16, false, kCCTexture2DPixelFormat_RGBA4444},
    {0x11, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16, false, kCCTexture2DPixelFormat_RGB5A1},
    {0x12, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 32, false, kCCTexture2DPixelFormat_RGBA8888},
    {0x13, GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, false, kCCTexture2DPixelFormat_RGB565},
    {0x15, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 24, false, kCCTexture2DPixelFormat_RGB888},
    {0x1B, GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 8, false, kCCTexture2DPixelFormat_A8},
    {0x16, GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 8, false, kCCTexture2DPixelFormat_I8},
    {0x17, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16, false, kCCTexture2DPixelFormat_AI88},
    {kPVRTypePVRTC2, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 0, 0, 2, true, kCCTexture2DPixelFormat_PVRTC2},
    {kPVRTypePVRTC4, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0, 0, 4, true, kCCTexture2DPixelFormat_PVRTC4},
    {kPVRTypeBGRA8888, GL_RGBA, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 32, false, kCCTexture2DPixelFormat_RGBA8888},
};
constexpr uint32_t kPVRTableCount = sizeof(kPVRTable) / sizeof(kPVRTable[0]);

// Builds the value byte by byte, so the result is the same on any host byte order. p must point to
// four readable bytes.
uint32_t readLittleEndian32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Passing each char through unsigned char keeps tolower defined for bytes above 127.
std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool isPowerOfTwo(uint32_t x) { return ccNextPowerOfTwo(x) == x; }

}  // namespace

bool CCTexturePVR::unpackPVRData(unsigned char* data, uint32_t len) {
  if (!data || len < kPVRHeaderLength) {
    os::log("CCTexturePVR: %u bytes are too few for a PVR header", len);
    return false;
  }
  if (readLittleEndian32(data + 44) != kPVRTag) {
    os::log("CCTexturePVR: not a PVR file (no PVR! tag)");
    return false;
  }

  const ccTextureDeviceConfiguration device = ccTextureDevice();
  const uint32_t height = readLittleEndian32(data + 4);
  const uint32_t width = readLittleEndian32(data + 8);
  // This runs before the pixel type is looked up, so on such a device a non-power-of-two file
  // fails here whatever its type.
  if (!device.supportsNPOT && (!isPowerOfTwo(width) || !isPowerOfTwo(height))) {
    os::log("CCTexturePVR: %ux%u is not a power of two on each side, and this device needs that", width, height);
    return false;
  }

  // Only the low byte of the flags word names the type. For example, flags 0x8019 give 0x19, which
  // is kPVRTypePVRTC4.
  const uint32_t pixelType = readLittleEndian32(data + 16) & 0xFF;
  uint32_t row = 0;
  while (row < kPVRTableCount && kPVRTable[row].type != pixelType) ++row;
  if (row == kPVRTableCount) {
    os::log("CCTexturePVR: unsupported pixel type 0x%02X", pixelType);
    return false;
  }

  // The stated data must be there: a header that claims more than the file holds is refused.
  const uint32_t dataLength = readLittleEndian32(data + 20);
  // len is at least 52 here, so the subtraction cannot wrap.
  if (dataLength > len - kPVRHeaderLength) {
    os::log("CCTexturePVR: the file is truncated (%u bytes of data stated, %u present)", dataLength,
            len - kPVRHeaderLength);
    return false;
  }

  tableFormatIndex_ = row;
  width_ = width;
  height_ = height;
  hasAlpha_ = readLittleEndian32(data + 40) != 0;
  format_ = kPVRTable[row].pixelFormat;
  numberOfMipmaps_ = 0;

  const uint32_t bpp = kPVRTable[row].bpp;
  uint32_t w = width, h = height;
  uint32_t offset = 0;
  // Walks the data level by level, halving each side (never below 1) per level, until the stated
  // length is used up. Each pass takes at least one byte, so the loop ends. A stated length of 0
  // gives no levels and still succeeds.
  while (offset < dataLength) {
    uint32_t blockSize, widthBlocks, heightBlocks;
    switch (pixelType) {
      case kPVRTypeBGRA8888:
        if (!device.supportsBGRA8888) {
          os::log("CCTexturePVR: this device cannot take BGRA8888 data");
          return false;
        }
        blockSize = 1, widthBlocks = w, heightBlocks = h;
        break;
      // PVRTC blocks cover 8x4 pixels at 2 bpp and 4x4 pixels at 4 bpp. Both come to 8 bytes a
      // block (32*2/8 and 16*4/8).
      case kPVRTypePVRTC2: blockSize = 8 * 4, widthBlocks = w / 8, heightBlocks = h / 4; break;
      case kPVRTypePVRTC4: blockSize = 4 * 4, widthBlocks = w / 4, heightBlocks = h / 4; break;
      default: blockSize = 1, widthBlocks = w, heightBlocks = h; break;
    }
    // Every level counts at least 2x2 blocks, uncompressed types too. A 4x4 PVRTC4 level is 1x1
    // blocks, raised to 2x2, so 32 bytes; a 1x1 RGBA4444 level is counted as 8 bytes.
    widthBlocks = std::max<uint32_t>(widthBlocks, 2);
    heightBlocks = std::max<uint32_t>(heightBlocks, 2);
    // Worked example: a 256x256 PVRTC4 level is 64*64 blocks * 8 bytes = 32768. The product is
    // taken in 64 bits, so large sides cannot overflow it.
    const uint64_t levelSize = static_cast<uint64_t>(widthBlocks) * heightBlocks * (blockSize * bpp / 8);
    // The last level may be cut short by the data that remains. createGLTexture checks
    // uncompressed levels against their full size.
    const uint32_t packetLength =
        static_cast<uint32_t>(std::min<uint64_t>(dataLength - offset, levelSize));

    // The count is checked before writing, so the CC_PVRMIPMAP_MAX records are never overrun. A
    // 17th level fails the whole file.
    if (numberOfMipmaps_ == CC_PVRMIPMAP_MAX) {
      os::log("TexturePVR: Maximum number of mimpaps reached. Increate the CC_PVRMIPMAP_MAX value");
      return false;
    }
    mipmaps_[numberOfMipmaps_].address = data + kPVRHeaderLength + offset;
    mipmaps_[numberOfMipmaps_].len = packetLength;
    numberOfMipmaps_++;

    offset += packetLength;
    w = std::max<uint32_t>(w >> 1, 1);
    h = std::max<uint32_t>(h >> 1, 1);
  }
  return true;
}

bool CCTexturePVR::createGLTexture() {
  // An index out of range (UINT32_MAX before any unpack) falls back to row 0 instead of reading
  // past the table.
  const PVRPixelType& row = kPVRTable[tableFormatIndex_ < kPVRTableCount ? tableFormatIndex_ : 0];
  uint32_t w = width_, h = height_;

  // With no levels, no texture is made and the loop below does nothing, so the result is true with
  // name_ unchanged.
  if (numberOfMipmaps_ > 0) {
    if (name_ != 0) glDeleteTextures(1, &name_);
    // Sets 1-byte row alignment. A 5-pixel RGB888 row is 15 bytes, which the default 4-byte
    // alignment would read as 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glGenTextures(1, &name_);
    glBindTexture(GL_TEXTURE_2D, name_);
  }
  // Reading the error also clears it, so the check after each upload sees only that upload's
  // error. This one is logged but does not fail.
  GLenum error = glGetError();
  if (error != GL_NO_ERROR) os::log("OpenGL error 0x%04X in %s\n", error, "-[CCTexturePVR createGLTexture]");

  const ccTextureDeviceConfiguration device = ccTextureDevice();
  // Drivers that take BGRA data through the EXT extension want BGRA as the internal format too.
  GLenum internalFormat = row.internalFormat;
  if (row.type == kPVRTypeBGRA8888) internalFormat = GL_BGRA_EXT;

  // Sides halve per level exactly as unpackPVRData counted them, so each level's w and h match its
  // record.
  for (int32_t i = 0; i < numberOfMipmaps_; ++i) {
    const CCPVRMipmap& level = mipmaps_[i];
    if (row.compressed) {
      if (!device.supportsPVRTC) {
        os::log("CCTexturePVR: this device cannot take PVRTC data");
        return false;
      }
      glCompressedTexImage2D(GL_TEXTURE_2D, i, internalFormat, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0,
                             static_cast<GLsizei>(level.len), level.address);
    } else {
      // GL reads a whole level: a short one would make it read past the file data.
      const uint64_t needed = static_cast<uint64_t>(w) * h * (row.bpp / 8);
      if (level.len < needed) {
        os::log("CCTexturePVR: level %d holds %u bytes, %llu needed", i, level.len,
                static_cast<unsigned long long>(needed));
        return false;
      }
      glTexImage2D(GL_TEXTURE_2D, i, static_cast<GLint>(internalFormat), static_cast<GLsizei>(w),
                   static_cast<GLsizei>(h), 0, row.format, row.glType, level.address);
    }
    error = glGetError();
    if (error != GL_NO_ERROR) {
      os::log("CCTexturePVR: OpenGL error 0x%04X uploading level %d", error, i);
      return false;
    }
    w = std::max<uint32_t>(w >> 1, 1);
    h = std::max<uint32_t>(h >> 1, 1);
  }
  return true;
}

bool CCTexturePVR::initWithContentsOfFile(const std::string& path) {
  const std::string lower = lowercase(path);
  unsigned char* data = nullptr;
  int64_t length;
  // The lowercased path is compared, so "A.PVR.GZ" is inflated as gzip too.
  if (lower.ends_with(".ccz")) {
    length = ccInflateCCZFile(path.c_str(), &data);
  } else if (lower.ends_with(".gz")) {
    length = ccInflateGZipFile(path.c_str(), &data);
  } else {
    length = ccLoadFileIntoMemory(path.c_str(), &data);
  }
  // Only a negative length means the read failed. A 0-byte file reaches unpackPVRData and fails
  // its header check.
  if (length < 0) {
    os::log("CCTexturePVR: cannot read '%s'", path.c_str());
    return false;
  }

  // State is reset before parsing, so a failed load keeps no levels or size from an earlier one.
  // UINT32_MAX in tableFormatIndex_ marks that no table row is chosen.
  numberOfMipmaps_ = 0;
  name_ = 0;
  width_ = height_ = 0;
  tableFormatIndex_ = UINT32_MAX;
  hasAlpha_ = false;
  retainName_ = false;

  // This short-circuits: a length beyond 32 bits fails before parsing, and nothing is uploaded
  // unless the header parsed. The data can be freed afterwards because glTexImage2D and
  // glCompressedTexImage2D copy it during the call.
  const bool ok = length <= UINT32_MAX && unpackPVRData(data, static_cast<uint32_t>(length)) && createGLTexture();
  std::free(data);
  // The level records pointed into the freed data.
  numberOfMipmaps_ = 0;
  if (!ok) os::log("CCTexturePVR: cannot load '%s'", path.c_str());
  return ok;
}

bool CCTexturePVR::initWithContentsOfURL(const std::string& url) {
  static const char kScheme[] = "file://";
  if (url.compare(0, sizeof kScheme - 1, kScheme) != 0) return false;
  return initWithContentsOfFile(url.substr(sizeof kScheme - 1));
}

CCTexturePVR* CCTexturePVR::pvrTextureWithContentsOfFile(const std::string& path) {
  return os::create<CCTexturePVR>([&](CCTexturePVR* p) { return p->initWithContentsOfFile(path); });
}

CCTexturePVR* CCTexturePVR::pvrTextureWithContentsOfURL(const std::string& url) {
  return os::create<CCTexturePVR>([&](CCTexturePVR* p) { return p->initWithContentsOfURL(url); });
}

// A texture handed on with setRetainName(true) is left for its new owner to delete.
CCTexturePVR::~CCTexturePVR() {
  if (name_ != 0 && !retainName_) glDeleteTextures(1, &name_);
}
