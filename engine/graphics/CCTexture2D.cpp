// Builds and draws OpenGL ES textures. An image goes through layoutFor (pixel format, canvas kind,
// power-of-two sides), is drawn onto a canvas with its rows top first, has its margin zeroed by
// clearPadding, is packed to 16 bits by finishPixels where the format needs it, and is uploaded by
// initWithImagePixels through initWithData. Text is drawn by the font into a zeroed A8 canvas, and
// the PVR paths upload compressed data or take over a PVR loader's GL name. The default alpha
// pixel format and the PVR premultiplied flag are process-wide atomics read only while a texture
// is being made, and device limits come from ccTextureDevice.
#define GL_GLEXT_PROTOTYPES 1
#include "engine/graphics/CCTexture2D.h"

#include <GLES/glext.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/CCNode.h"
#include "engine/ccMacros.h"
#include "engine/graphics/CCTexture2DConfiguration.h"
#include "engine/graphics/CCTexturePVR.h"
#include "engine/support/ccUtils.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"
#include "os/media/Image.h"
#include "os/media/Text.h"

namespace {

// Read at creation time by the main thread and the texture loader's thread.
std::atomic<CCTexture2DPixelFormat> defaultAlphaPixelFormat_{kCCTexture2DPixelFormat_Default};
// Copied into hasPremultipliedAlpha_ by both PVR initialisers at creation, so changing it later
// leaves existing textures as they are.
std::atomic<bool> PVRHaveAlphaPremultiplied_{false};

// True when rounding up to a power of two leaves the value unchanged: 64 gives 64 (true), 100
// gives 128 (false).
bool isPowerOfTwo(uint64_t x) { return ccNextPowerOfTwo(x) == x; }

// The 16-bit layouts, from a pixel whose bytes are R, G, B, A in memory.
inline uint16_t toRGB565(const uint8_t* p) {
  // Keeps the top 5 bits of red, 6 of green and 5 of blue and drops alpha; R=255, G=128, B=0 gives
  // (31<<11)|(32<<5)|0 = 0xFC00.
  return static_cast<uint16_t>(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
}
inline uint16_t toRGBA4444(const uint8_t* p) {
  // Keeps the top 4 bits of each channel; bytes FF, 80, 00, FF give 0xF80F.
  return static_cast<uint16_t>(((p[0] >> 4) << 12) | ((p[1] >> 4) << 8) | ((p[2] >> 4) << 4) | (p[3] >> 4));
}
inline uint16_t toRGB5A1(const uint8_t* p) {
  // Five bits per colour channel, and the alpha bit is set only when alpha is 128 or more.
  return static_cast<uint16_t>(((p[0] >> 3) << 11) | ((p[1] >> 3) << 6) | ((p[2] >> 3) << 1) | (p[3] >> 7));
}

// Converts 4-byte pixels to 2-byte ones in place, front to back: each pixel is read before its bytes are written
// over.
template <uint16_t (*convert)(const uint8_t*)>
void convertTo16(CCTexturePixelBytes& canvas, uint64_t pixels) {
  uint8_t* bytes = canvas.data();
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint16_t value = convert(bytes + i * 4);
    // memcpy stores the value in native byte order, which is the order GL reads the packed
    // GL_UNSIGNED_SHORT_* types in.
    std::memcpy(bytes + i * 2, &value, 2);
  }
  // Drops the second half of the bytes; for example a 128x32 canvas goes from 16384 to 8192 bytes.
  canvas.resize(pixels * 2);
}

// How an image of this size and kind is laid out before upload.
struct CanvasLayout {
  CCTexture2DPixelFormat format = kCCTexture2DPixelFormat_Default;
  os::ImageCanvas kind = os::ImageCanvas::PremultipliedRGBA;
  size_t bytesPerPixel = 4;
  bool premultiplied = false;
  // Canvas sides: the image's sides rounded up to powers of two. A bytesPerPixel of 0 marks a
  // format that has no canvas.
  uint64_t POTWide = 0;
  uint64_t POTHigh = 0;
};

// A mask becomes A8, an opaque image with fewer than 8 bits per component becomes RGB565, and
// anything else takes the default alpha pixel format. For example, a 100x30 image with alpha under
// a default of RGBA4444 gets a 128x32 canvas, drawn premultiplied at 4 bytes per pixel and packed
// to 2 bytes later.
CanvasLayout layoutFor(uint64_t imageWide, uint64_t imageHigh, const os::ImageFormat& format) {
  CanvasLayout layout;
  layout.POTWide = ccNextPowerOfTwo(imageWide);
  layout.POTHigh = ccNextPowerOfTwo(imageHigh);
  const bool hasAlpha = format.hasAlpha();
  if (format.isMask()) {
    layout.format = kCCTexture2DPixelFormat_A8;
  } else if (format.bitsPerComponent < 8 && !hasAlpha) {
    layout.format = kCCTexture2DPixelFormat_RGB565;
  } else {
    layout.format = CCTexture2D::defaultAlphaPixelFormat();
  }
  switch (layout.format) {
    case kCCTexture2DPixelFormat_RGBA8888:
    case kCCTexture2DPixelFormat_RGBA4444:
    case kCCTexture2DPixelFormat_RGB5A1:
      // The 16-bit formats still draw a 4-byte RGBA canvas; only images with alpha are
      // premultiplied, and opaque ones are drawn as OpaqueRGBA.
      layout.premultiplied = hasAlpha;
      layout.kind = hasAlpha ? os::ImageCanvas::PremultipliedRGBA : os::ImageCanvas::OpaqueRGBA;
      break;
    // Also reached when the default alpha pixel format is RGB565, in which case even images with
    // alpha are drawn opaque and their alpha is lost when packing.
    case kCCTexture2DPixelFormat_RGB565: layout.kind = os::ImageCanvas::OpaqueRGBA; break;
    case kCCTexture2DPixelFormat_A8:
      layout.kind = os::ImageCanvas::Alpha8;
      layout.bytesPerPixel = 1;
      break;
    // Automatic, RGB888, I8, AI88 and the PVRTC formats end here; callers assert or decline on a
    // bytesPerPixel of 0.
    default: layout.bytesPerPixel = 0; break;  // no canvas for it
  }
  return layout;
}

// Zeros what lies right of and below the image on its canvas; the image's own bytes are left as drawn.
void clearPadding(uint8_t* canvas, const CanvasLayout& layout, uint64_t imageWide, uint64_t imageHigh) {
  // The image occupies the top-left corner of the canvas. For a 100x30 image on a 128x32 canvas at
  // 4 bytes per pixel, rowBytes is 512 and used is 400, so each of the 30 image rows gets 112
  // bytes zeroed, and then the last 2 rows (1024 bytes) are zeroed.
  const size_t rowBytes = layout.POTWide * layout.bytesPerPixel;
  const size_t used = imageWide * layout.bytesPerPixel;
  if (used < rowBytes) {
    for (uint64_t y = 0; y < imageHigh; ++y) std::memset(canvas + rowBytes * y + used, 0, rowBytes - used);
  }
  std::memset(canvas + rowBytes * imageHigh, 0, rowBytes * (layout.POTHigh - imageHigh));
}

// The canvas, drawn and padded, becomes the upload in the layout's format.
void finishPixels(CCTexturePixelBytes&& canvas, const CanvasLayout& layout, uint64_t imageWide, uint64_t imageHigh,
                  CCTexture2DImagePixels& out) {
  // Packing runs over the whole canvas, padding included. The content size stays the image's own
  // size, so maxS later becomes, for example, 100/128.
  const uint64_t pixels = layout.POTWide * layout.POTHigh;
  switch (layout.format) {
    case kCCTexture2DPixelFormat_RGB565: convertTo16<toRGB565>(canvas, pixels); break;
    case kCCTexture2DPixelFormat_RGBA4444: convertTo16<toRGBA4444>(canvas, pixels); break;
    case kCCTexture2DPixelFormat_RGB5A1: convertTo16<toRGB5A1>(canvas, pixels); break;
    default: break;
  }
  out.bytes = std::move(canvas);
  out.format = layout.format;
  out.pixelsWide = layout.POTWide;
  out.pixelsHigh = layout.POTHigh;
  out.contentSize = CGSizeMake(static_cast<double>(imageWide), static_cast<double>(imageHigh));
  out.premultiplied = layout.premultiplied;
}

}  // namespace

// ---- Raw pixels

bool CCTexture2D::initWithData(const void* data, CCTexture2DPixelFormat pixelFormat, uint64_t pixelsWide,
                               uint64_t pixelsHigh, CGSize contentSize) {
  GLenum format = 0, type = 0;
  switch (pixelFormat) {
    // GLES requires the internal format to equal the format, hence the cast of the same value.
    case kCCTexture2DPixelFormat_RGBA8888: format = GL_RGBA, type = GL_UNSIGNED_BYTE; break;
    case kCCTexture2DPixelFormat_RGB565: format = GL_RGB, type = GL_UNSIGNED_SHORT_5_6_5; break;
    case kCCTexture2DPixelFormat_A8: format = GL_ALPHA, type = GL_UNSIGNED_BYTE; break;
    case kCCTexture2DPixelFormat_AI88: format = GL_LUMINANCE_ALPHA, type = GL_UNSIGNED_BYTE; break;
    case kCCTexture2DPixelFormat_RGBA4444: format = GL_RGBA, type = GL_UNSIGNED_SHORT_4_4_4_4; break;
    case kCCTexture2DPixelFormat_RGB5A1: format = GL_RGBA, type = GL_UNSIGNED_SHORT_5_5_5_1; break;
    default: os::assertionFailed("", __FILE__, __LINE__);
  }

  // Byte alignment lets rows of any byte width upload without padding; for example, an A8 row 30
  // pixels wide is 30 bytes, which is not a multiple of 4.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glGenTextures(1, &name_);
  glBindTexture(GL_TEXTURE_2D, name_);
  // This binds name_ itself, sets linear filtering and edge clamping, and notes a scene change,
  // all before the upload.
  setAntiAliasTexParameters();
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), static_cast<GLsizei>(pixelsWide),
               static_cast<GLsizei>(pixelsHigh), 0, format, type, data);

  size_ = contentSize;
  width_ = pixelsWide;
  height_ = pixelsHigh;
  format_ = pixelFormat;
  // The fraction of the texture the content covers: 100 wide on 128 gives 0.78125, and 30 high on
  // 32 gives 0.9375.
  maxS_ = static_cast<float>(contentSize.width / static_cast<double>(pixelsWide));
  maxT_ = static_cast<float>(contentSize.height / static_cast<double>(pixelsHigh));
  // Reset on every upload; initWithImagePixels sets both flags again afterwards.
  hasPremultipliedAlpha_ = false;
  resolutionType_ = 0;
  return true;
}

void CCTexture2D::releaseData(void* data) { std::free(data); }

// The length is ignored, and the caller gets its own pointer back.
void* CCTexture2D::keepData(void* data, uint64_t) { return data; }

CCTexture2D::~CCTexture2D() {
  // A name of 0 means no GL texture was made, as after a failed initialiser.
  if (name_) glDeleteTextures(1, &name_);
}

std::string CCTexture2D::description() const {
  return os::format("<%s = %08X | Name = %i | Dimensions = %ix%i | Coordinates = (%.2f, %.2f)>",
                    ccClassName(this).c_str(), ccAddress(this), static_cast<int>(name_), static_cast<int>(width_),
                    static_cast<int>(height_), maxS_, maxT_);
}

// Divides the pixel size by the content scale factor; 200x100 pixels at a factor of 2 gives 100x50
// points.
CGSize CCTexture2D::contentSize() const {
  double s = CC_CONTENT_SCALE_FACTOR();
  return CGSizeMake(size_.width / s, size_.height / s);
}

// ---- Images

bool CCTexture2D::initWithImage(os::Image* image) { return initWithImage(image, 0); }

// The order is layout, then the size limit, then the format assertion, so a too-large image
// answers false even when the format is unusable.
bool CCTexture2D::pixelsForImage(const os::Image* image, CCTexture2DImagePixels& out) {
  if (!image) return false;
  const uint64_t imageWide = static_cast<uint64_t>(image->pixelsWide());
  const uint64_t imageHigh = static_cast<uint64_t>(image->pixelsHigh());
  const CanvasLayout layout = layoutFor(imageWide, imageHigh, image->format());
  // Clamping to 0 before the unsigned cast makes a negative device size refuse every image rather
  // than wrap around to a huge limit.
  const uint64_t maxTextureSize = static_cast<uint64_t>(std::max(ccTextureDevice().maxTextureSize, 0));
  if (layout.POTHigh > maxTextureSize || layout.POTWide > maxTextureSize) return false;
  if (layout.bytesPerPixel == 0) os::assertionFailed("Invalid pixel format", __FILE__, __LINE__);

  // The bytes start unset (ccUninitializedAllocator), so the image draw plus clearPadding must
  // cover every byte. The row stride is the padded width.
  CCTexturePixelBytes canvas(layout.POTWide * layout.POTHigh * layout.bytesPerPixel);
  image->drawInto(canvas.data(), layout.POTWide * layout.bytesPerPixel, layout.kind);
  clearPadding(canvas.data(), layout, imageWide, imageHigh);
  finishPixels(std::move(canvas), layout, imageWide, imageHigh, out);
  return true;
}

// The decoder calls the target once it knows the header. The target allocates the canvas only for
// a 4-byte layout within maxSide and answers nullptr otherwise. The file's RGBA rows then land
// straight in the canvas, are converted in place to the layout's kind, padded and packed.
os::ImageDecodeResult CCTexture2D::pixelsForImageData(const uint8_t* bytes, size_t length, const char* name,
                                                      uint64_t maxSide, CCTexture2DImagePixels& out) {
  CCTexturePixelBytes canvas;
  CanvasLayout layout;
  os::ImageHeader header;
  const os::ImageRowsTarget target = [&](const os::ImageHeader& h, size_t& rowBytes) -> uint8_t* {
    layout = layoutFor(static_cast<uint64_t>(h.width), static_cast<uint64_t>(h.height), h.format);
    // The file's rows are RGBA; only the 4-byte canvases take them as they are.
    if (layout.bytesPerPixel != 4 || layout.POTWide > maxSide || layout.POTHigh > maxSide) return nullptr;
    try {
      canvas.resize(layout.POTWide * layout.POTHigh * 4);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    rowBytes = layout.POTWide * 4;
    return canvas.data();
  };
  const os::ImageDecodeResult result = os::decodeImageInto(bytes, length, name, target, header);
  if (result != os::ImageDecodeResult::Decoded) return result;

  const uint64_t imageWide = static_cast<uint64_t>(header.width);
  const uint64_t imageHigh = static_cast<uint64_t>(header.height);
  // layout was filled in by the target during decoding, so this stride matches the one the decoder
  // wrote with.
  const size_t rowBytes = layout.POTWide * 4;
  // Source and destination are the same buffer with the same stride: the decoded rows are
  // converted in place to the canvas kind, for example premultiplied.
  os::drawPixelsInto(canvas.data(), rowBytes, header.width, header.height, false, canvas.data(), rowBytes,
                     layout.kind);
  clearPadding(canvas.data(), layout, imageWide, imageHigh);
  finishPixels(std::move(canvas), layout, imageWide, imageHigh, out);
  return os::ImageDecodeResult::Decoded;
}

// The device limit is checked again because pixelsForImageData only checks against the caller's
// maxSide.
bool CCTexture2D::initWithImagePixels(const CCTexture2DImagePixels& pixels, ccResolutionType resolutionType) {
  const uint64_t maxTextureSize = static_cast<uint64_t>(std::max(ccTextureDevice().maxTextureSize, 0));
  if (pixels.pixelsWide > maxTextureSize || pixels.pixelsHigh > maxTextureSize) return false;
  if (!initWithData(pixels.bytes.data(), pixels.format, pixels.pixelsWide, pixels.pixelsHigh, pixels.contentSize)) {
    return false;
  }
  // Set after initWithData, which resets both fields.
  hasPremultipliedAlpha_ = pixels.premultiplied;
  resolutionType_ = resolutionType;
  return true;
}

bool CCTexture2D::initWithImage(os::Image* image, ccResolutionType resolutionType) {
  CCTexture2DImagePixels pixels;
  if (!pixelsForImage(image, pixels)) return false;
  return initWithImagePixels(pixels, resolutionType);
}

// ---- Text

bool CCTexture2D::initWithString(const std::string& string, CGSize dimensions, int64_t alignment,
                                 int64_t lineBreakMode, os::Font* font) {
  CCAssert(font != nullptr, "Invalid font");
  // A non-positive side is passed as 0, and a fractional side is truncated before rounding: 100.7
  // becomes 100 and then 128.
  const uint64_t POTWide = ccNextPowerOfTwo(dimensions.width > 0 ? static_cast<uint64_t>(dimensions.width) : 0);
  const uint64_t POTHigh = ccNextPowerOfTwo(dimensions.height > 0 ? static_cast<uint64_t>(dimensions.height) : 0);
  // No canvas for an empty box, nor for one beyond what a texture can be.
  const uint64_t limit = static_cast<uint64_t>(std::max(ccTextureDevice().maxTextureSize, 0));
  // Both sides are checked against the device limit before anything is allocated, so an oversized
  // box logs and fails without making a GL name.
  if (POTWide == 0 || POTHigh == 0 || POTWide > limit || POTHigh > limit) {
    os::log("CCTexture2D: no text canvas of %gx%g pixels", dimensions.width, dimensions.height);
    return false;
  }

  // One byte per pixel and zero-filled, with a row stride of POTWide; the font writes glyph
  // coverage only inside the box.
  std::vector<uint8_t> buffer(POTWide * POTHigh, 0);
  os::TextBitmap bitmap{buffer.data(), static_cast<int32_t>(POTWide), static_cast<int32_t>(POTHigh), POTWide};
  font->drawString(string, CGRectMake(0, 0, dimensions.width, dimensions.height),
                   static_cast<os::LineBreakMode>(lineBreakMode), static_cast<os::TextAlignment>(alignment), bitmap);
  // The content size is the box, not the canvas, so maxS is dimensions.width / POTWide.
  return initWithData(buffer.data(), kCCTexture2DPixelFormat_A8, POTWide, POTHigh, dimensions);
}

bool CCTexture2D::initWithString(const std::string& string, const std::string& fontName, float fontSize) {
  os::Font* font = os::Font::fontWithName(fontName, fontSize);
  if (!font) return false;
  // The box is exactly the string's measured size with this font.
  CGSize dimensions = font->sizeWithString(string);
  return initWithString(string, dimensions, os::TextAlignmentCenter, os::LineBreakModeWordWrap, font);
}

bool CCTexture2D::initWithString(const std::string& string, CGSize dimensions, int64_t alignment,
                                 const std::string& fontName, float fontSize) {
  return initWithString(string, dimensions, alignment, os::LineBreakModeWordWrap, fontName, fontSize);
}

bool CCTexture2D::initWithString(const std::string& string, CGSize dimensions, int64_t alignment,
                                 int64_t lineBreakMode, const std::string& fontName, float fontSize) {
  os::Font* font = os::Font::fontWithName(fontName, fontSize);
  if (!font) return false;
  return initWithString(string, dimensions, alignment, lineBreakMode, font);
}

// ---- PVR

bool CCTexture2D::initWithPVRTCData(const void* data, int32_t level, int32_t bpp, bool hasAlpha, int32_t length,
                                    CCTexture2DPixelFormat pixelFormat) {
  // Answers false before any GL name is generated.
  if (!ccTextureDevice().supportsPVRTC) return false;

  glGenTextures(1, &name_);
  glBindTexture(GL_TEXTURE_2D, name_);
  setAntiAliasTexParameters();

  GLenum format;
  if (hasAlpha) {
    format = bpp == 4 ? GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG : GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG;
  } else {
    format = bpp == 4 ? GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG : GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG;
  }
  // Size in bytes is length squared times bits per pixel over 8: length 256 at 4 bpp gives 32768.
  // Anything under 256 bits is raised to 32 bytes; length 8 at 2 bpp (128 bits) gives 32.
  GLsizei size = length * length * bpp / 8;
  if (length * bpp * length < 256) size = 32;
  glCompressedTexImage2D(GL_TEXTURE_2D, level, format, length, length, 0, size, data);

  // Compressed data fills the whole square, so maxS and maxT are 1. resolutionType_ is left as it
  // was.
  size_ = CGSizeMake(length, length);
  width_ = static_cast<uint64_t>(length);
  height_ = static_cast<uint64_t>(length);
  maxS_ = 1.0f;
  maxT_ = 1.0f;
  hasPremultipliedAlpha_ = PVRHaveAlphaPremultiplied_.load();
  format_ = pixelFormat;
  return true;
}

bool CCTexture2D::initWithPVRFile(const std::string& file) {
  ccResolutionType resolution = 0;
  // Also records the resolution type of the file that was found, stored on the texture at the end.
  std::string fullpath = CCFileUtils::fullPathFromRelativePath(file, &resolution);
  CCTexturePVR* pvr =
      os::createOwned<CCTexturePVR>([&](CCTexturePVR* p) { return p->initWithContentsOfFile(fullpath); });
  // createOwned answers null when the file cannot be loaded.
  if (!pvr) return false;
  // Asks the PVR object to keep its GL name when released, since this texture takes that name over
  // and deletes it in its own destructor.
  pvr->setRetainName(true);
  name_ = pvr->name();
  maxS_ = 1.0f;
  maxT_ = 1.0f;
  width_ = pvr->width();
  height_ = pvr->height();
  size_ = CGSizeMake(static_cast<double>(width_), static_cast<double>(height_));
  hasPremultipliedAlpha_ = PVRHaveAlphaPremultiplied_.load();
  format_ = pvr->format();
  pvr->release();
  // Runs after name_ is set because it binds name_.
  setAntiAliasTexParameters();
  resolutionType_ = resolution;
  return true;
}

void CCTexture2D::PVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied) {
  PVRHaveAlphaPremultiplied_ = haveAlphaPremultiplied;
}

// ---- Drawing

void CCTexture2D::drawQuad(const GLfloat vertices[8]) {
  // Vertices go bottom-left, bottom-right, top-left, top-right. t = maxT at the bottom matches
  // canvas rows stored top first, so the image appears upright.
  const GLfloat coordinates[] = {0.0f, maxT_, maxS_, maxT_, 0.0f, 0.0f, maxS_, 0.0f};
  glBindTexture(GL_TEXTURE_2D, name_);
  glDisableClientState(GL_COLOR_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, vertices);
  glTexCoordPointer(2, GL_FLOAT, 0, coordinates);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // The colour array is turned off only for this draw and re-enabled after, so callers are
  // expected to keep it enabled.
  glEnableClientState(GL_COLOR_ARRAY);
}

void CCTexture2D::drawAtPoint(CGPoint point) {
  // The content size in pixels: 0.78125 × 128 gives 100.
  const GLfloat width = maxS_ * static_cast<GLfloat>(width_);
  const GLfloat height = maxT_ * static_cast<GLfloat>(height_);
  const GLfloat x = static_cast<GLfloat>(point.x), y = static_cast<GLfloat>(point.y);
  const GLfloat vertices[] = {x, y, width + x, y, x, height + y, width + x, height + y};
  drawQuad(vertices);
}

void CCTexture2D::drawInRect(CGRect rect) {
  const GLfloat x = static_cast<GLfloat>(rect.origin.x), y = static_cast<GLfloat>(rect.origin.y);
  const GLfloat right = static_cast<GLfloat>(rect.origin.x + rect.size.width);
  const GLfloat top = static_cast<GLfloat>(rect.origin.y + rect.size.height);
  const GLfloat vertices[] = {x, y, right, y, x, top, right, top};
  drawQuad(vertices);
}

// ---- Parameters

void CCTexture2D::generateMipmap() {
  // The check runs on the texture's pixel sides, not its content size.
  CCAssert(isPowerOfTwo(width_) && isPowerOfTwo(height_), "Mimpap texture only works in POT textures");
  glBindTexture(GL_TEXTURE_2D, name_);
  glGenerateMipmapOES(GL_TEXTURE_2D);
}

void CCTexture2D::setTexParameters(const ccTexParams& params) {
  CCAssert((isPowerOfTwo(width_) && isPowerOfTwo(height_)) ||
               (params.wrapS == GL_CLAMP_TO_EDGE && params.wrapT == GL_CLAMP_TO_EDGE),
           "GL_CLAMP_TO_EDGE should be used in NPOT textures");
  // Every sprite on the texture samples it anew.
  CCNode::noteSceneChange();
  glBindTexture(GL_TEXTURE_2D, name_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(params.minFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(params.magFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(params.wrapS));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(params.wrapT));
}

void CCTexture2D::setAliasTexParameters() {
  setTexParameters(ccTexParams{GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE});
}

void CCTexture2D::setAntiAliasTexParameters() {
  setTexParameters(ccTexParams{GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE});
}

// Read by layoutFor, so it affects only images made afterwards; text is always A8.
void CCTexture2D::setDefaultAlphaPixelFormat(CCTexture2DPixelFormat format) { defaultAlphaPixelFormat_ = format; }

CCTexture2DPixelFormat CCTexture2D::defaultAlphaPixelFormat() { return defaultAlphaPixelFormat_.load(); }

int32_t CCTexture2D::bitsPerPixelForFormat() const {
  switch (format_) {
    case kCCTexture2DPixelFormat_RGBA8888: return 32;
    case kCCTexture2DPixelFormat_RGB565: return 16;
    case kCCTexture2DPixelFormat_RGB888: return 24;
    case kCCTexture2DPixelFormat_A8: return 8;
    case kCCTexture2DPixelFormat_I8: return 8;
    case kCCTexture2DPixelFormat_AI88: return 16;
    case kCCTexture2DPixelFormat_RGBA4444: return 16;
    case kCCTexture2DPixelFormat_RGB5A1: return 16;
    case kCCTexture2DPixelFormat_PVRTC4: return 4;
    case kCCTexture2DPixelFormat_PVRTC2: return 2;
    default:
      CCAssert(false, os::format("bitsPerPixelForFormat: %ld, unrecognised pixel format", static_cast<long>(format_)));
      return -1;
  }
}
