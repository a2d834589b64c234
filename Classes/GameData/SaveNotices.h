#pragma once
// The text ids of what the player is told about saving: the game state's notices, and the start's of the databases
// it opens.

#include <string_view>

namespace save_notices {

constexpr const char* kNoticeReset = "save_notice_reset";
constexpr const char* kNoticeRepaired = "save_notice_repaired";
// Repaired, but without rows the file no longer held: each made again at the start and told on its own. The notice
// names what was repaired, then says that all it still held was kept (the rest), never that the repair lost anything.
constexpr const char* kNoticeRepairedMissing = "save_notice_repaired_missing";
constexpr const char* kNoticeRepairedMissingRest = "save_notice_repaired_missing_rest";
// The same rest where those notices are told in the repair's own alert, below it.
constexpr const char* kNoticeRepairedMissingBelow = "save_notice_repaired_missing_below";
// The rows of users.db made again at the start (each owed on its own, before it is made): told in the alert of a
// repair of users.db where the same start tells both, one event in one alert.
constexpr const char* kRowsMadeNotices[] = {"save_notice_profile_made",   "save_notice_profile_made_imported",
                                            "save_notice_settings_made",  "save_notice_settings_made_imported",
                                            "save_notice_counters_made",  "save_notice_counters_made_whole"};
constexpr const char* kNoticeReadOnly = "save_notice_readonly";
// A save that failed (a full disk, a folder that cannot be written): the game goes on trying with each save.
constexpr const char* kNoticeSaveFailed = "save_notice_failed";
// The data folder's lock lost while the game runs: nothing more is saved in it.
constexpr const char* kNoticeFolderLost = "save_notice_folder_lost";
// A damaged users.db that could not be kept aside: the game plays from the template and saves nothing over it.
constexpr const char* kNoticeUnsaved = "save_notice_unsaved";
// What an import of an old version's files put into the saved games: game.sav's place in the puzzle packs, game.cfg's
// sound and theme. Owed before the rows hold it: the ledger's record is also what tells the next start, after a kill,
// that the import is still owed.
constexpr const char* kNoticeImportedPlace = "save_notice_imported_place";
constexpr const char* kNoticeImportedSettings = "save_notice_imported_settings";
// users.db missing from saved games of this version (removed since the start that saved them): started again from
// the template, told by what started again as a damaged users.db is, with what it kept.
constexpr const char* kNoticeUsersMissing = "save_notice_reset_missing";
// users.db taken again from the template: what it took from elsewhere (the sealed hints, the language the player
// chose). Told within the notice of the damaged users.db, never on their own.
constexpr const char* kNoticeKeptHints = "save_notice_kept_hints";
constexpr const char* kNoticeKeptLanguage = "save_notice_kept_language";

// Whether a notice told through AppGlobals::reportSaveNotice is owed until a frame has drawn its alert, at this start
// or a later one (os/foundation/OwedNotices.h): every one of the start's save notices (a row made again, what an
// import put in it, what could not be kept), but those of what a run finds anew whenever it lasts (saving waits for
// another program's lock, the cloud copy cannot be written), told when they happen and never owed to a later start.
inline bool owedUntilSeen(std::string_view textId) {
  // Nor the title, nor a refused start's words, which are no notice of their own.
  return textId.starts_with("save_notice_") && textId != "save_notice_waiting" &&
         textId != "save_notice_cloud_failed" && textId != "save_notice_title" && textId != "save_notice_in_use" &&
         textId != "save_notice_cannot_open";
}

}  // namespace save_notices
