#pragma once
// The quad renderer of particles: each particle a textured, coloured, rotated quad. A self-drawing system keeps
// its own quads, a fixed index array and one dynamic vertex buffer, uploads the live quads once a step and draws
// them with one call. Added to a CCParticleBatchNode it gives up that storage and writes its particles into its
// run of the batch node's atlas instead; removed without cleanup it builds its own storage again.
//
// A system can show a rectangle of its texture (or a sprite frame without offset), and play a frame animation
// on every particle (sizes then are factors of the frame size). A self-drawn system holds at most 16384 particles,
// the most its 16-bit indices address; more is refused.

#include <GLES/gl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/effects/CCParticleSystem.h"
#include "engine/graphics/CCAnimation.h"

class CCSpriteFrame;

// The most particles a quad system draws by itself.
inline constexpr uint64_t kCCParticleQuadMaxSelfDrawn = 16384;

class CCParticleSystemQuad : public CCParticleSystem {
 public:
  using CCParticleSystem::useBatchNode;

  static CCParticleSystemQuad* particleWithFile(const std::string& plistFile);
  // Built for the batch node (or none) showing the rectangle (points) of its texture.
  static CCParticleSystemQuad* particleWithFile(const std::string& plistFile, CCParticleBatchNode* batchNode,
                                                CGRect rect);

  bool initWithFile(const std::string& plistFile) override;
  bool initWithFile(const std::string& plistFile, CCParticleBatchNode* batchNode, CGRect rect);
  bool initWithTotalParticles(uint64_t numberOfParticles) override;
  virtual bool initWithTotalParticles(uint64_t numberOfParticles, CCParticleBatchNode* batchNode, CGRect rect);
  // Prepares drawing storage: none through a batch node, else own quads, indices and buffer.
  bool initializeParticleSystemWithBatchNode(CCParticleBatchNode* batchNode, CGRect rect);

  // Records the rectangle (points) and, with a texture, writes its texture coordinates (half a texel inside
  // each edge) into every quad of the system.
  void initTexCoordsWithRect(CGRect rect);
  void setTexture(CCTexture2D* texture, CGRect rect);
  void setTexture(CCTexture2D* texture) override;
  // Asserts "QuadParticle only supports SpriteFrames with no offsets"; a frame of the texture in use changes
  // nothing.
  void setDisplayFrame(CCSpriteFrame* frame);
  void initIndices();

  void updateQuadWithParticle(sCCParticle* particle, CGPoint newPosition) override;
  void postStep() override;
  void draw() override;

  void useBatchNode(CCParticleBatchNode* batchNode) override;
  void batchNodeInitialization() override;
  void useSelfRender() override;

  // Asserts "animation is nil".
  void setAnimation(CCAnimation* animation);
  void setAnimation(CCAnimation* animation, CGPoint particleAnchorPoint);
  CCAnimation* animation() const { return animation_; }

  ccV3F_C4B_T2F_Quad* quads() const { return quads_.get(); }
  void setQuads(std::unique_ptr<ccV3F_C4B_T2F_Quad[]> quads) { quads_ = std::move(quads); }
  const GLushort* indices() const { return indices_.get(); }
  CGRect textureRect() const { return textureRect_; }
  CGPoint particleAnchorPoint() const { return particleAnchorPoint_; }
  GLuint quadsID() const { return quadsID_; }

 protected:
  ~CCParticleSystemQuad() override;

  // Own quads, indices and buffer for the capacity, texture coordinates from the rectangle.
  bool allocateOwnStorage(CGRect rect);
  void releaseOwnStorage();

  std::unique_ptr<ccV3F_C4B_T2F_Quad[]> quads_;
  std::unique_ptr<GLushort[]> indices_;
  CGRect textureRect_ = CGRectZero;
  GLuint quadsID_ = 0;
  CGPoint particleAnchorPoint_ = CGPointMake(0.5, 0.5);
  os::Ref<CCAnimation> animation_;
  // What initWithFile(file, batchNode, rect) hands on to the construction.
  CCParticleBatchNode* loadingBatchNode_ = nullptr;
  CGRect loadingRect_ = CGRectZero;
};
