#pragma once
// A node that owns an off-screen drawing target: a GL framebuffer whose colour attachment is a CCTexture2D, shown
// through a child sprite that displays the texture flipped vertically. Between begin() and end() everything drawn
// lands in the texture instead of the screen, scaled so that the screen's pixels map onto the texture's. The pixels
// can be read back as an image, as PNG or JPEG data or raw, and saved into the documents folder.
//
// Main thread only, with the GL context current.

#include <GLES/gl.h>

#include <cstdint>
#include <string>

#include "engine/CCNode.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCTexture2D.h"
#include "os/foundation/Value.h"

namespace os {
class Image;
}

// What the pixels are read back as.
using tCCImageFormat = int32_t;
inline constexpr tCCImageFormat kCCImageFormatJPG = 0;
inline constexpr tCCImageFormat kCCImageFormatPNG = 1;
inline constexpr tCCImageFormat kCCImageFormatRawData = 2;

class CCRenderTexture : public CCNode {
 public:
  static CCRenderTexture* renderTextureWithWidth(int32_t width, int32_t height, CCTexture2DPixelFormat format);
  static CCRenderTexture* renderTextureWithWidth(int32_t width, int32_t height);

  bool initWithWidth(int32_t width, int32_t height);
  // Width and height in points. Asserts "only RGB and RGBA formats are valid for a render texture" for A8.
  virtual bool initWithWidth(int32_t width, int32_t height, CCTexture2DPixelFormat format);

  // Redirects drawing into the texture until end().
  void begin();
  // begin(), then clears the target to the colour; the GL clear colour is restored.
  void beginWithClear(float r, float g, float b, float a);
  // Back to the framebuffer, matrix and viewport of before.
  void end();
  void clear(float r, float g, float b, float a);

  // Writes the pixels, encoded, atomically to a file of that name in the documents folder. The name is a plain
  // file name: one with a path separator, an absolute path, "." or ".." is refused (logged, false).
  bool saveBuffer(const std::string& name);
  bool saveBuffer(const std::string& name, tCCImageFormat format);
  // The texture's content as an image (premultiplied alpha), or nil. Asserts "only RGBA8888 can be saved as
  // image" for other pixel formats.
  os::Image* getUIImageFromBuffer();
  // The content encoded (JPEG, PNG) or raw (RGBA rows top first); empty for nil.
  os::Bytes getUIImageAsDataFromBuffer(tCCImageFormat format);

  // The child that displays the texture (kept by the child list, not retained here).
  CCSprite* sprite() const { return sprite_; }
  void setSprite(CCSprite* sprite) {
    sprite_ = sprite;
    noteSceneChange();
  }
  // The colour attachment.
  CCTexture2D* texture() const { return texture_; }

 protected:
  ~CCRenderTexture() override;

  // Reads the content rows top first; false when there is nothing to read or no memory.
  bool readPixels(os::Bytes& out);

  GLuint fbo_ = 0;
  GLint oldFBO_ = 0;
  CCTexture2D* texture_ = nullptr;  // owned through the sprite
  CCSprite* sprite_ = nullptr;
  uint32_t pixelFormat_ = 0;
};
