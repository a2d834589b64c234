/*
 * Renders particles as textured quads in one of two modes chosen at construction: through its own
 * storage (quads, fixed indices, GL buffer) or by writing into a run of a batch node's texture
 * atlas. The file-loading path stores the batch node and rectangle first, so the base loader's
 * call back into initWithTotalParticles picks them up. initTexCoordsWithRect and setAnimation
 * precompute texture coordinates that updateQuadWithParticle copies into each particle's quad
 * together with its colour and corner positions. Then postStep uploads the self-drawn quads and
 * draw issues one indexed call. useBatchNode and useSelfRender switch modes by freeing or
 * rebuilding the own storage.
 */
#include "engine/effects/CCParticleSystemQuad.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/ccMacros.h"
#include "engine/effects/CCParticleBatchNode.h"
#include "engine/graphics/CCAnimation.h"
#include "engine/graphics/CCAnimationFrame.h"
#include "engine/graphics/CCSpriteFrame.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/graphics/CCTextureAtlas.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"

namespace {

// A null texture counts as GL name 0, so it equals any texture whose name is 0.
GLuint nameOf(const CCTexture2D* texture) { return texture ? texture->name() : 0; }

// Corner (x, y) of a quad turned by cr, sr about q, in single precision.
inline ccVertex3F turned(float x, float y, float cr, float sr, float qx, float qy, float z) {
  // Rotates (x, y) by the angle whose cosine and sine are cr and sr, then moves it to q. With cr 0
  // and sr 1, (1, 0) becomes (qx, qy + 1).
  return ccVertex3F{x * cr - y * sr + qx, x * sr + y * cr + qy, z};
}

}  // namespace

// ---- Construction

CCParticleSystemQuad* CCParticleSystemQuad::particleWithFile(const std::string& plistFile) {
  return makeFromFile<CCParticleSystemQuad>(plistFile);
}

CCParticleSystemQuad* CCParticleSystemQuad::particleWithFile(const std::string& plistFile,
                                                             CCParticleBatchNode* batchNode, CGRect rect) {
  return os::create<CCParticleSystemQuad>(
      [&](CCParticleSystemQuad* s) { return s->initWithFile(plistFile, batchNode, rect); });
}

bool CCParticleSystemQuad::initWithFile(const std::string& plistFile) {
  return CCParticleSystem::initWithFile(plistFile);
}

bool CCParticleSystemQuad::initWithFile(const std::string& plistFile, CCParticleBatchNode* batchNode,
                                        CGRect rect) {
  // The base loader cannot pass these on, so the one-argument initWithTotalParticles override
  // reads them from these fields.
  loadingBatchNode_ = batchNode;
  loadingRect_ = rect;
  return CCParticleSystem::initWithFile(plistFile);
}

bool CCParticleSystemQuad::initWithTotalParticles(uint64_t numberOfParticles) {
  // A rectangle recorded without a batch node is dropped: the loader's texture sets the whole image.
  if (loadingBatchNode_) return initWithTotalParticles(numberOfParticles, loadingBatchNode_, loadingRect_);
  return initWithTotalParticles(numberOfParticles, nullptr, CGRectZero);
}

bool CCParticleSystemQuad::initWithTotalParticles(uint64_t numberOfParticles, CCParticleBatchNode* batchNode,
                                                  CGRect rect) {
  batchNode_ = batchNode;
  textureRect_ = rect;
  if (!CCParticleSystem::initWithTotalParticles(numberOfParticles)) return false;
  // A failed storage setup returns whatever abandonConstruction yields.
  return initializeParticleSystemWithBatchNode(batchNode, rect) || abandonConstruction();
}

bool CCParticleSystemQuad::initializeParticleSystemWithBatchNode(CCParticleBatchNode* batchNode, CGRect rect) {
  if (batchNode) {
    batchNode_ = batchNode;
    texture_ = batchNode->texture();
    textureRect_ = rect;
    // A zero rectangle under a batch node means the whole texture in pixels: a 256×128 texture
    // gives a 256×128 rectangle.
    if (rect.size.width == 0 && rect.size.height == 0 && texture_) {
      textureRect_.size = CGSizeMake(static_cast<double>(texture_->pixelsWide()),
                                     static_cast<double>(texture_->pixelsHigh()));
    }
    useBatchNode_ = true;
  } else {
    useBatchNode_ = false;
    if (!allocateOwnStorage(rect)) return false;
  }
  // Every initialization resets the anchor to the centre and drops any animation.
  particleAnchorPoint_ = CGPointMake(0.5, 0.5);
  animation_.reset();
  useAnimation_ = false;
  return true;
}

bool CCParticleSystemQuad::allocateOwnStorage(CGRect rect) {
  const uint64_t n = allocatedParticles_;
  // The indices are 16-bit: 16384 quads use 65536 vertices, the highest index being 65535, and one
  // more quad would wrap.
  if (n > kCCParticleQuadMaxSelfDrawn) {
    os::log("CCParticleSystemQuad: %llu particles are more than the %llu a system draws by itself",
            static_cast<unsigned long long>(n), static_cast<unsigned long long>(kCCParticleQuadMaxSelfDrawn));
    return false;
  }
  // Both arrays are value-initialized, and nothrow makes a failed allocation a null pointer. On
  // either failure both are released so the storage is all-or-nothing.
  quads_.reset(new (std::nothrow) ccV3F_C4B_T2F_Quad[n]());
  indices_.reset(new (std::nothrow) GLushort[n * 6]());
  if (!quads_ || !indices_) {
    os::log("Particle system: not enough memory");
    quads_.reset();
    indices_.reset();
    return false;
  }
  // Texture coordinates are written before the upload, so the buffer starts out with them in
  // place.
  initTexCoordsWithRect(rect);
  initIndices();
  glGenBuffers(1, &quadsID_);
  glBindBuffer(GL_ARRAY_BUFFER, quadsID_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * sizeof(ccV3F_C4B_T2F_Quad)), quads_.get(),
               GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return true;
}

void CCParticleSystemQuad::releaseOwnStorage() {
  quads_.reset();
  indices_.reset();
  // quadsID_ returns to 0, so repeated calls, as from the destructor after a switch to batching,
  // delete nothing twice.
  if (quadsID_) glDeleteBuffers(1, &quadsID_);
  quadsID_ = 0;
}

CCParticleSystemQuad::~CCParticleSystemQuad() {
  releaseOwnStorage();
  animation_.reset();
}

void CCParticleSystemQuad::initIndices() {
  for (uint64_t i = 0; i < allocatedParticles_; ++i) {
    // Quad i uses vertices 4i to 4i+3 as two triangles sharing the 4i+1 to 4i+2 edge. For quad 2
    // the indices are 8, 9, 10, 11, 10, 9.
    const GLushort i4 = static_cast<GLushort>(i * 4);
    GLushort* idx = &indices_[i * 6];
    idx[0] = i4;
    idx[1] = static_cast<GLushort>(i4 + 1);
    idx[2] = static_cast<GLushort>(i4 + 2);
    idx[3] = static_cast<GLushort>(i4 + 3);
    idx[4] = static_cast<GLushort>(i4 + 2);
    idx[5] = static_cast<GLushort>(i4 + 1);
  }
}

// ---- Texture

void CCParticleSystemQuad::initTexCoordsWithRect(CGRect rect) {
  // The rectangle is kept even without a texture, so batchNodeInitialization and useSelfRender can
  // apply it later.
  textureRect_ = rect;
  if (!texture_) return;

  // The rectangle in points is scaled to pixels, and each edge is moved half a texel inward. With
  // a 256-wide texture, x 0 and w 32 at scale 1, left is 1/512 and right is 63/512.
  const double csf = CC_CONTENT_SCALE_FACTOR();
  const float wide = static_cast<float>(texture_->pixelsWide());
  const float high = static_cast<float>(texture_->pixelsHigh());
  const float x = static_cast<float>(rect.origin.x * csf);
  const float y = static_cast<float>(rect.origin.y * csf);
  const float w = static_cast<float>(rect.size.width * csf);
  const float h = static_cast<float>(rect.size.height * csf);
  const float left = (2 * x + 1) / (2 * wide);
  const float top = (2 * y + 1) / (2 * high);
  const float right = left + (2 * w - 2) / (2 * wide);
  const float bottom = top + (2 * h - 2) / (2 * high);

  ccV3F_C4B_T2F_Quad* target = nullptr;
  if (useBatchNode_) {
    CCTextureAtlas* atlas = batchNode_ ? batchNode_->textureAtlas() : nullptr;
    // The system's run of atlasIndex_ to atlasIndex_ + allocatedParticles_ must fit the atlas
    // capacity, or nothing is written.
    if (!atlas || atlasIndex_ + allocatedParticles_ > atlas->capacity()) return;
    target = atlas->quads() + atlasIndex_;
  } else {
    target = quads_.get();
  }
  if (!target) return;
  for (uint64_t i = 0; i < allocatedParticles_; ++i) {
    ccV3F_C4B_T2F_Quad& q = target[i];
    // Each quad is zeroed first, which also clears its positions and colours.
    std::memset(&q, 0, sizeof q);
    q.tl.texCoords = ccTex2F{left, top};
    q.bl.texCoords = ccTex2F{left, bottom};
    q.tr.texCoords = ccTex2F{right, top};
    q.br.texCoords = ccTex2F{right, bottom};
  }
}

void CCParticleSystemQuad::setTexture(CCTexture2D* texture, CGRect rect) {
  // The base texture is replaced only when the GL name differs, but coordinates are rewritten
  // every time.
  if (nameOf(texture) != nameOf(texture_)) CCParticleSystem::setTexture(texture);
  initTexCoordsWithRect(rect);
  noteSceneChange();
}

void CCParticleSystemQuad::setTexture(CCTexture2D* texture) {
  // Without a texture the rectangle stays zero, and initTexCoordsWithRect then records it and
  // returns.
  CGRect rect = CGRectZero;
  if (texture) rect.size = texture->contentSize();
  setTexture(texture, rect);
}

void CCParticleSystemQuad::setDisplayFrame(CCSpriteFrame* frame) {
  CCAssert(frame->offsetInPixels().x == 0 && frame->offsetInPixels().y == 0,
           "QuadParticle only supports SpriteFrames with no offsets");
  if (!texture_ || nameOf(frame->texture()) != texture_->name()) setTexture(frame->texture(), frame->rect());
}

// ---- Animation

void CCParticleSystemQuad::setAnimation(CCAnimation* animation) { setAnimation(animation, CGPointMake(0.5, 0.5)); }

void CCParticleSystemQuad::setAnimation(CCAnimation* animation, CGPoint particleAnchorPoint) {
  CCAssert(animation != nullptr, "animation is nil");
  animation_ = animation;
  particleAnchorPoint_ = particleAnchorPoint;
  noteSceneChange();  // the frames show from the next step on

  // With no frames the animation is still stored but is not played.
  CCArray* frames = animation->frames();
  const uint64_t count = frames ? frames->count() : 0;
  if (count == 0) {
    useAnimation_ = false;
    return;
  }

  CCTexture2D* firstTexture = static_cast<CCAnimationFrame*>(frames->objectAtIndex(0))->spriteFrame()->texture();
  // A batched system must share the batch node's texture, while a self-drawn one switches to the
  // first frame's whole texture.
  if (batchNode_) {
    CCAssert(nameOf(firstTexture) == nameOf(batchNode_->texture()),
             "CCParticleSystemQuad can only use a animation with the same texture as the batchnode");
  } else {
    setTexture(firstTexture);
  }

  // The new table is built before the old one is freed, so on failure the old table remains but is
  // not used.
  auto* table = new (std::nothrow) ccParticleFrame[count]();
  if (!table) {
    os::log("Particle system: not enough memory");
    useAnimation_ = false;
    return;
  }
  delete[] animationFrameData_;
  animationFrameData_ = table;
  totalFrameCount_ = count;
  useAnimation_ = true;

  // Delays convert from units to seconds: a 1-second animation of 4 units gives 0.25 s per unit,
  // so a 2-unit frame lasts 0.5 s.
  const float secondsPerUnit = animation->duration() / animation->totalDelayUnits();
  // Without a texture, coordinates are computed against a size of 1.
  const float wide = texture_ ? static_cast<float>(texture_->pixelsWide()) : 1.0f;
  const float high = texture_ ? static_cast<float>(texture_->pixelsHigh()) : 1.0f;
  float totalDelay = 0;
  float cycle = 0;
  for (uint64_t i = 0; i < count; ++i) {
    auto* step = static_cast<CCAnimationFrame*>(frames->objectAtIndex(i));
    CCSpriteFrame* frame = step->spriteFrame();
    const CGRect r = frame->rectInPixels();
    const float x = static_cast<float>(r.origin.x), y = static_cast<float>(r.origin.y);
    const float w = static_cast<float>(r.size.width), h = static_cast<float>(r.size.height);
    ccParticleFrame& e = table[i];
    e.delay = step->delayUnits() * secondsPerUnit;
    // Only the finite magnitudes add to totalDelay, which serves just to detect that no frame has
    // time. cycle sums the raw delays.
    totalDelay += std::isfinite(e.delay) ? std::fabs(e.delay) : 0;
    cycle += e.delay;
    e.size = r.size;
    const float left = (2 * x + 1) / (2 * wide);
    const float top = (2 * y + 1) / (2 * high);
    // A rotated frame lies turned in the texture, so its width and height swap in the extents and
    // the corners take the turned positions.
    if (!frame->rotated()) {
      const float right = left + (2 * w - 2) / (2 * wide);
      const float bottom = top + (2 * h - 2) / (2 * high);
      e.bl = ccTex2F{left, bottom};
      e.br = ccTex2F{right, bottom};
      e.tl = ccTex2F{left, top};
      e.tr = ccTex2F{right, top};
    } else {
      const float right = left + (2 * h - 2) / (2 * wide);
      const float bottom = top + (2 * w - 2) / (2 * high);
      e.bl = ccTex2F{left, top};
      e.br = ccTex2F{left, bottom};
      e.tl = ccTex2F{right, top};
      e.tr = ccTex2F{right, bottom};
    }
  }
  // With no time in any frame (0 / 0 gives NaN delays too) the frames advance one a step.
  framesWithoutTime_ = !(totalDelay > 0);
  cycleDelay_ = cycle;
}

// ---- Drawing

void CCParticleSystemQuad::updateQuadWithParticle(sCCParticle* p, CGPoint q) {
  // Batched, the quad is the particle's own atlas slot offset by the system's run. Self-drawn, it
  // is the running particleIdx_.
  ccV3F_C4B_T2F_Quad* quad = nullptr;
  if (useBatchNode_) {
    CCTextureAtlas* atlas = batchNode_ ? batchNode_->textureAtlas() : nullptr;
    const uint64_t index = atlasIndex_ + p->atlasIndex;
    if (!atlas || index >= atlas->capacity()) return;
    quad = &atlas->quads()[index];
  } else {
    if (!quads_) return;
    quad = &quads_[particleIdx_];
  }

  const ccColor4B color{ccParticleColorByte(p->color.r), ccParticleColorByte(p->color.g),
                        ccParticleColorByte(p->color.b), ccParticleColorByte(p->color.a)};
  quad->bl.colors = color;
  quad->br.colors = color;
  quad->tl.colors = color;
  quad->tr.colors = color;

  float x1, y1, x2, y2;
  if (useAnimation_ && totalFrameCount_ > 0) {
    // A particle past the end of a once-played table, or born under a longer one, shows the last frame.
    const ccParticleFrame& e = animationFrameData_[std::min(p->frameIndex, totalFrameCount_ - 1)];
    // Sizes scale the frame around the anchor: a 32×16 frame, anchor (0.5, 0.5) and size 2 give x
    // from −32 to 32 and y from −16 to 16.
    const double w = e.size.width, h = e.size.height;
    const double ax = particleAnchorPoint_.x, ay = particleAnchorPoint_.y;
    const double s = p->size;
    x1 = static_cast<float>(-w * ax * s);
    y1 = static_cast<float>(-h * ay * s);
    x2 = static_cast<float>(w * (1 - ax) * s);
    y2 = static_cast<float>(h * (1 - ay) * s);
    quad->bl.texCoords = e.bl;
    quad->br.texCoords = e.br;
    quad->tl.texCoords = e.tl;
    quad->tr.texCoords = e.tr;
  } else {
    // Without animation the size is the side length: size 10 spans −5 to 5.
    const float half = p->size / 2;
    x1 = -half;
    y1 = -half;
    x2 = half;
    y2 = half;
  }

  if (!useBatchNode_) {
    const float r = p->rotation;
    // At zero rotation only x and y are set, and z keeps its earlier value.
    if (r == 0) {
      quad->bl.vertices.x = static_cast<float>(q.x + x1);
      quad->bl.vertices.y = static_cast<float>(q.y + y1);
      quad->br.vertices.x = static_cast<float>(q.x + x2);
      quad->br.vertices.y = static_cast<float>(q.y + y1);
      quad->tl.vertices.x = static_cast<float>(q.x + x1);
      quad->tl.vertices.y = static_cast<float>(q.y + y2);
      quad->tr.vertices.x = static_cast<float>(q.x + x2);
      quad->tr.vertices.y = static_cast<float>(q.y + y2);
      return;
    }
    // Negating the angle makes positive degrees turn clockwise.
    const float rad = -r * kCCDegreesToRadians;
    const float cr = std::cos(rad), sr = std::sin(rad);
    const float qx = static_cast<float>(q.x), qy = static_cast<float>(q.y);
    // z stays 0: the node's own vertex z applies through its transform.
    quad->bl.vertices = turned(x1, y1, cr, sr, qx, qy, 0);
    quad->br.vertices = turned(x2, y1, cr, sr, qx, qy, 0);
    quad->tl.vertices = turned(x1, y2, cr, sr, qx, qy, 0);
    quad->tr.vertices = turned(x2, y2, cr, sr, qx, qy, 0);
    return;
  }

  // In the batch node's space: the system's own scale and rotation apply unless particles live in the world.
  float r = p->rotation;
  // Free particles are already placed in world terms, so only the others take the system's scale
  // and rotation.
  if (positionType_ != kCCPositionTypeFree) {
    x1 *= scaleX_;
    x2 *= scaleX_;
    y1 *= scaleY_;
    y2 *= scaleY_;
    r += rotation_;
  }
  const float rad = -r * kCCDegreesToRadians;
  const float cr = std::cos(rad), sr = std::sin(rad);
  const float qx = static_cast<float>(q.x), qy = static_cast<float>(q.y);
  quad->bl.vertices = turned(x1, y1, cr, sr, qx, qy, p->z);
  quad->br.vertices = turned(x2, y1, cr, sr, qx, qy, p->z);
  quad->tl.vertices = turned(x1, y2, cr, sr, qx, qy, p->z);
  quad->tr.vertices = turned(x2, y2, cr, sr, qx, qy, p->z);
}

void CCParticleSystemQuad::postStep() {
  // A batched system has no buffer, so nothing is uploaded.
  if (!quadsID_) return;
  glBindBuffer(GL_ARRAY_BUFFER, quadsID_);
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(particleCount_ * sizeof(ccV3F_C4B_T2F_Quad)),
                  quads_.get());
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void CCParticleSystemQuad::draw() {
  CCParticleSystem::draw();
  CCAssert(!useBatchNode_, "draw should not be called when added to a particleBatchNode");
  if (!quads_) return;

  glBindTexture(GL_TEXTURE_2D, nameOf(texture_));
  glBindBuffer(GL_ARRAY_BUFFER, quadsID_);
  constexpr GLsizei kStride = sizeof(ccV3F_C4B_T2F);
  glVertexPointer(3, GL_FLOAT, kStride, reinterpret_cast<const void*>(offsetof(ccV3F_C4B_T2F, vertices)));
  glColorPointer(4, GL_UNSIGNED_BYTE, kStride, reinterpret_cast<const void*>(offsetof(ccV3F_C4B_T2F, colors)));
  glTexCoordPointer(2, GL_FLOAT, kStride, reinterpret_cast<const void*>(offsetof(ccV3F_C4B_T2F, texCoords)));

  const bool newBlend = blendFunc_.src != CC_BLEND_SRC || blendFunc_.dst != CC_BLEND_DST;
  if (newBlend) glBlendFunc(blendFunc_.src, blendFunc_.dst);
  CCAssert(particleIdx_ == particleCount_, "Abnormal error in particle quad");
  // Six indices per quad draw particleIdx_ quads.
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(particleIdx_ * 6), GL_UNSIGNED_SHORT, indices_.get());
  if (newBlend) glBlendFunc(CC_BLEND_SRC, CC_BLEND_DST);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// ---- Batch hooks

void CCParticleSystemQuad::useBatchNode(CCParticleBatchNode* batchNode) {
  if (useBatchNode_) {
    // Still batched: no other node, unless the one it drew through let it go with cleanup.
    if (!batchNode_) CCParticleSystem::useBatchNode(batchNode);
    return;
  }
  // Moving from self-drawing to batching frees the own quads, indices and buffer.
  CCParticleSystem::useBatchNode(batchNode);
  releaseOwnStorage();
}

// Rewrites the stored rectangle's coordinates into the system's run of the atlas, once that run is
// known.
void CCParticleSystemQuad::batchNodeInitialization() { initTexCoordsWithRect(textureRect_); }

void CCParticleSystemQuad::useSelfRender() {
  if (!useBatchNode_) return;
  CCParticleSystem::useSelfRender();
  // A system too large to draw by itself keeps no storage and draws nothing (logged).
  allocateOwnStorage(textureRect_);
}
