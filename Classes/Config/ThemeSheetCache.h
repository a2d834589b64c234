#pragma once
// Where the configuration loads and unloads the sprite sheets of a colour theme: the engine's sprite-frame
// cache once the application has connected it. Without one, theme changes only record the theme number.

#include <string>

class ThemeSheetCache {
 public:
  virtual ~ThemeSheetCache() = default;
  virtual void addSpriteFramesWithFile(const std::string& plist) = 0;
  virtual void removeSpriteFramesFromFile(const std::string& plist) = 0;

  // The cache that Config uses (not owned); nullptr for none.
  static ThemeSheetCache* shared();
  static void setShared(ThemeSheetCache* cache);
};
