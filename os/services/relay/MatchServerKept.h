#pragma once
// The relay's ended matches in their compact form: what it keeps of a match that ended and whose facts both its
// sides have had (or that it read back from its record), fixed-size entries in one array, found by id through an
// open-addressing index. No entry holds a string of its own: the players' ids are kept one after another in one
// array of bytes (made small again as the entries that named them go), a relay's reason for cutting a side in a
// shared table of reasons, counted by the entries that name it. A relay at its bounds keeps kMatchFactsKept of them:
// some 110 bytes each and their players' ids, near what the record itself spends on them.
//
// The record's reader (MatchServerRecord.h) reads the relay's matches straight into this form, so that a start on a
// record at its bounds never holds a second copy of them in another.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "os/foundation/SeededHash.h"
#include "os/services/protocol/MatchProtocol.h"

namespace os {

// A set of 64-bit ids, none of them 0 (a relay never gives a match the id 0), each with a 32-bit value: open
// addressing, probed linearly, at most half full; an id removed moves the ones after it back, so that no probe
// passes a gap. The ids are hashed under the process's key (SeededHash): a record's counts cannot crowd one run.
class MatchIdIndex {
 public:
  // The id whose value (a place in the owner's array) is `value`, where the index keeps only the values.
  using IdOf = uint64_t (*)(const void* owner, uint32_t value);
  // Ids and their values.
  MatchIdIndex() = default;
  // A plain set: the values are not kept.
  explicit MatchIdIndex(bool withValues) : withValues_(withValues) {}
  // Only the values kept (none of them kNone), each id found from its value.
  MatchIdIndex(IdOf idOf, const void* owner) : idOf_(idOf), owner_(owner) {}
  MatchIdIndex(const MatchIdIndex&) = delete;
  MatchIdIndex& operator=(const MatchIdIndex&) = delete;
  size_t size() const { return size_; }
  bool contains(uint64_t id) const { return cell(id) != kNone; }
  // The value of `id`, or kNone.
  uint32_t find(uint64_t id) const {
    const size_t at = cell(id);
    return at == kNone ? kNone : withValues_ ? values_[at] : 0;
  }
  // Adds `id` (answers false, and changes nothing, where it is there).
  bool insert(uint64_t id, uint32_t value = 0);
  void erase(uint64_t id);
  void reserve(size_t count);
  void clear();
  // The longest run of taken cells (tests).
  size_t longestRun() const;
  static constexpr uint32_t kNone = UINT32_MAX;

 private:
  size_t cells() const { return idOf_ ? values_.size() : ids_.size(); }
  size_t home(uint64_t id) const { return static_cast<size_t>(SeededHash{}(id)) & (cells() - 1); }
  bool taken(size_t at) const { return idOf_ ? values_[at] != kNone : ids_[at] != 0; }
  uint64_t idAt(size_t at) const { return idOf_ ? idOf_(owner_, values_[at]) : ids_[at]; }
  void put(size_t at, uint64_t id, uint32_t value) {
    if (!idOf_) ids_[at] = id;
    if (withValues_) values_[at] = value;
  }
  void free(size_t at) {
    if (idOf_)
      values_[at] = kNone;
    else
      ids_[at] = 0;
  }
  size_t cell(uint64_t id) const;
  void grow(size_t cells);
  bool withValues_ = true;
  IdOf idOf_ = nullptr;
  const void* owner_ = nullptr;
  std::vector<uint64_t> ids_;     // 0: free (none where the values name the ids)
  std::vector<uint32_t> values_;  // kNone: free, where they name them
  size_t size_ = 0;
};

// One side of a kept match.
struct KeptSide {
  // Its player's id: `playerSize` bytes from `playerAt` of its table's players (KeptPlayers); where the relay did not
  // keep it (no record), `playerSize` is 0 and the id's seeded hash stands there (8 bytes).
  uint32_t playerAt = 0;
  uint32_t heardMs = 0, heardAtMs = 0, taken = 0, handed = 0, acknowledged = 0;  // as in MatchSideFacts
  uint32_t reason = 0;   // the relay's reason (the index of its table's; 0: none)
  uint32_t startMs = 0;  // its start as the match was last played (MATCH_STATE), and whether it was told both
  uint8_t playerSize = 0;
  uint8_t way = 0;
  bool startsTold = false;
};

struct KeptMatch {
  // Kept: the match's id. As the record's reader gives it: its count.
  uint64_t id = 0;
  int64_t madeWall = 0;   // ms since 1970
  int64_t endedWall = 0;  // ms since 1970; as read, in play with a host's mark: the latest mark's date
  double endedAt = 0;     // on the relay's clock
  KeptSide sides[2];      // as read, in play with a host's mark: their facts then
  uint32_t markedMs = 0;  // as read: the latest host's mark on the match's clock
  int8_t firstGone = -1;  // ended: the side that went first
  int8_t host = -1;       // as read: the side of the relay's host, in play (-1: none)
  bool ended = false;     // as read: else in play when the relay went
  bool samePlay = true;   // both sides had begun as many plays
};

// The players' ids of kept matches, one after another; the bytes of those gone counted, and let go when the table
// makes them small again (KeptMatches).
class KeptPlayers {
 public:
  // Keeps `id` (1 to 255 bytes) for `side`; its seeded hash where the id is not known.
  void add(KeptSide& side, std::string_view id);
  void addHash(KeptSide& side, uint64_t hash);
  // Its player's id (empty: not kept), and the seeded hash of it, as the relay's sides carry it.
  std::string_view id(const KeptSide& side) const;
  uint64_t idHash(const KeptSide& side) const;
  // An entry that named it has gone.
  void release(const KeptSide& side) { gone_ += side.playerSize ? side.playerSize : sizeof(uint64_t); }
  void reserve(size_t bytes) { bytes_.reserve(bytes); }
  // The room reserved, untouched yet, asks for huge pages (os/foundation/Heap.h).
  void adviseHugePages() const;
  size_t size() const { return bytes_.size(); }
  size_t gone() const { return gone_; }

 private:
  friend class KeptMatches;
  std::vector<char> bytes_;
  size_t gone_ = 0;
};

// The relay's reasons for cutting sides, one copy of each, counted by the entries that name it; index 0 is none.
class KeptReasons {
 public:
  KeptReasons();
  // The index of `reason` (0 for none), counted once more.
  uint32_t take(std::string_view reason);
  // An entry that named it has gone.
  void release(uint32_t index);
  const std::string& text(uint32_t index) const { return reasons_[index].text; }
  size_t size() const { return reasons_.size() - free_.size() - 1; }

 private:
  struct Reason {
    std::string text;
    size_t uses = 0;
  };
  std::vector<Reason> reasons_;
  std::vector<uint32_t> free_;
  std::unordered_map<std::string, uint32_t, SeededHash> index_;
};

// A match's side facts in their compact form, and back.
void keepFacts(KeptSide& side, const MatchSideFacts& facts, KeptReasons& reasons);
MatchSideFacts keptFacts(const KeptSide& side, const KeptReasons& reasons);

// What the relay makes of its record, read straight into the compact form: the matches in the order of their made
// entries (counts, not ids), and those ended with a relay.
struct KeptRecord {
  uint64_t key = 0;
  uint64_t counter = 0;
  std::vector<KeptMatch> matches;
  KeptPlayers players;
  KeptReasons reasons;
  struct RelayEnded {
    uint64_t count = 0;
    int64_t at = 0;
  };
  std::vector<RelayEnded> relayEnded;
};

// The ended matches kept, by id.
class KeptMatches {
 public:
  KeptMatches() = default;
  KeptMatches(const KeptMatches&) = delete;
  KeptMatches& operator=(const KeptMatches&) = delete;
  size_t size() const { return index_.size(); }
  const KeptMatch* find(uint64_t id) const {
    const uint32_t at = index_.find(id);
    return at == MatchIdIndex::kNone ? nullptr : &slots_[at];
  }
  // Adds `match` (its id not kept yet), its reasons already taken from reasons().
  void add(const KeptMatch& match);
  // Forgets the match of `id`, where kept.
  bool erase(uint64_t id);
  // Takes the matches of a record (ids in place of counts; id 0 one not kept, its players released and its reasons not
  // counted; every reason the others name taken from `reasons` once for each), with its tables of players and
  // reasons: what was kept before is let go.
  void adopt(std::vector<KeptMatch>&& matches, KeptPlayers&& players, KeptReasons&& reasons);
  void clear();
  KeptReasons& reasons() { return reasons_; }
  const KeptReasons& reasons() const { return reasons_; }
  KeptPlayers& players() { return players_; }
  const KeptPlayers& players() const { return players_; }
  MatchSideFacts facts(const KeptMatch& match, int side) const { return keptFacts(match.sides[side], reasons_); }
  // Every kept match, in no order.
  template <class Visit>
  void forEach(Visit&& visit) const {
    for (const KeptMatch& match : slots_)
      if (match.id) visit(match);
  }
  size_t longestRun() const { return index_.longestRun(); }

 private:
  std::vector<KeptMatch> slots_;  // id 0: free
  std::vector<uint32_t> free_;
  static uint64_t idAt(const void* slots, uint32_t at) {
    return (*static_cast<const std::vector<KeptMatch>*>(slots))[at].id;
  }
  MatchIdIndex index_{idAt, &slots_};
  KeptPlayers players_;
  KeptReasons reasons_;
  // Makes the slots and the players' bytes small again where most of them are free.
  void shrink();
};

}  // namespace os
