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
