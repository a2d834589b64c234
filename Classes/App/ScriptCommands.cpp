/*
 * Registers three script commands with the headless runner: solve, waitfor and remove. Each has a
 * parser that fills an os::ScriptCommand and a function that runs it. solve asks nextMove for the
 * solver's next move, drags that block in screen points, waits for it to settle and repeats until
 * the puzzle ends. waitfor steps the game until it reports the named state, and remove deletes a
 * path while the game runs. Each runner logs the script line, the command and the reason through
 * fail before returning false.
 */
#include "Classes/App/ScriptCommands.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <optional>
#include <string>
#include <vector>

#include "Classes/GameData/GameStateReport.h"
#include "Classes/Puzzle/BasicSolver.h"
#include "Classes/Puzzle/Block.h"
#include "Classes/Puzzle/Board.h"
#include "Classes/Puzzle/GameBase.h"
#include "Classes/Puzzle/Puzzle.h"
#include "engine/CCDirector.h"
#include "engine/CCScene.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "os/app/HeadlessRunner.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"
#include "os/ui/UIWindow.h"

namespace {

// The limits of solve: the shortest pause it accepts, the longest drag, the wait for a movable
// board, the wait for a dropped block to settle, and the most moves.
constexpr double kMinimumMoveSeconds = 0.05;
constexpr double kLongestDragSeconds = 0.3;
constexpr double kReadySeconds = 10;
constexpr double kSettleSeconds = 1;
constexpr int kMostMoves = 200;

// The play layer of the running scene, when a scene runs that has one and no transition is under way.
GameBase* runningGame() {
  // A transition or an empty scene yields no game, so nextMove stays NotReady through scene
  // changes.
  CCScene* scene = CCDirector::sharedDirector()->runningScene();
  if (!scene || scene->isTransitionScene() || !scene->children()) return nullptr;
  for (os::Object* child : *scene->children()) {
    if (auto* game = dynamic_cast<GameBase*>(child)) return game;
  }
  return nullptr;
}

std::vector<Block*> blocksOf(Puzzle* puzzle) {
  std::vector<Block*> blocks;
  // Only the puzzle's direct children that are Blocks count.
  if (!puzzle->children()) return blocks;
  for (os::Object* child : *puzzle->children()) {
    if (auto* block = dynamic_cast<Block*>(child)) blocks.push_back(block);
  }
  return blocks;
}

// The next move of the puzzle on the board, as a drag in screen points.
struct Move {
  // NotReady covers every case where no drag can be made yet; solve keeps stepping while it holds,
  // up to kReadySeconds.
  enum class Kind { NotReady, Drag, Solved, NoSolution } kind = Kind::NotReady;
  Block* block = nullptr;
  CGPoint from = CGPointZero;
  CGPoint to = CGPointZero;
  std::string position;  // the solver text before the move
};

// `solvedBefore`: the scene's solved count when the command began; a scene that loads its next puzzle at once (a
// match) has ended this command's puzzle when the count has grown.
Move nextMove(bool movedAlready, std::optional<uint32_t> solvedBefore) {
  Move move;
  GameBase* game = runningGame();
  Puzzle* puzzle = game ? game->puzzle() : nullptr;
  Board* board = game ? game->board() : nullptr;
  if (!puzzle || !board || !puzzle->parent()) return move;
  // A grown solved count means this command's puzzle ended only after the command has dragged
  // once, even if the next puzzle is already on the board.
  if (movedAlready && solvedBefore && game->solvedPuzzleCount() > *solvedBefore) {
    move.kind = Move::Kind::Solved;
    return move;
  }
  if (puzzle->solved()) {
    // Solved before this command moved anything: the next puzzle is still to come.
    if (movedAlready) move.kind = Move::Kind::Solved;
    return move;
  }
  // A drag would not reach the block while its touches are off, the dispatcher holds events or an
  // alert is shown, so the board waits.
  if (!puzzle->isTouchEnabled() || !CCTouchDispatcher::sharedDispatcher()->dispatchEvents() ||
      UIWindow::shownAlert()) {
    return move;
  }
  std::vector<Block*> blocks = blocksOf(puzzle);
  if (blocks.empty()) return move;
  // A block still held or sliding from the last drag keeps the board NotReady.
  for (Block* block : blocks) {
    if (block->grabbed() || block->isBlockMoving()) return move;
  }

  move.position = puzzle->puzzleString();
  uint64_t step = 0;
  // A hint step of 0 counts as no hint, and the solver is asked instead.
  if (puzzle->hintActivated() && puzzle->currentHintStep() != 0) {
    step = puzzle->currentHintStep();  // the hint guide shows this move and locks every other block
  } else {
    // An empty list means no solution from this position, and solve fails.
    std::vector<uint64_t> moves = BasicSolver::searchMoves(move.position, puzzle->goalPosition());
    if (moves.empty()) {
      move.kind = Move::Kind::NoSolution;
      return move;
    }
    step = moves.back();  // the list holds the last move first
  }
  // A move packs four 4-bit fields: column in bits 12-15, row in 8-11, direction in 4-7 and cells
  // in 0-3; for example 0x2131 gives column 2, row 1, direction 3 and one cell.
  int64_t column = static_cast<int64_t>(step >> 12 & 15), row = static_cast<int64_t>(step >> 8 & 15);
  int64_t direction = static_cast<int64_t>(step >> 4 & 15), cells = static_cast<int64_t>(step & 15);
  auto found = std::find_if(blocks.begin(), blocks.end(),
                            [&](Block* block) { return block->gridPos() == GridCell{column, row}; });
  // The block must be found, unlocked and touchable; otherwise the board stays NotReady and solve
  // retries until kReadySeconds.
  if (found == blocks.end() || (*found)->isLocked() || !(*found)->isTouchEnabled()) return move;

  // Cells count from the top left; the engine's y grows upwards and the screen's downwards.
  double dx = direction == BasicSolver::kMoveLeft ? -cells : direction == BasicSolver::kMoveRight ? cells : 0;
  double dy = direction == BasicSolver::kMoveUp ? -cells : direction == BasicSolver::kMoveDown ? cells : 0;
  CGPoint at = (*found)->position();
  CGPoint from = puzzle->convertToWorldSpace(at);
  CGPoint to = puzzle->convertToWorldSpace(
      CGPointMake(at.x + dx * board->cellWidth(), at.y - dy * board->cellHeight()));
  double height = CCDirector::sharedDirector()->winSize().height;
  move.kind = Move::Kind::Drag;
  move.block = *found;
  // Flipped by the window's height into screen points: in a 480-point window, world y 100 becomes
  // 380.
  move.from = CGPointMake(from.x, height - from.y);
  move.to = CGPointMake(to.x, height - to.y);
  return move;
}

bool fail(const os::ScriptCommand& command, const std::string& why) {
  os::logLine("script line " + std::to_string(command.line) + ": " + command.name + ": " + why);
  return false;
}

bool solve(os::HeadlessRunner& runner, const os::ScriptCommand& command) {
  // Rounds seconds to runner steps, at least one, so even the shortest pause advances the game.
  auto stepsFor = [](double seconds) {
    return std::max<int64_t>(1, std::llround(seconds / os::HeadlessRunner::kStep));
  };
  const int64_t moveSteps = stepsFor(command.seconds);
  // A drag takes at most kLongestDragSeconds and at most half the pause: at 0.05 s between moves
  // it gets 0.025 s.
  const int64_t dragSteps = stepsFor(std::min(kLongestDragSeconds, command.seconds / 2));
  std::optional<uint32_t> solvedBefore;
  // Makes kMostMoves + 1 rounds; the last one only checks for Solved, then breaks out to fail.
  for (int made = 0; made <= kMostMoves; ++made) {
    Move move;
    runner.stepUntil([&] { return (move = nextMove(made > 0, solvedBefore)).kind != Move::Kind::NotReady; },
                     kReadySeconds);
    // The solved count is read at the first drag only, as the baseline for spotting a match that
    // has loaded its next puzzle.
    if (made == 0 && move.kind == Move::Kind::Drag) {
      if (GameBase* game = runningGame()) solvedBefore = game->solvedPuzzleCount();
    }
    switch (move.kind) {
      case Move::Kind::Solved:
        return true;
      case Move::Kind::NoSolution:
        return fail(command, "the puzzle has no solution from here");
      case Move::Kind::NotReady:
        return fail(command, made ? "the board took no further move within 10 s"
                                  : "no puzzle took moves within 10 s");
      case Move::Kind::Drag:
        break;
    }
    if (made == kMostMoves) break;
    uint64_t start = runner.stepCount();
    // Kept referenced so the settle check and the failure message can still read the block if the
    // puzzle drops it.
    os::Ref<Block> block(move.block);
    runner.drag(move.from, move.to, dragSteps);
    runner.stepUntil([&] { return !block->grabbed() && !block->isBlockMoving(); }, kSettleSeconds);
    GameBase* game = runningGame();
    Puzzle* puzzle = game ? game->puzzle() : nullptr;
    // A move counts when the puzzle is solved or its solver text has changed.
    if (!puzzle || (!puzzle->solved() && puzzle->puzzleString() == move.position)) {
      return fail(command, os::format("the block at column %lld row %lld did not move",
                                      static_cast<long long>(block->gridPos().x),
                                      static_cast<long long>(block->gridPos().y)));
    }
    // Pads with idle steps so each move lasts at least the requested seconds; a longer drag and
    // settle is not shortened.
    auto used = static_cast<int64_t>(runner.stepCount() - start);
    if (used < moveSteps) runner.steps(moveSteps - used);
  }
  return fail(command, "the puzzle is still not solved after " + std::to_string(kMostMoves) + " moves");
}

bool waitFor(os::HeadlessRunner& runner, const os::ScriptCommand& command) {
  if (runner.stepUntil([&] { return game_state::takeGameState(command.text); }, command.seconds)) return true;
  std::string last = game_state::lastGameState();
  // A missing last report reads as none, and any other is quoted.
  last = last.empty() ? "none" : "\"" + last + "\"";
  return fail(command, os::format("\"%s\" was not reported within %g s (the last report: %s)", command.text.c_str(),
                                  command.seconds, last.c_str()));
}

// Removes a file, or a folder with everything in it, while the game runs: what a player or another program does to
// the game's folders (a cloud folder deleted during play).
bool removePath(os::HeadlessRunner&, const os::ScriptCommand& command) {
  std::error_code error;
  // This form of remove_all reports failures through the error code instead of throwing; a path
  // that does not exist removes nothing and is no error.
  std::filesystem::remove_all(command.text, error);
  if (error) return fail(command, "cannot remove " + command.text + ": " + error.message());
  os::logLine("script: removed " + command.text);
  return true;
}

}  // namespace

// Each entry gives the name, its usage, its help text, the parser and the runner function.
void registerScriptCommands() {
  os::HeadlessRunner::registerCommand(
      {"solve", "solve SECONDS",
       "play the puzzle to its end with the hint solver's moves, one every SECONDS",
       [](const std::vector<std::string>& words, os::ScriptCommand& command) -> std::string {
         // Needs exactly one word; readSeconds parses it, and this adds the lower bound.
         if (words.size() != 1 || !os::HeadlessRunner::readSeconds(words[0], command.seconds) ||
             command.seconds < kMinimumMoveSeconds) {
           return "solve needs the seconds between moves, from 0.05 to 86400";
         }
         // An empty answer means the words were accepted.
         return "";
       },
       solve});
  os::HeadlessRunner::registerCommand(
      {"waitfor", "waitfor WHAT SECONDS",
       "wait until the game reports WHAT (menu, entering, invited, lobby, preview, playing, solved N, result, "
       "saved); fail after SECONDS",
       [](const std::vector<std::string>& words, os::ScriptCommand& command) -> std::string {
         const char* wrong =
             "waitfor needs menu, entering, invited, lobby, preview, playing, solved N, result or saved, then seconds "
             "from 0 to 86400";
         // The last word is the seconds and the rest is the state: "solved 3 20" gives the text
         // "solved 3" and 20 seconds.
         if (words.size() < 2 || !os::HeadlessRunner::readSeconds(words.back(), command.seconds)) return wrong;
         command.text.clear();
         for (size_t i = 0; i + 1 < words.size(); ++i) command.text += (i ? " " : "") + words[i];
         return game_state::isReportedState(command.text) ? "" : wrong;
       },
       waitFor});
  os::HeadlessRunner::registerCommand(
      {"remove", "remove PATH",
       "remove a file, or a folder with everything in it, as another program would while the game runs",
       [](const std::vector<std::string>& words, os::ScriptCommand& command) -> std::string {
         if (words.empty()) return "remove needs the path of a file or a folder";
         command.text.clear();
         // The words are joined with single spaces, so a path containing spaces arrives as one
         // path.
         for (size_t i = 0; i < words.size(); ++i) command.text += (i ? " " : "") + words[i];
         return "";
       },
       removePath});
}
