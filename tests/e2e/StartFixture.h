#pragma once
// What the tests of the built game's start share: a temporary data folder, the game run on a script (with a tracer
// before it, where a test cuts the start), strace's words for a cut at a chosen call, and an old version's files.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestEnvironment.h"

namespace vardle::test {

inline std::string readWhole(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline size_t countOf(const std::string& text, const std::string& words) {
  size_t count = 0;
  for (size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + words.size())) ++count;
  return count;
}

// An old version's save: challenge mode, relax pack 2 at puzzle 7, challenge pack 0 at puzzle 3; and its settings:
// music off, sound on, theme 4.
inline std::string oldSave() {
  std::string bytes;
  for (uint32_t word : {1u, 2u, 0u, 0u, 3u, 0u, 0u, 7u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}) {
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>(word >> (8 * b)));
  }
  return bytes;
}
inline const std::string kOldSettings("\x00\x01\x00\x04", 4);
// The places and hints of the profile row, the music, sound and theme of the settings row.
inline constexpr const char* kProfile =
    "SELECT mode||'|'||pack1||'|'||puzzle1||'|'||pack2||'|'||puzzle2||'|'||hintpoint FROM profiles WHERE pk=1";
inline constexpr const char* kSettings = "SELECT music||'|'||sound||'|'||theme FROM config";
// The packed version of the game (2.0.0), as version.dat holds it.
inline const std::string kThisVersion("\x00\x00\x00\x02", 4);

// The game's command line on `script` in the data folder `data`, `tracer` (strace's words, or nothing) before it.
inline std::string gameCommand(const std::string& game, const std::string& data, const std::string& script,
                               const std::string& tracer = "") {
  return "timeout " + std::to_string(kHungRunSeconds) + " env LANG=C " + tracer + shellWord(game) +
         " --headless --no-cloud --data-dir " + shellWord(data) + " --bundle " + shellWord(VARDLE_BUNDLE_DIR) +
         " --script " + shellWord(script);
}

class StartFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = os::executableDirectory() + "/vardle";
    ASSERT_TRUE(std::filesystem::exists(game_)) << "build the game first: " << game_;
    data_ = dir_.str() + "/Documents";
    users_ = data_ + "/users.db";
  }
  // The game on the script; its exit status, what it said in output_.
  int startStatus(const std::string& script, const std::string& tracer = "") {
    const std::string file = dir_.str() + "/script.txt";
    std::ofstream(file) << script;
    return run(gameCommand(game_, data_, file, tracer), output_);
  }
  // strace's words for cutting the game with `signal` at the `step`th `call` on the files named.
  static std::string cutAt(const std::string& strace, const std::string& files, const std::string& call,
                           const char* signal, int step) {
    return shellWord(strace) + " -f -qq -o /dev/null " + files + " -e inject=" + call + ":signal=" + signal +
           ":when=" + std::to_string(step) + " ";
  }
  std::string file(const std::string& name) const { return data_ + "/" + name; }

  TempDir dir_;
  std::string game_, data_, users_, output_, why_;
};

}  // namespace vardle::test
