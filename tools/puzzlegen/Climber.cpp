#include "Climber.h"

#include <algorithm>

namespace puzzlegen {

using puzzles::kCells;
using puzzles::kKeyRow;
using puzzles::kSide;

namespace {

uint64_t splitmix(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The cells of every piece of a text (walls included, key excluded), in top-left order.
struct PieceCells {
  std::vector<int> cells;
  char ch;
};

std::vector<PieceCells> piecesOf(const std::string& text, bool withKey) {
  std::string work = text;
  std::vector<PieceCells> out;
  for (int c = 0; c < kCells; ++c) {
    char ch = work[c];
    if (ch == '.') continue;
    int length = puzzles::lengthOfChar(ch);
    bool horizontal = puzzles::isHorizontalChar(ch);
    PieceCells p{{}, ch};
    for (int k = 0; k < length; ++k) {
      int cell = c + (horizontal ? k : k * kSide);
      p.cells.push_back(cell);
      work[cell] = '.';
    }
    if (ch != 'X' || withKey) out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

uint64_t jobSeed(uint64_t seed, uint64_t job) {
  uint64_t x = seed * 0x100000001b3ULL ^ (job + 1) * 0x9e3779b97f4a7c15ULL;
  splitmix(x);
  return splitmix(x);
}

Climber::Climber(uint64_t seed, const ClimbSettings& settings) : state_(seed), settings_(settings) {}

uint64_t Climber::next() { return splitmix(state_); }

Climber::Eval Climber::evaluate(const std::string& text) {
  ++evaluations_;
  // A climb proposes many boards again (the same block taken away while pruning, the same mutation of the same
  // board); a board's verdict depends on its text alone, so each is explored once a job.
  auto known = verdicts_.find(text);
  if (known != verdicts_.end()) return known->second;
  Eval e = explore(text);
  verdicts_.emplace(text, e);
  return e;
}

Climber::Eval Climber::explore(const std::string& text) {
  Eval e;
  explored_ = text;
  auto pos = puzzles::positionFromText(text);
  if (!pos || pos->layout.pieces[pos->layout.keyIndex].line != kKeyRow) return e;
  puzzles::ClusterResult r = search_.explore(pos->layout, pos->state, settings_.setLimit);
  if (!r.complete || r.depth < 1) return e;
  e.ok = true;
  e.depth = r.depth;
  e.setSize = static_cast<uint32_t>(r.size);
  std::string best;
  for (puzzles::State s : r.farthest) {
    std::string t = pos->layout.text(s);
    if (best.empty() || t < best) best = std::move(t);
  }
  e.puzzle = std::move(best);
  return e;
}

// Takes away blocks that do not matter: a block whose removal leaves a set at least as deep goes, and the
// puzzle becomes the farthest position of the set without it. What is left is a puzzle in which taking away any
// one block makes the set, and with it the puzzle, shorter.
Climber::Eval Climber::prune(Eval current) {
  bool changed = true;
  while (changed) {
    changed = false;
    std::vector<PieceCells> pieces = piecesOf(current.puzzle, false);
    for (size_t i = pieces.size(); i > 1; --i) std::swap(pieces[i - 1], pieces[below(i)]);
    for (const PieceCells& p : pieces) {
      std::string without = current.puzzle;
      for (int cell : p.cells) without[cell] = '.';
      Eval e = evaluate(without);
      if (e.ok && e.depth >= current.depth) {
        current = std::move(e);
        changed = true;
        break;
      }
    }
  }
  return current;
}

bool Climber::addRandomPiece(std::string& text, bool wall) {
  added_.clear();
  if (wall) {
    std::vector<int> free;
    for (int c = 0; c < kCells; ++c)
      if (text[c] == '.') free.push_back(c);
    if (free.empty()) return false;
    int cell = free[below(free.size())];
    text[cell] = '#';
    added_.push_back(cell);
    return true;
  }
  const bool horizontal = chance(0.45);
  const int length = chance(0.25) ? 3 : 2;
  const char ch = horizontal ? (length == 2 ? '2' : '3') : (length == 2 ? 'B' : 'C');
  std::vector<int> starts;
  for (int line = 0; line < kSide; ++line) {
    for (int p = 0; p + length <= kSide; ++p) {
      bool free = true;
      for (int k = 0; k < length && free; ++k) {
        int cell = horizontal ? line * kSide + p + k : (p + k) * kSide + line;
        free = text[cell] == '.';
      }
      if (free) starts.push_back(horizontal ? line * kSide + p : p * kSide + line);
    }
  }
  if (starts.empty()) return false;
  int start = starts[below(starts.size())];
  for (int k = 0; k < length; ++k) {
    text[start + (horizontal ? k : k * kSide)] = ch;
    added_.push_back(start + (horizontal ? k : k * kSide));
  }
  return true;
}

std::string Climber::randomBoard() {
  std::string text(kCells, '.');
  int keyX = static_cast<int>(below(4));
  text[kKeyRow * kSide + keyX] = 'X';
  text[kKeyRow * kSide + keyX + 1] = 'X';
  int count = 1 + static_cast<int>(below(11));
  int walls = 0;
  for (int i = 0; i < count; ++i) {
    bool wall = walls < maxWalls_ && chance(0.1);
    if (addRandomPiece(text, wall) && wall) ++walls;
  }
  return text;
}

bool Climber::mutate(std::string& text) {
  added_.clear();
  std::vector<PieceCells> pieces = piecesOf(text, false);
  int walls = static_cast<int>(std::count(text.begin(), text.end(), '#'));
  double r = static_cast<double>(next() >> 11) * 0x1.0p-53;
  if (pieces.empty() || r < 0.30) {
    bool wall = walls < maxWalls_ && chance(0.15);
    return addRandomPiece(text, wall);
  }
  const PieceCells& p = pieces[below(pieces.size())];
  if (r < 0.50) {  // remove
    for (int cell : p.cells) text[cell] = '.';
    added_.clear();
    return true;
  }
  if (r < 0.85) {  // move: away from here, a new block of the same kind somewhere else
    for (int cell : p.cells) text[cell] = '.';
    return addRandomPiece(text, p.ch == '#');
  }
  // lengthen or shorten along the axis
  if (p.ch == '#') return false;
  bool horizontal = puzzles::isHorizontalChar(p.ch);
  int step = horizontal ? 1 : kSide;
  if (p.cells.size() == 3) {
    int drop = chance(0.5) ? p.cells.front() : p.cells.back();
    char shorter = horizontal ? '2' : 'B';
    for (int cell : p.cells) text[cell] = cell == drop ? '.' : shorter;
    return true;
  }
  std::vector<int> options;
  int first = p.cells.front(), last = p.cells.back();
  bool canBefore = horizontal ? first % kSide > 0 : first >= kSide;
  bool canAfter = horizontal ? last % kSide < kSide - 1 : last < kCells - kSide;
  if (canBefore && text[first - step] == '.') options.push_back(first - step);
  if (canAfter && text[last + step] == '.') options.push_back(last + step);
  if (options.empty()) return false;
  char longer = horizontal ? '3' : 'C';
  int extra = options[below(options.size())];
  for (int cell : p.cells) text[cell] = longer;
  text[extra] = longer;
  return true;
}

// A few positions of the set of `puzzle`, in the order a walk from it reaches them: starting points for mutations.
std::vector<std::string> Climber::sampleSet(const std::string& puzzle) {
  std::vector<std::string> out;
  if (explored_ != puzzle) explore(puzzle);  // its verdict came from the table: walk the set again
  const auto& states = search_.states();
  auto pos = puzzles::positionFromText(puzzle);
  if (!pos || states.empty()) return out;
  for (int i = 0; i < 16; ++i) out.push_back(pos->layout.text(states[below(states.size())]));
  return out;
}

void Climber::record(const Eval& e) {
  if (!seen_.insert(e.puzzle).second) return;
  Found f;
  f.text = e.puzzle;
  f.depth = e.depth;
  f.setSize = e.setSize;
  f.walls = static_cast<int>(std::count(e.puzzle.begin(), e.puzzle.end(), '#'));
  f.pieces = static_cast<int>(piecesOf(e.puzzle, false).size());
  found_.push_back(std::move(f));
}

std::vector<Found> Climber::run() {
  maxWalls_ = chance(0.3) ? 1 + static_cast<int>(below(2)) : 0;

  Eval current;
  for (int tries = 0; tries < 50 && !current.ok; ++tries) current = evaluate(randomBoard());
  if (!current.ok) return found_;
  current = prune(current);
  record(current);
  evaluate(current.puzzle);
  bases_ = sampleSet(current.puzzle);

  int best = current.depth;
  int sinceBest = 0;
  while (evaluations_ < settings_.maxEvaluations && sinceBest < settings_.patience) {
    ++sinceBest;
    std::string candidate = (!bases_.empty() && chance(0.3)) ? bases_[below(bases_.size())] : current.puzzle;
    if (!mutate(candidate)) continue;
    const std::vector<int> added = added_;
    Eval e = evaluate(candidate);
    if (!e.ok) continue;
    if (e.depth > best) {
      // A new best: cleaned of every block that does not matter before it is kept.
      e = prune(std::move(e));
      current = std::move(e);
      best = current.depth;
      sinceBest = 0;
      record(current);
      evaluate(current.puzzle);
      bases_ = sampleSet(current.puzzle);
      continue;
    }
    bool accept = e.depth >= current.depth || (e.depth == current.depth - 1 && chance(0.03));
    if (!accept || e.puzzle == current.puzzle) continue;
    std::vector<std::string> bases = sampleSet(candidate);
    if (!added.empty()) {
      // A sideways step that only brought in a block that does not matter goes nowhere.
      std::string without = candidate;
      for (int cell : added) without[cell] = '.';
      Eval w = evaluate(without);
      if (w.ok && w.depth >= e.depth) continue;
    }
    bases_ = std::move(bases);
    current = std::move(e);
    record(current);
  }
  return found_;
}

}  // namespace puzzlegen
