#pragma once
// Which of the files kept aside as damaged the player is told about, and in what words.

#include <optional>
#include <string>

// The text id that names, in the player's words, what the file at `path` (a file of the data folder or a cloud
// document) held: "" for a file that the notice's own text names (users.db, whose notice says "saved games") or
// that no text names; std::nullopt for a file of the game's own workings that holds nothing of the player's (a
// lock, a log, the version mark, the writer's id): that one is logged only.
std::optional<std::string> keptAsideTextId(const std::string& path);
