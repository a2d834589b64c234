#pragma once
// A row of the theme list: the theme's picture, name and description, and a check mark (full on the current
// theme, dimmed on the others).

#include "os/ui/UITableView.h"

class ThemeSelectTableCell : public UITableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "themeCell";
  // 80 on phones, 140 on tablets.
  static double rowHeight();
  static ThemeSelectTableCell* cellWithWidth(double width);
  bool initWithStyle(UITableViewCellStyle style, const std::string& reuseIdentifier) override;
  void layoutForWidth(double width);

  UILabel* themeName() const { return themeName_; }
  UILabel* themeDescription() const { return themeDescription_; }
  UIImageView* themeIcon() const { return themeIcon_; }
  UIImageView* themeCheckIcon() const { return themeCheckIcon_; }
  const char* className() const override { return "ThemeSelectTableCell"; }

 private:
  UILabel* themeName_ = nullptr;  // subviews of the content view
  UILabel* themeDescription_ = nullptr;
  UIImageView* themeIcon_ = nullptr;
  UIImageView* themeCheckIcon_ = nullptr;
};
