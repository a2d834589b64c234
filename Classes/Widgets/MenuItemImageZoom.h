#pragma once
// The sprite buttons of the play screen. The factory makes plain sprite items (no zoom, no sound), as the play
// scene's previous and next buttons are. An item of this class itself grows to 1.1 while pressed and clicks when
// fired.

#include <string>

#include "engine/graphics/CCMenuItemSprite.h"
#include "os/foundation/Selector.h"

inline constexpr int64_t kMenuItemImageZoomActionTag = 0x105000;

class MenuItemImageZoom : public CCMenuItemSprite {
 public:
  // A plain engine sprite item of the two images (made by SpriteManager; a missing one is left out).
  static CCMenuItemSprite* itemFromNormalImage(const std::string& normalImage, const std::string& selectedImage,
                                               os::Object* target, os::Selector selector);

  // A 0.1 s scale to 1.1 (tagged 0x105000) while enabled and not already pressed.
  void selected() override;
  // A 0.1 s scale back to 1.0 when pressed.
  void unselected() override;
  // "click.wav", then the action, while enabled and shown.
  void activate() override;

 private:
  void zoomTo(float scale);
};
