#pragma once
// A row of the statistics list: the mode's icon, its name, its summary text and a share button (hidden while
// nothing of the mode is solved) that asks the page to share the row's statistics. A summary of more lines than the
// row holds at its font (the six packs of a mode, in the shorter rows of the smaller phones) is laid in two columns.

#include <cstdint>

#include "os/ui/UILabel.h"
#include "os/ui/UITableView.h"

class StatisticMenu;

class StatisticTableCell : public UITableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "StatisticCell";
  static constexpr int kRows = 4;
  // The row height for a list of that height: 118 on phones, 204 on tablets, less where the list would not show its
  // four rows whole.
  static double rowHeightForList(double listHeight);

  // A new autoreleased cell laid out for rows of that width and height.
  static StatisticTableCell* cellWithSize(double width, double height);
  bool initWithStyle(UITableViewCellStyle style, const std::string& reuseIdentifier) override;
  void layoutForSize(double width, double height);
  // The summary text, in one column or two (fitTexts).
  void setSummary(const std::string& summary);
  const std::string& summary() const { return summary_; }
  // Once the texts are set: the name and the summary fit their frames (two columns, then a smaller font, where
  // they need it).
  void fitTexts();

  // The share button's action: the page shares the row.
  void onShare(os::Object* sender);

  UILabel* statName() const { return statName_; }
  UILabel* statDescription() const { return statDescription_; }
  // The summary's second column: hidden while the summary takes one.
  UILabel* statDescriptionMore() const { return statDescriptionMore_; }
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
  UILabel* statDescriptionMore_ = nullptr;
  CGRect summaryFrame_ = CGRectZero;  // what the summary may take, in one column or two
  std::string summary_;
  UIImageView* statIcon_ = nullptr;
  UIButton* shareButton_ = nullptr;
  int64_t index_ = 0;
  StatisticMenu* parentNode_ = nullptr;  // not retained: the controller keeps the page while its list shows
};
