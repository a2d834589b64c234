#pragma once
// The menu scene's multiplex of the sixteen menu pages (index = page, see MenuLayer::Page). It owns the pages
// through its list; only the shown page is its child.
//
// The first page is made with the multiplex; every other page is made when it is first needed: shown (switchTo)
// or reached (menuAtIndex). Once the multiplex has built its pages' items (initMenus), a page made later builds
// its items as it is made, so a page never shown costs nothing. A page whose items show some of the game's state
// (MenuLayer::readMenuState) is made, unbuilt, by initMenus and reads that state there: whenever it is first
// shown, it shows the state as it was when the pages' items were due.

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/CCLayer.h"

class MenuLayer;

class MultiplexMenu : public CCLayerMultiplex {
 public:
  struct Page {
    // Makes the page with its items not built (the page class's `node`).
    MenuLayer* (*make)() = nullptr;
    // The page's items show some of the game's state, read when the multiplex builds its pages' items.
    bool readsState = false;
  };

  // The pages in index order; the first one is made and shown at once.
  static MultiplexMenu* menuWithPages(const std::vector<Page>& pages);
  bool initWithPages(const std::vector<Page>& pages);

  // `initMenus` of every page made so far, index 0 upwards; the pages made later build their items as they are
  // made, and those that read the game's state read it now.
  void initMenus();
  // The shown page.
  MenuLayer* currentMenu() const;
  // The page at the index, shown or not, made now if it was not yet; nullptr outside the list or for a slot
  // released by switchToAndReleaseMe.
  MenuLayer* menuAtIndex(uint64_t index);
  // The page at the index if it has been made (and not released), else nullptr; makes nothing.
  MenuLayer* madeMenuAtIndex(uint64_t index) const;
  // Sets the page's menu level, made or not: a page not made yet starts at that level.
  void setMenuLevelAt(uint64_t index, int32_t level);

  // Makes the page first when it has not been made.
  void switchTo(uint32_t n) override;
  void switchToAndReleaseMe(uint32_t n) override;

 private:
  // Makes the page if it was not made yet (building its items once they are due); the page, or nullptr.
  MenuLayer* pageAt(uint64_t index);
  // Makes the slot's page, at the level set for it; its items are not built.
  MenuLayer* make(uint64_t index);

  struct Slot {
    Page page;
    bool made = false;                  // a released slot stays made, and empty
    bool readAhead = false;             // made by initMenus only to read its state; its items wait
    std::optional<int32_t> level;       // the level set before the page was made
  };
  std::vector<Slot> slots_;
  bool menusDue_ = false;  // initMenus has run
};
