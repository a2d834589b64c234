// The bytes of the relay's record: the one writer of its entries, the one reader that walks them (passing over torn
// ones, within a bound), and the reader of their fields into either form of the relay's matches.

#include "os/services/relay/MatchServerRecordFormat.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "os/foundation/Heap.h"
#include "os/foundation/PlayerIdentity.h"
#include "os/services/protocol/MatchBytes.h"

namespace os {

using match_bytes::Reader;
using match_bytes::Writer;

namespace {

using Kind = RelayRecordEntryKind;
// The form of an entry's check, in its kind's high bits: zlib's CRC-32 (every entry written now), or none of them set,
// the FNV-1a of earlier releases.
constexpr uint8_t kCrcForm = 0x10;
constexpr uint8_t kFormBits = 0xF0;
// An entry's kind and length before its payload, its check after.
constexpr size_t kEntryHead = 3;
constexpr size_t kEntryCheck = 4;

thread_local uint64_t bytesChecked = 0;

// The check an entry of `kind` carries over its head and payload (`bytes`, `size` of them).
uint32_t checkOf(uint8_t kind, const uint8_t* bytes, size_t size) {
  bytesChecked += size;
  if ((kind & kFormBits) != 0) return static_cast<uint32_t>(::crc32(0, bytes, static_cast<uInt>(size)));
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

uint32_t u32At(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// A time of an entry: from 1970 to the year 10000, in ms.
bool plausibleTime(uint64_t ms) { return ms <= 253402300800000ull; }

// The payloads the relay writes, of each kind: their count and time (16 bytes), then two players' ids (each 1 to 255
// bytes, and its length), or the side gone first and two sides' facts (each 21 bytes and a reason of up to 255), or
// nothing more, or the host's side, the time on the match's clock and two sides' facts.
struct PayloadRange {
  size_t least, most;
};
constexpr size_t kFactsLeast = 22, kFactsMost = 21 + 256;
std::optional<PayloadRange> payloadRangeOf(uint8_t kind) {
  switch (static_cast<Kind>(kind & ~kFormBits)) {
    case Kind::Made: return PayloadRange{16 + 2 * 2, 16 + 2 * 256};
    case Kind::Ended: return PayloadRange{17 + 2 * kFactsLeast, 17 + 2 * kFactsMost};
    case Kind::RelayEnded: return PayloadRange{16, 16};
    case Kind::HostMark: return PayloadRange{21 + 2 * kFactsLeast, 21 + 2 * kFactsMost};
  }
  return std::nullopt;
}

// One entry as the walk finds it: its kind (what it tells, its form left out), its payload, and where it begins.
struct Entry {
  Kind kind;
  uint8_t rawKind;
  const uint8_t* payload;
  size_t length;
  size_t at;
};

// The one walk of a record's entries, after its header. Sealed: only whole entries (their checks right), torn ones
// passed over to the next whole one (noted in torn()), an end that holds none cut off (cut()); the search for that
// next whole entry checks at most kRelayRecordSearchBytes and twice the file's size, the rest then taken for cut off.
// Unsealed (a rewrite's bytes built by the writer, their checks to fill): each entry by its length, up to one that
// the bytes do not hold.
class RecordEntries {
 public:
  enum class Checks { Sealed, Unsealed };
  // `from`: where the entries begin (after the header, or 0 for entries alone).
  RecordEntries(const uint8_t* bytes, size_t size, Checks checks = Checks::Sealed,
                size_t from = kRelayRecordHeaderBytes)
      : bytes_(bytes), size_(size), at_(std::min(size, from)), checks_(checks),
        searchLeft_(kRelayRecordSearchBytes + 2 * size) {}

  bool next(Entry& entry) {
    if (at_ >= size_) return false;
    if (!whole(at_)) {
      if (checks_ == Checks::Unsealed) return end();
      const size_t from = at_;
      at_ = search(at_ + 1);
      if (at_ >= size_) return end();
      torn_.push_back(from);
    }
    entry.rawKind = bytes_[at_];
    entry.kind = static_cast<Kind>(entry.rawKind & ~kFormBits);
    entry.length = lengthAt(at_);
    entry.payload = bytes_ + at_ + kEntryHead;
    entry.at = at_;
    at_ += kEntryHead + entry.length + kEntryCheck;
    return true;
  }
  bool cut() const { return cut_; }
  const std::vector<size_t>& torn() const { return torn_; }
  // Where the check of an entry (found by next) stands, and what it is to be.
  static size_t checkAt(const Entry& entry) { return entry.at + kEntryHead + entry.length; }
  static uint32_t checkFor(const Entry& entry) {
    return checkOf(entry.rawKind, entry.payload - kEntryHead, kEntryHead + entry.length);
  }

 private:
  size_t lengthAt(size_t at) const { return bytes_[at + 1] | (size_t{bytes_[at + 2]} << 8); }
  // Whether the bytes hold an entry at `at` whole, its check right (sealed).
  bool whole(size_t at) const {
    if (size_ - at < kEntryHead) return false;
    const size_t length = lengthAt(at);
    if (size_ - at < kEntryHead + length + kEntryCheck) return false;
    if (checks_ == Checks::Unsealed) return true;
    return u32At(bytes_ + at + kEntryHead + length) == checkOf(bytes_[at], bytes_ + at, kEntryHead + length);
  }
  // The next place from `from` where an entry the relay may have written stands whole, or the end.
  size_t search(size_t from) {
    for (size_t at = from; at + kEntryHead + 16 + kEntryCheck <= size_; ++at) {
      const std::optional<PayloadRange> range = payloadRangeOf(bytes_[at]);
      if (!range || (bytes_[at] & kFormBits) > kCrcForm) continue;
      const size_t length = lengthAt(at);
      if (length < range->least || length > range->most || size_ - at < kEntryHead + length + kEntryCheck) continue;
      Reader fields(bytes_ + at + kEntryHead, 16);
      const uint64_t count = fields.u64();
      if (count == 0 || !plausibleTime(fields.u64())) continue;
      if (kEntryHead + length > searchLeft_) return size_;
      searchLeft_ -= kEntryHead + length;
      if (whole(at)) return at;
    }
    return size_;
  }
  bool end() {
    cut_ = true;
    at_ = size_;
    return false;
  }
  const uint8_t* bytes_;
  size_t size_;
  size_t at_;
  Checks checks_;
  size_t searchLeft_;
  bool cut_ = false;
  std::vector<size_t> torn_;
};

// One entry written straight into its place at the end of `out`: its kind, the length of its payload, the payload,
// then its check (or room for it).
class EntryOut {
 public:
  EntryOut(std::vector<uint8_t>& out, Kind kind, size_t payload) : out_(out), start_(out.size()) {
    out.resize(start_ + kEntryHead + payload + kEntryCheck);
    p_ = out.data() + start_;
    u8(static_cast<uint8_t>(kCrcForm | static_cast<uint8_t>(kind)));
    put(payload, 2);
  }
  void u8(uint8_t v) { *p_++ = v; }
  void put(uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) *p_++ = static_cast<uint8_t>(v >> (8 * i));
  }
  void str8(const std::string& s) {
    const size_t n = str8Size(s) - 1;
    u8(static_cast<uint8_t>(n));
    std::memcpy(p_, s.data(), n);
    p_ += n;
  }
  // As match_bytes::Writer::facts writes them.
  void facts(const MatchSideFacts& f) {
    u8(static_cast<uint8_t>(f.way));
    for (uint32_t v : {f.heardMs, f.heardAtMs, f.taken, f.handed, f.acknowledged}) put(v, 4);
    str8(f.reason);
  }
  void close(bool sealed) {
    const uint8_t* start = out_.data() + start_;
    put(sealed ? checkOf(*start, start, static_cast<size_t>(p_ - start)) : 0, 4);
  }
  static size_t str8Size(const std::string& s) { return 1 + std::min<size_t>(s.size(), 255); }
  static size_t factsSize(const MatchSideFacts& f) { return 1 + 5 * 4 + str8Size(f.reason); }

 private:
  std::vector<uint8_t>& out_;
  size_t start_;
  uint8_t* p_;
};

// The count an entry names (the first field of every kind's), or 0.
uint64_t countOf(const Entry& entry) {
  Reader r(entry.payload, entry.length);
  const uint64_t count = r.u64();
  return r.ok() ? count : 0;
}

// A making noted where its check stands (`base` past the entry's place in its bytes), an end's match taken out.
void noteMaking(const Entry& entry, uint64_t base, RelayRecordMakings& makings) {
  if (entry.kind == Kind::Made) makings[countOf(entry)] = base + RecordEntries::checkAt(entry);
  if (entry.kind == Kind::Ended) makings.erase(countOf(entry));
}

}  // namespace

uint64_t relayRecordBytesCheckedOnThisThread() { return bytesChecked; }

std::vector<uint8_t> relayRecordHeader(uint64_t key, uint64_t counter) {
  Writer w;
  for (char c : kRelayRecordMagic) w.u8(static_cast<uint8_t>(c));
  w.u64(key);
  w.u64(counter);
  return w.take();
}

void appendMadeEntry(std::vector<uint8_t>& out, uint64_t count, int64_t madeAt, const std::string& id0,
                     const std::string& id1, bool sealed) {
  EntryOut entry(out, Kind::Made, 16 + EntryOut::str8Size(id0) + EntryOut::str8Size(id1));
  entry.put(count, 8);
  entry.put(static_cast<uint64_t>(madeAt), 8);
  entry.str8(id0);
  entry.str8(id1);
  entry.close(sealed);
}

void appendEndedEntry(std::vector<uint8_t>& out, uint64_t count, int64_t endedAt, int firstGone,
                      const MatchSideFacts& side0, const MatchSideFacts& side1, bool sealed) {
  EntryOut entry(out, Kind::Ended, 17 + EntryOut::factsSize(side0) + EntryOut::factsSize(side1));
  entry.put(count, 8);
  entry.put(static_cast<uint64_t>(endedAt), 8);
  entry.u8(static_cast<uint8_t>(firstGone));
  entry.facts(side0);
  entry.facts(side1);
  entry.close(sealed);
}

void appendRelayEndedEntry(std::vector<uint8_t>& out, uint64_t count, int64_t at, bool sealed) {
  EntryOut entry(out, Kind::RelayEnded, 16);
  entry.put(count, 8);
  entry.put(static_cast<uint64_t>(at), 8);
  entry.close(sealed);
}

void appendHostMarkEntry(std::vector<uint8_t>& out, uint64_t count, int64_t at, int host, uint32_t matchMs,
                         const MatchSideFacts& side0, const MatchSideFacts& side1, bool sealed) {
  EntryOut entry(out, Kind::HostMark, 21 + EntryOut::factsSize(side0) + EntryOut::factsSize(side1));
  entry.put(count, 8);
  entry.put(static_cast<uint64_t>(at), 8);
  entry.u8(static_cast<uint8_t>(host));
  entry.put(matchMs, 4);
  entry.facts(side0);
  entry.facts(side1);
  entry.close(sealed);
}

void sealRelayRecord(std::vector<uint8_t>& bytes, RelayRecordMakings* makings, uint64_t base, bool entriesOnly) {
  Entry entry;
  for (RecordEntries walk(bytes.data(), bytes.size(), RecordEntries::Checks::Unsealed,
                          entriesOnly ? 0 : kRelayRecordHeaderBytes);
       walk.next(entry);) {
    const uint32_t sum = RecordEntries::checkFor(entry);
    const size_t at = RecordEntries::checkAt(entry);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(sum >> (8 * i));
    if (makings) noteMaking(entry, base, *makings);
  }
}

void noteRelayRecordEntry(const std::vector<uint8_t>& entry, uint64_t at, RelayRecordMakings& makings) {
  Entry one;
  RecordEntries walk(entry.data(), entry.size(), RecordEntries::Checks::Unsealed, 0);
  if (walk.next(one)) noteMaking(one, at, makings);
}

bool spoilRelayRecordEntry(int fd, uint64_t checkAt) {
  uint8_t check[kEntryCheck];
  const auto at = static_cast<off_t>(checkAt);
  if (::pread(fd, check, sizeof check, at) != static_cast<ssize_t>(sizeof check)) return false;
  for (uint8_t& byte : check) byte = static_cast<uint8_t>(~byte);
  return ::pwrite(fd, check, sizeof check, at) == static_cast<ssize_t>(sizeof check);
}

std::optional<RelayRecordEntryKind> relayRecordEntryKind(const std::vector<uint8_t>& entry) {
  if (entry.empty() || !payloadRangeOf(entry[0])) return std::nullopt;
  return static_cast<Kind>(entry[0] & ~kFormBits);
}

uint64_t relayRecordEntryCount(const std::vector<uint8_t>& entry) {
  if (entry.size() < kEntryHead + 8) return 0;
  Reader fields(entry.data() + kEntryHead, 8);
  return fields.u64();
}

namespace {

// The matches a record's reader fills: the relay's compact form (KeptRecord) or the plain one (RelayRecord).
struct PlainMatches {
  RelayRecord& record;
  void reserve(size_t made, size_t relayEnded) {
    record.matches.reserve(made);
    record.relayEnded.reserve(relayEnded);
  }
  size_t size() const { return record.matches.size(); }
  void made(uint64_t count, int64_t at, std::string&& id0, std::string&& id1) {
    RelayRecord::Match& match = record.matches.emplace_back();
    match.count = count;
    match.madeAt = at;
    match.ids[0] = std::move(id0);
    match.ids[1] = std::move(id1);
  }
  bool ended(size_t i) const { return record.matches[i].ended; }
  int host(size_t i) const { return record.matches[i].host; }
  void end(size_t i, int64_t at, int firstGone, MatchSideFacts (&facts)[2]) {
    RelayRecord::Match& match = record.matches[i];
    match.ended = true;
    match.firstGone = firstGone;
    match.endedAt = at;
    match.facts[0] = std::move(facts[0]);
    match.facts[1] = std::move(facts[1]);
  }
  void mark(size_t i, int host, int64_t at, uint32_t matchMs, MatchSideFacts (&facts)[2]) {
    RelayRecord::Match& match = record.matches[i];
    match.host = host;
    match.markedAt = at;
    match.markedMs = matchMs;
    match.facts[0] = std::move(facts[0]);
    match.facts[1] = std::move(facts[1]);
  }
  void relayEnded(uint64_t count, int64_t at) { record.relayEnded.push_back({count, at}); }
};

struct CompactMatches {
  KeptRecord& record;
  void reserve(size_t made, size_t relayEnded) {
    record.matches.reserve(made);
    adviseHugePages(record.matches.data(), record.matches.capacity() * sizeof(KeptMatch));
    record.players.reserve(made * 24);
    record.players.adviseHugePages();
    record.relayEnded.reserve(relayEnded);
  }
  size_t size() const { return record.matches.size(); }
  void made(uint64_t count, int64_t at, std::string&& id0, std::string&& id1) {
    KeptMatch& match = record.matches.emplace_back();
    match.id = count;
    match.madeWall = at;
    record.players.add(match.sides[0], id0);
    record.players.add(match.sides[1], id1);
  }
  bool ended(size_t i) const { return record.matches[i].ended; }
  int host(size_t i) const { return record.matches[i].host; }
  void setFacts(KeptMatch& match, const MatchSideFacts (&facts)[2]) {
    for (int s = 0; s < 2; ++s) {
      record.reasons.release(match.sides[s].reason);
      keepFacts(match.sides[s], facts[s], record.reasons);
    }
  }
  void end(size_t i, int64_t at, int firstGone, MatchSideFacts (&facts)[2]) {
    KeptMatch& match = record.matches[i];
    match.ended = true;
    match.firstGone = static_cast<int8_t>(firstGone);
    match.endedWall = at;
    setFacts(match, facts);
  }
  void mark(size_t i, int host, int64_t at, uint32_t matchMs, MatchSideFacts (&facts)[2]) {
    KeptMatch& match = record.matches[i];
    match.host = static_cast<int8_t>(host);
    match.endedWall = at;
    match.markedMs = matchMs;
    setFacts(match, facts);
  }
  void relayEnded(uint64_t count, int64_t at) { record.relayEnded.push_back({count, at}); }
};

// The matches a record's entries name by count, each at most once: made (its place in the reader's tables) or ended
// with a relay. Counts within the span the reader's first walk found sit in a plain table (a relay's counts run on
// with few gaps), any other (after a torn entry, or spread out by bytes no relay wrote) in a hashed index.
class CountTable {
 public:
  static constexpr uint32_t kNone = MatchIdIndex::kNone;
  static constexpr uint32_t kRelayEnded = kNone - 1;
  // Room for `entries` counts, those from `least` to `most` in the table where they are dense enough.
  void reserve(uint64_t least, uint64_t most, size_t entries) {
    if (entries > 0 && most >= least && most - least < 4 * uint64_t{entries} + 4096) {
      least_ = least;
      cells_.reserve(most - least + 1);
      adviseHugePages(cells_.data(), cells_.capacity() * sizeof(uint32_t));
      cells_.assign(most - least + 1, kNone);
    } else {
      hashed_.reserve(entries);
    }
  }
  // The value of `count`, or kNone.
  uint32_t find(uint64_t count) const {
    return count - least_ < cells_.size() ? cells_[count - least_] : hashed_.find(count);
  }
  // Adds `count` with `value` (false, and nothing changed, where it is there).
  bool insert(uint64_t count, uint32_t value) {
    if (count - least_ >= cells_.size()) return hashed_.insert(count, value);
    uint32_t& cell = cells_[count - least_];
    if (cell != kNone) return false;
    cell = value;
    return true;
  }

 private:
  uint64_t least_ = 0;
  std::vector<uint32_t> cells_;
  MatchIdIndex hashed_;
};

// The one reader of a record's entries, after its header, into `out`; `counter` raised past every count they name.
// The entries are walked twice: counted first, for the room made for the tables at once (by their lengths alone, but
// where the bytes may hold more than a record does: then the whole ones, their checks computed, and the oldest passed
// over), then read.
template <class Matches>
bool readEntries(const uint8_t* bytes, size_t size, Matches& out, uint64_t& counter, std::string* error,
                 RelayRecordRead& read) {
  size_t entryAt = 0;
  auto fail = [&](const char* why) {
    if (error) *error = std::string(why) + " at byte " + std::to_string(entryAt);
    return false;
  };
  Entry entry;
  size_t entries = 0, madeEntries = 0, relayEndedEntries = 0;
  // The span of the counts made or ended with a relay, for the table of them.
  uint64_t least = UINT64_MAX, most = 0;
  auto span = [&](const uint8_t* payload, size_t length) {
    Reader r(payload, length);
    const uint64_t count = r.u64();
    if (!r.ok()) return;
    least = std::min(least, count);
    most = std::max(most, count);
  };
  if (size / kSmallestRelayRecordEntry > kMaxRelayRecordEntries) {
    // Bytes that may hold more entries than a record does: the whole ones counted, their checks computed.
    for (RecordEntries count(bytes, size); count.next(entry); ++entries) {
      madeEntries += entry.kind == Kind::Made;
      relayEndedEntries += entry.kind == Kind::RelayEnded;
      if (entry.kind == Kind::Made || entry.kind == Kind::RelayEnded) span(entry.payload, entry.length);
    }
  } else {
    // Fewer: the entries walked by their lengths alone, up to the first of a kind or length no relay writes (a torn
    // one), for the room to make; more found after it make their room as they come.
    for (size_t at = std::min(size, kRelayRecordHeaderBytes); size - at >= kEntryHead;) {
      const std::optional<PayloadRange> range = payloadRangeOf(bytes[at]);
      const size_t length = bytes[at + 1] | (size_t{bytes[at + 2]} << 8);
      if (!range || length < range->least || length > range->most || size - at < kEntryHead + length + kEntryCheck)
        break;
      const bool made = (bytes[at] & ~kFormBits) == static_cast<uint8_t>(Kind::Made);
      const bool relayEnded = (bytes[at] & ~kFormBits) == static_cast<uint8_t>(Kind::RelayEnded);
      madeEntries += made;
      relayEndedEntries += relayEnded;
      if (made || relayEnded) span(bytes + at + kEntryHead, length);
      at += kEntryHead + length + kEntryCheck;
    }
  }
  read.passedOver = entries > kMaxRelayRecordEntries ? entries - kMaxRelayRecordEntries : 0;
  // The made matches by count (their place in `out`), and the counts ended with a relay, each at most once.
  CountTable counts;
  madeEntries = std::min(madeEntries, kMaxRelayRecordEntries);
  relayEndedEntries = std::min(relayEndedEntries, kMaxRelayRecordEntries);
  out.reserve(madeEntries, relayEndedEntries);
  counts.reserve(least, most, madeEntries + relayEndedEntries);
  RecordEntries walk(bytes, size);
  for (size_t passed = 0; walk.next(entry);) {
    // More than a record holds: the oldest give only their counts, so that no id of the relay's is given again.
    if (passed < read.passedOver) {
      ++passed;
      counter = std::max(counter, countOf(entry));
      continue;
    }
    entryAt = entry.at;
    Reader r(entry.payload, entry.length);
    const uint64_t count = r.u64();
    const uint64_t time = r.u64();
    if (r.ok() && (count == 0 || !plausibleTime(time))) return fail("a count or time out of range");
    if ((entry.rawKind & kFormBits) > kCrcForm) return fail("an entry of unknown kind");
    switch (entry.kind) {
      case Kind::Made: {
        std::string id0 = r.str8();
        std::string id1 = r.str8();
        if (!r.ok() || !r.atEnd()) return fail("a made entry of the wrong length");
        if (!PlayerIdentity::isValidId(id0) || !PlayerIdentity::isValidId(id1))
          return fail("a bad player id");
        if (!counts.insert(count, static_cast<uint32_t>(out.size()))) return fail("a match made twice");
        out.made(count, static_cast<int64_t>(time), std::move(id0), std::move(id1));
        counter = std::max(counter, count);
        break;
      }
      case Kind::Ended: {
        const uint8_t firstGone = r.u8();
        MatchSideFacts facts[2];
        const bool inRange = r.facts(facts[0]) && r.facts(facts[1]);
        if (!r.ok() || !r.atEnd()) return fail("an ended entry of the wrong length");
        if (!inRange || firstGone > 1) return fail("facts out of range");
        // Ended, its making not in the file: an append of it that failed (cut back, or torn). Its word is lost, but
        // its count is the relay's.
        const uint32_t i = counts.find(count);
        if (i == CountTable::kRelayEnded) return fail("a match ended that ended with a relay");
        if (i == CountTable::kNone) {
          counter = std::max(counter, count);
          break;
        }
        if (out.ended(i)) return fail("a match ended twice");
        out.end(i, static_cast<int64_t>(time), firstGone, facts);
        break;
      }
      case Kind::HostMark: {
        const uint8_t host = r.u8();
        const uint32_t matchMs = r.u32();
        MatchSideFacts facts[2];
        const bool inRange = r.facts(facts[0]) && r.facts(facts[1]);
        if (!r.ok() || !r.atEnd()) return fail("a host's mark of the wrong length");
        if (!inRange || host > 1) return fail("facts out of range");
        // Its making not in the file (an append of it that failed): no word of the match is kept, as for its end.
        const uint32_t i = counts.find(count);
        if (i == CountTable::kRelayEnded) return fail("a host's mark of a match that ended with a relay");
        if (i == CountTable::kNone) {
          counter = std::max(counter, count);
          break;
        }
        if (out.ended(i)) return fail("a host's mark of an ended match");
        if (out.host(i) >= 0 && out.host(i) != host) return fail("a host's mark of another side");
        out.mark(i, host, static_cast<int64_t>(time), matchMs, facts);
        break;
      }
      case Kind::RelayEnded:
        if (!r.ok() || !r.atEnd()) return fail("a relay-ended entry of the wrong length");
        if (count > counter) return fail("a relay-ended match beyond the count");
        if (!counts.insert(count, CountTable::kRelayEnded)) return fail("a match told twice");
        out.relayEnded(count, static_cast<int64_t>(time));
        break;
      default: return fail("an entry of unknown kind");
    }
  }
  read.cut = walk.cut();
  read.torn = walk.torn();
  return true;
}

// The header of a record: false where it is not one.
bool readHeader(const uint8_t* bytes, size_t size, uint64_t& key, uint64_t& counter, std::string* error) {
  if (size > kMaxRelayRecordBytes) {
    if (error) *error = "larger than a record can be";
    return false;
  }
  if (size < kRelayRecordHeaderBytes || std::memcmp(bytes, kRelayRecordMagic, sizeof kRelayRecordMagic) != 0) {
    if (error) *error = "not a relay's record";
    return false;
  }
  Reader header(bytes + sizeof kRelayRecordMagic, 16);
  key = header.u64();
  counter = header.u64();
  return true;
}

void tellRead(const RelayRecordRead& read, bool* cut, std::vector<size_t>* torn) {
  if (cut) *cut = read.cut;
  if (torn) *torn = read.torn;
}

}  // namespace

std::optional<RelayRecord> readRelayRecord(const uint8_t* bytes, size_t size, std::string* error,
                                           RelayRecordRead& read) {
  read = {};
  RelayRecord record;
  if (!readHeader(bytes, size, record.key, record.counter, error)) return std::nullopt;
  PlainMatches out{record};
  if (!readEntries(bytes, size, out, record.counter, error, read)) return std::nullopt;
  return record;
}

std::optional<RelayRecord> readRelayRecord(const uint8_t* bytes, size_t size, std::string* error, bool* cut,
                                           std::vector<size_t>* torn) {
  RelayRecordRead read;
  std::optional<RelayRecord> record = readRelayRecord(bytes, size, error, read);
  tellRead(read, cut, torn);
  return record;
}

std::optional<KeptRecord> readKeptRecord(const uint8_t* bytes, size_t size, std::string* error,
                                         RelayRecordRead& read) {
  read = {};
  std::optional<KeptRecord> record(std::in_place);
  if (!readHeader(bytes, size, record->key, record->counter, error)) return std::nullopt;
  CompactMatches out{*record};
  if (!readEntries(bytes, size, out, record->counter, error, read)) return std::nullopt;
  return record;
}

std::optional<KeptRecord> readKeptRecord(const uint8_t* bytes, size_t size, std::string* error, bool* cut,
                                         std::vector<size_t>* torn) {
  RelayRecordRead read;
  std::optional<KeptRecord> record = readKeptRecord(bytes, size, error, read);
  tellRead(read, cut, torn);
  return record;
}

std::optional<RelayRecord> relayRecordKeyOf(const uint8_t* bytes, size_t size) {
  RelayRecord record;
  if (!readHeader(bytes, std::min(size, kRelayRecordHeaderBytes), record.key, record.counter, nullptr))
    return std::nullopt;
  Entry entry;
  for (RecordEntries walk(bytes, size); walk.next(entry);) record.counter = std::max(record.counter, countOf(entry));
  return record;
}

}  // namespace os
