#pragma once
// The process-wide table of sprite frames by name, filled from sprite-sheet property lists.
//
// A sheet's root dictionary holds "frames" (frame name → frame dictionary) and optionally "metadata" with "format"
// (0 to 3, 0 when absent) and "textureFileName" (the sheet's image, relative to the list's folder). The frame
// dictionary's layout depends on the format:
//   0: "x", "y", "width", "height", "offsetX", "offsetY" (numbers), "originalWidth", "originalHeight" (integers,
//      their absolute values); never rotated.
//   1: "frame" {{x,y},{w,h}}, "offset" {x,y}, "sourceSize" {w,h}; never rotated.
//   2: as 1, plus "rotated" (boolean).
//   3: "textureRect" (only its origin counts), "spriteSize", "spriteOffset", "spriteSourceSize",
//      "textureRotated", and "aliases" (further names of the frame).
// All values are pixels; missing keys and unreadable texts read as zeros.
//
// Main thread only, no lock. The resource-path resolver asks whether a frame name is cached (possibly from the
// texture loader's thread); the cache installs that check when it is made.

#include <string>
#include <unordered_map>

#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

class CCSpriteFrame;
class CCTexture2D;

class CCSpriteFrameCache : public os::Object {
 public:
  // The shared cache, made on first use.
  static CCSpriteFrameCache* sharedSpriteFrameCache();
  // Releases the shared cache; the next access makes a new, empty one.
  static void purgeSharedSpriteFrameCache();

  // Fails "Attempted to allocate a second instance of a singleton." when a shared cache exists.
  CCSpriteFrameCache();
  virtual bool init();
  std::string description() const override;

  // Reads every entry of the root dictionary's "frames" into new frames of this texture, each replacing any frame
  // of its name. Fails "mirabel: WARNING: format is not supported for CCSpriteFrameCache
  // addSpriteFramesWithDictionary:texture:" for a format outside 0..3.
  void addSpriteFramesWithDictionary(const os::Value& dictionary, CCTexture2D* texture);
  // The property list at the resolved path of the name, with this texture. A missing list adds nothing.
  void addSpriteFramesWithFile(const std::string& plist, CCTexture2D* texture);
  // The same with the texture cache's image of that name; nothing when the image cannot be loaded. An empty
  // image name fails "Invalid texture file name".
  void addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName);
  // The list and its image: the metadata's "textureFileName" in the folder of `plist` as given, else `plist` with
  // the extension "png". Nothing when the list or the image is missing.
  void addSpriteFramesWithFile(const std::string& plist);
  // The image file a sheet's frames come from (its metadata's texture file name, else the list's own name with
  // ".png"), as the list resolves under the content scale factor given; "" when there is no such list.
  static std::string texturePathOfSheet(const std::string& plist, double contentScaleFactor);
  static std::string texturePathOfSheet(const std::string& plist, const os::Value& dictionary);
  void addSpriteFrame(CCSpriteFrame* frame, const std::string& name);

  // Empties the frames and the aliases.
  void removeSpriteFrames();
  // Removes every frame nothing outside the cache holds; aliases stay.
  void removeUnusedSpriteFrames();
  // An alias removes its frame and itself; a frame name removes only the frame. Nothing for "".
  void removeSpriteFrameByName(const std::string& name);
  // Removes the frames named in the list's "frames"; aliases stay.
  void removeSpriteFramesFromFile(const std::string& plist);
  void removeSpriteFramesFromDictionary(const os::Value& dictionary);
  // Removes every frame of this very texture object.
  void removeSpriteFramesFromTexture(CCTexture2D* texture);

  // The frame stored under the resolved name (the device variant of a frame name when one is cached), else the
  // frame its alias stands for; null when there is none.
  CCSpriteFrame* spriteFrameByName(const std::string& name);
  // Whether a frame is stored under exactly this key (no resolution, no aliases).
  bool checKspriteFrameByName(const std::string& name) const;

 protected:
  ~CCSpriteFrameCache() override;

  std::unordered_map<std::string, os::Ref<CCSpriteFrame>> spriteFrames_;
  std::unordered_map<std::string, std::string> spriteFramesAliases_;
};
