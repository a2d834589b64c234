#pragma once
// The relay's record: what it made of its matches, kept in a folder of its own so that its word outlives its process.
// A relay started again on its record answers what it would have answered before it went (MatchProtocol.h,
// MATCH_STATE): the facts of the matches that ended, kept their time; ended with the relay for those in play when it
// went (stopped or killed); forgotten for the rest of its own. A relay's folder: a standalone relay's state folder
// (vardle-match-server --state-dir DIR, else $XDG_STATE_HOME/vardle-match-server), a hosted relay's game's data folder.
//
// The file, kRelayRecordName, little-endian: the header (kRelayRecordMagic, the key of its match ids, the count of its
// matches made when the file was last written whole), then entries, each its kind (u8), the length of its payload
// (u16), the payload, and a check of the three (u32, FNV-1a):
//   1 made          the match's count (u64, from 1), its making (u64 ms since 1970), the players' ids (str8, str8)
//   2 ended         the match's count, its end (u64 ms since 1970), the side that went first (u8: 0 or 1), the facts
//                   of side 0 and of side 1 (as in PEER_LEFT)
//   3 relay ended   the match's count, when the relay learned it went with it (u64 ms since 1970)
//   4 host's mark   the match's count, when the relay wrote it (u64 ms since 1970), the side of its host (u8: 0 or 1),
//                   that moment on the match's own clock (u32 ms from MATCHED), the facts of side 0 and of side 1 then
//                   (as in PEER_LEFT, as if the match ended then); written by a relay hosted in a game
//                   (MatchServer::setHostLink) for a match its host plays: first before MATCHED, then as it goes on
// A match in play with a host's mark was its host's: he went with his relay, at his latest mark (the last moment the
// record proves the relay ran, hearing the host's game in its own process), and it is answered so to both sides, as
// any going is. A record of an earlier release has no marks: its matches have no host.
// A match made and not ended in the file was in play when its relay went. The relay appends an entry before it sends
// what it tells (MATCHED after a made, PEER_LEFT after an ended), so that a kill loses none of its word; the file is
// written whole (a temporary, flushed, then renamed into place) at each start and as the entries grow past twice
// what they hold, with only what is kept: the matches in play and those ended within kMatchFactsKeptSeconds (at most
// kMatchFactsKept), and those ended with the relay within kRelayEndedKeptSeconds (at most kMatchFactsKept).
//
// One reader (readRelayRecord) takes the file as outside input: bounded (kMaxRelayRecordBytes), every field checked
// (ids by the game service's rules, counts within the header's key, facts as the protocol reads them, no match made
// twice nor ended before it was made). An entry cut short at the end of the file is a write the relay's end cut off:
// the entries before it are read. Anything else wrong (a check that fails, a field out of range) is a damaged
// record: it is kept aside (".damaged") and logged, and the relay starts with none: a relay that lost its record.
// One relay at a time keeps a folder's record: it holds kRelayRecordLockName (os/foundation/LockFile.h) while it
// runs, and another relay on the folder is refused its start.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/DataFiles.h"
#include "os/foundation/LockFile.h"
#include "os/services/MatchProtocol.h"

namespace os {

inline constexpr const char* kRelayRecordName = "match-server.record";
inline constexpr const char* kRelayRecordLockName = "match-server.lock";
// The record and its lock, where a game hosting the relay keeps them: its data folder (os/foundation/DataFiles.h). The
// lock is looked after by the start as a file of the folder's (whatever stands in its place kept aside), since only a
// game that hosts the relay takes it.
inline constexpr DataFile kRelayRecordFiles[] = {{kRelayRecordName}, {kRelayRecordLockName}};
inline constexpr char kRelayRecordMagic[8] = {'V', 'R', 'D', 'L', 'R', 'L', 'Y', '1'};
// How long a match that ended with its relay is answered so: its players ask at their next start, which may be weeks
// away.
inline constexpr double kRelayEndedKeptSeconds = 60.0 * 86400;
// The most a record file holds: the matches kept, twice over with the entries appended since, and room beside.
inline constexpr size_t kMaxRelayRecordBytes = 256u << 20;
// The most entries it holds (its memory as read): what it keeps, and what is appended before it is written whole
// again, many times over.
inline constexpr size_t kMaxRelayRecordEntries = 8 * kMatchFactsKept;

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

// The one reader of a record's bytes. Nothing where they are damaged (`error` says why); `cut` says whether an entry
// cut short at the end was left out.
std::optional<RelayRecord> readRelayRecord(const uint8_t* bytes, size_t size, std::string* error = nullptr,
                                           bool* cut = nullptr);

// The record's entries, as the relay writes them (the header with `key` and `counter`, then each entry).
std::vector<uint8_t> relayRecordHeader(uint64_t key, uint64_t counter);
void appendMadeEntry(std::vector<uint8_t>& out, uint64_t count, int64_t madeAt, const std::string& id0,
                     const std::string& id1);
void appendEndedEntry(std::vector<uint8_t>& out, uint64_t count, int64_t endedAt, int firstGone,
                      const MatchSideFacts& side0, const MatchSideFacts& side1);
void appendRelayEndedEntry(std::vector<uint8_t>& out, uint64_t count, int64_t at);
void appendHostMarkEntry(std::vector<uint8_t>& out, uint64_t count, int64_t at, int host, uint32_t matchMs,
                         const MatchSideFacts& side0, const MatchSideFacts& side1);

// The record file of one folder, held by one relay: taken (locked and read) at the relay's start, appended to as
// matches are made and end, written whole now and then.
class MatchServerRecord {
 public:
  ~MatchServerRecord();
  // Takes the folder's record: makes the folder, takes its lock (nothing, with `error`, when another relay holds it
  // or it cannot be had), reads the record (a damaged one kept aside and logged: `record` then empty, as for none).
  static std::unique_ptr<MatchServerRecord> open(const std::string& folder, std::optional<RelayRecord>& record,
                                                 std::string& error);
  // Appends an entry (made by the append functions above) to the file; logged once when it cannot.
  void append(const std::vector<uint8_t>& entry);
  // Writes the file whole with these bytes (a header and entries) in place of the one there; the appends go on in
  // the new file. Answers whether it was written.
  bool rewrite(const std::vector<uint8_t>& bytes);
  // Bytes appended since the file was last written whole, and what that file held.
  size_t appended() const { return appended_; }
  size_t written() const { return written_; }
  const std::string& path() const { return path_; }

  // The ms since 1970 now, for the entries.
  static int64_t wallNow();

 private:
  MatchServerRecord() = default;
  LockFile lock_;
  std::string path_;
  int fd_ = -1;
  size_t appended_ = 0;
  size_t written_ = 0;
  bool appendFailed_ = false;
};

}  // namespace os
