/*
 * Sends theme sheet loads and unloads to the engine's sprite-frame cache. shared() answers the
 * cache installed by setShared when there is one, and the built-in engine instance otherwise.
 */
#include "Classes/GameData/ThemeSheetCache.h"

#include <atomic>

#include "engine/graphics/CCSpriteFrameCache.h"

namespace {
ThemeSheetCache engineCache;
std::atomic<ThemeSheetCache*> installedCache{nullptr};
}  // namespace

void ThemeSheetCache::addSpriteFramesWithFile(const std::string& plist) {
  CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile(plist);
}

void ThemeSheetCache::removeSpriteFramesFromFile(const std::string& plist) {
  CCSpriteFrameCache::sharedSpriteFrameCache()->removeSpriteFramesFromFile(plist);
}

ThemeSheetCache* ThemeSheetCache::shared() {
  ThemeSheetCache* installed = installedCache.load();
  // Nothing here deletes the installed cache.
  return installed ? installed : &engineCache;
}

void ThemeSheetCache::setShared(ThemeSheetCache* cache) { installedCache.store(cache); }
