// One refresh of a scrolling list of the view layer: 800 custom-drawn rows in a navigation controller, drawn over
// an engine frame into an off-screen surface of the small phone's retina pixels, against the same frame with no
// overlay. The list moves 7 points a frame, so a new row comes into view every few frames and is painted once.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <GLES/gl.h>

#include "bench/BenchStart.h"
#include "os/display/GLContext.h"
#include "os/foundation/Object.h"
#include "os/ui/UIViewController.h"
#include "os/ui/UIWindow.h"

namespace {

// The window is 320 x 568 points, so these pixel sizes are twice that; the headless context and
// each overlay draw use them.
constexpr int32_t kPixelWidth = 640, kPixelHeight = 1136;
// Counts every call of BenchCell::drawContentView in the process; BM_ScrollingListFrame reports
// the difference over its iterations.
uint64_t paints = 0;

class BenchCell : public UIFastTableViewCell {
 public:
  int64_t number = 0;
  void drawContentView(os::Canvas& canvas, CGRect rect) override {
    ++paints;
    canvas.setFillColor(0.18, 0.22, 0.3);
    canvas.fillRect(rect);
    canvas.setFillColor(0.9, 0.7, 0.2);
    canvas.fillRect(CGRectMake(8, 4, 38, 38));
    drawText(canvas, "Puzzle " + std::to_string(number + 1), CGPointMake(60, 12), UIFont::boldSystemFontOfSize(16),
             UIColor::whiteColor());
  }
};

// 800 rows of 46 points each; at 7 points a frame, a fresh row enters the view about every 46 / 7
// ≈ 6.6 frames.
class BenchList : public UITableViewController {
 public:
  void viewDidLoad() override { tableView()->setRowHeight(46); }
  int64_t numberOfRowsInSection(UITableView*, int64_t) override { return 800; }
  // Cells are reused under "PuzzleCell"; setNeedsDisplay marks a reused cell to be painted again
  // for its new row number.
  UITableViewCell* cellForRowAtIndexPath(UITableView* table, const NSIndexPath& path) override {
    auto* cell = static_cast<BenchCell*>(table->dequeueReusableCellWithIdentifier("PuzzleCell"));
    if (!cell)
      cell = os::create<BenchCell>([](BenchCell* c) { return c->initWithStyle(UITableViewCellStyle::Default, "PuzzleCell"); });
    cell->number = path.row;
    cell->setNeedsDisplay();
    return cell;
  }
};

struct Scene {
  std::unique_ptr<os::GLContext> gl;
  os::Ref<UIWindow> window;
  os::Ref<UINavigationController> navigation;
  BenchList* list = nullptr;
};

// Built once on the first call and shared by both benchmarks. If the GL context cannot be made, gl
// stays empty and each benchmark skips.
Scene& scene() {
  static Scene* s = [] {
    auto* s = new Scene();
    s->gl = os::GLContext::createHeadless(kPixelWidth, kPixelHeight);
    s->window = UIWindow::windowWithFrame(CGRectMake(0, 0, 320, 568));
    s->window->setGLView(UIView::viewWithFrame(CGRectMake(0, 0, 320, 568)));
    s->window->makeKeyAndVisible();
    s->list = os::create<BenchList>([](BenchList* c) { return c->initWithStyle(UITableViewStyle::Plain); });
    s->navigation = UINavigationController::controllerWithRootViewController(s->list);
    s->window->addSubview(s->navigation->view());
    return s;
  }();
  return *s;
}

// Stands in for the engine's drawing under the overlay: only a clear of the colour buffer.
void engineFrame() {
  glClearColor(0.1f, 0.2f, 0.4f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

void BM_ScrollingListFrame(benchmark::State& state) {
  Scene& s = scene();
  if (!s.gl) return state.SkipWithError("no GL context");
  UITableView* table = s.list->tableView();
  uint64_t paintsBefore = paints;
  for (auto _ : state) {
    // Scoped to one frame, so objects released during the frame do not pile up across iterations.
    os::AutoreleasePool pool;
    CGPoint offset = table->contentOffset();
    offset.y += 7;
    // Past the end the list jumps back to the top, so new rows keep coming into view however many
    // iterations run.
    if (offset.y > table->maximumContentOffset().y) offset.y = 0;
    table->setContentOffset(offset);
    engineFrame();
    s.window->drawOverEngineFrame(kPixelWidth, kPixelHeight);
    // Waits for the drawing to finish so that it is counted in this iteration's time.
    glFinish();
  }
  // For example, 1,000 frames that paint 152 rows report 0.152, close to the 7 / 46 expected.
  state.counters["paints_per_frame"] =
      static_cast<double>(paints - paintsBefore) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_ScrollingListFrame);

void BM_FrameWithoutOverlay(benchmark::State& state) {
  Scene& s = scene();
  if (!s.gl) return state.SkipWithError("no GL context");
  for (auto _ : state) {
    engineFrame();
    glFinish();
  }
}
BENCHMARK(BM_FrameWithoutOverlay);

}  // namespace

VARDLE_BENCHMARK_MAIN()
