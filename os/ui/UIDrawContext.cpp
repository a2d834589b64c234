/*
 * Textures and a drawing context for the view layer over OpenGL ES 1.1. A UITexture keeps its
 * picture at the lower left of a power-of-two texture and remembers its longest run of fully
 * opaque rows, so draws from those rows can turn blending off. A UIDrawContext records the GL
 * state it will change, sets a top-left projection in points, and puts that state back when
 * destroyed. Each draw adds the State's origin, premultiplies its colour by the State's alpha, and
 * goes through drawQuad. When the shared shortcuts flag is on, draws cut work: nearest filtering
 * for pixel-for-texel draws, fills with a hole under covered pixels, and framebuffer copies drawn
 * only outside covered rectangles.
 */
#include "os/ui/UIDrawContext.h"

#include <EGL/egl.h>

#include <algorithm>
#include <cmath>

#include "os/foundation/Log.h"

namespace {

// Texture creation and framebuffer copies refuse to run while no EGL context is current, because
// every GL call would have nothing to act on.
bool haveContext() { return eglGetCurrentContext() != EGL_NO_CONTEXT; }

// One flag for the whole process: setShortcuts changes it for every context, and the two shortcut
// paths read it on each draw.
bool shortcuts = true;

// Whether v lies so near a whole number that a texture sampled there gives that whole number's texel alone.
bool whole(double v) { return std::abs(v - std::round(v)) < 1e-4; }

}  // namespace

// Doubling stops at 1 << 30, so p cannot overflow int32_t. Example: 100 gives 128, 128 gives 128,
// and 0 or 1 gives 1.
int32_t nextPowerOfTwo(int32_t n) {
  int32_t p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

// ---- Textures

UITexture* UITexture::textureWithImage(const os::Image& image) {
  std::vector<uint8_t> rgba = image.premultipliedRGBA();
  int32_t w = image.pixelsWide(), h = image.pixelsHigh();
  return os::create<UITexture>([&](UITexture* t) { return t->initWithPixels(w, h, GL_RGBA, rgba.data()); });
}

// The bitmap is copied row by row through rowBytes, because its rows may be wider than width
// bytes, into packed two-byte texels. Example: in a 3 x 2 bitmap, pixel (1, 1) goes to bytes 8 and
// 9, since (1 * 3 + 1) * 2 = 8.
UITexture* UITexture::textureWithCoverage(const os::TextBitmap& bitmap) {
  // Luminance and alpha both the coverage: drawn in a premultiplied colour it gives colour × coverage.
  std::vector<uint8_t> la(static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height) * 2);
  for (int32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t* row = bitmap.pixels + static_cast<size_t>(y) * bitmap.rowBytes;
    for (int32_t x = 0; x < bitmap.width; ++x) {
      size_t i = (static_cast<size_t>(y) * static_cast<size_t>(bitmap.width) + static_cast<size_t>(x)) * 2;
      la[i] = la[i + 1] = row[x];
    }
  }
  return os::create<UITexture>(
      [&](UITexture* t) { return t->initWithPixels(bitmap.width, bitmap.height, GL_LUMINANCE_ALPHA, la.data()); });
}

// Works on the current context's texture binding and saves and restores it, so the caller's
// binding survives. Example: a 100 x 30 picture gets a 128 x 32 texture, with maxS 100 / 128 =
// 0.78125.
bool UITexture::initWithPixels(int32_t width, int32_t height, GLenum format, const uint8_t* pixels) {
  if (width <= 0 || height <= 0 || !haveContext()) return false;
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGenTextures(1, &name_);
  // Recorded so that isUsable and the destructor touch the name only in the context that owns it.
  context_ = eglGetCurrentContext();
  format_ = format;
  textureWidth_ = nextPowerOfTwo(width);
  textureHeight_ = nextPowerOfTwo(height);
  glBindTexture(GL_TEXTURE_2D, name_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // A null data pointer only sizes the whole power-of-two storage. The picture itself goes in by
  // sub-image upload, which needs width x height and not the texture's size.
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), textureWidth_, textureHeight_, 0, format,
               GL_UNSIGNED_BYTE, nullptr);
  upload(width, height, pixels, false);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return true;
}

bool UITexture::replacePixels(int32_t width, int32_t height, GLenum format, const uint8_t* pixels) {
  // The storage is reused only if its size would not change. Example: a 128 x 32 texture takes 120
  // x 20 (still 128 x 32) but refuses 130 x 30, which would need 256 wide.
  if (width <= 0 || height <= 0 || !isUsable() || format != format_ || nextPowerOfTwo(width) != textureWidth_ ||
      nextPowerOfTwo(height) != textureHeight_)
    return false;
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, name_);
  // clearEdges is true here because an earlier, larger picture may have left texels just beyond
  // the new right and bottom edges.
  upload(width, height, pixels, true);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return true;
}

// Precondition: this texture is bound. Unpack alignment is set to 1 because rows of two-byte
// texels or odd widths are not multiples of four bytes; the old alignment is put back at the end.
void UITexture::upload(int32_t width, int32_t height, const uint8_t* pixels, bool clearEdges) {
  width_ = width;
  height_ = height;
  maxS_ = static_cast<double>(width) / textureWidth_;
  maxT_ = static_cast<double>(height) / textureHeight_;
  GLint unpack = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format_, GL_UNSIGNED_BYTE, pixels);
  opaqueTop_ = opaqueBottom_ = 0;
  if (format_ == GL_RGBA && pixels) {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    int32_t runTop = 0;
    // The loop runs one row past the end, and that extra row counts as not opaque so the last run
    // is closed. Example: height 5 with rows 1 to 3 opaque. At y = 4 the run 1..4 gives length 3,
    // so top = 1 and bottom = 4 (bottom exclusive).
    for (int32_t y = 0; y <= height; ++y) {
      bool opaque = y < height;
      // Reads the alpha byte, offset 3 in each four-byte pixel, and assumes rows packed at width *
      // 4 bytes.
      for (size_t i = 3; opaque && i < rowBytes; i += 4) opaque = pixels[static_cast<size_t>(y) * rowBytes + i] == 255;
      if (opaque) continue;
      // The comparison is strict, so of two runs of equal length the first one, nearer the top, is
      // kept.
      if (y - runTop > opaqueBottom_ - opaqueTop_) {
        opaqueTop_ = runTop;
        opaqueBottom_ = y;
      }
      runTop = y + 1;
    }
  }
  if (clearEdges) {
    // Drawn between pixels, the picture's right and bottom edges blend with the texels just beyond them, which a
    // new texture has clear: whatever the picture before left there is cleared again.
    int32_t texel = 1;
    if (format_ == GL_RGBA) texel = 4;
    else if (format_ == GL_RGB) texel = 3;
    else if (format_ == GL_LUMINANCE_ALPHA) texel = 2;
    // One column past the picture, capped at the texture's width, so the bottom strip also clears
    // the corner texel. Example: width 100 in 128 gives 101; width 128 gives 128, and no column is
    // cleared.
    const int32_t edgeWidth = std::min(width + 1, textureWidth_);
    thread_local std::vector<uint8_t> zeros;
    // Sized for the longer of the two strips. thread_local keeps the buffer between uploads
    // instead of reallocating it each time.
    zeros.assign(static_cast<size_t>(std::max(edgeWidth, height)) * static_cast<size_t>(texel), 0);
    if (width < textureWidth_)
      glTexSubImage2D(GL_TEXTURE_2D, 0, width, 0, 1, height, format_, GL_UNSIGNED_BYTE, zeros.data());
    if (height < textureHeight_)
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, height, edgeWidth, 1, format_, GL_UNSIGNED_BYTE, zeros.data());
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
}

// Both ends stay 0 when no row is opaque, when the format is not RGBA, or when pixels was null, so
// each of these answers false.
bool UITexture::opaqueRows(int32_t& top, int32_t& bottom) const {
  if (opaqueBottom_ <= opaqueTop_) return false;
  top = opaqueTop_;
  bottom = opaqueBottom_;
  return true;
}

// filter_ caches what the texture holds; it starts at GL_LINEAR, as initWithPixels sets. The
// parameters go to whatever texture is bound, so callers bind this one first.
void UITexture::useFilter(GLint filter) const {
  if (filter == filter_) return;
  filter_ = filter;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

bool UITexture::isUsable() const { return name_ && context_ == eglGetCurrentContext(); }

bool UITexture::isUsable(const UIDrawContext& context) const { return name_ && context_ == context.glContext(); }

// The name is deleted only when its own context is current; otherwise it is left as it is.
UITexture::~UITexture() {
  if (isUsable()) glDeleteTextures(1, &name_);
}

// texture, textureWidth and textureHeight are in-out: a zero name is generated. The storage (RGB,
// nearest filtering) is reallocated only when the power-of-two size differs from what the caller
// passes in. Example: 1080 x 1920 needs 2048 x 2048. The copy takes the lower-left width x height
// pixels of the read framebuffer.
bool copyFramebufferToTexture(GLuint& texture, int32_t width, int32_t height, int32_t& textureWidth,
                              int32_t& textureHeight) {
  if (width <= 0 || height <= 0 || !haveContext()) return false;
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  int32_t potW = nextPowerOfTwo(width), potH = nextPowerOfTwo(height);
  if (!texture) glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  if (potW != textureWidth || potH != textureHeight) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, potW, potH, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    textureWidth = potW;
    textureHeight = potH;
  }
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return true;
}

// ---- The context

UIDrawContext::UIDrawContext(double pointsWide, double pointsHigh, int32_t pixelWidth, int32_t pixelHeight)
    : scale_(pointsWide > 0 ? pixelWidth / pointsWide : 1),
      scaleY_(pointsHigh > 0 ? pixelHeight / pointsHigh : 1),
      pixelWidth_(pixelWidth),
      pixelHeight_(pixelHeight),
      glContext_(eglGetCurrentContext()) {
  // Everything the drawing or the destructor changes is read first, so the destructor can restore
  // it. Example for the scales: 750 pixels over 375 points gives 2; zero points gives 1.
  blend_ = glIsEnabled(GL_BLEND);
  texture2D_ = glIsEnabled(GL_TEXTURE_2D);
  scissor_ = glIsEnabled(GL_SCISSOR_TEST);
  depth_ = glIsEnabled(GL_DEPTH_TEST);
  vertexArray_ = glIsEnabled(GL_VERTEX_ARRAY);
  colorArray_ = glIsEnabled(GL_COLOR_ARRAY);
  texCoordArray_ = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
  glGetIntegerv(GL_BLEND_SRC, &blendSrc_);
  glGetIntegerv(GL_BLEND_DST, &blendDst_);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture_);
  glGetIntegerv(GL_MATRIX_MODE, &matrixMode_);
  glGetIntegerv(GL_SCISSOR_BOX, scissorBox_);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer_);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer_);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &texEnvMode_);
  glGetFloatv(GL_CURRENT_COLOR, color_);
  glGetIntegerv(GL_VIEWPORT, viewport_);

  glViewport(0, 0, pixelWidth, pixelHeight);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // Top is 0 and bottom is pointsHigh, which flips y so that point (0, 0) is the top left. Both
  // matrices are pushed so the destructor can pop them.
  glOrthof(0, static_cast<GLfloat>(pointsWide), static_cast<GLfloat>(pointsHigh), 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();

  // Vertex and texture-coordinate pointers point into client memory. With a buffer object bound,
  // GL would read them as offsets into that buffer.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_BLEND);
  // Premultiplied blending: source times one plus destination times (1 - source alpha), which is
  // why every draw premultiplies its colour.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  // Modulate makes the current colour multiply each texel, which is how tints and coverage colours
  // apply.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  // Texturing stays off between draws; drawQuad turns it on only around textured draws.
  glDisable(GL_TEXTURE_2D);
}

// Pops both matrices before restoring the matrix mode that was found. This assumes the same GL
// context is current as at construction.
UIDrawContext::~UIDrawContext() {
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glMatrixMode(static_cast<GLenum>(matrixMode_));
  glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
  auto set = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
  auto setClient = [](GLenum array, GLboolean on) { on ? glEnableClientState(array) : glDisableClientState(array); };
  set(GL_BLEND, blend_);
  set(GL_TEXTURE_2D, texture2D_);
  set(GL_SCISSOR_TEST, scissor_);
  set(GL_DEPTH_TEST, depth_);
  setClient(GL_VERTEX_ARRAY, vertexArray_);
  setClient(GL_COLOR_ARRAY, colorArray_);
  setClient(GL_TEXTURE_COORD_ARRAY, texCoordArray_);
  glBlendFunc(static_cast<GLenum>(blendSrc_), static_cast<GLenum>(blendDst_));
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundTexture_));
  glScissor(scissorBox_[0], scissorBox_[1], scissorBox_[2], scissorBox_[3]);
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer_));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(elementBuffer_));
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, texEnvMode_);
  glColor4f(color_[0], color_[1], color_[2], color_[3]);
}

void UIDrawContext::setShortcuts(bool on) { shortcuts = on; }

// Only a change in the clipping flag or the clip rectangle reprograms the scissor; origin and
// alpha are read by the next draw.
void UIDrawContext::setState(const State& state) {
  bool clipChanged = state.clipping != state_.clipping || !(state.clip == state_.clip);
  state_ = state;
  if (clipChanged) applyClip();
}

// Example: scale 2, a 1334-pixel-high framebuffer and clip (10, 20, 100, 50). This gives x 20 to
// 220 and y 40 to 140, so glScissor(20, 1194, 200, 100).
void UIDrawContext::applyClip() {
  if (!state_.clipping) {
    glDisable(GL_SCISSOR_TEST);
    return;
  }
  // Screen points, origin top left, to framebuffer pixels, origin bottom left.
  CGRect c = state_.clip;
  auto x0 = static_cast<GLint>(std::lround(c.origin.x * scale_));
  auto x1 = static_cast<GLint>(std::lround((c.origin.x + c.size.width) * scale_));
  auto yTop = static_cast<GLint>(std::lround(c.origin.y * scale_));
  auto yBottom = static_cast<GLint>(std::lround((c.origin.y + c.size.height) * scale_));
  glEnable(GL_SCISSOR_TEST);
  glScissor(x0, pixelHeight_ - yBottom, std::max(0, x1 - x0), std::max(0, yBottom - yTop));
}

// The caller sets the colour and binds any texture first. The vertex array stays enabled from the
// constructor, and texture state is turned off again so later untextured fills do not sample.
void UIDrawContext::drawQuad(const GLfloat* vertices, const GLfloat* texCoords, int32_t count, GLenum mode) {
  glVertexPointer(2, GL_FLOAT, 0, vertices);
  if (texCoords) {
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
  }
  glDrawArrays(mode, 0, count);
  if (texCoords) {
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
  }
}

// Example: colour (1, 0, 0, 0.5) with state alpha 0.5 gives a = 0.25 and glColor (0.25, 0, 0,
// 0.25). An alpha of zero or less draws nothing.
void UIDrawContext::fillRect(CGRect rect, const UIColor& color) {
  double a = color.alpha * state_.alpha;
  if (a <= 0) return;
  auto x0 = static_cast<GLfloat>(state_.origin.x + rect.origin.x);
  auto y0 = static_cast<GLfloat>(state_.origin.y + rect.origin.y);
  auto x1 = static_cast<GLfloat>(x0 + rect.size.width), y1 = static_cast<GLfloat>(y0 + rect.size.height);
  const GLfloat vertices[] = {x0, y0, x1, y0, x0, y1, x1, y1};
  glColor4f(static_cast<GLfloat>(color.red * a), static_cast<GLfloat>(color.green * a),
            static_cast<GLfloat>(color.blue * a), static_cast<GLfloat>(a));
  drawQuad(vertices, nullptr, 4, GL_TRIANGLE_STRIP);
}

void UIDrawContext::fillRect(CGRect rect, const UIColor& color, CGRect covered) {
  double a = color.alpha * state_.alpha;
  if (!shortcuts || a <= 0) return fillRect(rect, color);
  // The hole: the pixels wholly inside both the covered rectangle and the fill (screen pixels, top down).
  CGRect inside = CGRectIntersection(rect, covered);
  double left = (state_.origin.x + inside.origin.x) * scale_, right = left + inside.size.width * scale_;
  double top = (state_.origin.y + inside.origin.y) * scaleY_, bottom = top + inside.size.height * scaleY_;
  // The hole shrinks to whole pixels. Example: at scale 2, a left edge at 10.3 points is 20.6
  // pixels and rounds up to 21; a right edge at 50.2 points is 100.4 and rounds down to 100.
  double holeX0 = std::ceil(left), holeX1 = std::floor(right), holeY0 = std::ceil(top), holeY1 = std::floor(bottom);
  if (inside.size.width <= 0 || inside.size.height <= 0 || holeX1 <= holeX0 || holeY1 <= holeY0)
    return fillRect(rect, color);
  // The fill as a frame around the hole, in one draw: its outer edges are the rectangle's own, so it reaches the
  // same pixels there; its inner edges lie on pixel boundaries, which no pixel's centre does.
  auto x0 = static_cast<GLfloat>(state_.origin.x + rect.origin.x);
  auto y0 = static_cast<GLfloat>(state_.origin.y + rect.origin.y);
  auto x1 = static_cast<GLfloat>(x0 + rect.size.width), y1 = static_cast<GLfloat>(y0 + rect.size.height);
  // Back to points, so the hole's edges fall on pixel boundaries after projection.
  auto hx0 = static_cast<GLfloat>(holeX0 / scale_), hx1 = static_cast<GLfloat>(holeX1 / scale_);
  auto hy0 = static_cast<GLfloat>(holeY0 / scaleY_), hy1 = static_cast<GLfloat>(holeY1 / scaleY_);
  // At most four bands, each two triangles of six vertices with two floats per vertex: 4 * 12.
  GLfloat vertices[4 * 12];
  int32_t count = 0;
  auto band = [&](GLfloat l, GLfloat t, GLfloat r, GLfloat b) {
    // A band is empty, and skipped, when the hole reaches that side of the rectangle.
    if (r <= l || b <= t) return;
    const GLfloat quad[] = {l, t, r, t, l, b, r, t, r, b, l, b};
    std::copy(quad, quad + 12, vertices + count * 2);
    count += 6;
  };
  band(x0, y0, x1, hy0);    // above the hole
  band(x0, hy1, x1, y1);    // below it
  band(x0, hy0, hx0, hy1);  // left of it
  band(hx1, hy0, x1, hy1);  // right of it
  // Nothing remains to draw when the hole fills the whole rectangle.
  if (count == 0) return;
  glColor4f(static_cast<GLfloat>(color.red * a), static_cast<GLfloat>(color.green * a),
            static_cast<GLfloat>(color.blue * a), static_cast<GLfloat>(a));
  drawQuad(vertices, nullptr, count, GL_TRIANGLES);
}

// A triangle fan from the first point, so only convex polygons come out right; fewer than three
// points draw nothing.
void UIDrawContext::fillPolygon(const std::vector<CGPoint>& points, const UIColor& color) {
  double a = color.alpha * state_.alpha;
  if (a <= 0 || points.size() < 3) return;
  std::vector<GLfloat> vertices;
  vertices.reserve(points.size() * 2);
  for (const CGPoint& p : points) {
    vertices.push_back(static_cast<GLfloat>(state_.origin.x + p.x));
    vertices.push_back(static_cast<GLfloat>(state_.origin.y + p.y));
  }
  glColor4f(static_cast<GLfloat>(color.red * a), static_cast<GLfloat>(color.green * a),
            static_cast<GLfloat>(color.blue * a), static_cast<GLfloat>(a));
  drawQuad(vertices.data(), nullptr, static_cast<int32_t>(points.size()), GL_TRIANGLE_FAN);
}

void UIDrawContext::drawTexture(const UITexture& texture, CGRect rect, const UIColor& tint) {
  drawTexture(texture, rect, CGRectMake(0, 0, texture.pixelsWide(), texture.pixelsHigh()), tint);
}

// sw turns source pixels into texture coordinates. Example: a 100-pixel-wide picture in a 128
// texture has maxS 0.78125, so sw = 1/128 and source x 50 maps to s = 50/128.
void UIDrawContext::drawTexture(const UITexture& texture, CGRect rect, CGRect source, const UIColor& tint) {
  double a = tint.alpha * state_.alpha;
  if (a <= 0 || texture.pixelsWide() <= 0) return;
  auto x0 = static_cast<GLfloat>(state_.origin.x + rect.origin.x);
  auto y0 = static_cast<GLfloat>(state_.origin.y + rect.origin.y);
  auto x1 = static_cast<GLfloat>(x0 + rect.size.width), y1 = static_cast<GLfloat>(y0 + rect.size.height);
  const GLfloat vertices[] = {x0, y0, x1, y0, x0, y1, x1, y1};
  double sw = texture.maxS() / texture.pixelsWide(), th = texture.maxT() / texture.pixelsHigh();
  auto s0 = static_cast<GLfloat>(source.origin.x * sw);
  auto s1 = static_cast<GLfloat>((source.origin.x + source.size.width) * sw);
  auto t0 = static_cast<GLfloat>(source.origin.y * th);
  auto t1 = static_cast<GLfloat>((source.origin.y + source.size.height) * th);
  const GLfloat texCoords[] = {s0, t0, s1, t0, s0, t1, s1, t1};
  // The texture is bound before useFilter, which sets the parameters of the bound texture.
  glBindTexture(GL_TEXTURE_2D, texture.name());
  // Drawn pixel for texel, each pixel's centre on a texel's: the linear filter would give that texel alone, as the
  // nearest does with less work.
  bool aligned = shortcuts && whole(source.origin.x) && whole(source.origin.y) &&
                 whole(static_cast<double>(x0) * scale_) && whole(static_cast<double>(y0) * scaleY_) &&
                 std::abs((static_cast<double>(x1) - x0) * scale_ - source.size.width) < 1e-4 &&
                 std::abs((static_cast<double>(y1) - y0) * scaleY_ - source.size.height) < 1e-4;
  // "Aligned" means: source origin on whole texels, destination origin on whole pixels, and drawn
  // size in pixels equal to the source size.
  texture.useFilter(aligned ? GL_NEAREST : GL_LINEAR);
  // So drawn from opaque rows, each pixel takes an opaque texel: blending would leave what it takes.
  int32_t top = 0, bottom = 0;
  // Needs an exact alpha of 1, and every source row inside the opaque run. The row bounds are
  // rounded as the source is.
  bool opaque = aligned && a == 1 && texture.opaqueRows(top, bottom) && top <= std::lround(source.origin.y) &&
                std::lround(source.origin.y + source.size.height) <= bottom;
  if (opaque) glDisable(GL_BLEND);
  glColor4f(static_cast<GLfloat>(tint.red * a), static_cast<GLfloat>(tint.green * a),
            static_cast<GLfloat>(tint.blue * a), static_cast<GLfloat>(a));
  drawQuad(vertices, texCoords, 4, GL_TRIANGLE_STRIP);
  // Blending is turned back on, since the context keeps GL_BLEND enabled between draws.
  if (opaque) glEnable(GL_BLEND);
}

// Example: scale 2, origin (0, 0), rect (10.25, 5, 20, 10) and a 100-pixel-high framebuffer. x
// runs 20.5 to 60.5, so pixels 21 to 60; y runs 10 to 30. The result is {21, 70, 39, 20}.
UIDrawContext::PixelRect UIDrawContext::opaqueFillPixels(const State& state, CGRect rect, const UIColor& color) const {
  PixelRect none;
  if (color.alpha * state.alpha != 1.0) return none;
  // Screen points, origin top left, to framebuffer pixels, origin bottom left.
  double x0 = (state.origin.x + rect.origin.x) * scale_, x1 = x0 + rect.size.width * scale_;
  double yTop = (state.origin.y + rect.origin.y) * scale_, yBottom = yTop + rect.size.height * scale_;
  auto left = static_cast<int32_t>(std::ceil(x0)), right = static_cast<int32_t>(std::floor(x1));
  auto top = static_cast<int32_t>(std::ceil(yTop)), bottom = static_cast<int32_t>(std::floor(yBottom));
  if (state.clipping) {
    CGRect c = state.clip;
    // Clip edges are rounded as applyClip rounds them, so the result stays within the scissor.
    left = std::max(left, static_cast<int32_t>(std::lround(c.origin.x * scale_)));
    right = std::min(right, static_cast<int32_t>(std::lround((c.origin.x + c.size.width) * scale_)));
    top = std::max(top, static_cast<int32_t>(std::lround(c.origin.y * scale_)));
    bottom = std::min(bottom, static_cast<int32_t>(std::lround((c.origin.y + c.size.height) * scale_)));
  }
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, pixelWidth_);
  bottom = std::min(bottom, pixelHeight_);
  if (right <= left || bottom <= top) return none;
  // Converts top-down rows to the framebuffer's bottom-up origin.
  return PixelRect{left, pixelHeight_ - bottom, right - left, bottom - top};
}

void UIDrawContext::drawFramebufferCopy(GLuint texture, int32_t width, int32_t height, int32_t textureWidth,
                                        int32_t textureHeight, const std::vector<PixelRect>& covered) {
  if (covered.empty()) return drawFramebufferCopy(texture, width, height, textureWidth, textureHeight);
  // Bands between the covered rectangles' top and bottom edges; in each, the spans that no rectangle covers.
  std::vector<int32_t> edges{0, pixelHeight_};
  for (const PixelRect& r : covered) {
    edges.push_back(r.y);
    edges.push_back(r.y + r.height);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<PixelRect> open;
  std::vector<std::pair<int32_t, int32_t>> spans;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    int32_t y0 = edges[i], y1 = edges[i + 1];
    // Skips bands outside the framebuffer, which can occur when a covered rectangle reaches past
    // its edges.
    if (y0 < 0 || y1 > pixelHeight_) continue;
    spans.clear();
    for (const PixelRect& r : covered)
      if (r.y <= y0 && r.y + r.height >= y1) spans.emplace_back(r.x, r.x + r.width);
    std::sort(spans.begin(), spans.end());
    int32_t x = 0;
    std::vector<PixelRect> band;
    for (auto [from, to] : spans) {
      if (from > x) band.push_back(PixelRect{x, y0, from - x, y1 - y0});
      // Taking the max merges overlapping spans. Example: width 100 with spans (10, 30) and (20,
      // 50) leaves [0, 10) and [50, 100).
      x = std::max(x, to);
    }
    if (x < pixelWidth_) band.push_back(PixelRect{x, y0, pixelWidth_ - x, y1 - y0});
    // A span under the same span of the band below grows it rather than adding a draw.
    for (const PixelRect& r : band) {
      // Bands come in ascending y, so a match is a rectangle ending exactly where this one starts,
      // at the same x and width.
      auto below = std::find_if(open.begin(), open.end(), [&](const PixelRect& o) {
        return o.x == r.x && o.width == r.width && o.y + o.height == r.y;
      });
      if (below != open.end()) {
        below->height += r.height;
      } else {
        open.push_back(r);
      }
    }
  }
  // One scissored full-screen copy per uncovered rectangle.
  glEnable(GL_SCISSOR_TEST);
  for (const PixelRect& r : open) {
    glScissor(r.x, r.y, r.width, r.height);
    drawFramebufferCopy(texture, width, height, textureWidth, textureHeight);
  }
  // Puts back the state's own scissor, or turns the test off.
  applyClip();
}

// Without a texture or texture size, nothing is drawn.
void UIDrawContext::drawFramebufferCopy(GLuint texture, int32_t width, int32_t height, int32_t textureWidth,
                                        int32_t textureHeight) {
  if (!texture || textureWidth <= 0 || textureHeight <= 0) return;
  // The quad covers the framebuffer in points: its pixel size divided by scale.
  auto w = static_cast<GLfloat>(pixelWidth_ / scale_), h = static_cast<GLfloat>(pixelHeight_ / scale_);
  const GLfloat vertices[] = {0, 0, w, 0, 0, h, w, h};
  // The framebuffer's rows run bottom up: the screen's top is the copy's last row.
  auto s1 = static_cast<GLfloat>(static_cast<double>(width) / textureWidth);
  auto t1 = static_cast<GLfloat>(static_cast<double>(height) / textureHeight);
  const GLfloat texCoords[] = {0, t1, s1, t1, 0, 0, s1, 0};
  // Blending is off because the copy is opaque RGB. The white colour leaves texels unchanged under
  // modulate.
  glDisable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, texture);
  glColor4f(1, 1, 1, 1);
  drawQuad(vertices, texCoords, 4, GL_TRIANGLE_STRIP);
  glEnable(GL_BLEND);
}
