#pragma once
// The base of the menu pages in the menu scene's multiplex. A page slides in and out sideways in 0.2 s; its
// `menuLevel` tells which side it comes back from: it rises with each slide to the left (or in from the right) and
// falls with each slide to the right (or in from the left), at the start of the slide. A page at level 1 or more
// was left towards the left and comes back from the left. Items are built once per scene by `initMenus`.

#include <cstdint>
#include <string>

#include "Classes/Widgets/MenuNavigator.h"
#include "engine/CCLayer.h"
#include "os/foundation/Selector.h"

class CCMenu;

class MenuLayer : public CCLayer {
 public:
  // Index of each page in the multiplex.
  using Page = MenuPage;
  using enum MenuPage;
  static constexpr float kSlideDuration = 0.2f;

  static MenuLayer* node() { return os::create<MenuLayer>(); }
  bool init() override;
  // Builds the page's items once; the base only marks the page built. Subclasses build while `isInit` is false
  // and end with the base.
  virtual void initMenus();
  // Reads now what the page's items show of the game's state, for items built later: the next `initMenus` shows
  // the state as it was now.
  void readMenuStateAhead();
  // Slides in from the side its level says, unless this is the application's first start.
  void onEnter() override;

  virtual void moveInFromRight();
  virtual void moveInFromLeft();
  void moveOutToLeft();
  void moveOutToRight();
  // The slide out, then the selector on this page (which switches the multiplex).
  void moveOutToLeftAndCall(os::Selector selector);
  void moveOutToRightAndCall(os::Selector selector);
  // Called as every slide starts and ends: the page's own touch handling off, then on again.
  virtual void menuWillMove();
  virtual void menuDidMove();
  virtual void setMenuIsTouchEnabled(bool enabled);
  virtual std::string getTitleLocalizeTextId() const { return ""; }

  int32_t menuLevel() const { return menuLevel_; }
  void setMenuLevel(int32_t level) { menuLevel_ = level; }
  bool isInit() const { return isInit_; }
  CCMenu* menu() const { return menu_; }

  // Switches the multiplex this page is in (its parent) to the page.
  void switchToPage(uint32_t page);

 protected:
  // The page's own slides: a sequence from `start` (or where the page is) to `x`, then `after` when it is set.
  void slide(bool fromStart, double startX, double x, int32_t levelStep, const os::Selector* after);
  void setMenu(CCMenu* menu);
  // Reads what the page's items show of the game's state (the base shows none); see `readMenuStateForItems`.
  virtual void readMenuState() {}
  // For `initMenus`: reads that state now, unless it was read ahead, which is then used once.
  void readMenuStateForItems();

  CCMenu* menu_ = nullptr;  // a child of the page
  int32_t menuLevel_ = -1;
  bool isInit_ = false;
  bool stateReadAhead_ = false;
};
