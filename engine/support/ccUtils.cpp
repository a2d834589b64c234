/*
 * Rounds x up to a power of two by filling every bit below its highest set bit.
 */
#include "engine/support/ccUtils.h"

uint64_t ccNextPowerOfTwo(uint64_t x) {
  // Subtracting first keeps exact powers: 8 becomes 7, fills to 7, returns 8.
  x = x - 1;
  x = x | (x >> 1);
  x = x | (x >> 2);
  x = x | (x >> 4);
  x = x | (x >> 8);
  x = x | (x >> 16);
  return x + 1;
}
