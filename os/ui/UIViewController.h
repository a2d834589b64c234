#pragma once
// View controllers and the navigation stack.
//
// UIViewController: its view made on first use (loadView, then viewDidLoad); told before its view appears and
// disappears; a title and a navigation item (title, left bar item with a custom view, a hidden standard back
// button). UITableViewController: a controller whose view is a table view (plain or grouped) it feeds.
//
// UINavigationBar: 44 points high (88 on the tall phone, its items in the lower 44), the appearance's background
// image stretched over it, the top item's title white, bold system 17, centred, and its left custom view 16 points
// from the left edge (20 on tablets), centred in the items' 44 points. The tint colours only standard bar items.
//
// UINavigationController: a bar over the top controller's view. Push and pop, animated or not: the new view slides
// in from the right over the old in 0.35 s (pop: the top one slides out to the right), the bar's items cross-fade;
// the leaving controller's viewWillDisappear and the coming one's viewWillAppear run before the slide, in that order.
// Its own view is an ordinary view: move it, fade it, remove it.

#include <cstdint>
#include <string>
#include <vector>

#include "os/ui/UITableView.h"

class UINavigationController;

class UIBarButtonItem : public os::Object {
 public:
  static UIBarButtonItem* itemWithCustomView(UIView* view);
  UIView* customView() const { return customView_; }

 private:
  os::Ref<UIView> customView_;
};

class UINavigationItem : public os::Object {
 public:
  static UINavigationItem* itemWithTitle(const std::string& title);
  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  UIBarButtonItem* leftBarButtonItem() const { return leftItem_; }
  void setLeftBarButtonItem(UIBarButtonItem* item, bool animated = false);
  bool hidesBackButton() const { return hidesBackButton_; }
  void setHidesBackButton(bool hides) { hidesBackButton_ = hides; }

 private:
  friend class UINavigationBar;
  void changed();
  std::string title_;
  os::Ref<UIBarButtonItem> leftItem_;
  bool hidesBackButton_ = false;
  class UINavigationBar* bar_ = nullptr;  // the bar showing it, not retained
};

class UINavigationBar : public UIView {
 public:
  static constexpr double kItemsHeight = 44;
  static constexpr double kTallPhoneHeight = 88;
  static constexpr double kLeftMargin = 16, kLeftMarginPad = 20;
  static constexpr double kCrossFadeDuration = 0.35;

  // Across the screen at the top, as high as the device's bar.
  static UINavigationBar* navigationBar();
  bool initWithFrame(CGRect frame) override;
  // 88 on the tall phone, 44 elsewhere.
  static double barHeight();
  // Where a bar of the device's height places a left custom view of that size (the bar sets it again only when it
  // differs, so an animation heading there runs on).
  static CGRect leftCustomViewFrame(CGSize size);

  // The launch's appearance: every bar's background image and title colour.
  static void setAppearanceBackgroundImage(UIImage* image);
  static UIImage* appearanceBackgroundImage();
  static void setAppearanceTitleColor(const UIColor& color);

  const UIColor& tintColor() const { return tintColor_; }
  void setTintColor(const UIColor& color) { tintColor_ = color; }

  const std::vector<os::Ref<UINavigationItem>>& items() const { return items_; }
  UINavigationItem* topItem() const { return items_.empty() ? nullptr : items_.back().get(); }
  void pushNavigationItem(UINavigationItem* item, bool animated);
  void popNavigationItem(bool animated);
  void setItems(const std::vector<UINavigationItem*>& items, bool animated);
  // The views showing the top item (title label, left custom view) were rebuilt.
  void itemChanged(UINavigationItem* item);
  UILabel* titleLabel() const;

  void drawContent(UIDrawContext& context) override;
  const char* className() const override { return "UINavigationBar"; }

 protected:
  ~UINavigationBar() override;

 private:
  void showTopItem(bool animated);
  os::Ref<UIView> itemView_;
  std::vector<os::Ref<UINavigationItem>> items_;
  UIColor tintColor_ = UIColor::colorWithRed(0.6, 0.4, 0.2, 1);
};

class UIViewController : public os::Object {
 public:
  static UIViewController* controller();
  virtual bool init() { return true; }

  // Made on first use.
  UIView* view();
  bool isViewLoaded() const { return view_ != nullptr; }
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) { (void)animated; }
  virtual void viewWillDisappear(bool animated) { (void)animated; }

  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  UINavigationItem* navigationItem();
  // The stack it is on, or nullptr.
  UINavigationController* navigationController() const { return navigationController_; }

  // The screen's size in points (the key window's, else the device's).
  static CGRect screenBounds();

 protected:
  ~UIViewController() override;
  void setView(UIView* view) { view_ = view; }

 private:
  friend class UINavigationController;
  os::Ref<UIView> view_;
  std::string title_;
  os::Ref<UINavigationItem> navigationItem_;
  UINavigationController* navigationController_ = nullptr;
};

class UITableViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
 public:
  virtual bool initWithStyle(UITableViewStyle style);
  bool init() override { return initWithStyle(UITableViewStyle::Plain); }
  UITableView* tableView();
  void loadView() override;
  int64_t numberOfRowsInSection(UITableView*, int64_t) override { return 0; }
  UITableViewCell* cellForRowAtIndexPath(UITableView*, const NSIndexPath&) override { return nullptr; }

 protected:
  ~UITableViewController() override;

 private:
  UITableViewStyle style_ = UITableViewStyle::Plain;
};

class UINavigationController : public UIViewController {
 public:
  static constexpr double kSlideDuration = 0.35;

  static UINavigationController* controllerWithRootViewController(UIViewController* root);
  bool initWithRootViewController(UIViewController* root);

  void loadView() override;
  UINavigationBar* navigationBar();
  const std::vector<os::Ref<UIViewController>>& viewControllers() const { return stack_; }
  UIViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }
  // A controller already on a stack is refused.
  void pushViewController(UIViewController* controller, bool animated);
  // The popped controller (autoreleased), or nullptr at the root.
  UIViewController* popViewControllerAnimated(bool animated);

  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  // The controllers' views are in the content view, under the bar.
  UIView* contentView();
  // The view's size changed: the bar spans it and the content (with the top controller's view) fills the rest.
  void layoutForSize();

 protected:
  ~UINavigationController() override;

 private:
  CGRect contentFrame();
  os::Ref<UINavigationBar> bar_;
  os::Ref<UIView> content_;
  std::vector<os::Ref<UIViewController>> stack_;
};
