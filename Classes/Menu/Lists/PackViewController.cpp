/*
 * Drives the root pack list of the browser stack. viewLevel_ counts the lists pushed above it:
 * didSelectRowAtIndexPath raises it before pushing. While the level is at least 1,
 * viewWillDisappear slides the back button and the table off to the left. On the return,
 * viewWillAppear slides the button back in and lowers the level. Back hands control to the parent
 * menu only after the whole stack has slid out.
 */
#include "Classes/Menu/Lists/PackViewController.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/Menu/Lists/ListBrowserMenu.h"
#include "Classes/Menu/Lists/ListScreens.h"
#include "Classes/Menu/Lists/PuzzleViewController.h"
#include "Classes/Menu/Lists/SubPackViewController.h"
#include "Classes/Widgets/MenuArt.h"

PackViewController* PackViewController::controller() {
  return os::create<PackViewController>([](PackViewController* c) { return c->init(); });
}

// A bottom inset of -40 trims the plain table's bottom content inset by 40 points; the grouped
// tablet table does not apply it.
bool PackViewController::init() { return initWithBottomInset(-40); }



void PackViewController::viewDidLoad() {
  PackListController::viewDidLoad();
  // On the tall phone the bar shows no title.
  if (!menu_art::isTallPhone())
    setTitle(AppGlobals::sharedAppGlobals()->getLocalizeString("menu_puzzle_packs"));
  // The system back button is hidden so that only the custom one from viewDidLoad shows.
  navigationItem()->setHidesBackButton(true);
}

void PackViewController::viewWillAppear(bool animated) {
  // The level is at least 1 only when a pushed list returns; the button then comes from x =
  // -window width at alpha 0 to its recorded frame over 0.35 s.
  if (viewLevel_ >= 1) {
    list_screens::slide(list_screens::backButton(this), list_screens::offLeft(orgBackButtonFrame_), 0,
                        orgBackButtonFrame_, 1, 0.35);
    --viewLevel_;
  }
  // Reloaded on every appearance, so the rows are rebuilt from the current globals and config.
  tableView()->reloadData();
  PackListController::viewWillAppear(animated);
}

void PackViewController::viewWillDisappear(bool animated) {
  if (viewLevel_ >= 1) {
    UIView* back = list_screens::backButton(this);
    // The table moves off only on 7.0 and later; the button moves on every system.
    UIView* table = list_screens::systemIs7OrLater() ? tableView() : nullptr;
    UIView::animateWithDuration(0.2, [back, table] {
      if (back) {
        back->setFrame(list_screens::offLeft(back->frame()));
        back->setAlpha(0);
      }
      if (table) table->setFrame(list_screens::offLeft(table->frame()));
    });
  }
  PackListController::viewWillDisappear(animated);
}

int64_t PackViewController::numberOfRowsInSection(UITableView*, int64_t) {
  return AppGlobals::sharedAppGlobals()->numberOfPacks();
}

UITableViewCell* PackViewController::cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
  UITableViewCell* cell = rowCell(tableView, indexPath);
  // Only row 5 can show the "new" badge, and only while "config_open_starter_pack" is 0.
  bool badge = indexPath.row == 5 && Config::getConfigValue("config_open_starter_pack") == 0;
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  std::optional<std::string> name = globals->packName(static_cast<uint32_t>(indexPath.row));
  if (name) {
    fillRow(cell, globals->getPackLocalizeStringFromName(*name), badge);
  } else if (UIView* view = cell->contentView()->viewWithTag(kBadgeTag)) {
    view->setHidden(!badge);
  }
  return cell;
}

void PackViewController::didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
  tableView->deselectRowAtIndexPath(indexPath, false);
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  globals->playSound("click.wav");
  auto pack = static_cast<uint32_t>(indexPath.row);
  UIViewController* next = nullptr;
  // A pack with 0 or 1 sub-packs skips the sub-pack list and opens the puzzles of sub-pack 0
  // directly.
  if (globals->numberOfSubPacksInPack(pack) < 2) {
    PuzzleViewController* puzzles = PuzzleViewController::controller();
    puzzles->setPackNumber(static_cast<int32_t>(pack));
    puzzles->setSubPackNumber(0);
    if (Config* config = globals->config()) config->resetContianNewPuzzleInPack(pack, static_cast<uint64_t>(-1));
    next = puzzles;
  } else {
    SubPackViewController* subPacks = SubPackViewController::controller();
    subPacks->setPackNumber(static_cast<int32_t>(pack));
    next = subPacks;
  }
  if (!menu_art::isTallPhone())
    if (std::optional<std::string> name = globals->packName(pack))
      next->setTitle(globals->getPackLocalizeStringFromName(*name));
  // Raised before the push, so the level is already 1 when this list disappears.
  ++viewLevel_;
  if (UINavigationController* navigation = navigationController()) navigation->pushViewController(next, true);
}

void PackViewController::backButtonPressed() {
  // The reference keeps this controller through the animation, so the completion can still reach
  // its parent menu.
  os::Ref<PackViewController> keep(this);
  list_screens::slideStackOut(navigationController(), [keep] {
    if (ListBrowserMenu* menu = keep->parentMenu()) menu->backButtonPressed(keep.get());
  });
}
