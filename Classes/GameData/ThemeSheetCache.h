#pragma once
// Where the configuration loads and unloads the sprite sheets of a colour theme: the engine's shared sprite-frame
// cache, unless another cache has been installed in its place (tests record the calls with one).
//
// Main thread only, like the sprite-frame cache.

#include <string>

class ThemeSheetCache {
 public:
  virtual ~ThemeSheetCache() = default;
  // The list and its image into the engine's sprite-frame cache; a missing list adds nothing.
  virtual void addSpriteFramesWithFile(const std::string& plist);
  // The frames that the list names out of the engine's sprite-frame cache.
  virtual void removeSpriteFramesFromFile(const std::string& plist);

  // The cache that Config uses: the installed one (not owned), else the engine's.
  static ThemeSheetCache* shared();
  // Installs a cache; nullptr goes back to the engine's.
  static void setShared(ThemeSheetCache* cache);
};
