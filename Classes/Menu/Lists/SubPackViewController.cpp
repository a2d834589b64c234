/*
 * Lists the sub-packs of one pack and pushes a puzzle list for the chosen row. viewLevel_ counts
 * the puzzle lists pushed on top: a pick raises it and reappearing lowers it. Its value decides
 * which way the back button moves. When returning from or going to a puzzle list, the button moves
 * on the left; otherwise it moves on the right.
 */
#include "Classes/Menu/Lists/SubPackViewController.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/Pack.h"
#include "Classes/GameData/SubPack.h"
#include "Classes/Menu/Lists/ListScreens.h"
#include "Classes/Menu/Lists/PuzzleViewController.h"
#include "Classes/Widgets/MenuArt.h"

SubPackViewController* SubPackViewController::controller() {
  return os::create<SubPackViewController>([](SubPackViewController* c) { return c->init(); });
}

// The table gets a bottom inset of 20.
bool SubPackViewController::init() { return initWithBottomInset(20); }

void SubPackViewController::viewWillAppear(bool animated) {
  PackListController::viewWillAppear(animated);
  UIView* back = list_screens::backButton(this);
  if (viewLevel_ >= 1) {
    // Coming back from a puzzle list, the button returns from the left and the level drops by one.
    list_screens::slide(back, list_screens::offLeft(orgBackButtonFrame_), 0, orgBackButtonFrame_, 1, 0.35);
    --viewLevel_;
  } else {
    list_screens::slide(back, list_screens::offRight(orgBackButtonFrame_), 0, orgBackButtonFrame_, 1, 0.35);
  }
  // On system 7 or later the table is also reloaded and scrolled to the first row without
  // animation.
  if (list_screens::systemIs7OrLater()) {
    tableView()->reloadData();
    tableView()->scrollToRowAtIndexPath(NSIndexPath{0, 0}, UITableViewScrollPosition::Top, false);
  }
  tableView()->reloadData();
}

void SubPackViewController::viewWillDisappear(bool animated) {
  PackListController::viewWillDisappear(animated);
  UIView* back = list_screens::backButton(this);
  if (!back) return;
  if (viewLevel_ >= 1) {
    // When a puzzle list is being pushed on system 7 or later, the table slides off to the left
    // along with the button.
    UIView* table = list_screens::systemIs7OrLater() ? tableView() : nullptr;
    UIView::animateWithDuration(0.35, [back, table] {
      back->setFrame(list_screens::offLeft(back->frame()));
      back->setAlpha(0);
      if (table) table->setFrame(list_screens::offLeft(table->frame()));
    });
  } else {
    UIView::animateWithDuration(0.35, [back] {
      back->setFrame(list_screens::offRight(back->frame()));
      back->setAlpha(0);
    });
  }
}

int64_t SubPackViewController::numberOfRowsInSection(UITableView*, int64_t) {
  return AppGlobals::sharedAppGlobals()->numberOfSubPacksInPack(static_cast<uint32_t>(packNumber_));
}

SubPack* SubPackViewController::subPack(int64_t row) const {
  Pack* pack = AppGlobals::sharedAppGlobals()->packFromId(static_cast<uint32_t>(packNumber_));
  // An unknown pack, or a row outside its sub-pack list, gives null.
  if (!pack || row < 0 || row >= static_cast<int64_t>(pack->subPacks().size())) return nullptr;
  return pack->subPacks()[static_cast<size_t>(row)];
}

UITableViewCell* SubPackViewController::cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
  UITableViewCell* cell = rowCell(tableView, indexPath);
  SubPack* sub = subPack(indexPath.row);
  if (sub) {
    fillRow(cell, AppGlobals::sharedAppGlobals()->getSubPackLocalizeStringFromName(sub->packName()),
            sub->containNewPuzzles());
  } else if (UIView* badge = cell->contentView()->viewWithTag(kBadgeTag)) {
    badge->setHidden(true);
  }
  return cell;
}

void SubPackViewController::didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
  tableView->deselectRowAtIndexPath(indexPath, false);
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  globals->playSound("click.wav");
  PuzzleViewController* puzzles = PuzzleViewController::controller();
  puzzles->setPackNumber(packNumber_);
  puzzles->setSubPackNumber(static_cast<int32_t>(indexPath.row));
  SubPack* sub = subPack(indexPath.row);
  if (!menu_art::isTallPhone() && sub)
    puzzles->setTitle(globals->getSubPackLocalizeStringFromName(sub->packName()));
  // The level is raised before the push, so the disappearance that follows sees a level of at
  // least 1 and slides left.
  ++viewLevel_;
  if (Config* config = globals->config())
    config->resetContianNewPuzzleInPack(static_cast<uint32_t>(packNumber_), static_cast<uint64_t>(indexPath.row));
  if (sub) sub->setContainNewPuzzles(false);
  if (UINavigationController* navigation = navigationController()) navigation->pushViewController(puzzles, true);
}

void SubPackViewController::backButtonPressed() { list_screens::popList(this); }
