// libFuzzer target of the tile map reader: every input is read as a TMX document (CCTMXMapInfo::formatWithXML).
// Not part of the CMake build. Build by hand from the repository's top folder with clang, after a normal build
// (the reader's own sources are compiled instrumented; the rest comes from the libraries in build/):
//
//   clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. -o build/fuzz_tmx \
//     tools/fuzz/fuzz_tmx.cpp engine/effects/CCTMXMapInfo.cpp engine/effects/CCTMXLayerInfo.cpp \
//     engine/effects/CCTMXTilesetInfo.cpp engine/effects/CCTMXObjectGroup.cpp engine/support/base64.cpp \
//     engine/support/ZipUtils.cpp build/libvardle_engine.a build/libvardle_os.a \
//     $(pkg-config --libs sqlite3 zlib libplist-2.0 libcrypto egl glesv1_cm libpng libjpeg cairo pangocairo \
//       pangoft2 fontconfig freetype2 openal sndfile libenet expat) -lpthread -ldl
//
// Run (one process), seeded with the documents in tools/fuzz/corpus:
//   mkdir -p /tmp/tmx-corpus && cp tools/fuzz/corpus/* /tmp/tmx-corpus/
//   build/fuzz_tmx -max_total_time=600 -max_len=65536 -rss_limit_mb=2048 /tmp/tmx-corpus

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/effects/CCTMXMapInfo.h"
#include "os/foundation/Log.h"
#include "os/foundation/Object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    os::setLogSink([](const std::string&) {});
    return true;
  }();
  (void)quiet;
  os::AutoreleasePool pool;
  std::string xml(reinterpret_cast<const char*>(data), size);
  CCTMXMapInfo* info = CCTMXMapInfo::formatWithXML(xml, "");
  if (info) {
    // Touch what a map node would read.
    for (const auto& layer : info->layers()) {
      const uint64_t cells = static_cast<uint64_t>(layer->layerSize().width * layer->layerSize().height);
      volatile uint32_t sum = 0;
      for (uint64_t i = 0; i < cells; ++i) sum = sum + layer->tiles()[i];
    }
    for (const auto& set : info->tilesets()) (void)set->rectForGID(set->firstGid() + 7);
  }
  return 0;
}
