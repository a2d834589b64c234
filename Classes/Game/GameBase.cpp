/*
 * Counts a solved puzzle when the key block leaves, reports the new count, then calls
 * puzzleSolved.
 */
#include "Classes/Game/GameBase.h"

#include <string>

#include "Classes/Game/Board.h"
#include "Classes/Game/Puzzle.h"
#include "Classes/GameStateReport.h"

GameBase::~GameBase() = default;

void GameBase::keyBlockDidLeave() {
  ++solvedPuzzleCount_;
  reportGameState("solved " + std::to_string(solvedPuzzleCount_));
  puzzleSolved();
}
