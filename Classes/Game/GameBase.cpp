#include "Classes/Game/GameBase.h"

#include "Classes/Game/Board.h"
#include "Classes/Game/Puzzle.h"

GameBase::~GameBase() = default;
