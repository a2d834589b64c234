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

class DepartureFixture : public MultiplayerGameTest {
 protected:
  static Count countOf(int32_t played, int32_t wins, int32_t draws) {
    if (played == 0) return Count::Nothing;
    return wins > 0 ? Count::Win : draws > 0 ? Count::Draw : Count::Loss;
  }
  double elapsed(MultiplayerGame* game) { return game->mePuzzles().time - game->remainingTime(); }
  void solveAll(MultiplayerGame* game) {
    while (game->state() == MultiplayerGame::kStatePlaying && !game->meGameSolved()) solve(game, 0);
  }
  // Until both have decided (the relay asked and answered).
  void settle() {
    run(3);
    for (int frame = 0; frame < 600 && (ann && ann->state() == MultiplayerGame::kStatePlaying); ++frame)
      run(1.0 / 60);
    run(2);
  }
  // Ann's record as she has it, bob's as his files have it (a killed game: with what its next start counts): they
  // agree (a win with a loss and the stake moved once, or nothing on both), but in the rows of the window (never two
  // winners there, nor a win for ann that bob does not count as his loss); ann counts `ann`.
  void expectOneEnd(bool killed, bool window, Count expected) {
    int64_t hints = profile()->hintPoint();
    if (killed) {
      // Bob's next start asks the relay about the match his note holds a question of (his manager stands for the
      // restarted game's: the files are the same), and counts what it says on his hints as they were (the one
      // profile holds ann's gain already).
      const int64_t annGain = hints - 10;
      profile()->setHintPoint(10);
      MatchResultSettlement::askQuestion(*managerB, nullptr);
      run(1);
      EXPECT_FALSE(MatchResultSettlement::questionFor("bob")) << "the question is answered";
      // A note without a question counts as it is.
      MatchResultSettlement::recoverPending(*managerB, profile());
      hints = profile()->hintPoint() + annGain;
      profile()->setHintPoint(static_cast<uint32_t>(hints));
    }
    annCount = countOf(managerA->mePlayed(), managerA->meWin(), managerA->meDraw());
    int32_t bobPlayed = managerB->mePlayed(), bobWins = managerB->meWin(), bobDraws = managerB->meDraw();
    bobCount = countOf(bobPlayed, bobWins, bobDraws);
    SCOPED_TRACE(::testing::Message() << "ann " << static_cast<int>(annCount) << ", bob "
                                      << static_cast<int>(bobCount) << ", hints " << hints);
    EXPECT_FALSE(annCount == Count::Win && bobCount != Count::Loss) << "a win for ann that bob does not count";
    EXPECT_FALSE(annCount == Count::Win && bobCount == Count::Win) << "two winners";
    EXPECT_FALSE(bobCount == Count::Win && annCount != Count::Loss) << "a win for bob that ann does not count";
    bool agree = (annCount == Count::Win && bobCount == Count::Loss) ||
                 (annCount == Count::Loss && bobCount == Count::Win) ||
                 (annCount == Count::Nothing && bobCount == Count::Nothing) ||
                 (annCount == Count::Draw && bobCount == Count::Draw);
    EXPECT_EQ(agree, !window) << "the rows of the window are the ones that disagree";
    if (agree) {
      EXPECT_EQ(hints, 10) << "the stake moved once, or not at all";
    }
    EXPECT_EQ(annCount, expected);
    // Each side is told what it counted: one that counted nothing is never told a loss or a win.
    for (auto [screens, count] : {std::pair{&screensA, annCount}, std::pair{&screensB, bobCount}}) {
      const bool toldACount = std::any_of(screens->calls.begin(), screens->calls.end(), [](const std::string& call) {
        return call == "alert mp_lose" || call == "alert mp_win" || call == "alert mp_draw";
      });
      EXPECT_FALSE(count == Count::Nothing && toldACount) << (screens == &screensA ? "ann" : "bob");
    }
    // Bob, still there, who lost with no result to show (his give-up), is told so.
    if (!killed && bobCount == Count::Loss && !(bob && settlement(bob))) {
      EXPECT_TRUE(!screensB.calls.empty() && screensB.calls.back() == "alert mp_lose")
          << ::testing::PrintToString(screensB.calls);
    }
  }
  Count annCount = Count::Nothing, bobCount = Count::Nothing;
};

class MatchDeparturesTest : public DepartureFixture, public ::testing::WithParamInterface<DepartureCase> {};

TEST_P(MatchDeparturesTest, BothSidesRecordOneEnd) {
  const DepartureCase& c = GetParam();
  const double delay = c.slow ? 0.3 : 0;
  play(2, 10, delay);
  if (!ann) return;
  const bool killed = c.leaving == Leaving::Kill || c.leaving == Leaving::Crash;
  // A crash loses what bob sends from just before the moment on: it never left his machine.
  // The relay took none of it: what it saw is what came before the hold.
  std::optional<os::MatchSideFacts> crashSeen;
  auto crashHold = [&] {
    if (c.leaving != Leaving::Crash) return;
    linkB->holdSends(true);
    crashSeen = os::MatchSideFacts{os::MatchDepartureWay::Silent, 0, 0, managerB->recordsSent(), 0, 0, {}};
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
      sendWhatWaited();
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
      // Bob's game is gone: nothing more of it runs or is heard. The relay tells ann what it saw (its last hearing of
      // him, what his link acknowledged), here at once, as its watch would after its time-out with the same facts.
      linkB->holdSends(true);
      bob->removeFromParentAndCleanup(true);
      bob = nullptr;
      // Ann's records up to now reached his link (links without delay here).
      if (crashSeen) crashSeen->handed = crashSeen->acknowledged = managerA->recordsSent();
      linkB->injectLinkLoss(crashSeen);
      run(c.slow ? 30 : 10);
      break;
    case Leaving::Cut:
      linkB->holdSends(true);
      linkB->injectLinkLoss();
      break;
    case Leaving::Quit: managerB->appStop(); break;
  }
  settle();
  expectOneEnd(killed, c.window, c.ann);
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
    // His link acknowledged her solve: she counts his escape, whether or not his sign of life came.
    add(kind, Moment::AfterOtherSolve, 0, "AfterHerFirstSolve", false, false, Count::Win);
    // Crashing as his GameSolved goes out: his next start asks the relay, which never took it: nothing on both.
    // Once his set is solved a quit gives up nothing: his GameSolved judges the match.
    add(kind, Moment::AfterOwnFinal, 0, "RightAfterHisFinalSolve", false, false, crash ? Count::Nothing : Count::Loss);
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

// A game killed in play after the other side's first solve: its note holds its give-up, and at the next start the
// relay says the other side stayed, so this side's leaving counts, as the other side counted it. The player is told
// that leaving counted as a loss and what it cost, not that a connection was lost.
TEST_F(DepartureFixture, AGameKilledInPlayIsToldAtItsNextStartThatLeavingCountedAsALoss) {
  fs::create_directories(bundleFile("en.lproj"));
  fs::copy_file(std::string(VARDLE_BUNDLE_DIR) + "/en.lproj/Localizable.strings",
                bundleFile("en.lproj/Localizable.strings"), fs::copy_options::overwrite_existing);
  AppGlobals::sharedAppGlobals()->setCurrentLanguage(0);
  play(2, 10);
  if (!ann) return;
  solve(ann, 0);
  run(0.1);
  // Bob's game is killed: nothing of it runs or is heard any more.
  linkB->holdSends(true);
  linkB->setDelegate(nullptr);
  bob->removeFromParentAndCleanup(true);
  bob = nullptr;
  linkB->injectLinkLoss();
  run(10);
  settle();
  ASSERT_EQ(managerA->meWin(), 1) << "ann counts bob's departure";
  ASSERT_TRUE(MatchResultSettlement::questionFor("bob"));
  // Bob's next start signs him in again (his manager stands for the restarted game's: the files are the same), and
  // the relay is asked about his match.
  linkB->holdSends(false);
  linkB->setDelegate(managerB);
  services.alerts.clear();
  signInAndWait(managerB, "bob");
  for (int frame = 0; frame < 600 && services.alerts.empty(); ++frame) run(1.0 / 60);
  EXPECT_FALSE(MatchResultSettlement::questionFor("bob")) << "the question is answered";
  EXPECT_EQ(managerB->mePlayed(), 1);
  // His game went, which the start cannot tell from a crash: told as the game's closing, never as his leaving.
  EXPECT_EQ(services.alerts,
            std::vector<std::string>{"You Lose|The game closed late in your last match: the match server saw you go "
                                     "when your opponent could count it as their win, so it counts as your loss.\n"
                                     "Hints lost: 2|OK"});
}

// What a match settled at a start (or once the link is back) counted is told with why, and the hints it moved; a draw
// says that nobody lost the stake; one that counted nothing says so, and why. The start's own settling (a match
// decided before the game closed) says so.
TEST_F(DepartureFixture, ASettledMatchIsToldWhatItCountedAndWhy) {
  fs::create_directories(bundleFile("en.lproj"));
  fs::copy_file(std::string(VARDLE_BUNDLE_DIR) + "/en.lproj/Localizable.strings",
                bundleFile("en.lproj/Localizable.strings"), fs::copy_options::overwrite_existing);
  AppGlobals::sharedAppGlobals()->setCurrentLanguage(0);
  using Counted = MatchResultSettlement::Counted;
  using Why = MatchResultSettlement::Why;
  using End = match_rules::AnsweredEnd;
  const struct Case {
    const char* name;
    MatchResultSettlement::Told told;
    bool linkWent;
    const char* alert;  // nothing told: ""
  } cases[] = {
      {"decided before the game closed: a win", {Counted::Win, Why::Saved, End::Result, 0}, false,
       "You Win!|Your last match was decided before the game closed, and its result is kept.|OK"},
      {"decided before the game closed: a draw", {Counted::Draw, Why::Saved, End::Result, 0}, false,
       "Draw!|Your last match was decided before the game closed, and its result is kept.\nIn a draw nobody loses the "
       "hints at stake.|OK"},
      {"the relay saw the opponent go", {Counted::Win, Why::RelayWord, End::Escape, 2}, false,
       "You Win!|The match server saw your opponent leave your last match, so it counts as your win.\nHints won: "
       "2|OK"},
      {"the relay's word of a result, a loss", {Counted::Loss, Why::RelayWord, End::Result, -2}, false,
       "You Lose|The match server confirmed that your last match was decided before your connection was lost, so its "
       "result counts.\nHints lost: 2|OK"},
      {"its game closed, killed or crashed in play", {Counted::Left, Why::RelayWord, End::GiveUp, -2}, false,
       "You Lose|The game closed late in your last match: the match server saw you go when your opponent could "
       "count it as their win, so it counts as your loss.\nHints lost: 2|OK"},
      {"its own link went late", {Counted::Left, Why::RelayWord, End::GiveUp, -2}, true,
       "You Lose|Your connection was lost late in your last match: the match server saw you go when your opponent "
       "could count it as their win, so it counts as your loss.\nHints lost: 2|OK"},
      {"no word from the relay", {Counted::Left, Why::NoWord, End::GiveUp, -1}, true,
       "You Lose|The match server could not tell how your last match ended, so it counts as it stood when your "
       "connection was lost.\nHints lost: 1|OK"},
      {"nothing counted on the relay's word: too early", {Counted::Nothing, Why::RelayWord, End::Nothing, 0}, true,
       "No Result|Your last match ended too early to count: it counts for neither player, and no hints move.|OK"},
      {"the relay stopped answering in play (stopped, or started again on its record)",
       {Counted::Nothing, Why::RelayAway, End::Nothing, 0}, true,
       "No Result|The match server stopped answering while your last match was in play, so the match ended for both "
       "players: it counts for neither player, and no hints move.|OK"},
      {"judged as nothing before the game closed: either", {Counted::Nothing, Why::Saved, End::Nothing, 0}, false,
       "No Result|Your last match ended too early to count, or the match server had restarted and no longer knew it: "
       "it counts for neither player, and no hints move.|OK"},
      {"nothing counted without the relay's word", {Counted::Nothing, Why::NoWord, End::Nothing, 0}, true,
       "No Result|The match server could not tell how your last match ended, and as it stood when your connection "
       "was lost it ended too early to count: it counts for neither player, and no hints move.|OK"},
      {"no match settled (its question waits)", {}, true, ""},
      {"the start found no match to finish", {Counted::Nothing, Why::Saved, std::nullopt, 0}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services.alerts.clear();
    MatchManager::tellSettledEnd(c.told, c.linkWent);
    EXPECT_EQ(services.alerts, *c.alert ? std::vector<std::string>{c.alert} : std::vector<std::string>{});
  }
}

// The stayer's judgement of an escape is written before anything is shown, in the question first: bob, past his share
// (his note his give-up, with its question), hears that ann went past hers. His game is killed at a write of that
// judgement (the step's hook ends his run there); his next starts find the relay silent, and count the escape he
// judged, never his give-up noted in play.
class StayerKilledInItsJudgement : public DepartureFixture,
                                   public ::testing::WithParamInterface<MatchResultSettlement::Step> {
 protected:
  struct Killed {};
  void TearDown() override {
    MatchResultSettlement::setStepHook(nullptr);
    DepartureFixture::TearDown();
  }
};

TEST_P(StayerKilledInItsJudgement, CountsTheEscapeItJudged) {
  const MatchResultSettlement::Step kill = GetParam();
  play(2, 10);
  if (!ann) return;
  run(65 - elapsed(bob));
  ASSERT_EQ(bob->notedEnd(), match_rules::Note::GiveUp);
  ASSERT_TRUE(MatchResultSettlement::questionFor("bob"));
  // Ann's game goes: nothing of it runs or is heard any more, and the relay tells bob.
  linkA->holdSends(true);
  linkA->setDelegate(nullptr);
  ann->removeFromParentAndCleanup(true);
  ann = nullptr;
  bool killed = false;
  MatchResultSettlement::setStepHook([&](MatchResultSettlement::Step at) {
    if (at != kill || killed) return;
    killed = true;
    throw Killed{};
  });
  linkA->injectLinkLoss();
  try {
    run(2);
  } catch (const Killed&) {
  }
  MatchResultSettlement::setStepHook(nullptr);
  ASSERT_TRUE(killed) << "his judgement made that write";
  // Bob's game is gone with it.
  linkB->holdSends(true);
  linkB->setDelegate(nullptr);
  bob->removeFromParentAndCleanup(true);
  bob = nullptr;
  ASSERT_EQ(managerB->mePlayed(), 0) << "nothing recorded before the kill but the files";
  // His next starts: the relay gives no answer (his manager stands for the restarted game's: the files are the same).
  linkB->setDelegate(managerB);
  linkB->answerAsksWith(os::MatchStatus::Outcome::NoAnswer);
  MatchResultSettlement::recoverPending(*managerB, profile());
  for (uint32_t start = 0; start < MatchResultSettlement::kMaxQuestionAsks; ++start) {
    MatchResultSettlement::askQuestion(*managerB, nullptr);
    run(os::kMatchAskSeconds + 1);
  }
  MatchResultSettlement::recoverPending(*managerB, profile());
  EXPECT_FALSE(MatchResultSettlement::questionFor("bob"));
  EXPECT_EQ(managerB->mePlayed(), 1);
  EXPECT_EQ(managerB->meWin(), 1) << "the escape he judged, not his give-up";
}

std::string stepName(const ::testing::TestParamInfo<MatchResultSettlement::Step>& info) {
  using Step = MatchResultSettlement::Step;
  return info.param == Step::QuestionJudged ? "QuestionJudged"
         : info.param == Step::NoteWritten  ? "NoteWritten"
                                            : "QuestionDropped";
}
INSTANTIATE_TEST_SUITE_P(Steps, StayerKilledInItsJudgement,
                         ::testing::Values(MatchResultSettlement::Step::QuestionJudged,
                                           MatchResultSettlement::Step::NoteWritten,
                                           MatchResultSettlement::Step::QuestionDropped),
                         stepName);

// The shapes of a match whose relay goes, whose side's own link dies unseen, whose leaver is a modified game that
// sends nothing (no sign of life, no answer), or whose winner goes right after its last solve. Bob is the one that
// goes, or the modified game; ann is honest.
struct ShapeCase {
  const char* name;
  std::function<void(DepartureFixture&)> play;  // plays the match and makes the departure
  bool killed = false;                          // bob's game is gone: his files count
  bool window = false;
  Count ann = Count::Nothing;
};
void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }
class MatchShapesTest : public DepartureFixture, public ::testing::WithParamInterface<ShapeCase> {
 public:
  using DepartureFixture::elapsed;
  using DepartureFixture::run;
  using DepartureFixture::solve;
  using DepartureFixture::solveTogether;
  MultiplayerGame* annGame() const { return ann; }
  MultiplayerGame*& bobGame() { return bob; }
  os::LoopbackMatchService& link(bool anns) { return anns ? *linkA : *linkB; }
  NoteWatchingLink& watch(bool anns) { return anns ? *watchA : *watchB; }
  MatchManager& manager(bool anns) { return anns ? *managerA : *managerB; }
  // The date set forward or back (seconds), as a hand or a time service does between a game's end and its next start.
  void stepTheDate(double seconds) { date.moved += seconds; }
  // Bob's game goes: nothing more of it runs, and the relay hears nothing of him from now on.
  void killBob() {
    linkB->holdSends(true);
    bob->removeFromParentAndCleanup(true);
    bob = nullptr;
    linkB->injectLinkLoss();
  }
};

TEST_P(MatchShapesTest, BothSidesRecordOneEnd) {
  const ShapeCase& c = GetParam();
  watchLinks = true;
  play(2, 10);
  if (!ann) return;
  c.play(*this);
  settle();
  expectOneEnd(c.killed, c.window, c.ann);
}

MatchShapesTest& shape(DepartureFixture& f) { return static_cast<MatchShapesTest&>(f); }

// The relay goes 8 s after both sides' second solves and comes back knowing nothing of the match.
void relayGoes(DepartureFixture& f, std::optional<os::MatchStatus::Outcome> answer) {
  MatchShapesTest& t = shape(f);
  for (int i = 0; i < 2; ++i) t.solveTogether(0);
  t.run(8);
  for (bool anns : {true, false}) {
    t.watch(anns).relayGone = true;
    t.link(anns).answerAsksWith(answer);
  }
  t.link(true).injectLinkLoss();
}

// A modified game on bob's side sends nothing from the start of play: no sign of life, no answer.
void bobSendsNothing(DepartureFixture& f) { shape(f).link(false).holdSends(true); }

// A modified game on bob's side sends `packets` records of 1,020 bytes at once (each of 51 move counts), more than
// the relay queues for a reader: the relay passes on what fits the sender's allowance and cuts the sender, never
// the reader; its word to ann says how bob went.
void bobBursts(DepartureFixture& f, int packets) {
  MatchShapesTest& t = shape(f);
  const uint8_t moves[8] = {0, 0, 0, 0, 7, 0, 0, 0};
  std::vector<uint8_t> packet;
  for (int i = 0; i < 51; ++i) {
    std::vector<uint8_t> record = framePeerRecord(kPackagePuzzleMoveCount, moves, sizeof moves);
    packet.insert(packet.end(), record.begin(), record.end());
  }
  ASSERT_EQ(packet.size(), 1020u);
  for (int i = 0; i < packets; ++i) ASSERT_TRUE(t.link(false).send(packet.data(), packet.size()));
  // What the relay saw of bob up to the cut: his link heard just now, the records it took and handed him.
  std::optional<os::MatchStatus> seen;
  t.link(false).askMatch(t.manager(false).matchId(), [&](const os::MatchStatus& status) { seen = status; });
  t.run(1.0 / 60);
  ASSERT_TRUE(seen && seen->outcome == os::MatchStatus::Outcome::InPlay);
  os::MatchSideFacts cut = seen->mine;
  cut.way = os::MatchDepartureWay::Cut;
  cut.heardMs = 0;
  cut.reason = "over its allowance";
  t.link(false).injectLinkLoss(cut);
}

// Bob's link is cut both ways from now on, unseen: nothing of his reaches the relay, nothing reaches him, and his
// game finds its link gone when the relay's word of ann's going would have come.
void cutBob(DepartureFixture& f) {
  MatchShapesTest& t = shape(f);
  t.link(false).holdSends(true);
  t.watch(false).deaf = true;
}

// Bob wins: he sees ann's first solve (fast), or plays past his share of the time (slow), then solves his last
// puzzle; right after it his link is cut, or his game killed. Ann takes his final, shows and records her result and
// ends the match first (back to the lobby); bob's game, cut, gets no answer in play and holds its note. His next
// start asks the relay, which still keeps the match: ann went first, having taken his final.
void winnerGoesAfterItsFinal(DepartureFixture& f, bool killed, bool slow) {
  MatchShapesTest& t = shape(f);
  if (slow) {
    for (int i = 0; i < 2; ++i) t.solve(t.bobGame(), 0);
    t.run(65 - t.elapsed(t.bobGame()));
  } else {
    t.solve(t.annGame(), 0);
    t.run(0.2);
    for (int i = 0; i < 2; ++i) t.solve(t.bobGame(), 0);
  }
  t.solve(t.bobGame(), 0);
  cutBob(f);
  t.link(false).answerAsksWith(os::MatchStatus::Outcome::NoAnswer);
  if (killed) {
    t.bobGame()->removeFromParentAndCleanup(true);
    t.bobGame() = nullptr;
  }
  t.run(1);
  ASSERT_NE(t.annGame()->dialogResult(), nullptr) << "ann took his final";
  t.manager(true).disconnect();
  t.run(os::kMatchAskSeconds + 2);
  ASSERT_TRUE(MatchResultSettlement::questionFor("bob"));
  t.link(false).answerAsksWith(std::nullopt);
}

// Bob's link is cut unseen 70 s into play; ann quits 2 s later (the relay hears her go first, her Escape taken). Bob's
// game finds its link gone and asks the relay: answered in play (the link back), or not (held, and asked again at
// his next start).
void otherQuitsWhileTheLinkIsCut(DepartureFixture& f, bool answeredInPlay) {
  MatchShapesTest& t = shape(f);
  t.run(70 - t.elapsed(t.bobGame()));
  cutBob(f);
  if (!answeredInPlay) t.link(false).answerAsksWith(os::MatchStatus::Outcome::NoAnswer);
  t.run(2);
  t.manager(true).appStop();
  t.run(os::kMatchAskSeconds + 2);
  if (answeredInPlay) return;
  ASSERT_TRUE(MatchResultSettlement::questionFor("bob"));
  EXPECT_TRUE(MatchResultSettlement::questionFor("bob")->held);
  t.link(false).answerAsksWith(std::nullopt);
}

// Bob wins fast (nothing of ann's solved, well before his share of the time): his link is cut before his final goes,
// which goes into the dead link, his note holding his result. The relay tells ann he was last heard early: she
// counts nothing. His game gets no answer in play; `restarts` says what his next starts hear.
void finalIntoADeadLink(DepartureFixture& f, std::optional<os::MatchStatus::Outcome> restarts) {
  MatchShapesTest& t = shape(f);
  for (int i = 0; i < 2; ++i) t.solve(t.bobGame(), 0);
  t.link(false).holdSends(true);
  t.link(false).answerAsksWith(os::MatchStatus::Outcome::NoAnswer);
  t.solve(t.bobGame(), 0);
  ASSERT_EQ(t.bobGame()->notedEnd(), match_rules::Note::Result);
  t.link(false).injectLinkLoss();
  t.run(os::kMatchAskSeconds + 2);
  ASSERT_TRUE(MatchResultSettlement::questionFor("bob"));
  if (restarts) return t.link(false).answerAsksWith(restarts);
  // Three starts with no answer: the last counts without the relay's word.
  for (uint32_t start = 0; start < MatchResultSettlement::kMaxQuestionAsks; ++start) {
    MatchResultSettlement::askQuestion(t.manager(false), nullptr);
    t.run(os::kMatchAskSeconds + 1);
  }
  EXPECT_FALSE(MatchResultSettlement::questionFor("bob"));
}

// Bob's link is cut both ways `at` seconds into play, unseen: his game plays on (its note turning into his give-up as
// his share of the time passes, at 59.5 s) until it finds its link gone 10 s later, as the relay does (it tells ann it
// last heard him 10 s before). When bob asks, the relay no longer keeps the match: in play (`inPlay`), or at his next
// start, his game having had no answer in play.
void cutUnseenThenForgotten(DepartureFixture& f, double at, bool inPlay) {
  MatchShapesTest& t = shape(f);
  t.run(at - t.elapsed(t.bobGame()));
  cutBob(f);
  t.link(true).holdSends(true);
  t.link(false).answerAsksWith(inPlay ? os::MatchStatus::Outcome::Forgotten : os::MatchStatus::Outcome::NoAnswer);
  t.run(10);
  ASSERT_EQ(t.bobGame()->notedEnd(), match_rules::Note::GiveUp) << "his note turned as his share passed";
  os::MatchSideFacts silent;
  silent.way = os::MatchDepartureWay::Silent;
  silent.heardMs = 10000;
  t.link(false).injectLinkLoss(silent);
  t.run(os::kMatchAskSeconds + 2);
  if (inPlay) return;
  ASSERT_TRUE(MatchResultSettlement::questionFor("bob"));
  EXPECT_TRUE(MatchResultSettlement::questionFor("bob")->held);
  t.link(false).answerAsksWith(os::MatchStatus::Outcome::Forgotten);
}

const ShapeCase kShapes[] = {
    {"RelayKilledAfterBothSecondSolvesAndRestarted",
     [](DepartureFixture& f) { relayGoes(f, os::MatchStatus::Outcome::RelayEnded); }, false, false, Count::Nothing},
    {"OwnLinkDeadUnseenFrom56Seconds",
     [](DepartureFixture& f) {
       MatchShapesTest& t = shape(f);
       t.run(56 - t.elapsed(t.bobGame()));
       // Nothing passes either way from here; bob's game finds its link gone 10 s later, as the relay does.
       t.link(false).holdSends(true);
       t.link(true).holdSends(true);
       t.run(10);
       os::MatchSideFacts silent;
       silent.way = os::MatchDepartureWay::Silent;
       silent.heardMs = 10000;
       t.link(false).injectLinkLoss(silent);
     },
     false, false, Count::Nothing},
    {"NoSignOfLifeLeaving70SecondsInTwoSolvesBehind",
     [](DepartureFixture& f) {
       MatchShapesTest& t = shape(f);
       bobSendsNothing(f);
       for (int i = 0; i < 2; ++i) t.solve(t.annGame(), 0);
       t.run(70 - t.elapsed(t.annGame()));
       t.link(false).injectLinkLoss();
     },
     false, false, Count::Win},
    {"NoSignOfLifeLeaving120SecondsInTwoSolvesBehind",
     [](DepartureFixture& f) {
       MatchShapesTest& t = shape(f);
       bobSendsNothing(f);
       for (int i = 0; i < 2; ++i) t.solve(t.annGame(), 0);
       t.run(120 - t.elapsed(t.annGame()));
       t.link(false).injectLinkLoss();
     },
     false, false, Count::Win},
    {"NoAnswerLeavingHalfASecondAfterTheHonestFinal",
     [](DepartureFixture& f) {
       MatchShapesTest& t = shape(f);
       bobSendsNothing(f);
       for (int i = 0; i < 3; ++i) t.solve(t.annGame(), 0);
       t.run(0.5);
       t.link(false).injectLinkLoss();
     },
     false, false, Count::Win},
    {"TheWinnersLinkCutRightAfterItsLastSolve",
     [](DepartureFixture& f) {
       MatchShapesTest& t = shape(f);
       t.solve(t.annGame(), 0);
       t.run(0.2);
       for (int i = 0; i < 3; ++i) t.solve(t.bobGame(), 0);
       // Before the answer to his GameSolved comes back.
       t.link(false).injectLinkLoss();
     },
     false, false, Count::Loss},
    // Bob's own link goes past his share of the time and his game stays away from the relay (no answer in play)
    // until the relay has forgotten the match; ann was told he went and counts the escape. His next start hears that
    // the relay made the match and forgot it: his give-up counts as noted.
    {"OwnLinkGoneAndKeptAwayUntilTheRelayForgotTheMatch",
     [](DepartureFixture& f) {
       MatchShapesTest& t = shape(f);
       t.run(65 - t.elapsed(t.bobGame()));
       t.link(false).answerAsksWith(os::MatchStatus::Outcome::NoAnswer);
       t.link(false).holdSends(true);
       t.link(false).injectLinkLoss();
       t.run(os::kMatchAskSeconds + 2);
       ASSERT_TRUE(MatchResultSettlement::questionFor("bob"));
       EXPECT_TRUE(MatchResultSettlement::questionFor("bob")->held);
       t.link(false).answerAsksWith(os::MatchStatus::Outcome::Forgotten);
     },
     true, false, Count::Win},
    // The same, the relay answering at once that it no longer keeps the match (a busy relay keeps a bounded number).
    {"OwnLinkGoneAndTheRelayForgotTheMatchAlready",
     [](DepartureFixture& f) {
       MatchShapesTest& t = shape(f);
       t.run(65 - t.elapsed(t.bobGame()));
       t.link(false).answerAsksWith(os::MatchStatus::Outcome::Forgotten);
       t.link(false).holdSends(true);
       t.link(false).injectLinkLoss();
     },
     false, false, Count::Win},
    {"ABurstPastTheReadersQueue65SecondsInTwoSolvesBehind",
     [](DepartureFixture& f) {
       MatchShapesTest& t = shape(f);
       for (int i = 0; i < 2; ++i) t.solve(t.annGame(), 0);
       t.run(65 - t.elapsed(t.bobGame()));
       bobBursts(f, 30);
     },
     false, false, Count::Win},
    {"ABurstPastTheReadersQueue13SecondsInNothingSolved",
     [](DepartureFixture& f) {
       MatchShapesTest& t = shape(f);
       t.run(13 - t.elapsed(t.bobGame()));
       bobBursts(f, 30);
     },
     false, false, Count::Nothing},
    {"TheWinnersLinkCutRightAfterItsLastSolveAndTheOtherEndsFirst",
     [](DepartureFixture& f) { winnerGoesAfterItsFinal(f, false, false); }, true, false, Count::Loss},
    {"TheWinnersLinkCutRightAfterItsLastSolveAtASlowPaceAndTheOtherEndsFirst",
     [](DepartureFixture& f) { winnerGoesAfterItsFinal(f, false, true); }, true, false, Count::Loss},
    {"TheWinnerKilledRightAfterItsLastSolveAndTheOtherEndsFirst",
     [](DepartureFixture& f) { winnerGoesAfterItsFinal(f, true, false); }, true, false, Count::Loss},
    {"TheWinnerKilledRightAfterItsLastSolveAtASlowPaceAndTheOtherEndsFirst",
     [](DepartureFixture& f) { winnerGoesAfterItsFinal(f, true, true); }, true, false, Count::Loss},
    // Ann quits: she pays, and bob, who stayed, wins by her escape however the relay's word reaches him.
    {"TheOtherQuitsWhileThisSidesLinkIsCutAnsweredInPlay",
     [](DepartureFixture& f) { otherQuitsWhileTheLinkIsCut(f, true); }, false, false, Count::Loss},
    {"TheOtherQuitsWhileThisSidesLinkIsCutAnsweredAtTheNextStart",
     [](DepartureFixture& f) { otherQuitsWhileTheLinkIsCut(f, false); }, true, false, Count::Loss},
    // Ann quits 70 s into play; bob's game judges her escape, and his player quits before his result shows: the
    // match is over, and his quit gives nothing up. His note holds his win as the quit goes (a game that ends there
    // counts it at its next start); one that goes on shows and records it.
    {"AQuitRightAfterJudgingTheOthersEscape",
     [](DepartureFixture& f) {
       MatchShapesTest& t = shape(f);
       t.run(70 - t.elapsed(t.bobGame()));
       t.manager(true).appStop();
       for (int round = 0; round < 100 && t.bobGame()->notedEnd() != match_rules::Note::Result; ++round)
         os::MainQueue::shared().runPending();
       ASSERT_EQ(t.bobGame()->notedEnd(), match_rules::Note::Result) << "bob judged her escape";
       ASSERT_EQ(t.bobGame()->state(), MultiplayerGame::kStatePlaying) << "his result not shown yet";
       t.manager(false).appStop();
       std::optional<MatchResultSettlement::Noted> noted = MatchResultSettlement::notedFor("bob");
       ASSERT_TRUE(noted);
       EXPECT_EQ(noted->record.win, 1);
       EXPECT_FALSE(MatchResultSettlement::questionFor("bob")) << "nothing is left to ask the relay";
     },
     false, false, Count::Loss},
    // A modified game on bob's side sends nothing from the start, and stays linked. Ann solves her set and waits for
    // his answer; none comes, and she asks the relay: the match is in play, and his link acknowledged her final, so
    // her result counts (he has shown his loss).
    {"NoAnswerToTheFinalOverALinkThatLives",
     [](DepartureFixture& f) {
       MatchShapesTest& t = shape(f);
       bobSendsNothing(f);
       for (int i = 0; i < 3; ++i) t.solve(t.annGame(), 0);
       t.run(MultiplayerGame::kWaitSeconds + MultiplayerGame::kAskInPlaySeconds + 2);
     },
     false, false, Count::Win},
    {"AFinalIntoADeadLinkWithNoAnswerAfterThreeStarts",
     [](DepartureFixture& f) { finalIntoADeadLink(f, std::nullopt); }, true, false, Count::Nothing},
    {"AFinalIntoADeadLinkForgottenAfterAFlood",
     [](DepartureFixture& f) { finalIntoADeadLink(f, os::MatchStatus::Outcome::Forgotten); }, true, false,
     Count::Nothing},
    // Bob's own link goes past his share of the time, with no answer in play: ann counts his escape, he holds his
    // give-up. He starts again against another relay, which knows nothing of the match: its word is no answer, and
    // the note counts after the last start allowed to ask.
    {"AHeldQuestionAskedOfAnotherRelay",
     [](DepartureFixture& f) {
       MatchShapesTest& t = shape(f);
       t.run(65 - t.elapsed(t.bobGame()));
       t.link(false).answerAsksWith(os::MatchStatus::Outcome::NoAnswer);
       t.link(false).holdSends(true);
       t.link(false).injectLinkLoss();
       t.run(os::kMatchAskSeconds + 2);
       ASSERT_TRUE(MatchResultSettlement::questionFor("bob"));
       EXPECT_EQ(MatchResultSettlement::questionFor("bob")->relay, t.manager(false).relayAddress());
       t.manager(false).setRelayAddress("198.51.100.7:7790");
       t.link(false).answerAsksWith(os::MatchStatus::Outcome::Unknown);
       // The starts before the last allowed to ask (expectOneEnd makes that one).
       for (uint32_t start = 0; start + 1 < MatchResultSettlement::kMaxQuestionAsks; ++start) {
         MatchResultSettlement::askQuestion(t.manager(false), nullptr);
         t.run(1);
       }
       ASSERT_TRUE(MatchResultSettlement::questionFor("bob"));
     },
     true, false, Count::Win},
    // Bob's game hosts the relay and is killed once it took ann's first solve: the relay goes with him, and ann's link
    // with it, her note holding nothing. She asks all the same, her escape due were he gone: the relay, back on its
    // record, tells his going (he went first), and she counts his escape as his next start counts his give-up.
    {"TheGameHostingTheRelayKilledAfterHerFirstSolve",
     [](DepartureFixture& f) {
       MatchShapesTest& t = shape(f);
       t.solve(t.annGame(), 0);
       t.run(1);
       ASSERT_EQ(t.bobGame()->notedEnd(), match_rules::Note::GiveUp);
       ASSERT_EQ(t.annGame()->notedEnd(), match_rules::Note::Nothing);
       t.watch(true).relayGone = true;
       t.killBob();
       t.link(false).injectLinkLoss();
     },
     true, false, Count::Win},
    // The same with the relay away past her ask: no answer comes, and she holds the match's question with nothing
    // noted. Her next start asks the relay, back on its record: his going, her win by his escape.
    {"TheGameHostingTheRelayKilledAfterHerFirstSolveAwayPastHerAsk",
     [](DepartureFixture& f) {
       MatchShapesTest& t = shape(f);
       t.solve(t.annGame(), 0);
       t.run(1);
       ASSERT_EQ(t.annGame()->notedEnd(), match_rules::Note::Nothing);
       t.watch(true).relayGone = true;
       t.link(true).answerAsksWith(os::MatchStatus::Outcome::NoAnswer);
       t.killBob();
       t.link(false).injectLinkLoss();
       t.run(os::kMatchAskSeconds + 2);
       const std::optional<MatchResultSettlement::PlayQuestion> held = MatchResultSettlement::questionFor("ann");
       ASSERT_TRUE(held && held->held && held->notedNothing);
       EXPECT_EQ(t.manager(true).mePlayed(), 0) << "nothing counted while the relay is away";
       t.link(true).answerAsksWith(std::nullopt);
       MatchResultSettlement::askQuestion(t.manager(true), nullptr);
       t.run(1);
       EXPECT_FALSE(MatchResultSettlement::questionFor("ann"));
     },
     true, false, Count::Win},
    // The date stepped at the next start: the relay's word of when it heard bob is read on the match's own time.
    // Bob killed 70 s into play, the date 120 s back at his start: his escape counts, as ann counted it.
    {"KilledPastTheShareAndTheDateStepped120SecondsBack",
     [](DepartureFixture& f) {
       MatchShapesTest& t = shape(f);
       t.run(70 - t.elapsed(t.bobGame()));
       t.killBob();
       t.run(10);
       t.stepTheDate(-120);
     },
     true, false, Count::Win},
    // Bob's link dead unseen from 57 s, found 10 s later with no answer in play; the date 120 s on at his start:
    // nothing counts, as for ann.
    {"OwnLinkDeadUnseenFrom57SecondsAndTheDateStepped120SecondsOn",
     [](DepartureFixture& f) {
       MatchShapesTest& t = shape(f);
       t.run(57 - t.elapsed(t.bobGame()));
       t.link(false).holdSends(true);
       t.link(true).holdSends(true);
       t.link(false).answerAsksWith(os::MatchStatus::Outcome::NoAnswer);
       t.run(10);
       os::MatchSideFacts silent;
       silent.way = os::MatchDepartureWay::Silent;
       silent.heardMs = 10000;
       t.link(false).injectLinkLoss(silent);
       t.run(os::kMatchAskSeconds + 2);
       ASSERT_TRUE(MatchResultSettlement::questionFor("bob"));
       t.link(false).answerAsksWith(std::nullopt);
       t.stepTheDate(120);
     },
     true, false, Count::Nothing},
    // Without the relay's word bob counts his note as noted, as his link last stood (the latest the relay can have
    // heard him): his give-up, his share having passed before his link gave up. Cut both ways at 57 s, the relay
    // last heard him then and ann counts nothing: a loss nobody wins (the window), which a game cannot tell from a
    // link that only stopped hearing the relay (HeldMatchTest), where ann counts his escape. At 62 s both count it.
    {"OwnLinkCutUnseenAt57SecondsAndForgottenBeforeTheNextStart",
     [](DepartureFixture& f) { cutUnseenThenForgotten(f, 57, false); }, true, true, Count::Nothing},
    {"OwnLinkCutUnseenAt57SecondsAndForgottenWhenAskedInPlay",
     [](DepartureFixture& f) { cutUnseenThenForgotten(f, 57, true); }, false, true, Count::Nothing},
    {"OwnLinkCutUnseenAt62SecondsAndForgottenBeforeTheNextStart",
     [](DepartureFixture& f) { cutUnseenThenForgotten(f, 62, false); }, true, false, Count::Win},
    {"TheWinnerKilledRightAfterItsLastSolve",
     [](DepartureFixture& f) {
       MatchShapesTest& t = shape(f);
       t.solve(t.annGame(), 0);
       t.run(0.2);
       for (int i = 0; i < 3; ++i) t.solve(t.bobGame(), 0);
       t.killBob();
     },
     true, false, Count::Loss},
};

INSTANTIATE_TEST_SUITE_P(Shapes, MatchShapesTest, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

// The relay gone for good 8 s after both sides' second solves: neither side gets an answer within its bound, so
// neither counts anything then; each holds its note with a question, which the next start asks again: a relay that
// came back on its record (the match in play as it went) ends the match for nobody (and the player is told so); one
// that never answers lets the note count after kMaxQuestionAsks starts.
class RelayGoneTest : public DepartureFixture {};

TEST_F(RelayGoneTest, NeitherSideCountsUntilTheRelayAnswersAndANewRelayEndsItForNobody) {
  watchLinks = true;
  play(2, 10);
  if (!ann) return;
  for (int i = 0; i < 2; ++i) solveTogether(0);
  run(8);
  for (NoteWatchingLink* link : {watchA.get(), watchB.get()}) link->relayGone = true;
  for (os::LoopbackMatchService* link : {linkA.get(), linkB.get()})
    link->answerAsksWith(os::MatchStatus::Outcome::NoAnswer);
  linkA->injectLinkLoss();
  run(os::kMatchAskSeconds + 2);
  for (MultiplayerGame* game : {ann, bob}) {
    EXPECT_EQ(game->state(), MultiplayerGame::kStateLinkGone);
    EXPECT_EQ(settlement(game), nullptr);
  }
  EXPECT_EQ(managerA->mePlayed() + managerB->mePlayed(), 0) << "nothing counted while the relay is silent";
  EXPECT_EQ(profile()->hintPoint(), 10u);
  EXPECT_EQ(screensA.calls.back(), "alert mp_connection_err_header");
  for (const char* player : {"ann", "bob"}) {
    std::optional<MatchResultSettlement::PlayQuestion> question = MatchResultSettlement::questionFor(player);
    ASSERT_TRUE(question) << player;
    EXPECT_TRUE(question->held) << player;
  }
  // A start that asks a relay still silent keeps the question; the relay back on its record, which says the match was
  // in play as it went: nothing.
  MatchResultSettlement::askQuestion(*managerB, nullptr);
  run(os::kMatchAskSeconds + 1);
  ASSERT_TRUE(MatchResultSettlement::questionFor("bob"));
  EXPECT_EQ(MatchResultSettlement::questionFor("bob")->asks, 1u);
  // Bob's next start signs him in (his manager stands for the restarted game's): he is told that nothing counted.
  fs::create_directories(bundleFile("en.lproj"));
  fs::copy_file(std::string(VARDLE_BUNDLE_DIR) + "/en.lproj/Localizable.strings",
                bundleFile("en.lproj/Localizable.strings"), fs::copy_options::overwrite_existing);
  AppGlobals::sharedAppGlobals()->setCurrentLanguage(0);
  linkB->answerAsksWith(os::MatchStatus::Outcome::RelayEnded);
  services.alerts.clear();
  signInAndWait(managerB, "bob");
  for (int frame = 0; frame < 600 && services.alerts.empty(); ++frame) run(1.0 / 60);
  EXPECT_FALSE(MatchResultSettlement::questionFor("bob"));
  EXPECT_FALSE(MatchResultSettlement::notedFor("bob")) << "nothing left to count";
  EXPECT_EQ(managerB->mePlayed(), 0);
  EXPECT_EQ(services.alerts, std::vector<std::string>{"No Result|The match server stopped answering while your last "
                                                      "match was in play, so the match ended for both players: it "
                                                      "counts for neither player, and no hints move.|OK"});
  // Never an answer: the note counts as it is after the last start allowed to ask.
  for (uint32_t start = 0; start < MatchResultSettlement::kMaxQuestionAsks; ++start) {
    EXPECT_TRUE(MatchResultSettlement::questionFor("ann"));
    MatchResultSettlement::askQuestion(*managerA, nullptr);
    run(os::kMatchAskSeconds + 1);
  }
  EXPECT_FALSE(MatchResultSettlement::questionFor("ann"));
  EXPECT_EQ(managerA->mePlayed(), 1) << "her give-up, as noted";
}

}  // namespace
