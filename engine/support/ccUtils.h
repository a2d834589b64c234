#pragma once

#include <cstdint>

// The smallest power of two not below x, for x up to 2^32; 0 gives 0.
uint64_t ccNextPowerOfTwo(uint64_t x);
