#pragma once
// A row of the language list: the flag, the language's own name and a check mark on the current language.

#include <cstdint>

#include "os/ui/UITableView.h"

class LanguageTableCell : public UITableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "languageCell";
  // 44 on phones, 64 on tablets.
  static double rowHeight();
  static LanguageTableCell* cellWithWidth(double width);
  bool initWithStyle(UITableViewCellStyle style, const std::string& reuseIdentifier) override;
  void layoutForWidth(double width);

  UILabel* languageName() const { return languageName_; }
  UIImageView* flagIcon() const { return flagIcon_; }
  UIImageView* checkIcon() const { return checkIcon_; }
  int32_t languageIndex() const { return languageIndex_; }
  void setLanguageIndex(int32_t index) { languageIndex_ = index; }
  const char* className() const override { return "LanguageTableCell"; }

 private:
  UILabel* languageName_ = nullptr;  // subviews of the content view
  UIImageView* flagIcon_ = nullptr;
  UIImageView* checkIcon_ = nullptr;
  int32_t languageIndex_ = 0;
};
