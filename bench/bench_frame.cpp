// One frame's CPU cost: the director's drawScene (delta time, scheduler tick, clear, visit, present) for a scene of
// 1,000 nodes driven by the scheduler, through the real GL view on a small headless surface. Baseline: the same
// frame with an empty scene. Also the parts alone: the scheduler tick of 1,000 updates or timers, and the visit.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "bench/BenchStart.h"
#include "engine/CCActionManager.h"
#include "engine/CCDirector.h"
#include "engine/CCScene.h"
#include "engine/CCScheduler.h"
#include "engine/platform/CCDirectorDisplayLink.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "engine/platform/EAGLView.h"
#include "os/display/GLWindow.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Device.h"
#include "os/foundation/RunLoop.h"

namespace {

constexpr int kNodes = 1000;

// A node moved a little by its per-frame update (or by a selector timer), so its transform is rebuilt each frame.
class Mover : public CCNode {
 public:
  void update(float dt) override { step(dt); }
  void step(float dt) {
    CGPoint p = position();
    setPosition(CGPointMake(p.x + dt, p.y > 400 ? 0 : p.y + 1));
  }
};

// The engine set up once per benchmark: fake clock, a 32 x 32 headless window, a display-link director with a
// GL view on it.
class Engine {
 public:
  Engine() {
    os::setMainClock(&clock);
    os::setCurrentDeviceProfile(os::DeviceProfile{"bench", os::UserInterfaceIdiom::Phone, 32, 32, 1, "12.4"});
    window = os::GLWindow::openHeadless(32, 32);
    if (!window) std::abort();
    os::GLWindow::setMain(window.get());
    director = CCDirectorDisplayLink::sharedDirector();
    EAGLView* view = EAGLView::viewWithFrame(CGRectMake(0, 0, 32, 32));
    if (!view) std::abort();
    director->setOpenGLView(view);
    view->layoutSubviews();
  }
  ~Engine() {
    pool.drain();
    director->end();
    CCTouchDispatcher::purgeSharedDispatcher();
    CCDirector::purgeSharedDirector();
    os::RunLoop::main().reset();
    os::GLWindow::setMain(nullptr);
    os::setMainClock(nullptr);
  }

  // A scene of `count` movers, updated per frame (or by a timer each), running after one frame.
  CCScene* run(int count, bool timers) {
    CCScene* scene = CCScene::node();
    for (int i = 0; i < count; ++i) {
      Mover* node = os::create<Mover>();
      node->setPosition(CGPointMake(i % 32, i / 32));
      scene->addChild(node, i % 7);
      if (timers) {
        node->schedule(OS_SELECTOR(Mover, step));
      } else {
        node->scheduleUpdate();
      }
    }
    director->runWithScene(scene);
    frame();
    frame();
    return scene;
  }
  void frame() {
    clock.advance(1.0 / 60);
    director->drawScene();
  }

  os::FakeClock clock{1};
  os::AutoreleasePool pool;
  std::unique_ptr<os::GLWindow> window;
  CCDirector* director = nullptr;
};

void BM_EmptyFrame(benchmark::State& state) {
  Engine engine;
  engine.run(0, false);
  for (auto _ : state) engine.frame();
}
BENCHMARK(BM_EmptyFrame);

void BM_Frame1000NodesUpdates(benchmark::State& state) {
  Engine engine;
  engine.run(kNodes, false);
  for (auto _ : state) engine.frame();
}
BENCHMARK(BM_Frame1000NodesUpdates);

void BM_Frame1000NodesTimers(benchmark::State& state) {
  Engine engine;
  engine.run(kNodes, true);
  for (auto _ : state) engine.frame();
}
BENCHMARK(BM_Frame1000NodesTimers);

void BM_Tick1000Updates(benchmark::State& state) {
  Engine engine;
  engine.run(kNodes, false);
  for (auto _ : state) CCScheduler::sharedScheduler()->tick(1.0f / 60);
}
BENCHMARK(BM_Tick1000Updates);

void BM_Visit1000Nodes(benchmark::State& state) {
  Engine engine;
  CCScene* scene = engine.run(kNodes, false);
  for (auto _ : state) {
    for (os::Object* child : *scene->children()) static_cast<Mover*>(child)->step(1.0f / 60);
    scene->visit();
  }
}
BENCHMARK(BM_Visit1000Nodes);

}  // namespace

VARDLE_BENCHMARK_MAIN()
