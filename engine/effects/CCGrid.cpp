/*
 * Builds and draws the meshes that grid effects deform. CCGridBase checks the size through the
 * subclass's acceptsSize, keeps the capture texture with a grabber attached to it, and sets step_
 * to content pixels per cell. calculateVertexPoints then fills the current and rest vertices,
 * texture coordinates and 16-bit indices. Each frame, beforeDraw switches to a 2D projection and
 * redirects drawing into the texture; afterDraw restores the frame buffer, sets the 3D projection,
 * orientation and camera, and blits the mesh.
 */
#include "engine/effects/CCGrid.h"

#include <GLES/gl.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "engine/CCCamera.h"
#include "engine/CCDirector.h"
#include "engine/CCNode.h"
#include "engine/ccMacros.h"
#include "engine/effects/CCGrabber.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/platform/CCDirectorIOS.h"
#include "engine/platform/EAGLView.h"
#include "engine/platform/glu.h"
#include "engine/support/ccUtils.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"

namespace {

// The most vertices 16-bit indices can number.
constexpr int64_t kMaxGridVertices = 65536;

// Both sides need at least one cell; a 0 x 5 grid is logged and refused.
bool positiveSize(ccGridSize size) {
  if (size.x >= 1 && size.y >= 1) return true;
  os::log("Grid: refused a grid of %" PRId64 "x%" PRId64 " cells", size.x, size.y);
  return false;
}

// vertices is the count the caller's mesh needs; 65,536 passes because indices 0 to 65535 all fit
// a uint16_t, while 65,537 is refused.
bool fitsIndices(ccGridSize size, int64_t vertices) {
  if (vertices <= kMaxGridVertices) return true;
  os::log("Grid: refused a grid of %" PRId64 "x%" PRId64 " cells: %" PRId64 " vertices, more than 16-bit indices reach",
          size.x, size.y, vertices);
  return false;
}

}  // namespace

// ---- CCGridBase

CCGridBase::CCGridBase() = default;

// The base knows no mesh limits, so it refuses every size and an unspecialised grid never builds.
bool CCGridBase::acceptsSize(ccGridSize) const {
  CCAssert(false, "Abstract class needs implementation");
  return false;
}

bool CCGridBase::initWithSize(ccGridSize gridSize, CCTexture2D* texture, bool flipped) {
  // The size check comes first, so a refused size leaves every field untouched.
  if (!acceptsSize(gridSize)) return false;
  if (!texture) {
    os::log("Grid: no texture to capture into");
    return false;
  }
  active_ = false;
  reuseGrid_ = 0;
  gridSize_ = gridSize;
  texture_ = texture;
  isTextureFlipped_ = flipped;
  const CGSize size = texture->contentSizeInPixels();
  // The content size is used, not the texture's padded sides: a 480 x 320 content over a 12 x 8
  // grid gives 40 x 40 pixels per cell.
  step_ = CGPointMake(size.width / static_cast<double>(gridSize.x), size.height / static_cast<double>(gridSize.y));
  grabber_.adopt(os::createOwned<CCGrabber>());
  if (!grabber_ || !grabber_->grab(texture)) return false;
  // Runs last because the mesh needs texture_, step_ and the flip flag already set.
  calculateVertexPoints();
  return true;
}

bool CCGridBase::initWithSize(ccGridSize gridSize) {
  if (!acceptsSize(gridSize)) return false;
  CCDirector* director = CCDirector::sharedDirector();
  const CGSize size = director->winSizeInPixels();
  // Sides are rounded up by ccNextPowerOfTwo, e.g. a 480 x 320 window gives a 512 x 512 texture.
  const uint64_t width = ccNextPowerOfTwo(static_cast<uint64_t>(size.width));
  const uint64_t height = ccNextPowerOfTwo(static_cast<uint64_t>(size.height));
  EAGLView* view = director->openGLView();
  const CCTexture2DPixelFormat format = view && view->pixelFormat() == kEAGLColorFormatRGB565
                                            ? kCCTexture2DPixelFormat_RGB565
                                            : kCCTexture2DPixelFormat_RGBA8888;
  // Four zeroed bytes per pixel whatever the format, so the texture starts fully zeroed; a zero
  // side skips the allocation and fails.
  void* data = width && height ? std::calloc(width * height, 4) : nullptr;
  if (!data) {
    os::log("Grid: no capture texture of %" PRIu64 "x%" PRIu64 " pixels", width, height);
    return false;
  }
  // The window size is passed as the content size, so the step later divides the window rather
  // than the padded texture.
  CCTexture2D* texture = os::createOwned<CCTexture2D>(
      [&](CCTexture2D* t) { return t->initWithData(data, format, width, height, size); });
  std::free(data);
  if (!texture) {
    os::log("Grid: the capture texture of %" PRIu64 "x%" PRIu64 " pixels could not be made", width, height);
    return false;
  }
  const bool made = initWithSize(gridSize, texture, false);
  // The reference from createOwned is dropped either way; texture_ holds its own once the inner
  // init got past its checks.
  texture->release();
  return made;
}

CCGridBase::~CCGridBase() {
  active_ = false;
  // Restore the director's projection, unless the director has already gone.
  if (CCDirector* director = CCDirector::existingDirector()) director->setProjection(director->projection());
}

std::string CCGridBase::description() const {
  return os::format("<%s = %08X | Dimensions = %ix%i>", ccClassName(this).c_str(), ccAddress(this),
                    static_cast<int>(gridSize_.x), static_cast<int>(gridSize_.y));
}

void CCGridBase::setActive(bool active) {
  active_ = active;
  CCNode::noteSceneChange();
  // Only switching off puts the director's projection back, because afterDraw leaves the grid's
  // own 3D projection in force.
  if (!active) {
    CCDirector* director = CCDirector::sharedDirector();
    director->setProjection(director->projection());
  }
}

void CCGridBase::setIsTextureFlipped(bool flipped) {
  if (isTextureFlipped_ == flipped) return;
  isTextureFlipped_ = flipped;
  // Texture coordinates depend on the flip, so the mesh is rebuilt; this also resets the rest
  // vertices and drops any deformation.
  calculateVertexPoints();
  CCNode::noteSceneChange();
}

void CCGridBase::setReuseGrid(int32_t reuseGrid) {
  reuseGrid_ = reuseGrid;
  CCNode::noteSceneChange();
}

void CCGridBase::setStep(CGPoint step) {
  step_ = step;
  CCNode::noteSceneChange();
}

void CCGridBase::setTexture(CCTexture2D* texture) {
  texture_ = texture;
  CCNode::noteSceneChange();
}

void CCGridBase::setGrabber(CCGrabber* grabber) {
  grabber_ = grabber;
  CCNode::noteSceneChange();
}

// Only the iOS director is handled; portrait and other directors leave the matrix alone. The
// rotation turns about the display centre. In landscape the closing translation swaps halves
// because width and height trade places: on 1024 x 768 it is (-384, -512).
void CCGridBase::applyLandscape() {
  CCDirector* director = CCDirector::sharedDirector();
  auto* ios = dynamic_cast<CCDirectorIOS*>(director);
  if (!ios) return;
  const CGSize size = director->displaySizeInPixels();
  const auto hw = static_cast<float>(size.width / 2);
  const auto hh = static_cast<float>(size.height / 2);
  switch (ios->deviceOrientation()) {
    case kCCDeviceOrientationPortraitUpsideDown:
      glTranslatef(hw, hh, 0);
      glRotatef(180, 0, 0, 1);
      glTranslatef(-hw, -hh, 0);
      break;
    case kCCDeviceOrientationLandscapeLeft:
      glTranslatef(hw, hh, 0);
      glRotatef(-90, 0, 0, 1);
      glTranslatef(-hh, -hw, 0);
      break;
    case kCCDeviceOrientationLandscapeRight:
      glTranslatef(hw, hh, 0);
      glRotatef(90, 0, 0, 1);
      glTranslatef(-hh, -hw, 0);
      break;
    default:
      break;
  }
}

void CCGridBase::set2DProjection() {
  const CGSize size = CCDirector::sharedDirector()->winSizeInPixels();
  glLoadIdentity();
  glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit per window pixel with z from -1024 to 1024, matching the pixel step of the mesh while
  // the subtree draws into the texture.
  glOrthof(0, static_cast<GLfloat>(size.width), 0, static_cast<GLfloat>(size.height), -1024, 1024);
  glMatrixMode(GL_MODELVIEW);
}

void CCGridBase::set3DProjection() {
  CCDirector* director = CCDirector::sharedDirector();
  const CGSize size = director->displaySizeInPixels();
  const auto width = static_cast<float>(size.width);
  const auto height = static_cast<float>(size.height);
  glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // A 60-degree perspective over the display, with the eye above its centre at the director's z
  // eye looking toward z = 0, where the mesh lies.
  ccGLPerspective(60, width / height, 0.5f, 1500.0f);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  ccGLLookAt(width / 2, height / 2, director->getZEye(), width / 2, height / 2, 0, 0, 1, 0);
}

void CCGridBase::beforeDraw() {
  set2DProjection();
  // Starts the capture; afterDraw must follow, since it restores the binding the grabber saved
  // here.
  grabber_->beforeRender(texture_);
}

void CCGridBase::afterDraw(CCNode* target) {
  grabber_->afterRender(texture_);
  set3DProjection();
  applyLandscape();
  CCCamera* camera = target->camera();
  // The camera is applied about the node's anchor point, and only when it has been moved.
  if (camera->dirty()) {
    const CGPoint offset = target->anchorPointInPixels();
    glTranslatef(static_cast<GLfloat>(offset.x), static_cast<GLfloat>(offset.y), 0);
    camera->locate();
    glTranslatef(static_cast<GLfloat>(-offset.x), static_cast<GLfloat>(-offset.y), 0);
  }
  // The capture texture is bound just before the mesh so the mesh samples what was drawn between
  // beforeDraw and afterDraw.
  glBindTexture(GL_TEXTURE_2D, texture_->name());
  blit();
}

void CCGridBase::blit() { CCAssert(false, "Abstract class needs implementation"); }

void CCGridBase::reuse() { CCAssert(false, "Abstract class needs implementation"); }

void CCGridBase::calculateVertexPoints() { CCAssert(false, "Abstract class needs implementation"); }

namespace {

// The capture drawn through a mesh: untinted, with the colour array off meanwhile.
void drawMesh(const void* vertices, const void* texCoordinates, const std::vector<uint16_t>& indices) {
  glDisableClientState(GL_COLOR_ARRAY);
  glColor4f(1, 1, 1, 1);
  glVertexPointer(3, GL_FLOAT, 0, vertices);
  glTexCoordPointer(2, GL_FLOAT, 0, texCoordinates);
  // Three floats per vertex and two per texture coordinate, tightly packed; the arrays are read
  // during this call.
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_SHORT, indices.data());
  glEnableClientState(GL_COLOR_ARRAY);
}

// The texture's sides in pixels and the height of its content, for texture coordinates.
struct TextureExtent {
  float w, h, H;
};

// w and h turn pixel positions into texture coordinates; H is the content height, used when the
// texture is flipped.
TextureExtent extentOf(const CCTexture2D* texture) {
  return {static_cast<float>(texture->pixelsWide()), static_cast<float>(texture->pixelsHigh()),
          static_cast<float>(texture->contentSizeInPixels().height)};
}

}  // namespace

// ---- CCGrid3D

bool CCGrid3D::acceptsSize(ccGridSize size) const {
  // Each side is bounded first so the product is formed from small values: 255 x 255 needs 65,536
  // vertices and passes, while 256 x 256 needs 66,049 and is refused.
  return positiveSize(size) && size.x < kMaxGridVertices && size.y < kMaxGridVertices &&
         fitsIndices(size, (size.x + 1) * (size.y + 1));
}

void CCGrid3D::calculateVertexPoints() {
  const TextureExtent e = extentOf(texture_);
  const int64_t x = gridSize_.x, y = gridSize_.y;
  const size_t count = static_cast<size_t>((x + 1) * (y + 1));
  vertices_.assign(count, ccVertex3F{0, 0, 0});
  texCoordinates_.assign(count, ccTex2F{0, 0});
  // Two triangles per cell, (a, b, d) and (b, c, d), with a and b at the cell's bottom and c and d
  // at its top.
  indices_.assign(static_cast<size_t>(6 * x * y), 0);
  for (int64_t i = 0; i < x; ++i) {
    for (int64_t j = 0; j < y; ++j) {
      const auto x1 = static_cast<float>(static_cast<double>(i) * step_.x);
      const auto x2 = static_cast<float>(x1 + step_.x);
      const auto y1 = static_cast<float>(static_cast<double>(j) * step_.y);
      const auto y2 = static_cast<float>(y1 + step_.y);
      const auto a = static_cast<uint16_t>(i * (y + 1) + j);
      const auto b = static_cast<uint16_t>((i + 1) * (y + 1) + j);
      const auto c = static_cast<uint16_t>((i + 1) * (y + 1) + j + 1);
      const auto d = static_cast<uint16_t>(i * (y + 1) + j + 1);
      // Index blocks go row by row (j * x + i), while vertices go column by column (i * (y + 1) +
      // j).
      uint16_t* cell = &indices_[static_cast<size_t>(6 * (j * x + i))];
      cell[0] = a, cell[1] = b, cell[2] = d, cell[3] = b, cell[4] = c, cell[5] = d;
      const uint16_t corners[4] = {a, b, c, d};
      const ccVertex3F points[4] = {{x1, y1, 0}, {x2, y1, 0}, {x2, y2, 0}, {x1, y2, 0}};
      for (int k = 0; k < 4; ++k) {
        // Corners shared by neighbouring cells are written by each of those cells with identical
        // values.
        vertices_[corners[k]] = points[k];
        // Flipped t is measured from the content's top: with a content height of 320, y = 40 gives
        // 280, then divided by the texture height, e.g. 512.
        const float t = isTextureFlipped_ ? e.H - points[k].y : points[k].y;
        texCoordinates_[corners[k]] = ccTex2F{points[k].x / e.w, t / e.h};
      }
    }
  }
  // The rest mesh starts flat, so every rebuild discards deformation.
  originalVertices_ = vertices_;
  CCNode::noteSceneChange();
}

void CCGrid3D::blit() { drawMesh(vertices_.data(), texCoordinates_.data(), indices_); }

void CCGrid3D::reuse() {
  // While reuseGrid_ is positive, the current shape becomes the rest shape and one use is spent;
  // at 0 or below nothing happens. For example, 2 carries the shape over on the next two calls.
  if (reuseGrid_ > 0) {
    originalVertices_ = vertices_;
    --reuseGrid_;
  }
}

ccVertex3F CCGrid3D::vertex(ccGridSize pos) const { return vertices_[indexOf(pos)]; }

ccVertex3F CCGrid3D::originalVertex(ccGridSize pos) const { return originalVertices_[indexOf(pos)]; }

void CCGrid3D::setVertex(ccGridSize pos, ccVertex3F vertex) {
  vertices_[indexOf(pos)] = vertex;
  CCNode::noteSceneChange();
}

// ---- CCTiledGrid3D

bool CCTiledGrid3D::acceptsSize(ccGridSize size) const {
  // Each tile has four vertices of its own: 128 x 128 needs 65,536 and passes, so a side may reach
  // 65,536 only on a one-cell-wide grid.
  return positiveSize(size) && size.x <= kMaxGridVertices && size.y <= kMaxGridVertices &&
         fitsIndices(size, 4 * size.x * size.y);
}

void CCTiledGrid3D::calculateVertexPoints() {
  const TextureExtent e = extentOf(texture_);
  const int64_t x = gridSize_.x, y = gridSize_.y;
  const size_t tiles = static_cast<size_t>(x * y);
  vertices_.assign(tiles, ccQuad3{});
  texCoordinates_.assign(tiles * 4, ccTex2F{0, 0});
  indices_.assign(tiles * 6, 0);
  for (int64_t i = 0; i < x; ++i) {
    for (int64_t j = 0; j < y; ++j) {
      const size_t k = static_cast<size_t>(i * y + j);
      const auto x1 = static_cast<float>(static_cast<double>(i) * step_.x);
      const auto x2 = static_cast<float>(x1 + step_.x);
      const auto y1 = static_cast<float>(static_cast<double>(j) * step_.y);
      const auto y2 = static_cast<float>(y1 + step_.y);
      // Corners in the order bottom-left, bottom-right, top-left, top-right, matching the texture
      // coordinates below.
      vertices_[k] = ccQuad3{{x1, y1, 0}, {x2, y1, 0}, {x1, y2, 0}, {x2, y2, 0}};
      const float t1 = isTextureFlipped_ ? e.H - y1 : y1;
      const float t2 = isTextureFlipped_ ? e.H - y2 : y2;
      ccTex2F* tex = &texCoordinates_[k * 4];
      tex[0] = {x1 / e.w, t1 / e.h};
      tex[1] = {x2 / e.w, t1 / e.h};
      tex[2] = {x1 / e.w, t2 / e.h};
      tex[3] = {x2 / e.w, t2 / e.h};
      uint16_t* idx = &indices_[k * 6];
      // The largest base is 4(xy - 1), so base + 3 stays at most 65535 under acceptsSize.
      const auto base = static_cast<uint16_t>(4 * k);
      // Triangles (0, 1, 2) and (1, 2, 3) cover the quad without depending on the other tiles.
      idx[0] = base, idx[1] = base + 1, idx[2] = base + 2, idx[3] = base + 1, idx[4] = base + 2, idx[5] = base + 3;
    }
  }
  // Resets the rest tiles to the flat grid, so effects that read originalTile start from
  // undeformed positions.
  originalVertices_ = vertices_;
  CCNode::noteSceneChange();
}

void CCTiledGrid3D::blit() { drawMesh(vertices_.data(), texCoordinates_.data(), indices_); }

void CCTiledGrid3D::reuse() {
  if (reuseGrid_ > 0) {
    originalVertices_ = vertices_;
    --reuseGrid_;
  }
}

ccQuad3 CCTiledGrid3D::tile(ccGridSize pos) const { return vertices_[indexOf(pos)]; }

ccQuad3 CCTiledGrid3D::originalTile(ccGridSize pos) const { return originalVertices_[indexOf(pos)]; }

void CCTiledGrid3D::setTile(ccGridSize pos, ccQuad3 coords) {
  vertices_[indexOf(pos)] = coords;
  CCNode::noteSceneChange();
}
