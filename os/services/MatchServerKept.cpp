// The relay's ended matches in their compact form: the index of ids, the table of reasons, the array of entries.

#include "os/services/MatchServerKept.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace os {

// Linear probing from the id's home cell: the search stops at the first free cell, because insert
// fills the first free cell of a run and erase leaves no gap inside one. An empty index or id 0
// (the mark of a free cell) gives kNone before the mask is taken from a table that may have no
// cells.
size_t MatchIdIndex::cell(uint64_t id) const {
  if (size_ == 0 || id == 0) return kNone;
  const size_t mask = ids_.size() - 1;
  for (size_t at = home(id);; at = (at + 1) & mask) {
    if (ids_[at] == id) return at;
    if (ids_[at] == 0) return kNone;
  }
}

// Rehashes every id into a fresh table of `cells` cells, which must be a power of two because the
// mask is `cells - 1`. The swap comes first, so the old arrays are read while the new ones are
// filled. No duplicate check is needed, since the ids are already unique.
void MatchIdIndex::grow(size_t cells) {
  std::vector<uint64_t> ids(cells, 0);
  std::vector<uint32_t> values(withValues_ ? cells : 0, 0);
  ids.swap(ids_);
  values.swap(values_);
  const size_t mask = cells - 1;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == 0) continue;
    size_t at = home(ids[i]);
    while (ids_[at] != 0) at = (at + 1) & mask;
    ids_[at] = ids[i];
    if (withValues_) values_[at] = values[i];
  }
}

void MatchIdIndex::reserve(size_t count) {
  size_t cells = 16;
  while (cells < 2 * count) cells *= 2;
  if (cells > ids_.size()) grow(cells);
}

bool MatchIdIndex::insert(uint64_t id, uint32_t value) {
  if (id == 0) return false;
  // Keeps the table at most half full. For example, with 8 ids in 16 cells, adding one gives 18 >
  // 16, so reserve(16) grows the table to 32 cells.
  if (2 * (size_ + 1) > ids_.size()) reserve(std::max<size_t>(size_ + 1, 2 * size_));
  const size_t mask = ids_.size() - 1;
  size_t at = home(id);
  // The run from home either holds the id already, so it is refused, or ends at the free cell it
  // takes.
  for (; ids_[at] != 0; at = (at + 1) & mask)
    if (ids_[at] == id) return false;
  ids_[at] = id;
  if (withValues_) values_[at] = value;
  ++size_;
  return true;
}

// A missing id, or an index without values, changes nothing.
void MatchIdIndex::set(uint64_t id, uint32_t value) {
  const size_t at = cell(id);
  if (at != kNone && withValues_) values_[at] = value;
}

// Backward-shift deletion: moving ids back keeps every id reachable from its home without leaving
// a free cell in its run.
void MatchIdIndex::erase(uint64_t id) {
  size_t gap = cell(id);
  if (gap == kNone) return;
  const size_t mask = ids_.size() - 1;
  // Each id after the gap, up to the next free cell, moves back into it unless its home lies between them.
  for (size_t at = (gap + 1) & mask; ids_[at] != 0; at = (at + 1) & mask) {
    const size_t want = home(ids_[at]);
    // An id stays when its home lies cyclically in (gap, at]. For example, with 16 cells, gap 14
    // and at 1 (wrapped): a home of 15 or 0 stays, while a home of 14 moves into the gap.
    const bool stays = gap <= at ? (gap < want && want <= at) : (gap < want || want <= at);
    if (stays) continue;
    ids_[gap] = ids_[at];
    if (withValues_) values_[gap] = values_[at];
    gap = at;
  }
  // The last cell an id moved out of becomes the new free cell.
  ids_[gap] = 0;
  --size_;
}

// Frees the memory too. The `size_ == 0` check in cell keeps lookups valid on the empty table, and
// the next insert regrows it to 16 cells.
void MatchIdIndex::clear() {
  ids_.clear();
  ids_.shrink_to_fit();
  values_.clear();
  values_.shrink_to_fit();
  size_ = 0;
}

// Counts occupied cells in a row, front to back; a run that wraps past the end counts as two runs.
size_t MatchIdIndex::longestRun() const {
  size_t longest = 0, run = 0;
  for (uint64_t id : ids_) {
    run = id ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// The id runs to the first NUL, or fills the whole buffer when it has none.
std::string_view KeptSide::playerId() const {
  const void* end = std::memchr(player, 0, sizeof player);
  return std::string_view(player, end ? static_cast<size_t>(static_cast<const char*>(end) - player) : sizeof player);
}

// A zero first byte marks the hash form that setIdHash writes, with the hash stored from byte 8.
uint64_t KeptSide::idHash() const {
  if (player[0]) return seededHash(playerId());
  uint64_t hash = 0;
  std::memcpy(&hash, player + 8, sizeof hash);
  return hash;
}

void KeptSide::setPlayer(std::string_view id) {
  std::memset(player, 0, sizeof player);
  // Truncates to the buffer, and the zero fill ends any shorter id.
  std::memcpy(player, id.data(), std::min(id.size(), sizeof player));
}

void KeptSide::setIdHash(uint64_t hash) {
  std::memset(player, 0, sizeof player);
  std::memcpy(player + 8, &hash, sizeof hash);
}

// Slot 0 holds no text, so index 0 stands for "no reason".
KeptReasons::KeptReasons() { reasons_.emplace_back(); }

// Counts uses of each distinct text, and a freed slot is reused before the table grows.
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

void KeptReasons::release(uint32_t index) {
  // Index 0, an index out of range, or an unused slot is ignored. At zero uses the text's memory
  // is freed and the slot goes to the free list.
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
  // Takes a new use of the reason; whatever the side held before must be released by the caller.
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

void KeptMatches::add(const KeptMatch& match) {
  uint32_t at = 0;
  // A free slot is one whose id is 0, and it is reused before the array grows.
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
    for (const KeptSide& side : match.sides) reasons_.release(side.reason);
    slots_[at].id = 0;
    free_.push_back(at);
  }
}

bool KeptMatches::erase(uint64_t id) {
  const uint32_t at = index_.find(id);
  if (at == MatchIdIndex::kNone) return false;
  index_.erase(id);
  for (const KeptSide& side : slots_[at].sides) reasons_.release(side.reason);
  slots_[at].id = 0;
  free_.push_back(at);
  // Mostly freed (the oldest went and nothing took their places): the array and its free list made small again.
  if (free_.size() > 4096 && free_.size() > 3 * index_.size()) {
    std::vector<KeptMatch> kept;
    kept.reserve(index_.size());
    for (const KeptMatch& match : slots_)
      if (match.id) kept.push_back(match);
    slots_ = std::move(kept);
    free_.clear();
    free_.shrink_to_fit();
    index_.clear();
    index_.reserve(slots_.size());
    for (size_t i = 0; i < slots_.size(); ++i) index_.insert(slots_[i].id, static_cast<uint32_t>(i));
  }
  return true;
}

// The matches' reasons must already be counted in `reasons`, since duplicates release theirs.
void KeptMatches::adopt(std::vector<KeptMatch>&& matches, KeptReasons&& reasons) {
  clear();
  slots_ = std::move(matches);
  reasons_ = std::move(reasons);
  index_.reserve(slots_.size());
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].id && index_.insert(slots_[i].id, static_cast<uint32_t>(i))) continue;
    // A free place, or an id kept twice (no record holds one).
    if (slots_[i].id)
      for (const KeptSide& side : slots_[i].sides) reasons_.release(side.reason);
    slots_[i].id = 0;
    free_.push_back(static_cast<uint32_t>(i));
  }
}

void KeptMatches::clear() {
  std::vector<KeptMatch>().swap(slots_);
  std::vector<uint32_t>().swap(free_);
  index_.clear();
  // A fresh table holding only slot 0.
  reasons_ = KeptReasons();
}

}  // namespace os
