#pragma once
// The game's own commands for headless scripts, registered with the headless runner before the script is read:
//   solve SECONDS            plays the puzzle on the board to its end with the hint solver's moves, each a drag of
//                            that block through the touch path, one move every SECONDS (at least 0.05). It first
//                            waits up to 10 s for a puzzle that takes moves (a scene still fading in, the next
//                            puzzle of a match). Fails when none comes, when a drag moves nothing or the puzzle has
//                            no solution.
//   waitfor WHAT SECONDS     waits until the game reports WHAT (invited, lobby, preview, playing, solved N,
//                            result, saved; see GameStateReport.h), at most SECONDS: of wall time with --realtime. Fails
//                            when it does not come.
// A failed command ends the run with status 1.

void registerScriptCommands();
