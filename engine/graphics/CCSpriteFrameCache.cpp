/*
 * Keeps one shared table of sprite frames keyed by name, plus an alias table that maps other names
 * to frame names, filled from property-list sprite sheets. Sheets are read through readList and
 * parsed by addSpriteFramesWithDictionary in one of four formats, each frame built on a texture
 * from the shared texture cache. Lookups resolve the name through CCFileUtils, then fall back on
 * the aliases. In turn, the file resolver asks this cache through the check installed by init.
 */
#include "engine/graphics/CCSpriteFrameCache.h"

#include <cstdlib>
#include <vector>

#include "engine/ccMacros.h"
#include "engine/graphics/CCSpriteFrame.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/graphics/CCTextureCache.h"
#include "engine/support/CCFileUtils.h"
#include "os/foundation/Assert.h"
#include "os/foundation/GeometryText.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"

namespace {

CCSpriteFrameCache* sharedInstance = nullptr;

// The root dictionary of the list at the resolved path of a name; null when there is none. Names that resolve
// to no bundle file are not read from the working directory.
os::Value readList(const std::string& plist) {
  std::string path = CCFileUtils::fullPathFromRelativePath(plist);
  if (!os::isAbsolutePath(path)) return os::Value();
  os::Value root = os::propertyListFromFile(path);
  return root.isDictionary() ? root : os::Value();
}

}  // namespace

CCSpriteFrameCache* CCSpriteFrameCache::sharedSpriteFrameCache() {
  if (!sharedInstance) {
    CCSpriteFrameCache* cache = new CCSpriteFrameCache();
    // Published before init runs, so the check installed there finds this cache at once.
    sharedInstance = cache;
    cache->init();
  }
  return sharedInstance;
}

void CCSpriteFrameCache::purgeSharedSpriteFrameCache() {
  CCSpriteFrameCache* cache = sharedInstance;
  // Cleared before release, so the destructor and the file check see no cache during teardown.
  sharedInstance = nullptr;
  if (cache) cache->release();
}

CCSpriteFrameCache::CCSpriteFrameCache() {
  // A second construction asserts only while a shared instance exists; after a purge, a new one
  // can be made.
  CCAssert(sharedInstance == nullptr, "Attempted to allocate a second instance of a singleton.");
}

bool CCSpriteFrameCache::init() {
  spriteFrames_.reserve(100);
  spriteFramesAliases_.reserve(10);
  // The resolver asks the shared cache, whichever it is at the time of the question.
  CCFileUtils::setSpriteFrameCheck([](const std::string& name) {
    CCSpriteFrameCache* cache = sharedInstance;
    return cache != nullptr && cache->checKspriteFrameByName(name);
  });
  return true;
}

CCSpriteFrameCache::~CCSpriteFrameCache() {
  // Clears the global only if it still points here, so destroying another instance leaves the
  // shared one in place.
  if (sharedInstance == this) sharedInstance = nullptr;
}

std::string CCSpriteFrameCache::description() const {
  return os::format("<%s = %08X | num of sprite frames =  %i>", ccClassName(this).c_str(), ccAddress(this),
                    static_cast<int>(spriteFrames_.size()));
}

void CCSpriteFrameCache::addSpriteFramesWithDictionary(const os::Value& dictionary, CCTexture2D* texture) {
  const os::Value& metadata = dictionary["metadata"];
  const os::Value& frames = dictionary["frames"];
  // A sheet without metadata is read as format 0; any format outside 0 to 3 asserts.
  int32_t format = metadata.isNull() ? 0 : metadata["format"].intValue();
  CCAssert(format >= 0 && format <= 3,
           "mirabel: WARNING: format is not supported for CCSpriteFrameCache addSpriteFramesWithDictionary:texture:");

  for (const auto& [name, f] : frames.dict()) {
    CGRect rect = CGRectZero;
    bool rotated = false;
    CGPoint offset = CGPointZero;
    CGSize originalSize = CGSizeZero;
    switch (format) {
      case 0: {
        rect = CGRectMake(f["x"].floatValue(), f["y"].floatValue(), f["width"].floatValue(), f["height"].floatValue());
        offset = CGPointMake(f["offsetX"].floatValue(), f["offsetY"].floatValue());
        // Original sizes are read as integers and made positive, so -64 is stored as 64.
        originalSize = CGSizeMake(std::abs(f["originalWidth"].intValue()), std::abs(f["originalHeight"].intValue()));
        break;
      }
      case 1:
      case 2:
        rect = CGRectFromString(f["frame"].stringValue());
        // Formats 1 and 2 share keys; only format 2 reads the rotation flag.
        if (format == 2) rotated = f["rotated"].boolValue();
        offset = CGPointFromString(f["offset"].stringValue());
        originalSize = CGSizeFromString(f["sourceSize"].stringValue());
        break;
      default: {
        CGSize size = CGSizeFromString(f["spriteSize"].stringValue());
        offset = CGPointFromString(f["spriteOffset"].stringValue());
        originalSize = CGSizeFromString(f["spriteSourceSize"].stringValue());
        CGRect textureRect = CGRectFromString(f["textureRect"].stringValue());
        // The rectangle takes its origin from textureRect and its size from spriteSize. An alias
        // that appears twice points to the later frame.
        rect = CGRectMake(textureRect.origin.x, textureRect.origin.y, size.width, size.height);
        rotated = f["textureRotated"].boolValue();
        for (const os::Value& alias : f["aliases"].arrayItems()) {
          if (alias.isString()) spriteFramesAliases_[alias.string()] = name;
        }
        break;
      }
    }
    os::Ref<CCSpriteFrame> frame;
    frame.adopt(os::createOwned<CCSpriteFrame>(
        [&](CCSpriteFrame* sf) { return sf->initWithTexture(texture, rect, rotated, offset, originalSize); }));
    // A frame with a name already in the table replaces the earlier frame.
    spriteFrames_[name] = frame;
  }
}

void CCSpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, CCTexture2D* texture) {
  os::Value dictionary = readList(plist);
  // An unreadable or non-dictionary sheet leaves the cache unchanged.
  if (!dictionary.isNull()) addSpriteFramesWithDictionary(dictionary, texture);
}

void CCSpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName) {
  CCAssert(!textureFileName.empty(), "Invalid texture file name");
  CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(textureFileName);
  // A texture that fails to load adds no frames.
  if (texture) addSpriteFramesWithFile(plist, texture);
}

std::string CCSpriteFrameCache::texturePathOfSheet(const std::string& plist, const os::Value& dictionary) {
  const os::Value& metadata = dictionary["metadata"];
  const os::Value& textureFileName = metadata["textureFileName"];
  if (textureFileName.isString()) {
    // "sheets/hero.plist" with textureFileName "hero-hd.png" gives "sheets/hero-hd.png"; without
    // that key, it gives "sheets/hero.png".
    return os::appendingPathComponent(os::deletingLastPathComponent(plist), textureFileName.string());
  }
  return os::appendingPathExtension(os::deletingPathExtension(plist), "png");
}

std::string CCSpriteFrameCache::texturePathOfSheet(const std::string& plist, double contentScaleFactor) {
  std::string path = CCFileUtils::fullPathFromRelativePath(plist, nullptr, contentScaleFactor);
  // Answers an empty string when the name resolves to no file or the list is not a dictionary. The
  // texture path is built from the given name, not the resolved one.
  if (!os::isAbsolutePath(path)) return "";
  os::Value root = os::propertyListFromFile(path);
  return root.isDictionary() ? texturePathOfSheet(plist, root) : "";
}

void CCSpriteFrameCache::addSpriteFramesWithFile(const std::string& plist) {
  os::Value dictionary = readList(plist);
  if (dictionary.isNull()) return;

  const std::string texturePath = texturePathOfSheet(plist, dictionary);
  CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(texturePath);
  if (texture) addSpriteFramesWithDictionary(dictionary, texture);
}

// Replaces any frame of the same name; aliases are not touched.
void CCSpriteFrameCache::addSpriteFrame(CCSpriteFrame* frame, const std::string& name) { spriteFrames_[name] = frame; }

void CCSpriteFrameCache::removeSpriteFrames() {
  spriteFrames_.clear();
  spriteFramesAliases_.clear();
}

void CCSpriteFrameCache::removeUnusedSpriteFrames() {
  // A retain count of 1 means only the table holds the frame, and such frames are dropped. Aliases
  // that name them stay.
  std::erase_if(spriteFrames_, [](const auto& entry) { return entry.second->retainCount() == 1; });
}

void CCSpriteFrameCache::removeSpriteFrameByName(const std::string& name) {
  if (name.empty()) return;
  auto alias = spriteFramesAliases_.find(name);
  // An alias removes the frame it names and the alias itself. A plain name removes only its frame,
  // and aliases to it remain.
  if (alias != spriteFramesAliases_.end()) {
    spriteFrames_.erase(alias->second);
    spriteFramesAliases_.erase(alias);
  } else {
    spriteFrames_.erase(name);
  }
}

void CCSpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist) {
  os::Value dictionary = readList(plist);
  if (!dictionary.isNull()) removeSpriteFramesFromDictionary(dictionary);
}

void CCSpriteFrameCache::removeSpriteFramesFromDictionary(const os::Value& dictionary) {
  // Removes by the sheet's frame names only; its aliases remain.
  for (const auto& entry : dictionary["frames"].dict()) spriteFrames_.erase(entry.first);
}

void CCSpriteFrameCache::removeSpriteFramesFromTexture(CCTexture2D* texture) {
  // Matches by texture pointer.
  std::erase_if(spriteFrames_, [texture](const auto& entry) { return entry.second->texture() == texture; });
}

CCSpriteFrame* CCSpriteFrameCache::spriteFrameByName(const std::string& name) {
  // The key is resolved through CCFileUtils first, so a stored name is found only if it equals the
  // resolved form. An alias that names a removed frame gives null.
  std::string key = CCFileUtils::fullPathFromRelativePath(name);
  auto found = spriteFrames_.find(key);
  if (found != spriteFrames_.end()) return found->second;
  auto alias = spriteFramesAliases_.find(key);
  if (alias == spriteFramesAliases_.end()) return nullptr;
  found = spriteFrames_.find(alias->second);
  return found != spriteFrames_.end() ? found->second.get() : nullptr;
}

bool CCSpriteFrameCache::checKspriteFrameByName(const std::string& name) const {
  // An exact key match with no path resolution and no aliases; this is what the file resolver's
  // check calls.
  return spriteFrames_.find(name) != spriteFrames_.end();
}
