#include "Classes/Puzzle/BasicSolver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "Classes/GameData/BoardText.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/WorkQueue.h"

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
constexpr uint64_t rowMask(int32_t row) { return uint64_t{0x3f} << (row * kSide); }
constexpr auto kRowOf = [] {
  std::array<uint8_t, kCells> rows{};
  for (int32_t i = 0; i < kCells; ++i) rows[i] = static_cast<uint8_t>(i / kSide);
  return rows;
}();
// The number of set bits of a row's six.
constexpr auto kBitCount = [] {
  std::array<uint8_t, 64> counts{};
  for (int32_t i = 0; i < 64; ++i) counts[i] = static_cast<uint8_t>((i & 1) + counts[i / 2]);
  return counts;
}();
// The cells of `cells` with rows and columns swapped: cell (row, column) goes to (column, row), so that a column
// reads as six bits like a row.
constexpr uint64_t transposed(uint64_t cells) {
  uint64_t out = 0;
  for (; cells != 0; cells &= cells - 1) {
    const int32_t i = __builtin_ctzll(cells);
    out |= uint64_t{1} << (i % kSide * kSide + i / kSide);
  }
  return out;
}
// kFreeRun[d][line][at]: how many empty cells follow cell `at` of a line whose occupied cells are the six bits of
// `line`, towards cell 0 (d = 0) or towards cell 5 (d = 1): how far a block whose end stands at `at` can slide.
constexpr auto kFreeRun = [] {
  std::array<std::array<std::array<uint8_t, kSide>, 64>, 2> runs{};
  for (int32_t line = 0; line < 64; ++line)
    for (int32_t at = 0; at < kSide; ++at) {
      for (int32_t k = at - 1; k >= 0 && !(line >> k & 1); --k) ++runs[0][line][at];
      for (int32_t k = at + 1; k < kSide && !(line >> k & 1); ++k) ++runs[1][line][at];
    }
  return runs;
}();
constexpr auto kColumnOf = [] {
  std::array<uint8_t, kCells> columns{};
  for (int32_t i = 0; i < kCells; ++i) columns[i] = static_cast<uint8_t>(i % kSide);
  return columns;
}();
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

// The same search over a board made of whole blocks, which is what every board of the game is: each block is
// kept as its place along its own line (three bits a block in one 64-bit word), so that a position is found in
// the seen set with one 64-bit compare. The order of the moves is the cell order above: a horizontal block's
// moves come at its left cell (left) and its right cell (right), a vertical block's at its top cell (up) and its
// bottom cell (down).
class BlockSearch {
 public:
  static constexpr int32_t kMaxBlocks = kCells / 2;
  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  using State = uint64_t;
  static constexpr int kStateBits = 3 * kMaxBlocks;

  // Reads the board; false when its cells are not whole blocks (a run of block cells that is not cut into blocks
  // of their length along their axis), which the cell search handles instead.
  bool read(const std::string& text, int32_t goalIndex) {
    count_ = 0;
    keys_ = 0;
    start_ = 0;
    std::fill(std::begin(lineCount_), std::end(lineCount_), 0);
    uint64_t occupied = 0, taken = 0;
    for (int32_t i = 0; i < kCells; ++i) {
      const uint8_t cell = cellOf(text[i]);
      if (cell == kEmpty) continue;
      occupied |= uint64_t{1} << i;
      if (cell == kFixed || cell == kOther || (taken >> i & 1)) continue;
      const bool horizontal = cell >= kHorizontal2 && cell <= kKey;
      const int32_t length = lengthOf(cell), step = horizontal ? 1 : kSide;
      const int32_t row = i / kSide, column = i % kSide;
      const int32_t at = horizontal ? column : row;
      if (at + length > kSide || count_ == kMaxBlocks) return false;
      for (int32_t k = 1; k < length; ++k)
        if (text[i + k * step] != text[i]) return false;
      const int32_t b = count_++;
      Block& block = blocks_[b];
      block.key = cell == kKey;
      block.horizontal = horizontal ? ~uint64_t{0} : 0;
      if (block.key) keyList_[keys_++] = static_cast<uint8_t>(b);
      const int32_t line = horizontal ? row : kSide + column;
      const int32_t rank = lineCount_[line]++;
      const int32_t lineStart = horizontal ? row * kSide : column;
      const int32_t places = kSide - length + 1;
      for (int32_t q = 0; q < places; ++q) {
        Place& place = places_[b][q];
        place.low = static_cast<uint8_t>(lineStart + q * step);
        place.cells = 0;
        for (int32_t k = 0; k < length; ++k) place.cells |= uint64_t{1} << (place.low + k * step);
        place.onGoal = goalIndex >= 0 && (place.cells >> goalIndex & 1);
        const uint64_t low = uint64_t{1} << place.low;
        place.masks = {place.cells, place.cells & block.horizontal, low & block.horizontal, transposed(place.cells),
                       transposed(low & ~block.horizontal)};
      }
      // The block's own line, and the lines that cross the cells of each of its places.
      const uint64_t ownLine = horizontal ? rowMask(row) : columnMask(column);
      uint64_t crossing[kSide] = {};
      for (int32_t q = 0; q < places; ++q)
        for (int32_t k = 0; k < length; ++k) {
          const int32_t c = places_[b][q].low + k * step;
          crossing[q] |= horizontal ? columnMask(kColumnOf[c]) : rowMask(kRowOf[c]);
        }
      for (int32_t from = 0; from < places; ++from) {
        const Place& before = places_[b][from];
        for (int32_t to = 0; to < places; ++to) {
          const Place& after = places_[b][to];
          const uint64_t direction = horizontal ? (to < from ? BasicSolver::kMoveLeft : BasicSolver::kMoveRight)
                                                : (to < from ? BasicSolver::kMoveUp : BasicSolver::kMoveDown);
          // The block ends whose moves the position this slide leads to need not offer (see explore()): its own,
          // and those listed before the slide's own end cell whose lines cross none of the cells it passes over.
          const int32_t listedAt = to < from ? before.low : before.low + (length - 1) * step;
          const uint64_t earlier = (uint64_t{1} << listedAt) - 1;
          uint64_t crossingLines = 0;
          for (int32_t q = std::min(from, to); q <= std::max(from, to); ++q) crossingLines |= crossing[q];
          const uint64_t skipOwnKind = (earlier & ~ownLine) | after.cells;
          const uint64_t skipOtherKind = earlier & ~crossingLines;
          slides_[slideNumber(b, from, to)] = {
              before.masks ^ after.masks,
              horizontal ? skipOwnKind : skipOtherKind,
              horizontal ? skipOtherKind : skipOwnKind,
              static_cast<uint16_t>(kColumnOf[before.low] << 12 | kRowOf[before.low] << 8 | direction << 4 |
                                    std::abs(to - from)),
              static_cast<uint8_t>(b)};
          slideGoal_[slideNumber(b, from, to)] = block.key && after.onGoal;
        }
        // The moves one, two, ... cells towards place 0 (listed at the block's left or top cell) and towards the
        // last place (at its right or bottom cell); the ones past the line's end are never used.
        const int32_t low = before.low, high = low + (length - 1) * step, group = endGroup(horizontal, rank);
        for (int32_t k = 1; k <= kSide - 2; ++k) {
          ends_[low][group][0][k - 1] = move(b, from, std::max(from - k, 0));
          ends_[high][group][1][k - 1] = move(b, from, std::min(from + k, places - 1));
        }
      }
      taken |= places_[b][at].cells;
      start_ |= static_cast<State>(at) << (3 * b);
    }
    walls_ = occupied & ~taken;
    slides_[kNoSlide] = {};
    slideGoal_[kNoSlide] = false;
    return true;
  }

  // The breadth-first search; the index of the goal position, or kNone.
  uint32_t run() {
    Storage& kept = storage();
    entries_ = &kept.entries;
    masks_ = &kept.masks;
    seen_ = &kept.seen;
    seen_->start();
    Masks first{walls_, 0, 0, transposed(walls_), 0};
    for (int32_t b = 0; b < count_; ++b) first = first ^ places_[b][placeOf(start_, b)].masks;
    startSolved_ = solved(start_);
    reserve(1);
    seen_->probe().insert(start_);
    (*entries_)[0] = {start_, kNone, kNoSlide};
    (*masks_)[0] = first;
    size_ = 1;
    for (uint32_t next = 0; next < size_; ++next) {
      // Room for every move of one position, so that a move is written before it is known to be new.
      reserve(size_ + kMaxMoves);
      if (seen_->full(size_ + kMaxMoves)) seen_->grow(entries_->data(), size_);
      const uint32_t goal = explore(next);
      if (goal != kNone) return goal;
    }
    return kNone;
  }

  // The move codes of the way from the start to the position at `index`, last move first.
  std::vector<uint64_t> moves(uint32_t index) const {
    const Entry* entries = entries_->data();
    size_t length = 0;
    for (uint32_t at = index; entries[at].previous != kNone; at = entries[at].previous) ++length;
    std::vector<uint64_t> codes;
    codes.reserve(length);
    for (uint32_t at = index; entries[at].previous != kNone; at = entries[at].previous)
      codes.push_back(slides_[entries[at].slide].code);
    return codes;
  }

  ~BlockSearch() {
    // A search far beyond the usual leaves its memory to the system.
    if (entries_ && entries_->size() > kKeptPositions) {
      std::vector<Entry>().swap(*entries_);
      std::vector<Masks>().swap(*masks_);
      seen_->release();
    }
  }

 private:
  static constexpr size_t kKeptPositions = 1 << 16;
  static constexpr uint32_t kMaxMoves = kMaxBlocks * (kSide - 2);  // a block reaches at most 4 other places
  // The moves of one position, and room for the three extra slides written past the last block's.
  static constexpr uint32_t kMaxListed = kMaxMoves + (kSide - 2) - 1;
  // The slide that reached the start: it changes nothing.
  static constexpr uint16_t kNoSlide = kMaxBlocks * kSide * kSide;

  struct Block {
    bool key = false;
    uint64_t horizontal = 0;  // all ones for a horizontal block: what a move changes in Masks::horizontal
  };
  // The cells of a position that its moves are found from.
  struct Masks {
    uint64_t occupied;     // every occupied cell
    uint64_t horizontal;   // the cells of its horizontal blocks
    uint64_t lefts;        // the left cell of each horizontal block
    uint64_t transposed;   // rows and columns swapped (see transposed()): every occupied cell
    uint64_t tops;         // the same: the top cell of each vertical block

    Masks operator^(const Masks& o) const {
      return {occupied ^ o.occupied, horizontal ^ o.horizontal, lefts ^ o.lefts, transposed ^ o.transposed,
              tops ^ o.tops};
    }
  };
  // A block standing at one place along its line.
  struct Place {
    uint64_t cells;  // the cells it covers
    Masks masks;     // what it adds to a position's masks
    uint8_t low;     // its left or top cell
    bool onGoal;     // a key block here covers the exit cell
  };
  // A block's slide from one place to another.
  struct Slide {
    Masks changes;            // the bits it flips in the masks
    uint64_t skipHorizontal;  // the end cells of horizontal blocks whose moves the position it leads to skips
    uint64_t skipVertical;    // the same for vertical blocks
    uint16_t code;            // its move code
    uint8_t block;
  };
  // A position, as the queue and the answer's way back need it; its masks are kept apart, made when it is explored.
  struct Entry {
    State state;
    uint32_t previous;  // the position it was reached from
    uint16_t slide;     // the slide that reached it
  };

  // The seen set: open addressing over the positions themselves. A slot holds the position in its low 54 bits
  // (kStateBits) and the number of the search that wrote it in its top 10, so a new search finds the slots of the ones
  // before empty without clearing them; every 1,023 searches, or when the table grows, it is cleared once.
  class Seen {
   public:
    // What an insert needs, copied out for the search's inner loop: as locals they stay in registers, where the
    // fields of the set would be read again after every store into the slots.
    struct Probe {
      uint64_t* slots;
      size_t mask;
      int shift;
      uint64_t tag;

      // Adds the position unless it is there; answers whether it was new.
      __attribute__((always_inline)) bool insert(State s) const {
        const uint64_t word = tag | s;
        size_t at = static_cast<size_t>(s * 0x9E3779B97F4A7C15ull >> shift);
        uint64_t stored = slots[at];
        // Mostly the first slot is the position's or free; the loop is for the rest, a slot of this search
        // holding another position, which is when `stored ^ word` has no tag bits and is not zero: one compare,
        // not two branches, one of which (new or seen) could not be guessed.
        while (__builtin_expect((stored ^ word) - 1 < kKeyMask, 0)) {
          at = (at + 1) & mask;
          stored = slots[at];
        }
        slots[at] = word;
        return stored != word;
      }
    };

    void start() {
      if (slots_.empty()) slots_.assign(kInitialSlots, 0);
      setSize(kInitialSlots);
      if (++search_ == kSearches) clear();
    }
    Probe probe() { return {slots_.data(), mask_, shift_, uint64_t{search_} << kKeyBits}; }
    // Whether `count` positions would fill more than a quarter of the slots.
    bool full(size_t count) const { return count * 4 > mask_ + 1; }
    // Twice the slots, all cleared, and every position of the search so far entered again.
    __attribute__((noinline)) void grow(const Entry* all, size_t count) {
      const size_t slots = (mask_ + 1) * 2;
      if (slots_.size() < slots) slots_.resize(slots, 0);
      setSize(slots);
      clear();
      const Probe p = probe();
      for (size_t i = 0; i < count; ++i) p.insert(all[i].state);
    }
    void release() { std::vector<uint64_t>().swap(slots_); }

   private:
    // A position's word is never 0, the empty slot: the search's number is at least 1.
    static constexpr int kKeyBits = kStateBits;
    static constexpr uint64_t kKeyMask = (uint64_t{1} << kKeyBits) - 1;
    static constexpr uint32_t kSearches = 1u << (64 - kKeyBits);
    static constexpr size_t kInitialSlots = 16384;

    void setSize(size_t slots) {
      mask_ = slots - 1;
      shift_ = 64 - __builtin_ctzll(slots);
    }
    void clear() {
      std::fill(slots_.begin(), slots_.end(), 0);
      search_ = 1;
    }

    std::vector<uint64_t> slots_;
    size_t mask_ = 0;
    int shift_ = 0;
    uint32_t search_ = 0;
  };

  struct Storage {
    std::vector<Entry> entries;
    std::vector<Masks> masks;
    Seen seen;
  };
  static Storage& storage() {
    static thread_local Storage kept;
    return kept;
  }

  static int32_t placeOf(State s, int32_t b) { return static_cast<int32_t>(s >> (3 * b) & 7); }
  // A block end's moves are found by its cell and which block of its line it is, the first, second or third
  // from the left or top; horizontal blocks (rows) and vertical ones (columns) apart.
  static int32_t endGroup(bool horizontal, int32_t rank) { return (horizontal ? kSide / 2 : 0) + rank; }
  static uint16_t slideNumber(int32_t b, int32_t from, int32_t to) {
    return static_cast<uint16_t>((b * kSide + from) * kSide + to);
  }
  // A slide as a move of the listing: its slide number above the state's bits, and below them what it adds to the
  // state, modulo 2^54, so that the state it leads to takes one addition and one mask, with no look-up on the way
  // to the seen set.
  using Move = uint64_t;
  static constexpr State kStateMask = (State{1} << kStateBits) - 1;
  static_assert(kMaxBlocks * kSide * kSide < (1 << (64 - kStateBits)), "a slide number fits above the state");
  Move move(int32_t b, int32_t from, int32_t to) const {
    const uint16_t number = slideNumber(b, from, to);
    const State delta = static_cast<State>(static_cast<int64_t>(to - from)) << (3 * b);
    return Move{number} << kStateBits | (delta & kStateMask);
  }
  static uint16_t slideOf(Move m) { return static_cast<uint16_t>(m >> kStateBits); }
  static State after(State s, Move m) { return (s + m) & kStateMask; }

  void reserve(size_t count) {
    if (entries_->size() < count) {
      entries_->resize(std::max(count, entries_->size() * 2));
      masks_->resize(entries_->size());
    }
  }

  bool solved(State s) const {
    for (int32_t k = 0; k < keys_; ++k)
      if (places_[keyList_[k]][placeOf(s, keyList_[k])].onGoal) return true;
    return false;
  }

  uint32_t explore(uint32_t index) {
    const Entry e = (*entries_)[index];
    const Slide& came = slides_[e.slide];
    // The masks of a position are those of the one it was reached from, explored before it, with its slide's
    // cells flipped.
    Masks m = (*masks_)[0];
    if (index != 0) {
      m = (*masks_)[e.previous] ^ came.changes;
      (*masks_)[index] = m;
    }
    const uint64_t empty = ~m.occupied & kAllCells;
    const uint64_t horizontal = m.horizontal, vertical = m.occupied & ~walls_ & ~horizontal;
    // The end cells of blocks with an empty cell ahead, in cell order: left or up moves start at a block's left
    // or top cell, right or down moves at its right or bottom cell (nothing lies between a horizontal block's two).
    const uint64_t first = (vertical & (empty << kSide)) | (horizontal & (empty << 1) & ~kLeftColumn);
    const uint64_t second = (vertical & (empty >> kSide)) | (horizontal & (empty >> 1) & ~kRightColumn);
    // Block ends whose moves lead only to positions already seen, which are skipped:
    // - the block that moved last: the position it came from offered each of its moves;
    // - a block B listed, in the position this one came from (G), before the slide A that led here, on a line that
    //   crosses none of the cells A passed over. Neither slide changes the other's line, so B's moves here are
    //   those it had in G, each followed by A. Each position G + B was seen before G + A (listed before it, or
    //   already seen, or, when B moved last into G, offered by G's own parent), so it is explored before this
    //   one, and G + B + A is seen by then. Skipping them changes no position's place in the queue.
    const uint64_t skipped = (horizontal & came.skipHorizontal) | (vertical & came.skipVertical);
    // All moves of the position are listed first, in order, and proposed after. How many moves a block has, which
    // way it goes and how far cannot be guessed, so the listing decides them without branches: each block end
    // writes all four slides it could make and keeps as many as its line has empty cells ahead of it.
    Move listed[kMaxListed];
    uint32_t count = 0;
    for (uint64_t starts = (first | second) & ~skipped; starts != 0; starts &= starts - 1) {
      const int32_t cell = __builtin_ctzll(starts);
      const int32_t row = kRowOf[cell], column = kColumnOf[cell];
      // A horizontal block's line is its row; a vertical block's is its column, read as a row of the transposed
      // masks.
      const bool inRow = horizontal >> cell & 1;
      const int32_t lineStart = (inRow ? row : column) * kSide, along = inRow ? column : row;
      const uint32_t lows = static_cast<uint32_t>((inRow ? m.lefts : m.tops) >> lineStart & 63);
      const uint32_t cells = static_cast<uint32_t>((inRow ? m.occupied : m.transposed) >> lineStart & 63);
      // The block of that cell, by its rank on the line: the blocks of a line keep their order, so it is the one
      // whose left or top cell is the last at or before this cell on the line.
      const int32_t before = kBitCount[lows & ((2u << along) - 1)];
      const int32_t group = endGroup(inRow, before - 1);
      // Right or down from the block's right or bottom cell, else left or up from its left or top cell.
      const int32_t forward = second >> cell & 1;
      const int32_t run = kFreeRun[forward][cells][along];
      std::memcpy(&listed[count], ends_[cell][group][forward], sizeof ends_[0][0][0]);
      count += static_cast<uint32_t>(run);
    }
    // Each move's entry is written in any case and kept only when its position is new, which spares a
    // hard-to-guess branch per move. Answers the index of the first new position that `isGoal` accepts.
    const auto propose = [&](auto isGoal) {
      Entry* const entries = entries_->data();
      const Seen::Probe seen = seen_->probe();
      uint32_t size = size_, goal = kNone;
      for (uint32_t k = 0; k < count; ++k) {
        const uint16_t number = slideOf(listed[k]);
        const State n = after(e.state, listed[k]);
        entries[size] = {n, index, number};
        const bool fresh = seen.insert(n);
        size += fresh;
        if (fresh & isGoal(number, n)) {
          goal = size - 1;
          break;
        }
      }
      size_ = size;
      return goal;
    };
    // From the start, a move that leaves a key block on the exit is a goal whichever block moved.
    if (index == 0)
      return propose([&](uint16_t number, State n) {
        return (blocks_[slides_[number].block].key | startSolved_) && solved(n);
      });
    // Elsewhere no key block stands on the exit (the position would have been the goal), so only a key block's move
    // can end on it.
    return propose([this](uint16_t number, State) { return slideGoal_[number]; });
  }

  int32_t count_ = 0;
  int32_t keys_ = 0;
  uint64_t walls_ = 0;
  State start_ = 0;
  bool startSolved_ = false;
  Block blocks_[kMaxBlocks];
  uint8_t keyList_[kMaxBlocks];
  Place places_[kMaxBlocks][kSide];
  uint8_t lineCount_[2 * kSide];
  Slide slides_[kMaxBlocks * kSide * kSide + 1];  // by slideNumber; the last is kNoSlide
  // The moves listed at a block end: [end cell][endGroup][towards place 0, or the last][cells - 1].
  Move ends_[kCells][2 * (kSide / 2)][2][kSide - 2];
  bool slideGoal_[kMaxBlocks * kSide * kSide + 1];  // by slideNumber: a key block ends on the exit cell
  std::vector<Entry>* entries_ = nullptr;
  std::vector<Masks>* masks_ = nullptr;
  uint32_t size_ = 0;  // the entries in use
  Seen* seen_ = nullptr;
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

std::string BasicSolver::convertStateToBlock(const std::string& state) { return blockListOfSolverText(state); }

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

  BlockSearch blocks;
  if (blocks.read(state, goalIndex)) {
    const uint32_t goal = blocks.run();
    return goal == BlockSearch::kNone ? moves : blocks.moves(goal);
  }
  // A board that is not made of whole blocks follows the cell rules literally.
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
