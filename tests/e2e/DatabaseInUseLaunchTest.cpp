// The built game started headless while another program holds its users.db: locked whole at the start, the saved
// games are in use and the start ends as a data folder in use ends it, never resetting them; locked for writing
// while the game runs, each save fails, the player is told once and the game plays on. Screenshots land in
// build/e2e-database-in-use for a look by eye.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::run;
using vardle::test::shellWord;

class DatabaseInUseLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = os::executableDirectory() + "/vardle";
    ASSERT_TRUE(fs::exists(game_)) << "build the game first: " << game_;
    shots_ = os::executableDirectory() + "/e2e-database-in-use/";
    fs::create_directories(shots_);
    data_ = dir_.path() / "Documents";
  }
  // Runs the game headless on the script; answers its exit status, with what it printed in output_.
  int start(const std::string& script) {
    std::ofstream(dir_.path() / "script.txt") << script;
    return run(shellWord(game_) + " --headless --data-dir " + shellWord(data_.string()) + " --bundle " +
                   shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord((dir_.path() / "script.txt").string()),
               output_);
  }
  std::string text(const fs::path& path) {
    std::string content;
    os::readFile(path.string(), content);
    return content;
  }
  // Another program's connection on users.db, holding what `sql` takes until it goes.
  struct Holder {
    sqlite3* db = nullptr;
    Holder(const fs::path& path, const char* sql) {
      EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    }
    ~Holder() {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db);
    }
  };

  vardle::test::TempDir dir_;
  std::string game_, shots_, output_;
  fs::path data_;
};

TEST_F(DatabaseInUseLaunch, SavedGamesLockedAtTheStartAreInUseNotDamaged) {
  ASSERT_EQ(start("wait 2\nquit\n"), 0) << output_;
  const fs::path users = data_ / "users.db";
  ASSERT_TRUE(vardle::test::sqlExec(users.string(), "UPDATE profiles SET name='Kept'"));
  const std::string before = text(users);
  {
    Holder backup(users, "BEGIN EXCLUSIVE; UPDATE config SET sound=sound");
    EXPECT_EQ(start("wait 3\nquit\n"), 2) << output_;
    EXPECT_NE(output_.find("are in use by another program"), std::string::npos) << output_;
  }
  EXPECT_FALSE(fs::exists(data_ / "users.db.damaged"));
  EXPECT_EQ(text(users), before) << "the saved games were touched";

  // Free again: they play on as they were, with nothing to tell.
  const fs::path views = dir_.path() / "views.json";
  ASSERT_EQ(start("wait 3\nviews " + views.string() + "\nquit\n"), 0) << output_;
  EXPECT_EQ(vardle::test::sqlText(users.string(), "SELECT name FROM profiles WHERE pk=1"), "Kept");
  EXPECT_NE(text(views).find("\"alerts\":[]"), std::string::npos) << text(views);
}

TEST_F(DatabaseInUseLaunch, AWriteLockHeldWhileTheGameRunsIsAToldFailedSave) {
  ASSERT_EQ(start("wait 2\nquit\n"), 0) << output_;
  const fs::path users = data_ / "users.db";
  const fs::path shown = dir_.path() / "shown.json", closed = dir_.path() / "closed.json";
  Holder backup(users, "BEGIN IMMEDIATE; UPDATE config SET sound=sound");
  EXPECT_EQ(start("wait 3\nviews " + shown.string() + "\nscreenshot " + shots_ + "write-locked.png\nalert 0\n" +
                  "wait 1\nviews " + closed.string() + "\nquit\n"),
            0)
      << output_;
  EXPECT_NE(text(shown).find("The game can no longer save"), std::string::npos) << text(shown) << output_;
  EXPECT_NE(text(closed).find("\"alerts\":[]"), std::string::npos) << "told once: " << text(closed);
  EXPECT_FALSE(fs::exists(data_ / "users.db.damaged"));
}

}  // namespace
