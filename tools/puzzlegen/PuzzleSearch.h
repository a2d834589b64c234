#pragma once
// Board texts and a compact breadth-first search over 6 by 6 sliding-block positions.
//
// Shared by the puzzle generator and the puzzle data test. Header only, no game code.
//
// A position is held two ways:
// - as solver text: 36 characters, row by row from the top, "." empty, "#" fixed one-cell block, "B"/"C" vertical
//   block of length 2/3, "2"/"3" horizontal block of length 2/3, "X" the key block (horizontal, length 2);
// - as a `Layout` (what never changes: the pieces, their lines and lengths, the fixed cells) plus a `State`
//   (where each piece stands along its line, three bits per piece).
//
// A move is one piece sliding any number of free cells along its axis, exactly what the game counts when the
// player drops a block in another cell and what its hint solver takes as one step. A position is solved when the
// key block stands against the right edge of its row (its right cell in column 5): the slide that brings it there
// is a move like any other, so "minimum moves" includes the key block's last slide into the exit.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace puzzles {

constexpr int kSide = 6;
constexpr int kCells = kSide * kSide;
constexpr int kKeyRow = 2;
constexpr int kMaxPieces = 21;  // 3 bits each in a 64-bit state

// One record of the block list text: five numbers per block.
struct BlockRecord {
  int x = 0;           // column of the top-left cell, 0 = left
  int y = 0;           // row of the top-left cell, 0 = top
  int horizontal = 0;  // 1 horizontal, 0 vertical
  int key = 0;         // 1 for the key block
  int length = 0;      // 1 fixed one-cell block, else 2 or 3
};

// Reads block list text: numbers separated by commas, blanks and newlines, five to a block.
// Empty when anything else appears or the numbers do not make whole records.
inline std::optional<std::vector<BlockRecord>> parseBlockList(std::string_view text) {
  std::vector<int> numbers;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == ',' || c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      ++i;
      continue;
    }
    bool negative = false;
    if (c == '-') {
      negative = true;
      ++i;
    }
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + (text[i] - '0');
      if (value > 1000000) return std::nullopt;
      ++i;
    }
    numbers.push_back(static_cast<int>(negative ? -value : value));
  }
  if (numbers.size() % 5 != 0) return std::nullopt;
  std::vector<BlockRecord> blocks;
  for (size_t k = 0; k < numbers.size(); k += 5) {
    blocks.push_back({numbers[k], numbers[k + 1], numbers[k + 2], numbers[k + 3], numbers[k + 4]});
  }
  return blocks;
}

// The solver character of a block, or 0 when the game cannot show it faithfully: the key block must be horizontal
// of length 2, a one-cell block must be stored vertical (a horizontal one would be written back as "3").
inline char solverCharOf(const BlockRecord& b) {
  if (b.key) return (b.horizontal == 1 && b.length == 2) ? 'X' : 0;
  if (b.horizontal == 1) return b.length == 2 ? '2' : b.length == 3 ? '3' : 0;
  if (b.horizontal != 0) return 0;
  return b.length == 1 ? '#' : b.length == 2 ? 'B' : b.length == 3 ? 'C' : 0;
}

// Solver text of a block list. Empty when a block is malformed, leaves the board or overlaps another.
inline std::optional<std::string> solverTextFromBlocks(const std::vector<BlockRecord>& blocks) {
  std::string text(kCells, '.');
  for (const BlockRecord& b : blocks) {
    char c = solverCharOf(b);
    if (!c) return std::nullopt;
    for (int k = 0; k < b.length; ++k) {
      int x = b.x + (b.horizontal ? k : 0);
      int y = b.y + (b.horizontal ? 0 : k);
      if (x < 0 || y < 0 || x >= kSide || y >= kSide) return std::nullopt;
      char& cell = text[y * kSide + x];
      if (cell != '.') return std::nullopt;
      cell = c;
    }
  }
  return text;
}

inline int lengthOfChar(char c) { return c == '#' ? 1 : (c == '3' || c == 'C') ? 3 : 2; }
inline bool isHorizontalChar(char c) { return c == '2' || c == '3' || c == 'X'; }

// Block list text of a solver text, written the way the game's own converter writes it: blocks in the order of
// their top-left cells (rows from the top, each row from the left), "%d,%d,%d,%d,%d " each.
inline std::string blockListFromSolverText(std::string_view solverText) {
  std::string work(solverText.substr(0, kCells));
  work.resize(kCells, '.');
  std::string out;
  char buffer[48];
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      char c = work[y * kSide + x];
      if (c == '.') continue;
      int length = lengthOfChar(c);
      int horizontal = isHorizontalChar(c) ? 1 : 0;
      int key = c == 'X' ? 1 : 0;
      std::snprintf(buffer, sizeof buffer, "%d,%d,%d,%d,%d ", x, y, horizontal, key, length);
      out += buffer;
      for (int k = 0; k < length; ++k) {
        int cx = x + (horizontal ? k : 0);
        int cy = y + (horizontal ? 0 : k);
        if (cx < kSide && cy < kSide) work[cy * kSide + cx] = '.';
      }
    }
  }
  return out;
}

// Solver text turned by one of the board symmetries the daily puzzles use: cell (c, r) goes to
// type 0 (c, r), 1 (c, 5 - r), 4 (5 - c, 5 - r), 5 (5 - c, r).
inline std::string turnSolverText(std::string_view text, int type) {
  std::string out(kCells, '.');
  for (int r = 0; r < kSide; ++r) {
    for (int c = 0; c < kSide; ++c) {
      int nc = (type == 4 || type == 5) ? kSide - 1 - c : c;
      int nr = (type == 1 || type == 4) ? kSide - 1 - r : r;
      out[nr * kSide + nc] = text[r * kSide + c];
    }
  }
  return out;
}

using State = uint64_t;

struct Piece {
  uint8_t horizontal = 0;
  uint8_t length = 0;
  uint8_t line = 0;  // the row of a horizontal piece, the column of a vertical one
  uint8_t key = 0;
};

// What stays the same in every position reachable from a start: the pieces and the fixed cells.
struct Layout {
  int count = 0;
  int keyIndex = -1;
  uint64_t walls = 0;  // one bit per fixed cell, bit y * 6 + x
  std::array<Piece, kMaxPieces> pieces{};
  std::array<std::array<uint64_t, kSide>, kMaxPieces> cellBit{};  // the bit of the k-th cell along the line
  std::array<std::array<uint64_t, kSide>, kMaxPieces> span{};     // the bits a piece covers at each position

  static int posOf(State s, int i) { return static_cast<int>((s >> (3 * i)) & 7); }
  static State withPos(State s, int i, int p) {
    return (s & ~(State(7) << (3 * i))) | (State(p) << (3 * i));
  }
  int maxPos(int i) const { return kSide - pieces[i].length; }

  uint64_t occupancy(State s) const {
    uint64_t occ = walls;
    for (int i = 0; i < count; ++i) occ |= span[i][posOf(s, i)];
    return occ;
  }
  bool solved(State s) const { return keyIndex >= 0 && posOf(s, keyIndex) == maxPos(keyIndex); }

  // Calls f(next) for every position one move away.
  template <class F>
  void forEachMove(State s, F&& f) const {
    const uint64_t occ = occupancy(s);
    for (int i = 0; i < count; ++i) {
      const int p = posOf(s, i);
      const auto& bit = cellBit[i];
      for (int q = p - 1; q >= 0 && !(occ & bit[q]); --q) f(withPos(s, i, q));
      const int len = pieces[i].length;
      for (int q = p + 1; q + len - 1 < kSide && !(occ & bit[q + len - 1]); ++q) f(withPos(s, i, q));
    }
  }

  // The solver text of a position.
  std::string text(State s) const {
    std::string out(kCells, '.');
    for (int c = 0; c < kCells; ++c)
      if (walls >> c & 1) out[c] = '#';
    for (int i = 0; i < count; ++i) {
      const Piece& pc = pieces[i];
      char ch = pc.key ? 'X' : pc.horizontal ? (pc.length == 2 ? '2' : '3') : (pc.length == 2 ? 'B' : 'C');
      int p = posOf(s, i);
      for (int k = 0; k < pc.length; ++k) {
        int x = pc.horizontal ? p + k : pc.line;
        int y = pc.horizontal ? pc.line : p + k;
        out[y * kSide + x] = ch;
      }
    }
    return out;
  }
};

// Layout and state of a solver text: the pieces in the order of their top-left cells. Empty when the text is not
// 36 known characters, when a run of cells cannot be cut into whole blocks, when there are too many pieces or when
// there is not exactly one key block.
struct Position {
  Layout layout;
  State state = 0;
};

inline std::optional<Position> positionFromText(std::string_view text) {
  if (text.size() != static_cast<size_t>(kCells)) return std::nullopt;
  std::string work(text);
  Position out;
  Layout& L = out.layout;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      char c = work[y * kSide + x];
      if (c == '.') continue;
      if (c == '#') {
        L.walls |= uint64_t(1) << (y * kSide + x);
        work[y * kSide + x] = '.';
        continue;
      }
      if (c != 'X' && c != '2' && c != '3' && c != 'B' && c != 'C') return std::nullopt;
      if (L.count >= kMaxPieces) return std::nullopt;
      Piece pc;
      pc.horizontal = isHorizontalChar(c);
      pc.length = static_cast<uint8_t>(lengthOfChar(c));
      pc.key = c == 'X';
      pc.line = static_cast<uint8_t>(pc.horizontal ? y : x);
      int pos = pc.horizontal ? x : y;
      if (pos + pc.length > kSide) return std::nullopt;
      for (int k = 0; k < pc.length; ++k) {
        int cx = pc.horizontal ? x + k : x;
        int cy = pc.horizontal ? y : y + k;
        if (work[cy * kSide + cx] != c) return std::nullopt;
        work[cy * kSide + cx] = '.';
      }
      int i = L.count++;
      if (pc.key) {
        if (L.keyIndex >= 0) return std::nullopt;
        L.keyIndex = i;
      }
      L.pieces[i] = pc;
      for (int k = 0; k < kSide; ++k) {
        int cx = pc.horizontal ? k : pc.line;
        int cy = pc.horizontal ? pc.line : k;
        L.cellBit[i][k] = uint64_t(1) << (cy * kSide + cx);
      }
      for (int p = 0; p + pc.length <= kSide; ++p) {
        uint64_t m = 0;
        for (int k = 0; k < pc.length; ++k) m |= L.cellBit[i][p + k];
        L.span[i][p] = m;
      }
      out.state = Layout::withPos(out.state, i, pos);
    }
  }
  if (L.keyIndex < 0) return std::nullopt;
  return out;
}

// Slots of the state table. A wide slot holds any state and any index in 16 bytes; a compact one packs a state of
// at most 42 bits (14 pieces) and an index below 2^22 into 8 bytes, so that the table of a large set takes half
// the cache.
struct WideSlot {
  uint64_t key = 0;  // state + 1; 0 marks a free slot
  uint32_t value = 0;

  bool empty() const { return key == 0; }
  bool holds(uint64_t k) const { return key == k; }
  uint64_t stateKey() const { return key; }
  uint32_t index() const { return value; }
  void set(uint64_t k, uint32_t v) {
    key = k;
    value = v;
  }
};

struct CompactSlot {
  static constexpr int kKeyBits = 42;
  static constexpr uint64_t kKeyMask = (uint64_t{1} << kKeyBits) - 1;
  static constexpr uint32_t kIndexLimit = uint32_t{1} << (64 - kKeyBits);
  static constexpr int kMaxPieces = kKeyBits / 3;
  uint64_t word = 0;  // (index << 42) | (state + 1); 0 marks a free slot

  bool empty() const { return word == 0; }
  bool holds(uint64_t k) const { return (word & kKeyMask) == k; }
  uint64_t stateKey() const { return word & kKeyMask; }
  uint32_t index() const { return static_cast<uint32_t>(word >> kKeyBits); }
  void set(uint64_t k, uint32_t v) { word = uint64_t{v} << kKeyBits | k; }
};

// Open-addressing table from state to a 32-bit index; keeps its memory between searches.
//
// Two buffers take turns: a search uses a prefix of one, cleared when the search starts, and growing moves the
// entries into a prefix twice as long of the other. Once both have reached the largest size a run needs, no search
// allocates or faults in fresh pages again (a first touch of a page costs more than the probes of a small set).
template <class Slot>
class StateTableOf {
 public:
  void reset(size_t expected) {
    size_t cap = 1024;
    while (cap < expected * 2) cap <<= 1;
    active_ = 0;
    use(cap);
    size_ = 0;
  }
  size_t size() const { return size_; }

  // The hash of a state, to be given to insertHashed; prefetch() warms the slot the probe starts at.
  static uint64_t hashOf(State s) { return hash(s + 1); }
  void prefetch(uint64_t h) const { __builtin_prefetch(slots_ + (h & mask_)); }

  // Index of the state, inserting it with `value` when absent; second is true when inserted.
  std::pair<uint32_t, bool> insert(State s, uint32_t value) { return insertHashed(s, hashOf(s), value); }
  std::pair<uint32_t, bool> insertHashed(State s, uint64_t h, uint32_t value) {
    if ((size_ + 1) * 2 > capacity_) grow();
    const uint64_t k = s + 1;
    size_t at = h & mask_;
    while (true) {
      Slot& slot = slots_[at];
      if (slot.empty()) {
        slot.set(k, value);
        ++size_;
        return {value, true};
      }
      if (slot.holds(k)) return {slot.index(), false};
      at = (at + 1) & mask_;
    }
  }
  bool contains(State s) const {
    const uint64_t k = s + 1;
    size_t at = hash(k) & mask_;
    while (!slots_[at].empty()) {
      if (slots_[at].holds(k)) return true;
      at = (at + 1) & mask_;
    }
    return false;
  }

 private:
  static uint64_t hash(uint64_t k) {
    k ^= k >> 31;
    k *= 0x9e3779b97f4a7c15ULL;
    k ^= k >> 29;
    return k;
  }
  // Makes the first `cap` slots of the active buffer the (empty) table.
  void use(size_t cap) {
    std::vector<Slot>& buffer = buffers_[active_];
    if (buffer.size() < cap) buffer.resize(cap);
    std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(cap), Slot{});
    slots_ = buffer.data();
    capacity_ = cap;
    mask_ = cap - 1;
  }
  void grow() {
    const Slot* old = slots_;
    const size_t oldCapacity = capacity_;
    active_ ^= 1;
    use(oldCapacity * 2);
    for (size_t i = 0; i < oldCapacity; ++i) {
      if (old[i].empty()) continue;
      size_t at = hash(old[i].stateKey()) & mask_;
      while (!slots_[at].empty()) at = (at + 1) & mask_;
      slots_[at] = old[i];
    }
  }
  std::vector<Slot> buffers_[2];
  int active_ = 0;
  Slot* slots_ = nullptr;
  size_t capacity_ = 0;
  size_t mask_ = 0;
  size_t size_ = 0;
};

using StateTable = StateTableOf<WideSlot>;

// Fewest moves from `start` to a solved position; 0 when it is already solved, -1 when no solved position can be
// reached. Breadth-first from the start, stopping at the first solved position generated.
class MoveCounter {
 public:
  int minMoves(const Layout& layout, State start) {
    if (layout.solved(start)) return 0;
    table_.reset(4096);
    frontier_.assign(1, start);
    table_.insert(start, 0);
    int depth = 0;
    while (!frontier_.empty()) {
      ++depth;
      next_.clear();
      bool found = false;
      for (State s : frontier_) {
        layout.forEachMove(s, [&](State n) {
          if (found) return;
          if (table_.insert(n, 0).second) {
            if (layout.solved(n)) found = true;
            next_.push_back(n);
          }
        });
        if (found) return depth;
      }
      frontier_.swap(next_);
    }
    return -1;
  }

  // Every position reachable from `start` (moves can always be taken back, so this is the start's whole set).
  // Empty when the set holds more than `limit` positions.
  std::vector<State> reachable(const Layout& layout, State start, size_t limit) {
    std::vector<State> all{start};
    table_.reset(4096);
    table_.insert(start, 0);
    for (size_t i = 0; i < all.size(); ++i) {
      layout.forEachMove(all[i], [&](State n) {
        if (table_.insert(n, 0).second) all.push_back(n);
      });
      if (all.size() > limit) return {};
    }
    return all;
  }

 private:
  StateTable table_;
  std::vector<State> frontier_, next_;
};

// Explores the whole set of positions reachable from a start and measures every position's distance to the
// nearest solved one (breadth-first backwards from all solved positions at once; moves are reversible).
struct ClusterResult {
  bool complete = false;  // false when the set was larger than the limit
  int depth = -1;         // the largest distance; -1 when no position of the set is solved
  size_t size = 0;        // positions in the set
  size_t solvedCount = 0;
  std::vector<State> farthest;  // every position at the largest distance
};

class ClusterSearch {
 public:
  const std::vector<State>& states() const { return states_; }

  ClusterResult explore(const Layout& layout, State start, size_t limit) {
    // A set may outgrow the limit by the new states of one position before the check sees it.
    if (layout.count <= CompactSlot::kMaxPieces && limit < CompactSlot::kIndexLimit - kMaxMoves)
      return exploreWith(compactTable_, layout, start, limit);
    return exploreWith(wideTable_, layout, start, limit);
  }

 private:
  static constexpr size_t kBatch = 16;
  static constexpr size_t kMaxMoves = kMaxPieces * (kSide - 2);  // a piece reaches at most 4 other places
  struct Move {
    State state;
    uint64_t hash;
  };

  template <class Table>
  ClusterResult exploreWith(Table& table, const Layout& layout, State start, size_t limit) {
    ClusterResult r;
    states_.clear();
    offsets_.clear();
    table.reset(4096);
    states_.push_back(start);
    table.insert(start, 0);
    if (moves_.size() < kBatch * kMaxMoves) moves_.resize(kBatch * kMaxMoves);
    // The edges go through a raw pointer into a buffer that only ever grows: the loop below is the hot path.
    size_t edgeCount = 0;
    // The moves of a batch of states are made first and their slots prefetched, then looked up in order, so the
    // table's cache misses overlap instead of following one another; the order of the states is unchanged.
    for (size_t i = 0; i < states_.size();) {
      const size_t end = std::min(states_.size(), i + kBatch);
      Move* const batch = moves_.data();
      Move* out = batch;
      for (size_t k = i; k < end; ++k) {
        layout.forEachMove(states_[k], [&](State n) {
          const uint64_t h = Table::hashOf(n);
          table.prefetch(h);
          *out++ = {n, h};
        });
        batchEnds_[k - i] = static_cast<uint32_t>(out - batch);
      }
      if (edges_.size() < edgeCount + static_cast<size_t>(out - batch))
        edges_.resize(std::max(edges_.size() * 2, size_t{1} << 16));
      uint32_t* edges = edges_.data();
      const Move* m = batch;
      for (size_t k = i; k < end; ++k) {
        offsets_.push_back(static_cast<uint32_t>(edgeCount));
        for (const Move* stop = batch + batchEnds_[k - i]; m < stop; ++m) {
          auto [index, inserted] = table.insertHashed(m->state, m->hash, static_cast<uint32_t>(states_.size()));
          if (inserted) states_.push_back(m->state);
          edges[edgeCount++] = index;
        }
        if (states_.size() > limit) {
          r.size = states_.size();
          return r;
        }
      }
      i = end;
    }
    offsets_.push_back(static_cast<uint32_t>(edgeCount));
    r.complete = true;
    r.size = states_.size();

    dist_.assign(states_.size(), 0xff);
    queue_.clear();
    for (uint32_t i = 0; i < states_.size(); ++i) {
      if (layout.solved(states_[i])) {
        dist_[i] = 0;
        queue_.push_back(i);
      }
    }
    r.solvedCount = queue_.size();
    if (queue_.empty()) return r;
    for (size_t q = 0; q < queue_.size(); ++q) {
      uint32_t i = queue_[q];
      uint8_t d = dist_[i];
      for (uint32_t e = offsets_[i]; e < offsets_[i + 1]; ++e) {
        uint32_t j = edges_[e];
        if (dist_[j] == 0xff) {
          dist_[j] = static_cast<uint8_t>(d + 1);
          queue_.push_back(j);
        }
      }
    }
    r.depth = dist_[queue_.back()];
    for (size_t q = queue_.size(); q-- > 0 && dist_[queue_[q]] == r.depth;) r.farthest.push_back(states_[queue_[q]]);
    return r;
  }

  StateTableOf<CompactSlot> compactTable_;
  StateTableOf<WideSlot> wideTable_;
  std::vector<Move> moves_;
  uint32_t batchEnds_[kBatch] = {};
  std::vector<State> states_;
  std::vector<uint32_t> offsets_, edges_, queue_;
  std::vector<uint8_t> dist_;
};

}  // namespace puzzles
