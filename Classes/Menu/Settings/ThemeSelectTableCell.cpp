/*
 * Builds one row of the theme list. initWithStyle makes the picture, name, description and
 * check-mark views with zero frames and device-sized fonts, then adds them to the content view.
 * cellWithWidth follows with layoutForWidth to place them for the table's width. A cell set up by
 * initWithStyle alone keeps zero-sized subviews until layoutForWidth runs.
 */
#include "Classes/Menu/Settings/ThemeSelectTableCell.h"

#include "Classes/Menu/Lists/ListScreen.h"

namespace {
bool pad() { return list_screen::deviceClass() == list_screen::DeviceClass::Tablet; }
}  // namespace

// Each height fits the picture plus 10 points above and below: 60 + 20 on phones, 120 + 20 on
// tablets.
double ThemeSelectTableCell::rowHeight() { return pad() ? 140 : 80; }

ThemeSelectTableCell* ThemeSelectTableCell::cellWithWidth(double width) {
  ThemeSelectTableCell* cell = os::create<ThemeSelectTableCell>(
      [](ThemeSelectTableCell* c) { return c->initWithStyle(UITableViewCellStyle::Default, kReuseIdentifier); });
  if (cell) cell->layoutForWidth(width);
  return cell;
}

bool ThemeSelectTableCell::initWithStyle(UITableViewCellStyle style, const std::string& reuseIdentifier) {
  if (!UITableViewCell::initWithStyle(style, reuseIdentifier)) return false;
  bool p = pad();
  themeIcon_ = UIImageView::imageViewWithFrame(CGRectZero);
  themeName_ = list_screen::label(CGRectZero, UIFont::boldSystemFontOfSize(p ? 28 : 17));
  themeDescription_ = list_screen::label(CGRectZero, UIFont::systemFontOfSize(p ? 20 : 12));
  // Zero lines lets the description wrap over as many lines as its frame holds.
  themeDescription_->setNumberOfLines(0);
  themeCheckIcon_ = list_screen::imageView(CGRectZero, p ? "icon_check-ipad.png" : "icon_check.png");
  for (UIView* v : {static_cast<UIView*>(themeIcon_), static_cast<UIView*>(themeName_),
                    static_cast<UIView*>(themeDescription_), static_cast<UIView*>(themeCheckIcon_)})
    contentView()->addSubview(v);
  setBackgroundColor(UIColor::clearColor());
  return true;
}

// On a 320-point phone the name and description run from x 80 for 196 points, ending at 276. The
// check mark then sits at 284 to 308. On a 768-point tablet the text runs from 168 to 696 and the
// check mark from 708 to 744.
void ThemeSelectTableCell::layoutForWidth(double w) {
  if (pad()) {
    themeIcon_->setFrame(CGRectMake(24, 10, 120, 120));
    themeName_->setFrame(CGRectMake(168, 24, w - 240, 36));
    themeDescription_->setFrame(CGRectMake(168, 64, w - 240, 60));
    themeCheckIcon_->setFrame(CGRectMake(w - 60, 52, 36, 36));
  } else {
    themeIcon_->setFrame(CGRectMake(10, 10, 60, 60));
    themeName_->setFrame(CGRectMake(80, 10, w - 124, 22));
    themeDescription_->setFrame(CGRectMake(80, 34, w - 124, 36));
    themeCheckIcon_->setFrame(CGRectMake(w - 36, 28, 24, 24));
  }
}
