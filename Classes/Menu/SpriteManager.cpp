/*
 * One shared instance is made lazily under a mutex. purgeSharedSpriteManager detaches it under the
 * lock and releases it outside; the next sharedSpriteManager call then makes a fresh one. Sprites
 * come from a cached frame of that name, or else from an image file of that name.
 */
#include "Classes/Menu/SpriteManager.h"

#include <mutex>

#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCSpriteFrameCache.h"

namespace {
std::mutex instanceMutex;
SpriteManager* instance = nullptr;
}  // namespace

SpriteManager* SpriteManager::sharedSpriteManager() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  if (!instance) instance = new SpriteManager();
  return instance;
}

void SpriteManager::purgeSharedSpriteManager() {
  SpriteManager* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    old = instance;
    instance = nullptr;
  }
  // The release runs after the lock is let go.
  if (old) old->release();
}

CCSprite* SpriteManager::getSpriteFromName(const std::string& name) {
  CCSpriteFrameCache* frames = CCSpriteFrameCache::sharedSpriteFrameCache();
  if (frames->checKspriteFrameByName(name)) return CCSprite::spriteWithSpriteFrame(frames->spriteFrameByName(name));
  return CCSprite::spriteWithFile(name);
}
