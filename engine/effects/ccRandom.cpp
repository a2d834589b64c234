/*
 * A single process-wide std::mt19937, built on first use with seed 1, feeds ccRand. Its 32-bit
 * output is shifted right once to fit the range 0 to kCCRandMax.
 */
#include "engine/effects/ccRandom.h"

#include <random>

namespace {

std::mt19937& generator() {
  static std::mt19937 engine(1);
  return engine;
}

}  // namespace

int32_t ccRand() { return static_cast<int32_t>(generator()() >> 1); }

void ccSrand(uint32_t seed) { generator().seed(seed); }

float ccRandomShake(int32_t range) {
  if (range <= 0) return 0;
  const int64_t span = 2 * static_cast<int64_t>(range);
  // For example, range 3 gives span 6, so ccRand() % 6 falls in 0 to 5 and the result in -3 to 2.
  return static_cast<float>(ccRand() % span - range);
}
