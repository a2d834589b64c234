#pragma once
// Choosing the shipped puzzles from the search pool and writing the game's resources.

#include <cstdint>
#include <string>
#include <vector>

namespace puzzlegen {

// Reads `resources`/puzzles.db when present and keeps every shipped puzzle where it is; fills each pack up to its
// planned size from the pools (graded by minimum moves), checks every puzzle again and writes the resources.
// `threads` settle pool entries side by side; the result does not depend on their number.
bool buildCatalogue(const std::string& resources, const std::vector<std::string>& pools, uint64_t seed,
                    unsigned threads);

}  // namespace puzzlegen
