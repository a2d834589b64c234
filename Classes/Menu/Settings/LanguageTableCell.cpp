/*
 * Makes the cells of the language rows. initWithStyle creates the flag, the name label and the
 * check image with empty frames, adds them to the content view and clears the background.
 * cellWithWidth then lays them out for the table's width, with tablet sizes when the device class
 * is Tablet and phone sizes otherwise.
 */
#include "Classes/Menu/Settings/LanguageTableCell.h"

#include "Classes/Menu/Lists/ListScreen.h"

namespace {
bool pad() { return list_screen::deviceClass() == list_screen::DeviceClass::Tablet; }
}  // namespace

double LanguageTableCell::rowHeight() { return pad() ? 64 : 44; }

LanguageTableCell* LanguageTableCell::cellWithWidth(double width) {
  LanguageTableCell* cell = os::create<LanguageTableCell>(
      [](LanguageTableCell* c) { return c->initWithStyle(UITableViewCellStyle::Default, kReuseIdentifier); });
  // Layout happens only here; a cell created another way keeps empty frames until layoutForWidth
  // is called.
  if (cell) cell->layoutForWidth(width);
  return cell;
}

bool LanguageTableCell::initWithStyle(UITableViewCellStyle style, const std::string& reuseIdentifier) {
  if (!UITableViewCell::initWithStyle(style, reuseIdentifier)) return false;
  flagIcon_ = UIImageView::imageViewWithFrame(CGRectZero);
  languageName_ = list_screen::label(CGRectZero, UIFont::boldSystemFontOfSize(pad() ? 28 : 17));
  checkIcon_ = list_screen::imageView(CGRectZero, pad() ? "icon_check-ipad.png" : "icon_check.png");
  for (UIView* v : {static_cast<UIView*>(flagIcon_), static_cast<UIView*>(languageName_),
                    static_cast<UIView*>(checkIcon_)})
    contentView()->addSubview(v);
  setBackgroundColor(UIColor::clearColor());
  return true;
}

void LanguageTableCell::layoutForWidth(double w) {
  if (pad()) {
    // Tablet: a 32×24 flag at x 24, the name from x 72 to 72 short of the right edge, and a
    // 36-point check 60 from the right edge; a 768 width gives a 624-wide name and the check at
    // 708.
    flagIcon_->setFrame(CGRectMake(24, 20, 32, 24));
    languageName_->setFrame(CGRectMake(72, 0, w - 144, 64));
    checkIcon_->setFrame(CGRectMake(w - 60, 14, 36, 36));
  } else {
    // Phone: a 320 width gives the name from x 56, 220 wide, and the 24-point check at x 284.
    flagIcon_->setFrame(CGRectMake(12, 10, 32, 24));
    languageName_->setFrame(CGRectMake(56, 0, w - 100, 44));
    checkIcon_->setFrame(CGRectMake(w - 36, 10, 24, 24));
  }
}
