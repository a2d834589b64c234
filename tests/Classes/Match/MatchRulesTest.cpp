// The rules of a two-player match without a screen: the draw and the set, the checks of what the opponent sends,
// the start condition, the clock and the result.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Classes/Match/MatchRules.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace {

using namespace match_rules;

// Packs by number: a puzzle count and the minimum moves of each puzzle (12 when not listed).
struct TableCatalog : PuzzleCatalog {
  std::map<int32_t, uint32_t> counts;
  std::map<std::pair<int32_t, int32_t>, uint32_t> moves;
  uint32_t numberOfPuzzlesInPack(int32_t pack) const override {
    auto it = counts.find(pack);
    return it == counts.end() ? 0 : it->second;
  }
  uint32_t minimumMovesForPuzzle(int32_t pack, int32_t puzzle) const override {
    auto it = moves.find({pack, puzzle});
    return it == moves.end() ? 12 : it->second;
  }
};

MPPuzzles setOf(int32_t count, std::initializer_list<std::pair<int32_t, int32_t>> entries) {
  MPPuzzles set;
  set.puzzleCount = count;
  int i = 0;
  for (auto [pack, puzzle] : entries) {
    set.packs[i] = pack;
    set.puzzles[i] = puzzle;
    ++i;
  }
  set.time = 60.0f * count;
  return set;
}

TEST(MatchRules, SetsKeepClearOfTheFirstTenOfPack0AndOfLongPuzzlesAndNeverRepeat) {
  TableCatalog catalog;
  catalog.counts = {{0, 14}, {4, 6}};
  for (int32_t p = 0; p < 6; ++p) catalog.moves[{4, p}] = p < 3 ? 18 + p : 10;  // 4:0-2 too long
  for (uint32_t seed = 0; seed < 200; ++seed) {
    std::mt19937 generator(seed);
    std::optional<MPPuzzles> set = generatePuzzles(5, catalog, generator);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->puzzleCount, 5);
    EXPECT_EQ(set->time, 300.0f);
    std::set<std::pair<int32_t, int32_t>> seen;
    for (int i = 0; i < 5; ++i) {
      int32_t pack = set->packs[i], puzzle = set->puzzles[i];
      EXPECT_TRUE(pack == 0 || pack == 4);
      if (pack == 0) {
        EXPECT_GE(puzzle, 10);
      }
      if (pack == 4) {
        EXPECT_GE(puzzle, 3);
      }
      EXPECT_TRUE(seen.insert({pack, puzzle}).second) << "repeated " << pack << ":" << puzzle;
    }
    EXPECT_FALSE(checkPuzzles(*set, 5, catalog, false)) << "a set made here passes the check";
  }
}

TEST(MatchRules, CountsAreKeptWithinOneToFiveAndTheTimeIsSixtyEach) {
  TableCatalog catalog;
  catalog.counts = {{0, 30}, {4, 30}};
  std::mt19937 generator(7);
  for (auto [asked, count, time] : {std::tuple{3, 3, 180.0f}, {5, 5, 300.0f}, {9, 5, 300.0f}, {1, 1, 60.0f}}) {
    std::optional<MPPuzzles> set = generatePuzzles(asked, catalog, generator);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->puzzleCount, count);
    EXPECT_EQ(set->time, time);
  }
  // No count: the all-zero set, and draw number 0.
  std::optional<MPPuzzles> none = generatePuzzles(-1, catalog, generator);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->puzzleCount, 0);
  EXPECT_EQ(drawNumber(-1, generator), 0);
  for (int i = 0; i < 1000; ++i) {
    int32_t draw = drawNumber(5, generator);
    ASSERT_GE(draw, 1);
    ASSERT_LE(draw, kMaxDrawNumber);
  }
}

TEST(MatchRules, AnEmptyPackIsNotDrawnFromAndTooFewCandidatesEndInNothing) {
  TableCatalog catalog;
  catalog.counts = {{0, 0}, {4, 5}};  // pack 0 empty: everything comes from pack 4
  std::mt19937 generator(3);
  std::optional<MPPuzzles> set = generatePuzzles(5, catalog, generator);
  ASSERT_TRUE(set);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(set->packs[i], 4);

  catalog.counts = {{0, 10}, {4, 4}};  // pack 0 gives nothing, pack 4 four puzzles
  EXPECT_FALSE(generatePuzzles(5, catalog, generator));
  catalog.counts = {};
  EXPECT_FALSE(generatePuzzles(3, catalog, generator));
}

class MatchRulesOnPuzzles : public gamedata_test::GameDataTest {};

TEST_F(MatchRulesOnPuzzles, TheGamesPacksGiveSetsFromPack4WhenPack0HasOnlyItsFirstTen) {
  start();  // six packs of ten, minimum moves 10 + index
  GamePuzzleCatalog catalog;
  EXPECT_EQ(catalog.numberOfPuzzlesInPack(4), 10u);
  EXPECT_EQ(catalog.numberOfPuzzlesInPack(6), 0u);
  std::mt19937 generator(11);
  std::optional<MPPuzzles> set = generatePuzzles(5, catalog, generator);
  ASSERT_TRUE(set);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(set->packs[i], 4);
    EXPECT_LT(set->puzzles[i], 8) << "18 moves or more";
  }
}

TEST(MatchRules, APeersSetIsCheckedAgainstThePacks) {
  TableCatalog catalog;
  catalog.counts = {{0, 20}, {1, 20}, {4, 20}, {5, 3}};
  MPPuzzles good = setOf(3, {{0, 12}, {4, 1}, {5, 2}});
  MPPuzzles empty;
  struct Case {
    const char* what;
    MPPuzzles set;
    bool allowEmpty;
    bool ok;
  };
  auto with = [&](auto change) {
    MPPuzzles s = good;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"sound", good, false, true},
      {"empty, allowed", empty, true, true},
      {"empty, not allowed", empty, false, false},
      {"count 6", with([](MPPuzzles& s) { s.puzzleCount = 6; }), false, false},
      {"count 0 with entries", with([](MPPuzzles& s) { s.puzzleCount = 0; }), true, false},
      {"pack 6", with([](MPPuzzles& s) { s.packs[1] = 6; }), false, false},
      {"pack -1", with([](MPPuzzles& s) { s.packs[1] = -1; }), false, false},
      {"index past its pack", with([](MPPuzzles& s) { s.puzzles[2] = 3; }), false, false},
      {"index negative", with([](MPPuzzles& s) { s.puzzles[0] = -4; }), false, false},
      {"unused entry set", with([](MPPuzzles& s) { s.puzzles[4] = 1; }), false, false},
      {"time 200", with([](MPPuzzles& s) { s.time = 200; }), false, false},
      {"time NaN", with([](MPPuzzles& s) { s.time = std::nanf(""); }), false, false},
      {"a pack without puzzles", with([](MPPuzzles& s) { s.packs[0] = 2, s.puzzles[0] = 0; }), false, false},
      // Sound sets, but not of the three puzzles the match was paired for.
      {"one puzzle", setOf(1, {{0, 12}}), false, false},
      {"five puzzles", setOf(5, {{0, 12}, {4, 1}, {5, 2}, {0, 13}, {4, 2}}), false, false},
      {"two puzzles in the time of three", with([](MPPuzzles& s) { s.puzzleCount = 2, s.packs[2] = s.puzzles[2] = 0; }),
       false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(!checkPuzzles(c.set, 3, catalog, c.allowEmpty), c.ok) << c.what;
  for (auto [draw, ok] : {std::pair{0, true}, {99999, true}, {100000, false}, {-1, false}})
    EXPECT_EQ(isValidDrawNumber(draw), ok) << draw;
}

TEST(MatchRules, APeersResultIsCheckedAgainstTheSet) {
  MPPuzzles set = setOf(3, {{4, 0}, {4, 1}, {4, 2}});
  auto result = [](int32_t current, float remaining, int32_t moves = 5) {
    MPGameResult r;
    r.puzzleCurrent = current;
    r.moveCount[0] = moves;
    r.remainingTime = remaining;
    return r;
  };
  struct Case {
    MPGameResult r;
    bool ok;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {result(0, 180), true},          {result(3, 12.5f), true},        {result(3, -1), true},
      {result(4, 10), false},          {result(-1, 10), false},         {result(1, 180.5f), false},
      {result(1, -0.5f), false},       {result(1, inf), false},         {result(1, std::nanf("")), false},
      {result(1, 10, 1000000), true},  {result(1, 10, 1000001), false}, {result(1, 10, -2), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(!checkGameResult(c.r, set), c.ok)
        << c.r.puzzleCurrent << " " << c.r.remainingTime << " " << c.r.moveCount[0];
}

TEST(MatchRules, NoticesCountOnePerPuzzleBeforeTheLastAndMovesOnlyOnThePuzzleInProgress) {
  MPPuzzles set = setOf(3, {{4, 1}, {4, 2}, {4, 3}});
  PeerProgress seen;
  EXPECT_TRUE(takeMoveNotice(seen, {0, 5}, set));
  EXPECT_FALSE(takeMoveNotice(seen, {1, 5}, set)) << "not on that puzzle yet";
  EXPECT_TRUE(takeSolvedNotice(seen, set));
  EXPECT_FALSE(takeMoveNotice(seen, {0, 9}, set)) << "a solved puzzle keeps its moves";
  EXPECT_TRUE(takeMoveNotice(seen, {1, 7}, set));
  EXPECT_TRUE(takeSolvedNotice(seen, set));
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(takeSolvedNotice(seen, set)) << "the last puzzle ends with GameSolved";
  EXPECT_EQ(seen.solved, 2);
  EXPECT_EQ((std::vector<int32_t>(seen.moves, seen.moves + 5)), (std::vector<int32_t>{5, 7, 0, 0, 0}));
}

// A claim that comes `elapsed` seconds into this side's match, which started as its readiness went out.
ClaimTiming at(double elapsed) { return {elapsed, elapsed, std::nullopt, 0, std::nullopt}; }

TEST(MatchRules, AnEndClaimIsTakenOnlyWhenItIsPossible) {
  TableCatalog catalog;  // 12 moves at least for each puzzle
  catalog.counts = {{4, 10}};
  MPPuzzles set = setOf(3, {{4, 1}, {4, 2}, {4, 3}});
  // Two puzzles announced solved, the third in 14 moves so far.
  PeerProgress seen{2, {13, 12, 14}};
  PeerProgress short1{2, {11, 12, 14}};  // the first one in fewer moves than it takes
  MPGameResult solved{3, {13, 12, 14}, 130};
  struct Case {
    const char* what;
    Claim claim;
    MPGameResult result;
    PeerProgress seen;
    double elapsed;
    bool ok;
  };
  auto with = [](MPGameResult r, auto change) {
    change(r);
    return r;
  };
  const Case cases[] = {
      {"solved after 50 s, as it comes", Claim::GameSolved, solved, seen, 50.1, true},
      {"3 s in, no moves, 179.5 s left", Claim::GameSolved, {3, {0, 0, 0}, 179.5f}, PeerProgress{}, 3, false},
      {"a puzzle not announced", Claim::GameSolved, solved, PeerProgress{1, {13, 12, 14}}, 50, false},
      {"not the whole set", Claim::GameSolved, with(solved, [](auto& r) { r.puzzleCurrent = 2; }), seen, 50, false},
      {"moves not as announced", Claim::GameSolved, with(solved, [](auto& r) { r.moveCount[2] = 15; }), seen, 50,
       false},
      {"below the minimum", Claim::GameSolved, with(solved, [](auto& r) { r.moveCount[0] = 11; }), short1, 50, false},
      {"more time used than run", Claim::GameSolved, solved, seen, 50 - kClaimTimeMargin - 0.1, false},
      {"within the margin", Claim::GameSolved, solved, seen, 50 - kClaimTimeMargin, true},
      {"39 moves in 1.8 s", Claim::GameSolved, with(solved, [](auto& r) { r.remainingTime = 178.2f; }), seen, 1.8,
       false},
      {"39 moves in 2 s, the scripted solver's pace", Claim::GameSolved,
       with(solved, [](auto& r) { r.remainingTime = 178; }), seen, 2, true},
      {"time ran out with 250 s left here", Claim::EndTime, {2, {13, 12, 14}, -1}, seen, 50, false},
      {"time ran out here too, as far as two clocks differ", Claim::EndTime, {2, {13, 12, 14}, -1}, seen,
       180 - kClaimTimeMargin, true},
      {"an end of time with time left", Claim::EndTime, {2, {13, 12, 14}, 5}, seen, 176, false},
      {"a result with a puzzle more", Claim::GameResult, {3, {13, 12, 14}, 50}, seen, 131, false},
      {"a result as announced", Claim::GameResult, {2, {13, 12, 14}, 50}, seen, 131, true},
      {"not a number", Claim::GameResult, {2, {13, 12, 14}, std::nanf("")}, seen, 131, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(!checkClaim(c.claim, c.result, set, c.seen, catalog, at(c.elapsed)), c.ok) << c.what;

  // Five puzzles of 17 moves each, every notice sent: 85 moves take the scripted solver 4.2 s and more.
  MPPuzzles five = setOf(5, {{4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}});
  PeerProgress all{4, {17, 17, 17, 17, 17}};
  auto fast = [](float used) { return MPGameResult{5, {17, 17, 17, 17, 17}, 300 - used}; };
  const Case bounds[] = {
      {"85 moves in 2 s, 0.6 s into the match", Claim::GameSolved, fast(2), all, 0.6, false},
      {"85 moves in 2 s, as long into it", Claim::GameSolved, fast(2), all, 2, false},
      {"85 moves in 4.3 s, 0.6 s into it", Claim::GameSolved, fast(4.3f), all, 0.6, false},
      {"85 moves in 4.3 s, as long into it", Claim::GameSolved, fast(4.3f), all, 4.3, true},
      {"85 moves in 4.3 s, the opponent's clock ahead by the margin", Claim::GameSolved, fast(4.3f), all,
       4.3 - kClaimTimeMargin, true},
  };
  for (const Case& c : bounds)
    EXPECT_EQ(!checkClaim(c.claim, c.result, five, c.seen, catalog, at(c.elapsed)), c.ok) << c.what;
}

// The opponent's clock against this side's when the records that start either side come late: this side's
// readiness and the opponent's both go out at 0; each side starts once it has the other's; the opponent solves its
// set in 40 s of its clock and its GameSolved takes 0.05 s to come.
TEST(MatchRules, AHonestClaimIsTakenWhicheverStartRecordCameLate) {
  TableCatalog catalog;
  catalog.counts = {{4, 10}};
  MPPuzzles set = setOf(3, {{4, 1}, {4, 2}, {4, 3}});
  PeerProgress seen{2, {13, 12, 14}};
  const double used = 40, travel = 0.05;
  MPGameResult honest{3, {13, 12, 14}, 180 - static_cast<float>(used)};
  for (double late : {0.0, 0.6, 1.5}) {
    SCOPED_TRACE(late);
    // The opponent's readiness came `late` seconds after this side's went out: this side started that much after
    // the opponent, whose first board came with its readiness.
    ClaimTiming behind{used + travel - late, used + travel, 0.0, 0, std::nullopt};
    seen.solvedAt[0] = 12 - late;
    seen.solvedAt[1] = 25 - late;
    EXPECT_FALSE(checkClaim(Claim::GameSolved, honest, set, seen, catalog, behind));
    MPGameResult ahead = honest;  // a made-up second more than the opponent's clock can have run
    ahead.remainingTime -= 1;
    EXPECT_TRUE(checkClaim(Claim::GameSolved, ahead, set, seen, catalog, behind));

    // This side's readiness came `late` seconds after it went out: the opponent started that much later, and its
    // first board came that much and one travel after this side's start.
    ClaimTiming first{used + travel + late, used + travel + late, late + travel, 0, std::nullopt};
    seen.solvedAt[0] = 12 + late + travel;
    seen.solvedAt[1] = 25 + late + travel;
    EXPECT_FALSE(checkClaim(Claim::GameSolved, honest, set, seen, catalog, first));
    // This side solved its set in 40 s of its clock too, and the opponent's finish came after: the opponent was
    // faster by its late start, as far as this side can tell, and no more.
    first.ownFinish = used;
    EXPECT_FALSE(checkClaim(Claim::GameSolved, honest, set, seen, catalog, first));
    MPGameResult better = honest;
    better.remainingTime += static_cast<float>(late) + 0.5f;
    EXPECT_FALSE(checkClaim(Claim::GameSolved, better, set, seen, catalog, first));
    better.remainingTime += 0.1f;
    EXPECT_TRUE(checkClaim(Claim::GameSolved, better, set, seen, catalog, first));
    ClaimTiming unseen = first;  // the same without its first board: its start counts as this side's
    unseen.peerStart.reset();
    EXPECT_EQ(!checkClaim(Claim::GameSolved, honest, set, seen, catalog, unseen), true);
    EXPECT_TRUE(checkClaim(Claim::GameSolved, better, set, seen, catalog, unseen));
  }
}

// A solve announced late is a late solve; this side finished its set in 16.15 s and the opponent answers.
TEST(MatchRules, AFinishIsNoEarlierThanItsNoticesAndItsClaimCame) {
  TableCatalog catalog;
  catalog.counts = {{4, 10}};
  MPPuzzles set = setOf(3, {{4, 1}, {4, 2}, {4, 3}});
  auto claim = [](double used) { return MPGameResult{3, {13, 12, 14}, 180 - static_cast<float>(used)}; };
  auto seenAt = [](double first, double second) { return PeerProgress{2, {13, 12, 14}, {first, second}}; };
  struct Case {
    const char* what;
    double used;
    PeerProgress seen;
    ClaimTiming timing;
    bool ok;
  };
  const ClaimTiming answer{16.2, 16.2, 0.02, 0, 16.15};
  const ClaimTiming playing{16.2, 16.2, 0.02, 0, std::nullopt};
  const Case cases[] = {
      {"notices live, a finish as it comes", 16.1, seenAt(8, 12), answer, true},
      {"notices live, a second better than this side's finish", 15.15, seenAt(8, 12), answer, false},
      {"better by what the margin leaves", 15.7, seenAt(8, 12), answer, true},
      {"notices packed into the claim's packet", 16.1, seenAt(16.2, 16.2), answer, false},
      {"packed, while this side still plays", 16.1, seenAt(16.2, 16.2), playing, false},
      {"the last puzzle's 14 moves 0.1 s after its notice", 12.1, seenAt(8, 12), {12.1, 12.1, 0.02, 0, std::nullopt}, false},
      {"0.9 s better than this side's finish", 15.25, seenAt(8, 12), answer, false},
      {"as much on a link that resends after 0.4 s", 15.25, seenAt(8, 12), {16.2, 16.2, 0.02, 0.4, 16.15}, true},
      {"a first board 10 s late counts as the longest lag", 12.6, seenAt(8, 12), {16.2, 16.2, 10, 0, 16.15}, false},
      {"and allows that lag", 12.7, seenAt(8, 12), {16.2, 16.2, 10, 0, 16.15}, true},
      {"a first board before this side's start", 16, seenAt(8, 12), {16.2, 16.2, -0.5, 0, 16.15}, false},
      {"while this side plays, a finish long before it came", 10, seenAt(4, 7), playing, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(!checkClaim(Claim::GameSolved, claim(c.used), set, c.seen, catalog, c.timing), c.ok) << c.what;
  // The rule bounds the finish only: a result answers what has happened meanwhile.
  EXPECT_FALSE(checkClaim(Claim::GameResult, {2, {13, 12, 14}, 170}, set, seenAt(8, 12), catalog, answer));
}

TEST(MatchRules, TheHigherDrawImposesItsSetAndRepeatedTiesGoToTheLowerId) {
  EXPECT_EQ(settleLot(500, 400, 0, "ann", "bob"), LotOutcome::KeepOwn);
  EXPECT_EQ(settleLot(400, 500, 0, "ann", "bob"), LotOutcome::AdoptPeer);
  EXPECT_EQ(settleLot(0, 7, 0, "ann", "bob"), LotOutcome::AdoptPeer);  // no count of its own
  EXPECT_EQ(settleLot(9, 9, 1, "ann", "bob"), LotOutcome::DrawAgain);
  EXPECT_EQ(settleLot(9, 9, 2, "bob", "ann"), LotOutcome::DrawAgain);
  EXPECT_EQ(settleLot(9, 9, 3, "ann", "bob"), LotOutcome::KeepOwn);
  EXPECT_EQ(settleLot(9, 9, 3, "bob", "ann"), LotOutcome::AdoptPeer);
}

TEST(MatchRules, AMatchStartsOnlyOnTheEventsItsOpenStartStillWaitsFor) {
  // The first match: three events, each counted once however often the opponent repeats its GameReady, and the
  // stake fixed.
  StartEvents events;
  EXPECT_EQ(events.state(), 0);
  EXPECT_TRUE(events.take(StartEvents::PeerReady));
  EXPECT_FALSE(events.take(StartEvents::PeerReady));
  EXPECT_EQ(events.state(), 2);
  EXPECT_TRUE(events.take(StartEvents::SetSettled));
  EXPECT_EQ(events.state(), 3);
  EXPECT_FALSE(events.complete());
  EXPECT_TRUE(events.take(StartEvents::OwnEntry));
  // Both ready on one set, and still no stake: no start, and the state stays one of waiting.
  EXPECT_FALSE(events.complete());
  EXPECT_EQ(events.state(), 3);
  EXPECT_TRUE(events.take(StartEvents::StakeFixed));
  EXPECT_FALSE(events.take(StartEvents::StakeFixed));
  EXPECT_TRUE(events.complete());
  EXPECT_EQ(events.state(), 4);
  // Started: nothing counts until a rematch opens the next start.
  events.close();
  EXPECT_FALSE(events.complete());
  for (auto e : {StartEvents::SetSettled, StartEvents::OwnEntry, StartEvents::PeerReady, StartEvents::StakeFixed})
    EXPECT_FALSE(events.take(e));

  // A rematch waits for one event only: the opponent's answer to this side's request, or this side's acceptance of
  // the opponent's. Its stake is the one fixed for the first match.
  const std::pair<StartEvents::Opening, StartEvents::Event> rematches[] = {
      {StartEvents::Opening::OwnRematch, StartEvents::PeerReady},
      {StartEvents::Opening::PeerRematch, StartEvents::OwnEntry}};
  for (auto [opening, missing] : rematches) {
    events.close();
    events.open(opening);
    EXPECT_EQ(events.state(), 3);
    for (auto e : {StartEvents::SetSettled, StartEvents::OwnEntry, StartEvents::PeerReady, StartEvents::StakeFixed}) {
      if (e != missing) {
        EXPECT_FALSE(events.take(e));
      }
    }
    EXPECT_FALSE(events.complete());
    EXPECT_TRUE(events.take(missing));
    EXPECT_TRUE(events.complete());
  }
}

TEST(MatchRules, TheClockRunsOutOnceAndPausesAndResumes) {
  MatchClock clock;
  clock.start(60);
  EXPECT_FALSE(clock.tick(30));
  EXPECT_FLOAT_EQ(clock.fraction(), 0.5f);
  clock.pause();
  EXPECT_FALSE(clock.tick(100));
  EXPECT_FLOAT_EQ(clock.remaining(), 30);
  clock.resume();
  EXPECT_TRUE(clock.tick(30));
  EXPECT_EQ(clock.remaining(), -1);
  EXPECT_FALSE(clock.running());
  EXPECT_FALSE(clock.tick(1));
  clock.resume();  // nothing left to run
  EXPECT_FALSE(clock.running());
}

TEST(MatchRules, TheResultRuleTakesEscapeThenTimeThenSolvedCountThenMoves) {
  auto side = [](int32_t current, float remaining, std::initializer_list<int32_t> moves) {
    MPGameResult r;
    r.puzzleCurrent = current;
    int i = 0;
    for (int32_t m : moves) r.moveCount[i++] = m;
    r.remainingTime = remaining;
    return r;
  };
  struct Case {
    const char* what;
    FightState f;
    int32_t result;
  };
  FightState bothSolved{side(3, 50, {5, 5, 5}), side(3, 40, {1, 1, 1}), true, true, false, false, false};
  FightState sameTime = bothSolved;
  sameTime.peer.remainingTime = 50;
  FightState sameMoves = sameTime;
  sameMoves.peer = side(3, 50, {5, 4, 6});
  FightState lessTime = bothSolved;
  lessTime.me.remainingTime = 30;
  // Both out of time with two solved: the moves on the third (unsolved) puzzle do not count.
  FightState timedOut{side(2, -1, {6, 6, 1}), side(2, -1, {6, 7, 0}), false, false, true, true, false};
  FightState timedOutSame = timedOut;
  timedOutSame.peer = side(2, -1, {6, 6, 40});
  FightState moreSolved = timedOut;
  moreSolved.peer.puzzleCurrent = 1;
  FightState ownSolved{side(3, 10, {1, 1, 1}), side(1, -1, {}), true, false, false, true, false};
  FightState peerSolved{side(1, 10, {}), side(3, 10, {1, 1, 1}), false, true, false, false, false};
  FightState escaped = peerSolved;
  escaped.peerEscaped = true;
  const Case cases[] = {
      {"both solved, more time", bothSolved, kResultWin},
      {"both solved, less time", lessTime, kResultLoss},
      {"both solved, same time, fewer moves", sameTime, kResultLoss},
      {"both solved, same time and moves", sameMoves, kResultDraw},
      {"both timed out, fewer moves on the solved", timedOut, kResultWin},
      {"both timed out, same moves on the solved", timedOutSame, kResultDraw},
      {"both timed out, more solved", moreSolved, kResultWin},
      {"own set solved", ownSolved, kResultWin},
      {"the opponent's set solved", peerSolved, kResultLoss},
      {"the opponent escaped", escaped, kResultWinByEscape},
  };
  for (const Case& c : cases) EXPECT_EQ(fightResult(c.f), c.result) << c.what;
}

TEST(MatchRules, ReadOutsRoundTimeAndCountOnlySolvedMoves) {
  MPPuzzles set = setOf(3, {{4, 0}, {4, 1}, {4, 2}});
  MPGameResult r;
  r.puzzleCurrent = 2;
  r.moveCount[0] = 4;
  r.moveCount[1] = 6;
  r.moveCount[2] = 99;
  r.remainingTime = 99.5f;
  EXPECT_EQ(secondsUsed(r, set), 81);  // 80.5 rounds away from zero
  EXPECT_EQ(movesOnSolved(r), 10);
  EXPECT_EQ(solvedPuzzleCount(r, false, set), 2);
  EXPECT_EQ(solvedPuzzleCount(r, true, set), 3);
  r.remainingTime = -1;
  EXPECT_EQ(secondsUsed(r, set), 180);  // not 181: a clock that ran out reads -1
  EXPECT_EQ(escapeThreshold(set), 60.0f);
  EXPECT_EQ(escapeThreshold(MPPuzzles{}), 0.0f);
  EXPECT_EQ(describePuzzles(setOf(2, {{0, 17}, {4, 3}})), "count 2, time 120, 0:17 4:3");
}


// ---- The end of a match when one side goes

MPPuzzles threeInThreeMinutes() {
  MPPuzzles set;
  set.puzzleCount = 3;
  set.time = 180;
  return set;
}

TEST(MatchEndRule, TheStayingSideJudgesADepartureByWhatTheRelaySawAndTheLeavingSideSent) {
  const MPPuzzles set = threeInThreeMinutes();  // threshold 60 s
  struct Case {
    const char* name;
    Departure facts;
    MatchEnd end;
  };
  auto heard = [](double at, bool solve = false, bool final = false) {
    return std::optional<RelayWitness>(RelayWitness{at, solve, final});
  };
  const Case cases[] = {
      {"gone with nothing told", {}, MatchEnd::Nothing},
      {"its clock at the threshold", {false, false, false, {60, 0}, {}}, MatchEnd::Nothing},
      {"its clock past the threshold", {false, false, false, {60.5f, 0}, {}}, MatchEnd::Escape},
      {"the first solve of the staying side seen", {false, false, false, {12, 1}, {}}, MatchEnd::Escape},
      {"its Escape taken early", {true, false, false, {3, 0}, {}}, MatchEnd::Escape},
      {"its final GameSolved taken", {false, true, false, {20, 0}, {}}, MatchEnd::Result},
      {"its final taken after an Escape too", {true, true, false, {61, 1}, {}}, MatchEnd::Result},
      {"own set solved, escape due: the result, a win", {false, false, true, {61, 0}, {}}, MatchEnd::Result},
      {"own set solved early, nothing told: nothing", {false, false, true, {30, 0}, {}}, MatchEnd::Nothing},
      // What the relay saw, whatever the leaving side told.
      {"no sign of life, heard at 70 s", {false, false, false, {}, heard(70)}, MatchEnd::Escape},
      {"a sign of life of 0 s, heard at 120 s", {false, false, false, {0, 0}, heard(120)}, MatchEnd::Escape},
      {"heard last at 57 s", {false, false, false, {}, heard(57)}, MatchEnd::Nothing},
      {"heard last at the threshold", {false, false, false, {}, heard(60)}, MatchEnd::Nothing},
      {"its sign of life past the threshold, heard early", {false, false, false, {61, 0}, heard(30)},
       MatchEnd::Escape},
      {"a solve of this side handed, nothing told", {false, false, false, {}, heard(20, true)}, MatchEnd::Escape},
      {"own final handed, unanswered, heard at 59.75 s", {false, false, true, {}, heard(59.75, false, true)},
       MatchEnd::Result},
      {"own final not handed, heard at 59.75 s", {false, false, true, {}, heard(59.75)}, MatchEnd::Nothing},
      {"own final and solves handed", {false, false, true, {}, heard(40, true, true)}, MatchEnd::Result},
  };
  for (const Case& c : cases) EXPECT_EQ(departureEnd(c.facts, set), c.end) << c.name;
}

TEST(MatchEndRule, TheStayingSideReadsTheRelaysWordOnItsClockLessTheOthersStartLag) {
  struct Case {
    const char* name;
    double readAt, heardBefore;
    std::optional<double> peerStart;
    uint32_t acknowledged, firstSolve, final;
    RelayWitness seen;
  };
  const Case cases[] = {
      {"silent for 10 s, started 0.4 s later", 75, 10, 0.4, 3, 0, 0, {64.6, false, false}},
      {"no first board seen: no lag", 75, 10, std::nullopt, 3, 0, 0, {65, false, false}},
      {"a first board before this side's start", 75, 10, -1, 3, 0, 0, {65, false, false}},
      {"a first board late: at most the longest lag", 75, 10, 20, 3, 0, 0, {65 - kMaxStartLag, false, false}},
      {"a negative silence counts as none", 75, -5, 0, 3, 0, 0, {75, false, false}},
      {"its first solve acknowledged", 30, 0, 0, 9, 9, 0, {30, true, false}},
      {"its first solve not yet", 30, 0, 0, 8, 9, 0, {30, false, false}},
      {"its final acknowledged", 30, 0, 0, 12, 9, 12, {30, true, true}},
      {"nothing sent is nothing handed", 30, 0, 0, 0, 0, 0, {30, false, false}},
  };
  for (const Case& c : cases) {
    RelayWitness seen = stayingWitness(c.readAt, c.heardBefore, c.peerStart, c.acknowledged, c.firstSolve, c.final);
    EXPECT_NEAR(seen.heardAt, c.seen.heardAt, 1e-9) << c.name;
    EXPECT_EQ(seen.solveHanded, c.seen.solveHanded) << c.name;
    EXPECT_EQ(seen.finalHanded, c.seen.finalHanded) << c.name;
  }
}

TEST(MatchEndRule, EachSideNotesWhatTheOtherWouldCountIfItWentNow) {
  const MPPuzzles set = threeInThreeMinutes();
  struct Case {
    const char* name;
    OwnPlay own;
    Note note;
  };
  const Case cases[] = {
      {"early", {}, Note::Nothing},
      {"its clock short of the threshold by more than the margin", {false, false, false, false, {59.4f, 0}},
       Note::Nothing},
      {"its clock within the margin of the threshold", {false, false, false, false, {59.6f, 0}}, Note::GiveUp},
      {"its clock past the threshold", {false, false, false, false, {61, 0}}, Note::GiveUp},
      {"the other's solve seen", {false, false, false, false, {20, 1}}, Note::GiveUp},
      {"given up", {true, false, false, false, {1, 0}}, Note::GiveUp},
      {"early GameSolved sent: the result if it came, nothing if not", {false, true, false, false, {30, 0}},
       Note::Result},
      {"late GameSolved sent: the escape if it did not come", {false, true, false, false, {61, 0}}, Note::GiveUp},
      {"late GameSolved answered", {false, true, true, false, {61, 1}}, Note::Result},
      {"the other's GameSolved taken: its loss", {false, false, false, true, {30, 0}}, Note::Result},
      {"the other's GameSolved taken late", {false, false, false, true, {61, 1}}, Note::Result},
      {"both ends crossing late, its own unanswered", {false, true, false, true, {61, 1}}, Note::GiveUp},
      {"both ends crossing early: the other's final was handed", {false, true, false, true, {30, 0}}, Note::GiveUp},
  };
  for (const Case& c : cases) EXPECT_EQ(playingNote(c.own, set), c.note) << c.name;
}

TEST(MatchEndRule, ASideWhoseLinkWentCountsWhatTheRelaySaysTheOtherCounts) {
  const MPPuzzles set = threeInThreeMinutes();
  struct Case {
    const char* name;
    OwnPlay own;  // its play, its clock when its link was found gone
    RelayAnswer answer;
    Note note;
  };
  OwnPlay late{false, false, false, false, {66, 0}};
  OwnPlay solveSeen{false, false, false, false, {40, 1}};
  OwnPlay wonLate{false, true, false, false, {75, 1}};
  OwnPlay wonEarly{false, true, false, false, {40, 0}};
  OwnPlay lostEarly{false, false, false, true, {40, 0}, false, true};
  OwnPlay crossing{false, true, false, true, {100, 1}, false, true};
  const Case cases[] = {
      {"its link died unseen at 57 s, found at 66 s", late, {57, false, false}, Note::Nothing},
      {"heard within the margin of the threshold", late, {59.6, false, false}, Note::GiveUp},
      {"heard past the threshold", late, {61, false, false}, Note::GiveUp},
      {"the other's solve seen, heard early", solveSeen, {20, false, false}, Note::GiveUp},
      {"its final taken after the other's solve: its result", wonLate, {74, true, false}, Note::Result},
      {"its final not taken after the other's solve: its give-up", wonLate, {74, false, false}, Note::GiveUp},
      {"its early final taken", wonEarly, {40, true, false}, Note::Result},
      {"its early final not taken, heard early", wonEarly, {39, false, false}, Note::Nothing},
      {"the other's final taken, its own not sent: its loss", lostEarly, {40, false, false}, Note::Result},
      {"both finals, its own taken: the pair", crossing, {100, true, false}, Note::Result},
      {"both finals, its own not taken: the other's win", crossing, {100, false, false}, Note::GiveUp},
  };
  for (const Case& c : cases) EXPECT_EQ(leavingEnd(c.own, c.answer, set), c.note) << c.name;
}

// The relay's answer to a side whose own link went is judged once, in play and at a start: the other gone first
// makes this side the staying one (its own final that the other's link took is the result, whatever the other did
// after); this side gone first, what the other counts of it.
TEST(MatchEndRule, TheRelaysAnswerIsJudgedByWhoWentFirst) {
  const MPPuzzles set = threeInThreeMinutes();
  AskingSide wonFast;  // its final sent (record 9) after the other's first solve was seen
  wonFast.own = {false, true, false, false, {20, 1}};
  wonFast.finalRecord = 9;
  AskingSide late;  // nothing solved, its clock past the threshold
  late.own = {false, false, false, false, {70, 0}};
  struct Case {
    const char* name;
    AskingSide side;
    RelayReply reply;
    AnsweredEnd end;
  };
  const Case cases[] = {
      {"the other went first with its final taken", wonFast, {true, 0, 0, 25, 9}, AnsweredEnd::Result},
      {"the other went first early without its final", wonFast, {true, 0, 0, 25, 8}, AnsweredEnd::Nothing},
      {"the other went first past the threshold", late, {true, 0, 0, 72, 0}, AnsweredEnd::Escape},
      {"the other went first early", late, {true, 0, 0, 50, 0}, AnsweredEnd::Nothing},
      {"this side went first, its final taken", wonFast, {false, 21, 9, 0, 0}, AnsweredEnd::Result},
      {"this side went first, its final not taken", wonFast, {false, 21, 8, 0, 0}, AnsweredEnd::GiveUp},
      {"this side went first past the threshold", late, {false, 70, 0, 0, 0}, AnsweredEnd::GiveUp},
  };
  for (const Case& c : cases) EXPECT_EQ(answeredEnd(c.side, c.reply, set), c.end) << c.name;
}

// Both sides judge a departure on the same facts: the sign of life the leaving side told, once the relay took it, and
// the relay's word of when it last heard that side. The leaving side's match clock (ticked by its frames) may run
// ahead of, or behind, the clock the relay's word is read on by `skew` seconds (a long frame): the sign of life says
// what it says on the one clock, and a staying side that counts the escape is never one whose loss the leaving side
// does not count.
TEST(MatchEndRule, TheLeavingSideJudgesItsGoingOnTheSignOfLifeItToldWhateverItsFrameClockSays) {
  const MPPuzzles set = threeInThreeMinutes();
  ASSERT_EQ(escapeThreshold(set), 60.0f);
  for (double skew : {-0.8, -0.3, 0.0, 0.3, 0.8}) {
    for (float clock : {59.0f, 59.8f, 60.1f, 61.0f}) {
      for (bool taken : {false, true}) {
        SCOPED_TRACE(testing::Message() << "skew " << skew << ", clock " << clock << (taken ? ", taken" : ""));
        // The leaving side's sign of life goes as its clock passes the threshold (record 4), and the relay last hears
        // it then, read `skew` seconds off its clock.
        const bool told = clock > escapeThreshold(set);
        const double heard = clock - skew;
        AskingSide leaving;
        leaving.own = {false, false, false, false, {clock, 0}};
        if (told) {
          leaving.sentSign = {clock, 0};
          leaving.signRecord = 4;
        }
        const AnsweredEnd left = answeredEnd(leaving, {false, heard, taken ? 4u : 3u, 0, 0}, set);
        Departure staying;
        if (told && taken) staying.told = {clock, 0};
        staying.relay = RelayWitness{heard, false, false};
        if (departureEnd(staying, set) == MatchEnd::Escape) {
          EXPECT_EQ(left, AnsweredEnd::GiveUp);
        }
      }
    }
  }
}

// Both sides read the relay's word of when it heard the side that went on the relay's own match clock, against the
// pair's start on it as the relay heard the starts: the same number, whatever the links' delays or the games' load
// (starts further apart than the lag among them), so one end on both sides at every moment around the threshold. The
// side that started later is read ahead of its own clock by its lag. Where the relay said no start at all, each reads
// on its own clock as before (its margin).
TEST(MatchEndRule, BothSidesReadTheRelaysWordOnItsClockAgainstThePairsStart) {
  const MPPuzzles set = threeInThreeMinutes();
  constexpr double kStart = 7.25;  // the leaving side's start on the relay's clock
  const struct {
    const char* what;
    std::optional<double> leaver, stayer;  // the starts the relay heard
    double lead;                           // how far ahead of the leaving side's clock both read its going
  } cases[] = {
      {"the leaver started first", kStart, kStart + 1, 0},
      {"the stayer's start not heard", kStart, std::nullopt, 0},
      {"the leaver started a second later", kStart, kStart - 1, 1},
      {"the leaver asked 2.9 s late", kStart, kStart - 2.9, 2.9},
      {"starts 5 s apart (a loaded game)", kStart, kStart - 5, kMaxStartLag},
  };
  for (const auto& c : cases) {
    for (double clock : {58.9, 59.6, 59.99, 60.01, 60.4}) {
      SCOPED_TRACE(testing::Message() << c.what << ", heard at " << clock);
      // The leaving side's own reading of its going, on its own clock, runs ahead by its slow link (1 s).
      AskingSide leaving;
      leaving.own = {false, false, false, false, {static_cast<float>(clock), 0}};
      RelayReply toLeaver{false, clock + 1, 2, 0, 0};
      toLeaver.ownHeardOnRelay = kStart + clock;
      toLeaver.ownStart = c.leaver;
      toLeaver.partnerStart = c.stayer;
      const AnsweredEnd left = answeredEnd(leaving, toLeaver, set);
      // The staying side's own reading runs behind by the same link.
      AskingSide staying;
      staying.own = {false, false, false, false, {static_cast<float>(clock), 0}};
      RelayReply toStayer{true, 0, 0, clock - 1, 5};
      toStayer.partnerHeardOnRelay = kStart + clock;
      toStayer.ownStart = c.stayer;
      toStayer.partnerStart = c.leaver;
      const MatchEnd stayed = departureEnd(stayingDeparture(staying, toStayer), set);
      const double reading = clock + c.lead;
      const bool due = reading > 60;
      EXPECT_EQ(stayed, due ? MatchEnd::Escape : MatchEnd::Nothing);
      EXPECT_EQ(left, due ? AnsweredEnd::GiveUp : AnsweredEnd::Nothing) << "the loss the other counts, or none";
      EXPECT_NEAR(ownHeardAsJudged(toLeaver), reading, 1e-9) << "the number the judgement used, as its log says";
    }
  }
  // No start from the relay: each on its own clock, a loss nobody wins at worst, never a win nobody loses.
  for (double clock : {58.9, 59.6, 60.4}) {
    SCOPED_TRACE(clock);
    AskingSide leaving;
    leaving.own = {false, false, false, false, {static_cast<float>(clock), 0}};
    RelayReply toLeaver{false, clock + 1, 2, 0, 0};
    toLeaver.ownHeardOnRelay = kStart + clock;
    AskingSide staying;
    staying.own = leaving.own;
    RelayReply toStayer{true, 0, 0, clock - 1, 5};
    toStayer.partnerHeardOnRelay = kStart + clock;
    EXPECT_EQ(departureEnd(stayingDeparture(staying, toStayer), set),
              clock - 1 > 60 ? MatchEnd::Escape : MatchEnd::Nothing);
    EXPECT_EQ(answeredEnd(leaving, toLeaver, set),
              clock + 1 + kEscapeMargin > 60 ? AnsweredEnd::GiveUp : AnsweredEnd::Nothing);
    EXPECT_DOUBLE_EQ(ownHeardAsJudged(toLeaver), clock + 1 + kEscapeMargin);
  }
}

// The reading on the relay's clock rests on the relay's word alone: its heard-at and the pair's start, the earlier of
// the starts it heard, which a side asking late cannot move, and no earlier than an honest lag before the later, which
// a side asking early (at MATCHED) cannot pass. Before, starts further apart than the lag (a loaded game's) or a
// staying side not told both fell back to each side's own clock, and a side asking late within the lag moved its own
// going earlier by as much.
TEST(MatchEndRule, TheReadingOnTheRelaysClockIsAgainstThePairsStart) {
  constexpr double kStart = 7.25;
  const struct {
    const char* name;
    std::optional<double> heard, leaver, stayer;
    std::optional<double> reading;
  } cases[] = {
      {"both starts: the earlier", 70.0, kStart, kStart - 1, 70.0 - kStart + 1},
      {"the leaver asked late within the lag", 70.0, kStart + 2.9, kStart, 70.0 - kStart},
      {"the leaver asked late past the lag", 70.0, kStart + 10, kStart, 70.0 - kStart - 10 + kMaxStartLag},
      {"the stayer asked early", 70.0, kStart, 0.5, 70.0 - kStart + kMaxStartLag},
      {"no stayer's start", 70.0, kStart, std::nullopt, 70.0 - kStart},
      {"no leaver's start", 70.0, std::nullopt, kStart, 70.0 - kStart},
      {"a start at 0: not heard", 70.0, kStart, 0.0, 70.0 - kStart},
      {"no heard-at", std::nullopt, kStart, kStart, std::nullopt},
      {"no start", 70.0, std::nullopt, std::nullopt, std::nullopt},
      {"a start that is no number", 70.0, std::nan(""), kStart, 70.0 - kStart},
  };
  for (const auto& c : cases) {
    const std::optional<double> reading = heardOnRelayClock(c.heard, c.leaver, c.stayer);
    ASSERT_EQ(reading.has_value(), c.reading.has_value()) << c.name;
    if (reading) EXPECT_NEAR(*reading, *c.reading, 1e-9) << c.name;
  }
}

// Without the relay's word a note counts only what cannot favour its holder.
TEST(MatchEndRule, ANoteWithoutTheRelaysWordCountsNothingThatFavoursItsHolder) {
  const MPPuzzles set = threeInThreeMinutes();
  struct Case {
    const char* name;
    Note noted;
    int32_t result;
    OwnPlay own;
    Note counts;
  };
  const Case cases[] = {
      {"a win whose early final nobody answered", Note::Result, kResultWin, {false, true, false, false, {8, 0}},
       Note::Nothing},
      {"a win whose late final nobody answered", Note::Result, kResultWin, {false, true, false, false, {70, 0}},
       Note::GiveUp},
      {"a win answered", Note::Result, kResultWin, {false, true, true, false, {70, 1}}, Note::Result},
      {"a loss", Note::Result, kResultLoss, {false, false, false, true, {30, 0}}, Note::Result},
      {"a draw unanswered", Note::Result, kResultDraw, {false, true, false, true, {100, 1}}, Note::GiveUp},
      {"a give-up", Note::GiveUp, kResultLoss, {false, false, false, false, {61, 0}}, Note::GiveUp},
      {"nothing", Note::Nothing, kResultLoss, {}, Note::Nothing},
  };
  for (const Case& c : cases) EXPECT_EQ(unconfirmedNote(c.noted, c.result, c.own, set), c.counts) << c.name;
}

// Every way a side can go in play, and every part of what it sent that may still have been on its way: the staying
// side's count (on the relay's word, read with the lag of the other's start and the noise of two travels) against
// what the side that went counts, killed (its note) or told by the relay (its judgement of the relay's answer). A
// win for the staying side is always the other's loss and never two winners; the relay's answer makes both agree
// wherever the readings of the clock do (outside the margin of the threshold).
TEST(MatchEndRule, NoDepartureMakesTwoWinnersOrAWinWithoutTheOthersLoss) {
  const MPPuzzles set = threeInThreeMinutes();
  enum Outcome { None, Win, Loss };
  const double clocks[] = {30, 59.4, 59.8, 60.3, 61, 70};
  // The staying side's reading of the leaving side's clock less its true reading: the lag of its start taken in
  // full or in part, or the noise of two travels (within the margin).
  const double readings[] = {0, -0.4, -3, 0.3};
  int agreed = 0, windows = 0;
  for (double clock : clocks)
    for (double reading : readings)
      for (int solve = 0; solve < 2; ++solve)                 // the staying side's solve taken by the leaving side
        for (int signArrived = 0; signArrived < 2; ++signArrived)
          for (int gaveUp = 0; gaveUp < 3; ++gaveUp)          // not, sent and lost, sent and taken
            for (int final = 0; final < 4; ++final)           // none; sent and lost; taken; taken and answered
              for (int staying = 0; staying < 3; ++staying) {  // the staying side's final: none; sent; taken
                if (final > 0 && staying > 0) continue;        // one side finishes first
                if (gaveUp > 0 && (final > 0 || staying == 2)) continue;
                OwnPlay own;
                own.gaveUp = gaveUp > 0;
                own.finalSent = final > 0;
                own.finalAnswered = final == 3;
                own.tookFinal = staying == 2;
                own.tookOthersSolved = staying == 2;
                own.told = {static_cast<float>(clock), solve};
                Departure seen;
                seen.gaveUp = gaveUp == 2;
                seen.finalTaken = final >= 2;
                seen.ownFinalSent = staying > 0;
                // Its sign of life went when its escape came due, and may have been lost with the link.
                if (signArrived && escapeDue(own.told, set)) seen.told = own.told;
                seen.relay = RelayWitness{clock + reading, solve == 1, staying == 2};
                RelayAnswer answer{clock, final >= 2, gaveUp == 2};
                auto leaverOf = [&](Note note) {
                  switch (note) {
                    case Note::Nothing: return None;
                    case Note::GiveUp: return Loss;
                    case Note::Result: return final > 0 ? Win : Loss;
                  }
                  return None;
                };
                Outcome killed = leaverOf(playingNote(own, set));
                Outcome asked = leaverOf(leavingEnd(own, answer, set));
                Outcome stayer = None;
                switch (departureEnd(seen, set)) {
                  case MatchEnd::Nothing: break;
                  case MatchEnd::Escape: stayer = Win; break;
                  case MatchEnd::Result: stayer = final >= 2 ? Loss : Win; break;
                }
                SCOPED_TRACE(::testing::Message()
                             << "clock " << clock << " read " << reading << ", solve " << solve
                             << (signArrived ? ", sign came" : ", sign lost") << ", give-up " << gaveUp << ", final "
                             << final << ", staying's " << staying);
                for (Outcome leaver : {killed, asked}) {
                  EXPECT_FALSE(stayer == Win && leaver != Loss);
                  EXPECT_FALSE(leaver == Win && stayer == Win);
                }
                // On the relay's answer both agree, but in the margin of the threshold (the leaving side's give-up
                // against nothing) and for a give-up of its own that never came (the same).
                bool margin = std::abs(clock - escapeThreshold(set)) < kEscapeMargin + 3;
                if (!margin && gaveUp != 1) {
                  EXPECT_EQ(stayer == Win, asked == Loss);
                  EXPECT_EQ(stayer == Loss, asked == Win);
                  ++agreed;
                }
                if ((stayer == Win) != (killed == Loss) || (stayer == Loss) != (killed == Win)) ++windows;
              }
  EXPECT_GT(agreed, 0);
  EXPECT_GT(windows, 0) << "a killed side's records in transit leave a window";
}

}  // namespace
