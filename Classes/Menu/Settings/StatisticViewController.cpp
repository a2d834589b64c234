/*
 * Builds the statistics screen and answers its table and alerts. loadView lays out the navigation
 * bar, a four-row table, a shade under the reset area and two reset rows, all from layout().
 * viewDidLoad then titles the bar and buttons and sizes each reset row; that sizing needs the
 * titles, and the titles need the buttons made in loadView. Each table row is filled from the
 * global statistics of its mode. Each reset button opens a yes/no alert, and the alert's tag
 * decides which reset runs when the first button is pressed.
 */
#include "Classes/Menu/Settings/StatisticViewController.h"

#include <algorithm>
#include <cmath>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/AppGlobalsServices.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Menu/Lists/ListScreen.h"
#include "Classes/Menu/Settings/StatisticMenu.h"
#include "Classes/Menu/Settings/StatisticTableCell.h"
#include "os/media/Text.h"

namespace {

AppGlobals* globals() { return AppGlobals::sharedAppGlobals(); }
std::string text(const std::string& id) { return globals()->getLocalizeString(id); }
// True only for the tablet device class; every other class takes the phone sizes and images.
bool pad() { return list_screen::deviceClass() == list_screen::DeviceClass::Tablet; }

}  // namespace

std::string StatisticViewController::interfaceFileName() {
  return list_screen::interfaceFileName("StatisticView", true);
}

// Each case gives list top, list height, the two reset-row tops and the reset-row height. On a
// tall phone the list spans 88 to 688, and the reset rows sit at 696 and 740, each 36 high. The
// plain phone breaks out of the switch to the last return.
StatisticViewController::Layout StatisticViewController::layout() {
  switch (list_screen::deviceClass()) {
    case list_screen::DeviceClass::Tablet:
      return {44, 796, 852, 936, 72};
    case list_screen::DeviceClass::TallPhone:
      return {88, 600, 696, 740, 36};
    case list_screen::DeviceClass::Phone568:
      return {44, 424, 476, 520, 36};
    case list_screen::DeviceClass::Phone:
      break;
  }
  return {44, 336, 388, 432, 36};
}

// The parent is held through an os::Ref; a controller that failed to create is returned as is,
// with no parent set.
StatisticViewController* StatisticViewController::controllerWithParent(StatisticMenu* parent) {
  StatisticViewController* controller = os::create<StatisticViewController>();
  if (controller) controller->parentMenu_ = parent;
  return controller;
}

// Clears both table links so the table keeps no pointer to this controller once it is destroyed.
StatisticViewController::~StatisticViewController() {
  if (tableView_) {
    tableView_->setDataSource(nullptr);
    tableView_->setTableDelegate(nullptr);
  }
}

void StatisticViewController::loadView() {
  UIView* view = list_screen::makeScreenView(navigationBar_);
  Layout l = layout();
  double w = view->bounds().size.width;
  // The row height comes from the list's height so that all four rows fit in it.
  tableView_ = list_screen::addTable(view, CGRectMake(0, l.tableY, w, l.tableHeight), StatisticTableCell::rowHeightForList(l.tableHeight));
  tableView_->setDataSource(this);
  tableView_->setTableDelegate(this);
  // The reset rows lie on the list's shade, so that they read over the menu's background.
  double shadeTop = l.tableY + l.tableHeight;
  UIView* shade = UIView::viewWithFrame(CGRectMake(0, shadeTop, w, view->bounds().size.height - shadeTop));
  shade->setBackgroundColor(tableView_->backgroundColor());
  shade->setUserInteractionEnabled(false);
  // Index 0 puts the shade behind every other subview, and with touches disabled it takes no taps
  // from the reset rows.
  view->insertSubview(shade, 0);
  // The caption labels come back through the reference parameter straight into the members, which
  // fitResetRow uses later.
  resetButton_ = addResetRow(view, l.resetY, "menu_reset_stats",
                             os::Selector(&StatisticViewController::resetStatsDidPressed, "resetStatsDidPressed"),
                             resetCaption_);
  resetMultiplayerButton_ =
      addResetRow(view, l.resetMultiplayerY, "reset_multiplayer_data",
                  os::Selector(&StatisticViewController::resetMultiplayerDidPressed, "resetMultiplayerDidPressed"),
                  resetMultiplayerCaption_);
  setView(view);
}

UIButton* StatisticViewController::addResetRow(UIView* view, double y, const std::string& captionId,
                                                os::Selector action, UILabel*& caption) {
  Layout l = layout();
  double w = view->bounds().size.width;
  bool p = pad();
  // The button takes the right end of the row and the caption the rest: with a 320-point width on
  // a phone the button starts at 220, and the caption spans 10 to 210.
  double buttonX = p ? w - 190 : w - 100;
  caption = list_screen::label(CGRectMake(10, y, buttonX - 20, l.resetHeight), captionFont());
  caption->setText(text(captionId));
  view->addSubview(caption);
  UIButton* button = UIButton::buttonWithFrame(CGRectMake(buttonX, y, p ? 180 : 90, l.resetHeight));
  button->setBackgroundImage(UIImage::imageNamed(p ? "btn_stat_reset-ipad.png" : "btn_stat_reset.png"),
                             UIControlState::Normal);
  button->setBackgroundImage(
      UIImage::imageNamed(p ? "btn_stat_reset_selected-ipad.png" : "btn_stat_reset_selected.png"),
      UIControlState::Highlighted);
  button->titleLabel()->setFont(captionFont());
  button->titleLabel()->setTextAlignment(os::TextAlignmentCenter);
  button->addTarget(this, action);
  view->addSubview(button);
  return button;
}

UIFont StatisticViewController::captionFont() { return UIFont::boldSystemFontOfSize(pad() ? 24 : 14); }

// Does nothing when either view is missing. Example on a 320-point phone: a 60-point title gives
// max(90, 60 + 16) = 90, capped at 320 / 2 - 10 = 150. The button then sits at x 220 and the
// caption, from x 10, gets 220 - 10 - 10 = 200. A 140-point title gives a 156-point button at x
// 154 and a 134-point caption.
void StatisticViewController::fitResetRow(UILabel* caption, UIButton* button) {
  if (!caption || !button) return;
  bool p = pad();
  double margin = 10, inset = p ? 16 : 8, art = p ? 180 : 90;
  double w = view()->bounds().size.width;
  // The button as wide as its title needs, never narrower than its art nor wider than half the row.
  double title = 0;
  // Without a font at scale 1 the title counts as 0, so the button keeps its art width.
  if (os::Font* font = captionFont().fontAtScale(1)) title = font->sizeWithString(button->title()).width;
  double buttonWidth = std::min(std::max(art, std::ceil(title) + 2 * inset), w / 2 - margin);
  CGRect frame = button->frame();
  frame.size.width = buttonWidth;
  frame.origin.x = w - margin - buttonWidth;
  button->setFrame(frame);
  // The caption takes the rest of the row.
  CGRect room = caption->frame();
  room.size.width = frame.origin.x - margin - room.origin.x;
  caption->setFrame(room);
  list_screen::fitText(caption, captionFont());
}

// The titles are set before fitResetRow because the button width is measured from the title text.
void StatisticViewController::viewDidLoad() {
  // The button lives in this controller's view, so it never outlives the controller.
  list_screen::installBackButton(navigationBar_, [this] { backButtonPressed(); });
  if (UINavigationItem* item = navigationBar_->topItem()) item->setTitle(text("menu_statistics"));
  resetButton_->setTitle(text("reset"));
  resetMultiplayerButton_->setTitle(text("reset"));
  fitResetRow(resetCaption_, resetButton_);
  fitResetRow(resetMultiplayerCaption_, resetMultiplayerButton_);
}

// The page and a getter for the page's current controller are handed over together for the
// slide-out and return.
void StatisticViewController::backButtonPressed() {
  StatisticMenu* page = parentMenu_;
  list_screen::slideOutAndGoBack(this, page, [page]() -> UIViewController* { return page->statViewController(); });
}

// Always four rows, one per case in cellForRowAtIndexPath.
int64_t StatisticViewController::numberOfRowsInSection(UITableView*, int64_t) { return 4; }

UITableViewCell* StatisticViewController::cellForRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
  // A reused cell of another type casts to null, and a new cell is then made at the table's width
  // and row height.
  auto* cell = dynamic_cast<StatisticTableCell*>(table->dequeueReusableCellWithIdentifier(StatisticTableCell::kReuseIdentifier));
  if (!cell) cell = StatisticTableCell::cellWithSize(table->bounds().size.width, table->rowHeight());
  cell->setParentNode(parentMenu_);
  // Only rows 0 to 3 are filled; any other row returns the cell as dequeued or new.
  switch (indexPath.row) {
    case 0:
      generalStat(cell);
      break;
    case 1:
      relexStat(cell);
      break;
    case 2:
      challengeStat(cell);
      break;
    case 3:
      dailyStat(cell);
      break;
    default:
      break;
  }
  return cell;
}

// The row index is also the statistics mode passed to getStatisticsMode, so each row's place must
// match its mode. fitTexts runs after the name and summary are set so it sizes the final text.
void StatisticViewController::fill(StatisticTableCell* cell, int64_t row, const char* nameId, const std::string& icon,
                                   bool shareHidden) {
  cell->setBackgroundColor(UIColor::clearColor());
  cell->setIndex(row);
  cell->statName()->setText(text(nameId));
  cell->setSummary(globals()->getStatisticsMode(static_cast<uint32_t>(row)));
  cell->fitTexts();
  cell->statIcon()->setImage(UIImage::imageNamed(icon));
  cell->shareButton()->setHidden(shareHidden);
}

void StatisticViewController::generalStat(StatisticTableCell* cell) {
  AppGlobals* g = globals();
  // The general row sums modes 0, 1 and 2 (relax, challenge, daily) and hides its share button
  // only when all three are 0.
  uint64_t solved = g->countSolvedPuzzleInMode(0) + g->countSolvedPuzzleInMode(1) + g->countSolvedPuzzleInMode(2);
  fill(cell, 0, "menu_stat_general", "icon_stat_general-hd.png", solved == 0);
}

void StatisticViewController::relexStat(StatisticTableCell* cell) {
  fill(cell, 1, "menu_stat_relax", "icon_relax-hd.png", globals()->countSolvedPuzzleInMode(0) == 0);
}

void StatisticViewController::challengeStat(StatisticTableCell* cell) {
  fill(cell, 2, "menu_stat_challenge", "icon_challenge-hd.png", globals()->countSolvedPuzzleInMode(1) == 0);
}

void StatisticViewController::dailyStat(StatisticTableCell* cell) {
  fill(cell, 3, "menu_stat_daily", "icon_dailypuzzle-hd.png", globals()->countSolvedPuzzleInMode(2) == 0);
}

void StatisticViewController::reloadData() {
  if (tableView_) tableView_->reloadData();
}

// "dlg_yes" is button 0 and "dlg_no" button 1; the tag tells clickedButtonAtIndex which
// confirmation this is.
void StatisticViewController::resetStatsDidPressed(os::Object*) {
  globals()->playSound("click.wav");
  UIAlertView* alert = UIAlertView::alertWithTitle(text("menu_reset_stats"), text("dlg_reset_stats_confirm"), this,
                                                   {text("dlg_yes"), text("dlg_no")});
  alert->setTag(kResetStatsAlertTag);
  alert->show();
}

void StatisticViewController::resetMultiplayerDidPressed(os::Object*) {
  globals()->playSound("click.wav");
  UIAlertView* alert = UIAlertView::alertWithTitle(text("reset_multiplayer_data"),
                                                   text("dlg_reset_multiplayer_data_confirm"), this,
                                                   {text("dlg_yes"), text("dlg_no")});
  alert->setTag(kResetMultiplayerAlertTag);
  alert->show();
}

// Only button 0 ("dlg_yes") acts; a null alert, the "no" button or an unknown tag does nothing.
void StatisticViewController::clickedButtonAtIndex(UIAlertView* alertView, int64_t buttonIndex) {
  if (!alertView || buttonIndex != 0) return;
  if (alertView->tag() == kResetStatsAlertTag) {
    globals()->resetStatistics();
    // Reloads so the rows show the cleared statistics at once.
    reloadData();
  } else if (alertView->tag() == kResetMultiplayerAlertTag) {
    // The result is reported only from the completion block, as a success or failure alert; the
    // block captures nothing from this controller.
    MatchManager::sharedManager()->resetDataWithBlock([](bool success) {
      AppGlobals::services()->showAlert(
          text("reset_multiplayer_data"),
          text(success ? "dlg_reset_multiplayer_data_success" : "dlg_reset_multiplayer_data_failed"), text("dlg_ok"));
    });
  }
}
