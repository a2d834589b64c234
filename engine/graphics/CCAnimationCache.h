#pragma once
// The process-wide table of frame animations by name, which animation property lists can fill.
//
// A list's root dictionary holds "animations" (name → animation dictionary) and optionally "properties" with
// "format" (1 or 2; 1 when there are no properties) and "spritesheets" (sheet lists loaded into the sprite-frame
// cache first). Format 1: "frames" (frame names, one delay unit each) and "delay" (seconds per frame). Format 2:
// "frames" (step dictionaries: "spriteframe", "delayUnits", optional "notification"), "delayPerUnit" and
// "restoreOriginalFrame". Frame names missing from the sprite-frame cache are left out silently.

#include <string>
#include <unordered_map>

#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

class CCAnimation;

class CCAnimationCache : public os::Object {
 public:
  static CCAnimationCache* sharedAnimationCache();
  static void purgeSharedAnimationCache();

  // Fails "Attempted to allocate a second instance of a singleton." when a shared cache exists.
  CCAnimationCache();
  virtual bool init();
  std::string description() const override;

  // Replaces any animation of that name.
  void addAnimation(CCAnimation* animation, const std::string& name);
  // Nothing for "".
  void removeAnimationByName(const std::string& name);
  CCAnimation* animationByName(const std::string& name) const;

  // The two layouts of the "animations" dictionary.
  void parseVersion1(const os::Value& animations);
  void parseVersion2(const os::Value& animations);
  // Fails "Invalid animation format" for a format other than 1 or 2.
  void addAnimationsWithDictionary(const os::Value& dictionary);
  // Fails "Invalid texture file name" for "" and "CCAnimationCache: File could not be found: <name>" when the
  // list cannot be read.
  void addAnimationsWithFile(const std::string& plist);

 protected:
  ~CCAnimationCache() override;

  std::unordered_map<std::string, os::Ref<CCAnimation>> animations_;
};
