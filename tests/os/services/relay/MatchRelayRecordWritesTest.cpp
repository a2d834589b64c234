// The relay's record against the writes that fail it: an append the disk takes short or refuses costs only its own
// match (the file cut back to its last whole entry, or the torn bytes passed over by the reader, in the middle of the
// file as at its end); a rewrite that fails loses nothing; a relay whose lock file is removed or replaced writes the
// record no more; a relay started again and again keeps its word. The writes are failed by a stand-in for the
// record's write calls (MatchServerRecord::writes), a disk that fills at a given byte.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/services/relay/MatchServerRecord.h"
#include "tests/os/services/relay/MatchRelayFixture.h"
#include "tests/support/TestEnvironment.h"

namespace match_relay_test {
namespace {

using Answer = os::MatchStateAnswer;

// Whether `fd` is open on the record file itself (not a rewrite's temporary beside it).
bool isTheRecord(int fd) {
  char link[4096];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
  return n > 0 && std::filesystem::path(std::string(link, static_cast<size_t>(n))).filename() == os::kRelayRecordName;
}

// The record's writes on a disk that takes `room` bytes more and then fails each write with `error`; its cut back
// fails where `truncateFails`, its rewrite where `rewriteFails` (the rewrite at once, and the writer thread's writes of
// its temporary), or once the writer thread's temporary has taken `rewriteRoom` bytes.
struct FailingDisk {
  static inline size_t room = SIZE_MAX;
  static inline int error = ENOSPC;
  static inline bool truncateFails = false;
  static inline bool rewriteFails = false;
  static inline size_t rewriteRoom = SIZE_MAX;
  // A file system that makes no room ahead (fallocate not supported); one that has no room to give a rewrite's
  // temporary (fallocate refused there for want of space).
  static inline bool noRoomAhead = false;
  static inline bool noRoomForRewrite = false;
  static void reset() {
    room = rewriteRoom = SIZE_MAX;
    error = ENOSPC;
    truncateFails = rewriteFails = noRoomAhead = noRoomForRewrite = false;
  }
  static ssize_t write(int fd, const void* bytes, size_t size) {
    if (!isTheRecord(fd)) {
      if (rewriteFails || rewriteRoom == 0) {
        errno = ENOSPC;
        return -1;
      }
      const ssize_t n = ::write(fd, bytes, std::min(size, rewriteRoom));
      if (n > 0) rewriteRoom -= static_cast<size_t>(n);
      return n;
    }
    if (room == 0) {
      errno = error;
      return -1;
    }
    const ssize_t n = ::write(fd, bytes, std::min(size, room));
    if (n > 0) room -= static_cast<size_t>(n);
    return n;
  }
  static int truncate(int fd, off_t size) {
    if (!truncateFails) return ::ftruncate(fd, size);
    errno = EIO;
    return -1;
  }
  static int allocate(int fd, int mode, off_t from, off_t size) {
    if (noRoomForRewrite && !isTheRecord(fd)) {
      errno = ENOSPC;
      return -1;
    }
    if (!noRoomAhead) return ::fallocate(fd, mode, from, size);
    errno = EOPNOTSUPP;
    return -1;
  }
};

class MatchRelayRecordWritesTest : public MatchRelayRecordFixture {
 protected:
  void SetUp() override {
    MatchRelayTest::SetUp();
    saved_ = os::MatchServerRecord::writes();
    FailingDisk::reset();
    os::MatchServerRecord::writes() = {FailingDisk::write, FailingDisk::truncate, FailingDisk::allocate};
  }
  void TearDown() override {
    MatchRelayTest::TearDown();
    os::MatchServerRecord::writes() = saved_;
  }
  std::string recordPath() const { return folder_.str() + "/relay/" + os::kRelayRecordName; }
  // The answer to a player about a match, over a new link.
  Answer answerTo(const std::string& player, uint64_t id) { return answer(signedIn(player), id)->answer; }
  uint64_t newMatch(const std::string& a, const std::string& b) {
    return rawPair(a, b).first->last(MatchMessageType::Matched)->match;
  }
  std::string logText() const {
    std::string all;
    for (const std::string& line : log_) all += line + "\n";
    return all;
  }
  // The record opened in its folder and written whole with one match, 1 of ann and bob; none where it cannot be.
  std::unique_ptr<os::MatchServerRecord> recordOfAnnAndBob() {
    std::optional<os::RelayRecord> read;
    std::string error;
    std::unique_ptr<os::MatchServerRecord> record = os::MatchServerRecord::open(folder_.str() + "/relay", read, error);
    EXPECT_TRUE(record) << error;
    std::vector<uint8_t> start = os::relayRecordHeader(9, 1);
    os::appendMadeEntry(start, 1, 1000, "ann", "bob");
    if (!record || !record->rewrite(start)) return nullptr;
    return record;
  }
  // Appends the making of match `count` of `a` and `b`.
  static void appendMade(os::MatchServerRecord& record, uint64_t count, const std::string& a, const std::string& b) {
    std::vector<uint8_t> entry;
    os::appendMadeEntry(entry, count, 2000, a, b);
    record.append(entry, count);
  }
  std::optional<os::RelayRecord> readBack(std::string* error = nullptr) {
    std::vector<uint8_t> bytes;
    if (os::readFile(recordPath(), bytes, os::kMaxRelayRecordBytes) != os::ReadStatus::Read) return std::nullopt;
    return os::readRelayRecord(bytes.data(), bytes.size(), error);
  }

  os::MatchServerRecord::Writes saved_{};
};

// What a record says, in one line: its count, and each match made (its count, players, and whether it ended).
std::string said(const os::RelayRecord& record) {
  std::string text = "count " + std::to_string(record.counter) + ":";
  for (const os::RelayRecord::Match& match : record.matches)
    text += " " + std::to_string(match.count) + " " + match.ids[0] + "/" + match.ids[1] + (match.ended ? " ended" : "");
  return text;
}

// Each entry torn in its turn (cut short after 1 byte, after its head, one byte before its end, or a byte spoilt),
// the entries after it whole: the reader reads every whole entry, as if the torn one had never been written.
TEST(MatchServerRecordReader, PassesOverATornEntryToTheWholeOnesAfterIt) {
  std::vector<std::vector<uint8_t>> entries(5);
  os::appendMadeEntry(entries[0], 1, 1000, "ann", "bob");
  os::appendMadeEntry(entries[1], 2, 1000, "cy", "dee");
  os::appendEndedEntry(entries[2], 1, 2000, 0, {}, {});
  os::appendMadeEntry(entries[3], 3, 1000, "eve", "fay");
  os::appendEndedEntry(entries[4], 2, 2000, 1, {}, {});
  const auto record = [&](size_t torn, const std::function<void(std::vector<uint8_t>&)>& tear) {
    std::vector<uint8_t> bytes = os::relayRecordHeader(5, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
      std::vector<uint8_t> entry = entries[i];
      if (i == torn) tear(entry);
      bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    return bytes;
  };
  const struct {
    const char* how;
    std::function<void(std::vector<uint8_t>&)> tear;
  } tears[] = {
      {"cut after its first byte", [](auto& e) { e.resize(1); }},
      {"cut after its head", [](auto& e) { e.resize(3); }},
      {"cut before its last byte", [](auto& e) { e.pop_back(); }},
      {"a byte spoilt", [](auto& e) { e[10] ^= 0x20; }},
      {"its length spoilt", [](auto& e) { e[1] ^= 0x10; }},
  };
  for (size_t torn = 0; torn < entries.size(); ++torn) {
    for (const auto& t : tears) {
      SCOPED_TRACE("entry " + std::to_string(torn) + ", " + t.how);
      const std::vector<uint8_t> bytes = record(torn, t.tear);
      const std::vector<uint8_t> without = record(torn, [](auto& e) { e.clear(); });
      std::string error;
      bool cut = false;
      std::vector<size_t> where;
      std::optional<os::RelayRecord> read = os::readRelayRecord(bytes.data(), bytes.size(), &error, &cut, &where);
      ASSERT_TRUE(read) << error;
      std::optional<os::RelayRecord> expected = os::readRelayRecord(without.data(), without.size(), &error);
      ASSERT_TRUE(expected) << error;
      EXPECT_EQ(said(*read), said(*expected));
      const bool last = torn + 1 == entries.size();
      EXPECT_EQ(cut, last);
      EXPECT_EQ(where.size(), last ? 0u : 1u);
      size_t at = 24;
      for (size_t i = 0; i < torn; ++i) at += entries[i].size();
      if (!where.empty()) { EXPECT_EQ(where[0], at); }
    }
  }
  // A match ended whose making was lost: passed over, its count the relay's.
  std::vector<uint8_t> bytes = os::relayRecordHeader(5, 0);
  os::appendMadeEntry(bytes, 1, 1000, "ann", "bob");
  os::appendEndedEntry(bytes, 4, 2000, 0, {}, {});
  std::optional<os::RelayRecord> read = os::readRelayRecord(bytes.data(), bytes.size());
  ASSERT_TRUE(read);
  EXPECT_EQ(said(*read), "count 4: 1 ann/bob");
}

// Ann and bob's match ends; cy and dee's making meets a disk that fails it; fay and gil's is made once the disk
// takes writes again, and the relay is killed. Started again, it answers for ann's match and fay's as before: the
// failed append cost cy's match alone (made by it, forgotten), and the log named it.
TEST_F(MatchRelayRecordWritesTest, AnAppendTheDiskFailsCostsOnlyItsOwnMatch) {
  const struct {
    const char* what;
    size_t room;
    int error;
    bool truncateFails;
  } cases[] = {
      {"a full disk, nothing written", 0, ENOSPC, false},
      {"a full disk, part written", 20, ENOSPC, false},
      {"a full disk, all but its last byte written", 29, ENOSPC, false},  // cy and dee's is 30 bytes
      {"an error of the device", 0, EIO, false},
      {"part written, and the cut back fails", 20, ENOSPC, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.reset();  // its writer thread, were it writing the record, done before the folder goes
    std::filesystem::remove_all(folder_.path() / "relay");
    raws_.clear();
    log_.clear();
    FailingDisk::reset();
    restartServer(recordOptions());
    auto [ann, bob] = rawPair("ann", "bob");
    const uint64_t ended = ann->last(MatchMessageType::Matched)->match;
    bob->send(os::matchMessage(MatchMessageType::Leave));
    ASSERT_TRUE(pumpUntil([&] { return ann->got(MatchMessageType::PeerLeft); }));
    FailingDisk::room = c.room;
    FailingDisk::error = c.error;
    FailingDisk::truncateFails = c.truncateFails;
    const uint64_t lost = newMatch("cy", "dee");
    FailingDisk::reset();
    const uint64_t inPlay = newMatch("fay", "gil");
    EXPECT_TRUE(logged("cannot be written (" + std::string(std::strerror(c.error)) + "): the making of match " +
                       std::to_string(lost) + " is not in it"))
        << logText();
    EXPECT_TRUE(logged("its record " + recordPath() + " is written again")) << logText();
    // The file cut back to its last whole entry, the entries after following it; where the cut failed, the torn
    // bytes stay between them.
    std::vector<uint8_t> bytes;
    ASSERT_EQ(os::readFile(recordPath(), bytes, os::kMaxRelayRecordBytes), os::ReadStatus::Read);
    std::vector<size_t> torn;
    ASSERT_TRUE(os::readRelayRecord(bytes.data(), bytes.size(), nullptr, nullptr, &torn));
    EXPECT_EQ(torn.size(), c.truncateFails ? 1u : 0u);
    EXPECT_EQ(logged("cannot be cut back to its last whole entry"), c.truncateFails) << logText();

    server_->abandon();
    raws_.clear();
    log_.clear();
    restartServer(recordOptions());
    EXPECT_FALSE(logged("damaged")) << logText();
    EXPECT_EQ(answerTo("ann", ended), Answer::PartnerWent);
    EXPECT_EQ(answerTo("cy", lost), Answer::Forgotten);
    EXPECT_EQ(answerTo("fay", inPlay), Answer::RelayEnded);
    EXPECT_EQ(answerTo("gil", inPlay), Answer::RelayEnded);
  }
}

// On a file system that makes no room ahead, a disk that fills refuses the ends of two matches whose makings it took
// (ann and bob's, written before the record was written whole again, and cy and dee's after), as their sides leave and
// the relay tells the other. Killed and started again, it does not answer either as ended with it, for nobody (which
// the side that went counts as nothing, while the other counted its escape): it no longer keeps them, no word, as for
// a making it could not write. Fay and gil's match, in play as it went, ended with it. (It once answered the two
// ended with it.)
TEST_F(MatchRelayRecordWritesTest, AnEndNotWrittenWithoutRoomAheadIsNotAnsweredAsEndedWithTheRelay) {
  FailingDisk::noRoomAhead = true;
  restartServer(recordOptions());
  auto [ann, bob] = rawPair("ann", "bob");
  const uint64_t first = ann->last(MatchMessageType::Matched)->match;
  const size_t rewrites = server_->recordRewrites();
  server_->rewriteRecordSoon();
  ASSERT_TRUE(pumpUntil([&] { return server_->recordRewrites() > rewrites; }));
  auto [cy, dee] = rawPair("cy", "dee");
  const uint64_t second = cy->last(MatchMessageType::Matched)->match;
  const uint64_t inPlay = newMatch("fay", "gil");
  FailingDisk::room = 0;
  bob->send(os::matchMessage(MatchMessageType::Leave));
  dee->send(os::matchMessage(MatchMessageType::Leave));
  ASSERT_TRUE(pumpUntil([&] { return ann->got(MatchMessageType::PeerLeft) && cy->got(MatchMessageType::PeerLeft); }));
  for (const uint64_t match : {first, second})
    EXPECT_TRUE(logged("the making of match " + std::to_string(match) + " is spoilt")) << logText();

  server_->abandon();
  raws_.clear();
  FailingDisk::reset();
  restartServer(recordOptions());
  EXPECT_FALSE(logged("damaged")) << logText();
  for (const auto& [player, match] : {std::pair{"ann", first}, std::pair{"bob", first}, std::pair{"cy", second},
                                      std::pair{"dee", second}})
    EXPECT_EQ(answerTo(player, match), Answer::Forgotten) << player << "\n" << logText();
  EXPECT_EQ(answerTo("fay", inPlay), Answer::RelayEnded);
}

// A rewrite that fails leaves the record as it was, and the appends go on in it: over a record there, and where there
// was none (the appends then begin a file of their own, its header first).
TEST_F(MatchRelayRecordWritesTest, ARewriteThatFailsLosesNothing) {
  for (const bool recordThere : {true, false}) {
    SCOPED_TRACE(recordThere ? "over a record" : "none there");
    server_.reset();  // its writer thread, were it writing the record, done before the folder goes
    std::filesystem::remove_all(folder_.path() / "relay");
    raws_.clear();
    FailingDisk::reset();
    uint64_t ended = 0;
    if (recordThere) {
      restartServer(recordOptions());
      auto [ann, bob] = rawPair("ann", "bob");
      ended = ann->last(MatchMessageType::Matched)->match;
      bob->send(os::matchMessage(MatchMessageType::Leave));
      ASSERT_TRUE(pumpUntil([&] { return ann->got(MatchMessageType::PeerLeft); }));
      server_->abandon();
      raws_.clear();
    }
    // Its start's rewrite fails; a match is made in play, and it is killed.
    FailingDisk::rewriteFails = true;
    restartServer(recordOptions());
    // Over a whole record, written on the writer thread and told by the loop; none there, at once.
    EXPECT_TRUE(pumpUntil([&] { return logged("cannot be written whole; the appends go on in it"); })) << logText();
    EXPECT_EQ(server_->recordRewrites(), 0u);
    const uint64_t inPlay = newMatch("cy", "dee");
    server_->abandon();
    raws_.clear();
    FailingDisk::reset();
    restartServer(recordOptions());
    if (recordThere) { EXPECT_EQ(answerTo("ann", ended), Answer::PartnerWent); }
    EXPECT_EQ(answerTo("cy", inPlay), Answer::RelayEnded);
  }
}

// A relay started again and again keeps its word: a match in play at its first start, one ended then, and one in
// play at its second, are each answered as before at its second start and at its third.
TEST_F(MatchRelayRecordWritesTest, ARelayStartedTwiceAgainKeepsItsWord) {
  restartServer(recordOptions());
  auto [ann, bob] = rawPair("ann", "bob");
  const uint64_t ended = ann->last(MatchMessageType::Matched)->match;
  bob->send(os::matchMessage(MatchMessageType::Leave));
  ASSERT_TRUE(pumpUntil([&] { return ann->got(MatchMessageType::PeerLeft); }));
  const uint64_t first = newMatch("cy", "dee");
  uint64_t second = 0;
  for (int start = 2; start <= 3; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    server_->abandon();
    raws_.clear();
    restartServer(recordOptions());
    EXPECT_EQ(answerTo("ann", ended), Answer::PartnerWent);
    EXPECT_EQ(answerTo("bob", ended), Answer::PartnerStayed);
    EXPECT_EQ(answerTo("cy", first), Answer::RelayEnded);
    if (second != 0) { EXPECT_EQ(answerTo("eve", second), Answer::RelayEnded); }
    if (start == 2) second = newMatch("eve", "fay");
  }
  const uint64_t third = newMatch("gil", "hal");
  EXPECT_NE(third, second);
  EXPECT_NE(third, first);
}

// The lock file removed while the relay runs (a clean-up of its folder), or replaced by a second relay's: the first
// notices it within a second (its loop looks, not each write) and writes its record no more, so that the record is
// the second relay's alone.
TEST_F(MatchRelayRecordWritesTest, ARelayWhoseLockIsGoneWritesItsRecordNoMore) {
  for (const bool secondRelay : {false, true}) {
    SCOPED_TRACE(secondRelay ? "replaced by a second relay's" : "removed");
    server_.reset();  // its writer thread, were it writing the record, done before the folder goes
    std::filesystem::remove_all(folder_.path() / "relay");
    raws_.clear();
    log_.clear();
    restartServer(recordOptions());
    const uint64_t before = newMatch("ann", "bob");
    std::filesystem::remove(folder_.path() / "relay" / os::kRelayRecordLockName);
    std::unique_ptr<os::MatchServer> second;
    if (secondRelay) {
      second = std::make_unique<os::MatchServer>(recordOptions());
      std::string error;
      ASSERT_TRUE(second->start(&error)) << error;
      // Its start's rewrite, over the first relay's whole record, in place as it starts.
      ASSERT_EQ(second->recordRewrites(), 1u);
    }
    ASSERT_TRUE(pumpUntil([&] {
      return logged("match-server.lock is no longer its own (removed or replaced); it writes its record");
    })) << logText();
    // The first relay makes a match and stops (writing its record whole, were it its own).
    newMatch("cy", "dee");
    server_->stop(0);
    std::string error;
    std::optional<os::RelayRecord> record = readBack(&error);
    ASSERT_TRUE(record) << error;
    if (secondRelay) {
      // The second relay's record: ann's match ended with the first relay's going, as it read it; nothing of cy's.
      EXPECT_TRUE(record->matches.empty());
      ASSERT_EQ(record->relayEnded.size(), 1u);
      EXPECT_EQ(os::MatchServer::matchIdUnder(record->key, record->relayEnded[0].count), before);
    } else {
      // What the first relay wrote before its lock went: ann's match, nothing after.
      EXPECT_EQ(said(*record), "count 1: 1 ann/bob");
    }
  }
}

// A state folder that cannot be made says why.
TEST_F(MatchRelayRecordWritesTest, AFolderThatIsAFileIsToldSo) {
  std::ofstream(folder_.str() + "/file") << "x";
  for (const std::string& folder : {folder_.str() + "/file", folder_.str() + "/file/relay"}) {
    SCOPED_TRACE(folder);
    os::MatchServerOptions options = recordOptions();
    options.recordFolder = folder;
    options.port = 0;
    os::MatchServer relay(options);
    std::string error;
    EXPECT_FALSE(relay.start(&error));
    EXPECT_EQ(error,
              "cannot make the folder of its record, " + folder + " (" + folder_.str() + "/file is not a folder)");
  }
}


// A rewrite on the writer thread that fails (its temporary's write, the write of what was queued meanwhile after it,
// or its lock found gone before the rename) loses nothing: the file there stays, with every entry appended during the
// rewrite; the loop tells how it ended; no temporary is left beside it. Where the disk failed, the appends go on in
// that file, and the next rewrite puts a file in place.
TEST_F(MatchRelayRecordWritesTest, ARewriteOnTheWriterThreadThatFailsLosesNothing) {
  const struct {
    const char* what;
    bool rewriteFails;
    bool queuedFails;
    bool lockGone;
    const char* told;
  } cases[] = {
      {"its temporary's write fails", true, false, false, "cannot be written whole; the appends go on in it"},
      {"the queued entries' write fails", false, true, false, "cannot be written whole; the appends go on in it"},
      {"its lock gone before the rename", false, false, true, "match-server.lock is no longer its own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder_.path() / "relay");
    log_.clear();
    FailingDisk::reset();
    std::string error;
    std::unique_ptr<os::MatchServerRecord> record = recordOfAnnAndBob();
    ASSERT_TRUE(record);
    struct stat before {};
    ASSERT_EQ(::stat(recordPath().c_str(), &before), 0);
    auto append = [&](uint64_t count, const std::string& a, const std::string& b) { appendMade(*record, count, a, b); };
    // Begun; two matches made as its bytes are built, queued for its file.
    std::vector<uint8_t> bytes = os::relayRecordHeader(9, 1);
    os::appendMadeEntry(bytes, 1, 1000, "ann", "bob", false);
    ASSERT_TRUE(record->beginRewrite());
    append(2, "cy", "dee");
    append(3, "eve", "fay");
    FailingDisk::rewriteFails = c.rewriteFails;
    if (c.queuedFails) FailingDisk::rewriteRoom = bytes.size();
    if (c.lockGone) std::filesystem::remove(folder_.path() / "relay" / os::kRelayRecordLockName);
    record->rewriteLater(bytes);
    ASSERT_TRUE(rewriteEnded(*record));
    EXPECT_TRUE(logged(c.told)) << logText();
    EXPECT_EQ(record->rewrites(), 1u) << "only the first, at once";
    FailingDisk::reset();
    append(4, "gil", "hal");
    struct stat after {};
    ASSERT_EQ(::stat(recordPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file there stays";
    std::optional<os::RelayRecord> there = readBack(&error);
    ASSERT_TRUE(there) << error;
    EXPECT_EQ(said(*there), c.lockGone ? "count 3: 1 ann/bob 2 cy/dee 3 eve/fay"
                                       : "count 4: 1 ann/bob 2 cy/dee 3 eve/fay 4 gil/hal");
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path() / "relay"))
      EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos) << entry.path();
    if (c.lockGone) continue;
    // The next rewrite, the disk taking it again, in place with all of them.
    std::vector<uint8_t> again = os::relayRecordHeader(9, 4);
    for (uint64_t count = 1; count <= 4; ++count)
      os::appendMadeEntry(again, count, 1000, "given" + std::to_string(count), "other", false);
    ASSERT_TRUE(record->beginRewrite());
    record->rewriteLater(again);
    ASSERT_TRUE(rewriteEnded(*record));
    EXPECT_EQ(record->rewrites(), 2u);
    there = readBack(&error);
    ASSERT_TRUE(there) << error;
    EXPECT_EQ(there->matches.size(), 4u);
  }
}


// After a rewrite on the writer thread puts its file in place, the appends go on after the entries queued for it
// during the rewrite: an append the disk then takes short is cut back to them, never into them.
TEST_F(MatchRelayRecordWritesTest, AShortWriteAfterARewriteCutsBackToTheEntriesQueuedDuringIt) {
  std::string error;
  std::unique_ptr<os::MatchServerRecord> record = recordOfAnnAndBob();
  ASSERT_TRUE(record);
  auto append = [&](uint64_t count, const std::string& a, const std::string& b) { appendMade(*record, count, a, b); };
  std::vector<uint8_t> bytes = os::relayRecordHeader(9, 1);
  os::appendMadeEntry(bytes, 1, 1000, "ann", "bob", false);
  ASSERT_TRUE(record->beginRewrite());
  append(2, "cy", "dee");
  append(3, "eve", "fay");
  record->rewriteLater(bytes);
  ASSERT_TRUE(rewriteEnded(*record));
  ASSERT_EQ(record->rewrites(), 2u);
  FailingDisk::room = 20;
  append(4, "gil", "hal");
  FailingDisk::reset();
  EXPECT_TRUE(logged("the making of match 4 is not in it")) << logText();
  std::vector<uint8_t> there;
  ASSERT_EQ(os::readFile(recordPath(), there, os::kMaxRelayRecordBytes), os::ReadStatus::Read);
  bool cut = true;
  std::vector<size_t> torn;
  std::optional<os::RelayRecord> now = os::readRelayRecord(there.data(), there.size(), &error, &cut, &torn);
  ASSERT_TRUE(now) << error;
  EXPECT_FALSE(cut);
  EXPECT_TRUE(torn.empty());
  EXPECT_EQ(said(*now), "count 3: 1 ann/bob 2 cy/dee 3 eve/fay");
  append(5, "ida", "jo");
  now = readBack(&error);
  ASSERT_TRUE(now) << error;
  EXPECT_EQ(said(*now), "count 5: 1 ann/bob 2 cy/dee 3 eve/fay 5 ida/jo");
}

// An append the disk takes short while a rewrite is under way on the writer thread is cut back out of the file there
// like any other, and is in the file the rewrite puts in place (queued for it): the log names it lost, then tells the
// rewrite holds it; the appends go on after it in the new file.
TEST_F(MatchRelayRecordWritesTest, AnAppendCutBackDuringARewriteIsInTheFileItPutsInPlace) {
  std::string error;
  std::unique_ptr<os::MatchServerRecord> record = recordOfAnnAndBob();
  ASSERT_TRUE(record);
  auto append = [&](uint64_t count, const std::string& a, const std::string& b) { appendMade(*record, count, a, b); };
  std::vector<uint8_t> bytes = os::relayRecordHeader(9, 1);
  os::appendMadeEntry(bytes, 1, 1000, "ann", "bob", false);
  ASSERT_TRUE(record->beginRewrite());
  FailingDisk::room = 20;
  append(2, "cy", "dee");
  FailingDisk::reset();
  EXPECT_TRUE(logged("the making of match 2 is not in it")) << logText();
  std::vector<uint8_t> there;
  ASSERT_EQ(os::readFile(recordPath(), there, os::kMaxRelayRecordBytes), os::ReadStatus::Read);
  std::vector<size_t> torn;
  bool cut = true;
  std::optional<os::RelayRecord> was = os::readRelayRecord(there.data(), there.size(), &error, &cut, &torn);
  ASSERT_TRUE(was) << error;
  EXPECT_FALSE(cut);
  EXPECT_TRUE(torn.empty());
  EXPECT_EQ(said(*was), "count 1: 1 ann/bob") << "cut back";
  record->rewriteLater(bytes);
  ASSERT_TRUE(rewriteEnded(*record));
  EXPECT_EQ(record->rewrites(), 2u);
  EXPECT_TRUE(logged("is written whole again, with every match it keeps: those of the 1 entries")) << logText();
  append(3, "eve", "fay");
  std::optional<os::RelayRecord> now = readBack(&error);
  ASSERT_TRUE(now) << error;
  EXPECT_EQ(said(*now), "count 3: 1 ann/bob 2 cy/dee 3 eve/fay");
}

// The bytes the record file holds allocated past its end: the room kept for the ends in play.
off_t roomPastTheEnd(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<off_t>(st.st_blocks) * 512 - st.st_size;
}

// A rewrite on the relay's loop (its start, its stop) makes the room of the ends in play in its file before that file
// takes the record's place: a disk without that room keeps the file there, with the room it holds, and the rewrite
// fails. (It once put the file in place first and made the room after, its failure unheard: the ends in play then had
// no room kept.)
TEST_F(MatchRelayRecordWritesTest, ARewriteOnTheLoopMakesTheRoomOfTheEndsBeforeItsFileTakesThePlace) {
  std::unique_ptr<os::MatchServerRecord> record = recordOfAnnAndBob();
  ASSERT_TRUE(record);
  const size_t room = 40 * os::MatchServerRecord::endRoom();
  std::vector<uint8_t> entry;
  os::appendMadeEntry(entry, 2, 2000, "cy", "dee");
  ASSERT_TRUE(record->append(entry, 2, room));
  std::vector<uint8_t> bytes = os::relayRecordHeader(9, 2);
  os::appendMadeEntry(bytes, 1, 1000, "ann", "bob", false);
  os::appendMadeEntry(bytes, 2, 2000, "cy", "dee", false);
  struct stat before {};
  ASSERT_EQ(::stat(recordPath().c_str(), &before), 0);
  FailingDisk::noRoomForRewrite = true;
  EXPECT_FALSE(record->rewrite(bytes));
  EXPECT_TRUE(logged("cannot be written whole; the appends go on in it")) << logText();
  struct stat after {};
  ASSERT_EQ(::stat(recordPath().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file there stays";
  EXPECT_GE(roomPastTheEnd(recordPath()), static_cast<off_t>(room));
  for (const auto& file : std::filesystem::directory_iterator(folder_.path() / "relay"))
    EXPECT_EQ(file.path().filename().string().find("tmp"), std::string::npos) << file.path();
  // The disk giving room again: the file in place holds the room of the ends in play.
  FailingDisk::reset();
  ASSERT_TRUE(record->rewrite(bytes));
  EXPECT_GE(roomPastTheEnd(recordPath()), static_cast<off_t>(room));
  std::string error;
  std::optional<os::RelayRecord> there = readBack(&error);
  ASSERT_TRUE(there) << error;
  EXPECT_EQ(said(*there), "count 2: 1 ann/bob 2 cy/dee");
}

// An append the disk takes in part is cut back, and the cut frees the room allocated past the end: it is made again at
// once for the ends in play, before the next end needs it. (Nothing made it again before the next making or mark,
// and an end went into room the file no longer held.)
TEST_F(MatchRelayRecordWritesTest, AnAppendCutBackMakesTheRoomOfTheEndsAgain) {
  std::unique_ptr<os::MatchServerRecord> record = recordOfAnnAndBob();
  ASSERT_TRUE(record);
  const size_t room = 200 * os::MatchServerRecord::endRoom();
  std::vector<uint8_t> entry;
  os::appendMadeEntry(entry, 2, 2000, "cy", "dee");
  ASSERT_TRUE(record->append(entry, 2, room));
  ASSERT_GE(roomPastTheEnd(recordPath()), static_cast<off_t>(room));
  FailingDisk::room = 20;
  entry.clear();
  os::appendMadeEntry(entry, 3, 2000, "eve", "fay");
  EXPECT_FALSE(record->append(entry, 3, room));
  FailingDisk::reset();
  EXPECT_TRUE(logged("the making of match 3 is not in it")) << logText();
  EXPECT_GE(roomPastTheEnd(recordPath()), static_cast<off_t>(room));
  std::string error;
  std::optional<os::RelayRecord> there = readBack(&error);
  ASSERT_TRUE(there) << error;
  EXPECT_EQ(said(*there), "count 2: 1 ann/bob 2 cy/dee");
}

// Where the file system makes no room ahead, an end the disk refuses spoils its match's making in the file of the
// appends only: a file that took the record's name meanwhile (put there by hand) is left as it is.
TEST_F(MatchRelayRecordWritesTest, AnEndRefusedSpoilsAMakingOnlyInTheFileOfTheAppends) {
  FailingDisk::noRoomAhead = true;
  std::unique_ptr<os::MatchServerRecord> record = recordOfAnnAndBob();
  ASSERT_TRUE(record);
  std::vector<uint8_t> made;
  os::appendMadeEntry(made, 2, 2000, "cy", "dee");
  ASSERT_TRUE(record->append(made, 2, os::MatchServerRecord::endRoom()));
  std::vector<uint8_t> bytes;
  ASSERT_EQ(os::readFile(recordPath(), bytes, os::kMaxRelayRecordBytes), os::ReadStatus::Read);
  const std::string copy = recordPath() + ".copy";
  ASSERT_TRUE(os::writeFileAtomically(copy, bytes));
  std::filesystem::rename(copy, recordPath());
  FailingDisk::room = 0;
  FailingDisk::rewriteFails = true;  // the file of the appends no longer has the record's name
  std::vector<uint8_t> end;
  os::appendEndedEntry(end, 2, 3000, 0, {}, {});
  EXPECT_FALSE(record->append(end, 2, 0, true));
  EXPECT_FALSE(logged("is spoilt")) << logText();
  std::vector<uint8_t> there;
  ASSERT_EQ(os::readFile(recordPath(), there, os::kMaxRelayRecordBytes), os::ReadStatus::Read);
  EXPECT_EQ(there, bytes);
}

}  // namespace
}  // namespace match_relay_test
