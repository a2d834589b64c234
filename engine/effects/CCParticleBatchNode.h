#pragma once
// A node that draws quad particle systems sharing one texture with a single draw call. Each child system owns a
// contiguous run of the node's atlas, as many quads as its totalParticles, and writes its particles there; the
// runs follow the children list, which stays in ascending z order (ties in order of adding), so the list order is
// the drawing order. The children are not visited: their particles reach the screen only through the atlas.
//
// Point systems are refused, and so is every child of a node made without quads (it has no atlas).

#include <GLES/gl.h>

#include <cstdint>
#include <string>

#include "engine/CCNode.h"
#include "engine/CCProtocols.h"
#include "engine/ccTypes.h"
#include "engine/graphics/CCTextureAtlas.h"
#include "os/foundation/Object.h"

class CCParticleSystem;

inline constexpr uint64_t kCCParticleDefaultCapacity = 500;

class CCParticleBatchNode : public CCNode, public CCTextureProtocol {
 public:
  using CCNode::addChild;

  static CCParticleBatchNode* particleBatchNodeWithTexture(CCTexture2D* texture);
  static CCParticleBatchNode* particleBatchNodeWithTexture(CCTexture2D* texture, uint64_t capacity, bool useQuad,
                                                           bool additiveBlending);
  static CCParticleBatchNode* particleBatchNodeWithFile(const std::string& imageFile);
  static CCParticleBatchNode* particleBatchNodeWithFile(const std::string& imageFile, uint64_t capacity,
                                                        bool useQuad, bool additiveBlending);
  // Puts the texture a particle list names into the texture cache; false (logged) when the list or its texture
  // cannot be read.
  static bool extractTextureFromPlist(const std::string& plistFile);

  virtual bool initWithTexture(CCTexture2D* texture, uint64_t capacity, bool useQuad, bool additiveBlending);
  virtual bool initWithFile(const std::string& imageFile, uint64_t capacity, bool useQuad, bool additiveBlending);

  std::string description() const override;

  void visit() override;
  void draw() override;

  // Adds a particle system (see the class comment for what is refused) and places its run.
  void addChild(CCNode* child, int64_t z, int64_t tag) override;
  // Inserts the child into the children list by z; answers its list position.
  uint64_t addChildHelper(CCNode* child, int64_t z, int64_t tag);
  void reorderChild(CCNode* child, int64_t z) override;
  // The list position of the first child with a greater z order (the count when there is none).
  uint64_t searchNewPositionInChildrenForZ(int64_t z) const;
  void removeChild(CCNode* child, bool cleanup) override;
  void removeChildAtIndex(uint64_t index, bool cleanup);
  void removeAllChildrenWithCleanup(bool cleanup) override;
  // The batch node draws its children's particles in order; their own order is not re-sorted.
  void sortAllChildren() override {}

  void increaseAtlasCapacityTo(uint64_t quantity);
  void moveSystem(CCParticleSystem* system, uint64_t newIndex);
  // Collapses the quad at the index so that it draws nothing.
  void disableParticle(uint64_t particleIndex);
  void insertChild(CCParticleSystem* system, uint64_t index);
  void removeChildFromAtlas(CCParticleSystem* system, bool cleanup);
  void updateAllAtlasIndexes();

  void additiveBlending();
  void normalBlending();
  void switchBlendingBetweenMultipliedAndPreMultiplied();
  void updateBlendFunc();

  CCTexture2D* texture() const override;
  void setTexture(CCTexture2D* texture) override;
  ccBlendFunc blendFunc() const override { return blendFunc_; }
  void setBlendFunc(ccBlendFunc blendFunc) override {
    blendFunc_ = blendFunc;
    noteSceneChange();
  }
  CCTextureAtlas* textureAtlas() const { return textureAtlas_; }
  void setTextureAtlas(CCTextureAtlas* atlas);
  bool useQuad() const { return useQuad_; }

 protected:
  ~CCParticleBatchNode() override;

  bool useQuad_ = false;
  bool reorderDirty_ = false;
  os::Ref<CCTextureAtlas> textureAtlas_;
  ccBlendFunc blendFunc_ = {CC_BLEND_SRC, CC_BLEND_DST};
};
