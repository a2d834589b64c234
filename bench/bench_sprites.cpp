// 2,000 moving sprites in one sprite batch node, drawn headless into a 640 x 1136 pixel surface (the default
// phone: 320 x 568 points at scale 2), each a 32 x 32 pixel frame of one 256 x 256 sheet. Every frame moves
// every sprite (bouncing off the window's edges), then the batch node is visited: it rewrites the quads of the
// sprites that moved into its atlas and draws them with one call.
//
// The frame is taken apart: moving the sprites alone; moving plus recomputing the quads (the engine's own work,
// no GL); moving plus the whole visit with its GL calls, not waiting for the drawing; the whole frame with a clear
// and glFinish. Baselines in the same run: the same corners computed by a plain loop, and the same picture drawn
// from that loop with one upload and one draw call.

#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/BenchStart.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCSpriteBatchNode.h"
#include "engine/graphics/CCSpriteFrame.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/graphics/CCTextureAtlas.h"
#include "os/display/GLContext.h"
#include "os/foundation/Heap.h"
#include "os/foundation/Object.h"

namespace {

constexpr int kSprites = 2000;
constexpr int kWidth = 640, kHeight = 1136;  // pixels
constexpr double kScale = 2;
constexpr int kSide = 32;  // pixels

struct Mover {
  CGPoint position;  // points
  CGPoint velocity;  // points per frame
};

struct Scene {
  std::unique_ptr<os::GLContext> gl;
  os::Ref<CCTexture2D> sheet;
  os::Ref<CCSpriteBatchNode> batch;
  std::vector<CCSprite*> sprites;  // held by the batch node
  std::vector<Mover> movers;
  // The plain baseline's own quads and buffers.
  std::vector<ccV3F_C4B_T2F_Quad> quads;
  std::vector<GLushort> indices;
  GLuint buffers[2] = {0, 0};
};

uint32_t nextRandom(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

Scene* makeScene() {
  auto* s = new Scene();
  s->gl = os::GLContext::createHeadless(kWidth, kHeight);
  if (!s->gl) return s;
  os::AutoreleasePool pool;
  CCDirector::sharedDirector()->reshapeProjection(CGSizeMake(kWidth / kScale, kHeight / kScale));
  CCDirector::sharedDirector()->setContentScaleFactor(kScale);

  // A sheet of 8 x 8 frames, each its own colour.
  std::vector<uint8_t> rgba(256 * 256 * 4);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      uint8_t* p = &rgba[(y * 256 + x) * 4];
      p[0] = static_cast<uint8_t>(x / 32 * 36);
      p[1] = static_cast<uint8_t>(y / 32 * 36);
      p[2] = 200;
      p[3] = 255;
    }
  }
  s->sheet = os::create<CCTexture2D>([&](CCTexture2D* t) {
    return t->initWithData(rgba.data(), kCCTexture2DPixelFormat_RGBA8888, 256, 256, CGSizeMake(256, 256));
  });
  s->batch = CCSpriteBatchNode::batchNodeWithTexture(s->sheet, kSprites);

  uint32_t seed = 12345;
  const double w = kWidth / kScale, h = kHeight / kScale;
  for (int i = 0; i < kSprites; ++i) {
    const double fx = (i % 8) * 16.0, fy = (i / 8 % 8) * 16.0;  // frame rectangle in points
    CCSprite* sprite = CCSprite::spriteWithTexture(s->sheet, CGRectMake(fx, fy, 16, 16));
    Mover m;
    m.position = CGPointMake(nextRandom(seed) % static_cast<uint32_t>(w), nextRandom(seed) % static_cast<uint32_t>(h));
    m.velocity = CGPointMake((static_cast<int>(nextRandom(seed) % 9) - 4) * 0.5,
                             (static_cast<int>(nextRandom(seed) % 9) - 4) * 0.5);
    sprite->setPosition(m.position);
    s->batch->addChild(sprite, static_cast<int64_t>(nextRandom(seed) % 4));
    s->sprites.push_back(sprite);
    s->movers.push_back(m);
  }

  s->quads.resize(kSprites);
  s->indices.resize(kSprites * 6);
  for (int i = 0; i < kSprites; ++i) {
    const GLushort b = static_cast<GLushort>(i * 4);
    const GLushort quad[6] = {b,
                              static_cast<GLushort>(b + 1),
                              static_cast<GLushort>(b + 2),
                              static_cast<GLushort>(b + 3),
                              static_cast<GLushort>(b + 2),
                              static_cast<GLushort>(b + 1)};
    std::copy(quad, quad + 6, &s->indices[i * 6]);
    // Colours and texture coordinates as the sprites have them; corners come from the loop.
    s->quads[i] = s->sprites[i]->quad();
  }
  glGenBuffers(2, s->buffers);
  glBindBuffer(GL_ARRAY_BUFFER, s->buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, sizeof(ccV3F_C4B_T2F_Quad) * kSprites, s->quads.data(), GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s->buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(GLushort) * s->indices.size(), s->indices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  return s;
}

Scene& scene() {
  static Scene* s = makeScene();
  return *s;
}

bool ready(benchmark::State& state) {
  if (scene().gl) return true;
  state.SkipWithError("no headless GL");
  return false;
}

// One frame of motion: each mover steps and bounces off the window's edges.
void step(Mover& m) {
  const double w = kWidth / kScale, h = kHeight / kScale;
  m.position.x += m.velocity.x;
  m.position.y += m.velocity.y;
  if (m.position.x < 0 || m.position.x > w) m.velocity.x = -m.velocity.x;
  if (m.position.y < 0 || m.position.y > h) m.velocity.y = -m.velocity.y;
}

void moveSprites(Scene& s) {
  for (int i = 0; i < kSprites; ++i) {
    step(s.movers[i]);
    s.sprites[i]->setPosition(s.movers[i].position);
  }
}

// The drawing state the frame sets around a visit.
void beginFrame(bool clear) {
  glViewport(0, 0, kWidth, kHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrthof(0, kWidth, 0, kHeight, -1024, 1024);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnable(GL_TEXTURE_2D);
  if (clear) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
}

void setItems(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * kSprites); }

// ---- The engine

void BM_MoveSprites(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  for (auto _ : state) moveSprites(s);
  setItems(state);
}
BENCHMARK(BM_MoveSprites);

void BM_MoveAndUpdateQuads(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  for (auto _ : state) {
    moveSprites(s);
    s.batch->sortAllChildren();
    s.batch->updateQuads();
  }
  setItems(state);
}
BENCHMARK(BM_MoveAndUpdateQuads);

void BM_MoveAndVisit(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  for (auto _ : state) {
    moveSprites(s);
    beginFrame(false);
    s.batch->visit();
    state.PauseTiming();
    glFinish();
    state.ResumeTiming();
  }
  setItems(state);
}
BENCHMARK(BM_MoveAndVisit)->UseRealTime();

void BM_WholeFrame(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  for (auto _ : state) {
    moveSprites(s);
    beginFrame(true);
    s.batch->visit();
    glFinish();
  }
  setItems(state);
  state.SetLabel(s.gl->renderer());
}
BENCHMARK(BM_WholeFrame)->UseRealTime();

void BM_StillFrame(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  for (auto _ : state) {
    beginFrame(true);
    s.batch->visit();
    glFinish();
  }
  setItems(state);
}
BENCHMARK(BM_StillFrame)->UseRealTime();

// ---- Baselines: the same sprites by hand

// Corners of an unrotated, unscaled sprite centred on its position, in pixels.
void plainQuads(Scene& s) {
  const float half = kSide / 2.0f;
  for (int i = 0; i < kSprites; ++i) {
    Mover& m = s.movers[i];
    step(m);
    const float x = static_cast<float>(m.position.x * kScale), y = static_cast<float>(m.position.y * kScale);
    ccV3F_C4B_T2F_Quad& q = s.quads[i];
    q.bl.vertices = ccVertex3F{x - half, y - half, 0};
    q.br.vertices = ccVertex3F{x + half, y - half, 0};
    q.tl.vertices = ccVertex3F{x - half, y + half, 0};
    q.tr.vertices = ccVertex3F{x + half, y + half, 0};
  }
}

void BM_PlainQuads(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  for (auto _ : state) {
    plainQuads(s);
    benchmark::DoNotOptimize(s.quads.data());
  }
  setItems(state);
}
BENCHMARK(BM_PlainQuads);

// The plain frame's GL calls: one upload of every quad and one draw.
void plainDraw(Scene& s) {
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glBindTexture(GL_TEXTURE_2D, s.sheet->name());
  glBindBuffer(GL_ARRAY_BUFFER, s.buffers[0]);
  glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(ccV3F_C4B_T2F_Quad) * kSprites, s.quads.data());
  glVertexPointer(3, GL_FLOAT, 24, reinterpret_cast<const void*>(0));
  glColorPointer(4, GL_UNSIGNED_BYTE, 24, reinterpret_cast<const void*>(12));
  glTexCoordPointer(2, GL_FLOAT, 24, reinterpret_cast<const void*>(16));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.buffers[1]);
  glDrawElements(GL_TRIANGLES, kSprites * 6, GL_UNSIGNED_SHORT, nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void BM_PlainQuadsAndDraw(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  for (auto _ : state) {
    plainQuads(s);
    beginFrame(false);
    plainDraw(s);
    state.PauseTiming();
    glFinish();
    state.ResumeTiming();
  }
  setItems(state);
}
BENCHMARK(BM_PlainQuadsAndDraw)->UseRealTime();

void BM_PlainWholeFrame(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  for (auto _ : state) {
    plainQuads(s);
    beginFrame(true);
    plainDraw(s);
    glFinish();
  }
  setItems(state);
}
BENCHMARK(BM_PlainWholeFrame)->UseRealTime();

}  // namespace

// The game's process keeps freed heap (main()); so does this one, unless VARDLE_BENCH_DEFAULT_HEAP is set, which
// shows the frames with the C library's defaults.
int main(int argc, char** argv) {
  setBenchEnvironment();
  if (!std::getenv("VARDLE_BENCH_DEFAULT_HEAP")) os::keepFreedHeap();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
