/*
 * Implements the pieces the browser lists share: image names by device, the custom back button
 * held as the left navigation item's custom view, and the exit animations. addBackButton puts the
 * button inside a container, and backButton later fetches that container from the same navigation
 * item, so every slide moves the container. slideStackOut and dropStackForPick hold a reference to
 * the navigation controller until their completion runs. When its view has left the window by
 * then, they skip both the removal and the callback.
 */
#include "Classes/Menu/Lists/ListScreens.h"

#include "Classes/Menu/Lists/ListScreen.h"
#include "Classes/Widgets/MenuArt.h"
#include "engine/CCDirector.h"
#include "os/foundation/Device.h"
#include "os/ui/UIButton.h"
#include "os/ui/UIViewController.h"

namespace list_screens {

CGSize windowSize() { return CCDirector::sharedDirector()->winSize(); }

bool systemIs7OrLater() { return os::systemVersionValue() >= 7.0; }

std::string deviceImage(const std::string& base) {
  // The tablet is tested before the tall phone, so a device that answers both gets "-ipad"; for
  // example "table_topcell" on the tall phone gives "table_topcell-iphonex.png".
  const char* suffix = menu_art::isPad() ? "-ipad" : menu_art::isTallPhone() ? "-iphonex" : "";
  return base + suffix + ".png";
}

UIView* addBackButton(UIViewController* list, std::function<void()> pressed) {
  UIButton* button = list_screen::makeBackButton(std::move(pressed));
  // The container takes the frame the bar gives a left custom view of the button's size, so later
  // slides can bring it back to exactly this rectangle.
  UIView* container = UIView::viewWithFrame(UINavigationBar::leftCustomViewFrame(button->bounds().size));
  container->addSubview(button);
  list->navigationItem()->setLeftBarButtonItem(UIBarButtonItem::itemWithCustomView(container), true);
  return container;
}

UIView* backButton(UIViewController* list) {
  // A null list and a missing left item both give nullptr, which slide and the callers treat as
  // nothing to animate.
  UIBarButtonItem* item = list ? list->navigationItem()->leftBarButtonItem() : nullptr;
  return item ? item->customView() : nullptr;
}

void slide(UIView* view, CGRect from, double fromAlpha, CGRect to, double toAlpha, double duration) {
  if (!view) return;
  // The start frame and alpha are set at once, outside the animation, so the block animates from
  // them.
  view->setFrame(from);
  view->setAlpha(fromAlpha);
  UIView::animateWithDuration(duration, [view, to, toAlpha] {
    view->setFrame(to);
    view->setAlpha(toAlpha);
  });
}

CGRect offLeft(CGRect frame) {
  frame.origin.x = -windowSize().width;
  return frame;
}

CGRect offRight(CGRect frame) {
  frame.origin.x = windowSize().width;
  return frame;
}

void popList(UIViewController* list) {
  if (!list) return;
  if (systemIs7OrLater()) {
    UIView* view = list->view();
    // Only on 7.0 and later does the view itself slide right; the pop below happens in either
    // case.
    UIView::animateWithDuration(0.2, [view] { view->setFrame(offRight(view->frame())); });
  }
  if (UINavigationController* navigation = list->navigationController()) navigation->popViewControllerAnimated(true);
}

void slideStackOut(UINavigationController* navigation, std::function<void()> done) {
  if (!navigation) return;
  UIView* view = navigation->view();
  // The reference keeps the navigation controller alive until the completion runs, even if its
  // page drops it meanwhile.
  os::Ref<UINavigationController> keep(navigation);
  UIView::animateWithDuration(
      0.2,
      [view] {
        CGRect f = view->frame();
        // Only x changes: with a 320-point window the view ends at x = 320, its width unchanged
        // and fully transparent.
        f.origin.x = windowSize().width;
        view->setFrame(f);
        view->setAlpha(0);
      },
      [keep, done = std::move(done)](bool) {
        // Taken away meanwhile (the page left): nothing more to do.
        if (!keep->view()->window()) return;
        keep->view()->removeFromSuperview();
        if (done) done();
      });
}

void dropStackForPick(UIViewController* list, std::function<void()> done) {
  UINavigationController* navigation = list ? list->navigationController() : nullptr;
  if (!navigation) return;
  UIView* table = list->view();
  UIView* bar = navigation->navigationBar();
  os::Ref<UINavigationController> keep(navigation);
  UIView::animateWithDuration(
      0.5,
      [table, bar] {
        CGRect t = table->frame();
        t.origin.y = windowSize().height;
        table->setFrame(t);
        CGRect b = bar->frame();
        // The bar moves up by its own height, so a 44-point bar ends at y = -44 while the table
        // drops to the bottom edge.
        b.origin.y = -b.size.height;
        bar->setFrame(b);
      },
      [keep, done = std::move(done)](bool) {
        // Taken away meanwhile (the page left): nothing more to do.
        if (!keep->view()->window()) return;
        keep->view()->removeFromSuperview();
        if (done) done();
      });
}

}  // namespace list_screens
