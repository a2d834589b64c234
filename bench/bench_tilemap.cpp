// Tile maps: loading a 256 x 256 orthogonal map whose one layer is zlib-compressed base64 and holds a tile in every
// cell (parse, decode, inflate, then 65,536 quads written through the layer's reused sprite), against the base64
// decode and inflate of the same layer data alone; and setting a GID into the one empty cell in the middle of an
// otherwise full 256 x 256 layer (its quad inserted among 65,535 others), the cell emptied again outside the timing.
//
// Headless GL (the atlas keeps its quads in GL buffers); the tile-set image is written into a temporary bundle.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchStart.h"
#include "engine/CCDirector.h"
#include "engine/effects/CCTMXTiledMap.h"
#include "engine/graphics/CCTextureCache.h"
#include "engine/support/ZipUtils.h"
#include "engine/support/base64.h"
#include "os/display/GLContext.h"
#include "os/foundation/Object.h"
#include "os/foundation/Paths.h"
#include "tests/engine/effects/TmxText.h"

namespace {

constexpr int kSide = 256;

struct Fixture {
  std::unique_ptr<os::GLContext> gl;
  std::filesystem::path bundle;
  std::string layerData;  // base64 of the zlib stream
  std::string fullMap;    // every cell a tile
  std::string holeMap;    // the middle cell empty

  static std::string mapWith(const std::vector<uint32_t>& gids) {
    return vardle::test::mapDocument("orthogonal", kSide, kSide, 8, 8,
                                     vardle::test::tilesetElement("tiles.png", 1, 8, 8) +
                                         vardle::test::layerElement("ground", kSide, kSide, gids, "zlib"));
  }

  Fixture() {
    gl = os::GLContext::createHeadless(32, 32);
    bundle = std::filesystem::temp_directory_path() / ("vardle-bench-tilemap-" + std::to_string(getpid()));
    std::filesystem::create_directories(bundle);
    os::PixelImage image;
    image.width = 64;
    image.height = 64;
    image.rgba.assign(64 * 64 * 4, 200);
    os::writePNG((bundle / "tiles.png").string(), image);
    os::setBundleDirectory(bundle.string());

    std::vector<uint32_t> gids(kSide * kSide);
    for (size_t i = 0; i < gids.size(); ++i) gids[i] = static_cast<uint32_t>(i * 7 % 64 + 1);
    fullMap = mapWith(gids);
    layerData = vardle::test::base64(vardle::test::deflated(vardle::test::littleEndian(gids), false));
    gids[kSide / 2 * kSide + kSide / 2] = 0;
    holeMap = mapWith(gids);
  }
  ~Fixture() { std::filesystem::remove_all(bundle); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_InflateLayerDataOnly(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    unsigned char* decoded = nullptr;
    const uint32_t length = base64DecodeAlloc(reinterpret_cast<const unsigned char*>(f.layerData.data()),
                                              static_cast<uint32_t>(f.layerData.size()), &decoded);
    unsigned char* inflated = nullptr;
    const uint32_t size = ccInflateBufferWithSizeHint(decoded, length, &inflated, kSide * kSide * 4);
    if (size != kSide * kSide * 4) state.SkipWithError("inflate");
    benchmark::DoNotOptimize(inflated);
    std::free(decoded);
    std::free(inflated);
  }
}
BENCHMARK(BM_InflateLayerDataOnly)->Unit(benchmark::kMillisecond);

void BM_LoadZlibMap256(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.gl) {
    state.SkipWithError("no headless GL");
    return;
  }
  for (auto _ : state) {
    os::AutoreleasePool pool;
    CCTMXTiledMap* map = CCTMXTiledMap::tiledMapWithXML(f.fullMap, "");
    if (!map || map->layerNamed("ground")->textureAtlas()->totalQuads() != kSide * kSide) {
      state.SkipWithError("map did not load whole");
      return;
    }
  }
}
BENCHMARK(BM_LoadZlibMap256)->Unit(benchmark::kMillisecond);

void BM_SetGidIntoEmptyCellOfFullLayer(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.gl) {
    state.SkipWithError("no headless GL");
    return;
  }
  os::AutoreleasePool pool;
  os::Ref<CCTMXTiledMap> map = CCTMXTiledMap::tiledMapWithXML(f.holeMap, "");
  CCTMXLayer* layer = map ? map->layerNamed("ground") : nullptr;
  if (!layer) {
    state.SkipWithError("map did not load");
    return;
  }
  const CGPoint middle = CGPointMake(kSide / 2, kSide / 2);
  for (auto _ : state) {
    layer->setTileGID(9, middle);
    state.PauseTiming();
    layer->removeTileAt(middle);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SetGidIntoEmptyCellOfFullLayer)->Unit(benchmark::kMicrosecond);

}  // namespace

VARDLE_BENCHMARK_MAIN()
