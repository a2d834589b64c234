/*
 * Writes puzzles a job found to a pool file, one line of six space-separated fields each, and
 * reads pool files back into one list without repeated texts.
 */
#include "Pool.h"

#include <fstream>
#include <sstream>
#include <unordered_set>

namespace puzzlegen {

bool appendPool(const std::string& path, const std::vector<Found>& found) {
  // Opened for appending, so each call adds after the lines already in the file.
  std::ofstream out(path, std::ios::app);
  if (!out) return false;
  for (const Found& f : found) {
    out << f.text << ' ' << f.depth << ' ' << f.setSize << ' ' << f.pieces << ' ' << f.walls << ' ' << f.job << '\n';
  }
  return static_cast<bool>(out);
}

bool readPools(const std::vector<std::string>& paths, std::vector<Found>& out) {
  std::unordered_set<std::string> seen;
  // Texts already in `out` count as seen, so a pool cannot add them twice.
  for (const Found& f : out) seen.insert(f.text);
  for (const std::string& path : paths) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      Found f;
      // A line whose six fields do not all parse is skipped without failing the read.
      if (!(fields >> f.text >> f.depth >> f.setSize >> f.pieces >> f.walls >> f.job)) continue;
      if (f.text.size() != static_cast<size_t>(puzzles::kCells)) continue;
      if (seen.insert(f.text).second) out.push_back(std::move(f));
    }
  }
  return true;
}

}  // namespace puzzlegen
