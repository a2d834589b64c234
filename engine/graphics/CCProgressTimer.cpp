/*
 * Builds and draws the timer's vertex list. setPercentage, setType and setSprite lead through
 * updateProgress into updateRadial or updateBar, which allocate vertexData_ when it is absent or
 * the wrong length and then write texture coordinates with setVertex, which derives each pixel
 * position through vertexFromTexCoord. flipVertex applies the sprite's flips and updateColor fills
 * the colours. Changing the sprite or type frees the list, so the next update rebuilds it from
 * scratch; draw only submits what the last update left.
 */
#include "engine/graphics/CCProgressTimer.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "engine/graphics/CCTextureCache.h"
#include "engine/support/CGPointExtension.h"
#include "os/foundation/Assert.h"

namespace {

// Component-wise product, used to scale unit coordinates and the anchor point by the texture's
// (maxS, maxT).
CGPoint times(CGPoint a, CGPoint b) { return CGPointMake(a.x * b.x, a.y * b.y); }

CGPoint lerp(CGPoint a, CGPoint b, float alpha) { return ccPointLerp(a, b, alpha); }

}  // namespace

CCProgressTimer* CCProgressTimer::progressWithFile(const std::string& filename) {
  return os::create<CCProgressTimer>([&](CCProgressTimer* p) { return p->initWithFile(filename); });
}

CCProgressTimer* CCProgressTimer::progressWithTexture(CCTexture2D* texture) {
  return os::create<CCProgressTimer>([&](CCProgressTimer* p) { return p->initWithTexture(texture); });
}

bool CCProgressTimer::initWithFile(const std::string& filename) {
  CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(filename);
  if (!texture) return false;
  return initWithTexture(texture);
}

// The percentage starts at 0 and no update runs here, so a later setPercentage(0) returns at once
// and no vertices exist until a different percentage is set.
bool CCProgressTimer::initWithTexture(CCTexture2D* texture) {
  if (!CCNode::init()) return false;
  setSprite(CCSprite::spriteWithTexture(texture));
  percentage_ = 0;
  freeVertexData();
  setAnchorPoint(CGPointMake(0.5, 0.5));
  setContentSize(sprite_->contentSize());
  setType(kCCProgressTimerTypeRadialCCW);
  return true;
}

CCProgressTimer::~CCProgressTimer() { std::free(vertexData_); }

void CCProgressTimer::freeVertexData() {
  std::free(vertexData_);
  vertexData_ = nullptr;
  vertexDataCount_ = 0;
}

// calloc zeroes the block, so a vertex not yet written sits at (0, 0) with zero colour.
void CCProgressTimer::allocateVertexData(int32_t count) {
  vertexDataCount_ = count;
  vertexData_ = static_cast<ccV2F_C4B_T2F*>(std::calloc(static_cast<size_t>(count), sizeof(ccV2F_C4B_T2F)));
  CCAssert(vertexData_ != nullptr, "CCProgressTimer. Not enough memory");
}

void CCProgressTimer::setPercentage(float percentage) {
  if (percentage_ == percentage) return;
  // Example: 150 is stored as 100 and -5 as 0; the update then runs with the clamped value.
  percentage_ = ccClampFloat(percentage, 0, 100);
  updateProgress();
}

void CCProgressTimer::setSprite(CCSprite* sprite) {
  if (sprite_ == sprite) return;
  // The percentage is kept; the freed list is rebuilt only by the next updateProgress.
  sprite_ = sprite;
  noteSceneChange();
  freeVertexData();
}

void CCProgressTimer::setType(CCProgressTimerType type) {
  if (type == type_) return;
  freeVertexData();
  type_ = type;
  noteSceneChange();
}

// GL texture t grows downwards while y grows upwards, hence 1 - t/maxT. Example: content 100×50
// pixels with maxS = maxT = 0.5 maps (0.25, 0.5) to (50, 0), and (0, 0) to (0, 50), the top-left.
ccVertex2F CCProgressTimer::vertexFromTexCoord(CGPoint texCoord) const {
  CCTexture2D* texture = sprite_ ? sprite_->texture() : nullptr;
  if (!texture) return ccVertex2F{0, 0};
  const CGSize size = texture->contentSizeInPixels();
  const float maxS = texture->maxS();
  const float maxT = texture->maxT();
  return ccVertex2F{static_cast<float>(texCoord.x * size.width / maxS),
                    static_cast<float>(size.height * (1 - texCoord.y / maxT))};
}

void CCProgressTimer::updateColor() {
  if (!vertexData_ || !sprite_) return;
  const ccColor3B c = sprite_->color();
  const uint8_t opacity = sprite_->opacity();
  ccColor4B colour = ccc4(c.r, c.g, c.b, opacity);
  CCTexture2D* texture = sprite_->texture();
  // With premultiplied alpha each channel is scaled by the opacity. Example: red 200 at opacity
  // 128 gives 200 * 128 / 255 = 100 in integer arithmetic.
  if (texture && texture->hasPremultipliedAlpha()) {
    colour.r = static_cast<uint8_t>(c.r * opacity / 255);
    colour.g = static_cast<uint8_t>(c.g * opacity / 255);
    colour.b = static_cast<uint8_t>(c.b * opacity / 255);
  }
  for (int32_t i = 0; i < vertexDataCount_; ++i) vertexData_[i].colors = colour;
  noteSceneChange();
}

void CCProgressTimer::updateProgress() {
  noteSceneChange();
  // An unknown type leaves the vertex list as it is.
  switch (type_) {
    case kCCProgressTimerTypeRadialCCW:
    case kCCProgressTimerTypeRadialCW:
      updateRadial();
      break;
    case kCCProgressTimerTypeHorizontalBarLR:
    case kCCProgressTimerTypeHorizontalBarRL:
    case kCCProgressTimerTypeVerticalBarBT:
    case kCCProgressTimerTypeVerticalBarTB:
      updateBar();
      break;
    default:
      break;
  }
}

CGPoint CCProgressTimer::boundaryTexCoord(int8_t index) const {
  // Counter-clockwise from the top-left corner, or clockwise from the top-right one.
  static const CGPoint ccw[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  static const CGPoint cw[4] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
  // Indexes outside 0..3 yield (0, 0).
  if (index < 0 || index > 3) return CGPointZero;
  if (type_ == kCCProgressTimerTypeRadialCCW) return ccw[index];
  if (type_ == kCCProgressTimerTypeRadialCW) return cw[index];
  return CGPointZero;
}

void CCProgressTimer::setVertex(int32_t index, CGPoint texCoord) {
  vertexData_[index].texCoords = ccTex2F{static_cast<float>(texCoord.x), static_cast<float>(texCoord.y)};
  vertexData_[index].vertices = vertexFromTexCoord(texCoord);
}

// Only texture coordinates are mirrored, against tMax, so the shape stays in place and the image
// inside it is reversed. Example: u = 0.1 with tMax.x = 0.5 becomes 0.4.
void CCProgressTimer::flipVertex(int32_t index, CGPoint tMax) {
  if (sprite_->flipX()) vertexData_[index].texCoords.u = static_cast<float>(tMax.x) - vertexData_[index].texCoords.u;
  if (sprite_->flipY()) vertexData_[index].texCoords.v = static_cast<float>(tMax.y) - vertexData_[index].texCoords.v;
}

void CCProgressTimer::updateRadial() {
  CCTexture2D* texture = sprite_ ? sprite_->texture() : nullptr;
  if (!texture) return;

  const float alpha = percentage_ / 100.0f;
  const CGPoint tMax = CGPointMake(texture->maxS(), texture->maxT());
  // A clockwise timer rotates the top-centre point by the swept fraction and a counter-clockwise
  // one by the rest of the circle, so both start at twelve o'clock.
  const float angle = 2.0f * static_cast<float>(M_PI) *
                      (type_ == kCCProgressTimerTypeRadialCW ? alpha : 1.0f - alpha);
  // The pie's centre is the anchor point inside the used part of the texture; t = 0 is the top
  // edge.
  const CGPoint mid = times(anchorPoint_, tMax);
  const CGPoint topMid = CGPointMake(mid.x, 0);
  const CGPoint percentagePoint = ccPointRotateAroundPivot(topMid, mid, angle);

  int32_t index = 0;
  CGPoint hit = topMid;
  // The exact ends skip the intersection search: 0% uses no corners and 100% uses all four, with
  // the hit point back at top centre.
  if (alpha == 0.0f) {
    index = 0;
  } else if (alpha == 1.0f) {
    index = 4;
  } else {
    float minT = FLT_MAX;
    // Edge i runs from corner i to corner i+3 (mod 4). Only the two half top edges check s,
    // because the other edges are taken as whole lines; the nearest crossing in front of the
    // centre (smallest t ≥ 0) gives the edge index, which is also the number of corners the sweep
    // has passed.
    for (int32_t i = 0; i <= 4; ++i) {
      CGPoint a = times(boundaryTexCoord(static_cast<int8_t>(i % 4)), tMax);
      CGPoint b = times(boundaryTexCoord(static_cast<int8_t>((i + 3) % 4)), tMax);
      // The top edge is split at twelve o'clock: its right half starts the sweep, its left half ends it.
      if (i == 0) b = lerp(a, b, 0.5f);
      if (i == 4) a = lerp(a, b, 0.5f);
      float s = 0;
      float t = 0;
      if (!ccLineIntersect(a, b, mid, percentagePoint, &s, &t)) continue;
      if ((i == 0 || i == 4) && !(s >= 0 && s <= 1)) continue;
      if (t >= 0 && t < minT) {
        minT = t;
        index = i;
      }
    }
    // A ray that leaves by no edge (an anchor far outside the image) ends at the swept point itself.
    if (minT == FLT_MAX) minT = 1;
    hit = CGPointMake(mid.x + (percentagePoint.x - mid.x) * minT, mid.y + (percentagePoint.y - mid.y) * minT);
  }

  // The fan is the centre, top centre, the index corners passed and the hit point. Example: index
  // 1 gives 4 vertices (mid, topMid, corner 0, hit).
  const int32_t count = index + 3;
  // With an unchanged count the fixed vertices are kept, and only the moving last vertex is
  // rewritten below.
  const bool sameCount = vertexData_ && vertexDataCount_ == count;
  if (!sameCount) {
    freeVertexData();
    allocateVertexData(count);
    // Colours go in right after allocation, because setVertex writes only coordinates and
    // positions.
    updateColor();

    setVertex(0, mid);
    setVertex(1, topMid);
    for (int32_t i = 0; i < index; ++i) setVertex(i + 2, times(boundaryTexCoord(static_cast<int8_t>(i)), tMax));
    // Every vertex except the last is flipped here; the last is rewritten and flipped on every
    // update.
    for (int32_t i = 0; i < vertexDataCount_ - 1; ++i) flipVertex(i, tMax);
  }

  setVertex(vertexDataCount_ - 1, hit);
  flipVertex(vertexDataCount_ - 1, tMax);
}

void CCProgressTimer::updateBar() {
  CCTexture2D* texture = sprite_ ? sprite_->texture() : nullptr;
  if (!texture) return;

  const float alpha = percentage_ / 100.0f;
  const double maxS = texture->maxS();
  const double maxT = texture->maxT();
  const CGPoint tMax = CGPointMake(maxS, maxT);

  // The list is built once per sprite or type. Each direction has two vertices on its starting
  // edge that never move, and those are written and flipped only here.
  if (!vertexData_) {
    allocateVertexData(4);
    int32_t fixed[2] = {0, 0};
    switch (type_) {
      case kCCProgressTimerTypeHorizontalBarLR:
        setVertex(0, CGPointMake(0, 0));
        setVertex(1, CGPointMake(0, maxT));
        fixed[0] = 0, fixed[1] = 1;
        break;
      case kCCProgressTimerTypeHorizontalBarRL:
        setVertex(2, CGPointMake(maxS, maxT));
        setVertex(3, CGPointMake(maxS, 0));
        fixed[0] = 2, fixed[1] = 3;
        break;
      case kCCProgressTimerTypeVerticalBarBT:
        setVertex(1, CGPointMake(0, maxT));
        setVertex(3, CGPointMake(maxS, maxT));
        fixed[0] = 1, fixed[1] = 3;
        break;
      case kCCProgressTimerTypeVerticalBarTB:
        setVertex(0, CGPointMake(0, 0));
        setVertex(2, CGPointMake(maxS, 0));
        fixed[0] = 0, fixed[1] = 2;
        break;
      default:
        break;
    }
    flipVertex(fixed[0], tMax);
    flipVertex(fixed[1], tMax);
    updateColor();
  }

  // Strip order is 0 = (0, 0), 1 = (0, maxT), 2 = (maxS, 0), 3 = (maxS, maxT), so each direction
  // moves the pair on its far edge. Example: left-to-right at 50% with maxS = 1 puts vertices 2
  // and 3 at s = 0.5.
  int32_t moving[2] = {0, 0};
  switch (type_) {
    case kCCProgressTimerTypeHorizontalBarLR:
      setVertex(3, CGPointMake(alpha * maxS, maxT));
      setVertex(2, CGPointMake(alpha * maxS, 0));
      moving[0] = 3, moving[1] = 2;
      break;
    case kCCProgressTimerTypeHorizontalBarRL:
      setVertex(1, CGPointMake((1 - alpha) * maxS, 0));
      setVertex(0, CGPointMake((1 - alpha) * maxS, maxT));
      moving[0] = 1, moving[1] = 0;
      break;
    case kCCProgressTimerTypeVerticalBarBT:
      setVertex(0, CGPointMake(0, (1 - alpha) * maxT));
      setVertex(2, CGPointMake(maxS, (1 - alpha) * maxT));
      moving[0] = 0, moving[1] = 2;
      break;
    case kCCProgressTimerTypeVerticalBarTB:
      setVertex(1, CGPointMake(0, alpha * maxT));
      setVertex(3, CGPointMake(maxS, alpha * maxT));
      moving[0] = 1, moving[1] = 3;
      break;
    default:
      break;
  }
  flipVertex(moving[0], tMax);
  flipVertex(moving[1], tMax);
}

void CCProgressTimer::draw() {
  CCNode::draw();
  if (!vertexData_ || !sprite_) return;

  const ccBlendFunc blend = sprite_->blendFunc();
  // The sprite's blend function is set only when it differs from the default, and the default is
  // restored after drawing.
  const bool newBlend = blend.src != CC_BLEND_SRC || blend.dst != CC_BLEND_DST;
  if (newBlend) glBlendFunc(blend.src, blend.dst);

  CCTexture2D* texture = sprite_->texture();
  glBindTexture(GL_TEXTURE_2D, texture ? texture->name() : 0);
  const auto* bytes = reinterpret_cast<const uint8_t*>(vertexData_);
  glVertexPointer(2, GL_FLOAT, sizeof(ccV2F_C4B_T2F), bytes + offsetof(ccV2F_C4B_T2F, vertices));
  glTexCoordPointer(2, GL_FLOAT, sizeof(ccV2F_C4B_T2F), bytes + offsetof(ccV2F_C4B_T2F, texCoords));
  glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(ccV2F_C4B_T2F), bytes + offsetof(ccV2F_C4B_T2F, colors));
  // Radial lists fan out from vertex 0 at the centre; bars are a 4-vertex strip.
  const GLenum mode = type_ == kCCProgressTimerTypeRadialCCW || type_ == kCCProgressTimerTypeRadialCW
                          ? GL_TRIANGLE_FAN
                          : GL_TRIANGLE_STRIP;
  glDrawArrays(mode, 0, vertexDataCount_);

  if (newBlend) glBlendFunc(CC_BLEND_SRC, CC_BLEND_DST);
}
