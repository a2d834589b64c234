// The relay's record as it grows: each entry appended whole or not at all. A write the file takes short (a full
// disk) or refuses (an error of the device) is cut back out of it, so that the entries appended after it, once the
// file takes them again, follow the last whole one; where even the cut fails, the torn bytes stay and the reader
// passes over them. Each entry lost is logged with its match; the record written whole again (at the relay's next
// rewrite, its stop, its start) holds every match the relay keeps, those lost included. The appends run on the
// relay's loop, under the record's mutex, as the writer thread of a rewrite may put its file in place.
//
// The end of a match is never the entry the disk refuses where it took its making: the file keeps allocated, beyond
// its end, the room the ends of the matches in play may take (fallocate, the file's size unchanged), made before an
// entry is written; where it cannot be made, that entry is not written (its match's word lost, as for any entry lost),
// but for the end of a match whose making is in the file, which goes into the room kept for it. A relay that went with its word of an end told and not kept
// would answer at its next start that the match ended with it, for nobody, to a side whose partner counted the end.
// Where the file system makes no room ahead, an end the disk refuses spoils its match's making in place instead (its
// check, bytes the file has already): the relay's next start passes over it as torn, and does not know the match.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/services/relay/MatchServerRecord.h"

namespace os {

namespace {

// How many matches of a run of failed appends are named one by one; the rest are counted.
constexpr size_t kUnwrittenNamed = 10;
// The room made at once past what is needed, so that the file is given room once every few hundred entries.
constexpr off_t kRoomAhead = 64 * 1024;

}  // namespace

MatchServerRecord::Writes& MatchServerRecord::writes() {
  static Writes calls{::write, ::ftruncate, ::fallocate};
  return calls;
}

bool MatchServerRecord::mayWrite() {
  if (!lockLost_) return true;
  if (lockTold_) return false;
  lockTold_ = true;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  log("match server: its lock %s is no longer its own (removed or replaced); it writes its record %s no more, and "
      "its word of the matches since may not outlive it",
      lock_.path().c_str(), path_.c_str());
  return false;
}

void MatchServerRecord::checkLock() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!lockLost_ && !lock_.stillHeld()) lockLost_ = true;
  mayWrite();
}

size_t MatchServerRecord::endRoom() {
  static const size_t most = [] {
    MatchSideFacts facts;
    facts.reason.assign(255, 'x');
    std::vector<uint8_t> entry;
    appendEndedEntry(entry, UINT64_MAX, INT64_MAX, 0, facts, facts);
    return entry.size();
  }();
  return most;
}

bool MatchServerRecord::makeRoom(int fd, off_t from, off_t to, off_t& allocatedTo) {
  if (!keepsRoomAhead_ || to <= from || to <= allocatedTo) return true;
  // Some to spare where the disk has it, else only what is needed.
  for (const off_t ahead : {kRoomAhead, off_t{0}}) {
    if (writes().allocate(fd, FALLOC_FL_KEEP_SIZE, from, to - from + ahead) == 0) {
      allocatedTo = to + ahead;
      return true;
    }
    if (errno != ENOSPC) break;
  }
  // A file system that makes no room ahead: the appends go on as they come.
  if (errno == EOPNOTSUPP || errno == ENOSYS) {
    keepsRoomAhead_ = false;
    return true;
  }
  return false;
}

int MatchServerRecord::appendWhole(const std::vector<uint8_t>& entry, size_t room, bool intoRoom) {
  if (fd_ < 0) {
    fd_ = openForAppending(path_);
    if (fd_ < 0) return errno ? errno : EIO;
    end_ = -1;
    allocatedTo_ = 0;
  }
  // Where the last whole entry ends: known after each write, else the file's size as it stands (an earlier cut
  // that failed leaves its torn bytes, which the next entry follows).
  if (end_ < 0) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return errno;
    end_ = st.st_size;
  }
  std::vector<uint8_t> bytes;
  if (end_ == 0) {
    if (header_.empty()) return ENODATA;
    bytes = header_;  // a file begun anew (none there, and a rewrite that failed): its header first
  }
  bytes.insert(bytes.end(), entry.begin(), entry.end());
  // The room for the ends in play after it, made first. An end goes into the room made for it; where none is known
  // there (made again after a cut that failed to), it is asked for, and the end written whether or not it is had.
  const off_t needed = end_ + static_cast<off_t>(bytes.size() + room);
  if (intoRoom)
    makeRoom(fd_, end_, needed, allocatedTo_);
  else if (room > 0 && !makeRoom(fd_, end_, needed, allocatedTo_))
    return errno ? errno : ENOSPC;
  size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    const ssize_t n = writes().write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (error == 0) {
    end_ += static_cast<off_t>(bytes.size());
    appended_ += bytes.size();
    return 0;
  }
  if (done == 0) return error;  // nothing written: the file and its room as they were
  if (writes().truncate(fd_, end_) != 0) {
    log("match server: its record %s cannot be cut back to its last whole entry (%s); the torn entry at byte %lld "
        "stays, passed over when it is read",
        path_.c_str(), std::strerror(errno), static_cast<long long>(end_));
    end_ = -1;
    allocatedTo_ = 0;
    return error;
  }
  // The cut frees the room past the end: made again at once for the ends in play, before anything else takes it.
  allocatedTo_ = 0;
  makeRoom(fd_, end_, end_ + static_cast<off_t>(endsRoom_), allocatedTo_);
  return error;
}

bool MatchServerRecord::append(const std::vector<uint8_t>& entry, uint64_t match, size_t room, bool intoRoom) {
  // Under the lock, the cut back too: the writer thread puts its file in place between two appends, never in one.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!mayWrite()) return false;
  endsRoom_ = room;
  // During a rewrite on the writer thread, for its file too (whether or not the file there takes it).
  if (rewriting_ && !rewriteDone_) queued_.insert(queued_.end(), entry.begin(), entry.end());
  const int error = appendWhole(entry, room, intoRoom);
  if (error == 0) {
    // Where the file system makes no room ahead, its making noted where it stands, or its end's match taken out.
    if (!keepsRoomAhead_) noteRelayRecordEntry(entry, static_cast<uint64_t>(end_) - entry.size(), makings_);
    if (unwritten_ > kUnwrittenNamed)
      log("match server: its record %s is written again; %zu more match(es) were not in it", path_.c_str(),
          unwritten_ - kUnwrittenNamed);
    else if (appendFailed_)
      log("match server: its record %s is written again", path_.c_str());
    unwritten_ = 0;
    appendFailed_ = false;
    return true;
  }
  ++unwritten_;
  // The entries of a match: its making, its end, its host's mark.
  const std::optional<RelayRecordEntryKind> kind = relayRecordEntryKind(entry);
  const char* what = kind == RelayRecordEntryKind::Ended      ? "the end of"
                     : kind == RelayRecordEntryKind::HostMark ? "the host's latest mark of"
                                                              : "the making of";
  if (!appendFailed_) {
    log("match server: its record %s cannot be written (%s): %s match %llu is not in it; its word of that match, "
        "and of those named after it, may not outlive it",
        path_.c_str(), std::strerror(error), what, static_cast<unsigned long long>(match));
  } else if (unwritten_ <= kUnwrittenNamed) {
    log("match server: %s match %llu is not in its record either (%s)", what, static_cast<unsigned long long>(match),
        std::strerror(error));
  }
  appendFailed_ = true;
  // An end told and not kept, its making in the file, where no room was kept for it: the making spoilt, so that the
  // relay's next start does not know the match rather than answer that it ended with it.
  if (kind == RelayRecordEntryKind::Ended && spoilMaking(relayRecordEntryCount(entry)))
    log("match server: the making of match %llu is spoilt in its record %s, so that it is not answered as ended with "
        "the relay after a restart",
        static_cast<unsigned long long>(match), path_.c_str());
  return false;
}

bool MatchServerRecord::spoilMaking(uint64_t count) {
  const auto it = makings_.find(count);
  if (it == makings_.end()) return false;
  const uint64_t at = it->second;
  makings_.erase(it);
  // Not through the appends' descriptor, whose writes go to the end wherever they are asked to go; and only in the
  // file of the appends, not another that took its name.
  const int fd = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat named {}, appended {};
  const bool same = fd_ >= 0 && ::fstat(fd, &named) == 0 && ::fstat(fd_, &appended) == 0 &&
                    named.st_dev == appended.st_dev && named.st_ino == appended.st_ino;
  const bool spoilt = same && spoilRelayRecordEntry(fd, at);
  ::close(fd);
  return spoilt;
}

}  // namespace os
