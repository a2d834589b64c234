/*
 * Checks the peer-record wire format: framePeerRecord puts a 12-byte header before a payload,
 * forEachPeerRecord walks a packet and calls back once per record, and the read* functions check
 * and clamp each payload. Walking stops at the first bad record. The records before it are still
 * delivered, the call returns false, and the fault is logged once. The fixture captures the log
 * through a swapped sink, so tests can count those lines. The last test feeds random and mutated
 * packets through the walker and every reader.
 */
#include "Classes/Match/PeerMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "os/foundation/Log.h"
#include "tests/Classes/Match/EveryPeerReader.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes encodePlayerInfo(const MPPlayerInfo& info) {
  MPPlayerInfo::Bytes bytes = info.encode();
  return Bytes(bytes.begin(), bytes.end());
}

// Frames a payload as a whole record, header included. The size is narrowed to the 32-bit length
// the header holds.
Bytes record(uint8_t type, const Bytes& payload) {
  return framePeerRecord(type, payload.data(), static_cast<uint32_t>(payload.size()));
}


struct Seen {
  uint8_t type;
  Bytes payload;
};

// Collects each delivered record. For every one it also checks that the whole record is the
// payload plus the header, and that the record's first byte is its type.
std::vector<Seen> walk(const Bytes& packet, bool* ok = nullptr) {
  std::vector<Seen> seen;
  bool result = forEachPeerRecord(packet.data(), packet.size(),
                                  [&](uint8_t type, const uint8_t* p, uint32_t n, const uint8_t* whole, size_t size) {
                                    EXPECT_EQ(size, n + kPeerRecordHeaderSize);
                                    EXPECT_EQ(whole[0], type);
                                    seen.push_back({type, Bytes(p, p + n)});
                                  });
  if (ok) *ok = result;
  return seen;
}

class PeerMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous sink is kept so TearDown can put it back for later tests.
    previous_ = os::setLogSink([this](const std::string& line) { log_.push_back(line); });
  }
  void TearDown() override { os::setLogSink(previous_); }
  std::vector<std::string> log_;
  os::LogSink previous_;
};

TEST_F(PeerMessagesTest, TwoRecordsInOnePacketArriveInOrderWhateverTheUnusedHeaderBytesHold) {
  MPPlayerInfo info{3, 1, 9, 4000, 12};
  MPLotPuzzles lot{77, {2, {1, 4}, {10, 11}, 120.0f}};
  Bytes packet = record(kPackagePlayerInfo, encodePlayerInfo(info));
  packet[1] = 0xAB;  // bytes 1 to 3 and the marker at 4 mean nothing to a receiver
  packet[4] = 0xFF;
  Bytes second = record(kPackageLotPuzzles, encodeLotPuzzles(lot));
  packet.insert(packet.end(), second.begin(), second.end());
  Bytes ready = record(kPackageGameReady, {});
  // A record with no payload is only its header.
  EXPECT_EQ(ready.size(), 12u);
  packet.insert(packet.end(), ready.begin(), ready.end());

  bool ok = false;
  std::vector<Seen> seen = walk(packet, &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].type, kPackagePlayerInfo);
  EXPECT_EQ(seen[1].type, kPackageLotPuzzles);
  EXPECT_EQ(seen[2].type, kPackageGameReady);
  // The readers are given the exact payload lengths, 20 bytes for the player record and 52 for the
  // set.
  auto gotInfo = readPlayerInfo(seen[0].payload.data(), 20);
  ASSERT_TRUE(gotInfo);
  EXPECT_EQ(gotInfo->played, 9);
  EXPECT_EQ(gotInfo->expRaw, 4000);
  auto gotLot = readLotPuzzles(seen[1].payload.data(), 52);
  ASSERT_TRUE(gotLot);
  EXPECT_EQ(gotLot->draw, 77);
  EXPECT_EQ(gotLot->puzzles.puzzleCount, 2);
  EXPECT_EQ(gotLot->puzzles.packs[1], 4);
  EXPECT_EQ(gotLot->puzzles.puzzles[1], 11);
  EXPECT_EQ(gotLot->puzzles.time, 120.0f);
  // A well-formed packet logs nothing.
  EXPECT_TRUE(log_.empty());
}

TEST_F(PeerMessagesTest, MalformedPacketsDeliverOnlyTheRecordsBeforeTheFault) {
  const Bytes good = record(kPackageEscape, {});
  // Frames an empty record, then writes `length` little-endian into header bytes 8 to 11 and pads
  // with `actual` zero bytes. The claimed length and the bytes present can then differ:
  // withLength(kPackagePreview, 16, 3) claims 16 bytes but carries 3.
  auto withLength = [](uint8_t type, uint32_t length, size_t actual) {
    Bytes r = framePeerRecord(type, nullptr, 0);
    for (int i = 0; i < 4; ++i) r[8 + i] = static_cast<uint8_t>(length >> (8 * i));
    r.resize(12 + actual, 0);
    return r;
  };
  struct Case {
    std::string what;
    Bytes bad;
  };
  // The 0xFFFFFFF4 case is a length that wraps to zero when the 12-byte header is added in 32
  // bits. The walker must still refuse it.
  std::vector<Case> cases = {
      {"11 bytes", Bytes(11, 0)},
      {"length past the end", withLength(kPackagePreview, 16, 3)},
      {"length 0xFFFFFFF4", withLength(kPackagePreview, 0xFFFFFFF4u, 8)},
      {"length 0xFFFFFFFF", withLength(kPackagePreview, 0xFFFFFFFFu, 8)},
      {"unknown type 13", withLength(13, 0, 0)},
      {"unknown type 255", withLength(255, 4, 4)},
      {"Preview not a multiple of 4", withLength(kPackagePreview, 6, 6)},
      {"Preview of 37 words", withLength(kPackagePreview, 37 * 4, 37 * 4)},
  };
  // Each type one byte short and one byte long.
  const std::vector<std::pair<uint8_t, uint32_t>> sizes = {{0, 20}, {1, 4},  {2, 52},  {3, 8},  {5, 0},  {6, 0},
                                                           {7, 28}, {8, 28}, {9, 28}, {10, 48}, {11, 0},
                                                           {12, 8}};
  // A size of 0 gets no short case, since size - 1 would wrap. Type 1 of size 4, for example,
  // yields a case claiming 3 bytes and one claiming 5.
  for (auto [type, size] : sizes) {
    if (size > 0) cases.push_back({"type " + std::to_string(type) + " short", withLength(type, size - 1, size - 1)});
    cases.push_back({"type " + std::to_string(type) + " long", withLength(type, size + 1, size + 1)});
  }
  // Each bad record sits between two good escape records. Only the first good one may be
  // delivered, the walk must fail, and exactly one line must be logged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    Bytes packet = good;
    packet.insert(packet.end(), c.bad.begin(), c.bad.end());
    packet.insert(packet.end(), good.begin(), good.end());  // after the fault: dropped too
    bool ok = true;
    std::vector<Seen> seen = walk(packet, &ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, kPackageEscape);
    EXPECT_EQ(log_.size(), 1u);
  }
  // An empty packet delivers nothing.
  EXPECT_TRUE(walk(Bytes{}).empty());
}

TEST_F(PeerMessagesTest, PayloadReadersRejectWhatNoGameSendsAndClampThePlayerRecord) {
  // Move index -1 and 5 change nothing; 0 and 4 are the set's ends.
  for (int32_t index : {-1, 5}) {
    Bytes p = encodePuzzleMoveCount({index, 3});
    EXPECT_FALSE(readPuzzleMoveCount(p.data(), 8)) << index;
  }
  for (int32_t index : {0, 4}) {
    Bytes p = encodePuzzleMoveCount({index, 3});
    EXPECT_TRUE(readPuzzleMoveCount(p.data(), 8)) << index;
  }
  // A negative move count is refused even when its index is in range.
  Bytes negativeMoves = encodePuzzleMoveCount({1, -2});
  EXPECT_FALSE(readPuzzleMoveCount(negativeMoves.data(), 8));

  // Sets: counts 1 to 5, or the all-zero set; never 6, 15 or negative entries; a finite time.
  EXPECT_TRUE(readPuzzles(encodePuzzles({}).data(), 48));
  EXPECT_TRUE(readPuzzles(encodePuzzles({5, {1, 1, 1, 1, 1}, {0, 1, 2, 3, 4}, 300}).data(), 48));
  // Each bad set is refused. The failure message prints its count to tell the cases apart.
  for (const MPPuzzles& bad : {MPPuzzles{6, {}, {}, 60}, MPPuzzles{15, {}, {}, 60}, MPPuzzles{-1, {}, {}, 60},
                               MPPuzzles{1, {-1}, {0}, 60}, MPPuzzles{1, {0, 3}, {0}, 60},
                               MPPuzzles{1, {}, {}, NAN}, MPPuzzles{1, {}, {}, -5}})
    EXPECT_FALSE(readPuzzles(encodePuzzles(bad).data(), 48)) << bad.puzzleCount;

  // A current puzzle of 6 is refused, and so is a result whose last field is infinite.
  MPGameResult result{5, {1, 2, 3, 4, 5}, -1};
  EXPECT_TRUE(readGameResult(encodeGameResult(result).data(), 28));
  result.puzzleCurrent = 6;
  EXPECT_FALSE(readGameResult(encodeGameResult(result).data(), 28));
  result = {0, {}, INFINITY};
  EXPECT_FALSE(readGameResult(encodeGameResult(result).data(), 28));

  // A player record is clamped, not refused. Here win and draw go from negative to 0, experience
  // goes to kMaxExpRaw, and playedRaw 2 is raised to played, 7.
  auto info = readPlayerInfo(encodePlayerInfo({-4, -1, 7, 9999999, 2}).data(), 20);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->win, 0);
  EXPECT_EQ(info->draw, 0);
  EXPECT_EQ(info->expRaw, MPPlayerInfo::kMaxExpRaw);
  EXPECT_EQ(info->playedRaw, 7);
  EXPECT_EQ(readPlayerInfo(encodePlayerInfo({0, 0, 0, -8, 0}).data(), 20)->expRaw, 0);
  // The bet-hint reader clamps instead of refusing: -3 reads as 0 and 9 as 5.
  EXPECT_EQ(*readMaxBetHints(encodeInt32(-3).data(), 4), 0);
  EXPECT_EQ(*readMaxBetHints(encodeInt32(9).data(), 4), 5);

  // A sign of life: a clock of 0 to an hour, 0 to 5 solves seen.
  struct AliveCase {
    MPAlive alive;
    bool taken;
  };
  for (const AliveCase& c : {AliveCase{{0, 0}, true}, AliveCase{{61.5f, 5}, true}, AliveCase{{3600, 1}, true},
                             AliveCase{{-0.5f, 0}, false}, AliveCase{{3601, 0}, false}, AliveCase{{NAN, 0}, false},
                             AliveCase{{INFINITY, 0}, false}, AliveCase{{5, -1}, false}, AliveCase{{5, 6}, false}}) {
    std::optional<MPAlive> got = readAlive(encodeAlive(c.alive).data(), 8);
    EXPECT_EQ(got.has_value(), c.taken) << c.alive.elapsed << " " << c.alive.solvesSeen;
    // Only a taken record is compared, and only its solve count is checked.
    if (got && c.taken) {
      EXPECT_EQ(got->solvesSeen, c.alive.solvesSeen);
    }
  }

  Bytes preview = encodePreview({0x1234, 0x55});
  auto words = readPreview(preview.data(), 8);
  ASSERT_TRUE(words);
  EXPECT_EQ(*words, (std::vector<uint32_t>{0x1234, 0x55}));
  // A preview with no words is valid even with a null pointer.
  EXPECT_TRUE(readPreview(nullptr, 0));
}

// Random and mutated packets: nothing read out of bounds (the sanitizer build watches), every delivered record
// has its type's size, and each reader copes with what it is given.
TEST_F(PeerMessagesTest, RandomAndMutatedPacketsAreWalkedSafely) {
  // A fixed seed makes every run walk the same packets, so a failure can be repeated.
  std::mt19937 random(20261213);
  std::vector<Bytes> seeds = {record(kPackagePlayerInfo, encodePlayerInfo({1, 2, 3, 4, 5})),
                              record(kPackageLotPuzzles, encodeLotPuzzles({1, {1, {2}, {3}, 60}})),
                              record(kPackagePreview, encodePreview({1, 2, 3})),
                              record(kPackageGameSolved, encodeGameResult({1, {4}, 30}))};
  // Even rounds are random bytes, under 80 of them. Each byte is below 12 with a chance of about 6
  // in 13, which makes type bytes the walker knows common. Odd rounds join one to three seed
  // records, then overwrite, cut or insert at one to four random places.
  for (int round = 0; round < 4000; ++round) {
    Bytes packet;
    if (round % 2 == 0) {
      packet.resize(random() % 80);
      for (uint8_t& b : packet) b = static_cast<uint8_t>(random() % 13 < 6 ? random() % 12 : random());
    } else {
      for (int k = 0, n = 1 + random() % 3; k < n; ++k) {
        const Bytes& s = seeds[random() % seeds.size()];
        packet.insert(packet.end(), s.begin(), s.end());
      }
      for (int k = 0, n = 1 + random() % 4; k < n && !packet.empty(); ++k) {
        size_t at = random() % packet.size();
        switch (random() % 3) {
          case 0: packet[at] = static_cast<uint8_t>(random()); break;
          case 1: packet.resize(at); break;
          case 2: packet.insert(packet.begin() + static_cast<ptrdiff_t>(at), static_cast<uint8_t>(random())); break;
        }
      }
    }
    // An exact-size copy, so a read past the end is one past the allocation.
    auto* copy = new uint8_t[packet.size()];
    if (!packet.empty()) std::memcpy(copy, packet.data(), packet.size());
    // Every record the walker delivers must have a valid size for its type. It is then handed to
    // each payload reader.
    forEachPeerRecord(copy, packet.size(), [](uint8_t type, const uint8_t* p, uint32_t n, const uint8_t*, size_t) {
      ASSERT_TRUE(isValidPeerRecordSize(type, n));
      readWithEveryPeerReader(p, n);
    });
    delete[] copy;
  }
}

}  // namespace
