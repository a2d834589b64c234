#include "Classes/Game/BasicSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "os/Assert.h"
#include "os/Log.h"
#include "os/MainQueue.h"
#include "os/WorkQueue.h"

namespace {

constexpr int32_t kSide = 6;
constexpr int32_t kCells = kSide * kSide;

// A position packed into three 36-bit planes, plane k holding bit k of every cell's code at bit 36k + cell.
// Two positions are equal exactly when their texts are (characters other than the seven of solver text never
// move, so they can share one code within a search).
using Position = unsigned __int128;

enum Cell : uint8_t { kEmpty = 0, kFixed, kVertical2, kVertical3, kHorizontal2, kHorizontal3, kKey, kOther };
constexpr char kCellCharacter[8] = {'.', '#', 'B', 'C', '2', '3', 'X', '?'};

constexpr uint8_t cellOf(char c) {
  switch (c) {
    case '.': return kEmpty;
    case '#': return kFixed;
    case 'B': return kVertical2;
    case 'C': return kVertical3;
    case '2': return kHorizontal2;
    case '3': return kHorizontal3;
    case 'X': return kKey;
    default: return kOther;
  }
}
constexpr int32_t lengthOf(uint8_t cell) {
  return cell == kFixed ? 1 : (cell == kVertical3 || cell == kHorizontal3) ? 3 : 2;
}

constexpr uint64_t kAllCells = (uint64_t{1} << kCells) - 1;
constexpr uint64_t columnMask(int32_t column) {
  uint64_t m = 0;
  for (int32_t row = 0; row < kSide; ++row) m |= uint64_t{1} << (row * kSide + column);
  return m;
}
constexpr uint64_t kLeftColumn = columnMask(0);
constexpr uint64_t kRightColumn = columnMask(kSide - 1);

// The bits of every cell code at every cell.
struct CellBits {
  Position bits[8][kCells];
  constexpr CellBits() : bits() {
    for (int32_t code = 0; code < 8; ++code)
      for (int32_t i = 0; i < kCells; ++i)
        for (int32_t plane = 0; plane < 3; ++plane)
          if (code >> plane & 1) bits[code][i] |= static_cast<Position>(1) << (plane * kCells + i);
  }
};
constexpr CellBits kCellBits;

inline Position cellBits(uint8_t cell, int32_t index) { return kCellBits.bits[cell][index]; }

struct Planes {
  uint64_t p0, p1, p2;
  explicit Planes(Position p) {
    uint64_t lo = static_cast<uint64_t>(p), hi = static_cast<uint64_t>(p >> 64);
    p0 = lo & kAllCells;
    p1 = (lo >> kCells | hi << (64 - kCells)) & kAllCells;
    p2 = hi >> (2 * kCells - 64) & kAllCells;
  }
  uint8_t cell(int32_t i) const {
    return static_cast<uint8_t>((p0 >> i & 1) | (p1 >> i & 1) << 1 | (p2 >> i & 1) << 2);
  }
};

inline bool inBoard(int32_t row, int32_t column) {
  return row >= 0 && row < kSide && column >= 0 && column < kSide;
}

// The positions of one search in the order they were reached, which is also the breadth-first queue, with the
// position each was reached from; and an open-addressing set of the positions themselves, so that a probe reads
// only its own slots.
//
// The arrays stay with the thread from one search to the next: fresh memory costs a page fault a page on first
// touch, more than the whole search of a small puzzle, so each search starts on the pages of the one before.
class Search {
 public:
  Search(Position start, int32_t goalIndex)
      : positions_(storage().positions), previous_(storage().previous), slots_(storage().slots) {
    // Off the board no position is a goal: an impossible pattern.
    goalMask_ = goalIndex >= 0 ? cellBits(7, goalIndex) : 0;
    goalKey_ = goalIndex >= 0 ? cellBits(kKey, goalIndex) : 1;
    positions_.clear();
    previous_.clear();
    positions_.reserve(4096);
    previous_.reserve(4096);
    slots_.assign(8192, 0);
    mask_ = slots_.size() - 1;
    propose(start, kNone);
  }
  ~Search() {
    // A search far beyond the usual leaves its memory to the system.
    if (positions_.capacity() > kKeptPositions) {
      std::vector<Position>().swap(positions_);
      std::vector<uint32_t>().swap(previous_);
      std::vector<Position>().swap(slots_);
    }
  }
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  // Runs until a goal position is reached or none is left; answers the goal's index, or kNone.
  uint32_t run() {
    for (uint32_t next = 0; next < positions_.size(); ++next) {
      uint32_t goal = explore(next);
      if (goal != kNone) return goal;
    }
    return kNone;
  }

  Position position(uint32_t index) const { return positions_[index]; }
  uint32_t previous(uint32_t index) const { return previous_[index]; }

  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

 private:
  struct Storage {
    std::vector<Position> positions;
    std::vector<uint32_t> previous;
    std::vector<Position> slots;
  };
  static Storage& storage() {
    static thread_local Storage kept;
    return kept;
  }
  static constexpr size_t kKeptPositions = 1 << 16;

  // A slot holds a position with this bit set (positions use only the low 108 bits); 0 is an empty slot.
  static constexpr Position kTaken = static_cast<Position>(1) << 127;

  // Adds the position unless it was seen before; answers whether it was new.
  __attribute__((always_inline)) bool propose(Position p, uint32_t from) {
    const Position key = p | kTaken;
    size_t slot = hash(p) & mask_;
    for (;;) {
      Position stored = slots_[slot];
      if (stored == 0) break;
      if (stored == key) return false;
      slot = (slot + 1) & mask_;
    }
    slots_[slot] = key;
    positions_.push_back(p);
    previous_.push_back(from);
    if (positions_.size() * 2 > slots_.size()) grow();
    return true;
  }

  static size_t hash(Position p) {
    uint64_t lo = static_cast<uint64_t>(p), hi = static_cast<uint64_t>(p >> 64);
    uint64_t h = lo * 0x9E3779B97F4A7C15ull ^ hi * 0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>(h ^ h >> 29 ^ h >> 47);
  }

  void grow() {
    slots_.assign(slots_.size() * 2, 0);
    mask_ = slots_.size() - 1;
    for (Position p : positions_) {
      size_t slot = hash(p) & mask_;
      while (slots_[slot] != 0) slot = (slot + 1) & mask_;
      slots_[slot] = p | kTaken;
    }
  }

  // Tries every slide of the position in order: cells row by row, each row from the left; up then down for a
  // vertical block, left then right for a horizontal one. Only a block's end cell next to an empty cell in the
  // direction of the slide can slide, so the other cells are skipped without being looked at.
  uint32_t explore(uint32_t index) {
    Position p = positions_[index];
    Planes planes(p);
    uint64_t empty = ~(planes.p0 | planes.p1 | planes.p2) & kAllCells;
    // open[d], bit i: the cell next to cell i in direction d (up, down, left, right) is on the board and empty.
    uint64_t open[4] = {empty << kSide & kAllCells, empty >> kSide, empty << 1 & ~kLeftColumn & kAllCells,
                        empty >> 1 & ~kRightColumn};
    uint64_t vertical = planes.p1 & ~planes.p2;
    uint64_t horizontal = planes.p2 & ~(planes.p1 & planes.p0);
    uint64_t candidates = (vertical & (open[0] | open[1])) | (horizontal & (open[2] | open[3]));
    while (candidates != 0) {
      int32_t i = __builtin_ctzll(candidates);
      candidates &= candidates - 1;
      uint8_t e = planes.cell(i);
      int32_t first = vertical >> i & 1 ? 0 : 2;
      for (int32_t d = first; d < first + 2; ++d) {
        if ((open[d] >> i & 1) == 0) continue;
        uint32_t goal = slide(p, index, open[d], e, i, d);
        if (goal != kNone) return goal;
      }
    }
    return kNone;
  }

  // Slides the block whose end cell is `end` one, two, ... cells in direction d while the explored position has
  // an empty cell ahead, proposing each position; answers the index of a new goal position, or kNone.
  uint32_t slide(Position p, uint32_t from, uint64_t open, uint8_t e, int32_t end, int32_t d) {
    static constexpr int32_t kRowStep[4] = {-1, 1, 0, 0};
    static constexpr int32_t kColumnStep[4] = {0, 0, -1, 1};
    int32_t dr = kRowStep[d], dc = kColumnStep[d], step = dr * kSide + dc;
    int32_t back = lengthOf(e) - 1;
    int32_t tailRow = end / kSide - back * dr, tailColumn = end % kSide - back * dc;
    // Only the key block can bring itself onto the exit cell; another block's slide ends on a goal only from a
    // start that already had the key block there (no other explored position has).
    const bool mayFindGoal = e == kKey || from == 0;
    Position working = p;
    for (int32_t head = end + step;; head += step, tailRow += dr, tailColumn += dc) {
      working |= cellBits(e, head);  // the cell ahead is empty in the working copy too
      if (inBoard(tailRow, tailColumn)) working &= ~cellBits(7, tailRow * kSide + tailColumn);
      if (propose(working, from) && mayFindGoal && (working & goalMask_) == goalKey_)
        return static_cast<uint32_t>(positions_.size() - 1);
      if ((open >> head & 1) == 0) return kNone;
    }
  }

  Position goalMask_;  // the exit cell's bits, and what they read with the key block on it
  Position goalKey_;
  std::vector<Position>& positions_;
  std::vector<uint32_t>& previous_;
  std::vector<Position>& slots_;  // positions with kTaken set, 0 for an empty slot
  size_t mask_ = 0;
};

std::string textOf(Position p) {
  Planes planes(p);
  std::string text(kCells, '.');
  for (int32_t i = 0; i < kCells; ++i) text[i] = kCellCharacter[planes.cell(i)];
  return text;
}

const char* directionName(uint64_t direction) {
  switch (direction) {
    case BasicSolver::kMoveLeft: return "Left";
    case BasicSolver::kMoveRight: return "Right";
    case BasicSolver::kMoveUp: return "Up";
    case BasicSolver::kMoveDown: return "Down";
    default: return "?";
  }
}

}  // namespace

bool BasicSolver::init() { return true; }

int32_t BasicSolver::lengthOfBlock(char entity) {
  return entity == '#' ? 1 : (entity == '3' || entity == 'C') ? 3 : 2;
}

char BasicSolver::entityFromString(const std::string& state, int32_t row, int32_t column) {
  if (!inBoard(row, column)) return '@';
  size_t index = static_cast<size_t>(indexFromRow(row, column));
  return index < state.size() ? state[index] : '@';
}

uint64_t BasicSolver::movementFromState(const std::string& state, const std::string& previous) {
  size_t size = std::min(state.size(), previous.size());
  size_t i = 0;
  while (i < size && state[i] == previous[i]) ++i;
  if (i >= size) return 0;
  int32_t row = static_cast<int32_t>(i) / kSide, column = static_cast<int32_t>(i) % kSide;
  // The number of "." cells of `text` from (row, column) onwards in one direction.
  auto emptyRun = [&](const std::string& text, int32_t dr, int32_t dc) {
    uint64_t k = 0;
    for (int32_t r = row, c = column; entityFromString(text, r, c) == '.'; r += dr, c += dc) ++k;
    return k;
  };
  uint64_t r = static_cast<uint64_t>(row), c = static_cast<uint64_t>(column);
  char now = state[i], before = previous[i];
  if (before == '.' && isEntity(now, "23X")) {  // the block moved left into its new first cell
    uint64_t k = emptyRun(previous, 0, 1);
    return (c + k) << 12 | r << 8 | kMoveLeft << 4 | k;
  }
  if (before == '.' && isEntity(now, "BC")) {  // moved up
    uint64_t k = emptyRun(previous, 1, 0);
    return c << 12 | (r + k) << 8 | kMoveUp << 4 | k;
  }
  if (now == '.' && isEntity(before, "23X")) {  // left its old first cell to the right
    uint64_t k = emptyRun(state, 0, 1);
    return c << 12 | r << 8 | kMoveRight << 4 | k;
  }
  if (now == '.' && isEntity(before, "BC")) {  // moved down
    uint64_t k = emptyRun(state, 1, 0);
    return c << 12 | r << 8 | kMoveDown << 4 | k;
  }
  return 0;
}

std::string BasicSolver::convertStateToBlock(const std::string& state) {
  std::string work = state;
  std::string blocks;
  for (size_t i = 0; i < work.size(); ++i) {
    char e = work[i];
    if (e == '.') continue;
    int32_t row = static_cast<int32_t>(i) / kSide, column = static_cast<int32_t>(i) % kSide;
    int32_t length = lengthOfBlock(e);
    int32_t orient = isEntity(e, "23X") ? 1 : 0;
    int32_t goal = e == 'X' ? 1 : 0;
    blocks += os::format("%d,%d,%d,%d,%d ", column, row, orient, goal, length);
    for (int32_t k = 0; k < length; ++k) {
      int32_t r = orient ? row : row + k, c = orient ? column + k : column;
      size_t index = static_cast<size_t>(r) * kSide + static_cast<size_t>(c);
      if (c < kSide && index < work.size()) work[index] = '.';
    }
  }
  return blocks;
}

std::vector<uint64_t> BasicSolver::searchMoves(const std::string& state, CGPoint goalPosition) {
  std::vector<uint64_t> moves;
  if (state.size() != kCells) return moves;
  Position start = 0;
  for (int32_t i = 0; i < kCells; ++i) start |= cellBits(cellOf(state[i]), i);
  // The exit cell's coordinates are truncated; one off the board can never hold the key block.
  double gx = std::trunc(goalPosition.x), gy = std::trunc(goalPosition.y);
  int32_t goalIndex = -1;
  if (gx >= 0 && gx < kSide && gy >= 0 && gy < kSide)
    goalIndex = indexFromRow(static_cast<int32_t>(gy), static_cast<int32_t>(gx));

  Search search(start, goalIndex);
  uint32_t goal = search.run();
  for (uint32_t at = goal; at != Search::kNone && search.previous(at) != Search::kNone; at = search.previous(at))
    moves.push_back(movementFromState(textOf(search.position(at)), textOf(search.position(search.previous(at)))));
  return moves;
}

uint64_t BasicSolver::solvePuzzleWithState(const std::string& state, CGPoint goalPosition) {
  moveList_.clear();
  moveListGeneration_ = 0;
  _goalPosition = goalPosition;
  uint64_t generation = ++generation_;
  // The solver stays alive until the answer has been handed over on the main thread, or until a queue drops the
  // task unrun.
  os::WorkQueue::global().post([self = os::Ref<BasicSolver>(this), state, goalPosition, generation] {
    self->solvePuzzleThread(state, goalPosition, generation);
  });
  return generation;
}

void BasicSolver::solvePuzzleThread(const std::string& state, CGPoint goalPosition, uint64_t generation) {
  os::AutoreleasePool pool;
  if (state.size() != kCells) os::log("Solver: a position of %zu characters is not a 6x6 board", state.size());
  std::vector<uint64_t> moves = searchMoves(state, goalPosition);
  for (uint64_t m : moves)
    os::log("Move col:%d row:%d dir:%s dist:%d", static_cast<int>((m >> 12) & 15), static_cast<int>((m >> 8) & 15),
            directionName((m >> 4) & 15), static_cast<int>(m & 15));
  os::dispatchMain([self = os::Ref<BasicSolver>(this), moves = std::move(moves), generation]() mutable {
    self->didFinishSolvePuzzle(std::move(moves), generation);
  });
}

void BasicSolver::didFinishSolvePuzzle(std::vector<uint64_t> moves, uint64_t generation) {
  if (generation != generation_) return;  // a newer search has started: this answer is for a position gone by
  moveList_ = std::move(moves);
  moveListGeneration_ = generation;
  if (delegate_) delegate_->puzzleDidSolve(this);
}
