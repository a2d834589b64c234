/*
 * Holds one slot per page and a parallel list of layers. Pages are made lazily through pageAt,
 * which both switches and menuAtIndex go through. Whether a newly made page builds its items
 * depends on whether initMenus has already run. A page that reads the game's state is made early
 * by initMenus and only reads it there; its build waits until it is first reached. The build then
 * uses the state read ahead.
 */
#include "Classes/Menu/MultiplexMenu.h"

#include "Classes/Menu/MenuLayer.h"

MultiplexMenu* MultiplexMenu::menuWithPages(const std::vector<Page>& pages) {
  return os::create<MultiplexMenu>([&](MultiplexMenu* m) { return m->initWithPages(pages); });
}

bool MultiplexMenu::initWithPages(const std::vector<Page>& pages) {
  // An empty page list fails, so index 0 always exists after init.
  if (!CCLayer::init() || pages.empty()) return false;
  slots_.clear();
  for (const Page& page : pages) {
    Slot slot;
    slot.page = page;
    slots_.push_back(slot);
  }
  // One empty layer per page; make fills it in.
  layers_.assign(pages.size(), nullptr);
  enabledLayer_ = 0;
  // Page 0 is made before initMenus, so its items wait for the multiplex's initMenus.
  if (MenuLayer* first = pageAt(0)) addChild(first);
  return true;
}

MenuLayer* MultiplexMenu::make(uint64_t index) {
  Slot& slot = slots_[index];
  // The slot is marked made even when the page has no make function or make returns nullptr, so it
  // is never retried.
  slot.made = true;
  MenuLayer* page = slot.page.make ? slot.page.make() : nullptr;
  layers_[index] = page;
  // Applies a level set by setMenuLevelAt before the page existed.
  if (page && slot.level) page->setMenuLevel(*slot.level);
  return page;
}

MenuLayer* MultiplexMenu::pageAt(uint64_t index) {
  if (index >= slots_.size()) return nullptr;
  Slot& slot = slots_[index];
  if (!slot.made) {
    // A page first made after initMenus builds its items at once; one made earlier waits for
    // initMenus.
    if (MenuLayer* page = make(index); page && menusDue_) page->initMenus();
  } else if (slot.readAhead) {
    slot.readAhead = false;
    // The read-ahead page builds now. Its readMenuStateForItems uses the state read in initMenus,
    // not the current one.
    if (MenuLayer* page = madeMenuAtIndex(index)) page->initMenus();
  }
  return madeMenuAtIndex(index);
}

void MultiplexMenu::initMenus() {
  // Set first, so pages made from now on build as they are made.
  menusDue_ = true;
  for (uint64_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    // A page made only to read ahead is not built here; it builds when first reached.
    if (slot.made && !slot.readAhead) {
      if (MenuLayer* page = madeMenuAtIndex(i)) page->initMenus();
    } else if (slot.page.readsState) {
      // Made now, its items not built, so that it reads now the state they will show.
      if (!slot.made) make(i);
      slot.readAhead = true;
      // For example, page 3 unmade with readsState: it is made, marked read-ahead, and reads its
      // state now. switchTo(3) later builds it through pageAt, showing this state.
      if (MenuLayer* page = madeMenuAtIndex(i)) page->readMenuStateAhead();
    }
  }
}

MenuLayer* MultiplexMenu::currentMenu() const { return madeMenuAtIndex(enabledLayer_); }

MenuLayer* MultiplexMenu::menuAtIndex(uint64_t index) { return pageAt(index); }

MenuLayer* MultiplexMenu::madeMenuAtIndex(uint64_t index) const {
  if (index >= layers_.size()) return nullptr;
  // A released slot holds null and yields nullptr.
  return dynamic_cast<MenuLayer*>(layers_[index].get());
}

void MultiplexMenu::setMenuLevelAt(uint64_t index, int32_t level) {
  if (index >= slots_.size()) return;
  if (!slots_[index].made) {
    slots_[index].level = level;
  } else if (MenuLayer* page = madeMenuAtIndex(index)) {
    page->setMenuLevel(level);
  }
}

void MultiplexMenu::switchTo(uint32_t n) {
  // The page must exist before the base switch looks up its layer.
  pageAt(n);
  CCLayerMultiplex::switchTo(n);
}

void MultiplexMenu::switchToAndReleaseMe(uint32_t n) {
  pageAt(n);
  CCLayerMultiplex::switchToAndReleaseMe(n);
}
