// The relay's record: a relay started again on it (after a kill or a stop) answers for the matches it made as before,
// a match in play as it went is answered ended with it, for both its players; a match of no relay's record is unknown
// (no word). One relay to a record at a time. Its one reader takes only whole, well-formed entries (a torn one passed
// over, MatchRelayRecordWritesTest.cpp); a damaged record is kept aside and the relay starts without it, but for the
// key of its ids. What it keeps is bounded in time: ended matches their kMatchFactsKeptSeconds, those ended with the relay their
// kRelayEndedKeptSeconds.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "os/foundation/FileIO.h"
#include "os/services/relay/MatchServerRecord.h"
#include "tests/os/services/relay/MatchRelayFixture.h"
#include "tests/support/TestEnvironment.h"

namespace match_relay_test {
namespace {

using Answer = os::MatchStateAnswer;

using MatchRelayRecordTest = MatchRelayRecordFixture;

TEST_F(MatchRelayRecordTest, ARelayStartedAgainOnItsRecordAnswersAsBeforeAndTheMatchesInPlayEndedWithIt) {
  for (const char* how : {"killed", "stopped"}) {
    SCOPED_TRACE(how);
    server_.reset();  // its writer thread, were it writing the record, done before the folder goes
    std::filesystem::remove_all(folder_.path() / "relay");
    raws_.clear();
    restartServer(recordOptions());
    // Ann and bob's match ends as bob leaves, with a record of each taken; cy and dee play on as the relay goes.
    auto [ann, bob] = rawPair("ann", "bob");
    const uint64_t ended = ann->last(MatchMessageType::Matched)->match;
    auto [cy, dee] = rawPair("cy", "dee");
    const uint64_t inPlay = cy->last(MatchMessageType::Matched)->match;
    ann->send(os::matchDataMessage(MatchMessageType::Data, {1}));
    bob->send(os::matchDataMessage(MatchMessageType::Data, {2}));
    ASSERT_TRUE(
        pumpUntil([&] { return ann->got(MatchMessageType::PeerData) && bob->got(MatchMessageType::PeerData); }));
    bob->send(os::matchMessage(MatchMessageType::Leave));
    ASSERT_TRUE(pumpUntil([&] { return ann->got(MatchMessageType::PeerLeft); }));
    const os::MatchSideFacts told = ann->last(MatchMessageType::PeerLeft)->facts;
    const MatchMessage before = *answer(*bob, ended);
    ASSERT_EQ(before.answer, Answer::PartnerStayed);

    if (std::string(how) == "killed") {
      server_->abandon();
    } else {
      server_->stop(0);
    }
    // Another relay on the same record is refused while one keeps it.
    restartServer(recordOptions());
    os::MatchServer second(recordOptions());
    std::string error;
    EXPECT_FALSE(second.start(&error));
    EXPECT_NE(error.find("another match server keeps its record"), std::string::npos) << error;

    raws_.clear();
    RawLink& annAgain = signedIn("ann");
    RawLink& bobAgain = signedIn("bob");
    RawLink& cyAgain = signedIn("cy");
    RawLink& deeAgain = signedIn("dee");
    RawLink& eve = signedIn("eve");
    const MatchMessage* asAnn = answer(annAgain, ended);
    EXPECT_EQ(asAnn->answer, Answer::PartnerWent);
    EXPECT_EQ(asAnn->partnerFacts, told) << "the facts the stayer was told";
    const MatchMessage* asBob = answer(bobAgain, ended);
    EXPECT_EQ(asBob->answer, Answer::PartnerStayed);
    EXPECT_EQ(asBob->facts, before.facts);
    EXPECT_EQ(asBob->partnerFacts, before.partnerFacts);
    EXPECT_EQ(answer(cyAgain, inPlay)->answer, Answer::RelayEnded);
    EXPECT_EQ(answer(deeAgain, inPlay)->answer, Answer::RelayEnded);
    EXPECT_EQ(answer(eve, ended)->answer, Answer::Unknown) << "nobody learns of a match it is not in";
    EXPECT_EQ(answer(eve, ended ^ (uint64_t{1} << 40))->answer, Answer::Unknown) << "never made";
    // Its count goes on: a new match is neither of the old ones, and is in play.
    auto [fay, gil] = rawPair("fay", "gil");
    const uint64_t next = fay->last(MatchMessageType::Matched)->match;
    EXPECT_NE(next, ended);
    EXPECT_NE(next, inPlay);
    EXPECT_EQ(answer(*gil, next)->answer, Answer::InPlay);
  }
  // A relay that lost its record (another folder) has no word about them.
  os::MatchServerOptions elsewhere = recordOptions();
  elsewhere.recordFolder = folder_.str() + "/other";
  raws_.clear();
  restartServer(elsewhere);
  EXPECT_EQ(server_->relayEndedCount(), 0u);
  EXPECT_EQ(server_->matchCount(), 0u);
}

// A record made by hand, as a relay with key 77 would have written it: what it keeps, at its times.
TEST_F(MatchRelayRecordTest, EndedMatchesAreKeptTheirTimeAndThoseEndedWithTheRelayTheirs) {
  const int64_t now = os::MatchServerRecord::wallNow();
  constexpr uint64_t kKey = 77;
  std::vector<uint8_t> bytes = os::relayRecordHeader(kKey, 9);
  os::MatchSideFacts went, stayed;
  went.way = os::MatchDepartureWay::Silent;
  went.heardMs = 9000;
  went.heardAtMs = 61000;
  const auto ms = [](double seconds) { return static_cast<int64_t>(seconds * 1000); };
  // 1: ended just within its time; 2: just past it; 3: in play as the relay went; 4, 5: ended with an earlier relay
  // just within their time and just past it.
  for (uint64_t count = 1; count <= 3; ++count) os::appendMadeEntry(bytes, count, now - ms(3600), "ann", "bob");
  os::appendEndedEntry(bytes, 1, now - ms(os::kMatchFactsKeptSeconds - 60), 1, stayed, went);
  os::appendEndedEntry(bytes, 2, now - ms(os::kMatchFactsKeptSeconds + 60), 1, stayed, went);
  os::appendRelayEndedEntry(bytes, 4, now - ms(os::kRelayEndedKeptSeconds - 3600));
  os::appendRelayEndedEntry(bytes, 5, now - ms(os::kRelayEndedKeptSeconds + 3600));
  std::filesystem::create_directories(folder_.path() / "relay");
  ASSERT_TRUE(os::writeFileAtomically(folder_.str() + "/relay/" + os::kRelayRecordName, bytes));
  restartServer(recordOptions());
  RawLink& ann = signedIn("ann");
  const auto id = [](uint64_t count) { return os::MatchServer::matchIdUnder(kKey, count); };
  const MatchMessage* kept = answer(ann, id(1));
  EXPECT_EQ(kept->answer, Answer::PartnerWent);
  EXPECT_EQ(kept->partnerFacts, went);
  EXPECT_NEAR(kept->endedMs, ms(os::kMatchFactsKeptSeconds - 60), 5000);
  EXPECT_EQ(answer(ann, id(2))->answer, Answer::Forgotten);
  EXPECT_EQ(answer(ann, id(3))->answer, Answer::RelayEnded);
  EXPECT_EQ(answer(ann, id(4))->answer, Answer::RelayEnded);
  EXPECT_EQ(answer(ann, id(5))->answer, Answer::Forgotten);
  EXPECT_EQ(answer(ann, id(10))->answer, Answer::Unknown) << "past its count: never made";
  // Its next match is the tenth.
  raws_.clear();
  auto [cy, dee] = rawPair("cy", "dee");
  EXPECT_EQ(cy->last(MatchMessageType::Matched)->match, id(10));
}

TEST(MatchServerRecordReader, TakesOnlyWholeWellFormedEntries) {
  std::vector<uint8_t> good = os::relayRecordHeader(5, 3);
  os::MatchSideFacts facts;
  facts.handed = 2;
  facts.acknowledged = 1;
  os::appendMadeEntry(good, 1, 1000, "ann", "bob");
  os::appendEndedEntry(good, 1, 2000, 0, facts, facts);
  os::appendRelayEndedEntry(good, 2, 3000);
  std::string error;
  bool cut = true;
  std::optional<os::RelayRecord> read = os::readRelayRecord(good.data(), good.size(), &error, &cut);
  ASSERT_TRUE(read) << error;
  EXPECT_FALSE(cut);
  EXPECT_EQ(read->key, 5u);
  EXPECT_EQ(read->counter, 3u);
  ASSERT_EQ(read->matches.size(), 1u);
  EXPECT_TRUE(read->matches[0].ended);
  EXPECT_EQ(read->matches[0].ids[1], "bob");
  EXPECT_EQ(read->matches[0].facts[0], facts);
  ASSERT_EQ(read->relayEnded.size(), 1u);

  // An entry cut short at the end: the entries before it.
  for (size_t drop = 1; drop < 20; ++drop) {
    read = os::readRelayRecord(good.data(), good.size() - drop, &error, &cut);
    ASSERT_TRUE(read) << drop << ": " << error;
    EXPECT_TRUE(cut);
    EXPECT_TRUE(read->relayEnded.empty());
  }

  // Each entry alone after a header, to be spoilt.
  const auto withEntry = [](const std::function<void(std::vector<uint8_t>&)>& add, uint64_t counter = 3) {
    std::vector<uint8_t> bytes = os::relayRecordHeader(5, counter);
    add(bytes);
    return bytes;
  };
  const auto made = [](uint64_t count, const std::string& a, const std::string& b) {
    return [=](std::vector<uint8_t>& out) { os::appendMadeEntry(out, count, 1000, a, b); };
  };
  os::MatchSideFacts tooManyAcknowledged;
  tooManyAcknowledged.acknowledged = 3;
  std::vector<uint8_t> spoiltMagic = good;
  spoiltMagic[0] = 'X';
  std::vector<uint8_t> unknownKind = withEntry(made(1, "ann", "bob"));
  unknownKind[24] = 9;  // the kind of the first entry; its check then fails too, so mend it
  {
    std::vector<uint8_t> body(unknownKind.begin() + 24, unknownKind.end() - 4);
    uint32_t hash = 2166136261u;
    for (uint8_t b : body) hash = (hash ^ b) * 16777619u;
    for (int i = 0; i < 4; ++i) unknownKind[unknownKind.size() - 4 + i] = static_cast<uint8_t>(hash >> (8 * i));
  }
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } damaged[] = {
      {"no header", {}},
      {"a header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"another file", spoiltMagic},
      {"an entry of unknown kind", unknownKind},
      {"a bad player id", withEntry(made(1, "ann", ".bob"))},
      {"an empty player id", withEntry(made(1, "", "bob"))},
      {"count 0", withEntry(made(0, "ann", "bob"))},
      {"a match made twice", withEntry([&](auto& out) { made(1, "ann", "bob")(out); made(1, "cy", "dee")(out); })},
      {"ended, and ended with the relay", withEntry([](auto& out) {
         os::appendRelayEndedEntry(out, 1, 1);
         os::appendEndedEntry(out, 1, 2000, 0, {}, {});
       })},
      {"ended twice", withEntry([&](auto& out) {
         made(1, "ann", "bob")(out);
         os::appendEndedEntry(out, 1, 2000, 0, {}, {});
         os::appendEndedEntry(out, 1, 2000, 0, {}, {});
       })},
      {"a side gone first out of range", withEntry([&](auto& out) {
         made(1, "ann", "bob")(out);
         os::appendEndedEntry(out, 1, 2000, 2, {}, {});
       })},
      {"facts out of range", withEntry([&](auto& out) {
         made(1, "ann", "bob")(out);
         os::appendEndedEntry(out, 1, 2000, 0, tooManyAcknowledged, {});
       })},
      {"ended with the relay beyond the count", withEntry([](auto& out) { os::appendRelayEndedEntry(out, 4, 1); })},
      {"ended with the relay and made", withEntry([&](auto& out) {
         made(1, "ann", "bob")(out);
         os::appendRelayEndedEntry(out, 1, 1);
       })},
      {"a time past the year 9999", withEntry([](auto& out) { os::appendRelayEndedEntry(out, 1, INT64_MAX); })},
  };
  // Each read as it is, and with the making of a match whose count lies far from theirs after: the reader then finds
  // their counts in its hashed index, not in its table of the counts' span. The good record so reads whole.
  std::vector<uint8_t> far;
  os::appendMadeEntry(far, uint64_t{1} << 40, 1000, "far", "away");
  const auto spread = [&](std::vector<uint8_t> bytes) {
    if (bytes.size() >= os::kRelayRecordHeaderBytes)
      bytes.insert(bytes.end(), far.begin(), far.end());
    return bytes;
  };
  const std::vector<uint8_t> goodSpread = spread(good);
  read = os::readRelayRecord(goodSpread.data(), goodSpread.size(), &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->matches.size(), 2u);
  EXPECT_EQ(read->relayEnded.size(), 1u);
  for (const auto& c : damaged) {
    for (const bool spreadOut : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (spreadOut ? ", the counts spread out" : ""));
      const std::vector<uint8_t> bytes = spreadOut ? spread(c.bytes) : c.bytes;
      error.clear();
      EXPECT_FALSE(os::readRelayRecord(bytes.data(), bytes.size(), &error));
      EXPECT_FALSE(error.empty());
    }
  }

}

// A damaged record (a whole entry that no relay writes) is kept aside; its header whole, the relay keeps the key of
// its ids and counts past every match in it: the matches it made are its own, forgotten, and no id is given twice.
TEST_F(MatchRelayRecordTest, ADamagedRecordIsKeptAsideAndTheRelayStartsWithoutItButForItsKey) {
  const std::string path = folder_.str() + "/relay/" + os::kRelayRecordName;
  std::filesystem::create_directories(folder_.path() / "relay");
  std::vector<uint8_t> bytes = os::relayRecordHeader(77, 2);
  os::appendMadeEntry(bytes, 1, 1000, "ann", "bob");
  os::appendMadeEntry(bytes, 4, 1000, "ann", ".bob");
  os::appendMadeEntry(bytes, 6, 1000, "ann", "bob");
  ASSERT_TRUE(os::writeFileAtomically(path, bytes));
  restartServer(recordOptions());
  ASSERT_TRUE(pumpUntil([&] { return server_->recordRewrites() == 1; }));
  EXPECT_TRUE(logged("is damaged (a bad player id at byte 55), kept aside as")) << [&] {
    std::string all;
    for (const std::string& line : log_) all += line + "\n";
    return all;
  }();
  EXPECT_TRUE(std::filesystem::exists(path + ".damaged"));
  EXPECT_EQ(server_->relayEndedCount(), 0u);
  RawLink& ann = signedIn("ann");
  const auto id = [](uint64_t count) { return os::MatchServer::matchIdUnder(77, count); };
  EXPECT_EQ(answer(ann, id(1))->answer, Answer::Forgotten);
  EXPECT_EQ(answer(ann, id(6))->answer, Answer::Forgotten);
  EXPECT_EQ(answer(ann, id(7))->answer, Answer::Unknown);
  raws_.clear();
  auto [cy, dee] = rawPair("cy", "dee");
  EXPECT_EQ(cy->last(MatchMessageType::Matched)->match, id(7));
  // Its own record in its place, whole.
  std::vector<uint8_t> now;
  ASSERT_EQ(os::readFile(path, now, os::kMaxRelayRecordBytes), os::ReadStatus::Read);
  std::optional<os::RelayRecord> read = os::readRelayRecord(now.data(), now.size());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->key, 77u);
}

// A relay started for a game's frame binds at once and takes its record on its own thread: a record held by another
// relay does not refuse its start (it runs without one, and says so); a record there is read and answered from.
TEST_F(MatchRelayRecordTest, ARelayStartedOnItsThreadTakesItsRecordThere) {
  std::filesystem::create_directories(folder_.path() / "relay");
  std::vector<uint8_t> bytes = os::relayRecordHeader(77, 1);
  os::appendMadeEntry(bytes, 1, os::MatchServerRecord::wallNow() - 1000, "ann", "bob");
  ASSERT_TRUE(os::writeFileAtomically(folder_.str() + "/relay/" + os::kRelayRecordName, bytes));
  for (bool held : {true, false}) {
    SCOPED_TRACE(held ? "held by another relay" : "free");
    raws_.clear();
    server_.reset();
    if (held) restartServer(recordOptions());
    os::MatchServerOptions options = recordOptions();
    options.port = 0;
    os::MatchServer hosted(options);
    std::string error;
    ASSERT_TRUE(hosted.startOnThread(&error)) << error;
    ASSERT_NE(hosted.port(), 0);
    // Its links pumped here, the relay serviced by its own thread.
    RawLink ann(hosted.port());
    auto step = [&] { ann.poll(); };
    ASSERT_TRUE(pumpUntil([&] { return ann.connected; }, step));
    ann.send(os::matchHelloMessage("ann", "Ann"));
    ASSERT_TRUE(pumpUntil([&] { return ann.got(MatchMessageType::Welcome); }, step));
    ann.send(os::matchAskMessage(os::MatchServer::matchIdUnder(77, 1)));
    ASSERT_TRUE(pumpUntil([&] { return ann.got(MatchMessageType::MatchState); }, step));
    EXPECT_EQ(ann.last(MatchMessageType::MatchState)->answer, held ? Answer::Unknown : Answer::RelayEnded);
    hosted.stopThread();
    if (held) { EXPECT_TRUE(logged("it keeps no record (another match server keeps its record in")); }
  }
}

// The record's file: its inode (a rewrite puts another file in its place) and what it holds.
ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::optional<os::RelayRecord> readRecordAt(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (os::readFile(path, bytes, os::kMaxRelayRecordBytes) != os::ReadStatus::Read) return std::nullopt;
  return os::readRelayRecord(bytes.data(), bytes.size());
}

// Written whole once its appends pass what it held by recordRewriteBytes, with only what the relay keeps; not before,
// however many sweeps go by.
TEST_F(MatchRelayRecordTest, TheRecordIsWrittenWholeOnceItsAppendsPassItsThresholdAndNotBefore) {
  const std::string path = folder_.str() + "/relay/" + os::kRelayRecordName;
  const struct {
    size_t rewriteBytes;
    bool rewritten;
  } cases[] = {{450, true}, {os::kRelayRecordRewriteBytes, false}};  // a match appends 97 bytes here
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rewriteBytes);
    server_.reset();  // its writer thread, were it writing the record, done before the folder goes
    std::filesystem::remove_all(folder_.path() / "relay");
    raws_.clear();
    os::MatchServerOptions options = recordOptions();
    options.clock = &clock_;
    options.recordRewriteBytes = c.rewriteBytes;
    restartServer(options);
    ASSERT_EQ(server_->recordRewrites(), 1u) << "a relay with no record writes its own at its start";
    const ino_t started = inodeOf(path);
    // Six matches, each ended by its second side, the last two as the first four are about to be forgotten; the
    // relay's clock stands still between them, so no sweep comes but the one after the clock's move.
    std::vector<uint64_t> ids;
    for (int i = 0; i < 6; ++i) {
      if (i == 4) {
        clock_.advance(os::kMatchFactsKeptSeconds - 10);
        server_->service(1);
      }
      auto [a, b] = rawPair("a" + std::to_string(i), "b" + std::to_string(i));
      ids.push_back(a->last(MatchMessageType::Matched)->match);
      b->send(os::matchMessage(MatchMessageType::Leave));
      ASSERT_TRUE(pumpUntil([&, a = a] { return a->got(MatchMessageType::PeerLeft); }));
    }
    ASSERT_EQ(server_->recordRewrites(), 1u);
    const size_t appended = std::filesystem::file_size(path);
    ASSERT_GT(appended, 24 + 450u) << "past the small threshold";
    // Sweeps: the first four are forgotten, and the record written whole where its appends passed the threshold.
    clock_.advance(11);
    auto sweep = [&] {
      clock_.advance(0.25);
      server_->service(1);
    };
    if (c.rewritten) {
      ASSERT_TRUE(pumpUntil([&] { return server_->recordRewrites() == 2; }, sweep));
      EXPECT_NE(inodeOf(path), started);
      std::optional<os::RelayRecord> record = readRecordAt(path);
      ASSERT_TRUE(record);
      EXPECT_EQ(record->counter, 6u);
      ASSERT_EQ(record->matches.size(), 2u) << "only the two kept";
      EXPECT_LT(std::filesystem::file_size(path), appended);
      for (const auto& match : record->matches) {
        EXPECT_TRUE(match.ended);
        EXPECT_GE(match.count, 5u);
      }
    } else {
      for (int i = 0; i < 40; ++i) sweep();
      EXPECT_EQ(server_->matchCount(), 2u) << "the sweeps came";
      EXPECT_EQ(server_->recordRewrites(), 1u);
      EXPECT_EQ(inodeOf(path), started);
      EXPECT_EQ(std::filesystem::file_size(path), appended);
    }
    // Started again on either file, the relay answers as before: the last two kept, the first forgotten.
    server_->abandon();
    restartServer(options);
    RawLink& a5 = signedIn("a5");
    RawLink& a0 = signedIn("a0");
    EXPECT_EQ(answer(a5, ids[5])->answer, Answer::PartnerWent);
    EXPECT_EQ(answer(a0, ids[0])->answer, c.rewritten ? Answer::Forgotten : Answer::PartnerWent);
  }
}

// What is appended while a rewrite is under way on the writer's thread is in the file it puts in place, once, after
// what it was given; and the appends go on in that file.
TEST_F(MatchRelayRecordTest, EntriesAppendedDuringARewriteAreInTheFileItPutsInPlace) {
  const std::string folder = folder_.str() + "/relay";
  std::optional<os::RelayRecord> read;
  std::string error;
  std::unique_ptr<os::MatchServerRecord> record = os::MatchServerRecord::open(folder, read, error);
  ASSERT_TRUE(record) << error;
  ASSERT_TRUE(record->rewrite(os::relayRecordHeader(9, 0)));
  // A large record to write (its entries unsealed, as the relay hands them over), so that the appends below come
  // while it is written; wherever they fall, none is lost.
  constexpr uint64_t kGiven = 60000, kAppended = 400;
  std::vector<uint8_t> bytes = os::relayRecordHeader(9, kGiven);
  for (uint64_t count = 1; count <= kGiven; ++count)
    os::appendMadeEntry(bytes, count, 1000, "given" + std::to_string(count), "other", false);
  ASSERT_TRUE(record->beginRewrite());
  EXPECT_FALSE(record->beginRewrite()) << "one at a time";
  for (uint64_t count = kGiven + 1; count <= kGiven + kAppended; ++count) {
    // The first ones as the bytes are still being built, the rest as they are written.
    if (count == kGiven + kAppended / 4) record->rewriteLater(bytes);
    std::vector<uint8_t> entry;
    os::appendMadeEntry(entry, count, 2000, "late", "other");
    record->append(entry, count);
    if (count % 50 == 0) std::this_thread::yield();
  }
  ASSERT_TRUE(rewriteEnded(*record));
  EXPECT_EQ(record->rewrites(), 2u);
  std::vector<uint8_t> after;
  os::appendMadeEntry(after, kGiven + kAppended + 1, 3000, "after", "other");
  record->append(after, kGiven + kAppended + 1);
  std::optional<os::RelayRecord> whole = readRecordAt(record->path());
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->matches.size(), kGiven + kAppended + 1);
  for (uint64_t i = 0; i < whole->matches.size(); ++i) ASSERT_EQ(whole->matches[i].count, i + 1);
}

}  // namespace
}  // namespace match_relay_test
