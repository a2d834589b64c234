#pragma once
// One search job of the generator: a hill climb over boards, where a board is judged by its whole set of
// reachable positions and the puzzle it yields is the position of that set farthest from any solved one.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "PuzzleSearch.h"

namespace puzzlegen {

// A puzzle found by a job: the farthest position of its set (the smallest solver text among the farthest ones,
// so that one set always yields one puzzle) and its minimum number of moves.
struct Found {
  std::string text;
  int depth = 0;
  uint32_t setSize = 0;
  int pieces = 0;  // blocks besides the key block, fixed cells included
  int walls = 0;   // fixed one-cell blocks
  uint64_t job = 0;  // the search job that found it
};

struct ClimbSettings {
  int maxEvaluations = 3000;  // sets explored per job
  int patience = 500;         // proposals without a new best before the job ends
  size_t setLimit = 400000;   // larger sets are skipped
};

// Deterministic for a given seed: the same seed always gives the same list.
class Climber {
 public:
  Climber(uint64_t seed, const ClimbSettings& settings);
  std::vector<Found> run();
  int evaluations() const { return evaluations_; }

 private:
  struct Eval {
    bool ok = false;
    int depth = -1;
    uint32_t setSize = 0;
    std::string puzzle;
  };

  uint64_t next();
  uint64_t below(uint64_t n) { return n ? next() % n : 0; }
  bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < p; }

  // Judges a board (counted as one evaluation); explore() does the work, for the memo and for sampleSet.
  Eval evaluate(const std::string& text);
  Eval explore(const std::string& text);
  Eval prune(Eval current);
  std::string randomBoard();
  bool addRandomPiece(std::string& text, bool wall);
  bool mutate(std::string& text);
  std::vector<std::string> sampleSet(const std::string& puzzle);
  void record(const Eval& e);

  uint64_t state_;
  ClimbSettings settings_;
  int maxWalls_ = 0;
  int evaluations_ = 0;
  puzzles::ClusterSearch search_;
  std::string explored_;  // the board the search last started from
  std::unordered_map<std::string, Eval> verdicts_;
  std::vector<std::string> bases_;
  std::vector<int> added_;  // cells of the block the last mutation brought in
  std::vector<Found> found_;
  std::unordered_set<std::string> seen_;
};

// Splits one seed into independent seeds for numbered jobs.
uint64_t jobSeed(uint64_t seed, uint64_t job);

}  // namespace puzzlegen
