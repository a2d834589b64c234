#pragma once
// Which of the files kept aside as damaged the player is told about, and in what words.

#include <optional>
#include <string>

#include "os/foundation/KeptAside.h"

// The text id that names, in the player's words, what the file at `path` (a file of the data folder or a cloud
// document) held: "" for a file that the notice's own text names (users.db, whose notice says "saved games");
// std::nullopt for anything else, logged only: a file of the game's own workings that holds nothing of the
// player's (a lock, a log, the version mark, the writer's id, a preview the game draws again), and any file outside
// the data folder and the cloud folder (the start lock in the runtime folder).
std::optional<std::string> keptAsideTextId(const std::string& path);

// Where a damaged file of the player's is now, as the notice tells it.
// LeftInPlace: not kept, and not started again either: left where it is, unused and saved over by nothing.
enum class KeptPlace { DataFolder, CloudFolder, NotKept, LeftInPlace };
KeptPlace keptPlace(const os::KeptAsideFile& file);
// The notice's text for the files of that place: they were damaged and started again, and the damaged file was
// kept in the data folder, in the cloud folder, or could not be kept; or the game does not save over the damaged
// file left in its place.
const char* keptAsideNoticeTextId(KeptPlace place);
