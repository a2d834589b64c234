// libFuzzer target of the particle-list loader: the input is read as a property list (XML or binary); a
// dictionary goes through CCParticleSystemQuad::initWithDictionary (keys, numbers as text, embedded base64 +
// gzip/zlib + PNG/JPEG texture), and a system that loads is stepped a few frames.
//
// Built by hand with clang, not by ./check:
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
//         -DVARDLE_SANITIZE=ON -DVARDLE_FUZZ=ON
//   cmake --build build-fuzz -j6 --target fuzz_particle_loader
//   mkdir -p /tmp/particle-corpus && cp tests/fuzz/particle_seeds/* /tmp/particle-corpus/
//   build-fuzz/fuzz_particle_loader -max_total_time=600 -rss_limit_mb=4096 /tmp/particle-corpus

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engine/effects/CCParticleSystemQuad.h"
#include "engine/graphics/CCTextureCache.h"
#include "os/app/StartEnvironment.h"
#include "os/display/GLContext.h"
#include "os/foundation/Log.h"
#include "os/foundation/Object.h"
#include "os/foundation/PropertyList.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  os::setStartEnvironment(true);  // before the fuzzer starts any thread
  static std::unique_ptr<os::GLContext> gl = os::GLContext::createHeadless(16, 16);
  os::setLogSink([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  os::AutoreleasePool pool;
  os::Value root = os::propertyListFromBytes(data, size);
  if (root.isDictionary()) {
    CCParticleSystemQuad* system =
        os::create<CCParticleSystemQuad>([&](CCParticleSystemQuad* s) { return s->initWithDictionary(root); });
    if (system) {
      for (int i = 0; i < 3; ++i) system->update(1.0f / 60);
      system->unscheduleUpdate();
    }
  }
  pool.drain();
  CCTextureCache::purgeSharedTextureCache();
  return 0;
}
