/*
 * Holds the layer's one out-of-line step, counting a solve once the key block has left.
 */
#include "Classes/Puzzle/GameBase.h"

#include <string>

#include "Classes/GameData/GameStateReport.h"
#include "Classes/Puzzle/Board.h"
#include "Classes/Puzzle/Puzzle.h"

GameBase::~GameBase() = default;

void GameBase::keyBlockDidLeave() {
  ++solvedPuzzleCount_;
  reportGameState("solved " + std::to_string(solvedPuzzleCount_));
  puzzleSolved();
}
