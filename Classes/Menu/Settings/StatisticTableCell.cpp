#include "Classes/Menu/Settings/StatisticTableCell.h"

#include "Classes/Menu/Lists/ListScreen.h"
#include "Classes/Menu/Settings/StatisticMenu.h"
#include "Classes/Services/AnalyticsManager.h"

namespace {
bool pad() { return list_screen::deviceClass() == list_screen::DeviceClass::Tablet; }
}  // namespace

double StatisticTableCell::rowHeight() { return pad() ? 204 : 118; }

StatisticTableCell* StatisticTableCell::cellWithWidth(double width) {
  StatisticTableCell* cell = os::create<StatisticTableCell>(
      [](StatisticTableCell* c) { return c->initWithStyle(UITableViewCellStyle::Default, kReuseIdentifier); });
  if (cell) cell->layoutForWidth(width);
  return cell;
}

bool StatisticTableCell::initWithStyle(UITableViewCellStyle style, const std::string& reuseIdentifier) {
  if (!UITableViewCell::initWithStyle(style, reuseIdentifier)) return false;
  bool p = pad();
  statIcon_ = UIImageView::imageViewWithFrame(CGRectZero);
  statName_ = list_screen::label(CGRectZero, nameFont());
  statDescription_ = list_screen::label(CGRectZero, descriptionFont());
  statDescription_->setNumberOfLines(0);
  shareButton_ = UIButton::buttonWithFrame(CGRectZero);
  shareButton_->setBackgroundImage(UIImage::imageNamed(p ? "btn_stat_share-ipad.png" : "btn_stat_share.png"),
                                   UIControlState::Normal);
  shareButton_->setBackgroundImage(
      UIImage::imageNamed(p ? "btn_stat_share_selected-ipad.png" : "btn_stat_share_selected.png"),
      UIControlState::Highlighted);
  shareButton_->addTarget(this, os::Selector(&StatisticTableCell::onShare, "onShare"));
  for (UIView* v : {static_cast<UIView*>(statIcon_), static_cast<UIView*>(statName_),
                    static_cast<UIView*>(statDescription_), static_cast<UIView*>(shareButton_)})
    contentView()->addSubview(v);
  setBackgroundColor(UIColor::clearColor());
  return true;
}

void StatisticTableCell::layoutForWidth(double w) {
  if (pad()) {
    statIcon_->setFrame(CGRectMake(20, 16, 100, 100));
    statName_->setFrame(CGRectMake(140, 12, w - 292, 40));
    shareButton_->setFrame(CGRectMake(w - 132, 14, 112, 52));
    statDescription_->setFrame(CGRectMake(140, 56, w - 160, 142));
  } else {
    statIcon_->setFrame(CGRectMake(10, 10, 50, 50));
    statName_->setFrame(CGRectMake(70, 6, w - 146, 22));
    shareButton_->setFrame(CGRectMake(w - 66, 6, 56, 26));
    statDescription_->setFrame(CGRectMake(70, 30, w - 80, 84));
  }
}

UIFont StatisticTableCell::nameFont() { return UIFont::boldSystemFontOfSize(pad() ? 28 : 16); }
UIFont StatisticTableCell::descriptionFont() { return UIFont::systemFontOfSize(pad() ? 20 : 11); }

void StatisticTableCell::fitTexts() {
  list_screen::fitText(statName_, nameFont());
  list_screen::fitText(statDescription_, descriptionFont());
}

void StatisticTableCell::onShare(os::Object*) {
  if (parentNode_) parentNode_->shareDialog(index_);
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent("Statistic Menu Share Stat", os::Value());
}
