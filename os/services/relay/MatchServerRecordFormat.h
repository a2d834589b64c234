#pragma once
// The bytes of the relay's record (MatchServerRecord.h): one reader of them and one writer.
//
// The file, little-endian: the header (kRelayRecordMagic, the key of its match ids, the count of its matches made
// when the file was last written whole), then entries, each its kind (u8), the length of its payload (u16), the
// payload, and a check of the three (u32). The kind's low four bits say what the entry tells, its high four bits the
// form of its check: 0x10, zlib's CRC-32, as the relay writes every entry; 0, a 32-bit FNV-1a, as earlier releases
// wrote them (read still, so that a relay that wrote its record before keeps its word; appended to, such a file holds
// both forms, each entry read by its own):
//   1 made          the match's count (u64, from 1), its making (u64 ms since 1970), the players' ids (str8, str8)
//   2 ended         the match's count, its end (u64 ms since 1970), the side that went first (u8: 0 or 1), the facts
//                   of side 0 and of side 1 (as in PEER_LEFT)
//   3 relay ended   the match's count, when the relay learned it went with it (u64 ms since 1970)
//   4 host's mark   the match's count, when the relay wrote it (u64 ms since 1970), the side of its host (u8: 0 or 1),
//                   that moment on the match's own clock (u32 ms from MATCHED), the facts of side 0 and of side 1 then
//                   (as in PEER_LEFT, as if the match ended then); written by a relay hosted in a game
//                   (MatchServer::setHostToken) for a match its host plays: first before MATCHED, then as it goes on
// A match in play with a host's mark was its host's: he went with his relay, at his latest mark (the last moment the
// record proves the relay ran, hearing the host's game in its own process), and it is answered so to both sides, as
// any going is. A record of an earlier release has no marks: its matches have no host.
//
// One reader of the entries (RecordEntries, in the .cpp) walks every record the relay reads: its start's read, the
// key of a damaged one, the sealing of a rewrite's bytes (and in the same walk, where the relay asks, the makings no
// end follows), an entry appended. An entry whose check fails, or that is cut short, is a torn
// write (an append the disk or a kill cut off, bytes spoilt): it is passed over to the next whole entry after it (of a
// kind and length the relay writes, its count and time in range, its check right), and everything whole before and
// after it is read; at the end of the file it is a write the relay's end cut off. The search for that next entry
// checks at most kRelayRecordSearchBytes and twice the file's size (bytes spoilt at will cost the start little): past
// that, what follows is taken for cut off. One reader of the fields (readRelayRecord; readKeptRecord the same into the
// relay's compact form) takes the file as outside input: bounded (kMaxRelayRecordBytes), every field checked (ids by
// the game service's rules, facts as the protocol reads them, no match made twice nor ended before it was made).
// Anything wrong in a whole entry, or a header that is not one, is a damaged record.
//
// One writer of the entries (the append functions below): an entry appended, sealed with its check, or one of a
// rewrite's bytes built on the relay's loop, sealed later on the record's writer thread (sealRelayRecord); and of the
// one change made in place, a making spoilt (spoilRelayRecordEntry).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "os/services/protocol/MatchProtocol.h"
#include "os/services/relay/MatchServerKept.h"

namespace os {

inline constexpr char kRelayRecordMagic[8] = {'V', 'R', 'D', 'L', 'R', 'L', 'Y', '1'};
inline constexpr size_t kRelayRecordHeaderBytes = sizeof kRelayRecordMagic + 8 + 8;
// The most a record file holds: the matches kept, twice over with the entries appended since, and room beside.
inline constexpr size_t kMaxRelayRecordBytes = 256u << 20;
// The most that is appended past what the record held when last written whole, before it is written whole again
// (MatchServerOptions::recordRewriteBytes; vardle-match-server --record-rewrite-bytes).
inline constexpr size_t kMaxRelayRecordRewriteBytes = size_t{64} << 20;
// The smallest entry the relay writes: one of a match that ended with a relay.
inline constexpr size_t kSmallestRelayRecordEntry = 3 + 16 + 4;
// The most entries a record holds (its memory as read), from what the relay writes: what it keeps (each match made
// and ended, or made and marked as its host went, and each ended with a relay: at most kMatchFactsKept of each, and
// room beside), and what it appends before it writes the record whole again at the most it may wait, of its smallest
// entries (made and ended entries, as it appends them, are larger still). A record holding more (appends of the
// smallest after a whole record of the largest, a rewrite held up long) is read from its newest entries on: the
// oldest are passed over, their counts still the relay's (the matches they tell forgotten ones).
inline constexpr size_t kMaxRelayRecordEntries =
    6 * kMatchFactsKept + kMaxRelayRecordRewriteBytes / kSmallestRelayRecordEntry;
// What the search for the next whole entry after torn ones may check, beside twice the file's size.
inline constexpr size_t kRelayRecordSearchBytes = size_t{1} << 20;

// What a record holds, as the relay reads it back.
struct RelayRecord {
  uint64_t key = 0;      // the key of the relay's match ids
  uint64_t counter = 0;  // the count of the matches it made (the largest made, or the header's)
  struct Match {
    uint64_t count = 0;
    int64_t madeAt = 0;   // ms since 1970
    std::string ids[2];   // side 0, side 1
    bool ended = false;   // else in play when the relay went
    int firstGone = -1;   // ended: the side that went first
    int64_t endedAt = 0;  // ended: ms since 1970
    MatchSideFacts facts[2];  // ended: as it ended; in play with a host's mark: as at the latest mark
    // In play: the side of the relay's host (-1: none, no mark), and the latest mark's date and time on the match's
    // clock.
    int host = -1;
    int64_t markedAt = 0;
    uint32_t markedMs = 0;
  };
  std::vector<Match> matches;  // made, in the order of their entries
  struct RelayEnded {
    uint64_t count = 0;
    int64_t at = 0;  // ms since 1970
  };
  std::vector<RelayEnded> relayEnded;  // in the order of their entries
};

// How a record's read went beside what it holds: whether an entry cut short at the end was left out, where (at which
// bytes) torn entries before whole ones were passed over, and how many of its oldest entries were passed over as
// more than a record holds.
struct RelayRecordRead {
  bool cut = false;
  std::vector<size_t> torn;
  size_t passedOver = 0;
};

// The one reader of a record's bytes. Nothing where they are damaged (`error` says why); `cut` says whether an entry
// cut short at the end was left out, `torn` where torn entries before whole ones were passed over.
std::optional<RelayRecord> readRelayRecord(const uint8_t* bytes, size_t size, std::string* error = nullptr,
                                           bool* cut = nullptr, std::vector<size_t>* torn = nullptr);
std::optional<RelayRecord> readRelayRecord(const uint8_t* bytes, size_t size, std::string* error,
                                           RelayRecordRead& read);
// The same reader, its matches read straight into the relay's compact form (MatchServerKept.h): what a relay's start
// takes, with no second copy of its matches in another form.
std::optional<KeptRecord> readKeptRecord(const uint8_t* bytes, size_t size, std::string* error = nullptr,
                                         bool* cut = nullptr, std::vector<size_t>* torn = nullptr);
std::optional<KeptRecord> readKeptRecord(const uint8_t* bytes, size_t size, std::string* error,
                                         RelayRecordRead& read);
// What a damaged record still says where its header is whole: the key of its ids, and a count past every match its
// whole entries name (no match in it, nothing ended with it). Nothing where its header is not whole.
std::optional<RelayRecord> relayRecordKeyOf(const uint8_t* bytes, size_t size);
// The bytes whose checks this thread has computed while reading records so far (tests: the reader's work).
uint64_t relayRecordBytesCheckedOnThisThread();

// The record's entries, as the relay writes them (the header with `key` and `counter`, then each entry), each with
// its check; or, `sealed` false, with room for it, filled by sealRelayRecord (a record built on the relay's loop and
// sealed on the writer's thread).
std::vector<uint8_t> relayRecordHeader(uint64_t key, uint64_t counter);
void appendMadeEntry(std::vector<uint8_t>& out, uint64_t count, int64_t madeAt, const std::string& id0,
                     const std::string& id1, bool sealed = true);
void appendEndedEntry(std::vector<uint8_t>& out, uint64_t count, int64_t endedAt, int firstGone,
                      const MatchSideFacts& side0, const MatchSideFacts& side1, bool sealed = true);
void appendRelayEndedEntry(std::vector<uint8_t>& out, uint64_t count, int64_t at, bool sealed = true);
void appendHostMarkEntry(std::vector<uint8_t>& out, uint64_t count, int64_t at, int host, uint32_t matchMs,
                         const MatchSideFacts& side0, const MatchSideFacts& side1, bool sealed = true);
// The makings no end follows in a record's bytes, by their match's count: where each one's check stands in the file.
// Kept by a relay whose file system makes no room ahead (MatchServerRecord.h), so that an end the disk refuses spoils
// its match's making in place (spoilRelayRecordEntry).
using RelayRecordMakings = std::unordered_map<uint64_t, uint64_t>;
// Fills in the check of every entry of a record's bytes (a header, then entries written as above; `entriesOnly`:
// entries alone). With `makings`, in the same walk, notes each making there (its check `base` bytes past its place in
// the bytes) and takes out each match an end there ends, as the reader tells them apart.
void sealRelayRecord(std::vector<uint8_t>& bytes, RelayRecordMakings* makings = nullptr, uint64_t base = 0,
                     bool entriesOnly = false);
// The same for one entry, written (sealed) as above and appended `at` bytes into the file: a making noted, an end's
// match taken out.
void noteRelayRecordEntry(const std::vector<uint8_t>& entry, uint64_t at, RelayRecordMakings& makings);
// Spoils in place, in the file open (for reading and writing) at `fd`, the entry whose check stands at `checkAt` (the
// check's bits turned, bytes the file holds already: a full disk takes them): the reader then passes over it as torn.
// Answers whether it was spoilt.
bool spoilRelayRecordEntry(int fd, uint64_t checkAt);

// What an entry (written as above) tells, for the log of one that could not be appended.
enum class RelayRecordEntryKind { Made = 1, Ended = 2, RelayEnded = 3, HostMark = 4 };
std::optional<RelayRecordEntryKind> relayRecordEntryKind(const std::vector<uint8_t>& entry);
// The count of the match an entry (written as above) tells; 0 where it is too short to tell one.
uint64_t relayRecordEntryCount(const std::vector<uint8_t>& entry);

}  // namespace os
