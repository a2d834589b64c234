#pragma once
// How the view layer draws with OpenGL ES 1.1 over the engine's frame: textures made from images and text, and a
// drawing context that sets up a projection in points (origin at the top left) for the framebuffer bound now and
// puts back every piece of GL state it touched when it ends. Colours are blended premultiplied, as the engine
// blends (one, one minus source alpha).

#include <GLES/gl.h>

#include <cstdint>
#include <vector>

#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"
#include "os/media/Image.h"
#include "os/media/Text.h"
#include "os/ui/UIColor.h"

// A GL texture of the main context. Its pixels sit at the lower left of a power-of-two texture; row 0 is the top
// row of the picture.
class UIDrawContext;

class UITexture : public os::Object {
 public:
  // From an image's pixels (premultiplied on upload). Autoreleased; nullptr without a GL context.
  static UITexture* textureWithImage(const os::Image& image);
  // From 8-bit coverage (255 solid): drawn in the colour it is given.
  static UITexture* textureWithCoverage(const os::TextBitmap& bitmap);
  bool initWithPixels(int32_t width, int32_t height, GLenum format, const uint8_t* pixels);
  // Puts another picture into this texture, without making a new one, when it needs the same power-of-two size and
  // format and the texture belongs to the current context; false otherwise, the texture unchanged.
  bool replacePixels(int32_t width, int32_t height, GLenum format, const uint8_t* pixels);

  GLuint name() const { return name_; }
  // The longest run of the picture's rows (from row `top`, row 0 its top, to before `bottom`) whose pixels are all
  // opaque; false when the picture has none, or is not RGBA.
  bool opaqueRows(int32_t& top, int32_t& bottom) const;
  // Sets the texture's filter (GL_LINEAR or GL_NEAREST) when it has another; the texture is bound.
  void useFilter(GLint filter) const;
  // Whether the texture belongs to the GL context current now (a texture outlives the context it was made in
  // only as a dead name).
  bool isUsable() const;
  // The same for the context being drawn in, known to it without asking EGL again.
  bool isUsable(const UIDrawContext& context) const;
  int32_t pixelsWide() const { return width_; }
  int32_t pixelsHigh() const { return height_; }
  // The picture's share of the whole texture, in texture coordinates.
  double maxS() const { return maxS_; }
  double maxT() const { return maxT_; }

 protected:
  ~UITexture() override;

 private:
  // The picture into the bound texture's lower left, and optionally the texels right of and below it cleared.
  void upload(int32_t width, int32_t height, const uint8_t* pixels, bool clearEdges);

  GLuint name_ = 0;
  void* context_ = nullptr;  // the EGL context it was made in
  GLenum format_ = 0;
  int32_t textureWidth_ = 0, textureHeight_ = 0;  // the whole texture's
  int32_t width_ = 0;
  int32_t height_ = 0;
  double maxS_ = 1;
  double maxT_ = 1;
  int32_t opaqueTop_ = 0, opaqueBottom_ = 0;
  mutable GLint filter_ = GL_LINEAR;
};

class UIDrawContext {
 public:
  // Draws into the framebuffer bound now, pixelWidth x pixelHeight, showing a screen of pointsWide x pointsHigh.
  UIDrawContext(double pointsWide, double pointsHigh, int32_t pixelWidth, int32_t pixelHeight);
  // Puts the GL state back as it was found.
  ~UIDrawContext();
  UIDrawContext(const UIDrawContext&) = delete;
  UIDrawContext& operator=(const UIDrawContext&) = delete;

  // Pixels per point.
  double scale() const { return scale_; }
  // The EGL context current when this drawing began.
  void* glContext() const { return glContext_; }

  // Off: every drawing goes whole and as asked (a texture drawn pixel for texel filtered linearly, a fill drawn
  // under what covers it), for tests that show the shortcuts leave the same pixels. On by default.
  static void setShortcuts(bool on);

  // Where drawing goes: an offset in screen points, the alpha that multiplies every colour, and an optional clip
  // rectangle in screen points. Views push and pop these as they walk the tree.
  struct State {
    CGPoint origin = CGPointZero;
    double alpha = 1;
    bool clipping = false;
    CGRect clip = CGRectZero;
  };
  const State& state() const { return state_; }
  void setState(const State& state);

  // A rectangle of the current space (offset by the origin) in a colour.
  void fillRect(CGRect rect, const UIColor& color);
  // The same, left out over the pixels wholly inside `covered` (of the same space), which a later opaque drawing
  // covers anyway.
  void fillRect(CGRect rect, const UIColor& color, CGRect covered);
  // A convex polygon of the current space in a colour.
  void fillPolygon(const std::vector<CGPoint>& points, const UIColor& color);
  // The texture's picture stretched over the rectangle: an image's colours (times alpha), or coverage in a colour.
  void drawTexture(const UITexture& texture, CGRect rect, const UIColor& tint);
  // The part of the picture given in its pixels (origin at its top left).
  void drawTexture(const UITexture& texture, CGRect rect, CGRect sourcePixels, const UIColor& tint);
  // An opaque copy of a framebuffer made with copyFramebuffer, over the whole screen.
  void drawFramebufferCopy(GLuint texture, int32_t width, int32_t height, int32_t textureWidth,
                           int32_t textureHeight);
  // The same copy, drawn only outside the covered rectangles (framebuffer pixels, origin bottom left): the pixels
  // there are the same as the whole copy's wherever it is drawn.
  struct PixelRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
  };
  void drawFramebufferCopy(GLuint texture, int32_t width, int32_t height, int32_t textureWidth, int32_t textureHeight,
                           const std::vector<PixelRect>& covered);
  // The pixels that an opaque fill of the rectangle (screen points, in that state) surely covers: those whose
  // centres lie inside it with half a pixel to spare, within the clip. Empty (width 0) when the fill is not opaque
  // (its alpha times the state's is not exactly 1) or covers no whole pixel.
  PixelRect opaqueFillPixels(const State& state, CGRect rect, const UIColor& color) const;

 private:
  void applyClip();
  void drawQuad(const GLfloat* vertices, const GLfloat* texCoords, int32_t count, GLenum mode);

  double scale_ = 1;
  double scaleY_ = 1;  // pixels per point down the screen
  int32_t pixelWidth_ = 0;
  int32_t pixelHeight_ = 0;
  void* glContext_ = nullptr;
  State state_;

  // What was found.
  GLboolean blend_ = GL_FALSE, texture2D_ = GL_FALSE, scissor_ = GL_FALSE, depth_ = GL_FALSE;
  GLboolean vertexArray_ = GL_FALSE, colorArray_ = GL_FALSE, texCoordArray_ = GL_FALSE;
  GLint blendSrc_ = GL_ONE, blendDst_ = GL_ZERO, boundTexture_ = 0, matrixMode_ = GL_MODELVIEW;
  GLint scissorBox_[4] = {0, 0, 0, 0};
  GLint arrayBuffer_ = 0, elementBuffer_ = 0, texEnvMode_ = GL_MODULATE;
  GLfloat color_[4] = {1, 1, 1, 1};
  GLint viewport_[4] = {0, 0, 0, 0};
};

// Copies the framebuffer bound now (its lower left width x height pixels) into the texture, made or grown as
// needed (a power of two on each side). Answers false without a GL context.
bool copyFramebufferToTexture(GLuint& texture, int32_t width, int32_t height, int32_t& textureWidth,
                              int32_t& textureHeight);

// The smallest power of two not below n (1 for n < 1).
int32_t nextPowerOfTwo(int32_t n);
