/*
 * Builds controllers' views on first use and lays out a navigation stack: a bar drawn over a
 * content view that holds the top controller's view. A navigation item reaches the bar showing it
 * through its bar_ back pointer, and the bar rebuilds its title and custom view in a fresh
 * container whenever the top item changes, cross-fading old and new. Pushes and pops update the
 * stack and back pointers first, then send the appearance calls, then slide the views, removing
 * the covered or leaving view in the animation's completion. The bar's background image and title
 * colour come from one shared appearance that every bar reads when it draws or rebuilds.
 */
#include "os/ui/UIViewController.h"

#include <algorithm>
#include <cmath>

#include "os/foundation/Device.h"
#include "os/foundation/Heap.h"
#include "os/ui/UIDrawContext.h"
#include "os/ui/UIWindow.h"

namespace {

// The tall phone is any device that is not a tablet and whose screen height equals 812 points
// (within 1e-9), so a tablet of that height never gets the 88-point bar.
bool isTallPhone() {
  os::DeviceProfile device = os::currentDeviceProfile();
  return !device.isPad() && std::fabs(device.screenHeight - 812) < 1e-9;
}

struct Appearance {
  os::Ref<UIImage> background;
  UIColor titleColor = UIColor::whiteColor();
};

Appearance& appearance() {
  // Allocated on first call and never deleted, so the shared appearance stays valid until the
  // process exits.
  static auto* a = new Appearance();
  return *a;
}

// The navigation controller's own view tells the top controller when it enters and leaves a window.
class NavigationView : public UIView {
 public:
  UINavigationController* controller = nullptr;  // not retained: it owns this view
  // didMoveToWindow also fires when the view moves from one window to another; comparing with
  // shown sends a single appear or disappear per change of being in a window at all.
  bool shown = false;
  void didMoveToWindow() override {
    if (!controller) return;
    bool inWindow = window() != nullptr;
    if (inWindow == shown) return;
    shown = inWindow;
    if (inWindow) controller->viewWillAppear(false);
    else controller->viewWillDisappear(false);
  }
  // A new size (the tall phone's browser view is made 44 points taller): bar and content follow it.
  void boundsSizeDidChange() override {
    // layoutForSize returns at once until loadView has made the bar and content, so a size change
    // during initWithFrame does nothing.
    if (controller) controller->layoutForSize();
  }
  const char* className() const override { return "UINavigationControllerView"; }
};

}  // namespace

// ---- Items

UIBarButtonItem* UIBarButtonItem::itemWithCustomView(UIView* view) {
  UIBarButtonItem* item = os::create<UIBarButtonItem>([](UIBarButtonItem*) { return true; });
  item->customView_ = view;
  return item;
}

UINavigationItem* UINavigationItem::itemWithTitle(const std::string& title) {
  UINavigationItem* item = os::create<UINavigationItem>([](UINavigationItem*) { return true; });
  item->title_ = title;
  return item;
}

void UINavigationItem::setTitle(const std::string& title) {
  title_ = title;
  changed();
}

void UINavigationItem::setLeftBarButtonItem(UIBarButtonItem* item, bool) {
  leftItem_ = item;
  changed();
}

void UINavigationItem::changed() {
  if (bar_) bar_->itemChanged(this);
}

// ---- Bar

double UINavigationBar::barHeight() { return isTallPhone() ? kTallPhoneHeight : kItemsHeight; }

CGRect UINavigationBar::leftCustomViewFrame(CGSize size) {
  // Worked example: a 30-point-high view on the tall phone: itemsTop = 88 - 44 = 44 and y = 44 +
  // round(7) = 51, x = 16; on a tablet barHeight is 44, so y = 7 and x = 20.
  double margin = os::currentDeviceProfile().isPad() ? kLeftMarginPad : kLeftMargin;
  double itemsTop = barHeight() - kItemsHeight;
  return CGRectMake(margin, itemsTop + std::round((kItemsHeight - size.height) / 2), size.width, size.height);
}

UINavigationBar* UINavigationBar::navigationBar() {
  CGRect screen = UIViewController::screenBounds();
  return os::create<UINavigationBar>(
      [&](UINavigationBar* b) { return b->initWithFrame(CGRectMake(0, 0, screen.size.width, barHeight())); });
}

bool UINavigationBar::initWithFrame(CGRect frame) { return UIView::initWithFrame(frame); }

UINavigationBar::~UINavigationBar() {
  // Only items whose back pointer still names this bar are cleared; an item later pushed on
  // another bar keeps that bar.
  for (auto& item : items_)
    if (item->bar_ == this) item->bar_ = nullptr;
}

void UINavigationBar::setAppearanceBackgroundImage(UIImage* image) { appearance().background = image; }
UIImage* UINavigationBar::appearanceBackgroundImage() { return appearance().background; }
void UINavigationBar::setAppearanceTitleColor(const UIColor& color) { appearance().titleColor = color; }

void UINavigationBar::pushNavigationItem(UINavigationItem* item, bool animated) {
  if (!item) return;
  // No duplicate check: pushing an item already on another bar moves its back pointer here.
  items_.emplace_back(item);
  item->bar_ = this;
  showTopItem(animated);
}

void UINavigationBar::popNavigationItem(bool animated) {
  if (items_.empty()) return;
  if (items_.back()->bar_ == this) items_.back()->bar_ = nullptr;
  items_.pop_back();
  showTopItem(animated);
}

void UINavigationBar::setItems(const std::vector<UINavigationItem*>& items, bool animated) {
  for (auto& item : items_)
    if (item->bar_ == this) item->bar_ = nullptr;
  items_.clear();
  for (UINavigationItem* item : items) {
    if (!item) continue;
    items_.emplace_back(item);
    item->bar_ = this;
  }
  showTopItem(animated);
}

void UINavigationBar::itemChanged(UINavigationItem* item) {
  if (item == topItem()) showTopItem(false);
}

UILabel* UINavigationBar::titleLabel() const {
  // The title label is added before any custom view, so the back-to-front search finds it first
  // even if a custom view also carries tag 1.
  return itemView_ ? static_cast<UILabel*>(itemView_->viewWithTag(1)) : nullptr;
}

void UINavigationBar::showTopItem(bool animated) {
  // The old container is held here so it stays alive while it fades out; itemView_ is cleared so
  // an empty stack leaves no container.
  os::Ref<UIView> old = itemView_;
  itemView_ = nullptr;
  UINavigationItem* item = topItem();
  CGRect b = bounds();
  double itemsTop = b.size.height - kItemsHeight;
  if (item) {
    // The item's views in a container the bar's size, so a custom view's frame is the same in both.
    os::Ref<UIView> container(UIView::viewWithFrame(CGRectMake(0, 0, b.size.width, b.size.height)));
    UILabel* title = UILabel::labelWithFrame(CGRectMake(0, itemsTop, b.size.width, kItemsHeight));
    title->setTag(1);
    title->setText(item->title());
    title->setFont(UIFont::boldSystemFontOfSize(17));
    title->setTextColor(appearance().titleColor);
    title->setTextAlignment(os::TextAlignmentCenter);
    container->addSubview(title);
    // addSubview takes the custom view out of the old container, so a custom view shared with the
    // previous item moves at once and does not fade out with it.
    if (UIBarButtonItem* left = item->leftBarButtonItem(); left && left->customView()) {
      UIView* custom = left->customView();
      CGRect placed = leftCustomViewFrame(custom->frame().size);
      if (custom->frame() != placed) custom->setFrame(placed);
      container->addSubview(custom);
    }
    addSubview(container);
    itemView_ = container;
    if (animated) {
      container->setAlpha(0);
      UIView* view = container;
      UIView::animateWithDuration(kCrossFadeDuration, [view] { view->setAlpha(1); });
    }
  }
  if (old) {
    if (animated) {
      UIView* view = old;
      UIView::animateWithDuration(kCrossFadeDuration, [view] { view->setAlpha(0); },
                                  [old](bool) { if (old->alpha() == 0) old->removeFromSuperview(); });
    } else {
      old->removeFromSuperview();
    }
  }
}

void UINavigationBar::drawContent(UIDrawContext& context) {
  CGRect b = bounds();
  // Stretched over the whole bounds; nothing is drawn without an image or when it has no texture.
  if (UIImage* image = appearance().background)
    if (UITexture* texture = image->texture()) context.drawTexture(*texture, b, UIColor::whiteColor());
}

// ---- Controllers

CGRect UIViewController::screenBounds() {
  if (UIWindow* window = UIWindow::keyWindow()) return window->bounds();
  os::DeviceProfile device = os::currentDeviceProfile();
  return CGRectMake(0, 0, device.screenWidth, device.screenHeight);
}

UIViewController* UIViewController::controller() {
  return os::create<UIViewController>([](UIViewController* c) { return c->init(); });
}

UIViewController::~UIViewController() = default;

UIView* UIViewController::view() {
  if (!view_) {
    // A loadView override that never calls setView gets a plain view the size of the screen;
    // viewDidLoad follows either way, once per loaded view.
    loadView();
    if (!view_) view_ = UIView::viewWithFrame(screenBounds());
    viewDidLoad();
  }
  return view_;
}

void UIViewController::loadView() { view_ = UIView::viewWithFrame(screenBounds()); }

void UIViewController::setTitle(const std::string& title) {
  title_ = title;
  navigationItem()->setTitle(title);
}

UINavigationItem* UIViewController::navigationItem() {
  // Made with the title of that moment; setTitle keeps it in step, but setting the item's title
  // directly leaves title_ unchanged.
  if (!navigationItem_) navigationItem_ = UINavigationItem::itemWithTitle(title_);
  return navigationItem_;
}

bool UITableViewController::initWithStyle(UITableViewStyle style) {
  style_ = style;
  return UIViewController::init();
}

UITableViewController::~UITableViewController() {
  // isViewLoaded is checked first because view() would otherwise build a table during destruction;
  // the table may outlive this controller, so its pointers back here are cleared.
  if (isViewLoaded()) {
    if (auto* table = dynamic_cast<UITableView*>(view())) {
      table->setDataSource(nullptr);
      table->setTableDelegate(nullptr);
    }
  }
}

void UITableViewController::loadView() {
  // The style is read only here, so it must be set before the view is first asked for.
  UITableView* table = UITableView::tableViewWithStyle(screenBounds(), style_);
  table->setDataSource(this);
  table->setTableDelegate(this);
  setView(table);
}

UITableView* UITableViewController::tableView() { return static_cast<UITableView*>(view()); }

// ---- Navigation controller

UINavigationController* UINavigationController::controllerWithRootViewController(UIViewController* root) {
  return os::create<UINavigationController>(
      [&](UINavigationController* c) { return c->initWithRootViewController(root); });
}

bool UINavigationController::initWithRootViewController(UIViewController* root) {
  // Refuses a null root or one already on a stack; the stack retains the root.
  if (!UIViewController::init() || !root || root->navigationController_) return false;
  stack_.emplace_back(root);
  root->navigationController_ = this;
  return true;
}

UINavigationController::~UINavigationController() {
  // The controllers and the view may outlive this controller, and their back pointers are not
  // retained, so they are cleared.
  for (auto& controller : stack_) controller->navigationController_ = nullptr;
  if (isViewLoaded())
    if (auto* view = dynamic_cast<NavigationView*>(UIViewController::view())) view->controller = nullptr;
}

CGRect UINavigationController::contentFrame() {
  CGRect b = view()->bounds();
  double bar = UINavigationBar::barHeight();
  // Worked example: bounds 375×812 on the tall phone give (0, 88, 375, 724); a view shorter than
  // the bar gets height 0.
  return CGRectMake(0, bar, b.size.width, std::max(0.0, b.size.height - bar));
}

void UINavigationController::loadView() {
  CGRect screen = screenBounds();
  auto* view = os::create<NavigationView>([&](NavigationView* v) { return v->initWithFrame(screen); });
  view->controller = this;
  // setView comes before contentFrame, which calls view(); with view_ set, view() returns this
  // view rather than loading again.
  setView(view);
  content_ = UIView::viewWithFrame(CGRectZero);
  view->addSubview(content_);
  bar_ = UINavigationBar::navigationBar();
  // Added after the content, so the bar draws over it and is hit first.
  view->addSubview(bar_);
  content_->setFrame(contentFrame());
  if (UIViewController* root = topViewController()) {
    UIView* rootView = root->view();
    rootView->setFrame(content_->bounds());
    content_->addSubview(rootView);
    bar_->pushNavigationItem(root->navigationItem(), false);
  }
}

void UINavigationController::layoutForSize() {
  if (!content_ || !bar_) return;
  CGRect b = view()->bounds();
  CGRect barFrame = bar_->frame();
  // Only the width follows the view; the bar keeps its origin and height.
  if (barFrame.size.width != b.size.width) bar_->setFrame(CGRectMake(barFrame.origin.x, barFrame.origin.y, b.size.width, barFrame.size.height));
  content_->setFrame(contentFrame());
  if (UIViewController* top = topViewController())
    if (top->isViewLoaded() && top->view()->superview() == content_) top->view()->setFrame(content_->bounds());
}

UINavigationBar* UINavigationController::navigationBar() {
  // Forces loadView so bar_ and content_ exist before they are returned.
  view();
  return bar_;
}

UIView* UINavigationController::contentView() {
  view();
  return content_;
}

void UINavigationController::viewWillAppear(bool animated) {
  if (UIViewController* top = topViewController()) top->viewWillAppear(animated);
}

void UINavigationController::viewWillDisappear(bool animated) {
  if (UIViewController* top = topViewController()) top->viewWillDisappear(animated);
}

void UINavigationController::pushViewController(UIViewController* controller, bool animated) {
  // Also refuses a controller already on this stack, and the navigation controller itself.
  if (!controller || controller->navigationController_ || controller == this) return;
  view();
  // Holds this controller and the leaving one alive through the appearance calls, which may
  // release them.
  os::Ref<UINavigationController> keep(this);
  os::Ref<UIViewController> leaving(topViewController());
  stack_.emplace_back(controller);
  controller->navigationController_ = this;
  if (leaving) leaving->viewWillDisappear(animated);
  // Loading the view first means viewDidLoad runs before viewWillAppear.
  controller->view();
  controller->viewWillAppear(animated);
  CGRect b = content_->bounds();
  UIView* coming = controller->view();
  content_->addSubview(coming);
  bar_->pushNavigationItem(controller->navigationItem(), animated);
  os::Ref<UIView> old(leaving ? leaving->view() : nullptr);
  // The old view leaves once covered, unless its controller is on top again (popped back meanwhile); what it
  // freed on its way out goes back to the system.
  auto done = [old, leaving, nav = os::Ref<UINavigationController>(this)](bool) {
    // Worked example: B pushed over A and popped before the slide ends leaves A on top, so A's
    // view stays in the content.
    if (old && nav->topViewController() != leaving.get()) {
      old->removeFromSuperview();
      os::releaseFreedHeapSoon();
    }
  };
  if (animated) {
    // Starts one width to the right, e.g. x = 375 for a 375-point width, and slides to x = 0.
    coming->setFrame(CGRectMake(b.size.width, 0, b.size.width, b.size.height));
    UIView::animateWithDuration(kSlideDuration, 0, UIViewAnimationCurve::EaseInOut,
                                [coming, b] { coming->setFrame(CGRectMake(0, 0, b.size.width, b.size.height)); },
                                done);
  } else {
    coming->setFrame(CGRectMake(0, 0, b.size.width, b.size.height));
    // Without animation the completion runs inside this call.
    done(true);
  }
}

UIViewController* UINavigationController::popViewControllerAnimated(bool animated) {
  // The root is never popped.
  if (stack_.size() < 2) return nullptr;
  view();
  os::Ref<UINavigationController> keep(this);
  os::Ref<UIViewController> leaving = stack_.back();
  stack_.pop_back();
  UIViewController* coming = stack_.back();
  leaving->viewWillDisappear(animated);
  coming->viewWillAppear(animated);
  leaving->navigationController_ = nullptr;
  CGRect b = content_->bounds();
  UIView* comingView = coming->view();
  // The coming view was removed once the push that covered it completed; it goes back behind the
  // leaving view, which stays in front while it slides out.
  if (comingView->superview() != content_) content_->insertSubview(comingView, 0);
  else content_->sendSubviewToBack(comingView);
  comingView->setFrame(CGRectMake(0, 0, b.size.width, b.size.height));
  bar_->popNavigationItem(animated);
  os::Ref<UIView> leavingView(leaving->view());
  if (animated) {
    UIView* v = leavingView;
    UIView::animateWithDuration(kSlideDuration, 0, UIViewAnimationCurve::EaseInOut,
                                [v, b] { v->setFrame(CGRectMake(b.size.width, 0, b.size.width, b.size.height)); },
                                [leavingView, leaving](bool) {
                                  // The captured leaving Ref keeps the controller alive until its
                                  // view has left.
                                  leavingView->removeFromSuperview();
                                  os::releaseFreedHeapSoon();
                                });
  } else {
    leavingView->removeFromSuperview();
    os::releaseFreedHeapSoon();
  }
  // The retain and autorelease keep the returned controller alive after the local Ref is released
  // at return.
  leaving->retain();
  leaving->autorelease();
  return leaving.get();
}
