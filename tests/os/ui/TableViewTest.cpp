/*
 * Exercises a table view, a page control and a navigation controller against a fake clock and
 * synthetic touches. The fixture installs a FakeClock as the main clock and builds a 320 x 480 key
 * window. Time in these tests moves only through refresh, which advances the clock a sixtieth of a
 * second and runs one display refresh of the main run loop. List serves each table as both data
 * source and delegate, counting cell requests, selections, drag starts and deceleration ends.
 * TearDown detaches the table's data source and delegate before removing it, then drains the pool
 * and resets run loop, main queue and clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/app/App.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Device.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/UIPageControl.h"
#include "os/ui/UIViewController.h"
#include "os/ui/UIWindow.h"

namespace {

// A cell painted by a callback, counting its paints.
class NumberCell : public UIFastTableViewCell {
 public:
  // Builds the cell through os::create with an initializer that sets the Default style and the
  // "PuzzleCell" reuse identifier, the same identifier that cellForRowAtIndexPath dequeues by.
  static NumberCell* make() {
    return os::create<NumberCell>([](NumberCell* c) { return c->initWithStyle(UITableViewCellStyle::Default, "PuzzleCell"); });
  }
  // The row painted; -1 until the data source assigns one.
  int64_t number = -1;
  // Fills the rect and draws the row number at (10, 10); the tests count these paints through
  // paintCount rather than reading pixels.
  void drawContentView(os::Canvas& canvas, CGRect rect) override {
    canvas.setFillColor(0.2, 0.3, 0.4);
    canvas.fillRect(rect);
    drawText(canvas, std::to_string(number), CGPointMake(10, 10), UIFont::boldSystemFontOfSize(14), UIColor::whiteColor());
  }
};

// Answers rows, cells, footers and callbacks for one table, recording what the table asked and
// reported so the tests can check counts.
class List : public UITableViewDataSource, public UITableViewDelegate {
 public:
  // 800 rows of 46 points is far taller than the 480-point window, so only a few cells may ever
  // exist.
  int64_t rows = 800;
  // Counts cellForRowAtIndexPath calls; the reload check compares it before and after.
  int64_t asked = 0;
  std::vector<int64_t> selected;
  int64_t decelerationEnds = 0;
  int64_t dragBegins = 0;
  double footerHeight = 0;
  // Stays null unless a test sets it, so the row button's action then records nothing.
  std::vector<std::string>* log = nullptr;
  int64_t numberOfRowsInSection(UITableView*, int64_t) override { return rows; }
  UITableViewCell* cellForRowAtIndexPath(UITableView* table, const NSIndexPath& path) override {
    ++asked;
    // A new cell, with a button at x 250 to 290 tagged 7, is made only when no reusable cell is
    // dequeued.
    auto* cell = static_cast<NumberCell*>(table->dequeueReusableCellWithIdentifier("PuzzleCell"));
    if (!cell) {
      cell = NumberCell::make();
      UIButton* button = UIButton::buttonWithFrame(CGRectMake(250, 5, 40, 30));
      button->setTag(7);
      button->addAction([this](UIButton* b) {
        // Button, content view, cell: the second superview is the row's cell, so the log names the
        // row the button sits in at tap time.
        if (log) log->push_back("button " + std::to_string(static_cast<UITableViewCell*>(b->superview()->superview())->row()));
      });
      cell->contentView()->addSubview(button);
    }
    // Set on every return, reused or new, and marked for display so a reused cell repaints with
    // its new row number.
    cell->number = path.row;
    cell->setNeedsDisplay();
    return cell;
  }
  void didSelectRowAtIndexPath(UITableView*, const NSIndexPath& path) override { selected.push_back(path.row); }
  void scrollViewWillBeginDragging(UIScrollView*) override { ++dragBegins; }
  void scrollViewDidEndDecelerating(UIScrollView*) override { ++decelerationEnds; }
  UIView* viewForFooterInSection(UITableView*, int64_t) override {
    // The footer's view and its height both follow footerHeight; zero gives no footer view and no
    // height.
    return footerHeight > 0 ? UIView::viewWithFrame(CGRectMake(0, 0, 320, footerHeight)) : nullptr;
  }
  double heightForFooterInSection(UITableView*, int64_t) override { return footerHeight; }
};

class TableViews : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is installed before the window is built, so everything made afterwards runs on
    // fake time.
    os::setMainClock(&clock);
    window = UIWindow::windowWithFrame(CGRectMake(0, 0, 320, 480));
    window->setGLView(UIView::viewWithFrame(CGRectMake(0, 0, 320, 480)));
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    // Data source and delegate are cleared first, so removing the table cannot call back into a
    // List.
    if (table) {
      table->setDataSource(nullptr);
      table->setTableDelegate(nullptr);
      table->removeFromSuperview();
    }
    // One more refresh before the references go, then the pool is drained and the shared run loop,
    // queue and clock are reset for the next test.
    refresh();
    table = nullptr;
    window = nullptr;
    pool.drain();
    os::RunLoop::main().reset();
    os::MainQueue::shared().clear();
    os::setMainClock(nullptr);
  }
  // Rows default to 46 points; reloadData runs after the table is in the window.
  void makeTable(UITableViewStyle style = UITableViewStyle::Plain, double rowHeight = 46) {
    table = UITableView::tableViewWithStyle(CGRectMake(0, 0, 320, 480), style);
    table->setRowHeight(rowHeight);
    table->setDataSource(&list);
    table->setTableDelegate(&list);
    window->addSubview(table);
    table->reloadData();
  }
  void refresh(int count = 1) {
    for (int i = 0; i < count; ++i) {
      // Each refresh is a sixtieth of a second; for example, refresh(30) moves the clock half a
      // second.
      clock.advance(1.0 / 60);
      os::RunLoop::main().displayRefresh();
    }
  }
  // A finger from one point to another in steps of a sixtieth of a second, then lifted.
  void drag(CGPoint from, CGPoint to, int steps) {
    os::Ref<UITouch> t;
    // The Ref adopts the touch, so it holds the touch for the whole drag.
    t.adopt(os::createOwned<UITouch>([](UITouch*) { return true; }));
    t->setLocation(from);
    t->setPhase(UITouch::Phase::Began);
    window->touchesBegan(UITouchSet{t.get()}, nullptr);
    for (int i = 1; i <= steps; ++i) {
      // Each step refreshes first, so moves arrive a sixtieth of a second apart and the table can
      // measure a speed.
      refresh();
      // Linear steps; from y 400 to 100 in 10 steps is 30 points a frame, that is 1800 points a
      // second.
      t->moveTo(CGPointMake(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps));
      t->setPhase(UITouch::Phase::Moved);
      window->touchesMoved(UITouchSet{t.get()}, nullptr);
    }
    t->setPhase(UITouch::Phase::Ended);
    window->touchesEnded(UITouchSet{t.get()}, nullptr);
  }
  int settle() {
    int frames = 0;
    while (table->isDecelerating() && frames < 1200) refresh(), ++frames;
    return frames;
  }

  os::AutoreleasePool pool;
  os::FakeClock clock{100};
  os::Ref<UIWindow> window;
  os::Ref<UITableView> table;
  List list;
};

TEST_F(TableViews, CellsOnlyForVisibleRowsAndReusedByIdentifier) {
  makeTable();
  // 480 / 46: rows 0-10 show; a partly scrolled list shows one more.
  EXPECT_EQ(table->visibleCells().size(), 11u);
  // Offsets step by 7 points to the end; at each one, every visible cell must carry its own row
  // number and sit at row * 46.
  for (double y = 0; y <= table->maximumContentOffset().y; y += 7) {
    table->setContentOffset(CGPointMake(0, y));
    EXPECT_LE(table->visibleCells().size(), 12u) << y;
    for (UITableViewCell* cell : table->visibleCells()) {
      ASSERT_EQ(static_cast<NumberCell*>(cell)->number, cell->row());
      ASSERT_EQ(cell->frame().origin.y, cell->row() * 46.0);
    }
  }
  // At most 12 cells made for 800 rows shows that cells are reused while scrolling.
  EXPECT_LE(table->cellsMade(), 12u);
  EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath{0, 799})->reuseIdentifier(), "PuzzleCell");

  // A custom-drawn cell paints once per change, however often it is drawn.
  auto* cell = static_cast<NumberCell*>(table->cellForRowAtIndexPath(NSIndexPath{0, 799}));
  // Two paint requests without a change give one paint; setNeedsDisplay allows exactly one more.
  cell->paintIfNeeded(2);
  cell->paintIfNeeded(2);
  EXPECT_EQ(cell->paintCount(), 1u);
  cell->setNeedsDisplay();
  cell->paintIfNeeded(2);
  EXPECT_EQ(cell->paintCount(), 2u);
  int64_t asked = list.asked;
  // Reloading one row asks the data source once and keeps the same cell object for that row.
  table->reloadRowAtIndexPath(NSIndexPath{0, 799});
  EXPECT_EQ(list.asked, asked + 1);
  EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath{0, 799}), cell);
}

TEST_F(TableViews, AFlingDeceleratesToRestAndAnEndRubberBandsBack) {
  makeTable();
  drag(CGPointMake(100, 400), CGPointMake(100, 100), 10);  // 1800 points a second upwards
  EXPECT_TRUE(table->isDecelerating());
  double released = table->contentOffset().y;
  // More than ten frames of glide after the finger lifts.
  EXPECT_GT(settle(), 10);
  EXPECT_FALSE(table->isDecelerating());
  EXPECT_GT(table->contentOffset().y, released + 300);
  EXPECT_LE(table->contentOffset().y, table->maximumContentOffset().y);
  EXPECT_EQ(list.decelerationEnds, 1);
  EXPECT_EQ(list.dragBegins, 1);
  // Thirty more frames must not report a second deceleration end.
  refresh(30);
  EXPECT_EQ(list.decelerationEnds, 1);

  // Down past the top: half the finger's way, then back to the top exactly.
  table->setContentInset(UIEdgeInsets{20, 0, 0, 0});
  table->setContentOffset(CGPointMake(0, -20));
  drag(CGPointMake(100, 100), CGPointMake(100, 210), 40);  // slowly: 100 points after the first 10
  // The finger moved 110 points; with the first 10 taken off, 100 remain, and half of that is 50
  // past -20, so about -70.
  EXPECT_NEAR(table->contentOffset().y, -20 - 50, 1);
  settle();
  EXPECT_EQ(table->contentOffset().y, -20);
  // The spring back to the top is reported as a deceleration end too.
  EXPECT_EQ(list.decelerationEnds, 2);

  // A fling towards the end stops at the end.
  table->setContentOffset(CGPointMake(0, table->maximumContentOffset().y - 100));
  // 60 points a frame, 3600 points a second, from 100 short of the end.
  drag(CGPointMake(100, 400), CGPointMake(100, 100), 5);
  settle();
  EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y);
}

// The wheel as the desktop window reports it, through the application to its root view: the list under the pointer
// glides by whole notches within its bounds and bounces back from an end; the list beside it stays.
TEST_F(TableViews, TheWheelScrollsTheListUnderThePointerAndNoOther) {
  // The current profile is saved so it can be restored at the end of the test.
  os::DeviceProfile device = os::currentDeviceProfile();
  os::setCurrentDeviceProfile("iphone");  // 320 x 480 points, as the window
  os::App& app = os::App::shared();
  app.reset();
  app.launch(nullptr, os::Value());
  app.setRootView(window.get());
  List leftList;
  os::Ref<UITableView> left = UITableView::tableViewWithStyle(CGRectMake(0, 0, 160, 480), UITableViewStyle::Plain);
  left->setRowHeight(46);
  left->setDataSource(&leftList);
  left->setTableDelegate(&leftList);
  window->addSubview(left);
  left->reloadData();
  makeTable();
  // The left list covers x 0 to 160 and this one 160 to 320, so the wheel's point decides which
  // list is under the pointer.
  table->setFrame(CGRectMake(160, 0, 160, 480));
  table->setContentInset(UIEdgeInsets{20, 0, 0, 0});
  table->setContentOffset(CGPointMake(0, -20));

  // Notches (away from the user is positive) at a point of the screen, then frames until the list rests; answers
  // the offset furthest up on the way.
  auto wheel = [&](double x, double y, double notches, double across = 0) {
    os::WindowEvent event;
    event.type = os::WindowEvent::Type::Wheel;
    // The point is given as a fraction of the screen; x 240 becomes 0.75.
    event.x = x / 320;
    event.y = y / 480;
    event.wheelX = across;
    event.wheelY = notches;
    app.handleWindowEvent(event);
    double highest = table->contentOffset().y;
    // Frames run until neither list decelerates, at most 600; the smallest offset seen is kept to
    // measure a bounce.
    for (int frames = 0; (table->isDecelerating() || left->isDecelerating()) && frames < 600; ++frames) {
      refresh();
      highest = std::min(highest, table->contentOffset().y);
    }
    return highest;
  };
  const double line = UIScrollView::kWheelLine;
  // Two notches towards the user over the right list move its offset from -20 by two lines; the
  // left list stays at 0, and the wheel counts as one drag start and one deceleration end.
  wheel(240, 200, -2);
  EXPECT_EQ(table->contentOffset().y, -20 + 2 * line);
  EXPECT_EQ(left->contentOffset().y, 0);
  EXPECT_EQ(list.dragBegins, 1);
  EXPECT_EQ(list.decelerationEnds, 1);
  wheel(80, 200, -1.5);  // a touchpad gives fractions of a notch
  // Fractions of a notch scroll by the same fraction of a line.
  EXPECT_EQ(left->contentOffset().y, 1.5 * line);
  EXPECT_EQ(table->contentOffset().y, -20 + 2 * line);
  // Up past the top: a bounce, no further than the wheel's, and back to the top exactly.
  double highest = wheel(240, 200, 5);
  // The bounce passes 5 points above the top but stays within kWheelBounce of it.
  EXPECT_LT(highest, -20 - 5);
  EXPECT_GE(highest, -20 - UIScrollView::kWheelBounce);
  EXPECT_EQ(table->contentOffset().y, -20);
  EXPECT_EQ(list.decelerationEnds, 2);
  // Down to the end and past it.
  table->setContentOffset(CGPointMake(0, table->maximumContentOffset().y - 10));
  // Three notches from 10 short of the end stop exactly at the end.
  wheel(240, 200, -3);
  EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y);
  // Sideways the lists do not scroll; over the bands beside the screen the wheel scrolls nothing.
  table->setContentOffset(CGPointMake(0, 100));
  // Across only, and then at x 330, right of the 320-point screen; neither moves any list.
  wheel(240, 200, 0, 2);
  wheel(330, 200, -2);
  EXPECT_EQ(table->contentOffset(), CGPointMake(0, 100));
  EXPECT_EQ(left->contentOffset().y, 1.5 * line);

  // The left list is unhooked by hand, as TearDown knows only the fixture's table; the app and
  // profile are then reset.
  left->setDataSource(nullptr);
  left->setTableDelegate(nullptr);
  left->removeFromSuperview();
  app.setRootView(nullptr);
  app.reset();
  os::setCurrentDeviceProfile(device);
}

TEST_F(TableViews, ScrollToRowAtTopAndMiddleWithInsets) {
  list.rows = 120;
  makeTable();
  table->setContentInset(UIEdgeInsets{20, 0, -40, 0});
  // 120 rows of 46 are 5520 points; less 40 and 480 gives 5000.
  double max = 120 * 46 - 40 - 480;  // 5000
  struct Case {
    int64_t row;
    UITableViewScrollPosition position;
    double offset;
  } cases[] = {
      {0, UITableViewScrollPosition::Top, -20},
      {0, UITableViewScrollPosition::Middle, -20},  // clamped to the start
      {50, UITableViewScrollPosition::Top, 50 * 46 - 20},
      {50, UITableViewScrollPosition::Middle, 50 * 46 + 23 - 20 - 250},
      {119, UITableViewScrollPosition::Top, max},  // clamped to the end
      {119, UITableViewScrollPosition::Middle, max},
      {120, UITableViewScrollPosition::Top, max},  // no such row: stays
  };
  for (const Case& c : cases) {
    // Unanimated, so the offset is final when the call returns.
    table->scrollToRowAtIndexPath(NSIndexPath{0, c.row}, c.position, false);
    EXPECT_EQ(table->contentOffset().y, c.offset) << c.row;
    // After any scroll to a real row, that row's cell exists.
    if (c.row < 120) {
      EXPECT_NE(table->cellForRowAtIndexPath(NSIndexPath{0, c.row}), nullptr);
    }
  }
}

TEST_F(TableViews, PlainFooterStaysAtTheBottomOfTheVisibleList) {
  list.rows = 120;
  list.footerHeight = 44;
  makeTable();
  table->setContentInset(UIEdgeInsets{20, 0, 20, 0});
  table->setContentOffset(CGPointMake(0, -20));
  ASSERT_NE(table->footerView(), nullptr);
  // -20 + 480 - 20 - 44 = 396: the footer sits on the bottom inset at the foot of the window.
  EXPECT_EQ(table->footerView()->frame().origin.y, -20 + 480 - 20 - 44);
  table->setContentOffset(CGPointMake(0, 1000));
  EXPECT_EQ(table->footerView()->frame().origin.y, 1000 + 480 - 20 - 44);
  // As the last subview the footer lies over the rows, so a tap at y 450 lands on it.
  EXPECT_EQ(table->subviews().back(), table->footerView());
  window->tap(CGPointMake(100, 450));  // on the footer, over a row: no row is selected
  EXPECT_TRUE(list.selected.empty());
  table->setContentOffset(table->maximumContentOffset());
  // At the end the footer sits straight after the rows at 5520, and the content height counts its
  // 44 points.
  EXPECT_EQ(table->footerView()->frame().origin.y, 120 * 46);
  EXPECT_EQ(table->contentSize().height, 120 * 46 + 44);

  // Grouped: after the rows, below the top margin, rows inset at the sides.
  table->setDataSource(nullptr);
  table->setTableDelegate(nullptr);
  table->removeFromSuperview();
  list.rows = 3;
  makeTable(UITableViewStyle::Grouped, 45.5);
  // 10 + 3 * 45.5 = 146.5.
  EXPECT_EQ(table->footerView()->frame().origin.y, 10 + 3 * 45.5);
  CGRect row = table->cellForRowAtIndexPath(NSIndexPath{0, 1})->frame();
  EXPECT_EQ(row.origin.x, 10);
  EXPECT_EQ(row.origin.y, 10 + 45.5);
  EXPECT_EQ(row.size.width, 300);
}

TEST_F(TableViews, ATapSelectsADragDoesNotAndAButtonTakesItsTap) {
  std::vector<std::string> log;
  list.log = &log;
  makeTable();
  UITableViewCell* cell = table->cellForRowAtIndexPath(NSIndexPath{0, 2});
  // y 112 falls inside row 2, which spans 92 to 138.
  window->tap(CGPointMake(100, 2 * 46 + 20));
  EXPECT_EQ(list.selected, std::vector<int64_t>{2});
  EXPECT_TRUE(cell->isSelected());
  table->deselectRowAtIndexPath(NSIndexPath{0, 2}, false);
  EXPECT_FALSE(cell->isSelected());
  // -1 when no row is selected.
  EXPECT_EQ(table->indexPathForSelectedRow(), -1);

  // Pressed, the row shows highlighted until the finger has moved 10 points.
  os::Ref<UITouch> t;
  t.adopt(os::createOwned<UITouch>([](UITouch*) { return true; }));
  // y 158 is inside row 3; a move to 149 is 9 points and keeps the highlight, a move to 143 is 15
  // and drops it.
  t->setLocation(CGPointMake(100, 3 * 46 + 20));
  window->touchesBegan(UITouchSet{t.get()}, nullptr);
  EXPECT_TRUE(table->cellForRowAtIndexPath(NSIndexPath{0, 3})->isHighlighted());
  t->moveTo(CGPointMake(100, 3 * 46 + 11));
  window->touchesMoved(UITouchSet{t.get()}, nullptr);
  EXPECT_TRUE(table->cellForRowAtIndexPath(NSIndexPath{0, 3})->isHighlighted());
  t->moveTo(CGPointMake(100, 3 * 46 + 5));
  window->touchesMoved(UITouchSet{t.get()}, nullptr);
  EXPECT_FALSE(table->cellForRowAtIndexPath(NSIndexPath{0, 3})->isHighlighted());
  window->touchesEnded(UITouchSet{t.get()}, nullptr);
  // The pressed row that lost its highlight was not selected; the count stays at one.
  EXPECT_EQ(list.selected.size(), 1u);

  // A button in a row: a tap fires it and selects nothing; a drag that starts on it scrolls and fires nothing.
  settle();
  table->setContentOffset(CGPointZero);
  // (270, 66) lies on row 1's button, which spans x 250 to 290 and y 51 to 81.
  window->tap(CGPointMake(270, 46 + 20));
  EXPECT_EQ(log, std::vector<std::string>{"button 1"});
  EXPECT_EQ(list.selected.size(), 1u);
  drag(CGPointMake(270, 46 + 20), CGPointMake(270, 20), 5);
  EXPECT_EQ(log.size(), 1u);
  // The drag that began on the button scrolled the list without firing it.
  EXPECT_GT(table->contentOffset().y, 0);
}

TEST_F(TableViews, PageControlPagesAndTaps) {
  // Pages round up: 120 rows at 50 a page give 3 pages, 50 give 1 and 0 give 0.
  EXPECT_EQ(UIPageControl::pagesForRows(120, 50), 3);
  EXPECT_EQ(UIPageControl::pagesForRows(50, 50), 1);
  EXPECT_EQ(UIPageControl::pagesForRows(0, 50), 0);
  UIPageControl* control = UIPageControl::pageControlWithFrame(CGRectMake(10, 400, 300, 44));
  control->setNumberOfPages(3);
  std::vector<int64_t> pages;
  control->addAction([&](UIPageControl* c) { pages.push_back(c->currentPage()); });
  window->addSubview(control);
  // A tap in the right half moves forward a page, one in the left half back; the action fires only
  // when the page changes, so the five taps report 1, 2 and 1.
  window->tap(CGPointMake(50, 420));  // left half at page 0: nothing
  window->tap(CGPointMake(250, 420));
  window->tap(CGPointMake(250, 420));
  window->tap(CGPointMake(250, 420));  // already the last page
  window->tap(CGPointMake(50, 420));
  EXPECT_EQ(pages, (std::vector<int64_t>{1, 2, 1}));
  // Out-of-range pages clamp to the last, page 2.
  control->setCurrentPage(9);
  EXPECT_EQ(control->currentPage(), 2);
}

// A list that writes down its hooks and slides its back button as the browser's lists do.
class LoggingList : public UITableViewController {
 public:
  // Builds a plain-style controller and attaches the name and log before anything can call its
  // hooks.
  static LoggingList* make(const std::string& name, std::vector<std::string>* log) {
    LoggingList* l = os::create<LoggingList>([](LoggingList* c) { return c->initWithStyle(UITableViewStyle::Plain); });
    l->name = name;
    l->log = log;
    return l;
  }
  // A 60 x 30 custom view stands in the left bar slot while the back button is hidden.
  void viewDidLoad() override {
    log->push_back(name + " didLoad");
    UIView* back = UIView::viewWithFrame(CGRectMake(0, 0, 60, 30));
    navigationItem()->setLeftBarButtonItem(UIBarButtonItem::itemWithCustomView(back));
    navigationItem()->setHidesBackButton(true);
  }
  void viewWillAppear(bool) override {
    log->push_back(name + " willAppear");
    // 0.35 s is 21 frames; the disappearing slide's 0.2 s is 12.
    slide(0.35);
  }
  void viewWillDisappear(bool) override {
    log->push_back(name + " willDisappear");
    slide(0.2);
  }
  void slide(double duration) {
    // Toggles the custom view's alpha between 1 and 0.5; the completion captures copies of the log
    // pointer and name and records done or cut with the refresh count at which it ran.
    UIView* back = navigationItem()->leftBarButtonItem()->customView();
    std::vector<std::string>* l = log;
    std::string n = name;
    UIView::animateWithDuration(duration, [back] { back->setAlpha(back->alpha() == 1 ? 0.5 : 1); },
                                [l, n](bool finished) {
                                  l->push_back(n + " slide " + (finished ? "done" : "cut") + " at " +
                                               std::to_string(os::RunLoop::main().refreshCount()));
                                });
  }
  std::string name;
  std::vector<std::string>* log = nullptr;
};

TEST_F(TableViews, PushAndPopHookOrderAndSlides) {
  std::vector<std::string> log;
  LoggingList* root = LoggingList::make("pack", &log);
  os::Ref<UINavigationController> nav(UINavigationController::controllerWithRootViewController(root));
  EXPECT_EQ(nav->navigationBar()->frame().size.height, 44);
  UIView* back = root->navigationItem()->leftBarButtonItem()->customView();
  // The custom view sits 16 points in and centred in the 44-point bar.
  EXPECT_EQ(back->frame(), CGRectMake(16, 7, 60, 30));
  window->addSubview(nav->view());
  // The first appearance's slides are allowed to finish before the log is cleared.
  refresh(30);
  log.clear();

  uint64_t start = os::RunLoop::main().refreshCount();
  LoggingList* next = LoggingList::make("puzzle", &log);
  nav->pushViewController(next, true);
  // The leaving list hears willDisappear before the new one loads and appears.
  EXPECT_EQ(log, (std::vector<std::string>{"pack willDisappear", "puzzle didLoad", "puzzle willAppear"}));
  EXPECT_EQ(next->view()->frame().origin.x, 0);  // the model value at once; drawing slides
  EXPECT_EQ(next->view()->presentationFrame().origin.x, 320);
  // Twelve frames end the 0.2 s slide and nine more the 0.35 s one, at start + 12 and start + 21.
  refresh(12);
  EXPECT_EQ(log.back(), "pack slide done at " + std::to_string(start + 12));
  refresh(9);
  EXPECT_EQ(log.back(), "puzzle slide done at " + std::to_string(start + 21));
  EXPECT_EQ(root->view()->superview(), nullptr);  // covered, it left
  EXPECT_EQ(nav->navigationBar()->topItem(), next->navigationItem());

  log.clear();
  start = os::RunLoop::main().refreshCount();
  // A pop returns the controller it removed.
  EXPECT_EQ(nav->popViewControllerAnimated(true), next);
  EXPECT_EQ(log, (std::vector<std::string>{"puzzle willDisappear", "pack willAppear"}));
  EXPECT_NE(root->view()->superview(), nullptr);
  refresh(21);
  EXPECT_EQ(log.back(), "pack slide done at " + std::to_string(start + 21));
  EXPECT_EQ(next->view()->superview(), nullptr);
  // With only the root left, a pop returns null.
  EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr);  // the root stays
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  // Leaving the window is a disappearance too.
  log.clear();
  // Taking the controller's view out of the window sends willDisappear.
  nav->view()->removeFromSuperview();
  EXPECT_EQ(log, std::vector<std::string>{"pack willDisappear"});
  refresh(30);
}

}  // namespace
