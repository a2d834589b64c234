// The view layer's lists over a paused director: a navigation controller whose first list has 800 custom-drawn rows
// and a page control in its footer (50 rows a page); a tap on a row pushes a grouped list of subtitle rows, whose
// back button pops it. It takes the game's command line:
//   vardle_list_demo [--headless] [--device NAME] [--data-dir DIR] [--bundle DIR] [--script FILE]

#include <string>

#include "engine/CCDirector.h"
#include "engine/CCLayer.h"
#include "engine/CCScene.h"
#include "engine/platform/CCDirectorIOS.h"
#include "engine/platform/EAGLView.h"
#include "os/app/App.h"
#include "os/foundation/Device.h"
#include "os/foundation/Log.h"
#include "os/ui/UIPageControl.h"
#include "os/ui/UIViewController.h"
#include "os/ui/UIWindow.h"
#include "tools/demo/DemoDirector.h"

namespace {

// Row 120 belongs to page 2 (120 / 50), and page 3 starts at row 150.
constexpr int64_t kRows = 800;
constexpr int64_t kRowsPerPage = 50;

// Row cell that paints itself; reused under "PuzzleCell", with number set by RowsList before each
// redraw.
class DemoRowCell : public UIFastTableViewCell {
 public:
  static DemoRowCell* make() {
    return os::create<DemoRowCell>(
        [](DemoRowCell* c) { return c->initWithStyle(UITableViewCellStyle::Default, "PuzzleCell"); });
  }
  int64_t number = 0;
  void drawContentView(os::Canvas& canvas, CGRect rect) override {
    // Selected or highlighted rows swap the dark blue fill for a brown one.
    bool pressed = isSelected() || isHighlighted();
    canvas.setFillColor(pressed ? 0.55 : 0.18, pressed ? 0.35 : 0.22, pressed ? 0.15 : 0.3);
    canvas.fillRect(rect);
    // A small picture: a grid of blocks that changes with the row.
    for (int i = 0; i < 9; ++i) {
      // Cell i of the 3x3 grid is lit when (number >> (i % 6)) + i is a multiple of 3; number 0
      // lights cells 0, 3 and 6.
      bool on = ((number >> (i % 6)) + i) % 3 == 0;
      canvas.setFillColor(on ? 0.9 : 0.35, on ? 0.7 : 0.35, on ? 0.2 : 0.4);
      canvas.fillRect(CGRectMake(8 + (i % 3) * 13, 4 + (i / 3) * 13, 12, 12));
    }
    drawText(canvas, "Puzzle " + std::to_string(number + 1), CGPointMake(60, 12), UIFont::boldSystemFontOfSize(16),
             UIColor::whiteColor());
    // Rows whose index is a multiple of 3 also show a yellow text near the right edge.
    if (number % 3 == 0)
      drawText(canvas, "12 / 10", CGPointMake(rect.size.width - 70, 14), UIFont::systemFontOfSize(13),
               UIColor::colorWithRed(1, 0.85, 0.3, 1));
  }
};

// Pushed list of six subtitle rows. The standard back button is hidden and replaced by a custom
// button that pops the list.
class OptionsList : public UITableViewController {
 public:
  void viewDidLoad() override {
    tableView()->setRowHeight(46);
    UIButton* back = UIButton::buttonWithFrame(CGRectMake(0, 0, 60, 30));
    back->setBackgroundImage(UIImage::imageNamed("btn_navback.png"), UIControlState::Normal);
    back->setTitle("Back");
    back->titleLabel()->setFont(UIFont::boldSystemFontOfSize(12));
    back->setTitleEdgeInsets(UIEdgeInsets{0, 8, 0, 0});
    back->addAction([this](UIButton*) {
      // The list is popped only while it sits in a navigation controller.
      if (navigationController()) navigationController()->popViewControllerAnimated(true);
    });
    navigationItem()->setLeftBarButtonItem(UIBarButtonItem::itemWithCustomView(back));
    navigationItem()->setHidesBackButton(true);
  }
  int64_t numberOfRowsInSection(UITableView*, int64_t) override { return 6; }
  UITableViewCell* cellForRowAtIndexPath(UITableView* table, const NSIndexPath& path) override {
    // Dequeue or create under "Cell"; both labels are set on every call, because a reused cell
    // still shows the row it had before.
    UITableViewCell* cell = table->dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = UITableViewCell::cellWithStyle(UITableViewCellStyle::Subtitle, "Cell");
    cell->textLabel()->setText("Option " + std::to_string(path.row + 1));
    cell->detailTextLabel()->setText("Subtitle of row " + std::to_string(path.row + 1));
    cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    return cell;
  }
  void didSelectRowAtIndexPath(UITableView* table, const NSIndexPath& path) override {
    // Deselects at once; choosing an option does nothing more.
    table->deselectRowAtIndexPath(path, false);
  }
};

class RowsList : public UITableViewController {
 public:
  void viewDidLoad() override {
    setTitle("Puzzles");
    tableView()->setRowHeight(46);
    tableView()->setBackgroundColor(UIColor::colorWithRed(0.1, 0.12, 0.18, 1));
  }
  int64_t numberOfRowsInSection(UITableView*, int64_t) override { return kRows; }
  UITableViewCell* cellForRowAtIndexPath(UITableView* table, const NSIndexPath& path) override {
    // The cast relies on every "PuzzleCell" cell being made by DemoRowCell::make().
    auto* cell = static_cast<DemoRowCell*>(table->dequeueReusableCellWithIdentifier("PuzzleCell"));
    if (!cell) {
      cell = DemoRowCell::make();
      cell->setBackgroundColor(UIColor::clearColor());
    }
    cell->number = path.row;
    // A reused cell keeps its old picture until redrawn, so the new number needs setNeedsDisplay.
    cell->setNeedsDisplay();
    // The page follows the row most recently asked for, e.g. row 120 sets page 2. page_ stays null
    // until the footer has been built.
    if (page_) page_->setCurrentPage(path.row / kRowsPerPage);
    return cell;
  }
  UIView* viewForFooterInSection(UITableView* table, int64_t) override {
    double width = table->bounds().size.width;
    UIView* footer = UIView::viewWithFrame(CGRectMake(0, 0, width, 44));
    footer->setBackgroundColor(UIColor::colorWithRed(0.05, 0.05, 0.08, 1));
    // A new control replaces page_ each time the footer is asked for. Changing its page scrolls to
    // that page's first row, e.g. page 3 to row 150.
    page_ = UIPageControl::pageControlWithFrame(CGRectMake(10, 0, width - 20, 44));
    page_->setNumberOfPages(UIPageControl::pagesForRows(kRows, kRowsPerPage));
    page_->addAction([table](UIPageControl* control) {
      table->scrollToRowAtIndexPath(NSIndexPath{0, control->currentPage() * kRowsPerPage},
                                    UITableViewScrollPosition::Top, false);
    });
    footer->addSubview(page_);
    return footer;
  }
  double heightForFooterInSection(UITableView*, int64_t) override { return 44; }
  void didSelectRowAtIndexPath(UITableView* table, const NSIndexPath& path) override {
    table->deselectRowAtIndexPath(path, false);
    // A fresh grouped list is made for each tap and titled after the tapped row.
    OptionsList* next = os::create<OptionsList>([](OptionsList* c) { return c->initWithStyle(UITableViewStyle::Grouped); });
    next->setTitle("Puzzle " + std::to_string(path.row + 1));
    navigationController()->pushViewController(next, true);
  }

 private:
  UIPageControl* page_ = nullptr;  // in the footer
};

class ListDemoDelegate : public os::Object, public os::AppDelegate {
 public:
  void applicationDidFinishLaunching(os::App* app) override {
    EAGLView* view = startDemoDirector(app, "list demo");
    if (!view) return;
    window_ = UIWindow::windowWithFrame(app->mainScreenBounds());
    window_->setGLView(view);
    window_->makeKeyAndVisible();
    app->setRootView(window_.get());
    os::DeviceProfile device = os::currentDeviceProfile();
    // Pads take the iPad bar, an 812-point-high screen takes the iPhone X bar, and any other
    // device takes the plain one.
    const char* bar = device.isPad() ? "topbar-ipad.png" : device.screenHeight == 812 ? "topbar-iphonex.png" : "topbar.png";
    UINavigationBar::setAppearanceBackgroundImage(UIImage::imageNamed(bar));
    CCScene* scene = CCScene::node();
    scene->addChild(CCLayerColor::layerWithColor(ccc4(40, 60, 120, 255)));
    CCDirector::sharedDirector()->runWithScene(scene);
    // The colour scene is shown and the director paused at once; the lists are drawn over it in
    // the window.
    CCDirector::sharedDirector()->pause();

    // The row list becomes the navigation root, and the navigation view is added above the GL
    // view.
    RowsList* rows = os::create<RowsList>([](RowsList* c) { return c->initWithStyle(UITableViewStyle::Plain); });
    navigation_ = UINavigationController::controllerWithRootViewController(rows);
    window_->addSubview(navigation_->view());
  }
  void applicationWillTerminate(os::App*) override {
    // The lists are removed first, then the GL view, and only then is the director ended.
    if (navigation_) navigation_->view()->removeFromSuperview();
    navigation_ = nullptr;
    CCDirector* director = CCDirector::sharedDirector();
    if (EAGLView* view = director->openGLView()) view->removeFromSuperview();
    director->end();
  }

 private:
  os::Ref<UIWindow> window_;
  os::Ref<UINavigationController> navigation_;
};

}  // namespace

int main(int argc, char** argv) {
  return os::App::main(argc, argv, [] { return new ListDemoDelegate(); }, "Vardle list demo");
}
