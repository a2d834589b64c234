// The game started on a data folder whose user defaults are a binary list holding what an XML list cannot: the
// start saves its defaults beside them, and keeps them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using os::Value;
using vardle::test::run;
using vardle::test::shellWord;

TEST(BinaryDefaultsLaunch, DefaultsXmlCannotHoldAreSavedAtStart) {
  const std::string game = os::executableDirectory() + "/vardle";
  ASSERT_TRUE(fs::exists(game)) << "build the game first: " << game;
  const struct {
    const char* what;
    Value kept;
  } cases[] = {
      {"a string with U+0001", Value::dictionary({{"note", "a\x01" "b"}})},
      {"a date in 1900", Value::dictionary({{"born", Value(os::Date{-2208988800.0})}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vardle::test::TempDir dir;
    const std::string data = dir.str() + "/Documents";
    fs::create_directories(data);
    const std::string defaults = data + "/UserDefaults.plist";
    ASSERT_TRUE(os::writePropertyList(c.kept, defaults, os::PropertyListFormat::Binary));
    const std::string script = dir.str() + "/script.txt";
    std::ofstream(script) << "wait 2.5\nquit\n";
    std::string output;
    int status = run(shellWord(game) + " --headless --data-dir " + shellWord(data) + " --bundle " +
                         shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(script),
                     output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("cannot be written"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(defaults + ".damaged"));
    // What the start saves (the first start, the rating's first use) is in the file, beside what was there.
    Value saved = os::dictionaryWithContentsOfFile(defaults);
    EXPECT_TRUE(saved["did_first_started"].boolValue()) << saved.debugText();
    EXPECT_TRUE(saved["RatingFirstUseDate"].isDate()) << saved.debugText();
    for (const auto& [key, value] : c.kept.dict()) EXPECT_EQ(saved[key], value) << key;
  }
}

}  // namespace
