/*
 * Keeps the single shared cache pointer in an atomic, so setShared and shared need no lock between
 * threads.
 */
#include "Classes/Config/ThemeSheetCache.h"

#include <atomic>

namespace {
std::atomic<ThemeSheetCache*> sharedCache{nullptr};
}

ThemeSheetCache* ThemeSheetCache::shared() { return sharedCache.load(); }
void ThemeSheetCache::setShared(ThemeSheetCache* cache) { sharedCache.store(cache); }
