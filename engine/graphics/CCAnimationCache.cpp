/*
 * Holds a lazily created, process-wide table of named animations, filled by hand or from property
 * lists. A list is read into an os::Value. Any sprite sheets it names are loaded into the
 * sprite-frame cache first, so that frame names can resolve. The "animations" dictionary is then
 * parsed by its format into CCAnimation objects stored by name.
 */
#include "engine/graphics/CCAnimationCache.h"

#include "engine/ccMacros.h"
#include "engine/graphics/CCAnimation.h"
#include "engine/graphics/CCAnimationFrame.h"
#include "engine/graphics/CCSpriteFrame.h"
#include "engine/graphics/CCSpriteFrameCache.h"
#include "engine/support/CCArray.h"
#include "engine/support/CCFileUtils.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"

namespace {

// Holds the reference made by new in sharedAnimationCache, until purgeSharedAnimationCache
// releases it.
CCAnimationCache* sharedInstance = nullptr;

CCAnimationFrame* newStep(CCSpriteFrame* frame, float delayUnits, const os::Value& userInfo) {
  return os::createOwned<CCAnimationFrame>(
      [&](CCAnimationFrame* f) { return f->initWithSpriteFrame(frame, delayUnits, userInfo); });
}

}  // namespace

CCAnimationCache* CCAnimationCache::sharedAnimationCache() {
  if (!sharedInstance) {
    CCAnimationCache* cache = new CCAnimationCache();
    // The pointer is set only after the constructor has run, because the constructor asserts that
    // no shared cache exists yet.
    sharedInstance = cache;
    cache->init();
  }
  return sharedInstance;
}

void CCAnimationCache::purgeSharedAnimationCache() {
  CCAnimationCache* cache = sharedInstance;
  // Cleared before the release, so the next sharedAnimationCache call builds a fresh cache.
  sharedInstance = nullptr;
  if (cache) cache->release();
}

CCAnimationCache::CCAnimationCache() {
  CCAssert(sharedInstance == nullptr, "Attempted to allocate a second instance of a singleton.");
}

bool CCAnimationCache::init() {
  animations_.reserve(20);
  return true;
}

CCAnimationCache::~CCAnimationCache() {
  // Covers a shared cache released without going through purgeSharedAnimationCache.
  if (sharedInstance == this) sharedInstance = nullptr;
}

std::string CCAnimationCache::description() const {
  return os::format("<%s = %08X | num of animations =  %i>", ccClassName(this).c_str(), ccAddress(this),
                    static_cast<int>(animations_.size()));
}

void CCAnimationCache::addAnimation(CCAnimation* animation, const std::string& name) { animations_[name] = animation; }

void CCAnimationCache::removeAnimationByName(const std::string& name) {
  if (name.empty()) return;
  animations_.erase(name);
}

CCAnimation* CCAnimationCache::animationByName(const std::string& name) const {
  auto found = animations_.find(name);
  return found != animations_.end() ? found->second.get() : nullptr;
}

void CCAnimationCache::parseVersion1(const os::Value& animations) {
  CCSpriteFrameCache* frameCache = CCSpriteFrameCache::sharedSpriteFrameCache();
  // In format 1 every frame is one delay unit, so "delay" serves as the delay per unit: 3 frames
  // at 0.2 make 0.6 s.
  for (const auto& [name, animation] : animations.dict()) {
    const os::Value& frameNames = animation["frames"];
    if (frameNames.isNull()) continue;
    const float delay = animation["delay"].floatValue();

    os::Ref<CCArray> steps;
    steps.adopt(os::createOwned<CCArray>([&](CCArray* a) { return a->initWithCapacity(frameNames.count()); }));
    for (const os::Value& frameName : frameNames.arrayItems()) {
      CCSpriteFrame* frame = frameCache->spriteFrameByName(frameName.stringValue());
      // Names unknown to the sprite-frame cache are dropped, so the animation simply becomes
      // shorter.
      if (!frame) continue;
      os::Ref<CCAnimationFrame> step;
      step.adopt(newStep(frame, 1, os::Value()));
      steps->addObject(step);
    }
    // In format 1, an animation whose frames all failed to resolve is not stored; format 2 stores
    // such an animation empty.
    if (steps->count() == 0) continue;
    addAnimation(CCAnimation::animationWithFramesDelayPerUnit(steps, delay), name);
  }
}

void CCAnimationCache::parseVersion2(const os::Value& animations) {
  CCSpriteFrameCache* frameCache = CCSpriteFrameCache::sharedSpriteFrameCache();
  for (const auto& [name, animation] : animations.dict()) {
    const bool restore = animation["restoreOriginalFrame"].boolValue();
    const os::Value& frames = animation["frames"];
    if (frames.isNull()) continue;

    os::Ref<CCArray> steps;
    steps.adopt(os::createOwned<CCArray>([&](CCArray* a) { return a->initWithCapacity(frames.count()); }));
    for (const os::Value& entry : frames.arrayItems()) {
      CCSpriteFrame* frame = frameCache->spriteFrameByName(entry["spriteframe"].stringValue());
      if (!frame) continue;
      const os::Value& notification = entry["notification"];
      os::Ref<CCAnimationFrame> step;
      step.adopt(
          newStep(frame, entry["delayUnits"].floatValue(), notification.isDictionary() ? notification : os::Value()));
      steps->addObject(step);
    }
    CCAnimation* made = CCAnimation::animationWithFramesDelayPerUnit(steps, animation["delayPerUnit"].floatValue());
    made->setRestoreOriginalFrame(restore);
    addAnimation(made, name);
  }
}

void CCAnimationCache::addAnimationsWithDictionary(const os::Value& dictionary) {
  const os::Value& animations = dictionary["animations"];
  if (animations.isNull()) return;

  const os::Value& properties = dictionary["properties"];
  const int32_t format = properties.isNull() ? 1 : properties["format"].intValue();
  // The sheets are loaded before any parsing, since both parsers look frame names up in the
  // sprite-frame cache.
  for (const os::Value& sheet : properties["spritesheets"].arrayItems()) {
    CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile(sheet.stringValue());
  }

  if (format == 2) {
    parseVersion2(animations);
  } else if (format == 1) {
    parseVersion1(animations);
  } else {
    CCAssert(false, "Invalid animation format");
  }
}

void CCAnimationCache::addAnimationsWithFile(const std::string& plist) {
  CCAssert(!plist.empty(), "Invalid texture file name");
  std::string path = CCFileUtils::fullPathFromRelativePath(plist);
  os::Value dictionary;
  // A path that does not resolve to an absolute one leaves the dictionary empty, so the assert
  // below fires.
  if (os::isAbsolutePath(path)) dictionary = os::propertyListFromFile(path);
  CCAssert(dictionary.isDictionary(), os::format("CCAnimationCache: File could not be found: %s", plist.c_str()));
  addAnimationsWithDictionary(dictionary);
}
