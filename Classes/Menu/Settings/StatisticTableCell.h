#pragma once
// A row of the statistics list: the mode's icon, its name, its summary text and a share button (hidden while
// nothing of the mode is solved) that asks the page to share the row's statistics.

#include <cstdint>

#include "os/ui/UILabel.h"
#include "os/ui/UITableView.h"

class StatisticMenu;

class StatisticTableCell : public UITableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "StatisticCell";
  // The row height of the device (118 on phones, 204 on tablets).
  static double rowHeight();

  // A new autoreleased cell laid out for a list of that width.
  static StatisticTableCell* cellWithWidth(double width);
  bool initWithStyle(UITableViewCellStyle style, const std::string& reuseIdentifier) override;
  void layoutForWidth(double width);
  // Once the texts are set: the name and the summary fit their frames (a smaller font where they need it).
  void fitTexts();

  // The share button's action: the page shares the row.
  void onShare(os::Object* sender);

  UILabel* statName() const { return statName_; }
  UILabel* statDescription() const { return statDescription_; }
  UIImageView* statIcon() const { return statIcon_; }
  UIButton* shareButton() const { return shareButton_; }
  int64_t index() const { return index_; }
  void setIndex(int64_t index) { index_ = index; }
  StatisticMenu* parentNode() const { return parentNode_; }
  void setParentNode(StatisticMenu* node) { parentNode_ = node; }
  const char* className() const override { return "StatisticTableCell"; }

  static UIFont nameFont();
  static UIFont descriptionFont();

 private:
  UILabel* statName_ = nullptr;  // subviews of the content view
  UILabel* statDescription_ = nullptr;
  UIImageView* statIcon_ = nullptr;
  UIButton* shareButton_ = nullptr;
  int64_t index_ = 0;
  StatisticMenu* parentNode_ = nullptr;  // not retained: the controller keeps the page while its list shows
};
