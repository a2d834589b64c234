/*
 * Turns a stream of points into a textured strip. addPointAt scales each point to pixels and makes
 * a cross edge perpendicular to the step from the previous point. It appends that edge to the last
 * segment in segments_, moving on to a recycled or new segment when that one is full. update
 * advances the ribbon clock that stamps each edge, and draw sets texture and blend state once
 * before each segment draws and fades its own edges. initWithWidth must run first, since it
 * creates both arrays and the one segment that addPointAt always expects to find.
 */
#include "engine/effects/CCRibbon.h"

#include <GLES/gl.h>

#include <cmath>

#include "engine/graphics/CCTextureCache.h"
#include "os/foundation/Log.h"

namespace {

// π/2 as a float.
constexpr float kHalfPi = 1.5707963705062866f;

// The caller holds the returned reference: it is adopted by an os::Ref or released once an array
// holds the object.
CCArray* newArray() { return os::createOwned<CCArray>([](CCArray* a) { return a->init(); }); }

CCRibbonSegment* newSegment() {
  return os::createOwned<CCRibbonSegment>([](CCRibbonSegment* s) { return s->init(); });
}

CGPoint add(CGPoint a, CGPoint b) { return CGPointMake(a.x + b.x, a.y + b.y); }

}  // namespace

CCRibbon* CCRibbon::ribbonWithWidth(float width, const std::string& image, float length, ccColor4B color, float fade) {
  return os::create<CCRibbon>([&](CCRibbon* r) { return r->initWithWidth(width, image, length, color, fade); });
}

bool CCRibbon::initWithWidth(float width, const std::string& image, float length, ccColor4B color, float fade) {
  // Written as !(length > 0) so that NaN is refused along with 0 and negative lengths.
  if (!CCNode::init()) return false;
  if (!(length > 0)) {
    CCLOG("CCRibbon: a texture length of %g is refused: it must be above 0", static_cast<double>(length));
    return false;
  }
  segments_.adopt(newArray());
  deletedSegments_.adopt(newArray());
  CCRibbonSegment* segment = newSegment();
  segments_->addObject(segment);
  // The array keeps the segment alive; this drops the creation reference.
  segment->release();

  textureLength_ = length;
  color_ = color;
  fadeTime_ = fade;
  lastLocation_ = CGPointZero;
  lastWidth_ = width / 2;
  texVPos_ = 0;
  curTime_ = 0;
  pastFirstPoint_ = false;
  blendFunc_ = ccBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};

  // An empty image name gives no texture, and draw then binds texture 0.
  setTexture(image.empty() ? nullptr : CCTextureCache::sharedTextureCache()->addImage(image));
  // GL_REPEAT lets v run past 1, so the image repeats along the strip.
  if (texture_) texture_->setTexParameters(ccTexParams{GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT});
  return true;
}

// Computed in double with the usual rotation matrix, e.g. (1, 0) turned by π/2 gives about (0, 1).
CGPoint CCRibbon::rotatePoint(CGPoint point, float rotation) {
  const double c = std::cos(rotation);
  const double s = std::sin(rotation);
  const float x = static_cast<float>(point.x * c - point.y * s);
  return CGPointMake(x, point.y * c + point.x * s);
}

// A 2D cross product, e.g. p (0, 1), l1 (0, 0), l2 (1, 0) gives (1)(−1) − (0)(0) = −1.
float CCRibbon::sideOfLine(CGPoint p, CGPoint l1, CGPoint l2) {
  return static_cast<float>((p.y - l1.y) * (l1.x - l2.x) - (p.x - l1.x) * (l1.y - l2.y));
}

void CCRibbon::update(float delta) {
  curTime_ += delta;
  // Kept so that the very first edge can be stamped one frame back in addPointAt.
  delta_ = delta;
}

void CCRibbon::setTexture(CCTexture2D* texture) {
  texture_ = texture;
  noteSceneChange();
  if (texture) setContentSizeInPixels(CGSizeMake(texture->pixelsWide(), texture->pixelsHigh()));
}

void CCRibbon::addPointAt(CGPoint location, float width) {
  noteSceneChange();
  const double scale = ccContentScaleFactor;
  location = CGPointMake(location.x * scale, location.y * scale);
  width = width * 0.5f;

  // One point gives no direction, so it is only remembered and no edge is made yet.
  if (!pastFirstPoint_) {
    lastWidth_ = width;
    lastLocation_ = location;
    pastFirstPoint_ = true;
    return;
  }

  // This is the angle of the step back to the last point plus π/2. Example: last (0, 0), new (10,
  // 0): atan2(0, −10) = π, so r = 3π/2. Turning (−w, 0) gives (0, w), so p1 = (10, w) and p2 =
  // (10, −w).
  const float r = static_cast<float>(std::atan2(static_cast<float>(lastLocation_.y - location.y),
                                                static_cast<float>(lastLocation_.x - location.x))) +
                  kHalfPi;
  const CGPoint p1 = add(location, rotatePoint(CGPointMake(-width, 0), r));
  const CGPoint p2 = add(location, rotatePoint(CGPointMake(width, 0), r));

  const float dx = static_cast<float>(lastLocation_.x - location.x);
  const float dy = static_cast<float>(lastLocation_.y - location.y);
  const float len = std::sqrt(dx * dx + dy * dy);
  // v grows by step length over texture length, e.g. a 10-pixel step with length 40 adds 0.25.
  const float tend = texVPos_ + len / textureLength_;

  // Segments that have faded completely (never the current one) wait for reuse.
  for (uint64_t i = 0; i + 1 < segments_->count();) {
    auto* segment = static_cast<CCRibbonSegment*>(segments_->objectAtIndex(i));
    // i stays put after a removal, because the next segment has moved into slot i.
    if (segment->finished) {
      deletedSegments_->addObject(segment);
      segments_->removeObjectAtIndex(i);
    } else {
      ++i;
    }
  }

  auto* seg = static_cast<CCRibbonSegment*>(segments_->lastObject());
  if (seg->end >= kCCRibbonSegmentEdges) {
    // Continue in a new segment that starts with the full one's last edge, so that the strip has no gap.
    CCRibbonSegment* next = nullptr;
    if (deletedSegments_->count() > 0) {
      // Retained before removal from the list so that it survives, then released after segments_
      // takes it, like a new segment.
      next = static_cast<CCRibbonSegment*>(deletedSegments_->objectAtIndex(0));
      next->retain();
      deletedSegments_->removeObjectAtIndex(0);
      next->reset();
    } else {
      next = newSegment();
    }
    // Slot 0 of the new segment gets the full segment's last edge: its 6 vertex floats, 4 texture
    // floats and time.
    const uint32_t last = seg->end - 1;
    next->creationTime[0] = seg->creationTime[last];
    for (int v = 0; v < 6; ++v) next->verts[v] = seg->verts[last * 6 + v];
    for (int t = 0; t < 4; ++t) next->coords[t] = seg->coords[last * 4 + t];
    next->end = 1;
    segments_->addObject(next);
    next->release();
    seg = next;
  }

  if (seg->end == 0) {
    // The ribbon's very first edge: at the last point.
    const CGPoint lp1 = add(lastLocation_, rotatePoint(CGPointMake(-lastWidth_, 0), r));
    const CGPoint lp2 = add(lastLocation_, rotatePoint(CGPointMake(lastWidth_, 0), r));
    seg->creationTime[0] = curTime_ - delta_;
    float* v = seg->verts;
    v[0] = static_cast<float>(lp1.x), v[1] = static_cast<float>(lp1.y), v[2] = 0;
    v[3] = static_cast<float>(lp2.x), v[4] = static_cast<float>(lp2.y), v[5] = 0;
    float* c = seg->coords;
    c[0] = 0, c[1] = texVPos_, c[2] = 1, c[3] = texVPos_;
    seg->end = 1;
  }

  const uint32_t e = seg->end;
  seg->creationTime[e] = curTime_;
  // Each edge is two xyz vertices (6 floats) and two uv pairs (4 floats); u is 0 and 1 and v is
  // shared.
  float* v = &seg->verts[e * 6];
  v[0] = static_cast<float>(p1.x), v[1] = static_cast<float>(p1.y), v[2] = 0;
  v[3] = static_cast<float>(p2.x), v[4] = static_cast<float>(p2.y), v[5] = 0;
  float* c = &seg->coords[e * 4];
  c[0] = 0, c[1] = tend, c[2] = 1, c[3] = tend;
  seg->end++;

  texVPos_ = tend;
  lastLocation_ = location;
  lastWidth_ = width;
}

void CCRibbon::draw() {
  CCNode::draw();
  if (segments_->count() == 0) return;
  // Segments without fading colour through glColor4ub; fading ones turn the array on themselves,
  // and it is turned back on below.
  glDisableClientState(GL_COLOR_ARRAY);
  glBindTexture(GL_TEXTURE_2D, texture_ ? texture_->name() : 0);
  // The blend function is changed and later restored only when it differs from the default.
  const bool newBlend = blendFunc_.src != CC_BLEND_SRC || blendFunc_.dst != CC_BLEND_DST;
  if (newBlend) glBlendFunc(blendFunc_.src, blendFunc_.dst);
  for (os::Object* object : *segments_) {
    static_cast<CCRibbonSegment*>(object)->draw(curTime_, fadeTime_, color_);
  }
  if (newBlend) glBlendFunc(CC_BLEND_SRC, CC_BLEND_DST);
  glEnableClientState(GL_COLOR_ARRAY);
}
