#pragma once
// What the pack list and the sub-pack list share: the table style by device, the table's look, the back button
// whose frame is recorded to slide it back, and the rows (wooden backgrounds by position and device, the "new"
// badge with tag 1002, the mode's icon, a white shadowed label, the disclosure indicator).

#include <cstdint>

#include "os/ui/UIViewController.h"

class PackListController : public UITableViewController {
 public:
  // The "new" badge inside a row.
  static constexpr int64_t kBadgeTag = 1002;

  // Tablets: grouped. Elsewhere (system 7.0 and later) plain, the content inset 20 points more at the top and
  // `bottomInset` more at the bottom.
  bool initWithBottomInset(double bottomInset);
  void viewDidLoad() override;
  void willDisplayCell(UITableView* tableView, UITableViewCell* cell, const NSIndexPath& indexPath) override;

  CGRect orgBackButtonFrame() const { return orgBackButtonFrame_; }
  int32_t viewLevel() const { return viewLevel_; }
  virtual void backButtonPressed() = 0;

  // The row backgrounds: the first row (and a list of one row) "table_topcell", the last "table_bottomcell", the
  // others "table_midcell", by device class.
  static std::string backgroundImageName(int64_t row, int64_t rows);
  // The mode's icon: relax or challenge, by device class.
  static std::string iconImageName(int32_t mode);

 protected:
  // A "Cell" from the pool or a new one, its background for the row set.
  UITableViewCell* rowCell(UITableView* tableView, const NSIndexPath& indexPath);
  // The row's text and icon, and whether its badge shows.
  static void fillRow(UITableViewCell* cell, const std::string& text, bool badge);

  CGRect orgBackButtonFrame_ = CGRectZero;
  int32_t viewLevel_ = 0;
};
