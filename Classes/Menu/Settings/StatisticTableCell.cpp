/*
 * A statistics row is built empty, then layoutForSize fixes its frames for the row size. After the
 * name and summary are set, fitTexts sizes them to those frames. A summary too tall for one column
 * at full font is split at a line break into two side-by-side labels, and the widths are balanced
 * by the longest line in each column. The share button calls back into the StatisticMenu with the
 * row index.
 */
#include "Classes/Menu/Settings/StatisticTableCell.h"

#include <algorithm>
#include <cmath>

#include "Classes/Menu/Lists/ListScreen.h"
#include "Classes/Menu/Settings/StatisticMenu.h"
#include "Classes/Services/AnalyticsManager.h"
#include "os/media/Text.h"

namespace {
bool pad() { return list_screen::deviceClass() == list_screen::DeviceClass::Tablet; }
}  // namespace

double StatisticTableCell::rowHeightForList(double listHeight) {
  // This is the device's full height, capped so the four rows fit the list. For example, a
  // 400-point phone list gives floor(400 / 4) = 100, below 118, so 100; a 1000-point tablet list
  // gives 250, so the cap of 204 applies.
  return std::min(pad() ? 204.0 : 118.0, std::floor(listHeight / kRows));
}

StatisticTableCell* StatisticTableCell::cellWithSize(double width, double height) {
  StatisticTableCell* cell = os::create<StatisticTableCell>(
      [](StatisticTableCell* c) { return c->initWithStyle(UITableViewCellStyle::Default, kReuseIdentifier); });
  if (cell) cell->layoutForSize(width, height);
  return cell;
}

bool StatisticTableCell::initWithStyle(UITableViewCellStyle style, const std::string& reuseIdentifier) {
  if (!UITableViewCell::initWithStyle(style, reuseIdentifier)) return false;
  bool p = pad();
  // All subviews start with zero frames; layoutForSize places them.
  statIcon_ = UIImageView::imageViewWithFrame(CGRectZero);
  statName_ = list_screen::label(CGRectZero, nameFont());
  statDescription_ = list_screen::label(CGRectZero, descriptionFont());
  statDescription_->setNumberOfLines(0);
  statDescriptionMore_ = list_screen::label(CGRectZero, descriptionFont());
  statDescriptionMore_->setNumberOfLines(0);
  // The second column stays hidden until fitTexts needs it.
  statDescriptionMore_->setHidden(true);
  shareButton_ = UIButton::buttonWithFrame(CGRectZero);
  shareButton_->setBackgroundImage(UIImage::imageNamed(p ? "btn_stat_share-ipad.png" : "btn_stat_share.png"),
                                   UIControlState::Normal);
  shareButton_->setBackgroundImage(
      UIImage::imageNamed(p ? "btn_stat_share_selected-ipad.png" : "btn_stat_share_selected.png"),
      UIControlState::Highlighted);
  shareButton_->addTarget(this, os::Selector(&StatisticTableCell::onShare, "onShare"));
  for (UIView* v : {static_cast<UIView*>(statIcon_), static_cast<UIView*>(statName_),
                    static_cast<UIView*>(statDescription_), static_cast<UIView*>(statDescriptionMore_),
                    static_cast<UIView*>(shareButton_)})
    contentView()->addSubview(v);
  setBackgroundColor(UIColor::clearColor());
  return true;
}

void StatisticTableCell::layoutForSize(double w, double h) {
  if (pad()) {
    statIcon_->setFrame(CGRectMake(20, 16, 100, 100));
    // The name's width leaves room for the share button at the right edge. For example, on a
    // 320-wide phone row the name runs from 70 to 244 and the button from 254 to 310.
    statName_->setFrame(CGRectMake(140, 12, w - 292, 40));
    shareButton_->setFrame(CGRectMake(w - 132, 14, 112, 52));
    // The summary area lies below the name and runs to the right margin.
    summaryFrame_ = CGRectMake(140, 56, w - 160, h - 62);
  } else {
    statIcon_->setFrame(CGRectMake(10, 10, 50, 50));
    statName_->setFrame(CGRectMake(70, 6, w - 146, 22));
    shareButton_->setFrame(CGRectMake(w - 66, 6, 56, 26));
    summaryFrame_ = CGRectMake(70, 30, w - 80, h - 34);
  }
  // Only the first column is placed here; fitTexts sets both columns again whenever it runs.
  statDescription_->setFrame(summaryFrame_);
}

void StatisticTableCell::setSummary(const std::string& summary) {
  summary_ = summary;
  statDescription_->setText(summary);
}

UIFont StatisticTableCell::nameFont() { return UIFont::boldSystemFontOfSize(pad() ? 28 : 16); }
UIFont StatisticTableCell::descriptionFont() { return UIFont::systemFontOfSize(pad() ? 20 : 11); }

void StatisticTableCell::fitTexts() {
  list_screen::fitText(statName_, nameFont());
  // The summary goes back to one full-width column first, so repeated calls start from the same
  // state.
  statDescription_->setFrame(summaryFrame_);
  statDescription_->setText(summary_);
  statDescriptionMore_->setHidden(true);
  statDescriptionMore_->setText("");
  const UIFont font = descriptionFont();
  os::Font* measure = font.fontAtScale(1);
  // Measured at scale 1 and wrapped to the summary's width, with a height of 0 so the height is
  // not limited. Without a font the height is 0 and the summary stays in one column.
  const double height = measure ? measure->sizeWithString(summary_, CGSizeMake(summaryFrame_.size.width, 0),
                                                          os::LineBreakModeWordWrap).height
                                : 0;
  const size_t breaks = static_cast<size_t>(std::count(summary_.begin(), summary_.end(), '\n'));
  // A summary that fits, or that has no line break to split at, stays in one column.
  if (height > summaryFrame_.size.height && breaks > 0) {
    // Its lines in two columns, the first half of them on the left.
    size_t at = 0;
    // The left column takes (breaks + 2) / 2 lines. For example, 5 breaks give 6 lines, 3 on the
    // left; 2 breaks give 3 lines, 2 on the left. `at` ends just past the last left line's
    // newline, which neither half keeps.
    for (size_t line = 0; line < (breaks + 2) / 2; ++line) at = summary_.find('\n', at) + 1;
    const std::string first = summary_.substr(0, at - 1), second = summary_.substr(at);
    // Two halves of the width; where the second column's longest line needs more, the first gives it what its own
    // lines leave.
    auto widest = [&](const std::string& lines) {
      double most = 0;
      // The `<=` lets the last line, which has no newline after it, still be measured. Each line's
      // width is taken without wrapping.
      for (size_t from = 0; from <= lines.size();) {
        size_t end = std::min(lines.find('\n', from), lines.size());
        if (measure) most = std::max(most, measure->sizeWithString(lines.substr(from, end - from)).width);
        from = end + 1;
      }
      return std::ceil(most);
    };
    const double gap = pad() ? 16 : 8;
    const double width = summaryFrame_.size.width;
    double column = (width - gap) / 2;
    // For example, width 240 and gap 8 give columns of 116. If the right column's longest line
    // needs 130 and the left one's needs at most 102, the left column shrinks to 102 and the right
    // column gets 130.
    if (const double needed = widest(second); needed > column && width - gap - needed >= widest(first)) {
      column = width - gap - needed;
    }
    CGRect left = summaryFrame_, right = summaryFrame_;
    left.size.width = column;
    right.origin.x += column + gap;
    right.size.width = width - column - gap;
    statDescription_->setFrame(left);
    statDescription_->setText(first);
    statDescriptionMore_->setFrame(right);
    statDescriptionMore_->setText(second);
    statDescriptionMore_->setHidden(false);
    // fitText is given the description font for each column, so a column that still overflows can
    // be shown at a smaller font.
    list_screen::fitText(statDescriptionMore_, font);
  }
  list_screen::fitText(statDescription_, font);
}

void StatisticTableCell::onShare(os::Object*) {
  // Without a parent page, only the analytics event is logged.
  if (parentNode_) parentNode_->shareDialog(index_);
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent("Statistic Menu Share Stat", os::Value());
}
