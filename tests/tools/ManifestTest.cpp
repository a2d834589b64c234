// Every resource file named by a string literal in the game's and engine's sources resolves in the built bundle,
// as a file or as a frame of one of its sprite sheets. Names built at run time (format strings) are left to the
// tests of the code that builds them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "os/PropertyList.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> bundleNames() {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(VARDLE_BUNDLE_DIR)) {
    if (!entry.is_regular_file()) continue;
    names.insert(entry.path().filename().string());
    if (entry.path().extension() == ".plist") {
      os::Value sheet = os::dictionaryWithContentsOfFile(entry.path().string());
      const os::Value& frames = sheet["frames"];
      if (frames.isDictionary())
        for (const auto& key : frames.dict().keys()) names.insert(key);
    }
  }
  return names;
}

TEST(Manifest, EveryResourceNamedInTheSourcesIsInTheBundle) {
  const std::set<std::string> names = bundleNames();
  // Files the game writes into its documents folder at run time, never shipped.
  const std::set<std::string> documents = {"version.dat", "statistics.dat", "multiplayer_0.dat", "UserDefaults.plist",
                                           "gameservice.db"};
  const std::regex literal(R"re("([A-Za-z0-9_@~.\-]+\.(png|jpg|wav|caf|mp3|plist|fnt|dat|db|strings))")re");
  std::vector<std::string> missing;
  for (const char* folder : {"Classes", "engine", "audio"}) {
    fs::path root = fs::path(VARDLE_SOURCE_DIR) / folder;
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      std::string source = text.str();
      for (std::sregex_iterator it(source.begin(), source.end(), literal), end; it != end; ++it) {
        std::string name = (*it)[1];
        if (!names.count(name) && !documents.count(name)) missing.push_back(name + " (" + entry.path().filename().string() + ")");
      }
    }
  }
  EXPECT_TRUE(missing.empty()) << "not in the bundle: " << ::testing::PrintToString(missing);
}

}  // namespace
