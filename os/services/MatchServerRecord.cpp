#include "os/services/MatchServerRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "os/foundation/DataFolder.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/SeededHash.h"
#include "os/services/GameService.h"
#include "os/services/MatchBytes.h"

namespace os {

using match_bytes::Reader;
using match_bytes::Writer;

namespace {

enum class EntryKind : uint8_t { Made = 1, Ended = 2, RelayEnded = 3, HostMark = 4 };
constexpr size_t kHeaderBytes = sizeof kRelayRecordMagic + 8 + 8;
// An entry's kind and length before its payload, its check after.
constexpr size_t kEntryHead = 3;
constexpr size_t kEntryCheck = 4;

uint32_t check(const uint8_t* bytes, size_t size) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

// One entry written straight into its place at the end of `out`: its kind, the length of its payload, the payload,
// then its check (or room for it).
class EntryOut {
 public:
  EntryOut(std::vector<uint8_t>& out, EntryKind kind, size_t payload) : out_(out), start_(out.size()) {
    out.resize(start_ + kEntryHead + payload + kEntryCheck);
    p_ = out.data() + start_;
    u8(static_cast<uint8_t>(kind));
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
    put(sealed ? check(start, static_cast<size_t>(p_ - start)) : 0, 4);
  }
  static size_t str8Size(const std::string& s) { return 1 + std::min<size_t>(s.size(), 255); }
  static size_t factsSize(const MatchSideFacts& f) { return 1 + 5 * 4 + str8Size(f.reason); }

 private:
  std::vector<uint8_t>& out_;
  size_t start_;
  uint8_t* p_;
};

// The longest payload an entry of the relay's has (an ended one: two sides' facts, each with a reason of 255 bytes),
// and some room: a torn entry is passed over to the next place that holds a whole entry of a kind and length the
// relay writes, its check right.
constexpr size_t kMaxEntryPayload = 1024;

// Whether a whole entry, its check right, stands at `at`.
bool wholeEntryAt(const uint8_t* bytes, size_t size, size_t at) {
  if (size - at < kEntryHead) return false;
  const size_t length = bytes[at + 1] | (size_t{bytes[at + 2]} << 8);
  if (size - at < kEntryHead + length + kEntryCheck) return false;
  Reader stored(bytes + at + kEntryHead + length, kEntryCheck);
  return stored.u32() == check(bytes + at, kEntryHead + length);
}

// The next place from `from` where a whole entry stands, or `size`.
size_t nextWholeEntry(const uint8_t* bytes, size_t size, size_t from) {
  for (size_t at = from; at < size; ++at) {
    const uint8_t kind = bytes[at];
    if (kind < static_cast<uint8_t>(EntryKind::Made) || kind > static_cast<uint8_t>(EntryKind::HostMark)) continue;
    if (size - at >= kEntryHead && (bytes[at + 1] | (size_t{bytes[at + 2]} << 8)) <= kMaxEntryPayload &&
        wholeEntryAt(bytes, size, at))
      return at;
  }
  return size;
}

// Why the folder of a record cannot be made: the nearest of it and its parents that stands there and is no folder,
// else what making it says.
std::string whyNoFolder(const std::string& folder) {
  for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return at.string() + " is not a folder";
      break;
    }
    if (errno != ENOENT && errno != ENOTDIR) return std::strerror(errno);
    if (at == at.parent_path()) break;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return ec ? ec.message() : std::string("it cannot be made");
}

// A time of an entry: from 1970 to the year 10000, in ms.
bool plausibleTime(uint64_t ms) { return ms <= 253402300800000ull; }

}  // namespace

std::vector<uint8_t> relayRecordHeader(uint64_t key, uint64_t counter) {
  Writer w;
  for (char c : kRelayRecordMagic) w.u8(static_cast<uint8_t>(c));
  w.u64(key);
  w.u64(counter);
  return w.take();
}

void appendMadeEntry(std::vector<uint8_t>& out, uint64_t count, int64_t madeAt, const std::string& id0,
                     const std::string& id1, bool sealed) {
  EntryOut entry(out, EntryKind::Made, 16 + EntryOut::str8Size(id0) + EntryOut::str8Size(id1));
  entry.put(count, 8);
  entry.put(static_cast<uint64_t>(madeAt), 8);
  entry.str8(id0);
  entry.str8(id1);
  entry.close(sealed);
}

void appendEndedEntry(std::vector<uint8_t>& out, uint64_t count, int64_t endedAt, int firstGone,
                      const MatchSideFacts& side0, const MatchSideFacts& side1, bool sealed) {
  EntryOut entry(out, EntryKind::Ended, 17 + EntryOut::factsSize(side0) + EntryOut::factsSize(side1));
  entry.put(count, 8);
  entry.put(static_cast<uint64_t>(endedAt), 8);
  entry.u8(static_cast<uint8_t>(firstGone));
  entry.facts(side0);
  entry.facts(side1);
  entry.close(sealed);
}

void appendRelayEndedEntry(std::vector<uint8_t>& out, uint64_t count, int64_t at, bool sealed) {
  EntryOut entry(out, EntryKind::RelayEnded, 16);
  entry.put(count, 8);
  entry.put(static_cast<uint64_t>(at), 8);
  entry.close(sealed);
}

void sealRelayRecord(std::vector<uint8_t>& bytes) {
  size_t at = kHeaderBytes;
  while (at + kEntryHead <= bytes.size()) {
    const size_t length = bytes[at + 1] | (size_t{bytes[at + 2]} << 8);
    if (bytes.size() - at < kEntryHead + length + kEntryCheck) break;
    const uint32_t sum = check(bytes.data() + at, kEntryHead + length);
    at += kEntryHead + length;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(sum >> (8 * i));
    at += kEntryCheck;
  }
}

void appendHostMarkEntry(std::vector<uint8_t>& out, uint64_t count, int64_t at, int host, uint32_t matchMs,
                         const MatchSideFacts& side0, const MatchSideFacts& side1, bool sealed) {
  EntryOut entry(out, EntryKind::HostMark, 21 + EntryOut::factsSize(side0) + EntryOut::factsSize(side1));
  entry.put(count, 8);
  entry.put(static_cast<uint64_t>(at), 8);
  entry.u8(static_cast<uint8_t>(host));
  entry.put(matchMs, 4);
  entry.facts(side0);
  entry.facts(side1);
  entry.close(sealed);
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
    record.players.reserve(made * 24);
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

// How many made entries and entries of matches ended with a relay the record holds, about: its entries walked by
// their lengths, without their checks, up to as many as a record holds (room made for the tables at once; a torn entry
// only ends the count early).
std::pair<size_t, size_t> entriesOf(const uint8_t* bytes, size_t size) {
  size_t made = 0, relayEnded = 0;
  for (size_t at = kHeaderBytes, entries = 0; size - at >= kEntryHead && entries < kMaxRelayRecordEntries; ++entries) {
    const size_t length = bytes[at + 1] | (size_t{bytes[at + 2]} << 8);
    made += bytes[at] == static_cast<uint8_t>(EntryKind::Made);
    relayEnded += bytes[at] == static_cast<uint8_t>(EntryKind::RelayEnded);
    if (size - at < kEntryHead + length + kEntryCheck) break;
    at += kEntryHead + length + kEntryCheck;
  }
  return {made, relayEnded};
}

// The one reader of a record's entries, after its header, into `out`; `counter` raised past every count they name.
template <class Matches>
bool readEntries(const uint8_t* bytes, size_t size, Matches& out, uint64_t& counter, std::string* error, bool* cut,
                 std::vector<size_t>* torn) {
  size_t entryAt = 0;
  auto fail = [&](const char* why) {
    if (error) *error = std::string(why) + " at byte " + std::to_string(entryAt);
    return false;
  };
  // The made matches by count (their place in `out`), and the counts ended with a relay, each at most once.
  MatchIdIndex made;
  MatchIdIndex relayEnded(false);
  {
    const auto [madeEntries, relayEndedEntries] = entriesOf(bytes, size);
    out.reserve(madeEntries, relayEndedEntries);
    made.reserve(madeEntries);
    relayEnded.reserve(relayEndedEntries);
  }
  size_t at = kHeaderBytes;
  size_t entries = 0;
  while (at < size) {
    if (++entries > kMaxRelayRecordEntries) {
      if (error) *error = "more entries than a record holds";
      return false;
    }
    // A torn write (cut short, or its check wrong): passed over to the next whole entry; none after it, the end.
    if (!wholeEntryAt(bytes, size, at)) {
      const size_t next = nextWholeEntry(bytes, size, at + 1);
      if (next == size) {
        if (cut) *cut = true;
        break;
      }
      if (torn) torn->push_back(at);
      at = next;
      continue;
    }
    const uint8_t kind = bytes[at];
    const size_t length = bytes[at + 1] | (size_t{bytes[at + 2]} << 8);
    entryAt = at;
    Reader r(bytes + at + kEntryHead, length);
    at += kEntryHead + length + kEntryCheck;
    const uint64_t count = r.u64();
    const uint64_t time = r.u64();
    if (r.ok() && (count == 0 || !plausibleTime(time))) return fail("a count or time out of range");
    switch (static_cast<EntryKind>(kind)) {
      case EntryKind::Made: {
        std::string id0 = r.str8();
        std::string id1 = r.str8();
        if (!r.ok() || !r.atEnd()) return fail("a made entry of the wrong length");
        if (!GameService::isValidPlayerId(id0) || !GameService::isValidPlayerId(id1))
          return fail("a bad player id");
        if (relayEnded.contains(count) || !made.insert(count, static_cast<uint32_t>(out.size())))
          return fail("a match made twice");
        out.made(count, static_cast<int64_t>(time), std::move(id0), std::move(id1));
        counter = std::max(counter, count);
        break;
      }
      case EntryKind::Ended: {
        const uint8_t firstGone = r.u8();
        MatchSideFacts facts[2];
        const bool inRange = r.facts(facts[0]) && r.facts(facts[1]);
        if (!r.ok() || !r.atEnd()) return fail("an ended entry of the wrong length");
        if (!inRange || firstGone > 1) return fail("facts out of range");
        // Ended, its making not in the file: an append of it that failed (cut back, or torn). Its word is lost, but
        // its count is the relay's.
        const uint32_t i = made.find(count);
        if (i == MatchIdIndex::kNone) {
          if (relayEnded.contains(count)) return fail("a match ended that ended with a relay");
          counter = std::max(counter, count);
          break;
        }
        if (out.ended(i)) return fail("a match ended twice");
        out.end(i, static_cast<int64_t>(time), firstGone, facts);
        break;
      }
      case EntryKind::HostMark: {
        const uint8_t host = r.u8();
        const uint32_t matchMs = r.u32();
        MatchSideFacts facts[2];
        const bool inRange = r.facts(facts[0]) && r.facts(facts[1]);
        if (!r.ok() || !r.atEnd()) return fail("a host's mark of the wrong length");
        if (!inRange || host > 1) return fail("facts out of range");
        // Its making not in the file (an append of it that failed): no word of the match is kept, as for its end.
        const uint32_t i = made.find(count);
        if (i == MatchIdIndex::kNone) {
          if (relayEnded.contains(count)) return fail("a host's mark of a match that ended with a relay");
          counter = std::max(counter, count);
          break;
        }
        if (out.ended(i)) return fail("a host's mark of an ended match");
        if (out.host(i) >= 0 && out.host(i) != host) return fail("a host's mark of another side");
        out.mark(i, host, static_cast<int64_t>(time), matchMs, facts);
        break;
      }
      case EntryKind::RelayEnded:
        if (!r.ok() || !r.atEnd()) return fail("a relay-ended entry of the wrong length");
        if (count > counter) return fail("a relay-ended match beyond the count");
        if (!relayEnded.insert(count) || made.contains(count)) return fail("a match told twice");
        out.relayEnded(count, static_cast<int64_t>(time));
        break;
      default: return fail("an entry of unknown kind");
    }
  }
  return true;
}

// The header of a record: false where it is not one.
bool readHeader(const uint8_t* bytes, size_t size, uint64_t& key, uint64_t& counter, std::string* error) {
  if (size > kMaxRelayRecordBytes) {
    if (error) *error = "larger than a record can be";
    return false;
  }
  if (size < kHeaderBytes || std::memcmp(bytes, kRelayRecordMagic, sizeof kRelayRecordMagic) != 0) {
    if (error) *error = "not a relay's record";
    return false;
  }
  Reader header(bytes + sizeof kRelayRecordMagic, 16);
  key = header.u64();
  counter = header.u64();
  return true;
}

}  // namespace

std::optional<RelayRecord> readRelayRecord(const uint8_t* bytes, size_t size, std::string* error, bool* cut,
                                           std::vector<size_t>* torn) {
  if (cut) *cut = false;
  if (torn) torn->clear();
  RelayRecord record;
  if (!readHeader(bytes, size, record.key, record.counter, error)) return std::nullopt;
  PlainMatches out{record};
  if (!readEntries(bytes, size, out, record.counter, error, cut, torn)) return std::nullopt;
  return record;
}

std::optional<KeptRecord> readKeptRecord(const uint8_t* bytes, size_t size, std::string* error, bool* cut,
                                         std::vector<size_t>* torn) {
  if (cut) *cut = false;
  if (torn) torn->clear();
  std::optional<KeptRecord> record(std::in_place);
  if (!readHeader(bytes, size, record->key, record->counter, error)) return std::nullopt;
  CompactMatches out{*record};
  if (!readEntries(bytes, size, out, record->counter, error, cut, torn)) return std::nullopt;
  return record;
}

std::optional<RelayRecord> relayRecordKeyOf(const uint8_t* bytes, size_t size) {
  if (size < kHeaderBytes || std::memcmp(bytes, kRelayRecordMagic, sizeof kRelayRecordMagic) != 0)
    return std::nullopt;
  RelayRecord record;
  Reader header(bytes + sizeof kRelayRecordMagic, 16);
  record.key = header.u64();
  record.counter = header.u64();
  for (size_t at = kHeaderBytes; at < size;) {
    if (!wholeEntryAt(bytes, size, at)) {
      at = nextWholeEntry(bytes, size, at + 1);
      continue;
    }
    const size_t length = bytes[at + 1] | (size_t{bytes[at + 2]} << 8);
    Reader r(bytes + at + kEntryHead, length);
    const uint64_t count = r.u64();
    if (r.ok()) record.counter = std::max(record.counter, count);
    at += kEntryHead + length + kEntryCheck;
  }
  return record;
}

int64_t MatchServerRecord::wallNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

MatchServerRecord::~MatchServerRecord() {
  if (writer_.joinable()) writer_.join();
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<MatchServerRecord> MatchServerRecord::open(const std::string& folder,
                                                           std::optional<RelayRecord>& record, std::string& error) {
  record.reset();
  return openWith(
      folder, error,
      [&](const std::vector<uint8_t>& bytes, std::string* why, bool* cut, std::vector<size_t>* torn) {
        record = readRelayRecord(bytes.data(), bytes.size(), why, cut, torn);
        return record.has_value();
      },
      [&](const std::vector<uint8_t>& bytes) {
        record = relayRecordKeyOf(bytes.data(), bytes.size());
        return record.has_value();
      });
}

std::unique_ptr<MatchServerRecord> MatchServerRecord::open(const std::string& folder,
                                                           std::optional<KeptRecord>& record, std::string& error) {
  record.reset();
  return openWith(
      folder, error,
      [&](const std::vector<uint8_t>& bytes, std::string* why, bool* cut, std::vector<size_t>* torn) {
        record = readKeptRecord(bytes.data(), bytes.size(), why, cut, torn);
        return record.has_value();
      },
      [&](const std::vector<uint8_t>& bytes) {
        std::optional<RelayRecord> key = relayRecordKeyOf(bytes.data(), bytes.size());
        if (!key) return false;
        record.emplace();
        record->key = key->key;
        record->counter = key->counter;
        return true;
      });
}

std::unique_ptr<MatchServerRecord> MatchServerRecord::openWith(const std::string& folder, std::string& error,
                                                               const ReadBytes& readRecord,
                                                               const KeyOf& keyOf) {
  bool readWhole = false;
  if (!makeFolders(folder)) {
    error = "cannot make the folder of its record, " + folder + " (" + whyNoFolder(folder) + ")";
    return nullptr;
  }
  std::unique_ptr<MatchServerRecord> self(new MatchServerRecord);
  const int folderFd = openFolder(folder, FolderEntry::Use::Change);
  if (folderFd < 0) {
    error = "cannot open the folder of its record, " + folder + " (" + std::strerror(errno) + ")";
    return nullptr;
  }
  LockFile::Options options;
  options.keepAside = true;
  options.tellKeptAside = false;
  options.lockFolder = false;  // a game hosting the relay holds its data folder's own flock
  options.recordHolder = true;
  options.who = "Match server";
  std::string reason;
  const LockFile::Result locked = self->lock_.takeIn(folderFd, folder, kRelayRecordLockName, options, reason);
  if (locked != LockFile::Result::Taken) {
    ::close(folderFd);
    error = locked == LockFile::Result::Busy
                ? "another match server keeps its record in " + folder +
                      (self->lock_.holder() ? " (process " + std::to_string(self->lock_.holder()) + ")" : "")
                : reason;
    return nullptr;
  }
  self->path_ = folder + "/" + kRelayRecordName;
  // A rewrite's temporary that a kill left beside the record: the record is whole without it.
  for (const std::string& name :
       removeTemporaryLeftovers(folder, [](const std::string& base) { return base == kRelayRecordName; }))
    log("match server: removed %s/%s, left by a rewrite cut off", folder.c_str(), name.c_str());
  std::vector<uint8_t> bytes;
  const ReadStatus read = readFile(self->path_, bytes, kMaxRelayRecordBytes);
  std::string why;
  if (read == ReadStatus::Read && !bytes.empty()) {
    bool cut = false;
    std::vector<size_t> torn;
    readWhole = readRecord(bytes, &why, &cut, &torn);
    // Whole to its last entry, nothing torn in it: the appends may follow it while it is written whole off the loop.
    self->whole_ = readWhole && !cut && torn.empty();
    if (readWhole && !torn.empty())
      log("match server: its record %s holds %zu torn entr%s (the first at byte %zu), passed over; the whole entries "
          "around them are read",
          self->path_.c_str(), torn.size(), torn.size() == 1 ? "y" : "ies", torn.front());
    if (readWhole && cut) log("match server: the last entry of its record %s was cut short; the rest is read",
                           self->path_.c_str());
  } else if (read == ReadStatus::TooLarge || read == ReadStatus::NotAFile) {
    why = read == ReadStatus::TooLarge ? "larger than a record can be" : "not a file";
  } else if (read == ReadStatus::Failed) {
    why = "it cannot be read";
  }
  if (!readWhole && !why.empty()) {
    const std::string kept = keepAsideIn(folderFd, kRelayRecordName, self->path_, false);
    // Its header whole, the key of its ids is kept: the ids it gave stay its own, answered as forgotten.
    const bool keyKept = read == ReadStatus::Read && keyOf(bytes);
    log("match server: its record %s is damaged (%s)%s; it starts without the word of its earlier matches%s",
        self->path_.c_str(), why.c_str(), kept.empty() ? "" : (", kept aside as " + kept).c_str(),
        keyKept ? ", under the key of its ids" : "");
  }
  ::close(folderFd);
  return self;
}

bool MatchServerRecord::rewrite(std::vector<uint8_t> bytes) {
  finishRewrite();
  sealRelayRecord(bytes);
  std::lock_guard<std::mutex> lock(mutex_);
  // A rewrite begun and not handed over is given up: this one holds everything.
  rewriting_ = false;
  queued_.clear();
  header_.assign(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(std::min(bytes.size(), kHeaderBytes)));
  if (!lockLost_ && !lock_.stillHeld()) lockLost_ = true;
  if (!mayWrite()) return false;
  // A failure leaves the file there as it was: the appends go on in it (or, none there, in one begun anew).
  if (!writes().writeWhole(path_, bytes)) {
    tellRewriteFailed();
    return false;
  }
  tellRewritten(unwritten_);
  appendFailed_ = rewriteFailed_ = false;
  unwritten_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = openForAppending(path_);
  appended_ = 0;
  written_ = bytes.size();
  end_ = static_cast<off_t>(bytes.size());
  // The room of the ends in play, in the new file (where the disk has none, the next making or mark asks again).
  roomTo_ = 0;
  if (fd_ >= 0 && room_ > 0) makeRoom(fd_, end_, end_ + static_cast<off_t>(room_), roomTo_);
  ++rewrites_;
  return true;
}

void MatchServerRecord::tellRewriteFailed() {
  if (!rewriteFailed_)
    log("match server: its record %s cannot be written whole; the appends go on in it", path_.c_str());
  rewriteFailed_ = true;
}

void MatchServerRecord::tellRewritten(size_t unwritten) {
  if (unwritten > 0)
    log("match server: its record %s is written whole again, with every match it keeps: those of the %zu entries it "
        "could not append that it still keeps are in it",
        path_.c_str(), unwritten);
}

bool MatchServerRecord::beginRewrite() {
  if (rewriting()) return false;
  if (writer_.joinable()) writer_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!mayWrite()) return false;
  rewriting_ = true;
  rewriteDone_ = false;
  rewritePlaced_ = false;
  queued_.clear();
  return true;
}

void MatchServerRecord::rewriteLater(std::vector<uint8_t> bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!rewriting_ || rewriteDone_ || writer_.joinable()) return;
    header_.assign(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(std::min(bytes.size(), kHeaderBytes)));
  }
  writer_ = std::thread([this, bytes = std::move(bytes)]() mutable { rewriteOffLoop(std::move(bytes)); });
}

void MatchServerRecord::rewriteOffLoop(std::vector<uint8_t> bytes) {
  sealRelayRecord(bytes);
  // The bytes written (through writes(), as the appends are) and flushed beside the record, the appends going on
  // meanwhile into the record itself; nothing is logged here (the loop's thread tells how it ended).
  const std::string temporary = writeTemporaryFile(path_, {});
  int fd = temporary.empty() ? -1 : ::open(temporary.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  auto writeOut = [fd](const uint8_t* bytes, size_t size) {
    for (size_t done = 0; done < size;) {
      const ssize_t n = writes().write(fd, bytes + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  };
  bool written = fd >= 0 && writeOut(bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  // What was appended since the bytes were taken, copied out and written a part at a time while the loop appends on;
  // the last few entries under the lock, then the file in place: the next append goes on after them. The loop never
  // waits on more than that. A write that fails, or a lock no longer the relay's, leaves the record as it was, the
  // appends going on in it.
  size_t drained = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (written && queued_.size() - drained > 4096) {
    std::vector<uint8_t> part(queued_.begin() + static_cast<ptrdiff_t>(drained), queued_.end());
    lock.unlock();
    written = writeOut(part.data(), part.size());
    drained += part.size();
    lock.lock();
  }
  written = written && writeOut(queued_.data() + drained, queued_.size() - drained);
  // The room of the ends in play made in it before it takes the file's place: a disk without it keeps the file there.
  const off_t size = static_cast<off_t>(bytes.size() + queued_.size());
  off_t roomTo = 0;
  written = written && makeRoom(fd, size, size + static_cast<off_t>(room_), roomTo);
  if (written && !lockLost_ && !lock_.stillHeld()) lockLost_ = true;  // told by the loop
  if (written && !lockLost_ && renameFile(temporary, path_)) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    appended_ = queued_.size();
    written_ = bytes.size();
    end_ = size;
    roomTo_ = roomTo;
    // Every entry whose append failed so far is in the file now (kept, or queued): a run of failures ends here, told
    // by the loop. One that fails after this, in the new file, is a run of its own.
    placedUnwritten_ = unwritten_;
    appendFailed_ = rewriteFailed_ = false;
    unwritten_ = 0;
    rewritePlaced_ = true;
    ++rewrites_;
  } else {
    if (fd >= 0) ::close(fd);
    if (!temporary.empty()) removeFile(temporary);
  }
  queued_.clear();
  queued_.shrink_to_fit();
  rewriteDone_ = true;
  const bool placed = rewritePlaced_;
  lock.unlock();
  // The rename itself made durable.
  if (placed) {
    const std::string folder = path_.substr(0, path_.rfind('/'));
    if (int dir = ::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
}

bool MatchServerRecord::rewriting() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!rewriting_) return false;
    if (!rewriteDone_) return true;
  }
  // Ended: its thread joined, how it ended told.
  finishRewrite();
  return false;
}

void MatchServerRecord::finishRewrite() {
  if (writer_.joinable()) writer_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!rewriting_ || !rewriteDone_) return;
  rewriting_ = false;
  // The writer thread's end, logged here on the loop: a lock found lost, a file that could not be written, or one in
  // place with every entry whose append failed.
  if (!mayWrite()) return;
  if (rewritePlaced_)
    tellRewritten(placedUnwritten_);
  else
    tellRewriteFailed();
}

size_t MatchServerRecord::rewrites() {
  std::lock_guard<std::mutex> lock(mutex_);
  return rewrites_;
}

size_t MatchServerRecord::appended() {
  std::lock_guard<std::mutex> lock(mutex_);
  return appended_;
}

size_t MatchServerRecord::written() {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

}  // namespace os
