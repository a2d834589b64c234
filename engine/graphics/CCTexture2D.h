#pragma once
// One OpenGL ES texture object: its GL name, its size in pixels, the size of the content inside it, its pixel
// format, how much of it the content covers (maxS, maxT), whether its colours are premultiplied by alpha and the
// resolution type of the file it came from. Made from raw pixels, from an image (padded to power-of-two sides and
// converted to the chosen pixel format), from a string drawn with a font, and from PVR files and PVRTC data.
//
// Every initialiser needs a current GL context. A failed initialiser answers false; the factories of callers
// (os::create / createOwned) then release the half-made texture, which deletes any GL name it made.

#include <GLES/gl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/support/CCFileUtils.h"
#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"

namespace os {
class Font;
class Image;
enum class ImageDecodeResult;
}  // namespace os

// Pixel formats of textures.
using CCTexture2DPixelFormat = int32_t;
inline constexpr CCTexture2DPixelFormat kCCTexture2DPixelFormat_Automatic = 0;  // the default alpha pixel format
inline constexpr CCTexture2DPixelFormat kCCTexture2DPixelFormat_RGBA8888 = 1;
inline constexpr CCTexture2DPixelFormat kCCTexture2DPixelFormat_RGB565 = 2;
inline constexpr CCTexture2DPixelFormat kCCTexture2DPixelFormat_RGB888 = 3;
inline constexpr CCTexture2DPixelFormat kCCTexture2DPixelFormat_A8 = 4;
inline constexpr CCTexture2DPixelFormat kCCTexture2DPixelFormat_I8 = 5;
inline constexpr CCTexture2DPixelFormat kCCTexture2DPixelFormat_AI88 = 6;
inline constexpr CCTexture2DPixelFormat kCCTexture2DPixelFormat_RGBA4444 = 7;
inline constexpr CCTexture2DPixelFormat kCCTexture2DPixelFormat_RGB5A1 = 8;
inline constexpr CCTexture2DPixelFormat kCCTexture2DPixelFormat_PVRTC4 = 9;
inline constexpr CCTexture2DPixelFormat kCCTexture2DPixelFormat_PVRTC2 = 10;
inline constexpr CCTexture2DPixelFormat kCCTexture2DPixelFormat_Default = kCCTexture2DPixelFormat_RGBA8888;

// Filters and wraps, applied in this order.
struct ccTexParams {
  GLuint minFilter;
  GLuint magFilter;
  GLuint wrapS;
  GLuint wrapT;
};

// Allocates like std::allocator but leaves bytes a resize adds unset: canvases write every byte themselves.
template <class T>
struct ccUninitializedAllocator : std::allocator<T> {
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using CCTexturePixelBytes = std::vector<uint8_t, ccUninitializedAllocator<uint8_t>>;

// The pixels an image becomes before upload: rows top first, power-of-two sides, the image in the first rows and
// columns and zeros around it.
struct CCTexture2DImagePixels {
  CCTexturePixelBytes bytes;
  CCTexture2DPixelFormat format = kCCTexture2DPixelFormat_Default;
  uint64_t pixelsWide = 0;
  uint64_t pixelsHigh = 0;
  CGSize contentSize = CGSizeZero;  // the image's size in pixels
  bool premultiplied = false;
};

class CCTexture2D : public os::Object {
 public:
  // ---- Raw pixels

  // Uploads width × height pixels of the format (RGBA8888, RGB565, A8, AI88, RGBA4444 or RGB5A1); the content
  // size (pixels) gives maxS and maxT. Any other format fails with an empty assertion text. The caller keeps the
  // data.
  virtual bool initWithData(const void* data, CCTexture2DPixelFormat pixelFormat, uint64_t pixelsWide,
                            uint64_t pixelsHigh, CGSize contentSize);
  // Frees a buffer an initialiser made with malloc.
  void releaseData(void* data);
  // Answers the buffer unchanged: the texture keeps no copy.
  void* keepData(void* data, uint64_t length);

  std::string description() const override;

  // Content size in points.
  CGSize contentSize() const;
  CGSize contentSizeInPixels() const { return size_; }
  CCTexture2DPixelFormat pixelFormat() const { return format_; }
  uint64_t pixelsWide() const { return width_; }
  uint64_t pixelsHigh() const { return height_; }
  GLuint name() const { return name_; }
  float maxS() const { return maxS_; }
  void setMaxS(float maxS) { maxS_ = maxS; }
  float maxT() const { return maxT_; }
  void setMaxT(float maxT) { maxT_ = maxT; }
  bool hasPremultipliedAlpha() const { return hasPremultipliedAlpha_; }
  ccResolutionType resolutionType() const { return resolutionType_; }
  void setResolutionType(ccResolutionType type) { resolutionType_ = type; }

  // ---- Images

  bool initWithImage(os::Image* image);
  // A nil image, or one whose padded sides exceed the device's maximum texture size, fails (no message).
  bool initWithImage(os::Image* image, ccResolutionType resolutionType);
  // What initWithImage uploads: the pixel format chosen for the image and its padded, converted pixels. False
  // for a nil image or one too large for the device. A default alpha pixel format that images cannot take fails
  // the assertion "Invalid pixel format".
  static bool pixelsForImage(const os::Image* image, CCTexture2DImagePixels& out);
  // The same for the image that PNG or JPEG bytes hold, decoded straight into the padded canvas. Answers
  // Refused, having logged nothing, where it does not take this way (a padded side beyond `maxSide`, or a default
  // alpha pixel format other than RGBA8888, RGBA4444, RGB5A1 or RGB565): the caller then goes through os::Image
  // and pixelsForImage. Failed logs the line os::Image logs for bad bytes (nothing for a null name). Needs no GL
  // context.
  static os::ImageDecodeResult pixelsForImageData(const uint8_t* bytes, size_t length, const char* name,
                                                  uint64_t maxSide, CCTexture2DImagePixels& out);
  // Uploads pixels made by pixelsForImage or pixelsForImageData; fails (no message) where a side exceeds the
  // device's maximum texture size.
  bool initWithImagePixels(const CCTexture2DImagePixels& pixels, ccResolutionType resolutionType);

  // ---- Text (A8 textures: the glyphs' coverage as alpha)

  // Draws the string into a box of the dimensions (pixels) with the alignment (0 left, 1 centre, 2 right) and
  // line-break mode. Asserts "Invalid font" for a nil font.
  bool initWithString(const std::string& string, CGSize dimensions, int64_t alignment, int64_t lineBreakMode,
                      os::Font* font);
  // Sized to the string, centred, word-wrapped. An unknown font name fails.
  bool initWithString(const std::string& string, const std::string& fontName, float fontSize);
  bool initWithString(const std::string& string, CGSize dimensions, int64_t alignment, const std::string& fontName,
                      float fontSize);
  bool initWithString(const std::string& string, CGSize dimensions, int64_t alignment, int64_t lineBreakMode,
                      const std::string& fontName, float fontSize);

  // ---- PVR

  // One square level of PVRTC data; fails when the device cannot take PVRTC.
  bool initWithPVRTCData(const void* data, int32_t level, int32_t bpp, bool hasAlpha, int32_t length,
                         CCTexture2DPixelFormat pixelFormat);
  // A PVR file (plain, .gz or .ccz), resolved through the resource paths.
  bool initWithPVRFile(const std::string& file);
  static void PVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied);

  // ---- Drawing (the caller has the vertex and texture-coordinate arrays and 2-D texturing enabled)

  void drawAtPoint(CGPoint point);
  void drawInRect(CGRect rect);

  // ---- Parameters

  // Asserts "Mimpap texture only works in POT textures" for other sides.
  void generateMipmap();
  // Asserts "GL_CLAMP_TO_EDGE should be used in NPOT textures" for repeating wraps on other sides.
  void setTexParameters(const ccTexParams& params);
  void setAliasTexParameters();
  void setAntiAliasTexParameters();

  static void setDefaultAlphaPixelFormat(CCTexture2DPixelFormat format);
  static CCTexture2DPixelFormat defaultAlphaPixelFormat();

  // Bits per pixel of the texture's own format; an unrecognised one fails the assertion
  // "bitsPerPixelForFormat: %ld, unrecognised pixel format" and answers -1.
  int32_t bitsPerPixelForFormat() const;

 protected:
  ~CCTexture2D() override;

  GLuint name_ = 0;
  CGSize size_ = CGSizeZero;
  uint64_t width_ = 0;
  uint64_t height_ = 0;
  CCTexture2DPixelFormat format_ = kCCTexture2DPixelFormat_Automatic;
  float maxS_ = 0;
  float maxT_ = 0;
  bool hasPremultipliedAlpha_ = false;
  ccResolutionType resolutionType_ = 0;

 private:
  void drawQuad(const GLfloat vertices[8]);
};
