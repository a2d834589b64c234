#pragma once
// What the end-to-end tests of whole matches share: the script of a fresh player from the main menu to a match with a
// bet of 2 (each player starts at 3 hints), the solve of a puzzle, and what a player's folders count after it (the
// sealed match record, the hints).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Classes/GameData/SecureConfig.h"
#include "Classes/Match/MPPlayerInfo.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Storage/StorageController.h"
#include "Classes/Storage/StorageSecure.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/TwoGames.h"
#include "tests/support/TestEnvironment.h"

namespace vardle::test {

// The player's match record as sealed in the cloud folder; nothing when the file is missing or does not unseal.
inline std::optional<MPPlayerInfo> sealedRecord(const NetworkedGame& game, const std::string& id) {
  std::vector<uint8_t> sealed;
  if (!os::readFile(game.cloudDir() + "/Documents/vdms_multiplayer_" + id + ".dat", sealed)) return std::nullopt;
  std::optional<std::vector<uint8_t>> plain = StorageSecure::decodeWithData(sealed);
  // The file's header, then the 52-byte record: the player id field, then the counts.
  size_t at = StorageController::kHeaderSize + MatchManager::kIdFieldSize;
  if (!plain || plain->size() < at + MPPlayerInfo::kSize) return std::nullopt;
  return MPPlayerInfo::decode(plain->data() + at, plain->size() - at);
}

// The player's match record in the data folder; nothing when the file is missing or does not unseal.
inline std::optional<MPPlayerInfo> localRecord(const NetworkedGame& game) {
  std::vector<uint8_t> sealed;
  if (!os::readFile(game.dataDir() + "/" + MatchManager::kRecordFileName, sealed)) return std::nullopt;
  std::optional<std::vector<uint8_t>> plain = StorageSecure::decodeWithData(sealed);
  if (!plain || plain->size() < MPPlayerInfo::kSize) return std::nullopt;
  return MPPlayerInfo::decode(plain->data(), plain->size());
}

// The hints of the first profile in users.db, and in the sealed "profiles.scfg".
inline std::pair<std::string, int64_t> hints(const NetworkedGame& game) {
  std::string table = sqlText(game.dataDir() + "/users.db", "SELECT hintpoint FROM profiles WHERE pk=1");
  os::setDocumentsDirectory(game.dataDir());
  os::Value sealed = SecureConfig::readConfig("profiles.scfg");
  int64_t config = sealed.isDictionary() && sealed.dict().contains("hintpoint") ? sealed["hintpoint"].integerValue() : -1;
  return {table, config};
}

// A script line that waits for the state the game reports, up to the ceiling.
inline std::string waitFor(const std::string& state) {
  return "waitfor " + state + " " + std::to_string(kHungRunSeconds) + "\n";
}

// Points on the default phone (320 by 568), from the top left. The waits between taps are steps of the game's own
// clock, which a busy machine slows down along with everything they wait for; matchmaking, which waits for the
// other game, waits for reported states.
inline std::string toTheLobbyWithABetOf2() {
  return "wait 3\n"
         "tap 160 270\nwait 1\n"      // Play
         "tap 160 260\nwait 2\n"      // the two-player mode: its tutorial's welcome
         "tap 220 369\n" +            // Skip: the lobby
         waitFor("lobby") + "wait 0.5\n"
         "tap 205 356\nwait 0.3\n"    // the bet up, twice
         "tap 205 356\nwait 0.3\n"
         "tap 160 467\n" +            // Play: matchmaking
         waitFor("preview") + waitFor("playing");
}

// Solves the puzzle on the board, the n-th of the match, once it takes moves.
inline std::string solvePuzzle(int n) {
  return (n > 1 ? waitFor("playing") : "") + "solve 0.05\n" + waitFor("solved " + std::to_string(n));
}

}  // namespace vardle::test
