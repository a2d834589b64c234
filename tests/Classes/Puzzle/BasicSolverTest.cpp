#include "Classes/Puzzle/BasicSolver.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "os/foundation/MainQueue.h"
#include "os/foundation/WorkQueue.h"
#include "tests/Classes/Puzzle/BoardFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Moves = std::vector<uint64_t>;
using vardle::test::BoardPosition;

const std::string kPuzzle51 = "CB22B.CBB.BCC.BXXC333B.C..BB2222B22.";
const CGPoint kRightExit = CGPointMake(5, 2);

std::string rows(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) s += l;
  return s;
}

// A plain breadth-first search over whole texts, in the same order as the solver: positions of one depth in the
// order reached; cells row by row; up, down for vertical blocks, left, right for horizontal ones; 1, 2, ... cells.
struct Reference {
  Moves moves;        // last move first; empty without a solution
  size_t reached = 0;  // positions seen when the search stopped
};

Reference referenceSearch(const std::string& start, CGPoint exit) {
  struct Node {
    std::string text;
    int64_t previous;
  };
  auto at = [](const std::string& t, int r, int c) {
    return r >= 0 && r < 6 && c >= 0 && c < 6 ? t[r * 6 + c] : '@';
  };
  auto length = [](char e) { return e == '#' ? 1 : (e == '3' || e == 'C') ? 3 : 2; };
  std::vector<Node> nodes{{start, -1}};
  std::unordered_set<std::string> seen{start};
  int64_t goal = -1;
  for (size_t next = 0; next < nodes.size() && goal < 0; ++next) {
    const std::string s = nodes[next].text;
    for (int i = 0; i < 36 && goal < 0; ++i) {
      char e = s[i];
      static constexpr int kVertical[2][2] = {{-1, 0}, {1, 0}}, kHorizontal[2][2] = {{0, -1}, {0, 1}};
      const int(*steps)[2] = nullptr;
      if (e == 'B' || e == 'C') steps = kVertical;
      if (e == '2' || e == '3' || e == 'X') steps = kHorizontal;
      for (int k = 0; steps && k < 2; ++k) {
        int dr = steps[k][0], dc = steps[k][1];
        int r = i / 6, c = i % 6;
        if (at(s, r + dr, c + dc) != '.') continue;
        std::string w = s;
        for (; goal < 0; r += dr, c += dc) {
          w[(r + dr) * 6 + c + dc] = e;
          // The tail of a cell that is not a whole block may lie off the board: nothing to clear there.
          int tr = r - (length(e) - 1) * dr, tc = c - (length(e) - 1) * dc;
          if (at(w, tr, tc) != '@') w[tr * 6 + tc] = '.';
          if (seen.insert(w).second) {
            nodes.push_back({w, static_cast<int64_t>(next)});
            if (at(w, static_cast<int>(exit.y), static_cast<int>(exit.x)) == 'X') goal = nodes.size() - 1;
          }
          if (at(s, r + 2 * dr, c + 2 * dc) != '.') break;
        }
        if (goal >= 0) break;
      }
    }
  }
  Reference ref;
  ref.reached = nodes.size();
  for (int64_t n = goal; n >= 0 && nodes[n].previous >= 0; n = nodes[n].previous)
    ref.moves.push_back(BasicSolver::movementFromState(nodes[n].text, nodes[nodes[n].previous].text));
  return ref;
}

// Plays the moves, first move (the list's last entry) first, on a board; false at the first impossible move.
bool replay(BoardPosition& position, const Moves& moves) {
  for (auto m = moves.rbegin(); m != moves.rend(); ++m)
    if (!position.play(*m)) return false;
  return true;
}

// Boards whose answer must be the plain search's, with its length.
struct ReferenceCase {
  const char* name;
  std::string state;
  CGPoint exit;
  size_t moves;
};
void expectReferenceMoves(std::initializer_list<ReferenceCase> cases) {
  for (const ReferenceCase& c : cases) {
    const Moves moves = BasicSolver::searchMoves(c.state, c.exit);
    EXPECT_EQ(moves, referenceSearch(c.state, c.exit).moves) << c.name;
    EXPECT_EQ(moves.size(), c.moves) << c.name;
  }
}

TEST(BasicSolverTest, MoveCodes) {
  struct Case {
    const char* name;
    std::string state;
    CGPoint exit;
    Moves moves;
  } cases[] = {
      {"key straight into the exit: one move of 4 cells to the right",
       rows({"......", "......", "XX....", "......", "......", "......"}), kRightExit, {0x0224}},
      {"worked example: column 3, row 2, two cells left",
       rows({"......", "......", "...XX.", "......", "......", "......"}), CGPointMake(1, 2), {12818}},
      {"blocker goes up two cells (up is tried before down)",
       rows({"......", "......", "...XXB", ".....B", "......", "......"}), kRightExit, {0x3221, 0x5242}},
      {"a three-cell slide is one move",
       rows({".....C", ".....C", "...XXC", "......", "......", "......"}), kRightExit, {0x3221, 0x5083}},
      // The start is never tested, but the first position reached with the key still on the exit is the goal,
      // whichever block made the move.
      {"key already out: the first move of another block (vertical)",
       rows({"......", "......", "....XX", "B.....", "B.....", "......"}), kRightExit, {0x0341}},
      {"key already out: the first move of another block (horizontal)",
       rows({"......", "......", "....XX", "......", "......", ".2...."}), kRightExit, {0x1511}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BasicSolver::searchMoves(c.state, c.exit), c.moves) << c.name;
  }
}

TEST(BasicSolverTest, NoMovesWithoutASolution) {
  struct Case {
    const char* name;
    std::string state;
    CGPoint exit;
  } cases[] = {
      {"a fixed block on the exit", rows({"......", "......", "XX...#", "......", "......", "......"}), kRightExit},
      // The start is never tested, and it is never reached again once the key has left it.
      {"already out, nothing else to move", rows({"......", "......", "....XX", "......", "......", "......"}),
       kRightExit},
      {"exit off the board", kPuzzle51, CGPointMake(6, 2)},
      {"not a 6x6 board", kPuzzle51.substr(0, 35), kRightExit},
  };
  for (const Case& c : cases) EXPECT_TRUE(BasicSolver::searchMoves(c.state, c.exit).empty()) << c.name;
}

TEST(BasicSolverTest, TheFiftyOneMovePuzzle) {
  Moves moves = BasicSolver::searchMoves(kPuzzle51, kRightExit);
  ASSERT_EQ(moves.size(), 51u);
  EXPECT_EQ(moves, referenceSearch(kPuzzle51, kRightExit).moves);
  BoardPosition position(kPuzzle51);
  ASSERT_TRUE(replay(position, moves));
  EXPECT_TRUE(position.keyCovers(5, 2));
  // The fixture is what it claims to be: 4,780 positions can be reached.
  EXPECT_EQ(referenceSearch(kPuzzle51, CGPointMake(-1, -1)).reached, 4780u);
}

// Boards the game never shows still get the literal cell rules: several key blocks, unknown characters standing
// as fixed cells, an exit inside the board, and runs of block cells that are not whole blocks (the slide of an end
// cell then moves, grows or splits them).
TEST(BasicSolverTest, UnusualBoardsFollowTheCellRules) {
  struct Case {
    const char* name;
    std::string state;
    CGPoint exit;
  } cases[] = {
      {"two key blocks, unknown characters, exit inside",
       rows({"..?...", "XX..#.", "...XX.", "..B...", "a.B...", "..22.."}), CGPointMake(2, 2)},
      {"a key block on the exit at the start", rows({"......", "..B...", "..BXX.", "...3..", "...333", "......"}),
       CGPointMake(4, 2)},
      {"a run of three horizontal cells", rows({"......", "......", "XX.222", "......", "......", "......"}),
       CGPointMake(2, 2)},
      {"a lone vertical cell", rows({"......", "......", "XX..B.", "......", "....B.", "....B."}), kRightExit},
      {"a three-cell block cut short", rows({".....C", ".....C", "XX....", "..33..", "......", "......"}),
       kRightExit},
      {"key cells stacked", rows({"......", "..X...", "..X...", "......", "XX....", "......"}), CGPointMake(2, 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BasicSolver::searchMoves(c.state, c.exit), referenceSearch(c.state, c.exit).moves) << c.name;
  }
}

// Slides that reach the far ends of their lines: along the board's edge rows and columns, a three-cell block
// going its whole free length, the last block of a full board moving left, and a start whose key block stands on
// the exit with only the key block able to move (its first move off the exit is no goal).
TEST(BasicSolverTest, SlidesReachTheEndsOfTheirLines) {
  expectReferenceMoves({
      {"three-cell block down its whole edge column, key along its whole row",
       rows({".....C", ".....C", "XX...C", "......", "......", "33322."}), kRightExit, 2},
      {"blocker down to the bottom edge", rows({"..#...", "..#...", "XXB...", "..B...", "......", "......"}),
       kRightExit, 2},
      {"top row and left column", rows({"22....", "B.....", "B.....", "XX..C.", "....C.", "....C."}),
       CGPointMake(5, 3), 2},
      {"the last of seventeen blocks, two cells left",
       rows({"222222", "222222", "222222", "222222", "222222", "22..XX"}), CGPointMake(2, 5), 1},
      {"key on the exit, only the key moves", rows({"######", "######", "...XX.", "######", "######", "######"}),
       CGPointMake(4, 2), 1},
  });
}

// A position skips the moves of some blocks that the slide which reached it left alone, but never of a block whose
// line that slide passed through: one whose row a vertical slide crosses (the key block, whose row the blocker's
// slide up opens), or one on the same line as the slide (the vertical blocks sharing columns here).
TEST(BasicSolverTest, BlocksOnTheLinesOfTheLastSlideKeepTheirMoves) {
  expectReferenceMoves({
      {"key row opened by a slide up", rows({"......", "......", ".XXB..", "...B..", "......", "......"}),
       kRightExit, 2},
      {"key row opened by a three-cell slide", rows({"......", "......", ".XXC..", "...C..", "...C..", "......"}),
       kRightExit, 2},
      {"blocks sharing columns", rows({"....22", "..333B", "XXB..B", "..B..B", "..B..B", "..B..."}), kRightExit,
       10},
  });
}

// The solver reuses its memory from one search to the next (it marks each search's entries instead of clearing
// them): over more than a thousand searches on one thread, large ones among small ones, every answer stays the
// same.
TEST(BasicSolverTest, AnswersStayTheSameOverManySearches) {
  const std::string small = rows({"......", "......", "...XXB", ".....B", "......", "......"});
  const Moves smallMoves = BasicSolver::searchMoves(small, kRightExit);
  const Moves bigMoves = BasicSolver::searchMoves(kPuzzle51, kRightExit);
  ASSERT_EQ(smallMoves, (Moves{0x3221, 0x5242}));
  ASSERT_EQ(bigMoves.size(), 51u);
  for (int i = 0; i < 1100; ++i) {
    if (i % 100 == 0) {
      // Every position of the 51-move puzzle: the seen set grows past its usual size.
      ASSERT_TRUE(BasicSolver::searchMoves(kPuzzle51, CGPointMake(-1, -1)).empty()) << i;
      ASSERT_EQ(BasicSolver::searchMoves(kPuzzle51, kRightExit), bigMoves) << i;
    }
    ASSERT_EQ(BasicSolver::searchMoves(small, kRightExit), smallMoves) << i;
  }
}

// One cell's slide of a random block that can make one, as a player might push it.
std::string randomStep(const std::string& s, std::mt19937& rng) {
  std::vector<std::pair<int, int>> slides;  // end cell, cell ahead
  for (int i = 0; i < 36; ++i) {
    int r = i / 6, c = i % 6;
    bool vertical = s[i] == 'B' || s[i] == 'C', horizontal = s[i] == '2' || s[i] == '3' || s[i] == 'X';
    if (vertical && r > 0 && s[i - 6] == '.') slides.push_back({i, i - 6});
    if (vertical && r < 5 && s[i + 6] == '.') slides.push_back({i, i + 6});
    if (horizontal && c > 0 && s[i - 1] == '.') slides.push_back({i, i - 1});
    if (horizontal && c < 5 && s[i + 1] == '.') slides.push_back({i, i + 1});
  }
  if (slides.empty()) return s;
  auto [end, ahead] = slides[rng() % slides.size()];
  int length = (s[end] == '3' || s[end] == 'C') ? 3 : 2;
  std::string t = s;
  t[ahead] = s[end];
  t[end - (length - 1) * (ahead - end)] = '.';
  return t;
}

// Random blocks dropped on a board around a key block in row 2.
std::string randomPlacement(std::mt19937& rng, bool leftExit) {
  auto roll = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<BlockRecord> blocks{{leftExit ? 1 + roll(4) : roll(4), 2, 1, 1, 2}};
  std::string occupied = writeSolverText(blocks);
  for (int tries = 6 + roll(20); tries > 0; --tries) {
    int kind = roll(9);
    BlockRecord b{roll(6), roll(6), kind < 4 ? 1 : 0, 0, kind == 8 ? 1 : 2 + (kind % 2)};
    std::string cells = writeSolverText({b});
    bool fits = (b.orient ? b.column + b.length : b.row + b.length) <= 6;
    for (int i = 0; i < 36 && fits; ++i) fits = !(cells[i] != '.' && occupied[i] != '.');
    if (!fits) continue;
    blocks.push_back(b);
    occupied = writeSolverText(blocks);
  }
  return occupied;
}

// A few hundred positions: random placements, and positions a random walk away from the 51-move puzzle (which
// need up to fifty-odd moves). The solver gives the same moves as the plain search, and they take the key block
// out on a real board in exactly as many moves as that breadth-first search needs.
TEST(BasicSolverTest, MatchesAPlainBreadthFirstSearchOnGeneratedPositions) {
  std::mt19937 rng(20240611);
  int solved = 0;
  size_t longest = 0;
  std::string walk = kPuzzle51;
  for (int round = 0; round < 300; ++round) {
    bool fromWalk = round % 3 == 1;
    bool leftExit = round % 3 == 2;
    std::string state;
    if (fromWalk) {
      for (int steps = 1 + static_cast<int>(rng() % 40); steps > 0; --steps) walk = randomStep(walk, rng);
      state = walk;
    } else {
      state = randomPlacement(rng, leftExit);
    }
    CGPoint exit = leftExit ? CGPointMake(0, 2) : kRightExit;
    Moves moves = BasicSolver::searchMoves(state, exit);
    Reference ref = referenceSearch(state, exit);
    ASSERT_EQ(moves, ref.moves) << state;
    if (moves.empty()) continue;
    BoardPosition position(state);
    ASSERT_TRUE(replay(position, moves)) << state;
    EXPECT_TRUE(position.keyCovers(static_cast<int32_t>(exit.x), 2)) << state;
    ++solved;
    longest = std::max(longest, moves.size());
  }
  // The sample must hold enough real puzzles, and long ones, to mean something.
  EXPECT_GE(solved, 150);
  EXPECT_GE(longest, 40u);
}

class RecordingDelegate : public BasicSolverDelegate {
 public:
  void puzzleDidSolve(BasicSolver* solver) override {
    answers.push_back(solver->moveList());
    generations.push_back(solver->moveListGeneration());
    onMainThread = onMainThread && os::MainQueue::isMainThread();
  }
  std::vector<Moves> answers;
  std::vector<uint64_t> generations;
  bool onMainThread = true;
};

// What a puzzle does with the generation: it remembers the search it started and forgets it when the position
// it asked about goes away.
class HintCaller : public BasicSolverDelegate {
 public:
  explicit HintCaller(BasicSolver* solver) : solver_(solver) { solver_->setDelegate(this); }
  void startHint(const std::string& state) { waitingFor_ = solver_->solvePuzzleWithState(state, kRightExit); }
  void reset() { waitingFor_ = 0; }
  void puzzleDidSolve(BasicSolver* solver) override {
    if (solver->moveListGeneration() != waitingFor_) return;
    waitingFor_ = 0;
    shown.push_back(solver->moveList());
  }
  std::vector<Moves> shown;

 private:
  BasicSolver* solver_;
  uint64_t waitingFor_ = 0;
};

class ObservedSolver : public BasicSolver {
 public:
  explicit ObservedSolver(bool* destroyed) : destroyed_(destroyed) {}
  ~ObservedSolver() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

class SolverThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { os::MainQueue::shared().clear(); }
  void TearDown() override {
    finishSearches();
    os::MainQueue::shared().clear();
  }
  static void finishSearches() {
    os::WorkQueue::global().waitUntilIdle();
    os::MainQueue::shared().drain();
  }
  os::Ref<BasicSolver> solver_{adopt(os::createOwned<BasicSolver>())};

 private:
  static os::Ref<BasicSolver> adopt(BasicSolver* s) {
    os::Ref<BasicSolver> ref;
    ref.adopt(s);
    return ref;
  }
};

TEST_F(SolverThreadTest, AnswersOnTheMainThreadAndLogsEachMove) {
  RecordingDelegate delegate;
  solver_->setDelegate(&delegate);
  vardle::test::LogCapture log;
  uint64_t generation = solver_->solvePuzzleWithState(
      rows({"......", "......", "...XXB", ".....B", "......", "......"}), kRightExit);
  EXPECT_EQ(generation, 1u);
  os::WorkQueue::global().waitUntilIdle();
  EXPECT_TRUE(delegate.answers.empty());  // nothing arrives before the main thread takes it
  EXPECT_TRUE(solver_->moveList().empty());
  os::MainQueue::shared().drain();
  ASSERT_EQ(delegate.answers.size(), 1u);
  EXPECT_EQ(delegate.answers[0], (Moves{0x3221, 0x5242}));
  EXPECT_EQ(delegate.generations[0], 1u);
  EXPECT_TRUE(delegate.onMainThread);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"Move col:3 row:2 dir:Right dist:1", "Move col:5 row:2 dir:Up dist:2"}));

  // An unsolvable position still gets an answer: an empty list.
  solver_->solvePuzzleWithState(rows({"......", "......", "XX...#", "......", "......", "......"}), kRightExit);
  finishSearches();
  ASSERT_EQ(delegate.answers.size(), 2u);
  EXPECT_TRUE(delegate.answers[1].empty());
  EXPECT_EQ(delegate.generations[1], 2u);
}

TEST_F(SolverThreadTest, AnAnswerOvertakenByANewerSearchIsDropped) {
  RecordingDelegate delegate;
  solver_->setDelegate(&delegate);
  solver_->solvePuzzleWithState(kPuzzle51, kRightExit);
  uint64_t newer = solver_->solvePuzzleWithState(
      rows({"......", "......", "XX....", "......", "......", "......"}), kRightExit);
  EXPECT_EQ(solver_->generation(), newer);
  finishSearches();
  ASSERT_EQ(delegate.answers.size(), 1u);
  EXPECT_EQ(delegate.answers[0], Moves{0x0224});
  EXPECT_EQ(delegate.generations[0], newer);
  EXPECT_EQ(solver_->moveList(), Moves{0x0224});
  EXPECT_EQ(solver_->retainCount(), 1u);  // the searches let go of the solver
}

TEST_F(SolverThreadTest, ACallerDropsTheAnswerForAPositionItLeft) {
  HintCaller caller(solver_);
  caller.startHint(kPuzzle51);
  caller.reset();  // puzzle reset, reloaded or scene left while the search runs
  finishSearches();
  EXPECT_TRUE(caller.shown.empty());

  caller.startHint(rows({"......", "......", "XX....", "......", "......", "......"}));
  finishSearches();
  EXPECT_EQ(caller.shown, std::vector<Moves>{Moves{0x0224}});
}

TEST_F(SolverThreadTest, TheSolverOutlivesItsOwnerUntilTheAnswerIsHandedOver) {
  bool destroyed = false;
  auto* solver = new ObservedSolver(&destroyed);
  RecordingDelegate delegate;
  solver->setDelegate(&delegate);
  solver->solvePuzzleWithState(kPuzzle51, kRightExit);
  solver->setDelegate(nullptr);  // its owner goes away
  solver->release();
  os::WorkQueue::global().waitUntilIdle();
  EXPECT_FALSE(destroyed);
  os::MainQueue::shared().drain();
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(delegate.answers.empty());
}

}  // namespace
