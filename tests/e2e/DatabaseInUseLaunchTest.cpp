// The built game started headless while another program holds its users.db: locked whole at the start, the saved
// games are in use and the start ends as a data folder in use ends it, never resetting them; locked for writing
// while the game runs, the saves wait for the lock, the player is told once, the game plays on, and what it saved
// meanwhile is in the file once the lock ends. Screenshots land in build/e2e-database-in-use for a look by eye.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/PlayLayout.h"
#include "tests/e2e/TwoGames.h"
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
    // The player's words, and SQLite's own in the log only.
    EXPECT_NE(output_.find("are being used by another program. Close that program"), std::string::npos) << output_;
    EXPECT_NE(output_.find("users.db is in use by another program (database is locked)"), std::string::npos)
        << output_;
  }
  EXPECT_FALSE(fs::exists(data_ / "users.db.damaged"));
  EXPECT_EQ(text(users), before) << "the saved games were touched";

  // Free again: they play on as they were, with nothing to tell.
  const fs::path views = dir_.path() / "views.json";
  ASSERT_EQ(start("wait 3\nviews " + views.string() + "\nquit\n"), 0) << output_;
  EXPECT_EQ(vardle::test::sqlText(users.string(), "SELECT name FROM profiles WHERE pk=1"), "Kept");
  EXPECT_NE(text(views).find("\"alerts\":[]"), std::string::npos) << text(views);
}

TEST_F(DatabaseInUseLaunch, AWriteLockHeldWhileTheGameRunsIsToldOnceAsAWait) {
  ASSERT_EQ(start("wait 2\nquit\n"), 0) << output_;
  const fs::path users = data_ / "users.db";
  ASSERT_TRUE(vardle::test::sqlExec(users.string(), vardle::test::kCounterTheStartWrites));
  const fs::path shown = dir_.path() / "shown.json", closed = dir_.path() / "closed.json";
  Holder backup(users, "BEGIN IMMEDIATE; UPDATE config SET sound=sound");
  EXPECT_EQ(start("wait 3\nviews " + shown.string() + "\nscreenshot " + shots_ + "write-locked.png\nalert 0\n" +
                  "wait 1\nviews " + closed.string() + "\nquit\n"),
            0)
      << output_;
  EXPECT_NE(text(shown).find("Saving waits: another program is using"), std::string::npos) << text(shown) << output_;
  EXPECT_EQ(text(shown).find("can no longer save"), std::string::npos) << text(shown);
  EXPECT_EQ(text(shown).find("The game could not save:"), std::string::npos) << text(shown);
  EXPECT_NE(text(closed).find("\"alerts\":[]"), std::string::npos) << "told once: " << text(closed);
  EXPECT_FALSE(fs::exists(data_ / "users.db.damaged"));
}

// A write lock held by another program from before the start over three challenge solves, then let go: the game
// plays on through them (told once that saving waits), and every solve's counter and the profile's puzzle are in
// users.db once the game has made the saves that waited. Paced at wall-clock speed, so that the lock ends
// while the game runs; every wait is for a report, never for a guess of time.
TEST_F(DatabaseInUseLaunch, SolvesUnderAWriteLockAreSavedWhenItEnds) {
  ASSERT_EQ(start("wait 2\nquit\n"), 0) << output_;
  const fs::path users = data_ / "users.db";
  ASSERT_TRUE(vardle::test::sqlExec(users.string(), "UPDATE profiles SET mode=1, pack2=0, puzzle2=0"));
  ASSERT_TRUE(vardle::test::sqlExec(users.string(), vardle::test::kCounterTheStartWrites));
  const vardle::test::Device& d = vardle::test::kDevices[1];
  const fs::path shown = dir_.path() / "shown.json";
  std::string script = "waitfor playing 300\nviews " + shown.string() + "\nalert 0\n";
  for (int n = 1; n < 3; ++n) {
    script += "solve 0.05\nwaitfor solved " + std::to_string(n) + " 300\nwaitfor result 300\nwait 1.5\n";
    script += os::format("tap %g %g\nwaitfor playing 300\n", d.resultNextX(), d.resultButtonsY());
  }
  // The lock goes once the third solve is logged, so the saves are made after it, but before or after its result
  // shows: a wait for the result first would take "saved" with it when it came first.
  script += "solve 0.05\nwaitfor solved 3 300\nwaitfor saved 300\nquit\n";
  std::ofstream(dir_.path() / "script.txt") << script;
  const std::string log = (dir_.path() / "game.log").string();
  auto logged = [&] { return text(log); };
  vardle::test::ChildProcess game;
  {
    Holder backup(users, "BEGIN IMMEDIATE; UPDATE config SET sound=sound");
    ASSERT_TRUE(game.start({game_, "--headless", "--realtime", "--device", d.name, "--data-dir", data_.string(),
                            "--bundle", VARDLE_BUNDLE_DIR, "--start-scene", "play", "--script",
                            (dir_.path() / "script.txt").string()},
                           log));
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
    while (logged().find("Game state: solved 3\n") == std::string::npos && game.running() &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(logged().find("Game state: solved 3\n"), std::string::npos) << logged();
    EXPECT_EQ(vardle::test::sqlText(users.string(), "SELECT puzzle2 FROM profiles WHERE pk=1"), "0")
        << "nothing is written while the lock lasts";
  }
  EXPECT_EQ(game.wait(vardle::test::kHungRunSeconds), 0) << logged();
  EXPECT_NE(text(shown).find("Saving waits: another program is using"), std::string::npos) << text(shown);
  EXPECT_EQ(logged().find("can no longer save"), std::string::npos) << logged();
  EXPECT_EQ(logged().find("The game could not save:"), std::string::npos) << logged();
  EXPECT_EQ(vardle::test::sqlText(users.string(),
                                  "SELECT CAST(value AS INTEGER) FROM statistics WHERE name='challenge.beginner.count'"),
            "3");
  EXPECT_EQ(vardle::test::sqlText(users.string(), "SELECT puzzle2 FROM profiles WHERE pk=1"), "2") << "Next twice";
}

// The same three solves under the lock, which another program still holds when the game quits, or when the game is
// killed on the last result screen: the saves that wait are in the data folder, and the next start without the lock
// makes every one of them before it reads users.db, with nothing to tell.
TEST_F(DatabaseInUseLaunch, SolvesUnderAWriteLockOutliveAQuitAndAKill) {
  const vardle::test::Device& d = vardle::test::kDevices[1];
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "quit");
    data_ = dir_.path() / (killed ? "killed" : "quit") / "Documents";
    ASSERT_EQ(start("wait 2\nquit\n"), 0) << output_;
    const fs::path users = data_ / "users.db";
    ASSERT_TRUE(vardle::test::sqlExec(users.string(), "UPDATE profiles SET mode=1, pack2=0, puzzle2=0"));
    ASSERT_TRUE(vardle::test::sqlExec(users.string(), vardle::test::kCounterTheStartWrites));
    const fs::path result = dir_.path() / "result.json";
    fs::remove(result);
    std::string script = "waitfor playing 300\nalert 0\n";
    for (int n = 1; n <= 3; ++n) {
      script += "solve 0.05\nwaitfor solved " + std::to_string(n) + " 300\nwaitfor result 300\nwait 1.5\n";
      if (n < 3) script += os::format("tap %g %g\nwaitfor playing 300\n", d.resultNextX(), d.resultButtonsY());
    }
    script += "views " + result.string() + (killed ? "\nwait 600\n" : "\nquit\n");
    std::ofstream(dir_.path() / "script.txt") << script;
    const std::string log = (dir_.path() / "game.log").string();
    {
      Holder backup(users, "BEGIN IMMEDIATE; UPDATE config SET sound=sound");
      vardle::test::ChildProcess game;
      ASSERT_TRUE(game.start({game_, "--headless", "--realtime", "--device", d.name, "--data-dir", data_.string(),
                              "--bundle", VARDLE_BUNDLE_DIR, "--start-scene", "play", "--script",
                              (dir_.path() / "script.txt").string()},
                             log));
      if (killed) {
        // The last result screen is up (its views written): every solve's saves were made or kept by then.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
        while (!fs::exists(result) && game.running() && std::chrono::steady_clock::now() < end) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(fs::exists(result)) << text(log);
        game.signal(SIGKILL);
        EXPECT_EQ(game.wait(vardle::test::kHungRunSeconds), -1) << "killed";
      } else {
        EXPECT_EQ(game.wait(vardle::test::kHungRunSeconds), 0) << text(log);
        EXPECT_NE(text(log).find("kept in users.db.waiting and made at the next start"), std::string::npos)
            << text(log);
      }
      EXPECT_NE(text(log).find("Game state: solved 3\n"), std::string::npos) << text(log);
      EXPECT_TRUE(fs::exists(data_ / "users.db.waiting")) << text(log);
      EXPECT_EQ(vardle::test::sqlText(users.string(), "SELECT puzzle2 FROM profiles WHERE pk=1"), "0")
          << "nothing is written while the lock lasts";
    }
    const fs::path views = dir_.path() / "views.json";
    ASSERT_EQ(start("wait 3\nviews " + views.string() + "\nquit\n"), 0) << output_;
    EXPECT_NE(text(views).find("\"alerts\":[]"), std::string::npos) << "nothing to tell: " << text(views);
    EXPECT_EQ(vardle::test::sqlText(
                  users.string(), "SELECT CAST(value AS INTEGER) FROM statistics WHERE name='challenge.beginner.count'"),
              "3");
    EXPECT_EQ(vardle::test::sqlText(users.string(), "SELECT puzzle2 FROM profiles WHERE pk=1"), "2") << "Next twice";
    EXPECT_FALSE(fs::exists(data_ / "users.db.waiting"));
  }
}

}  // namespace
