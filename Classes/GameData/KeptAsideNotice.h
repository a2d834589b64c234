#pragma once
// Which of the files kept aside as damaged the player is told about, and in what words.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/KeptAside.h"

// The text id that names, in the player's words, what the file at `path` (a file of the data folder or a cloud
// document) held (users.db: the statistics, hints and settings it holds); std::nullopt for anything else, logged
// only: a file of the game's own workings that holds nothing of the player's (a lock, a log, the version mark, the
// writer's id, a preview the game draws again), and any file outside the data folder and the cloud folder (the start
// lock in the runtime folder).
std::optional<std::string> keptAsideTextId(const std::string& path);

// From now on, keepAside records the notice owed for a damaged file of the player's in the data folder (one that
// keptAsideTextId names) on the folder's ledger before it moves the file (os::setOwedBeforeKeptAside), so that a kill
// just after the move leaves the notice to the next start. Before the start reads its first file.
void oweKeptAsideNoticesBeforeTheMove();

// What the file at `path` held, in the player's words (`localized` looks a text id up in the player's language):
// keptAsideTextId's text, except for a best-moves file, which names its pack's records in its mode ("Records of the
// Beginner pack in Relax Mode", the daily puzzles' records, or a mode's records of an older version's file);
// std::nullopt where keptAsideTextId has none.
std::optional<std::string> keptAsideWords(const std::string& path,
                                          const std::function<std::string(const std::string&)>& localized);

// Where a damaged file of the player's is now, as the notice tells it.
// DataFolder, NotKept: a file of the data folder, started again; its damaged copy kept in the data folder, or not
// kept. CloudFolder, CloudNotKept: a copy in the cloud folder of what this device holds (the save files are merged
// with the device's own data at every load and save): nothing on this device was lost, and the cloud copy is saved
// again from it; the damaged one kept in the cloud folder, or not kept. LeftInPlace: not kept, and not started
// again either: left where it is, unused and saved over by nothing.
enum class KeptPlace { DataFolder, CloudFolder, NotKept, LeftInPlace, CloudNotKept };
KeptPlace keptPlace(const os::KeptAsideFile& file);
// The text id of the notice's first part for the files of that place: what became of what they held (started
// again, saved again from this device, left unused, or repaired), ending where the list of what they held follows.
const char* keptAsideNoticeTextId(KeptPlace place, bool repaired = false);
// Whether every name a damaged copy of `path` may take (".damaged", ".damaged-2" ... "-20") is in use: then no
// further copy can be kept until the player removes some.
bool everyKeptNameTaken(const std::string& path);
// The whole notice for the damaged files `paths` of one place (repaired: their content went on in a new file):
// the first part, the player's words for what they held (a line each), and where the damaged files are now, or
// that they could not be kept, why, and what the player can do; for files left in place, that the player is told
// at every start while they stay so. `localized` looks a text id up in the player's language. `heading`, where
// given, is the text id of the first part in place of the place's own (a repair that left rows out says so), and
// `afterWords` what follows the list, in the player's words (what became of rows the file no longer held, what a
// file started again took from elsewhere).
std::string keptAsideNotice(KeptPlace place, bool repaired, const std::vector<std::string>& words,
                            const std::vector<std::string>& paths,
                            const std::function<std::string(const std::string&)>& localized,
                            const char* heading = nullptr, const std::string& afterWords = {});

// What users.db started again from the template names, in the player's words, a line each: the statistics, the place
// in the puzzle packs and the hints (each but where `facts`, the text ids of what it took from elsewhere, say it was
// taken: save_notice_imported_place, save_notice_kept_hints), and the settings.
std::vector<std::string> usersStartedAgainWords(const std::vector<std::string>& facts,
                                                const std::function<std::string(const std::string&)>& localized);
// The notice of users.db missing from saved games of this version, started again from the template: that it started
// again, what started again (usersStartedAgainWords) and what it took from elsewhere (`facts`, a line each, in their
// order). No copy of it was kept: there was none to keep.
std::string usersMissingNotice(const std::vector<std::string>& facts,
                               const std::function<std::string(const std::string&)>& localized);
