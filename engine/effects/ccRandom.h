#pragma once
// The grid effects' own random number generator: one process-wide sequence with the interface of the C library's
// rand and srand. It is kept apart from random()/srandom(), which the particle systems and the game use, so that
// seeding the tile effects leaves their numbers alone (and the other way round). Main thread only, like its users.

#include <cstdint>

// The largest value ccRand answers.
inline constexpr int32_t kCCRandMax = 0x7fffffff;

// The next number of the sequence, from 0 to kCCRandMax.
int32_t ccRand();
// Starts the sequence again from the seed; the same seed gives the same numbers. Before any call the sequence
// runs as if seeded with 1.
void ccSrand(uint32_t seed);

// A shaking effect's offset: a whole number from -range to range - 1 (ccRand() mod 2·range, less range). A range of
// 0 or below shakes nothing and draws no number.
float ccRandomShake(int32_t range);
