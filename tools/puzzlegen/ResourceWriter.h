#pragma once
// Reads and writes the game's puzzle resources: "puzzles.db", the minimum-move files and the pack lists.

#include <string>
#include <vector>

namespace puzzlegen {

struct ShippedPuzzle {
  std::string text;  // solver text, key block on row 2, exit on the right
  int minMoves = 0;
  int type = 0;      // symmetry type of a daily puzzle (0, 1, 4 or 5); 0 for the others
};

struct ShippedPack {
  std::string name;
  std::vector<ShippedPuzzle> puzzles;
};

struct SubPackRange {
  std::string name;
  int start = 0;
  int end = 0;
};

struct Catalogue {
  std::vector<ShippedPack> packs;  // packs 0-5
  ShippedPack daily;               // daily pack 0
};

// The sub-packs that tile a pack of `count` puzzles.
std::vector<SubPackRange> subPacksFor(int pack, int count);
std::vector<SubPackRange> dailySubPacksFor(int count);

// Reads a shipped "puzzles.db"; false (and an empty catalogue) when there is none or it cannot be read.
bool readCatalogue(const std::string& dbPath, Catalogue& out);

// Writes puzzles.db, minmoves000.dat to minmoves005.dat, daily-minmoves000.dat, subpacks.plist and
// daily-subpacks.plist into the folder.
bool writeResources(const std::string& dir, const Catalogue& catalogue);

}  // namespace puzzlegen
