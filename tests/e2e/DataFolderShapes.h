#pragma once
// What the launch tests of a data folder whose files are not files share: the shapes put in a file's place, one
// short start of the game on such a folder, and what it must leave behind.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/TwoGames.h"

namespace vardle::test {

// The shapes put where the game keeps a file.
inline constexpr const char* kNotAFileInPlace[] = {"pipe", "link", "folder"};

// Every regular file under a folder, by its path inside it, with its content (links and pipes not opened).
inline std::map<std::string, std::string> filesUnder(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[std::filesystem::relative(entry.path(), folder).string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// Puts a `shape` at `path`: a pipe, a link to `outside` (a file that is not the game's), or a folder with a folder
// inside. Answers whether it could.
inline bool placeInsteadOfFile(const std::string& shape, const std::string& path, const std::string& outside) {
  std::error_code error;
  if (shape == "pipe") return ::mkfifo(path.c_str(), 0644) == 0;
  if (shape == "link") std::filesystem::create_symlink(outside, path, error);
  if (shape == "folder") std::filesystem::create_directories(path + "/inside", error);
  return !error;
}

// Starts the built game headless on the data folder for a moment, as a player with no cloud container (so that the
// sealed saves and the match record stay in the data folder), and quits; answers its exit status.
inline int startBrieflyOn(const std::string& game, const std::string& data, const std::string& script,
                          std::string& output) {
  std::ofstream(script) << "wait 2.5\nquit\n";
  return run("timeout " + std::to_string(kHungRunSeconds) + " " + shellWord(game) +
                 " --headless --player-id ann --no-cloud --data-dir " + shellWord(data) + " --bundle " +
                 shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(script),
             output);
}

// What stood at `path` is kept aside as damaged, and a file of the game's own, or nothing, is in its place.
inline void expectKeptAsideFromItsPlace(const std::string& path, const std::string& output) {
  struct stat info {};
  EXPECT_TRUE(::lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode));
  const std::string kept = path + ".damaged";
  EXPECT_TRUE(::lstat(kept.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) << "not kept aside\n" << output;
}

}  // namespace vardle::test
