#pragma once
// The pool file: every puzzle the search jobs found, one line each: solver text, minimum moves, size of its set of
// positions, blocks besides the key block, fixed cells, number of the job that found it. Written by
// "puzzlegen search", read by "puzzlegen build".

#include <string>
#include <vector>

#include "Climber.h"

namespace puzzlegen {

bool appendPool(const std::string& path, const std::vector<Found>& found);
// Reads every given pool file; a text found twice is kept once. False when a file cannot be read.
bool readPools(const std::vector<std::string>& paths, std::vector<Found>& out);

}  // namespace puzzlegen
