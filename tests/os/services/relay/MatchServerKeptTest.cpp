// The relay's compact form of its ended matches (os/services/relay/MatchServerKept.h): the index of ids against a plain
// set through every insertion and removal, the table of kept matches as its array and its players' bytes are made
// small again, and the record read into it against the record read plainly, whole, torn and damaged.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "os/services/relay/MatchServerKept.h"
#include "os/services/relay/MatchServerRecord.h"

namespace {

// Ids in a small range, inserted and removed at random, so that runs in the table meet, wrap past its end and are
// taken apart again: every id found as the plain map has it, after every removal (the ids' homes are drawn under the
// process's key, so only a look after each one finds a wrong move wherever it falls).
TEST(MatchIdIndex, FindsWhatAPlainMapHoldsThroughEveryInsertionAndRemoval) {
  for (const bool withValues : {true, false}) {
    SCOPED_TRACE(withValues ? "ids and values" : "a set");
    std::mt19937_64 random(7);
    os::MatchIdIndex index(withValues);
    std::unordered_map<uint64_t, uint32_t> plain;
    for (int step = 0; step < 40000; ++step) {
      // A range that grows and shrinks: the table grows through several sizes, and is emptied now and then.
      const uint64_t range = 1 + (step / 500 % 8) * 40;
      const uint64_t id = 1 + random() % range;
      if (random() % 3 == 0) {
        index.erase(id);
        plain.erase(id);
        // Each removal moves the ids after it back (past the table's end and round to its start, wherever their run
        // crosses it): every id left is found, with its value, at once.
        ASSERT_FALSE(index.contains(id)) << "step " << step;
        for (const auto& [live, value] : plain) {
          ASSERT_TRUE(index.contains(live)) << "step " << step << ", id " << live;
          if (withValues) ASSERT_EQ(index.find(live), value) << "step " << step << ", id " << live;
        }
      } else {
        const uint32_t value = static_cast<uint32_t>(random() % 1000);
        EXPECT_EQ(index.insert(id, value), plain.emplace(id, value).second);
      }
      ASSERT_EQ(index.size(), plain.size()) << "step " << step;
      if (step % 97 == 0 || plain.size() < 4) {
        for (uint64_t probe = 0; probe <= range + 1; ++probe) {
          auto it = plain.find(probe);
          ASSERT_EQ(index.contains(probe), it != plain.end()) << "step " << step << ", id " << probe;
          if (withValues && it != plain.end()) ASSERT_EQ(index.find(probe), it->second);
        }
      }
    }
    EXPECT_FALSE(index.insert(0)) << "0 is no id";
    EXPECT_FALSE(index.contains(0));
  }
}

// A table of 16 cells kept half full of ids drawn anew at each step: runs cross its end at nearly every step, so that
// a removal's moves round the end are tried thousands of times, whatever the process's key makes of the ids' homes;
// every id left is found after each removal.
TEST(MatchIdIndex, KeepsEveryIdFoundAsRemovalsMoveIdsRoundTheTablesEnd) {
  std::mt19937_64 random(11);
  os::MatchIdIndex index;
  std::vector<uint64_t> live;
  for (int step = 0; step < 20000; ++step) {
    if (live.size() == 8) {
      const size_t gone = random() % live.size();
      index.erase(live[gone]);
      live.erase(live.begin() + static_cast<ptrdiff_t>(gone));
      for (uint64_t id : live) ASSERT_EQ(index.find(id), static_cast<uint32_t>(id % 1000)) << "step " << step;
    } else {
      const uint64_t id = 1 + random() % 1000000;
      if (index.insert(id, static_cast<uint32_t>(id % 1000))) live.push_back(id);
    }
    ASSERT_EQ(index.size(), live.size());
  }
  EXPECT_LE(index.longestRun(), 8u) << "16 cells, never grown";
}

// A kept match of its own: its players' ids (or one of them known only by its hash) and a reason from a few.
os::KeptMatch keptMatch(os::KeptMatches& kept, uint64_t id) {
  os::KeptMatch match;
  match.id = id;
  match.madeWall = static_cast<int64_t>(id) * 10;
  match.endedWall = static_cast<int64_t>(id) * 10 + 5;
  match.endedAt = static_cast<double>(id) / 4;
  match.firstGone = static_cast<int8_t>(id % 2);
  if (id % 5 == 0)
    kept.players().addHash(match.sides[0], id * 1000003);
  else
    kept.players().add(match.sides[0], "p" + std::string(id % 31, 'x') + std::to_string(id));
  kept.players().add(match.sides[1], "q" + std::to_string(id));
  os::MatchSideFacts facts;
  facts.way = os::MatchDepartureWay::Cut;
  facts.taken = static_cast<uint32_t>(id);
  facts.reason = id % 3 ? "too slow" : "reason " + std::to_string(id);
  os::keepFacts(match.sides[0], facts, kept.reasons());
  os::keepFacts(match.sides[1], {}, kept.reasons());
  return match;
}

void expectKept(const os::KeptMatches& kept, uint64_t id) {
  SCOPED_TRACE("match " + std::to_string(id));
  const os::KeptMatch* match = kept.find(id);
  ASSERT_NE(match, nullptr);
  EXPECT_EQ(match->madeWall, static_cast<int64_t>(id) * 10);
  EXPECT_EQ(match->endedAt, static_cast<double>(id) / 4);
  if (id % 5 == 0) {
    EXPECT_EQ(kept.players().id(match->sides[0]), "");
    EXPECT_EQ(kept.players().idHash(match->sides[0]), id * 1000003);
  } else {
    const std::string player = "p" + std::string(id % 31, 'x') + std::to_string(id);
    EXPECT_EQ(kept.players().id(match->sides[0]), player);
    EXPECT_EQ(kept.players().idHash(match->sides[0]), os::seededHash(player));
  }
  EXPECT_EQ(kept.players().id(match->sides[1]), "q" + std::to_string(id));
  const os::MatchSideFacts facts = kept.facts(*match, 0);
  EXPECT_EQ(facts.taken, id);
  EXPECT_EQ(facts.way, os::MatchDepartureWay::Cut);
  EXPECT_EQ(facts.reason, id % 3 ? "too slow" : "reason " + std::to_string(id));
  EXPECT_EQ(kept.facts(*match, 1), os::MatchSideFacts{});
}

// The oldest go first, the newest come on: the array, its index and its players' bytes are made small again as they
// empty, and each match that stays answers its own ids and facts throughout; a reason is kept while a match names it.
TEST(KeptMatches, EachMatchKeepsItsIdsAndFactsAsTheOthersGoAndTheTableIsMadeSmall) {
  os::KeptMatches kept;
  constexpr uint64_t kFirst = 10000;
  for (uint64_t id = 1; id <= 3 * kFirst; ++id) kept.add(keptMatch(kept, id));
  const size_t fullBytes = kept.players().size();
  for (uint64_t id = 1; id <= 3 * kFirst; ++id) {
    // All but every hundredth go; a newer one comes for every tenth that goes.
    if (id % 100) ASSERT_TRUE(kept.erase(id));
    if (id % 10 == 0) kept.add(keptMatch(kept, 10 * kFirst + id));
    if (id % 2500 == 0) {
      for (uint64_t stays = 100; stays <= id; stays += 100) expectKept(kept, stays);
      expectKept(kept, 10 * kFirst + id);
    }
  }
  EXPECT_FALSE(kept.erase(1)) << "gone already";
  EXPECT_EQ(kept.find(2), nullptr);
  EXPECT_EQ(kept.size(), 300u + 3000u);
  for (uint64_t id = 10; id <= 3 * kFirst; id += 10) expectKept(kept, 10 * kFirst + id);
  EXPECT_LT(kept.players().size(), fullBytes / 2) << "the bytes of the players gone let go";
  size_t counted = 0;
  kept.forEach([&](const os::KeptMatch&) { ++counted; });
  EXPECT_EQ(counted, kept.size());
  // The reasons: "too slow" and those of the matches that stay, one each.
  size_t ownReasons = 0;
  kept.forEach([&](const os::KeptMatch& match) { ownReasons += match.id % 3 == 0; });
  EXPECT_EQ(kept.reasons().size(), 1 + ownReasons);
  std::vector<uint64_t> ids;
  kept.forEach([&](const os::KeptMatch& match) { ids.push_back(match.id); });
  for (uint64_t id : ids) kept.erase(id);
  EXPECT_EQ(kept.size(), 0u);
  EXPECT_EQ(kept.reasons().size(), 0u) << "no reason outlives the matches that named it";
}

// A reason that several kept matches name (by one side or by both, added one by one or adopted from a record) is
// theirs while any of them stays, and a reason taken after each goes has a place of its own; the last that names it
// lets it go.
TEST(KeptMatches, AReasonStaysWhileAnyMatchNamesIt) {
  for (const size_t sharing : {2, 3}) {
    for (const bool bothSides : {false, true}) {
      SCOPED_TRACE(std::to_string(sharing) + " matches, " + (bothSides ? "both sides" : "one side"));
      os::KeptMatches kept;
      auto add = [&](uint64_t id, const std::string& reason) {
        os::KeptMatch match;
        match.id = id;
        kept.players().add(match.sides[0], "p" + std::to_string(id));
        kept.players().add(match.sides[1], "q" + std::to_string(id));
        os::MatchSideFacts facts;
        facts.way = os::MatchDepartureWay::Cut;
        facts.reason = reason;
        os::keepFacts(match.sides[0], facts, kept.reasons());
        os::keepFacts(match.sides[1], bothSides ? facts : os::MatchSideFacts{}, kept.reasons());
        kept.add(match);
      };
      auto reasonOf = [&](uint64_t id) {
        const os::KeptMatch* match = kept.find(id);
        return match ? kept.facts(*match, 0).reason : "(not kept)";
      };
      for (uint64_t id = 1; id <= sharing; ++id) add(id, "too slow");
      for (uint64_t gone = 1; gone < sharing; ++gone) {
        ASSERT_TRUE(kept.erase(gone));
        add(100 + gone, "reason " + std::to_string(gone));
        for (uint64_t id = gone + 1; id <= sharing; ++id) {
          EXPECT_EQ(reasonOf(id), "too slow") << "match " << id << " after " << gone << " went";
          if (bothSides) {
            EXPECT_EQ(kept.facts(*kept.find(id), 1).reason, "too slow");
          }
        }
        EXPECT_EQ(reasonOf(100 + gone), "reason " + std::to_string(gone));
      }
      EXPECT_EQ(kept.reasons().size(), sharing) << "\"too slow\" and one of each that came after";
      ASSERT_TRUE(kept.erase(sharing));
      EXPECT_EQ(kept.reasons().size(), sharing - 1) << "\"too slow\" let go with the last";
    }
  }
  // Taken from a record (as the relay's start adopts what it read), beside a match it did not keep: that one's place
  // freed and the reasons it named released before, so that only the kept ones count.
  os::KeptPlayers players;
  os::KeptReasons reasons;
  std::vector<os::KeptMatch> read(3);
  os::MatchSideFacts cut;
  cut.way = os::MatchDepartureWay::Cut;
  cut.reason = "too slow";
  for (uint64_t id = 1; id <= 3; ++id) {
    os::KeptMatch& match = read[id - 1];
    match.id = id;
    players.add(match.sides[0], "p" + std::to_string(id));
    players.add(match.sides[1], "q" + std::to_string(id));
    os::keepFacts(match.sides[0], cut, reasons);
    os::keepFacts(match.sides[1], {}, reasons);
  }
  for (const os::KeptSide& side : read[1].sides) reasons.release(side.reason);
  read[1].id = 0;
  os::KeptMatches kept;
  kept.adopt(std::move(read), std::move(players), std::move(reasons));
  ASSERT_EQ(kept.size(), 2u);
  ASSERT_TRUE(kept.erase(1));
  os::KeptMatch later;
  later.id = 9;
  kept.players().add(later.sides[0], "p9");
  kept.players().add(later.sides[1], "q9");
  cut.reason = "over its allowance";
  os::keepFacts(later.sides[0], cut, kept.reasons());
  kept.add(later);
  ASSERT_NE(kept.find(3), nullptr);
  EXPECT_EQ(kept.facts(*kept.find(3), 0).reason, "too slow") << "kept while match 3 names it";
  EXPECT_EQ(kept.facts(*kept.find(9), 0).reason, "over its allowance");
}

// Both forms of a record's read: the same matches and facts, the same torn entries passed over, the same end cut off,
// the same damage found.
void expectSameRead(const std::vector<uint8_t>& bytes) {
  std::string plainError = "-", keptError = "-";
  bool plainCut = false, keptCut = false;
  std::vector<size_t> plainTorn, keptTorn;
  const auto plain = os::readRelayRecord(bytes.data(), bytes.size(), &plainError, &plainCut, &plainTorn);
  const auto kept = os::readKeptRecord(bytes.data(), bytes.size(), &keptError, &keptCut, &keptTorn);
  ASSERT_EQ(plain.has_value(), kept.has_value());
  EXPECT_EQ(plainError, keptError);
  EXPECT_EQ(plainCut, keptCut);
  EXPECT_EQ(plainTorn, keptTorn);
  if (!plain) return;
  EXPECT_EQ(plain->key, kept->key);
  EXPECT_EQ(plain->counter, kept->counter);
  ASSERT_EQ(plain->matches.size(), kept->matches.size());
  for (size_t i = 0; i < plain->matches.size(); ++i) {
    SCOPED_TRACE("match " + std::to_string(i));
    const os::RelayRecord::Match& p = plain->matches[i];
    const os::KeptMatch& k = kept->matches[i];
    EXPECT_EQ(p.count, k.id);
    EXPECT_EQ(p.madeAt, k.madeWall);
    EXPECT_EQ(p.ended, k.ended);
    EXPECT_EQ(p.host, k.host);
    if (p.ended) {
      EXPECT_EQ(p.firstGone, k.firstGone);
      EXPECT_EQ(p.endedAt, k.endedWall);
    } else if (p.host >= 0) {
      EXPECT_EQ(p.markedAt, k.endedWall);
      EXPECT_EQ(p.markedMs, k.markedMs);
    }
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(p.ids[s], kept->players.id(k.sides[s]));
      EXPECT_EQ(p.facts[s], os::keptFacts(k.sides[s], kept->reasons));
    }
  }
  ASSERT_EQ(plain->relayEnded.size(), kept->relayEnded.size());
  for (size_t i = 0; i < plain->relayEnded.size(); ++i) {
    EXPECT_EQ(plain->relayEnded[i].count, kept->relayEnded[i].count);
    EXPECT_EQ(plain->relayEnded[i].at, kept->relayEnded[i].at);
  }
}

TEST(MatchServerRecordReader, ReadsTheSameIntoTheRelaysCompactForm) {
  os::MatchSideFacts cut, stayed;
  cut.way = os::MatchDepartureWay::Cut;
  cut.reason = "too slow";
  cut.heardMs = 40;
  stayed.handed = 9;
  stayed.acknowledged = 7;
  os::MatchSideFacts marked = stayed;
  marked.reason = "a reason of its own";
  std::vector<std::vector<uint8_t>> entries(9);
  os::appendMadeEntry(entries[0], 1, 1000, "ann", "bob");
  os::appendMadeEntry(entries[1], 2, 1100, "cy", std::string(32, 'd'));
  os::appendHostMarkEntry(entries[2], 2, 1150, 1, 50, marked, stayed);
  os::appendEndedEntry(entries[3], 1, 2000, 1, stayed, cut);
  os::appendHostMarkEntry(entries[4], 2, 1250, 1, 150, stayed, cut);  // the later mark stands
  os::appendMadeEntry(entries[5], 4, 1300, "eve", "fay");
  os::appendEndedEntry(entries[6], 4, 2400, 0, cut, cut);
  os::appendRelayEndedEntry(entries[7], 3, 3000);
  os::appendMadeEntry(entries[8], 5, 1500, "gil", "hal");  // in play as the relay went
  const auto record = [&](const std::function<void(size_t, std::vector<uint8_t>&)>& change) {
    std::vector<uint8_t> bytes = os::relayRecordHeader(9, 4);
    for (size_t i = 0; i < entries.size(); ++i) {
      std::vector<uint8_t> entry = entries[i];
      change(i, entry);
      bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    return bytes;
  };
  {
    SCOPED_TRACE("whole");
    expectSameRead(record([](size_t, auto&) {}));
  }
  for (size_t spoilt = 0; spoilt < entries.size(); ++spoilt) {
    SCOPED_TRACE("entry " + std::to_string(spoilt));
    expectSameRead(record([&](size_t i, auto& e) { e[10] ^= i == spoilt ? 0x20 : 0; }));  // torn
    expectSameRead(record([&](size_t i, auto& e) {
      if (i >= spoilt) e.resize(i == spoilt ? e.size() / 2 : 0);  // the end cut off
    }));
    expectSameRead(record([&](size_t i, auto& e) {  // told twice: a damaged record
      if (i == spoilt) e.insert(e.end(), entries[i].begin(), entries[i].end());
    }));
  }
  // Bytes spoilt at random, a few at a time, and every other time the entries' checks made right again (their fields
  // then read and held to their ranges): whatever the reader makes of them, both forms make the same.
  const std::vector<uint8_t> whole = record([](size_t, auto&) {});
  std::mt19937_64 random(3);
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> spoilt = whole;
    for (int flips = 1 + static_cast<int>(random() % 3); flips > 0; --flips)
      spoilt[random() % spoilt.size()] ^= static_cast<uint8_t>(1 + random() % 255);
    if (round % 2) os::sealRelayRecord(spoilt);
    SCOPED_TRACE("round " + std::to_string(round));
    expectSameRead(spoilt);
    if (HasFailure()) break;
  }
  // Damaged otherwise: a bad player id, a match ended that ended with a relay.
  std::vector<uint8_t> badId = os::relayRecordHeader(9, 4);
  os::appendMadeEntry(badId, 1, 1000, "ann", ".hidden");
  expectSameRead(badId);
  std::vector<uint8_t> endedTwice = os::relayRecordHeader(9, 4);
  os::appendRelayEndedEntry(endedTwice, 3, 3000);
  os::appendEndedEntry(endedTwice, 3, 3000, 0, stayed, stayed);
  expectSameRead(endedTwice);
}

}  // namespace
