#pragma once
// What the game has reached, told in a few fixed words so that scripted runs (the script command "waitfor") and
// the log can follow it: "menu" (the menu scene has faded in, its main menu shown with its buttons in place),
// "entering" (the main menu enters: its transition begins, and its notices show when that has finished), "invited"
// (another player's invitation to a match shows), "lobby" (the match lobby shows), "preview" (the match preview
// shows), "playing" (a puzzle takes moves), "solved N" (the N-th puzzle of the play scene, or of the match, is
// solved), "result" (a result dialog shows), "saved" (the saves that waited for another program's lock on users.db
// are made). Every report is logged as "Game state: WORD" and kept, the latest 256.
//
// Scripts wait for reports in order: takeGameState finds the oldest report not yet taken that matches and takes
// it with every report before it, so "waitfor solved 1" then "waitfor result" work whether the result came before
// or after the first wait ended.

#include <string>

void reportGameState(const std::string& state);

namespace game_state {

// Whether a word is one the game reports ("solved N" with N from 1).
bool isReportedState(const std::string& state);
// Takes the oldest untaken report equal to `state` and those before it; false when there is none.
bool takeGameState(const std::string& state);
// The latest report, taken or not; "" before the first.
std::string lastGameState();
// Forgets every report (tests, a new launch).
void clearGameStates();

}  // namespace game_state
