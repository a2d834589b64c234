#pragma once
// The statistics screen over the GL view: the navigation bar with the back button, the list of four rows (general,
// relax, challenge, daily puzzle) and, below it, the two reset rows (statistics, multiplayer records), each a
// caption and a "reset" button. Alert 4097 confirms the statistics reset, 4098 the multiplayer one.
//
// Layouts (points): the list at (0, y, W, height) and the reset rows at y1 and y2, `rowHeight` high:
//   phone 480: list 44, 336; rows 388, 432, 36      phone 568: list 44, 424; rows 476, 520, 36
//   tall phone: list 88, 600; rows 696, 740, 36     tablet: list 44, 796; rows 852, 936, 72
// The four rows show whole in the list on every device: a list shorter than four rows of their own height takes
// shorter rows (StatisticTableCell::rowHeightForList). A reset button is as wide as its title needs (at least its
// art's 90, tablet 180 points, at most half the row); its caption takes what is left, wrapped or made smaller as it
// needs.

#include <cstdint>
#include <string>

#include "os/ui/UIAlertView.h"
#include "os/ui/UILabel.h"
#include "os/ui/UIViewController.h"

class StatisticMenu;
class StatisticTableCell;

class StatisticViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate,
                                public UIAlertViewDelegate {
 public:
  static constexpr int64_t kResetStatsAlertTag = 4097;
  static constexpr int64_t kResetMultiplayerAlertTag = 4098;

  struct Layout {
    double tableY, tableHeight, resetY, resetMultiplayerY, resetHeight;
  };
  // The interface file of the device ("StatisticView", "-568h", "-iphonex", "-ipad") and its layout.
  static std::string interfaceFileName();
  static Layout layout();

  // A new autoreleased controller for the page.
  static StatisticViewController* controllerWithParent(StatisticMenu* parent);
  void loadView() override;
  void viewDidLoad() override;

  void backButtonPressed();
  void resetStatsDidPressed(os::Object* sender);
  void resetMultiplayerDidPressed(os::Object* sender);
  void clickedButtonAtIndex(UIAlertView* alertView, int64_t buttonIndex) override;
  void reloadData();

  int64_t numberOfRowsInSection(UITableView* tableView, int64_t section) override;
  UITableViewCell* cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;

  void generalStat(StatisticTableCell* cell);
  void relexStat(StatisticTableCell* cell);
  void challengeStat(StatisticTableCell* cell);
  void dailyStat(StatisticTableCell* cell);

  StatisticMenu* parentMenu() const { return parentMenu_; }
  UINavigationBar* navigationBar() const { return navigationBar_; }
  UITableView* tableView() const { return tableView_; }
  UIButton* resetButton() const { return resetButton_; }
  UIButton* resetMultiplayerButton() const { return resetMultiplayerButton_; }
  UILabel* resetCaption() const { return resetCaption_; }
  UILabel* resetMultiplayerCaption() const { return resetMultiplayerCaption_; }

 protected:
  ~StatisticViewController() override;

 private:
  // A caption and a "reset" button across the screen at y; the caption is returned through `caption`.
  UIButton* addResetRow(UIView* view, double y, const std::string& captionId, os::Selector action,
                        UILabel*& caption);
  // Once the button has its title: the button grows to it and the caption fits the rest of the row.
  void fitResetRow(UILabel* caption, UIButton* button);
  static UIFont captionFont();
  void fill(StatisticTableCell* cell, int64_t row, const char* nameId, const std::string& icon, bool shareHidden);

  os::Ref<StatisticMenu> parentMenu_;
  UINavigationBar* navigationBar_ = nullptr;  // subviews of the view
  UITableView* tableView_ = nullptr;
  UIButton* resetButton_ = nullptr;
  UIButton* resetMultiplayerButton_ = nullptr;
  UILabel* resetCaption_ = nullptr;
  UILabel* resetMultiplayerCaption_ = nullptr;
};
