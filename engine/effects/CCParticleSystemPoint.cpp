/*
 * Renders each particle as one GL point sprite. initWithTotalParticles sizes a CPU array of
 * 16-byte records and a dynamic GL buffer to the full capacity. updateQuadWithParticle fills the
 * record in slot particleIdx_, postStep copies the first particleCount_ records into the buffer,
 * and draw issues one GL_POINTS call using interleaved position, colour and size pointers. The
 * spin and size setters assert the limits points can show before passing the value to the base
 * class.
 */
#include "engine/effects/CCParticleSystemPoint.h"

#include <cstddef>
#include <cstdlib>

#include "engine/graphics/CCTexture2D.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"

// The draw strides and the byte counts assume exactly 16 bytes per record, so 1000 particles need
// 16000 bytes.
static_assert(sizeof(ccPointSprite) == 16);

CCParticleSystemPoint* CCParticleSystemPoint::particleWithFile(const std::string& plistFile) {
  return makeFromFile<CCParticleSystemPoint>(plistFile);
}

bool CCParticleSystemPoint::initWithTotalParticles(uint64_t numberOfParticles) {
  if (!CCParticleSystem::initWithTotalParticles(numberOfParticles)) return false;
  size_t bytes = 0;
  // The multiplication is checked for overflow, and a capacity of 0 still mallocs 1 byte so the
  // pointer is non-null. Either failure logs and returns abandonConstruction's result.
  if (__builtin_mul_overflow(allocatedParticles_, sizeof(ccPointSprite), &bytes) ||
      !(vertices_ = static_cast<ccPointSprite*>(malloc(bytes ? bytes : 1)))) {
    os::log("Particle system: not enough memory");
    return abandonConstruction();
  }
  // The buffer is created once at full capacity, and later glBufferSubData uploads must stay
  // within it.
  glGenBuffers(1, &verticesID_);
  glBindBuffer(GL_ARRAY_BUFFER, verticesID_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), vertices_, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return true;
}

CCParticleSystemPoint::~CCParticleSystemPoint() {
  free(vertices_);
  // verticesID_ is still 0 if construction stopped before the buffer was made.
  if (verticesID_) glDeleteBuffers(1, &verticesID_);
}

void CCParticleSystemPoint::updateQuadWithParticle(sCCParticle* p, CGPoint newPosition) {
  // The slot is the running particleIdx_, so records follow the update order rather than any index
  // stored in the particle.
  ccPointSprite& v = vertices_[particleIdx_];
  v.pos = ccVertex2F{static_cast<float>(newPosition.x), static_cast<float>(newPosition.y)};
  v.size = p->size;
  v.color = ccColor4B{ccParticleColorByte(p->color.r), ccParticleColorByte(p->color.g),
                      ccParticleColorByte(p->color.b), ccParticleColorByte(p->color.a)};
}

void CCParticleSystemPoint::postStep() {
  glBindBuffer(GL_ARRAY_BUFFER, verticesID_);
  // Only live records are sent: 200 particles upload 3200 bytes.
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(particleCount_ * sizeof(ccPointSprite)), vertices_);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void CCParticleSystemPoint::draw() {
  CCParticleSystem::draw();
  // The base draw still runs when there are no particles; only the GL work is skipped.
  if (particleIdx_ == 0) return;

  // Point sprites generate texture coordinates through GL_COORD_REPLACE_OES, so the coordinate
  // array is off while drawing and is re-enabled at the end.
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glBindTexture(GL_TEXTURE_2D, texture_ ? texture_->name() : 0);
  glEnable(GL_POINT_SPRITE_OES);
  glTexEnvi(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, GL_TRUE);

  glBindBuffer(GL_ARRAY_BUFFER, verticesID_);
  constexpr GLsizei kStride = sizeof(ccPointSprite);
  // With the buffer bound, each pointer is a byte offset into a record rather than an address.
  glVertexPointer(2, GL_FLOAT, kStride, reinterpret_cast<const void*>(offsetof(ccPointSprite, pos)));
  glColorPointer(4, GL_UNSIGNED_BYTE, kStride, reinterpret_cast<const void*>(offsetof(ccPointSprite, color)));
  glEnableClientState(GL_POINT_SIZE_ARRAY_OES);
  glPointSizePointerOES(GL_FLOAT, kStride, reinterpret_cast<const void*>(offsetof(ccPointSprite, size)));

  // The blend function changes only when it differs from CC_BLEND_SRC/CC_BLEND_DST, and it is
  // reset to those afterwards.
  const bool newBlend = blendFunc_.src != CC_BLEND_SRC || blendFunc_.dst != CC_BLEND_DST;
  if (newBlend) glBlendFunc(blendFunc_.src, blendFunc_.dst);
  glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(particleIdx_));
  if (newBlend) glBlendFunc(CC_BLEND_SRC, CC_BLEND_DST);

  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDisableClientState(GL_POINT_SIZE_ARRAY_OES);
  glDisable(GL_POINT_SPRITE_OES);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

// ---- Properties points cannot show

void CCParticleSystemPoint::setStartSpin(float v) {
  CCAssert(v == 0, "PointParticleSystem doesn't support spinning");
  CCParticleSystem::setStartSpin(v);
}

void CCParticleSystemPoint::setStartSpinVar(float v) {
  CCAssert(v == 0, "PointParticleSystem doesn't support spinning");
  CCParticleSystem::setStartSpinVar(v);
}

void CCParticleSystemPoint::setEndSpin(float v) {
  CCAssert(v == 0, "PointParticleSystem doesn't support spinning");
  CCParticleSystem::setEndSpin(v);
}

void CCParticleSystemPoint::setEndSpinVar(float v) {
  CCAssert(v == 0, "PointParticleSystem doesn't support spinning");
  CCParticleSystem::setEndSpinVar(v);
}

void CCParticleSystemPoint::setStartSize(float v) {
  CCAssert(v >= 0 && v <= 64, "PointParticleSystem only supports 0 <= size <= 64");
  CCParticleSystem::setStartSize(v);
}

void CCParticleSystemPoint::setEndSize(float v) {
  // The sentinel kCCParticleStartSizeEqualToEndSize passes without the range check.
  CCAssert(v == kCCParticleStartSizeEqualToEndSize || (v >= 0 && v <= 64),
           "PointParticleSystem only supports 0 <= size <= 64");
  CCParticleSystem::setEndSize(v);
}
