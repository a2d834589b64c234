// Tile maps: loading a 256 x 256 orthogonal map whose one layer is zlib-compressed base64 and holds a tile in every
// cell (parse, decode, inflate, then 65,536 quads written through the layer's reused sprite), against the base64
// decode and inflate of the same layer data alone; and setting a GID into the one empty cell in the middle of an
// otherwise full 256 x 256 layer (its quad inserted among 65,535 others), the cell emptied again outside the timing.
//
// Headless GL (the atlas keeps its quads in GL buffers); the tile-set image is written into a temporary bundle.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/CCDirector.h"
#include "engine/effects/CCTMXTiledMap.h"
#include "engine/graphics/CCTextureCache.h"
#include "engine/support/ZipUtils.h"
#include "engine/support/base64.h"
#include "os/GLContext.h"
#include "os/Object.h"
#include "os/Paths.h"

namespace {

constexpr int kSide = 256;

std::string base64(const std::vector<uint8_t>& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= bytes[i + 2];
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
  }
  return out;
}

struct Fixture {
  std::unique_ptr<os::GLContext> gl;
  std::filesystem::path bundle;
  std::string layerData;  // base64 of the zlib stream
  std::string fullMap;    // every cell a tile
  std::string holeMap;    // the middle cell empty

  static std::string mapWith(const std::vector<uint32_t>& gids, std::string* data) {
    std::vector<uint8_t> bytes;
    for (uint32_t g : gids) {
      bytes.insert(bytes.end(), {static_cast<uint8_t>(g), static_cast<uint8_t>(g >> 8),
                                 static_cast<uint8_t>(g >> 16), static_cast<uint8_t>(g >> 24)});
    }
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> packed(length);
    compress2(packed.data(), &length, bytes.data(), static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION);
    packed.resize(length);
    const std::string text = base64(packed);
    if (data) *data = text;
    const std::string side = std::to_string(kSide);
    return "<?xml version=\"1.0\"?><map orientation=\"orthogonal\" width=\"" + side + "\" height=\"" + side +
           "\" tilewidth=\"8\" tileheight=\"8\"><tileset name=\"t\" firstgid=\"1\" tilewidth=\"8\" "
           "tileheight=\"8\"><image source=\"tiles.png\"/></tileset><layer name=\"ground\" width=\"" + side +
           "\" height=\"" + side + "\"><data encoding=\"base64\" compression=\"zlib\">" + text +
           "</data></layer></map>";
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
    fullMap = mapWith(gids, &layerData);
    gids[kSide / 2 * kSide + kSide / 2] = 0;
    holeMap = mapWith(gids, nullptr);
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

BENCHMARK_MAIN();
