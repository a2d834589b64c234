#pragma once
// The text ids of what the player is told about saving: the game state's notices, and the start's of the databases
// it opens.

namespace save_notices {

constexpr const char* kNoticeReset = "save_notice_reset";
constexpr const char* kNoticeRepaired = "save_notice_repaired";
// Repaired, but without rows the file no longer held: each made again at the start and told on its own.
constexpr const char* kNoticeRepairedMissing = "save_notice_repaired_missing";
constexpr const char* kNoticeReadOnly = "save_notice_readonly";
constexpr const char* kNoticeSaveFailed = "save_notice_failed";
// A damaged users.db that could not be kept aside: the game plays from the template and saves nothing over it.
constexpr const char* kNoticeUnsaved = "save_notice_unsaved";

}  // namespace save_notices
