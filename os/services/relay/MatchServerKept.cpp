// The relay's ended matches in their compact form: the index of ids, the table of reasons, the array of entries.

#include "os/services/relay/MatchServerKept.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "os/foundation/Heap.h"

namespace os {

// Probes linearly from the id's home cell until a free cell; this ends because inserts keep the
// table at most half full. An empty table (size 0) or id 0, which marks free cells, answers kNone
// at once, so `cells() - 1` is never taken of an empty table.
size_t MatchIdIndex::cell(uint64_t id) const {
  if (size_ == 0 || id == 0) return kNone;
  const size_t mask = cells() - 1;
  for (size_t at = home(id); taken(at); at = (at + 1) & mask)
    if (idAt(at) == id) return at;
  return kNone;
}

namespace {

// Room for `count` cells, in huge pages where the system has them (an index of a record at its bounds is megabytes
// of cells, each touched at random), filled with `free`.
template <class Cell>
void makeCells(std::vector<Cell>& cells, size_t count, Cell free) {
  // Reserving first makes `data()` the buffer that `assign` then fills without moving it, so the
  // huge-page advice covers the cells actually used. A count of 0 leaves the vector empty.
  if (count == 0) return;
  cells.reserve(count);
  adviseHugePages(cells.data(), count * sizeof(Cell));
  cells.assign(count, free);
}

}  // namespace

// `count` is a power of two (from reserve), so `& mask` wraps probes. The new arrays are swapped
// in first, and each old taken cell is then re-placed, so `home()` and `taken()` already see the
// new size. `size_` stays as it is.
void MatchIdIndex::grow(size_t count) {
  std::vector<uint64_t> ids;
  std::vector<uint32_t> values;
  // Where ids are found from values, no id array is kept.
  makeCells<uint64_t>(ids, idOf_ ? 0 : count, 0);
  makeCells<uint32_t>(values, withValues_ ? count : 0, idOf_ ? kNone : 0);
  ids.swap(ids_);
  values.swap(values_);
  const size_t mask = count - 1;
  // The old length comes from whichever array marks cells free.
  const size_t old = idOf_ ? values.size() : ids.size();
  for (size_t i = 0; i < old; ++i) {
    if (idOf_ ? values[i] == kNone : ids[i] == 0) continue;
    // The owner's array is untouched by the move, so `idOf_` still gives each value's id.
    const uint64_t id = idOf_ ? idOf_(owner_, values[i]) : ids[i];
    size_t at = home(id);
    while (taken(at)) at = (at + 1) & mask;
    put(at, id, withValues_ ? values[i] : 0);
  }
}

// The smallest power of two, at least 16, that is at least twice `count`: count 20 goes 16, 32,
// 64. It only ever grows the table.
void MatchIdIndex::reserve(size_t count) {
  size_t want = 16;
  while (want < 2 * count) want *= 2;
  if (want > cells()) grow(want);
}

bool MatchIdIndex::insert(uint64_t id, uint32_t value) {
  // In the value-only form a value of kNone would mark the cell free, so it is refused, as is id
  // 0.
  if (id == 0 || (idOf_ && value == kNone)) return false;
  // Keeps the table at most half full. With 8 ids in 16 cells, a ninth gives 18 > 16, so
  // reserve(16) makes 32 cells. An empty table gets 16.
  if (2 * (size_ + 1) > cells()) reserve(std::max<size_t>(size_ + 1, 2 * size_));
  const size_t mask = cells() - 1;
  size_t at = home(id);
  // A duplicate is found on the same probe path before any free cell, so it is refused with
  // nothing changed.
  for (; taken(at); at = (at + 1) & mask)
    if (idAt(at) == id) return false;
  put(at, id, value);
  ++size_;
  return true;
}

// This is backward-shift deletion: it leaves no gap inside a run, so later probes that stop at a
// free cell still find every id.
void MatchIdIndex::erase(uint64_t id) {
  size_t gap = cell(id);
  if (gap == kNone) return;
  const size_t mask = cells() - 1;
  // Each id after the gap, up to the next free cell, moves back into it unless its home lies between them.
  for (size_t at = (gap + 1) & mask; taken(at); at = (at + 1) & mask) {
    const uint64_t moved = idAt(at);
    const size_t want = home(moved);
    // An id stays if its home lies cyclically in (gap, at]. With 16 cells, gap 14 and at 1: home
    // 15 or 0 stays; home 14 moves back into 14.
    const bool stays = gap <= at ? (gap < want && want <= at) : (gap < want || want <= at);
    if (stays) continue;
    put(gap, moved, withValues_ ? values_[at] : 0);
    gap = at;
  }
  free(gap);
  --size_;
}

// This frees the memory but keeps the form (values, plain set or value-only); afterwards `cells()`
// is 0, which `cell()` guards.
void MatchIdIndex::clear() {
  std::vector<uint64_t>().swap(ids_);
  std::vector<uint32_t>().swap(values_);
  size_ = 0;
}

// Runs are counted from cell 0; a run wrapping from the last cell to the first counts as two.
size_t MatchIdIndex::longestRun() const {
  size_t longest = 0, run = 0;
  for (size_t at = 0; at < cells(); ++at) {
    run = taken(at) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// Ids longer than 255 bytes are cut to 255, the most `playerSize` holds. An empty id is kept as
// hash 0.
void KeptPlayers::add(KeptSide& side, std::string_view id) {
  if (id.empty()) return addHash(side, 0);
  side.playerAt = static_cast<uint32_t>(bytes_.size());
  side.playerSize = static_cast<uint8_t>(std::min<size_t>(id.size(), 255));
  bytes_.insert(bytes_.end(), id.data(), id.data() + side.playerSize);
}

// Eight raw bytes in the machine's order, read back by `idHash` with memcpy since `playerAt` need
// not be aligned.
void KeptPlayers::addHash(KeptSide& side, uint64_t hash) {
  side.playerAt = static_cast<uint32_t>(bytes_.size());
  side.playerSize = 0;
  const char* bytes = reinterpret_cast<const char*>(&hash);
  bytes_.insert(bytes_.end(), bytes, bytes + sizeof hash);
}

void KeptPlayers::adviseHugePages() const { os::adviseHugePages(bytes_.data(), bytes_.capacity()); }

std::string_view KeptPlayers::id(const KeptSide& side) const {
  return side.playerSize ? std::string_view(bytes_.data() + side.playerAt, side.playerSize) : std::string_view();
}

// Both forms give the same seeded hash, so a kept id and a hashed one compare alike.
uint64_t KeptPlayers::idHash(const KeptSide& side) const {
  if (side.playerSize) return seededHash(id(side));
  uint64_t hash = 0;
  std::memcpy(&hash, bytes_.data() + side.playerAt, sizeof hash);
  return hash;
}

// Slot 0 is the empty "none" reason, never counted or freed.
KeptReasons::KeptReasons() { reasons_.emplace_back(); }

// A known reason gains one use; a new one takes a freed index before growing the table.
uint32_t KeptReasons::take(std::string_view reason) {
  if (reason.empty()) return 0;
  auto it = index_.find(std::string(reason));
  if (it != index_.end()) {
    ++reasons_[it->second].uses;
    return it->second;
  }
  uint32_t at = 0;
  if (!free_.empty()) {
    at = free_.back();
    free_.pop_back();
  } else {
    at = static_cast<uint32_t>(reasons_.size());
    reasons_.emplace_back();
  }
  reasons_[at].text = std::string(reason);
  reasons_[at].uses = 1;
  index_.emplace(reasons_[at].text, at);
  return at;
}

// Index 0, an index out of range or one with no uses is ignored. At zero uses the text and its
// index entry go, and the index is reused by a later `take`.
void KeptReasons::release(uint32_t index) {
  if (index == 0 || index >= reasons_.size() || reasons_[index].uses == 0) return;
  if (--reasons_[index].uses > 0) return;
  index_.erase(reasons_[index].text);
  std::string().swap(reasons_[index].text);
  free_.push_back(index);
}

void keepFacts(KeptSide& side, const MatchSideFacts& facts, KeptReasons& reasons) {
  side.way = static_cast<uint8_t>(facts.way);
  side.heardMs = facts.heardMs;
  side.heardAtMs = facts.heardAtMs;
  side.taken = facts.taken;
  side.handed = facts.handed;
  side.acknowledged = facts.acknowledged;
  // Takes one use of the reason; `keptFacts` does not give it back.
  side.reason = reasons.take(facts.reason);
}

MatchSideFacts keptFacts(const KeptSide& side, const KeptReasons& reasons) {
  MatchSideFacts facts;
  facts.way = static_cast<MatchDepartureWay>(side.way);
  facts.heardMs = side.heardMs;
  facts.heardAtMs = side.heardAtMs;
  facts.taken = side.taken;
  facts.handed = side.handed;
  facts.acknowledged = side.acknowledged;
  facts.reason = reasons.text(side.reason);
  return facts;
}

// A freed slot is reused first. Where the index refuses the id (already kept, or 0), the entry's
// reason and player bytes are released and the slot is freed again.
void KeptMatches::add(const KeptMatch& match) {
  uint32_t at = 0;
  if (!free_.empty()) {
    at = free_.back();
    free_.pop_back();
    slots_[at] = match;
  } else {
    at = static_cast<uint32_t>(slots_.size());
    slots_.push_back(match);
  }
  if (!index_.insert(match.id, at)) {
    // Kept already (no caller does this): the new entry is let go.
    for (const KeptSide& side : match.sides) {
      reasons_.release(side.reason);
      players_.release(side);
    }
    slots_[at].id = 0;
    free_.push_back(at);
  }
}

bool KeptMatches::erase(uint64_t id) {
  const uint32_t at = index_.find(id);
  if (at == MatchIdIndex::kNone) return false;
  // The index finds ids through `slots_`, so it must drop the id while the slot still holds it;
  // zeroing it first would break the shifts in `erase`.
  index_.erase(id);
  for (const KeptSide& side : slots_[at].sides) {
    reasons_.release(side.reason);
    players_.release(side);
  }
  slots_[at].id = 0;
  free_.push_back(at);
  shrink();
  return true;
}

void KeptMatches::shrink() {
  // Mostly freed (the oldest went and nothing took their places): the array and its free list made small again.
  if (free_.size() > 4096 && free_.size() > 3 * index_.size()) {
    std::vector<KeptMatch> kept;
    kept.reserve(index_.size());
    for (const KeptMatch& match : slots_)
      if (match.id) kept.push_back(match);
    slots_ = std::move(kept);
    std::vector<uint32_t>().swap(free_);
    index_.clear();
    index_.reserve(slots_.size());
    for (size_t i = 0; i < slots_.size(); ++i) index_.insert(slots_[i].id, static_cast<uint32_t>(i));
  }
  // Most of the players' bytes those of matches gone: the others copied into an array of their own.
  if (players_.gone_ > 65536 && 2 * players_.gone_ > players_.bytes_.size()) {
    std::vector<char> bytes;
    bytes.reserve(players_.bytes_.size() - players_.gone_);
    for (KeptMatch& match : slots_) {
      if (!match.id) continue;
      for (KeptSide& side : match.sides) {
        const size_t size = side.playerSize ? side.playerSize : sizeof(uint64_t);
        const char* from = players_.bytes_.data() + side.playerAt;
        side.playerAt = static_cast<uint32_t>(bytes.size());
        bytes.insert(bytes.end(), from, from + size);
      }
    }
    players_.bytes_ = std::move(bytes);
    players_.gone_ = 0;
  }
}

void KeptMatches::adopt(std::vector<KeptMatch>&& matches, KeptPlayers&& players, KeptReasons&& reasons) {
  clear();
  // Those that stay moved to the front, in their order: the places of the others (id 0) are not kept free.
  matches.erase(std::remove_if(matches.begin(), matches.end(),
                               [&](const KeptMatch& match) {
                                 if (match.id) return false;
                                 for (const KeptSide& side : match.sides) players.release(side);
                                 return true;
                               }),
                matches.end());
  slots_ = std::move(matches);
  players_ = std::move(players);
  reasons_ = std::move(reasons);
  index_.reserve(slots_.size());
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].id && index_.insert(slots_[i].id, static_cast<uint32_t>(i))) continue;
    // A free place, or an id kept twice (no record holds one).
    for (const KeptSide& side : slots_[i].sides) {
      if (slots_[i].id) reasons_.release(side.reason);
      players_.release(side);
    }
    slots_[i].id = 0;
    free_.push_back(static_cast<uint32_t>(i));
  }
  // This may compact the players' bytes that the dropped entries released.
  shrink();
}

// `slots_` stays the same object, so the index's owner pointer to it stays valid.
void KeptMatches::clear() {
  std::vector<KeptMatch>().swap(slots_);
  std::vector<uint32_t>().swap(free_);
  index_.clear();
  players_ = KeptPlayers();
  reasons_ = KeptReasons();
}

}  // namespace os
