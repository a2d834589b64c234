#pragma once
// Loads a texture file in the PVR container (version 2 header: 52 bytes, little-endian, the tag "PVR!" at offset
// 44), plain or wrapped as gzip (".gz") or CCZ (".ccz"), splits its data into mipmap levels and uploads them into
// a new GL texture. PVRTC data (2 and 4 bits per pixel) is parsed but only uploaded where the device takes it;
// eight uncompressed layouts are uploaded as they are.
//
// Usually reached through CCTexture2D::initWithPVRFile, which takes over the GL name (setRetainName(true)).

#include <GLES/gl.h>

#include <cstdint>
#include <string>

#include "engine/graphics/CCTexture2D.h"
#include "os/foundation/Object.h"

// The most mipmap levels a file may carry.
inline constexpr int32_t CC_PVRMIPMAP_MAX = 16;

// One level of the file data.
struct CCPVRMipmap {
  unsigned char* address;
  uint32_t len;
};

class CCTexturePVR : public os::Object {
 public:
  // Checks the header and fills the level records (which point into `data`). False for a file shorter than its
  // header and stated data, a wrong tag, an unknown pixel type, sides that are not powers of two on a device
  // that needs them, or BGRA data on a device without it.
  bool unpackPVRData(unsigned char* data, uint32_t len);
  // Uploads the levels into a new GL texture; false for PVRTC on a device without it, or a GL error.
  bool createGLTexture();

  // Loads and uploads the file at the full path; false on any failure.
  bool initWithContentsOfFile(const std::string& path);
  // A "file://" URL continues with its path; any other URL fails.
  bool initWithContentsOfURL(const std::string& url);
  static CCTexturePVR* pvrTextureWithContentsOfFile(const std::string& path);
  static CCTexturePVR* pvrTextureWithContentsOfURL(const std::string& url);

  GLuint name() const { return name_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  bool hasAlpha() const { return hasAlpha_; }
  bool retainName() const { return retainName_; }
  // True: the GL texture outlives this loader (its new owner deletes it).
  void setRetainName(bool retainName) { retainName_ = retainName; }
  CCTexture2DPixelFormat format() const { return format_; }

  // The levels found by unpackPVRData.
  int32_t numberOfMipmaps() const { return numberOfMipmaps_; }
  const CCPVRMipmap& mipmap(int32_t level) const { return mipmaps_[level]; }

 protected:
  ~CCTexturePVR() override;

  CCPVRMipmap mipmaps_[CC_PVRMIPMAP_MAX] = {};
  int32_t numberOfMipmaps_ = 0;
  uint32_t tableFormatIndex_ = UINT32_MAX;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  GLuint name_ = 0;
  bool hasAlpha_ = false;
  bool retainName_ = false;
  CCTexture2DPixelFormat format_ = kCCTexture2DPixelFormat_Automatic;
};
