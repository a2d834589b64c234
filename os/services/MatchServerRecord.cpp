#include "os/services/MatchServerRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_set>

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

void appendEntry(std::vector<uint8_t>& out, EntryKind kind, Writer& payload) {
  std::vector<uint8_t> body = payload.take();
  const size_t start = out.size();
  Writer head;
  head.u8(static_cast<uint8_t>(kind));
  head.u16(static_cast<uint16_t>(body.size()));
  std::vector<uint8_t> h = head.take();
  out.insert(out.end(), h.begin(), h.end());
  out.insert(out.end(), body.begin(), body.end());
  Writer tail;
  tail.u32(check(out.data() + start, out.size() - start));
  std::vector<uint8_t> t = tail.take();
  out.insert(out.end(), t.begin(), t.end());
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
                     const std::string& id1) {
  Writer w;
  w.u64(count);
  w.u64(static_cast<uint64_t>(madeAt));
  w.str8(id0);
  w.str8(id1);
  appendEntry(out, EntryKind::Made, w);
}

void appendEndedEntry(std::vector<uint8_t>& out, uint64_t count, int64_t endedAt, int firstGone,
                      const MatchSideFacts& side0, const MatchSideFacts& side1) {
  Writer w;
  w.u64(count);
  w.u64(static_cast<uint64_t>(endedAt));
  w.u8(static_cast<uint8_t>(firstGone));
  w.facts(side0);
  w.facts(side1);
  appendEntry(out, EntryKind::Ended, w);
}

void appendRelayEndedEntry(std::vector<uint8_t>& out, uint64_t count, int64_t at) {
  Writer w;
  w.u64(count);
  w.u64(static_cast<uint64_t>(at));
  appendEntry(out, EntryKind::RelayEnded, w);
}

void appendHostMarkEntry(std::vector<uint8_t>& out, uint64_t count, int64_t at, int host, uint32_t matchMs,
                         const MatchSideFacts& side0, const MatchSideFacts& side1) {
  Writer w;
  w.u64(count);
  w.u64(static_cast<uint64_t>(at));
  w.u8(static_cast<uint8_t>(host));
  w.u32(matchMs);
  w.facts(side0);
  w.facts(side1);
  appendEntry(out, EntryKind::HostMark, w);
}

std::optional<RelayRecord> readRelayRecord(const uint8_t* bytes, size_t size, std::string* error, bool* cut) {
  auto fail = [&](const std::string& why) -> std::optional<RelayRecord> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (cut) *cut = false;
  if (size > kMaxRelayRecordBytes) return fail("larger than a record can be");
  if (size < kHeaderBytes || std::memcmp(bytes, kRelayRecordMagic, sizeof kRelayRecordMagic) != 0)
    return fail("not a relay's record");
  RelayRecord record;
  {
    Reader header(bytes + sizeof kRelayRecordMagic, 16);
    record.key = header.u64();
    record.counter = header.u64();
  }
  // The made matches by count (their place in `matches`), and the counts ended with a relay, each at most once.
  std::unordered_map<uint64_t, size_t, SeededHash> made;
  std::unordered_set<uint64_t, SeededHash> relayEnded;
  size_t at = kHeaderBytes;
  size_t entries = 0;
  while (at < size) {
    if (++entries > kMaxRelayRecordEntries) return fail("more entries than a record holds");
    if (size - at < kEntryHead) {
      if (cut) *cut = true;
      break;
    }
    const uint8_t kind = bytes[at];
    const size_t length = bytes[at + 1] | (size_t{bytes[at + 2]} << 8);
    if (size - at < kEntryHead + length + kEntryCheck) {
      if (cut) *cut = true;
      break;
    }
    Reader stored(bytes + at + kEntryHead + length, kEntryCheck);
    if (stored.u32() != check(bytes + at, kEntryHead + length))
      return fail("an entry at byte " + std::to_string(at) + " fails its check");
    const std::string where = " at byte " + std::to_string(at);
    Reader r(bytes + at + kEntryHead, length);
    at += kEntryHead + length + kEntryCheck;
    const uint64_t count = r.u64();
    const uint64_t time = r.u64();
    if (r.ok() && (count == 0 || !plausibleTime(time))) return fail("a count or time out of range" + where);
    switch (static_cast<EntryKind>(kind)) {
      case EntryKind::Made: {
        RelayRecord::Match match;
        match.count = count;
        match.madeAt = static_cast<int64_t>(time);
        match.ids[0] = r.str8();
        match.ids[1] = r.str8();
        if (!r.ok() || !r.atEnd()) return fail("a made entry of the wrong length" + where);
        if (!GameService::isValidPlayerId(match.ids[0]) || !GameService::isValidPlayerId(match.ids[1]))
          return fail("a bad player id" + where);
        if (relayEnded.count(count) || !made.try_emplace(count, record.matches.size()).second)
          return fail("a match made twice" + where);
        record.matches.push_back(std::move(match));
        record.counter = std::max(record.counter, count);
        break;
      }
      case EntryKind::Ended: {
        const uint8_t firstGone = r.u8();
        MatchSideFacts facts[2];
        const bool inRange = r.facts(facts[0]) && r.facts(facts[1]);
        if (!r.ok() || !r.atEnd()) return fail("an ended entry of the wrong length" + where);
        if (!inRange || firstGone > 1) return fail("facts out of range" + where);
        auto it = made.find(count);
        if (it == made.end()) return fail("a match ended that was not made" + where);
        RelayRecord::Match& match = record.matches[it->second];
        if (match.ended) return fail("a match ended twice" + where);
        match.ended = true;
        match.firstGone = firstGone;
        match.endedAt = static_cast<int64_t>(time);
        match.facts[0] = facts[0];
        match.facts[1] = facts[1];
        break;
      }
      case EntryKind::HostMark: {
        const uint8_t host = r.u8();
        const uint32_t matchMs = r.u32();
        MatchSideFacts facts[2];
        const bool inRange = r.facts(facts[0]) && r.facts(facts[1]);
        if (!r.ok() || !r.atEnd()) return fail("a host's mark of the wrong length" + where);
        if (!inRange || host > 1) return fail("facts out of range" + where);
        auto it = made.find(count);
        if (it == made.end()) return fail("a host's mark of a match not made" + where);
        RelayRecord::Match& match = record.matches[it->second];
        if (match.ended) return fail("a host's mark of an ended match" + where);
        if (match.host >= 0 && match.host != host) return fail("a host's mark of another side" + where);
        match.host = host;
        match.markedAt = static_cast<int64_t>(time);
        match.markedMs = matchMs;
        match.facts[0] = facts[0];
        match.facts[1] = facts[1];
        break;
      }
      case EntryKind::RelayEnded:
        if (!r.ok() || !r.atEnd()) return fail("a relay-ended entry of the wrong length" + where);
        if (count > record.counter) return fail("a relay-ended match beyond the count" + where);
        if (!relayEnded.insert(count).second || made.count(count)) return fail("a match told twice" + where);
        record.relayEnded.push_back({count, static_cast<int64_t>(time)});
        break;
      default: return fail("an entry of unknown kind" + where);
    }
  }
  return record;
}

int64_t MatchServerRecord::wallNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

MatchServerRecord::~MatchServerRecord() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<MatchServerRecord> MatchServerRecord::open(const std::string& folder,
                                                           std::optional<RelayRecord>& record, std::string& error) {
  record.reset();
  if (!makeFolders(folder)) {
    error = "cannot make the folder of its record, " + folder + " (" + std::strerror(errno) + ")";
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
  const LockFile::Result taken = self->lock_.takeIn(folderFd, folder, kRelayRecordLockName, options, reason);
  if (taken != LockFile::Result::Taken) {
    ::close(folderFd);
    error = taken == LockFile::Result::Busy
                ? "another match server keeps its record in " + folder +
                      (self->lock_.holder() ? " (process " + std::to_string(self->lock_.holder()) + ")" : "")
                : reason;
    return nullptr;
  }
  self->path_ = folder + "/" + kRelayRecordName;
  std::vector<uint8_t> bytes;
  const ReadStatus read = readFile(self->path_, bytes, kMaxRelayRecordBytes);
  std::string why;
  if (read == ReadStatus::Read) {
    bool cut = false;
    record = readRelayRecord(bytes.data(), bytes.size(), &why, &cut);
    if (record && cut) log("match server: the last entry of its record %s was cut short; the rest is read",
                           self->path_.c_str());
  } else if (read == ReadStatus::TooLarge || read == ReadStatus::NotAFile) {
    why = read == ReadStatus::TooLarge ? "larger than a record can be" : "not a file";
  } else if (read == ReadStatus::Failed) {
    why = "it cannot be read";
  }
  if (!record && !why.empty()) {
    const std::string kept = keepAsideIn(folderFd, kRelayRecordName, self->path_, false);
    log("match server: its record %s is damaged (%s)%s; it starts without the word of its earlier matches",
        self->path_.c_str(), why.c_str(), kept.empty() ? "" : (", kept aside as " + kept).c_str());
  }
  ::close(folderFd);
  return self;
}

void MatchServerRecord::append(const std::vector<uint8_t>& entry) {
  if (fd_ < 0) fd_ = openForAppending(path_);
  size_t done = 0;
  while (fd_ >= 0 && done < entry.size()) {
    ssize_t n = ::write(fd_, entry.data() + done, entry.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  appended_ += done;
  if (done == entry.size()) return;
  if (!appendFailed_)
    log("match server: its record %s cannot be written (%s); its word of the matches since may not outlive it",
        path_.c_str(), std::strerror(errno));
  appendFailed_ = true;
}

bool MatchServerRecord::rewrite(const std::vector<uint8_t>& bytes) {
  if (!writeFileAtomically(path_, bytes)) {
    if (!appendFailed_) log("match server: its record %s cannot be written whole", path_.c_str());
    appendFailed_ = true;
    return false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = openForAppending(path_);
  appended_ = 0;
  written_ = bytes.size();
  appendFailed_ = false;
  return true;
}

}  // namespace os
