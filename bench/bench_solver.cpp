// The hint solver on the 51-move puzzle (4,780 reachable positions), against a plain form of the same search:
// positions as strings, a hash set of strings for the seen positions, the same order of cells, directions and
// distances. Both must give the same move list. Also the hint as the game runs it: from the call until the
// delegate hears, through the work queue and the main queue, with the log line of every move.

#include <benchmark/benchmark.h>

#include <cstdio>

#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "Classes/Puzzle/BasicSolver.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Object.h"
#include "os/foundation/WorkQueue.h"

namespace {

const std::string kPuzzle = "CB22B.CBB.BCC.BXXC333B.C..BB2222B22.";
const CGPoint kExit = CGPointMake(5, 2);

// The plain search, written straight from its description.
template <class Seen>
std::vector<uint64_t> plainSearch(const std::string& start, CGPoint exit) {
  struct Node {
    std::string board;
    int64_t previous;
  };
  std::vector<Node> nodes;  // every position reached; the queue is a cursor into it
  Seen seen;
  auto propose = [&](const std::string& board, int64_t previous) {
    if (!seen.insert(board).second) return false;
    nodes.push_back(Node{board, previous});
    return true;
  };
  auto at = [](const std::string& b, int r, int c) { return BasicSolver::entityFromString(b, r, c); };
  auto isGoal = [&](const std::string& b) { return at(b, static_cast<int>(exit.y), static_cast<int>(exit.x)) == 'X'; };

  propose(start, -1);
  int64_t goal = -1;
  for (size_t next = 0; next < nodes.size() && goal < 0; ++next) {
    const std::string state = nodes[next].board;
    for (int r = 0; r < 6 && goal < 0; ++r) {
      for (int c = 0; c < 6 && goal < 0; ++c) {
        char e = at(state, r, c);
        int dirs[2][2];
        if (e == 'B' || e == 'C') {
          dirs[0][0] = -1, dirs[0][1] = 0, dirs[1][0] = 1, dirs[1][1] = 0;
        } else if (e == '2' || e == '3' || e == 'X') {
          dirs[0][0] = 0, dirs[0][1] = -1, dirs[1][0] = 0, dirs[1][1] = 1;
        } else {
          continue;
        }
        for (auto& d : dirs) {
          int dr = d[0], dc = d[1], rr = r, cc = c;
          if (at(state, rr + dr, cc + dc) != '.') continue;
          int back = BasicSolver::lengthOfBlock(e) - 1;
          std::string work = state;
          for (;;) {
            work[(rr + dr) * 6 + cc + dc] = e;
            work[(rr - back * dr) * 6 + cc - back * dc] = '.';
            if (propose(work, static_cast<int64_t>(next)) && isGoal(work)) {
              goal = static_cast<int64_t>(nodes.size()) - 1;
              break;
            }
            if (at(state, rr + 2 * dr, cc + 2 * dc) != '.') break;
            rr += dr;
            cc += dc;
          }
          if (goal >= 0) break;
        }
      }
    }
  }
  std::vector<uint64_t> moves;
  for (int64_t i = goal; i >= 0 && nodes[i].previous >= 0; i = nodes[i].previous)
    moves.push_back(BasicSolver::movementFromState(nodes[i].board, nodes[nodes[i].previous].board));
  return moves;
}

template <class Seen>
void checkedPlain(benchmark::State& state) {
  const std::vector<uint64_t> expected = BasicSolver::searchMoves(kPuzzle, kExit);
  if (expected.size() != 51 || plainSearch<Seen>(kPuzzle, kExit) != expected) {
    state.SkipWithError("the plain search does not give the solver's moves");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(plainSearch<Seen>(kPuzzle, kExit));
}

void BM_PlainSearch_UnorderedSet(benchmark::State& state) { checkedPlain<std::unordered_set<std::string>>(state); }
void BM_PlainSearch_Set(benchmark::State& state) { checkedPlain<std::set<std::string>>(state); }

void BM_BasicSolver(benchmark::State& state) {
  if (BasicSolver::searchMoves(kPuzzle, kExit).size() != 51) {
    state.SkipWithError("the 51-move puzzle is not solved in 51 moves");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(BasicSolver::searchMoves(kPuzzle, kExit));
}

class Listener : public BasicSolverDelegate {
 public:
  void puzzleDidSolve(BasicSolver* solver) override { moves = solver->moveList().size(); }
  size_t moves = 0;
};

// The main thread pumps its queue as fast as it can (the game does so between frames); the log lines go where
// the game's would, a file stream (here /dev/null).
void BM_HintThroughQueues(benchmark::State& state) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  os::LogSink old = os::setLogSink([sink](const std::string& line) { std::fprintf(sink, "%s\n", line.c_str()); });
  os::AutoreleasePool pool;
  BasicSolver* solver = os::createOwned<BasicSolver>();
  Listener listener;
  solver->setDelegate(&listener);
  auto hint = [&] {
    listener.moves = 0;
    const uint64_t generation = solver->solvePuzzleWithState(kPuzzle, kExit);
    while (solver->moveListGeneration() != generation) os::MainQueue::shared().runPending();
  };
  hint();
  if (listener.moves != 51) state.SkipWithError("the hint did not arrive with 51 moves");
  for (auto _ : state) hint();
  os::WorkQueue::global().waitUntilIdle();
  solver->setDelegate(nullptr);
  solver->release();
  os::setLogSink(std::move(old));
  std::fclose(sink);
}

}  // namespace

BENCHMARK(BM_PlainSearch_UnorderedSet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSearch_Set)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BasicSolver)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HintThroughQueues)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
