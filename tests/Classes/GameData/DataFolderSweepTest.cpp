// The start's care of the game state's files in the data folder before anything reads one: whatever is in the place
// of one of them without being a file is kept aside, the old versions' single best-move files as much as the files
// of a pack; their conversion on the main menu then finds nothing to convert.

#include <filesystem>
#include <string>

#include "os/foundation/FileIO.h"
#include "tests/Classes/GameData/GameDataFixture.h"
#include "tests/support/FolderShapes.h"

namespace gamedata_test {
namespace {

using DataFolderSweep = GameDataTest;

TEST_F(DataFolderSweep, WhatIsNotAFileInPlaceOfABestMoveFileIsKeptAside) {
  start();
  const std::string outside = docs("outside");
  ASSERT_TRUE(os::writeFileAtomically(outside, std::string_view("someone else's")));
  for (const std::string shape : vardle::test::kNotAFileShapes) {
    SCOPED_TRACE(shape);
    for (const char* name : {"relax.mvs", "challenge.mvs", "relax02.mvs", "daily00.mvs"}) {
      ASSERT_TRUE(vardle::test::makeShape(shape, docs(name), outside)) << name;
    }
    AppGlobals* globals = restart();
    for (const char* name : {"relax.mvs", "challenge.mvs", "relax02.mvs", "daily00.mvs"}) {
      SCOPED_TRACE(name);
      std::error_code error;
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(docs(name), error)));
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(vardle::test::keptName(docs(name), 1))));
      std::filesystem::remove_all(vardle::test::keptName(docs(name), 1));
    }
    // The main menu's question: an old file to convert? None is left.
    EXPECT_FALSE(globals->oldSaveFileExists("relax.mvs"));
    EXPECT_FALSE(globals->oldSaveFileExists("challenge.mvs"));
    std::string text;
    ASSERT_TRUE(os::readFile(outside, text));
    EXPECT_EQ(text, "someone else's");
  }
}

}  // namespace
}  // namespace gamedata_test
