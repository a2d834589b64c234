// Every way a side leaves a match in play, at every moment that changes what counts, over fast and slow links: both
// games' records read afterwards. Bob leaves, ann stays; both bet 2 of the 10 hints on their (shared) profile. A game
// killed counts at its next start what its note holds; one whose own link is cut records it at once; one that quits
// (or hides its window) gives the match up. In every row the two agree (a win with a loss and the stake moved once,
// or nothing on both), except in the rows named as the window where a record of the leaving side was on its way when
// it went: there, never two winners, and never a win for ann that bob does not count as his loss.

#include "tests/Classes/Match/MultiplayerGameFixture.h"

namespace {

using namespace match_scene_test;

enum class Leaving { Kill, Crash, Cut, Quit };
enum class Moment {
  At,               // bob's clock at `seconds`, nothing solved
  AfterOwnSolve,    // right after bob's first solve
  AfterOtherSolve,  // right after ann's first solve has reached bob
  AfterOwnFinal,    // right after bob's last solve (his GameSolved)
  AfterOwnAnswer,   // right after the answer to bob's GameSolved came
  AfterOtherFinal,  // right after ann's last solve
};
enum class Count { Nothing, Win, Loss, Draw };

struct DepartureCase {
  const char* name;
  Leaving leaving;
  Moment moment;
  double seconds = 0;
  bool slow = false;    // links of 0.3 s, the relay telling ann 30 s after a kill (else 10 s)
  bool window = false;  // a record of bob's was on its way when he went
  Count ann = Count::Nothing;  // what ann counts
};
void PrintTo(const DepartureCase& c, std::ostream* out) { *out << c.name; }

class MatchDeparturesTest : public MultiplayerGameTest, public ::testing::WithParamInterface<DepartureCase> {
 protected:
  static Count countOf(int32_t played, int32_t wins, int32_t draws) {
    if (played == 0) return Count::Nothing;
    return wins > 0 ? Count::Win : draws > 0 ? Count::Draw : Count::Loss;
  }
  double elapsed(MultiplayerGame* game) { return game->mePuzzles().time - game->remainingTime(); }
  void solveAll(MultiplayerGame* game) {
    while (game->state() == MultiplayerGame::kStatePlaying && !game->meGameSolved()) solve(game, 0);
  }
};

TEST_P(MatchDeparturesTest, BothSidesRecordOneEnd) {
  const DepartureCase& c = GetParam();
  const double delay = c.slow ? 0.3 : 0;
  play(2, 10, delay);
  if (!ann) return;
  const bool killed = c.leaving == Leaving::Kill || c.leaving == Leaving::Crash;
  // A crash loses what bob sends from just before the moment on: it never left his machine.
  auto crashHold = [&] {
    if (c.leaving == Leaving::Crash) linkB->holdSends(true);
  };
  switch (c.moment) {
    case Moment::At:
      run(c.seconds - 1 - elapsed(bob));
      crashHold();
      run(c.seconds - elapsed(bob));
      break;
    case Moment::AfterOwnSolve:
      crashHold();
      solve(bob, 0);
      run(1.0 / 60);
      break;
    case Moment::AfterOtherSolve:
      crashHold();
      solve(ann, 0);
      run(delay + 0.1);
      break;
    case Moment::AfterOwnFinal:
      for (int i = 0; i < 2; ++i) solve(bob, 0);
      crashHold();
      solve(bob, 0);
      break;
    case Moment::AfterOwnAnswer:
      solveAll(bob);
      crashHold();
      for (int frame = 0; frame < 600 && bob->notedEnd() != match_rules::Note::Result && !bob->dialogResult(); ++frame)
        run(1.0 / 60);
      ASSERT_TRUE(bob->notedEnd() == match_rules::Note::Result || bob->dialogResult());
      break;
    case Moment::AfterOtherFinal:
      for (int i = 0; i < 2; ++i) solve(ann, 0);
      run(delay + 0.1);
      crashHold();
      solve(ann, 0);
      break;
  }
  switch (c.leaving) {
    case Leaving::Kill:
    case Leaving::Crash:
      // Bob's game is gone: nothing more of it runs, and ann hears so when the relay notices.
      linkB->holdSends(true);
      bob->removeFromParentAndCleanup(true);
      bob = nullptr;
      run(c.slow ? 30 : 10);
      linkA->injectPeerLeft();
      break;
    case Leaving::Cut:
      linkB->holdSends(true);
      linkB->injectLinkLoss();
      break;
    case Leaving::Quit: managerB->appStop(); break;
  }
  run(3);
  for (int frame = 0; frame < 600 && (ann->state() == MultiplayerGame::kStatePlaying); ++frame) run(1.0 / 60);

  // Ann's record as she has it; bob's as his files have it (a killed game: with what its next start counts).
  Count annCount = countOf(managerA->mePlayed(), managerA->meWin(), managerA->meDraw());
  int32_t bobPlayed = managerB->mePlayed(), bobWins = managerB->meWin(), bobDraws = managerB->meDraw();
  int64_t hints = profile()->hintPoint();
  std::optional<MatchResultSettlement::Noted> noted = MatchResultSettlement::notedFor("bob");
  if (killed && noted && noted->record.played > bobPlayed) {
    bobPlayed = noted->record.played;
    bobWins = noted->record.win;
    bobDraws = noted->record.draw;
    hints += int64_t{noted->hintsAfter} - int64_t{noted->hintsBefore};
  }
  Count bobCount = countOf(bobPlayed, bobWins, bobDraws);
  SCOPED_TRACE(::testing::Message() << "ann " << static_cast<int>(annCount) << ", bob " << static_cast<int>(bobCount)
                                    << ", hints " << hints << ", bob's clock " << elapsed(ann));
  EXPECT_FALSE(annCount == Count::Win && bobCount != Count::Loss) << "a win for ann that bob does not count";
  EXPECT_FALSE(annCount == Count::Win && bobCount == Count::Win) << "two winners";
  bool agree = (annCount == Count::Win && bobCount == Count::Loss) ||
               (annCount == Count::Loss && bobCount == Count::Win) ||
               (annCount == Count::Nothing && bobCount == Count::Nothing) ||
               (annCount == Count::Draw && bobCount == Count::Draw);
  EXPECT_EQ(agree, !c.window) << "the rows of the window are the ones that disagree";
  if (agree) {
    EXPECT_EQ(hints, 10) << "the stake moved once, or not at all";
  }
  EXPECT_EQ(annCount, c.ann);
  if (c.leaving == Leaving::Quit && c.ann == Count::Win) {
    EXPECT_EQ(bobCount, Count::Loss) << "leaving never pays";
  }
}

constexpr Leaving kKinds[] = {Leaving::Kill, Leaving::Crash, Leaving::Cut, Leaving::Quit};
const char* const kKindNames[] = {"Kill", "Crash", "Cut", "Quit"};

std::vector<DepartureCase> departureCases() {
  // Names are made once and live as long as the program.
  static std::vector<std::string> names;
  std::vector<DepartureCase> cases;
  auto add = [&](Leaving kind, Moment moment, double seconds, const std::string& when, bool slow, bool window,
                 Count ann) {
    names.push_back(std::string(kKindNames[static_cast<int>(kind)]) + when + (slow ? "OverSlowLinks" : ""));
    // A quit in play gives the match up, with its Escape: ann wins it, unless the result was hers already.
    if (kind == Leaving::Quit && ann == Count::Nothing) ann = Count::Win;
    cases.push_back({nullptr, kind, moment, seconds, slow, window, ann});
  };
  for (Leaving kind : kKinds) {
    bool crash = kind == Leaving::Crash;
    for (double at : {5.0, 13.0, 30.0, 50.0, 54.5, 56.0, 65.0}) {
      std::string when = "At" + std::to_string(static_cast<int>(at * 10)) + "Tenths";
      add(kind, Moment::At, at, when, false, false, at > 60 ? Count::Win : Count::Nothing);
    }
    add(kind, Moment::AfterOwnSolve, 0, "AfterHisFirstSolve", false, false, Count::Nothing);
    // Crashing as his sign of life goes out: he counts his give-up, she nothing.
    add(kind, Moment::AfterOtherSolve, 0, "AfterHerFirstSolve", false, crash, crash ? Count::Nothing : Count::Win);
    // Crashing as his GameSolved goes out: he counts his win, she nothing.
    // Once his set is solved a quit gives up nothing: his GameSolved judges the match.
    add(kind, Moment::AfterOwnFinal, 0, "RightAfterHisFinalSolve", false, crash, crash ? Count::Nothing : Count::Loss);
    add(kind, Moment::AfterOwnAnswer, 0, "RightAfterTheAnswer", false, false, Count::Loss);
    add(kind, Moment::AfterOtherFinal, 0, "RightAfterHerFinalSolve", false, false, Count::Win);
  }
  for (Leaving kind : {Leaving::Kill, Leaving::Cut}) {
    add(kind, Moment::At, 13, "At130Tenths", true, false, Count::Nothing);
    add(kind, Moment::At, 65, "At650Tenths", true, false, Count::Win);
    add(kind, Moment::AfterOtherSolve, 0, "AfterHerFirstSolve", true, false, Count::Win);
    add(kind, Moment::AfterOwnFinal, 0, "RightAfterHisFinalSolve", true, false, Count::Loss);
    add(kind, Moment::AfterOwnAnswer, 0, "RightAfterTheAnswer", true, false, Count::Loss);
  }
  for (size_t i = 0; i < cases.size(); ++i) cases[i].name = names[i].c_str();
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Departures, MatchDeparturesTest, ::testing::ValuesIn(departureCases()),
                         [](const ::testing::TestParamInfo<DepartureCase>& info) { return info.param.name; });

}  // namespace
