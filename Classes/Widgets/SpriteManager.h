#pragma once
// The process-wide sprite factory: a sprite of the frame of that name from the frame cache when there is one, else
// of the image file of that name. A name that is neither answers nullptr and is logged once, so that a missing
// picture leaves its piece out instead of ending the game.

#include <string>

#include "os/foundation/Object.h"

class CCSprite;

class SpriteManager : public os::Object {
 public:
  // The one factory, made on first use under a lock.
  static SpriteManager* sharedSpriteManager();
  // A second factory is refused: nullptr once the shared one exists (the first call makes and records it).
  static SpriteManager* alloc();
  static void purgeSharedSpriteManager();

  // A new autoreleased sprite, or nullptr when there is neither such a frame nor such an image.
  CCSprite* getSpriteFromName(const std::string& name);

  // "SpriteManager: no image \"NAME\"" once per name for the life of the process (or until the next purge).
  static void logMissingImage(const std::string& name);

 private:
  SpriteManager() = default;
};
