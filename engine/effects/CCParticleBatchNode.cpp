/*
 * Keeps one texture atlas that all child quad systems write into, and draws it with a single
 * drawQuads call. Adding a child inserts it into the children list by z and opens a run of quads
 * for it just after the previous child's run. Reordering moves the run, removing deletes it, and
 * updateAllAtlasIndexes then renumbers every run from the list order. visit draws only the atlas,
 * after letting the children rewrite their quads when a reorder is pending.
 */
#include "engine/effects/CCParticleBatchNode.h"

#include <vector>

#include "engine/ccMacros.h"
#include "engine/effects/CCParticleSystem.h"
#include "engine/effects/CCParticleSystemQuad.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/graphics/CCTextureAtlas.h"
#include "engine/graphics/CCTextureCache.h"
#include "engine/support/CCArray.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"

namespace {

// addChild compares texture names; a missing texture counts as 0.
GLuint nameOf(const CCTexture2D* texture) { return texture ? texture->name() : 0; }

// The cast is unchecked and relies on addChild having refused every other kind of node.
CCParticleSystem* systemAt(const CCArray* children, uint64_t index) {
  return static_cast<CCParticleSystem*>(children->objectAtIndex(index));
}

// A child's run: its whole particle array, so every slot's quad index stays inside the run.
uint64_t runLength(const CCParticleSystem* system) { return system->allocatedParticles(); }

}  // namespace

// ---- Construction

CCParticleBatchNode* CCParticleBatchNode::particleBatchNodeWithTexture(CCTexture2D* texture) {
  // The defaults are kCCParticleDefaultCapacity quads, quads enabled and normal blending.
  return particleBatchNodeWithTexture(texture, kCCParticleDefaultCapacity, true, false);
}

CCParticleBatchNode* CCParticleBatchNode::particleBatchNodeWithTexture(CCTexture2D* texture, uint64_t capacity,
                                                                       bool useQuad, bool additiveBlending) {
  return os::create<CCParticleBatchNode>(
      [&](CCParticleBatchNode* b) { return b->initWithTexture(texture, capacity, useQuad, additiveBlending); });
}

CCParticleBatchNode* CCParticleBatchNode::particleBatchNodeWithFile(const std::string& imageFile) {
  return particleBatchNodeWithFile(imageFile, kCCParticleDefaultCapacity, true, false);
}

CCParticleBatchNode* CCParticleBatchNode::particleBatchNodeWithFile(const std::string& imageFile, uint64_t capacity,
                                                                    bool useQuad, bool additiveBlending) {
  return os::create<CCParticleBatchNode>(
      [&](CCParticleBatchNode* b) { return b->initWithFile(imageFile, capacity, useQuad, additiveBlending); });
}

bool CCParticleBatchNode::extractTextureFromPlist(const std::string& plistFile) {
  os::Value dictionary = CCParticleSystem::particleList(plistFile, "ParticleBatchNode: plist file not found");
  // Succeeds only when the file reads as a dictionary and a texture is found for it.
  return dictionary.isDictionary() && CCParticleSystem::textureFromDictionary(dictionary, "CCuseQuad") != nullptr;
}

bool CCParticleBatchNode::initWithTexture(CCTexture2D* texture, uint64_t capacity, bool useQuad,
                                          bool additive) {
  if (!CCNode::init()) return false;
  useQuad_ = useQuad;
  reorderDirty_ = false;
  // Without quads there is no atlas: draw returns at once, texture() answers null and
  // disableParticle ignores every index.
  if (useQuad_) {
    textureAtlas_.adopt(
        os::createOwned<CCTextureAtlas>([&](CCTextureAtlas* a) { return a->initWithTexture(texture, capacity); }));
    if (!textureAtlas_) return false;
  }
  // The blending is chosen after the atlas exists, because normalBlending reads the atlas
  // texture's premultiplied flag.
  if (additive) {
    additiveBlending();
  } else {
    normalBlending();
  }
  children_.adopt(os::createOwned<CCArray>([](CCArray* a) { return a->initWithCapacity(5); }));
  return true;
}

bool CCParticleBatchNode::initWithFile(const std::string& imageFile, uint64_t capacity, bool useQuad,
                                       bool additive) {
  CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(imageFile);
  return initWithTexture(texture, capacity, useQuad, additive);
}

CCParticleBatchNode::~CCParticleBatchNode() {
  // Children that outlive the node must not write into its atlas any more.
  if (children_) {
    for (os::Object* child : *children_) static_cast<CCParticleSystem*>(child)->forgetBatchNode();
  }
  textureAtlas_.reset();
}

std::string CCParticleBatchNode::description() const {
  return os::format("<%s = %08X | Tag = %i>", ccClassName(this).c_str(), ccAddress(this), static_cast<int>(tag_));
}

// ---- Drawing

void CCParticleBatchNode::visit() {
  if (!visible_) return;
  glPushMatrix();
  // The flag is read once, so afterDraw runs only when beforeDraw did.
  const bool gridActive = grid_ && grid_->active();
  if (gridActive) {
    grid_->beforeDraw();
    transformAncestors();
  }
  if (reorderDirty_) {
    // Every child rewrites its quads at their new places. A child may leave in its step: walk a copy.
    std::vector<os::Ref<CCParticleSystem>> systems;
    systems.reserve(children_->count());
    for (os::Object* child : *children_) systems.emplace_back(static_cast<CCParticleSystem*>(child));
    for (CCParticleSystem* system : systems) system->updateWithNoTime();
    // The flag is cleared after every child has redrawn, so one visit serves any number of
    // reorders made since the last frame.
    reorderDirty_ = false;
  }
  transform();
  draw();
  if (gridActive) grid_->afterDraw(this);
  glPopMatrix();
}

void CCParticleBatchNode::draw() {
  if (!textureAtlas_ || textureAtlas_->totalQuads() == 0) return;
  // The blend state changes only when it differs from the default pair, and it is restored right
  // after so that later draws see the default.
  const bool newBlend = blendFunc_.src != CC_BLEND_SRC || blendFunc_.dst != CC_BLEND_DST;
  if (newBlend) glBlendFunc(blendFunc_.src, blendFunc_.dst);
  textureAtlas_->drawQuads();
  if (newBlend) glBlendFunc(CC_BLEND_SRC, CC_BLEND_DST);
}

// ---- Children

void CCParticleBatchNode::addChild(CCNode* child, int64_t z, int64_t tag) {
  CCAssert(child != nullptr, "Argument must be non-nil");
  auto* system = dynamic_cast<CCParticleSystemQuad*>(child);
  CCAssert(system != nullptr, "CCParticleBatchNode only supports CCQuadParticleSystems as children");
  CCAssert(useQuad_, "CCParticleBatchNode: a node made without quads takes no children");
  CCAssert(nameOf(system->texture()) == nameOf(textureAtlas_->texture()),
           "CCParticleSystem is not using the same texture id");

  // The child goes into the list first, because its list position decides where its run starts.
  const uint64_t pos = addChildHelper(child, z, tag);
  uint64_t atlasIndex = 0;
  // Example: a previous child at atlas index 0 with 500 particles puts this child at 500; the
  // first child in the list gets 0.
  if (pos != 0) {
    CCParticleSystem* previous = systemAt(children_, pos - 1);
    atlasIndex = previous->atlasIndex() + runLength(previous);
  }
  // The system learns of the batch node before its run exists; insertChild then lets it set up its
  // quads.
  system->useBatchNode(this);
  insertChild(system, atlasIndex);
}

uint64_t CCParticleBatchNode::addChildHelper(CCNode* child, int64_t z, int64_t tag) {
  CCAssert(child != nullptr, "Argument must be non-nil");
  CCAssert(child->parent() == nullptr, "child already added. It can't be added again");
  if (!children_) childrenAlloc();
  // Ties go last, after children that already have the same z.
  const uint64_t pos = searchNewPositionInChildrenForZ(z);
  children_->insertObject(child, pos);
  child->setTag(tag);
  child->setZOrder(static_cast<uint64_t>(z));
  child->setParent(this);
  // A child added while the node is running gets onEnter and onEnterTransitionDidFinish straight
  // away.
  if (isRunning_) {
    child->onEnter();
    child->onEnterTransitionDidFinish();
  }
  return pos;
}

uint64_t CCParticleBatchNode::searchNewPositionInChildrenForZ(int64_t z) const {
  const uint64_t count = children_ ? children_->count() : 0;
  // Example: z orders [0, 2, 2, 5] and z 2 give position 3.
  for (uint64_t i = 0; i < count; ++i) {
    if (static_cast<CCNode*>(children_->objectAtIndex(i))->zOrder() > z) return i;
  }
  return count;
}

void CCParticleBatchNode::reorderChild(CCNode* child, int64_t z) {
  CCAssert(child != nullptr, "Child must be non-nil");
  CCAssert(children_ && children_->containsObject(child), "Child doesn't belong to Sprite");
  // An unchanged z moves nothing, and a sole child has no run to move, so only its z is stored.
  if (z == child->zOrder()) return;
  if (children_->count() == 1) {
    child->setZOrder(static_cast<uint64_t>(z));
    return;
  }

  // Set before any move, so the next visit lets every child rewrite its quads in their new places.
  reorderDirty_ = true;
  // Holds the child alive while it is out of the list.
  os::Ref<CCNode> keep(child);
  auto* system = static_cast<CCParticleSystem*>(child);
  const uint64_t oldIndex = children_->indexOfObject(child);
  children_->removeObjectAtIndex(oldIndex);
  // The child is out of the list during the search, so it is never compared with itself.
  const uint64_t newIndex = searchNewPositionInChildrenForZ(z);
  if (newIndex != oldIndex) {
    // The target is the start of the run now at newIndex, or the end of all quads when the child
    // moves to the back.
    uint64_t newAtlasIndex = newIndex == children_->count() ? textureAtlas_->totalQuads()
                                                             : systemAt(children_, newIndex)->atlasIndex();
    // When moving up, the child's own run still lies before the target. Example: runs A 0–9, B
    // 10–19, C 20–29; moving A between B and C targets C's 20, minus 10 gives 10.
    if (child->zOrder() < z) newAtlasIndex -= runLength(system);
    moveSystem(system, newAtlasIndex);
  }
  children_->insertObject(child, newIndex);
  child->setZOrder(static_cast<uint64_t>(z));
  // Renumbers in the new list order: in the example B gets 0, A 10 and C 20.
  updateAllAtlasIndexes();
}

void CCParticleBatchNode::removeChild(CCNode* child, bool cleanup) {
  if (!child) return;
  CCAssert(children_ && children_->containsObject(child),
           "CCParticleBatchNode doesn't contain the sprite. Can't remove it");
  os::Ref<CCNode> keep(child);
  auto* system = static_cast<CCParticleSystem*>(child);
  // The quads go first, while the child's atlasIndex still points at its run.
  removeChildFromAtlas(system, cleanup);
  CCNode::removeChild(child, cleanup);
  // A child let go may outlive this node: it keeps no pointer to it, with or without cleanup.
  system->forgetBatchNode();
  // Runs after the removed one shift down to close the gap.
  updateAllAtlasIndexes();
}

void CCParticleBatchNode::removeChildAtIndex(uint64_t index, bool cleanup) {
  removeChild(static_cast<CCNode*>(children_->objectAtIndex(index)), cleanup);
}

void CCParticleBatchNode::removeAllChildrenWithCleanup(bool cleanup) {
  if (children_) {
    for (os::Object* child : *children_) {
      auto* system = static_cast<CCParticleSystem*>(child);
      // Each child goes back to drawing itself and drops its pointer to this node before the base
      // removes it.
      system->useSelfRender();
      system->forgetBatchNode();
    }
  }
  CCNode::removeAllChildrenWithCleanup(cleanup);
  // The quad total drops to zero, so draw does nothing until a child is added.
  if (textureAtlas_) textureAtlas_->removeAllQuads();
}

// ---- The atlas

void CCParticleBatchNode::increaseAtlasCapacityTo(uint64_t quantity) {
  if (!textureAtlas_->resizeCapacity(quantity)) {
    CCAssert(false, "XXX: CCParticleBatchNode #increaseAtlasCapacity SHALL handle this assert");
  }
}

void CCParticleBatchNode::insertChild(CCParticleSystem* system, uint64_t index) {
  system->setAtlasIndex(index);
  const uint64_t n = runLength(system);
  const uint64_t total = textureAtlas_->totalQuads();
  // The atlas grows to fit the new run exactly, then the last n slots of the new capacity are
  // blanked.
  if (total + n > textureAtlas_->capacity()) {
    increaseAtlasCapacityTo(total + n);
    textureAtlas_->fillWithEmptyQuadsFromIndex(textureAtlas_->capacity() - n, n);
  }
  if (useQuad_) {
    // Runs at and after index slide up by n to open the gap; appending at the end needs no move.
    if (index + n != textureAtlas_->totalQuads()) textureAtlas_->moveQuadsFromIndex(index, index + n);
    textureAtlas_->increaseTotalQuadsWith(n);
    // Only after the gap is open and counted can the child write its particles into it.
    system->batchNodeInitialization();
  }
  updateAllAtlasIndexes();
  textureAtlas_->quads();  // the moved runs go up at the next draw
}

void CCParticleBatchNode::moveSystem(CCParticleSystem* system, uint64_t newIndex) {
  textureAtlas_->insertQuadsFromIndex(system->atlasIndex(), runLength(system), newIndex);
}

void CCParticleBatchNode::removeChildFromAtlas(CCParticleSystem* system, bool cleanup) {
  const uint64_t n = runLength(system);
  textureAtlas_->removeQuadsAtIndex(system->atlasIndex(), n);
  // The n slots freed at the tail are blanked.
  textureAtlas_->fillWithEmptyQuadsFromIndex(textureAtlas_->totalQuads(), n);
  textureAtlas_->quads();
  // Only without cleanup does the system switch back to drawing itself.
  if (!cleanup) system->useSelfRender();
}

void CCParticleBatchNode::updateAllAtlasIndexes() {
  // Example: runs of 500 and 200 get indexes 0 and 500, in list order.
  uint64_t index = 0;
  for (os::Object* child : *children_) {
    auto* system = static_cast<CCParticleSystem*>(child);
    system->setAtlasIndex(index);
    index += runLength(system);
  }
}

void CCParticleBatchNode::disableParticle(uint64_t particleIndex) {
  if (!textureAtlas_ || particleIndex >= textureAtlas_->capacity()) return;
  ccV3F_C4B_T2F_Quad& quad = textureAtlas_->quads()[particleIndex];
  // Only x and y are zeroed, so all four corners meet at one point and the quad covers no area;
  // colours and texture coordinates are kept.
  quad.br.vertices.x = quad.br.vertices.y = 0;
  quad.tr.vertices.x = quad.tr.vertices.y = 0;
  quad.tl.vertices.x = quad.tl.vertices.y = 0;
  quad.bl.vertices.x = quad.bl.vertices.y = 0;
}

// ---- Texture and blending

CCTexture2D* CCParticleBatchNode::texture() const { return textureAtlas_ ? textureAtlas_->texture() : nullptr; }

void CCParticleBatchNode::setTexture(CCTexture2D* texture) {
  if (textureAtlas_) textureAtlas_->setTexture(texture);
  noteSceneChange();
  // Only the default pair is replaced, so a blend the caller set survives a new texture.
  if (texture && !texture->hasPremultipliedAlpha() && blendFunc_.src == CC_BLEND_SRC &&
      blendFunc_.dst == CC_BLEND_DST) {
    blendFunc_ = ccBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
  }
}

void CCParticleBatchNode::setTextureAtlas(CCTextureAtlas* atlas) {
  textureAtlas_ = atlas;
  noteSceneChange();
}

void CCParticleBatchNode::additiveBlending() { blendFunc_ = ccBlendFunc{GL_SRC_ALPHA, GL_ONE}; }

void CCParticleBatchNode::normalBlending() {
  CCTexture2D* t = texture();
  // Premultiplied textures keep the default source factor; all others use source alpha.
  blendFunc_ = ccBlendFunc{t && t->hasPremultipliedAlpha() ? CC_BLEND_SRC : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
}

void CCParticleBatchNode::switchBlendingBetweenMultipliedAndPreMultiplied() {
  // Toggles the source factor: GL_ONE becomes GL_SRC_ALPHA, and any other source becomes GL_ONE.
  blendFunc_ = ccBlendFunc{blendFunc_.src == GL_ONE ? static_cast<uint32_t>(GL_SRC_ALPHA) : GL_ONE,
                           GL_ONE_MINUS_SRC_ALPHA};
}

void CCParticleBatchNode::updateBlendFunc() {
  CCTexture2D* t = texture();
  // A premultiplied texture leaves the blend untouched.
  if (!t || !t->hasPremultipliedAlpha()) blendFunc_ = ccBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
}
