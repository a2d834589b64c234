// The forms of the data folder's file names, and the file a name is found as: a '*' stands for one character or
// more, so that a file of a name of its own ("relax.mvs") is declared apart from the files of its form
// ("relax*.mvs"), and the journals of a database are found as the database.

#include <gtest/gtest.h>

#include <string>

#include "os/foundation/DataFiles.h"

namespace {

TEST(DataFileNames, AStarStandsForOneCharacterOrMore) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"relax*.mvs", "relax00.mvs", true},
      {"relax*.mvs", "relax5.mvs", true},
      {"relax*.mvs", "relax.mvs", false},  // the old single file: a name of its own
      {"relax*.mvs", "relax00.mvs.damaged", false},
      {"relax*.mvs", "xrelax00.mvs", false},
      {"relax*.mvs", "relax.mv", false},
      {"relax*.mvs", "relax*.mvs", true},  // the star is one character like any other
      {"*.mvs", ".mvs", false},
      {"*.mvs", "a.mvs", true},
      {"vdms_*", "vdms_", false},
      {"vdms_*", "vdms_x", true},
      {"*", "", false},
      {"*", "a", true},
      // Where head and tail would overlap, the name is too short for the star to stand for anything.
      {"ab*ba", "aba", false},
      {"ab*ba", "abba", false},
      {"ab*ba", "abxba", true},
      {"relax.mvs", "relax.mvs", true},
      {"relax.mvs", "relax00.mvs", false},
      {"relax.mvs", "Relax.mvs", false},
      {"a*b*c", "axb*c", true},  // a second star stands for itself
      {"a*b*c", "axbyc", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::matchesDataFileName(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
  }
}

class DeclaredFiles : public ::testing::Test {
 protected:
  void SetUp() override { os::forgetDataFiles(); }
  void TearDown() override { os::forgetDataFiles(); }
};

TEST_F(DeclaredFiles, ANameIsFoundAsTheFileItIsDeclaredAs) {
  static constexpr os::DataFile kFiles[] = {
      {"users.db", os::DataFileKind::Database, {}, true},
      {"relax*.mvs"},
      {"relax.mvs"},
      {"analytics.log", os::DataFileKind::Appended},
      {"*.png", os::DataFileKind::WrittenWhole, "thumbs"},
  };
  os::declareDataFiles(kFiles);
  os::declareDataFiles(kFiles);  // a file declared twice is one
  EXPECT_EQ(os::declaredDataFiles().size(), std::size(kFiles));
  EXPECT_EQ(os::declaredDataFolders(), (std::vector<std::string>{"", "thumbs"}));
  struct Case {
    const char* folder;
    const char* name;
    const char* found;  // the declared name, or nullptr for none
    bool journal;
  };
  const Case cases[] = {
      {"", "users.db", "users.db", false},
      {"", "users.db-journal", "users.db", true},
      {"", "users.db-wal", "users.db", true},
      {"", "users.db-shm", "users.db", true},
      {"", "users.db-other", nullptr, false},
      {"", "users.db.damaged", nullptr, false},
      {"", "relax03.mvs", "relax*.mvs", false},
      {"", "relax.mvs", "relax.mvs", false},
      {"", "relax.mvs.vdk130", nullptr, false},
      {"", "relax.mvs.damaged-2", nullptr, false},
      {"", "analytics.log-wal", nullptr, false},  // journals are a database's only
      {"thumbs", "0_1_0.png", "*.png", false},
      {"", "0_1_0.png", nullptr, false},
      {"thumbs", "relax.mvs", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + "/" + c.name);
    os::DataFile file;
    bool journal = true;
    const bool found = os::findDataFile(c.folder, c.name, file, &journal);
    ASSERT_EQ(found, c.found != nullptr);
    EXPECT_EQ(journal, c.journal);
    if (found) {
      EXPECT_EQ(file.name, c.found);
    }
  }
}

}  // namespace
