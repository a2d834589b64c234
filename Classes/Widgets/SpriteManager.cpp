/*
 * Sprites come from a lazily made shared factory that tries the frame cache first and the image
 * file second. Each missing name goes into a locked set, so it is logged only once. Purging drops
 * the factory and empties that set, so names log again afterwards.
 */
#include "Classes/Widgets/SpriteManager.h"

#include <mutex>
#include <set>

#include "engine/graphics/CCSprite.h"
#include "os/foundation/Log.h"

namespace {
std::mutex instanceMutex;
SpriteManager* instance = nullptr;

std::mutex missingMutex;
std::set<std::string>& missingNames() {
  static std::set<std::string> names;
  return names;
}
}  // namespace

SpriteManager* SpriteManager::sharedSpriteManager() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  if (!instance) instance = new SpriteManager();
  return instance;
}

SpriteManager* SpriteManager::alloc() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  // Refused once any factory exists, so alloc and sharedSpriteManager together never make two.
  if (instance) return nullptr;
  instance = new SpriteManager();
  return instance;
}

void SpriteManager::purgeSharedSpriteManager() {
  SpriteManager* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    old = instance;
    instance = nullptr;
  }
  // The release happens after the instance lock is dropped, so it never runs while that lock is
  // held.
  if (old) old->release();
  std::lock_guard<std::mutex> lock(missingMutex);
  missingNames().clear();
}

CCSprite* SpriteManager::getSpriteFromName(const std::string& name) {
  // The frame lookup resolves the name to the device's variant first, as the file lookup does.
  if (CCSprite* framed = CCSprite::spriteWithSpriteFrameName(name)) return framed;
  CCSprite* sprite = CCSprite::spriteWithFile(name);
  if (!sprite) logMissingImage(name);
  return sprite;
}

void SpriteManager::logMissingImage(const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(missingMutex);
    // insert reports false for a name already in the set, so a repeat returns here; the log line
    // itself is written outside the lock.
    if (!missingNames().insert(name).second) return;
  }
  os::logLine("SpriteManager: no image \"" + name + "\"");
}
