/*
 * Shared helpers for the list screens. deviceClass sorts the device by the pad flag and the exact
 * screen height, and interfaceFileName picks per-device file names from it. Builders make each
 * screen's pieces: a full-window view with a navigation bar, a localized back button, a
 * translucent table below the bar, styled labels whose text shrinks to fit, and image views.
 * slideIn and slideOut move a view from or to the window's right edge over kSlideDuration while
 * fading. slideOutAndGoBack calls the page's back only if the controller is still the one shown
 * when the slide ends.
 */
#include "Classes/Menu/Lists/ListScreen.h"

#include <cmath>
#include <limits>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Widgets/LocalizeLabelTTF.h"
#include "Classes/Widgets/MenuArt.h"
#include "engine/CCDirector.h"
#include "engine/platform/EAGLView.h"
#include "os/foundation/Device.h"
#include "os/media/Text.h"

namespace list_screen {

namespace {

bool screenIsTall(double height) {
  // The tolerance is machine epsilon, so in practice only an exactly equal height counts.
  return std::fabs(os::currentDeviceProfile().screenHeight - height) < std::numeric_limits<double>::epsilon();
}

constexpr double kSlideDuration = 0.2;

}  // namespace

DeviceClass deviceClass() {
  if (menu_art::isPad()) return DeviceClass::Tablet;
  // The pad check comes first; a height of 812 is the tall phone, 568 the 568 phone, and any other
  // height the plain phone.
  if (screenIsTall(812)) return DeviceClass::TallPhone;
  if (screenIsTall(568)) return DeviceClass::Phone568;
  return DeviceClass::Phone;
}

std::string interfaceFileName(const std::string& base, bool has568) {
  switch (deviceClass()) {
    case DeviceClass::Tablet:
      return base + "-ipad";
    case DeviceClass::TallPhone:
      return base + "-iphonex";
    case DeviceClass::Phone568:
      // The 568 phone gets the -568h suffix only when the caller says such a file exists: base
      // "List" gives "List-568h" or "List".
      return has568 ? base + "-568h" : base;
    case DeviceClass::Phone:
      break;
  }
  return base;
}

CGSize windowSize() {
  const os::DeviceProfile& device = os::currentDeviceProfile();
  return CGSizeMake(device.screenWidth, device.screenHeight);
}

// The new bar is also handed back through the reference; its one empty-titled item gives later
// code a top item to set a back button on.
UIView* makeScreenView(UINavigationBar*& bar) {
  CGSize size = windowSize();
  UIView* view = UIView::viewWithFrame(CGRectMake(0, 0, size.width, size.height));
  bar = UINavigationBar::navigationBar();
  bar->setFrame(CGRectMake(0, 0, size.width, UINavigationBar::barHeight()));
  bar->pushNavigationItem(UINavigationItem::itemWithTitle(""), false);
  view->addSubview(bar);
  return view;
}

UIButton* makeBackButton(std::function<void()> action) {
  UIImage* image = UIImage::imageNamed("btn_navback.png");
  // Falls back to a 60 by 30 frame when the image is missing.
  CGSize size = image ? image->size() : CGSizeMake(60, 30);
  UIButton* button = UIButton::buttonWithFrame(CGRectMake(0, 0, size.width, size.height));
  button->setBackgroundImage(image, UIControlState::Normal);
  button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(12));
  button->setTitleEdgeInsets(UIEdgeInsets{0, 8, 0, 0});
  setBackTitle(button);
  // An empty action makes the press do nothing.
  button->addAction([action = std::move(action)](UIButton*) {
    if (action) action();
  });
  return button;
}

UIButton* installBackButton(UINavigationBar* bar, std::function<void()> action) {
  UIButton* button = makeBackButton(std::move(action));
  // The button is wrapped in a holder of its own size and set as the left item of the bar's top
  // item; with no top item the button is built but not shown.
  UIView* holder = UIView::viewWithFrame(button->bounds());
  holder->addSubview(button);
  if (UINavigationItem* item = bar->topItem()) item->setLeftBarButtonItem(UIBarButtonItem::itemWithCustomView(holder), true);
  return button;
}

void setBackTitle(UIButton* button) {
  if (button) button->setTitle(AppGlobals::sharedAppGlobals()->getLocalizeString("menu_back"));
}

UITableView* addTable(UIView* view, CGRect frame, double rowHeight) {
  UITableView* table = UITableView::tableViewWithStyle(frame, UITableViewStyle::Plain);
  table->setRowHeight(rowHeight);
  table->setBackgroundColor(UIColor::colorWithWhite(0, 0.35));
  table->setSeparatorColor(UIColor::colorWithWhite(1, 0.2));
  table->setAlwaysBounceVertical(true);
  // Inserting at index 0 puts the table beneath the bar and every other subview.
  view->insertSubview(table, 0);
  return table;
}

UITableView* addTableBelowBar(UIView* view, double rowHeight) {
  CGSize size = view->bounds().size;
  double top = UINavigationBar::barHeight();
  // On the tall phone 34 points are left free at the bottom: a view 812 tall with a bar of height
  // b gives a table 778 - b tall.
  double bottom = deviceClass() == DeviceClass::TallPhone ? size.height - 34 : size.height;
  return addTable(view, CGRectMake(0, top, size.width, bottom - top), rowHeight);
}

UILabel* label(CGRect frame, const UIFont& font) {
  UILabel* text = UILabel::labelWithFrame(frame);
  text->setFont(font);
  text->setTextColor(UIColor::whiteColor());
  text->setShadowColor(UIColor::grayColor());
  text->setShadowOffset(CGSizeMake(1, -1));
  return text;
}

// Returns the point size it settles on. It tries one line first; if the label allows any number of
// lines, or one line doesn't fit, it word-wraps and shrinks the font.
double fitText(UILabel* label, const UIFont& font) {
  if (!label) return font.pointSize;
  CGSize room = label->bounds().size;
  const std::string& text = label->text();
  auto fits = [&](const UIFont& f, bool wrapped) {
    os::Font* measure = f.fontAtScale(1);
    // Without a measuring font, any size counts as fitting.
    if (!measure) return true;
    CGSize size = wrapped ? measure->sizeWithString(text, CGSizeMake(room.width, 0), os::LineBreakModeWordWrap)
                          : measure->sizeWithString(text);
    if (size.height > room.height) return false;
    if (!wrapped) return size.width <= room.width;
    // Each wrapped line is also checked, so a single word wider than the label forces a smaller
    // size.
    for (const std::string& line : measure->linesOfString(text, room.width, os::LineBreakModeWordWrap))
      if (measure->sizeWithString(line).width > room.width) return false;
    return true;
  };
  UIFont fitted = font;
  bool wrapped = label->numberOfLines() == 0 || !fits(font, false);
  // Steps of 1/40 of the size, down to the least scale.
  for (int step = 1; wrapped && !fits(fitted, true); ++step) {
    // For example, step 4 gives a scale of 0.9, so a 20 pt font tries 18 pt. The loop stops once
    // the scale would fall below kMinFitScale, leaving the last size tried.
    double scale = 1 - step / 40.0;
    if (scale < LocalizeLabelTTF::kMinFitScale - 1e-9) break;
    fitted.pointSize = font.pointSize * scale;
  }
  // Wrapped labels get unlimited lines, and all others get exactly one.
  label->setNumberOfLines(wrapped ? 0 : 1);
  label->setFont(fitted);
  return fitted.pointSize;
}

UIImageView* imageView(CGRect frame, const std::string& image) {
  UIImageView* view = UIImageView::imageViewWithFrame(frame);
  view->setImage(UIImage::imageNamed(image));
  return view;
}

void slideIn(UIView* view) {
  // The view goes into the GL view; with no view or no GL view nothing happens.
  EAGLView* glView = CCDirector::sharedDirector()->openGLView();
  if (!view || !glView) return;
  CGRect frame = view->frame();
  double x = frame.origin.x;
  // The view starts one window width from the left edge, transparent, then animates back to its
  // original x.
  frame.origin.x = windowSize().width;
  view->setFrame(frame);
  view->setAlpha(0);
  glView->addSubview(view);
  UIView::animateWithDuration(kSlideDuration, [view, frame, x] {
    CGRect to = frame;
    to.origin.x = x;
    view->setFrame(to);
    view->setAlpha(1);
  });
}

void slideOut(UIView* view, std::function<void()> done) {
  if (!view) return;
  // The reference keeps the view alive until the completion removes it.
  os::Ref<UIView> keep(view);
  UIView::animateWithDuration(
      kSlideDuration,
      [view] {
        CGRect to = view->frame();
        to.origin.x = windowSize().width;
        view->setFrame(to);
        view->setAlpha(0);
      },
      [keep, done = std::move(done)](bool) {
        // The view is taken off its superview after the slide, and only then does done run.
        keep->removeFromSuperview();
        if (done) done();
      });
}

void slideOutAndGoBack(UIViewController* controller, NavigationBarDelegate* page,
                       std::function<UIViewController*()> shown) {
  os::Ref<UIViewController> self(controller);
  slideOut(controller->view(), [self, page, shown = std::move(shown)] {
    // Goes back only if shown still returns this controller, so a slide that ends after another
    // screen came up does not trigger back.
    if (page && shown() == self.get()) page->backButtonPressed(nullptr);
  });
}

void removeScreen(UIViewController* controller) {
  // Only a loaded view is removed, so reading view here never loads it just to take it away.
  if (controller && controller->isViewLoaded()) controller->view()->removeFromSuperview();
}

}  // namespace list_screen
