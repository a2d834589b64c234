#pragma once
// The process-wide sprite factory: a sprite of the frame of that name from the frame cache when there is one, else
// of the image file of that name.

#include <string>

#include "os/Object.h"

class CCSprite;

class SpriteManager : public os::Object {
 public:
  // The one factory, made on first use under a lock.
  static SpriteManager* sharedSpriteManager();
  static void purgeSharedSpriteManager();

  // A new autoreleased sprite, or nullptr when there is neither such a frame nor such an image.
  CCSprite* getSpriteFromName(const std::string& name);

 private:
  SpriteManager() = default;
};
