#pragma once
// What the end-to-end tests share: running a program and capturing what it prints, reading its screenshots, and
// reading and writing its databases.

#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/Image.h"
#include "os/Object.h"
#include "os/Paths.h"
#include "tests/support/TestEnvironment.h"

namespace vardle::test {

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

// The game run headless with a script on a data folder of the test's own, its screenshots kept next to the
// executable in `shotFolder` to look at by eye.
class ScriptedGame {
 public:
  explicit ScriptedGame(const std::string& shotFolder)
      : game(os::executableDirectory() + "/vardle"), data((dir.path() / "Documents").string()),
        shots(os::executableDirectory() + "/" + shotFolder) {
    std::filesystem::create_directories(shots);
  }
  bool built() const { return std::filesystem::exists(game); }
  // Runs the script on the device (with any more options); answers the exit status and keeps what it printed.
  int play(const std::string& device, const std::string& script, const std::string& options = "") {
    std::string file = (dir.path() / "script.txt").string();
    std::ofstream(file) << script;
    return run(shellWord(game) + " --headless --device " + device + " --data-dir " + shellWord(data) + " --bundle " +
                   shellWord(VARDLE_BUNDLE_DIR) + options + " --script " + shellWord(file),
               output);
  }

  TempDir dir;
  std::string game, data, shots, output;
};

}  // namespace vardle::test
