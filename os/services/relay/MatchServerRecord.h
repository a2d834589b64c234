#pragma once
// The relay's record: what it made of its matches, kept in a folder of its own so that its word outlives its process.
// A relay started again on its record answers what it would have answered before it went (MatchProtocol.h,
// MATCH_STATE): the facts of the matches that ended, kept their time; ended with the relay for those in play when it
// went (stopped or killed); forgotten for the rest of its own. A relay's folder: a standalone relay's state folder
// (vardle-match-server --state-dir DIR, else $XDG_STATE_HOME/vardle-match-server), a hosted relay's game's data folder.
//
// The file, kRelayRecordName: its bytes and their one reader and writer are MatchServerRecordFormat.h's.
// A match made and not ended in the file was in play when its relay went. The relay appends an entry before it sends
// what it tells (MATCHED after a made, PEER_LEFT after an ended), so that a kill loses none of its word; the file is
// written whole (a temporary, flushed, then renamed into place) at each start and as the entries grow past twice
// what they hold (and MatchServerOptions::recordRewriteBytes more), with only what is kept: the matches in play and
// those ended within kMatchFactsKeptSeconds (at most kMatchFactsKept), and those ended with the relay within
// kRelayEndedKeptSeconds (at most kMatchFactsKept). A rewrite while the relay runs is never the relay's loop's to
// wait for: the loop hands the bytes over without their checks (a copy of what it keeps), and a writer thread of the
// record's seals them, writes and flushes them to a temporary, and puts that in place; what the loop appends
// meanwhile goes on into the file there (so that a kill loses none of it) and is queued, then appended to the
// temporary under the record's lock just before it takes the file's place, where the appends go on.
//
// Its reader takes the file as outside input (MatchServerRecordFormat.h): an entry torn (an append the disk or a
// kill cut off, bytes spoilt) is passed over to the next whole entry after it, and everything whole before and after
// it is read; at the end of the file it is a write the relay's end cut off. Anything else wrong (a field out of range
// in a whole entry, a header that is not one) is a damaged record: it is kept aside (".damaged") and logged, and the
// relay starts with none but the key of its ids where its header is whole: a relay that lost its record.
//
// An append that the file takes short or not at all (a full disk, an error of the device) costs only its own entry:
// the file is cut back to its last whole entry, and the log names the matches whose word may not outlive the relay.
// The room the ends of the matches in play may take is kept allocated to the file beyond its end (append), so that a
// disk that fills costs a making (or a host's mark), never the end of a match whose making is in the file: made
// before each making and mark, in a rewrite's temporary before it takes the file's place (on either thread), and
// again at once after an entry cut back (the cut frees it). Where the file system makes no room ahead, an end it
// refuses spoils that making in place: the match is then not known.
// A rewrite that fails, on the loop or on the writer thread (its temporary's write, the queued entries drained into
// it, the room of the ends in play in it), leaves the file as it was, and the appends go on in it. The loop tells how the writer thread's rewrite ended
// (put in place, failed, the lock found lost); the writer thread's own log is only the line of a temporary it cannot
// make or write (FileIO's writeTemporaryFile, "Cannot write"). An empty file (a first write cut back) is no record.
//
// One relay at a time keeps a folder's record: it holds kRelayRecordLockName (os/foundation/LockFile.h) while it
// runs, and another relay on the folder is refused its start. Its loop looks once a second that its lock is still the
// file of that name (checkLock), and each rewrite before it puts its file in place: a relay whose lock file was removed
// or replaced (a clean-up of state folders, another relay let in) writes its record no more, and says so once.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "os/foundation/DataFiles.h"
#include "os/foundation/LockFile.h"
#include "os/services/protocol/MatchProtocol.h"
#include "os/services/relay/MatchServerKept.h"
#include "os/services/relay/MatchServerRecordFormat.h"

namespace os {

inline constexpr const char* kRelayRecordName = "match-server.record";
inline constexpr const char* kRelayRecordLockName = "match-server.lock";
// The record and its lock, where a game hosting the relay keeps them: its data folder (os/foundation/DataFiles.h). The
// lock is looked after by the start as a file of the folder's (whatever stands in its place kept aside), since only a
// game that hosts the relay takes it.
inline constexpr DataFile kRelayRecordFiles[] = {{kRelayRecordName}, {kRelayRecordLockName}};
// How long a match that ended with its relay is answered so: its players ask at their next start, which may be weeks
// away.
inline constexpr double kRelayEndedKeptSeconds = 60.0 * 86400;

// The record file of one folder, held by one relay: taken (locked and read) at the relay's start, appended to as
// matches are made and end, written whole now and then.
class MatchServerRecord {
 public:
  ~MatchServerRecord();
  // Takes the folder's record: makes the folder, takes its lock (nothing, with `error`, when another relay holds it
  // or it cannot be had), reads the record (a damaged one kept aside and logged: `record` then empty, as for none).
  static std::unique_ptr<MatchServerRecord> open(const std::string& folder, std::optional<RelayRecord>& record,
                                                 std::string& error);
  // The same, its record read into the relay's compact form.
  static std::unique_ptr<MatchServerRecord> open(const std::string& folder, std::optional<KeptRecord>& record,
                                                 std::string& error);
  // Appends an entry (made by MatchServerRecordFormat.h's writer) of match `match` (its id) to the file (and, while a
  // rewrite is under way, to what its file is to hold too). One it cannot write whole is cut back out of it, logged with
  // the match (the first of a run of them, and the count of the rest once the file is written again). `room`: the bytes
  // the ends of the matches in play may take after it (endRoom() each), kept allocated to the file beyond its end, so
  // that a disk that fills takes no end of a match whose making it took: an entry is not written where that room
  // cannot be made (logged as any entry lost), but for the end of a match whose making is in the file
  // (`intoRoom`), written into the room kept for it. Answers whether it was written.
  bool append(const std::vector<uint8_t>& entry, uint64_t match, size_t room = 0, bool intoRoom = false);
  // The most bytes the end of one match takes in the file.
  static size_t endRoom();
  // Looks whether its lock is still the file of its name (a few stats: the relay's loop looks once a second, not at
  // each entry); one found lost is told once, and the record written no more.
  void checkLock();
  // Writes the file whole with these bytes (a header and entries, sealed or not) in place of the one there, now,
  // once a rewrite under way has ended, the room of the ends in play (as the last append asked) made in it before it
  // takes that place; the appends go on in the new file. Answers whether it was written. One that fails (its write,
  // or that room) leaves the file as it was, and the appends go on in it.
  bool rewrite(std::vector<uint8_t> bytes);
  // A rewrite on the writer's thread (above), in two steps: begun as the bytes' copy begins (what is appended from
  // then on is queued for the new file), the bytes (unsealed) handed over once they are all there. begin answers
  // false, and nothing is done, while one is under way or the record may be written no more. One that fails (a
  // write, or the lock found no longer its own) loses nothing: the file stays as it was, the appends go on in it.
  bool beginRewrite();
  void rewriteLater(std::vector<uint8_t> bytes);
  // Whether a rewrite begun so is under way. One that has ended is taken in here: logged how it ended (the
  // caller's thread, which logs).
  bool rewriting();
  // The rewrites that put a file in place, of either kind (tests).
  size_t rewrites();
  // Bytes appended since the file was last written whole, and what that file held.
  size_t appended();
  size_t written();
  const std::string& path() const { return path_; }
  // Whether open() found a record there, whole to its last entry: one that later appends may follow.
  bool whole() const { return whole_; }

  // The ms since 1970 now, for the entries.
  static int64_t wallNow();

  // The calls through which the file is written (its appends, and a rewrite's temporary, on either thread): the
  // system's, but for a test that stands in a failing one.
  struct Writes {
    ssize_t (*write)(int fd, const void* bytes, size_t size);
    int (*truncate)(int fd, off_t size);
    int (*allocate)(int fd, int mode, off_t from, off_t size);  // fallocate
  };
  static Writes& writes();

 private:
  MatchServerRecord() = default;
  // open(), its record read by `readRecord` (false where it is damaged, with why), and the key of a damaged one kept
  // by `keyOf` (false where its header is not whole).
  using ReadBytes = std::function<bool(const std::vector<uint8_t>& bytes, std::string* why, RelayRecordRead& read)>;
  using KeyOf = std::function<bool(const std::vector<uint8_t>& bytes)>;
  static std::unique_ptr<MatchServerRecord> openWith(const std::string& folder, std::string& error,
                                                     const ReadBytes& readRecord, const KeyOf& keyOf);
  // The writer thread's part: seals `bytes`, writes them, and puts them in place with what was queued meanwhile.
  void rewriteOffLoop(std::vector<uint8_t> bytes);
  // Ends a rewrite under way: waits for the writer thread, logs its failure.
  void finishRewrite();
  LockFile lock_;
  std::string path_;
  bool whole_ = false;
  std::mutex mutex_;  // guards what follows: the writer thread puts its file in place as the loop appends
  int fd_ = -1;
  size_t appended_ = 0;
  size_t written_ = 0;
  bool appendFailed_ = false;
  size_t rewrites_ = 0;
  bool rewriting_ = false;       // the writer thread's rewrite is under way
  bool rewriteDone_ = false;     // ... and has ended, its thread still to be joined
  bool rewritePlaced_ = false;   // ... putting its file in place
  size_t placedUnwritten_ = 0;   // ... with so many entries whose appends had failed (to be told)
  std::vector<uint8_t> queued_;  // appended meanwhile: for its file too
  std::thread writer_;
  // A rewrite (of either kind) that failed, logged: once for a run of them.
  bool rewriteFailed_ = false;
  // What the appends go on from: the header of the record (an empty file gets it first), and the file's size after its
  // last whole entry (-1: not known, looked up before the next append).
  std::vector<uint8_t> header_;
  off_t end_ = -1;
  // The matches whose entries could not be written since the first of a run was logged.
  size_t unwritten_ = 0;
  // The lock found no longer the relay's (by the loop or the writer thread), and that told (by the loop).
  bool lockLost_ = false;
  bool lockTold_ = false;
  // Whether the record may still be written: its lock not found lost (logged once when it is). The loop's, under
  // mutex_.
  bool mayWrite();
  // The room the ends of the matches in play may take, as the last append asked (what a rewrite's file is given before
  // it is put in place), and where the room allocated to the file ends (0: none known; the file's end past it).
  size_t endsRoom_ = 0;
  off_t allocatedTo_ = 0;
  // Whether the file system keeps room ahead (fallocate); where it does not, the appends go on as they come.
  bool keepsRoomAhead_ = true;
  // Where it does not: where the check of each making stands in the file, of the matches whose end it has not taken
  // (by count). The making of an end the disk refuses is spoilt there, so that the relay's next start does not answer
  // that match as ended with it, for nobody: it no longer keeps it (no word), as for a making lost.
  RelayRecordMakings makings_;
  // Spoils the making of match `count` where makings_ has it; answers whether it did. Under mutex_.
  bool spoilMaking(uint64_t count);
  // Makes the file at `fd` hold allocated room up to `to` (with some to spare past it); false with errno set where
  // the disk has none. Under mutex_.
  bool makeRoom(int fd, off_t from, off_t to, off_t& allocatedTo);
  // Writes `bytes` whole at the end of the file, with `room` bytes allocated past them (none written where that room
  // cannot be made), or cuts the file back to its last whole entry and makes the room of the ends in play again; the
  // errno of a failure. `intoRoom`: an end, written into the room kept for it (made for it here only where none is
  // known, and written whether or not it can be).
  int appendWhole(const std::vector<uint8_t>& bytes, size_t room, bool intoRoom);
  // A rewrite's file: a temporary beside the record, `bytes` written to it and flushed (the appends' descriptor,
  // O_APPEND); -1 where it cannot be had or written (`temporary` then removed).
  int writeTemporary(const std::vector<uint8_t>& bytes, std::string& temporary);
  // Puts a rewrite's temporary in place, once it holds `size` bytes: the room of the ends in play made in it first
  // (a disk without it keeps the file there, as does a lock found lost), then the rename, made durable; the appends go
  // on in it from then on. Answers whether it was put in place; where not, it is closed and removed. Under mutex_.
  bool placeTemporary(int fd, const std::string& temporary, off_t size);
  // A rename in the record's folder made durable.
  void syncFolder() const;
  // A rewrite's end told on the loop: one that failed (once for a run of them), one that put every match kept in place
  // with `unwritten` entries whose appends had failed.
  void tellRewriteFailed();
  void tellRewritten(size_t unwritten);
};

}  // namespace os
