#pragma once
// The file of the questions a match cut off in play asks the relay at the next start ("multiplayer.question" in the
// documents folder), apart from what they are asked for (MatchResultSettlement): its one validating reader and its
// writer. The file is outside input: a file of no form the game writes, beyond its bound or out of any match's
// bounds is kept aside (and the player told), never read again in its place.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchResultSettlement.h"

namespace match_question_file {

inline constexpr const char* kFileName = MatchResultSettlement::kQuestionFileName;
// Entries kept at most, as the note keeps (players who played here and whose matches wait for the relay's word).
inline constexpr size_t kMaxEntries = 16;

struct Entry {
  std::array<uint8_t, MatchManager::kIdFieldSize> owner{};  // the player's id, zero padded
  MatchResultSettlement::PlayQuestion question;
};

// The entries, from the file's sealed bytes opened (`plain`): nothing when they are not a file the game writes.
std::optional<std::vector<Entry>> decode(const std::vector<uint8_t>& plain);
std::vector<uint8_t> encode(const std::vector<Entry>& entries);

// The entries of the file: none without a file, or with a damaged one (kept aside, with a log line).
std::vector<Entry> read();
// Writes the entries, or removes the file when none is left; answers whether the file holds them now (written ahead,
// in play: whether they were handed to the writer, MatchManager::writeMatchFile). Both read and write go through the
// match files' writer: a read sees what was last written, on disk or on its way.
bool write(const std::vector<Entry>& entries);

}  // namespace match_question_file
