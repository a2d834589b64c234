#include "os/services/relay/MatchServerRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "os/foundation/DataFolder.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Heap.h"
#include "os/foundation/Log.h"

namespace os {

namespace {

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

}  // namespace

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
      [&](const std::vector<uint8_t>& bytes, std::string* why, RelayRecordRead& read) {
        record = readRelayRecord(bytes.data(), bytes.size(), why, read);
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
      [&](const std::vector<uint8_t>& bytes, std::string* why, RelayRecordRead& read) {
        record = readKeptRecord(bytes.data(), bytes.size(), why, read);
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
  // Room for the whole file at once, in huge pages where the system has them: a record at its bounds faults in a few
  // pages, not thousands.
  if (struct stat st {}; ::stat(self->path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
                         static_cast<uint64_t>(st.st_size) <= kMaxRelayRecordBytes) {
    bytes.reserve(static_cast<size_t>(st.st_size) + 1);
    adviseHugePages(bytes.data(), bytes.capacity());
  }
  const ReadStatus read = readFile(self->path_, bytes, kMaxRelayRecordBytes);
  std::string why;
  if (read == ReadStatus::Read && !bytes.empty()) {
    RelayRecordRead how;
    readWhole = readRecord(bytes, &why, how);
    // Whole to its last entry, nothing torn in it: the appends may follow it while it is written whole off the loop.
    self->whole_ = readWhole && !how.cut && how.torn.empty();
    if (readWhole && !how.torn.empty())
      log("match server: its record %s holds %zu torn entr%s (the first at byte %zu), passed over; the whole entries "
          "around them are read",
          self->path_.c_str(), how.torn.size(), how.torn.size() == 1 ? "y" : "ies", how.torn.front());
    if (readWhole && how.cut)
      log("match server: the last entry of its record %s was cut short; the rest is read", self->path_.c_str());
    if (readWhole && how.passedOver > 0)
      log("match server: its record %s holds more entries than a record keeps: the oldest %zu are passed over (the "
          "matches they tell forgotten ones), the newest %zu read",
          self->path_.c_str(), how.passedOver, kMaxRelayRecordEntries);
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
  // Where the file system makes no room ahead, where its makings stand, noted as the bytes are sealed (the writer
  // thread is done: this is the loop's alone).
  RelayRecordMakings makings;
  const bool noted = !keepsRoomAhead_;
  sealRelayRecord(bytes, noted ? &makings : nullptr);
  std::lock_guard<std::mutex> lock(mutex_);
  // A rewrite begun and not handed over is given up: this one holds everything.
  rewriting_ = false;
  queued_.clear();
  header_.assign(bytes.begin(),
                 bytes.begin() + static_cast<ptrdiff_t>(std::min(bytes.size(), kRelayRecordHeaderBytes)));
  if (!lockLost_ && !lock_.stillHeld()) lockLost_ = true;
  if (!mayWrite()) return false;
  // A failure leaves the file there as it was: the appends go on in it (or, none there, in one begun anew).
  std::string temporary;
  const int fd = writeTemporary(bytes, temporary);
  if (fd < 0 || !placeTemporary(fd, temporary, static_cast<off_t>(bytes.size()))) {
    if (mayWrite()) tellRewriteFailed();
    return false;
  }
  syncFolder();
  tellRewritten(unwritten_);
  appendFailed_ = rewriteFailed_ = false;
  unwritten_ = 0;
  appended_ = 0;
  written_ = bytes.size();
  makings_.clear();
  if (!keepsRoomAhead_) {
    if (!noted) sealRelayRecord(bytes, &makings);
    makings_ = std::move(makings);
  }
  ++rewrites_;
  return true;
}

namespace {

// Writes `size` bytes whole through the record's write call; false where the disk takes them short or not at all.
bool writeAll(int fd, const uint8_t* bytes, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t n = MatchServerRecord::writes().write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int MatchServerRecord::writeTemporary(const std::vector<uint8_t>& bytes, std::string& temporary) {
  temporary = writeTemporaryFile(path_, {});
  const int fd = temporary.empty() ? -1 : ::open(temporary.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 && writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0) return fd;
  if (fd >= 0) ::close(fd);
  if (!temporary.empty()) removeFile(temporary);
  return -1;
}

bool MatchServerRecord::placeTemporary(int fd, const std::string& temporary, off_t size) {
  // The room of the ends in play made in it before it takes the file's place: a disk without it keeps the file there,
  // with its own.
  off_t allocatedTo = 0;
  bool placed = makeRoom(fd, size, size + static_cast<off_t>(endsRoom_), allocatedTo);
  if (placed && !lockLost_ && !lock_.stillHeld()) lockLost_ = true;  // told by the loop
  placed = placed && !lockLost_ && renameFile(temporary, path_);
  if (!placed) {
    ::close(fd);
    removeFile(temporary);
    return false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  end_ = size;
  allocatedTo_ = allocatedTo;
  return true;
}

void MatchServerRecord::syncFolder() const {
  const std::string folder = path_.substr(0, path_.rfind('/'));
  if (int dir = ::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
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
    header_.assign(bytes.begin(),
                   bytes.begin() + static_cast<ptrdiff_t>(std::min(bytes.size(), kRelayRecordHeaderBytes)));
  }
  writer_ = std::thread([this, bytes = std::move(bytes)]() mutable { rewriteOffLoop(std::move(bytes)); });
}

void MatchServerRecord::rewriteOffLoop(std::vector<uint8_t> bytes) {
  // Where the file system makes no room ahead, where its makings stand, noted as the bytes are sealed (off the lock).
  RelayRecordMakings makings;
  bool noted = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    noted = !keepsRoomAhead_;
  }
  sealRelayRecord(bytes, noted ? &makings : nullptr);
  // The bytes written (through writes(), as the appends are) and flushed beside the record, the appends going on
  // meanwhile into the record itself; nothing is logged here (the loop's thread tells how it ended).
  std::string temporary;
  const int fd = writeTemporary(bytes, temporary);
  bool written = fd >= 0;
  // What was appended since the bytes were taken, copied out and written a part at a time while the loop appends on;
  // the last few entries under the lock, then the file in place: the next append goes on after them. The loop never
  // waits on more than that. A write that fails, a disk without the room of the ends in play, or a lock no longer the
  // relay's, leaves the record as it was, the appends going on in it.
  size_t drained = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (written && queued_.size() - drained > 4096) {
    std::vector<uint8_t> part(queued_.begin() + static_cast<ptrdiff_t>(drained), queued_.end());
    lock.unlock();
    written = writeAll(fd, part.data(), part.size());
    drained += part.size();
    lock.lock();
  }
  written = written && writeAll(fd, queued_.data() + drained, queued_.size() - drained);
  if (!written && fd >= 0) {
    ::close(fd);
    removeFile(temporary);
  }
  if (written && placeTemporary(fd, temporary, static_cast<off_t>(bytes.size() + queued_.size()))) {
    appended_ = queued_.size();
    written_ = bytes.size();
    // Every entry whose append failed so far is in the file now (kept, or queued): a run of failures ends here, told
    // by the loop. One that fails after this, in the new file, is a run of its own.
    placedUnwritten_ = unwritten_;
    appendFailed_ = rewriteFailed_ = false;
    unwritten_ = 0;
    rewritePlaced_ = true;
    ++rewrites_;
    makings_.clear();
    if (!keepsRoomAhead_) {
      if (!noted) sealRelayRecord(bytes, &makings);
      sealRelayRecord(queued_, &makings, bytes.size(), true);  // sealed already: their makings noted
      makings_ = std::move(makings);
    }
  }
  queued_.clear();
  queued_.shrink_to_fit();
  rewriteDone_ = true;
  const bool placed = rewritePlaced_;
  lock.unlock();
  // The rename itself made durable.
  if (placed) syncFolder();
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
