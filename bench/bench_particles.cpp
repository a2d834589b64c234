// One step of 10,000 live particles (update: age, move, colour, size, spin, and the renderer's write of each
// particle), against a plain loop that moves 10,000 positions by a velocity in the same run. Cases: a quad system
// in gravity mode with rotated quads (its step includes the upload of its vertex buffer), the same in radius mode,
// a point system, and a particle batch node of 10 quad systems of 1,000 (their steps write into the node's atlas).
// Every system is full and its particles live far longer than the run, so each step births and kills nothing.
// The allocations counter counts operator new calls per step (the goal is none).

#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "bench/BenchStart.h"
#include "bench/CountingNew.h"
#include "engine/effects/CCParticleBatchNode.h"
#include "engine/effects/CCParticleSystemPoint.h"
#include "engine/effects/CCParticleSystemQuad.h"
#include "engine/graphics/CCTexture2D.h"
#include "os/display/GLContext.h"
#include "os/foundation/Object.h"

namespace {

constexpr int kParticles = 10000;
constexpr float kStep = 1.0f / 60;

os::GLContext* gl() {
  static std::unique_ptr<os::GLContext> context = [] {
    return os::GLContext::createHeadless(32, 32);
  }();
  return context.get();
}

CCTexture2D* whiteTexture() {
  static os::Ref<CCTexture2D> texture = [] {
    std::vector<uint8_t> rgba(16 * 16 * 4, 255);
    return os::Ref<CCTexture2D>(os::create<CCTexture2D>([&](CCTexture2D* t) {
      return t->initWithData(rgba.data(), kCCTexture2DPixelFormat_RGBA8888, 16, 16, CGSizeMake(16, 16));
    }));
  }();
  return texture;
}

// A full system whose particles spin and move for the whole run.
template <class T>
T* filled(uint64_t capacity, int64_t mode, bool spin) {
  T* s = os::createOwned<T>([&](T* t) { return t->initWithTotalParticles(capacity); });
  s->setTexture(whiteTexture());
  s->setEmitterMode(mode);
  if (mode == kCCParticleModeGravity) {
    s->setGravity(CGPointMake(0, -10));
    s->setSpeed(50);
    s->setSpeedVar(20);
    s->setRadialAccel(5);
    s->setTangentialAccel(5);
  } else {
    s->setStartRadius(100);
    s->setStartRadiusVar(50);
    s->setEndRadius(10);
    s->setRotatePerSecond(90);
  }
  s->setAngleVar(180);
  s->setLife(1e6f);
  s->setStartSize(8);
  s->setEndSize(4);
  s->setStartColor(ccc4f(1, 0.5f, 0.2f, 1));
  s->setEndColor(ccc4f(0, 0, 0, 0));
  if (spin) s->setEndSpin(720);
  s->setEmissionRate(1e9f);
  s->setDuration(kCCParticleDurationInfinity);
  s->update(kStep);
  return s;
}

void report(benchmark::State& state, uint64_t allocationsBefore) {
  state.counters["allocs_per_step"] = benchmark::Counter(
      static_cast<double>(allocations.load() - allocationsBefore) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations() * kParticles);
}

void BM_PlainMove10000(benchmark::State& state) {
  struct P {
    double x, y, vx, vy;
  };
  std::vector<P> points(kParticles);
  for (int i = 0; i < kParticles; ++i) points[i] = {double(i), double(i), 1.0 + i % 7, -1.0 - i % 5};
  const uint64_t before = allocations.load();
  for (auto _ : state) {
    for (P& p : points) {
      p.x += p.vx * kStep;
      p.y += p.vy * kStep;
    }
    benchmark::DoNotOptimize(points.data());
    benchmark::ClobberMemory();
  }
  report(state, before);
}
BENCHMARK(BM_PlainMove10000);

template <class T>
void stepOne(benchmark::State& state, int64_t mode, bool spin) {
  if (!gl()) {
    state.SkipWithError("no headless GL");
    return;
  }
  os::AutoreleasePool pool;
  T* s = filled<T>(kParticles, mode, spin);
  if (s->particleCount() != kParticles) state.SkipWithError("not full");
  const uint64_t before = allocations.load();
  for (auto _ : state) s->update(kStep);
  report(state, before);
  s->unscheduleUpdate();
  s->release();
}

void BM_QuadsGravityRotated(benchmark::State& state) {
  stepOne<CCParticleSystemQuad>(state, kCCParticleModeGravity, true);
}
BENCHMARK(BM_QuadsGravityRotated);

void BM_QuadsRadius(benchmark::State& state) { stepOne<CCParticleSystemQuad>(state, kCCParticleModeRadius, false); }
BENCHMARK(BM_QuadsRadius);

void BM_PointsGravity(benchmark::State& state) {
  stepOne<CCParticleSystemPoint>(state, kCCParticleModeGravity, false);
}
BENCHMARK(BM_PointsGravity);

void BM_BatchNode10x1000(benchmark::State& state) {
  if (!gl()) {
    state.SkipWithError("no headless GL");
    return;
  }
  os::AutoreleasePool pool;
  CCParticleBatchNode* batch = os::createOwned<CCParticleBatchNode>(
      [](CCParticleBatchNode* b) { return b->initWithTexture(whiteTexture(), kParticles, true, false); });
  std::vector<CCParticleSystemQuad*> systems;
  for (int i = 0; i < 10; ++i) {
    CCParticleSystemQuad* s = filled<CCParticleSystemQuad>(1000, kCCParticleModeGravity, true);
    batch->addChild(s, 0, 0);
    s->release();
    systems.push_back(s);
  }
  const uint64_t before = allocations.load();
  for (auto _ : state) {
    for (CCParticleSystemQuad* s : systems) s->update(kStep);
  }
  report(state, before);
  for (CCParticleSystemQuad* s : systems) s->unscheduleUpdate();
  batch->release();
}
BENCHMARK(BM_BatchNode10x1000);

}  // namespace

VARDLE_BENCHMARK_MAIN()
