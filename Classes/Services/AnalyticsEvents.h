/*
 * Event names, parameter keys and parameter values that the game passes to AnalyticsManager,
 * grouped by the screen or flow that reports them. Each is an inline constexpr pointer, so the
 * many files that include this header share one definition. Nothing here ties a value to its key;
 * callers keep that pairing.
 */
#pragma once
// The names of the events the game reports through AnalyticsManager, with their parameter keys and values. The
// reports already sent carry these exact texts, misspellings included ("Langauge", "Puzzle Sovled"), so they never
// change.

namespace AnalyticsEvents {

// Menus.
inline constexpr const char* kMainMenu = "Main Menu";
inline constexpr const char* kMainMenuLanguageMenu = "Main Menu Langauge Menu";
inline constexpr const char* kPlayMenu = "Play Menu";
inline constexpr const char* kPuzzleModeMenu = "Puzzle Mode Menu";
inline constexpr const char* kRelaxModeMenu = "Relax Mode Menu";
inline constexpr const char* kChallengeModeMenu = "Challenge Mode Menu";
inline constexpr const char* kMultiplayerModeMenu = "Multiplayer Mode Menu";
inline constexpr const char* kDailyPuzzleModeMenu = "Daily Puzzle Mode Menu";
inline constexpr const char* kPuzzlePack = "Puzzle Pack";
inline constexpr const char* kDailyPuzzle = "Daily Puzzle";
inline constexpr const char* kOptionMenu = "Option Menu";
inline constexpr const char* kCreditMenu = "Credit Menu";
inline constexpr const char* kLanguageMenu = "Language Menu";
inline constexpr const char* kSelectLanguage = "Select Language";
inline constexpr const char* kStatisticMenu = "Statistic Menu";
inline constexpr const char* kStatisticMenuShareStat = "Statistic Menu Share Stat";
inline constexpr const char* kThemeMenu = "Theme Menu";
inline constexpr const char* kThemeMenuThemeSelect = "Theme Menu Theme Select";

// Solo play.
inline constexpr const char* kGamePlay = "Game Play";
// The only name with " - " in it; the next one has no dash, so texts must be copied exactly, never
// rebuilt from words.
inline constexpr const char* kGamePlayPuzzleStart = "Game Play - Puzzle Start";
inline constexpr const char* kGamePlayPuzzleComplete = "Game Play Puzzle Complete";
// Distinct from kPuzzlePack and kPuzzleModeMenu; a report matches on the whole text.
inline constexpr const char* kPuzzle = "Puzzle";

// Tutorial introduction.
inline constexpr const char* kIntroduceTutorial = "Introduce Tutorial";
inline constexpr const char* kIntroduceTutorialStart = "Introduce Tutorial Start";
inline constexpr const char* kIntroduceTutorialSkip = "Introduce Tutorial Skip";

// Share dialog.
inline constexpr const char* kSocialShareDialogDismiss = "Social Share Dialog Dismiss";
inline constexpr const char* kSocialShareDialogFacebook = "Social Share Dialog Facebook";
inline constexpr const char* kSocialShareDialogTwitter = "Social Share Dialog Twitter";

// Two-player play.
inline constexpr const char* kMatchMenu = "Match Menu";
inline constexpr const char* kMatchPreviewMenu = "Match Preview Menu";
inline constexpr const char* kMultiplayerGame = "Multiplayer Game";
inline constexpr const char* kMultiplayerTutorial = "Multiplayer Tutorial";
inline constexpr const char* kMultiplayerPreviewMenuTutorial = "Multiplayer Preview Menu Tutorial";
inline constexpr const char* kMultiplayerGameTutorial = "Multiplayer Game Tutorial";

// Parameter keys.
inline constexpr const char* kParamMode = "Mode";
// The parameter key is spelled differently from the "Language" in the menu names above, so the two
// cannot be derived from each other.
inline constexpr const char* kParamLanguage = "Langauge";
inline constexpr const char* kParamOnThemeSelect = "On Theme Select";
inline constexpr const char* kParamSolvedCount = "Solved Count";
inline constexpr const char* kParamEvent = "Event";

// Parameter values.
inline constexpr const char* kModeRelax = "Relax";
inline constexpr const char* kModeChallenge = "Challenge";
// The mode values are shorter than the matching menu names: "Multiplayer", not "Multiplayer Mode
// Menu".
inline constexpr const char* kModeMultiplayer = "Multiplayer";
// Written without a space, unlike kDailyPuzzle ("Daily Puzzle") and kDailyPuzzleModeMenu.
inline constexpr const char* kModeDailyPuzzle = "DailyPuzzle";
inline constexpr const char* kEventDecreaseHint = "Decrease Hint";
inline constexpr const char* kEventIncreaseHint = "Increase Hint";
inline constexpr const char* kEventCancelMatch = "Cancel Match";
inline constexpr const char* kEventStartGame = "Start Game";
inline constexpr const char* kEventGiveUp = "Give Up";
inline constexpr const char* kEventResetPuzzle = "Reset Puzzle";
// Misspelled in the report itself; correcting it would give a different event text.
inline constexpr const char* kEventPuzzleSolved = "Puzzle Sovled";
inline constexpr const char* kEventFindNewMatch = "Find New Match";
inline constexpr const char* kEventRematch = "Rematch";
// These two differ only in case, "exit" and "Exit", and reports tell them apart by it.
inline constexpr const char* kEventTutorialExit = "exit";
inline constexpr const char* kEventPreviewTutorialExit = "Exit";

}  // namespace AnalyticsEvents
