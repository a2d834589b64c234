/*
 * Builds the table controller that the pack and sub-pack lists share. initWithBottomInset chooses
 * the table style and insets before the view exists. viewDidLoad then adds the back button,
 * records its frame for the subclasses' slide-back and styles the table. rowCell reuses or creates
 * a "Cell" with two image views and the badge, then sets the background image for the row's
 * position. fillRow, which the subclasses call separately, sets the text, the badge's visibility
 * and the mode icon.
 */
#include "Classes/Menu/Lists/PackListController.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Menu/Lists/ListScreens.h"
#include "Classes/Widgets/MenuArt.h"

bool PackListController::initWithBottomInset(double bottomInset) {
  // Grouped on tablets and before system 7.0; only the plain style gets the inset changes below.
  bool grouped = menu_art::isPad() || !list_screens::systemIs7OrLater();
  if (!initWithStyle(grouped ? UITableViewStyle::Grouped : UITableViewStyle::Plain)) return false;
  if (!grouped) {
    UIEdgeInsets inset = tableView()->contentInset();
    // Example: from an inset of 0 with bottomInset -40 (the pack list's value), the inset becomes
    // top 20 and bottom -40, and the offset becomes (0, -20).
    inset.top += 20;
    inset.bottom += bottomInset;
    tableView()->setContentInset(inset);
    // The list opens at its top, the added space above the first row.
    tableView()->setContentOffset(CGPointMake(0, -inset.top));
  }
  return true;
}

void PackListController::viewDidLoad() {
  UITableViewController::viewDidLoad();
  UIView* back = list_screens::addBackButton(this, [this] { backButtonPressed(); });
  // Subclasses read this frame back when they slide the button in again.
  orgBackButtonFrame_ = back->frame();
  // The level restarts at 0 whenever the view loads; subclasses raise it on a push and lower it on
  // the return.
  viewLevel_ = 0;
  UITableView* table = tableView();
  table->setBackgroundColor(UIColor::clearColor());
  table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
  table->setRowHeight(menu_art::isPad() ? 80 : 45.5);
  table->setBackgroundView(UIView::viewWithFrame(table->bounds()));
}

std::string PackListController::backgroundImageName(int64_t row, int64_t rows) {
  // Row 0 is tested first, so a one-row list gets the top image; with 3 rows, row 1 gets the
  // middle image and row 2 the bottom one.
  const char* base = row == 0 ? "table_topcell" : row == rows - 1 ? "table_bottomcell" : "table_midcell";
  return list_screens::deviceImage(base);
}

std::string PackListController::iconImageName(int32_t mode) {
  const char* base = mode == 1 ? "table_challengeicon" : "table_relaxicon";
  // Only the tablet suffix is added here; unlike deviceImage, there is no "-iphonex" variant.
  return std::string(base) + (menu_art::isPad() ? "-ipad" : "") + ".png";
}

UITableViewCell* PackListController::rowCell(UITableView* tableView, const NSIndexPath& indexPath) {
  UITableViewCell* cell = tableView->dequeueReusableCellWithIdentifier("Cell");
  if (!cell) {
    cell = UITableViewCell::cellWithStyle(UITableViewCellStyle::Subtitle, "Cell");
    cell->setBackgroundColor(UIColor::clearColor());
    bool pad = menu_art::isPad();
    // One loop makes both the normal and the selected background view; both get the same image
    // below, so a selected row keeps its look.
    for (bool selected : {false, true}) {
      UIImageView* view = UIImageView::imageViewWithFrame(cell->bounds());
      // On phones the image is centred at its own size rather than stretched over the cell.
      if (!pad) view->setContentMode(UIViewContentMode::Center);
      if (selected) {
        cell->setSelectedBackgroundView(view);
      } else {
        cell->setBackgroundView(view);
      }
    }
    UIImageView* badge = UIImageView::imageViewWithImage(UIImage::imageNamed("new_puzzle_pack.png"));
    CGRect f = badge->frame();
    f.origin = pad ? CGPointMake(550, 28) : CGPointMake(230, 17);
    badge->setFrame(f);
    // The tag lets fillRow and the pack list find the badge again in a reused cell.
    badge->setTag(kBadgeTag);
    cell->contentView()->addSubview(badge);
  }
  // Set on every call, not only at creation, because a reused cell may last have been drawn at
  // another position.
  UIImage* background = UIImage::imageNamed(backgroundImageName(indexPath.row, tableView->numberOfRows()));
  static_cast<UIImageView*>(cell->backgroundView())->setImage(background);
  static_cast<UIImageView*>(cell->selectedBackgroundView())->setImage(background);
  cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
  return cell;
}

void PackListController::fillRow(UITableViewCell* cell, const std::string& text, bool badge) {
  // When the badge view is absent, nothing is hidden or shown.
  if (UIView* view = cell->contentView()->viewWithTag(kBadgeTag)) view->setHidden(!badge);
  UILabel* label = cell->textLabel();
  label->setText(text);
  label->setTextColor(UIColor::whiteColor());
  label->setBackgroundColor(UIColor::clearColor());
  label->setShadowColor(UIColor::lightGrayColor());
  label->setShadowOffset(CGSizeMake(1, -1));
  if (menu_art::isPad()) label->setFont(UIFont::boldSystemFontOfSize(28));
  // The icon follows the globally selected mode: 1 gives the challenge icon, any other value the
  // relax icon.
  cell->imageView()->setImage(UIImage::imageNamed(iconImageName(AppGlobals::sharedAppGlobals()->selectedPuzzleMode())));
}

void PackListController::willDisplayCell(UITableView*, UITableViewCell* cell, const NSIndexPath&) {
  if (menu_art::isPad()) cell->setBackgroundColor(UIColor::clearColor());
}
