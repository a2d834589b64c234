// Grid effects. The update alone of three effects as a scene transition or a game screen would run them: the page
// turn at 12 x 16 cells, turn-off tiles at 6 x 12 (the tile transitions' grid on the default phone) and waves at
// 32 x 48; each reports the allocations it makes per update (goal: none). Then whole frames on the default phone
// (640 x 1136 pixels, headless): a scene drawn directly (the baseline), and the same scene drawn through each of
// those grids (capture into the grid's texture, then the mesh).

#include <benchmark/benchmark.h>
#include <GLES/gl.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "bench/BenchStart.h"
#include "bench/CountingNew.h"
#include "engine/CCDirector.h"
#include "engine/CCLayer.h"
#include "engine/CCScene.h"
#include "engine/effects/CCActionGrid3D.h"
#include "engine/effects/CCActionTiledGrid.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "os/display/GLContext.h"

namespace {

constexpr int kWidth = 640, kHeight = 1136;

// The default phone's window on a headless surface, the director's default (3-D) projection.
class Engine {
 public:
  Engine() {
    gl = os::GLContext::createHeadless(kWidth, kHeight);
    if (!gl) std::abort();
    CCDirector* director = CCDirector::sharedDirector();
    director->reshapeProjection(CGSizeMake(320, 568));
    director->setContentScaleFactor(2);
    director->setAlphaBlending(true);
    scene = CCScene::node();
    picture = CCLayer::node();
    // A picture of a few dozen layers, like a menu screen.
    picture->addChild(CCLayerColor::layerWithColor(ccc4(120, 80, 40, 255)));
    for (int i = 0; i < 40; ++i) {
      CCLayerColor* piece = CCLayerColor::layerWithColor(ccc4(40 + i * 5, 90, 200 - i * 4, 255), 60, 30);
      piece->setPosition(CGPointMake((i % 5) * 64, (i / 5) * 70));
      picture->addChild(piece);
    }
    scene->addChild(picture);
  }
  ~Engine() {
    picture->setGrid(nullptr);
    pool.drain();
    CCTouchDispatcher::purgeSharedDispatcher();
    CCDirector::purgeSharedDirector();
  }
  // One frame as the director draws it, waited for.
  void frame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_TEXTURE_2D);
    scene->visit();
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();
    glFinish();
  }

  os::AutoreleasePool pool;
  std::unique_ptr<os::GLContext> gl;
  CCScene* scene = nullptr;
  CCLayer* picture = nullptr;
};

CCActionInterval* pageTurn() { return CCPageTurn3D::actionWithSize({12, 16}, 1); }
CCActionInterval* turnOffTiles() { return CCTurnOffTiles::actionWithSize({6, 12}, 1); }
CCActionInterval* waves() { return CCWaves3D::actionWithWaves(5, 40, {32, 48}, 1); }

void updateOnly(benchmark::State& state, CCActionInterval* (*make)()) {
  Engine engine;
  CCActionInterval* effect = make();
  effect->startWithTarget(engine.picture);
  float t = 0;
  const uint64_t before = allocations.load();
  uint64_t updates = 0;
  for (auto _ : state) {
    effect->update(t);
    t = t >= 1 ? 0 : t + 0.01f;
    ++updates;
  }
  state.counters["allocations per update"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(updates ? updates : 1);
}

void BM_UpdatePageTurn12x16(benchmark::State& state) { updateOnly(state, pageTurn); }
void BM_UpdateTurnOffTiles6x12(benchmark::State& state) { updateOnly(state, turnOffTiles); }
void BM_UpdateWaves32x48(benchmark::State& state) { updateOnly(state, waves); }

void BM_FrameDirect(benchmark::State& state) {
  Engine engine;
  for (auto _ : state) engine.frame();
}

void frameThroughGrid(benchmark::State& state, CCActionInterval* (*make)()) {
  Engine engine;
  CCActionInterval* effect = make();
  effect->startWithTarget(engine.picture);
  effect->update(0.5f);
  for (auto _ : state) engine.frame();
}

void BM_FramePageTurn12x16(benchmark::State& state) { frameThroughGrid(state, pageTurn); }
void BM_FrameTurnOffTiles6x12(benchmark::State& state) { frameThroughGrid(state, turnOffTiles); }
void BM_FrameWaves32x48(benchmark::State& state) { frameThroughGrid(state, waves); }

}  // namespace

BENCHMARK(BM_UpdatePageTurn12x16);
BENCHMARK(BM_UpdateTurnOffTiles6x12);
BENCHMARK(BM_UpdateWaves32x48);
BENCHMARK(BM_FrameDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePageTurn12x16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameTurnOffTiles6x12)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWaves32x48)->Unit(benchmark::kMicrosecond);

VARDLE_BENCHMARK_MAIN()
