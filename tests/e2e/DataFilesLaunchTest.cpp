// Every file the game keeps in its data folder, as its owner declares it (os/foundation/DataFiles.h): a start finds
// a link, a pipe or a folder in its place (and in its journals' where it is a database) and a temporary left by a
// write cut off beside it. The start reaches the menu and ends with status 0, keeps each shape aside as damaged,
// removes each temporary, leaves what lies outside as it was, and writes no file that nobody declared. A file
// declared by a new owner is in the table by being declared.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Classes/App/DataFileOwners.h"
#include "os/foundation/DataFiles.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "tests/e2e/DataFolderShapes.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// A name of the declared file's form: its '*' stands for "01".
std::string exampleName(const os::DataFile& file) {
  std::string name(file.name);
  if (size_t star = name.find('*'); star != std::string::npos) name.replace(star, 1, "01");
  return name;
}

struct Placed {
  std::string path;       // within the data folder
  std::string temporary;  // a cut write's leftover beside it; empty for a file that is not written whole
};

TEST(DataFilesLaunch, EveryDeclaredFileIsLookedAfterAlike) {
  const std::string game = os::executableDirectory() + "/vardle";
  ASSERT_TRUE(fs::exists(game)) << "build the game first: " << game;
  declareDataFileOwners();
  const std::vector<os::DataFile> declared = os::declaredDataFiles();
  ASSERT_FALSE(declared.empty());
  for (const std::string shape : vardle::test::kNotAFileInPlace) {
    SCOPED_TRACE(shape);
    vardle::test::TempDir dir;
    const std::string data = dir.str() + "/Documents";
    const std::string outside = dir.str() + "/outside";
    std::vector<Placed> placed;
    for (const os::DataFile& file : declared) {
      const std::string folder = file.folder.empty() ? data : data + "/" + std::string(file.folder);
      const std::string name = exampleName(file);
      fs::create_directories(folder);
      std::vector<std::string> names{name};
      if (file.kind == os::DataFileKind::Database) {
        for (std::string_view suffix : os::kDatabaseJournalSuffixes) names.push_back(name + std::string(suffix));
      }
      for (const std::string& each : names) {
        const std::string path = folder + "/" + each;
        const std::string target = outside + "/" + std::string(file.folder) + "/" + each;
        fs::create_directories(fs::path(target).parent_path());
        ASSERT_TRUE(os::writeFileAtomically(target, "outside " + each + "\n"));
        ASSERT_TRUE(vardle::test::placeInsteadOfFile(shape, path, target));
        std::string temporary;
        const bool wholeWrites =
            file.kind == os::DataFileKind::WrittenWhole || file.kind == os::DataFileKind::Database;
        if (wholeWrites && each == name) {
          temporary = folder + "/" + os::temporaryName(each, "Ab12Cd");
          ASSERT_TRUE(os::writeFileAtomically(temporary, std::string_view("cut off")));
        }
        placed.push_back({path, temporary});
      }
    }
    const auto before = vardle::test::filesUnder(outside);
    std::string output;
    const int status = vardle::test::startBrieflyOn(game, data, dir.str() + "/script.txt", output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(vardle::test::filesUnder(outside), before);
    EXPECT_EQ(output.find("without being declared"), std::string::npos) << output;
    for (const Placed& file : placed) {
      SCOPED_TRACE(file.path);
      vardle::test::expectKeptAsideFromItsPlace(file.path, output);
      if (!file.temporary.empty()) {
        EXPECT_FALSE(fs::exists(file.temporary)) << "not removed";
      }
    }
  }
}

}  // namespace
