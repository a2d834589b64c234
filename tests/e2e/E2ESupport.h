#pragma once
// What the end-to-end tests share: running a program and capturing what it prints, a fixture that runs the built
// game headless on a script, reading its screenshots, and reading and writing its databases.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/Match/MPPlayerInfo.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Storage/StorageController.h"
#include "Classes/Storage/StorageSecure.h"
#include "os/foundation/Object.h"
#include "os/foundation/Paths.h"
#include "os/media/Image.h"
#include "os/services/store/KeptWrites.h"
#include "tests/support/TestEnvironment.h"

namespace vardle::test {

// A counter the start must write again (a negative count is damage, rebuilt as 0 and saved, logged only): a start
// that changes nothing writes nothing, so a test of a lock held over the start's saves gives it this one to save.
inline constexpr const char* kCounterTheStartWrites =
    "UPDATE statistics SET value=-1 WHERE name='multiplayer.puzzles.count'";

// A file of writes that wait for another program's lock, as the game's writer of that file writes it.
inline std::string keptWritesFile(const std::vector<os::KeptWrite>& writes) {
  std::optional<std::vector<uint8_t>> bytes = os::encodeKeptWrites(writes);
  EXPECT_TRUE(bytes);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A player's sealed match record as the game stores it ("vdms_multiplayer_<id>.dat"): the header, the player's id,
// the counts.
inline std::vector<uint8_t> matchRecordFile(const std::string& id, const MPPlayerInfo& info) {
  std::vector<uint8_t> file = StorageController::header("_MTPY", StorageController::kMultiplayerVersion);
  std::vector<uint8_t> record(MatchManager::kIdFieldSize, 0);
  std::copy_n(id.begin(), std::min(id.size(), record.size()), record.begin());
  const MPPlayerInfo::Bytes counts = info.encode();
  record.insert(record.end(), counts.begin(), counts.end());
  file.insert(file.end(), record.begin(), record.end());
  return StorageSecure::encodeWithData(file);
}

// Runs a command line through the shell; answers its exit status (-1 when it did not exit) and fills `output` with
// what it printed on both streams.
inline int run(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The text as one shell word, whatever quotes it holds.
inline std::string shellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// strace, where it is installed and may trace a child here and change what a system call answers with `inject` (one
// of strace's -e inject= forms, tried on `true`; a container may forbid ptrace); "" otherwise, with why in `why`.
inline std::string usableStrace(const std::string& inject, std::string& why) {
  std::string output;
  if (run("command -v strace", output) != 0) {
    why = "strace is not installed (scripts/install-deps installs it)";
    return "";
  }
  const std::string path = output.substr(0, output.find('\n'));
  if (run(shellWord(path) + " -f -qq -o /dev/null -e inject=" + inject + " true", output) != 0) {
    why = "strace cannot trace a program here (ptrace not permitted?): " + output;
    return "";
  }
  return path;
}

// Straight RGBA pixels of an image file, rows from the top; empty when the file cannot be read.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  // The colour at (x, y), y from the top, as "r,g,b".
  std::string at(int x, int y) const {
    const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
  }
};

inline Picture loadPicture(const std::string& path) {
  os::AutoreleasePool pool;
  Picture picture;
  if (os::Image* image = os::Image::imageWithContentsOfFile(path)) {
    picture.width = image->pixelsWide();
    picture.height = image->pixelsHigh();
    picture.rgba = image->straightRGBA();
  }
  return picture;
}

// The first column of the first row of a query (empty when there is none).
inline std::string sqlText(const std::string& database, const std::string& query) {
  sqlite3* db = nullptr;
  std::string text;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0)) {
      text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return text;
}

// Runs statements on a database; answers whether they all succeeded.
inline bool sqlExec(const std::string& database, const std::string& sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(database.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// A parameterised test that runs the built game headless: its data folder is "Documents" in a temporary folder of
// the test's own, where the script is written too; screenshots go to a folder next to the game.
template <class Param>
class HeadlessGameTest : public ::testing::TestWithParam<Param> {
 protected:
  // The game, the data folder and the screenshot folder (made) named `shotsFolder` next to the game.
  void prepare(const std::string& shotsFolder) {
    game_ = os::executableDirectory() + "/vardle";
    ASSERT_TRUE(std::filesystem::exists(game_)) << "build the game first: " << game_;
    data_ = (dir_.path() / "Documents").string();
    shots_ = os::executableDirectory() + "/" + shotsFolder;
    std::filesystem::create_directories(shots_);
  }

  // Runs the game on the script for the device, with the bundle of the build and any further options; answers its
  // exit status, with what it printed in output_.
  int runScript(const std::string& device, const std::string& script, const std::string& options = "") {
    std::string file = (dir_.path() / "script.txt").string();
    std::ofstream(file) << script;
    return run(shellWord(game_) + " --headless --device " + device + " --data-dir " + shellWord(data_) +
                   " --bundle " + shellWord(VARDLE_BUNDLE_DIR) + options + " --script " + shellWord(file),
               output_);
  }

  // A file of the data folder, whole; empty when there is none.
  std::string dataFile(const std::string& name) const {
    std::ifstream in(data_ + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempDir dir_;
  std::string game_, data_, shots_, output_;
};

}  // namespace vardle::test
