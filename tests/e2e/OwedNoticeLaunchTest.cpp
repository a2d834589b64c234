// The built game killed in the middle of a repair of users.db, just after the repaired file took the original's
// place and before the player was told, or its window closed before a frame showed the repair's alert: the next
// start tells the player once, and the ledger of notices owed is cleared. The kill is a real one (SIGKILL), made while the game is held inside the rename that puts the repaired
// file in place (strace delays the return of that system call); the test waits for the repaired file to be in place
// and its notice on the ledger, never for a guess of time.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/OwedNotices.h"
#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/TwoGames.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::run;
using vardle::test::shellWord;
using vardle::test::usableStrace;

constexpr const char* kRepairedNotice = "Some of your saved data was damaged and has been repaired";

std::string game() { return os::executableDirectory() + "/vardle"; }

// A file whole (one of /proc too, which tells no size); empty when there is none.
std::string readWhole(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The game headless on the data folder, on the script; answers "" when it ended with status 0, else what it said.
std::string start(const std::string& data, const std::string& script, std::string& output) {
  int status = run("timeout " + std::to_string(vardle::test::kHungRunSeconds) + " " + shellWord(game()) +
                       " --headless --no-cloud --data-dir " + shellWord(data) + " --bundle " +
                       shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(script),
                   output);
  return status == 0 ? "" : "status " + std::to_string(status) + "\n" + output;
}

// The repaired file the ledger owes a notice for, as the ledger names it: users.db's device and inode.
struct Owed {
  bool found = false;
  unsigned long long device = 0, inode = 0;
  std::string name, kept;
};
Owed owedOf(const std::string& data) {
  Owed owed;
  std::istringstream line(readWhole(data + "/" + os::kOwedNoticesName));
  std::string leftOut;
  if (line >> owed.device >> owed.inode >> leftOut >> owed.name >> owed.kept) owed.found = true;
  return owed;
}

// users.db is the repaired file that the ledger names: the rename that puts it in place is made.
bool repairedInPlace(const std::string& data) {
  Owed owed = owedOf(data);
  struct stat info {};
  return owed.found && owed.name == "users.db" && ::lstat((data + "/users.db").c_str(), &info) == 0 &&
         info.st_dev == owed.device && info.st_ino == owed.inode;
}

// Waits until the process is gone (no more, or a zombie that holds nothing); answers whether it went.
bool gone(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  while (std::chrono::steady_clock::now() < until) {
    // A zombie's first thread has ended, but the others may still be ending (slowly on a loaded machine), and
    // the process's files, its lock among them, are closed only when the last of them has: gone is a zombie
    // alone in its tasks.
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string stat = readWhole(proc + "/stat");
    const size_t close = stat.rfind(')');
    if (stat.empty()) return true;
    if (close != std::string::npos && stat.compare(close, 3, ") Z") == 0) {
      std::error_code error;
      size_t tasks = 0;
      for (auto it = fs::directory_iterator(proc + "/task", error); !error && it != fs::directory_iterator();
           it.increment(error)) {
        ++tasks;
      }
      if (error || tasks <= 1) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The game started on the data folder under strace, held inside the first rename of `file` (its return delayed far
// beyond what the test takes), and killed there with SIGKILL once `held` is true (or the game ended first). The game
// is the shell that writes its own id and becomes the game, so that the kill is sent to it by its id. Answers whether
// `held` came true while the game was held; what strace and the game printed in `output`.
bool killedInRename(const std::string& strace, const std::string& dir, const std::string& data,
                    const std::string& file, const std::function<bool()>& held, std::string& output) {
  const std::string pidFile = dir + "/game.pid";
  const std::string script = dir + "/killed.txt";
  std::ofstream(script) << "wait 30\nquit\n";
  vardle::test::ChildProcess traced;
  if (!traced.start({strace, "-f", "-qq", "-o", "/dev/null", "-P", file, "-e",
                     "inject=renameat,renameat2:delay_exit=" + std::to_string(3600LL * 1000000), "/bin/sh", "-c",
                     "echo $$ > \"$0\"; exec \"$@\"", pidFile, game(), "--headless", "--no-cloud", "--data-dir",
                     data, "--bundle", VARDLE_BUNDLE_DIR, "--script", script},
                    dir + "/traced.out")) {
    return false;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  bool reached = false;
  while (traced.running() && std::chrono::steady_clock::now() < until) {
    if (held()) {
      reached = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const pid_t pid = static_cast<pid_t>(std::atol(readWhole(pidFile).c_str()));
  if (pid > 0) ::kill(pid, SIGKILL);
  // The game, killed, runs nothing more of its own; strace would hold its end until the delay ran out: it goes too,
  // and the game with it.
  traced.signal(SIGKILL);
  traced.wait(vardle::test::kHungRunSeconds);
  output = readWhole(dir + "/traced.out");
  EXPECT_TRUE(pid <= 0 || gone(pid)) << "the killed game is still there";
  return reached;
}

TEST(OwedNoticeLaunch, ARepairKilledInItsRenameIsToldAtTheNextStartAndTheLedgerCleared) {
  ASSERT_TRUE(fs::exists(game())) << "build the game first: " << game();
  std::string why;
  const std::string strace = usableStrace("renameat,renameat2:delay_exit=1", why);
  if (strace.empty()) GTEST_SKIP() << why;
  vardle::test::TempDir dir;
  const std::string data = dir.str() + "/Documents";
  const std::string users = data + "/users.db";
  const std::string quit = dir.str() + "/quit.txt";
  std::ofstream(quit) << "wait 0.5\nquit\n";
  std::string output;
  ASSERT_EQ(start(data, quit, output), "");
  // Played, then analysed by another program: a schema that is not the game's, repaired at the next start.
  ASSERT_TRUE(vardle::test::sqlExec(users, "UPDATE statistics SET value=42 WHERE name='moves.count'; ANALYZE;"));

  // That start, held inside the rename that puts the repaired file in the place of users.db, and killed there.
  ASSERT_TRUE(killedInRename(strace, dir.str(), data, "users.db", [&] { return repairedInPlace(data); }, output))
      << "the start never put a repaired users.db in place:\n" << output;

  // What the kill left: the repaired file in place, the original kept beside it, and the notice owed.
  const Owed owed = owedOf(data);
  EXPECT_EQ(owed.kept, "users.db.damaged");
  EXPECT_TRUE(fs::is_regular_file(users + ".damaged"));
  EXPECT_EQ(vardle::test::sqlText(users + ".damaged", "SELECT count(*) FROM sqlite_schema WHERE name='sqlite_stat1'"),
            "1");
  EXPECT_EQ(vardle::test::sqlText(users, "SELECT count(*) FROM sqlite_schema WHERE name='sqlite_stat1'"), "0");

  // The next start tells it over the menu, once, and the ledger goes.
  const std::string shown = dir.str() + "/shown.json", closed = dir.str() + "/closed.json";
  const std::string told = dir.str() + "/told.txt";
  std::ofstream(told) << "wait 3\nviews " << shown << "\nalert 0\nwait 1\nviews " << closed << "\nquit\n";
  EXPECT_EQ(start(data, told, output), "") << "(\"no alert is shown\": nothing told)";
  EXPECT_NE(readWhole(shown).find(kRepairedNotice), std::string::npos) << readWhole(shown) << output;
  EXPECT_NE(output.find("users.db was repaired, its original kept as users.db.damaged, and the player not yet told"),
            std::string::npos)
      << output;
  EXPECT_NE(readWhole(closed).find("\"alerts\":[]"), std::string::npos) << "told once: " << readWhole(closed);
  EXPECT_FALSE(fs::exists(data + "/" + os::kOwedNoticesName)) << readWhole(data + "/" + os::kOwedNoticesName);
  EXPECT_EQ(vardle::test::sqlText(users, "SELECT CAST(value AS INTEGER) FROM statistics WHERE name='moves.count'"),
            "42");

  // And not again.
  const std::string again = dir.str() + "/again.txt";
  std::ofstream(again) << "wait 3\nviews " << shown << "\nquit\n";
  ASSERT_EQ(start(data, again, output), "");
  EXPECT_EQ(readWhole(shown).find(kRepairedNotice), std::string::npos) << readWhole(shown);
  EXPECT_NE(readWhole(shown).find("\"alerts\":[]"), std::string::npos) << readWhole(shown);
}

// The window closed while the menu comes in after a repair of users.db, before a frame has drawn the repair's alert
// (the quit ends the menu's transition, which asks for the alert on its way out): the player never saw it, and the
// notice stays owed. The next start tells it; a frame has drawn it there, so that the window closed with the alert
// still up leaves nothing owed, and the start after that tells nothing.
TEST(OwedNoticeLaunch, AWindowClosedBeforeTheRepairsAlertIsDrawnLeavesItToTheNextStart) {
  ASSERT_TRUE(fs::exists(game())) << "build the game first: " << game();
  vardle::test::TempDir dir;
  const std::string data = dir.str() + "/Documents";
  const std::string users = data + "/users.db";
  const std::string quit = dir.str() + "/quit.txt";
  std::ofstream(quit) << "wait 0.5\nquit\n";
  std::string output;
  ASSERT_EQ(start(data, quit, output), "");
  ASSERT_TRUE(vardle::test::sqlExec(users, "UPDATE statistics SET value=42 WHERE name='moves.count'; ANALYZE;"));

  // Repaired, and the window closed as soon as the menu enters.
  const std::string closed = dir.str() + "/closed.txt";
  std::ofstream(closed) << "waitfor entering 60\nquit\n";
  ASSERT_EQ(start(data, closed, output), "");
  ASSERT_NE(output.find("repaired, the original kept as users.db.damaged"), std::string::npos) << output;
  const Owed owed = owedOf(data);
  EXPECT_TRUE(owed.found && owed.name == "users.db" && owed.kept == "users.db.damaged")
      << "the notice no frame showed is still owed:\n" << output;

  // Told at the next start, and left with its alert up.
  const std::string shown = dir.str() + "/shown.json";
  const std::string told = dir.str() + "/told.txt";
  std::ofstream(told) << "waitfor menu 60\nwait 2\nviews " << shown << "\nquit\n";
  ASSERT_EQ(start(data, told, output), "");
  EXPECT_NE(readWhole(shown).find(kRepairedNotice), std::string::npos) << readWhole(shown) << output;
  EXPECT_NE(output.find("users.db was repaired, its original kept as users.db.damaged, and the player not yet told"),
            std::string::npos)
      << output;
  EXPECT_FALSE(fs::exists(data + "/" + os::kOwedNoticesName)) << readWhole(data + "/" + os::kOwedNoticesName);

  // And not again.
  ASSERT_EQ(start(data, told, output), "");
  EXPECT_EQ(readWhole(shown).find(kRepairedNotice), std::string::npos) << readWhole(shown);
  EXPECT_NE(readWhole(shown).find("\"alerts\":[]"), std::string::npos) << readWhole(shown);
  EXPECT_EQ(vardle::test::sqlText(users, "SELECT CAST(value AS INTEGER) FROM statistics WHERE name='moves.count'"),
            "42");
}

// A ledger that names a file the game never repairs (a copy of it beside it, under the name a kept copy takes): no
// notice is owed for it, the start tells nothing, and the ledger goes.
TEST(OwedNoticeLaunch, ALedgerNamingAFileTheGameNeverRepairsTellsNothing) {
  ASSERT_TRUE(fs::exists(game())) << "build the game first: " << game();
  vardle::test::TempDir dir;
  const std::string data = dir.str() + "/Documents";
  const std::string quit = dir.str() + "/quit.txt";
  std::ofstream(quit) << "wait 0.5\nquit\n";
  std::string output;
  ASSERT_EQ(start(data, quit, output), "");
  // The records of a pack with no puzzle solved yet (a word a puzzle), and a copy of them.
  const std::string file = data + "/relax05.mvs";
  const std::string puzzles =
      vardle::test::sqlText(std::string(VARDLE_BUNDLE_DIR) + "/puzzles.db", "SELECT puzzles FROM packs WHERE pack=5");
  ASSERT_GT(std::atoi(puzzles.c_str()), 0);
  std::ofstream(file) << std::string(std::atoi(puzzles.c_str()) * sizeof(uint32_t), '\0');
  fs::copy_file(file, file + ".damaged");
  struct stat info {};
  ASSERT_EQ(::lstat(file.c_str(), &info), 0);
  std::ofstream(data + "/" + os::kOwedNoticesName)
      << info.st_dev << "\t" << info.st_ino << "\t0\trelax05.mvs\trelax05.mvs.damaged\n";

  const std::string shown = dir.str() + "/shown.json";
  const std::string told = dir.str() + "/told.txt";
  std::ofstream(told) << "wait 3\nviews " << shown << "\nquit\n";
  ASSERT_EQ(start(data, told, output), "");
  EXPECT_EQ(readWhole(shown).find(kRepairedNotice), std::string::npos) << readWhole(shown);
  EXPECT_NE(readWhole(shown).find("\"alerts\":[]"), std::string::npos) << readWhole(shown);
  EXPECT_NE(output.find("notices for files the game never repairs passed over"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(data + "/" + os::kOwedNoticesName));
  EXPECT_TRUE(fs::exists(file + ".damaged")) << "what another program put there is left as it is";
}

// How many times `words` stand in `text`.
size_t countOf(const std::string& text, const std::string& words) {
  size_t count = 0;
  for (size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + words.size())) ++count;
  return count;
}

// Every notice a start gives, its cause made and the start ended before a frame has drawn its alert: by a SIGTERM as
// soon as the log says what the notice tells, or by the window closed as the main menu begins to enter (the quit ends
// its transition, which asks for the alerts on its way out). The next start tells it, once; a frame draws it there
// (the window closed with the alert up), and the start after that tells nothing.
TEST(OwedNoticeLaunch, EveryNoticeOfTheStartIsToldAtALaterStartWhenNoFrameDrewIt) {
  ASSERT_TRUE(fs::exists(game())) << "build the game first: " << game();
  enum class End { Closed, Terminated };
  struct Case {
    const char* name;
    std::string sql;                     // run on users.db after a first start
    std::string file, bytes;             // a file of the data folder written so; none when empty
    End end;
    std::string logged;                  // what the log says once the cause is met (for the SIGTERM)
    std::string told;                    // words of the notice
  };
  std::string randomBytes(8192, '\0');
  uint32_t seed = 12345;
  for (char& byte : randomBytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<char>(seed >> 16);
  }
  // A profile of an older version: challenge mode, relax pack 2 at puzzle 7, challenge pack 0 at puzzle 3.
  std::string oldSave;
  for (uint32_t word : {1u, 2u, 0u, 0u, 3u, 0u, 0u, 7u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}) {
    for (int b = 0; b < 4; ++b) oldSave.push_back(static_cast<char>(word >> (8 * b)));
  }
  const std::string countersMade = "Some of your statistics were missing from your saved games and have been made again";
  const Case cases[] = {
      {"a counter's row, SIGTERM", "DELETE FROM statistics WHERE name='moves.count';", "", "", End::Terminated,
       "are made again: moves.count", countersMade},
      {"a counter's row", "DELETE FROM statistics WHERE name='moves.count';", "", "", End::Closed, "", countersMade},
      {"the profile's row", "DELETE FROM profiles;", "", "", End::Closed, "",
       "your place in the puzzle packs starts again from the first puzzles"},
      {"the profile's row over an import", "DELETE FROM profiles;", "game.sav", oldSave, End::Closed, "",
       "your place in the puzzle packs was taken from the saved game of an older version"},
      {"the settings' row", "DELETE FROM config;", "", "", End::Closed, "",
       "have been set again to their defaults"},
      {"a damaged best-moves file", "", "relax00.mvs", "12345", End::Closed, "",
       "Records of the pack \u201cBeginner\u201d in Relax Mode"},
      {"a damaged users.db", "", "users.db", randomBytes, End::Closed, "", "has been started again"},
      {"a damaged game-service store", "", "gameservice.db", randomBytes, End::Closed, "",
       "Achievements and leaderboard scores"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vardle::test::TempDir dir;
    const std::string data = dir.str() + "/Documents";
    const std::string script = dir.str() + "/script.txt";
    auto startWith = [&](const std::string& commands, std::string& output) {
      std::ofstream(script) << commands;
      int status = run("timeout " + std::to_string(vardle::test::kHungRunSeconds) + " env LANG=C " +
                           shellWord(game()) + " --headless --no-cloud --player-id ann --data-dir " +
                           shellWord(data) + " --bundle " + shellWord(VARDLE_BUNDLE_DIR) + " --script " +
                           shellWord(script),
                       output);
      return status == 0 ? "" : "status " + std::to_string(status) + "\n" + output;
    };
    std::string output;
    ASSERT_EQ(startWith("wait 0.5\nquit\n", output), "");
    if (!c.sql.empty()) {
      ASSERT_TRUE(vardle::test::sqlExec(data + "/users.db", c.sql));
    }
    if (!c.file.empty()) std::ofstream(data + "/" + c.file, std::ios::binary) << c.bytes;

    if (c.end == End::Closed) {
      ASSERT_EQ(startWith("waitfor entering 60\nquit\n", output), "");
    } else {
      // Ended by the system as soon as the log says the cause is met, long before the menu.
      std::ofstream(script) << "wait 30\nquit\n";
      const std::string log = dir.str() + "/terminated.out";
      vardle::test::ChildProcess child;
      ASSERT_TRUE(child.start({game(), "--headless", "--no-cloud", "--player-id", "ann", "--data-dir", data,
                               "--bundle", VARDLE_BUNDLE_DIR, "--script", script},
                              log));
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
      while (child.running() && readWhole(log).find(c.logged) == std::string::npos &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      child.signal(SIGTERM);
      child.wait(vardle::test::kHungRunSeconds);
      output = readWhole(log);
      ASSERT_NE(output.find(c.logged), std::string::npos) << output;
    }
    // Owed, unless the quit stopped the start before the row was made: a row never saved is not told as made (the
    // next start makes it, and tells it).
    const bool rowMade = c.end == End::Closed ||
                         vardle::test::sqlText(data + "/users.db",
                                               "SELECT count(*) FROM statistics WHERE name='moves.count'") == "1";
    EXPECT_TRUE(!rowMade || fs::exists(data + "/" + os::kOwedNoticesName)) << "nothing owed after:\n" << output;

    const std::string shown = dir.str() + "/shown.json";
    const std::string told = "waitfor menu 60\nwait 2\nviews " + shown + "\nquit\n";
    ASSERT_EQ(startWith(told, output), "");
    EXPECT_EQ(countOf(readWhole(shown), c.told), 1u) << readWhole(shown) << output;
    EXPECT_FALSE(fs::exists(data + "/" + os::kOwedNoticesName)) << readWhole(data + "/" + os::kOwedNoticesName);

    ASSERT_EQ(startWith(told, output), "");
    EXPECT_NE(readWhole(shown).find("\"alerts\":[]"), std::string::npos) << readWhole(shown);
  }
}

// A damaged game-service store is found at the start, with a player signed in, and told over the first screen as
// every damaged file is, not first when the leaderboard or an achievement opens the store.
TEST(OwedNoticeLaunch, ADamagedGameServiceStoreIsToldOverTheFirstScreen) {
  ASSERT_TRUE(fs::exists(game())) << "build the game first: " << game();
  vardle::test::TempDir dir;
  const std::string data = dir.str() + "/Documents";
  ASSERT_TRUE(fs::create_directories(data));
  std::string bytes(8192, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919u + 13u) >> 3);
  std::ofstream(data + "/gameservice.db", std::ios::binary) << bytes;
  const std::string shown = dir.str() + "/shown.json";
  const std::string script = dir.str() + "/script.txt";
  std::ofstream(script) << "waitfor menu 60\nwait 2\nviews " << shown << "\nquit\n";
  std::string output;
  ASSERT_EQ(run("timeout " + std::to_string(vardle::test::kHungRunSeconds) + " env LANG=C " + shellWord(game()) +
                    " --headless --no-cloud --player-id ann --data-dir " + shellWord(data) + " --bundle " +
                    shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(script),
                output),
            0)
      << output;
  EXPECT_NE(readWhole(shown).find("Achievements and leaderboard scores"), std::string::npos)
      << readWhole(shown) << output;
  EXPECT_TRUE(fs::is_regular_file(data + "/gameservice.db.damaged"));
}

// A damaged file of the player's is owed before it is moved aside, from the first file the start reads (the user
// defaults, read before the game state is made): a start held in the move of a damaged UserDefaults.plist, the move
// made and not yet returned, holds the notice on the ledger already, and the next start after its kill tells it once.
TEST(OwedNoticeLaunch, ADamagedFileKilledInItsMoveAsideIsToldAtTheNextStart) {
  ASSERT_TRUE(fs::exists(game())) << "build the game first: " << game();
  std::string why;
  const std::string strace = usableStrace("renameat,renameat2:delay_exit=1", why);
  if (strace.empty()) GTEST_SKIP() << why;
  vardle::test::TempDir dir;
  const std::string data = dir.str() + "/Documents";
  const std::string quit = dir.str() + "/quit.txt";
  std::ofstream(quit) << "wait 0.5\nquit\n";
  std::string output;
  ASSERT_EQ(start(data, quit, output), "");
  std::ofstream(data + "/UserDefaults.plist") << "no property list";

  // The ledger as it stands once the move is made (the rename's return held).
  std::string owed;
  ASSERT_TRUE(killedInRename(strace, dir.str(), data, "UserDefaults.plist",
                             [&] {
                               if (!fs::exists(data + "/UserDefaults.plist.damaged")) return false;
                               owed = readWhole(data + "/" + os::kOwedNoticesName);
                               return true;
                             },
                             output))
      << "the start never kept UserDefaults.plist aside:\n" << output;
  EXPECT_EQ(owed, "kept\tUserDefaults.plist\tUserDefaults.plist.damaged\n") << "owed before the move";

  const std::string shown = dir.str() + "/shown.json";
  const std::string told = dir.str() + "/told.txt";
  std::ofstream(told) << "waitfor menu 60\nwait 2\nviews " << shown << "\nquit\n";
  ASSERT_EQ(start(data, told, output), "");
  EXPECT_EQ(countOf(readWhole(shown), "has been started again:\\n\\nOptions\\n\\nThe damaged data was kept"), 1u)
      << readWhole(shown) << output;
  EXPECT_FALSE(fs::exists(data + "/" + os::kOwedNoticesName)) << readWhole(data + "/" + os::kOwedNoticesName);
  ASSERT_EQ(start(data, told, output), "");
  EXPECT_NE(readWhole(shown).find("\"alerts\":[]"), std::string::npos) << readWhole(shown);
}

// A pipe put where the ledger stands neither holds the start nor loses a notice: it is kept aside as anything in the
// place of a file of the game's is, and a ledger of the game's written in its place holds what the start owes (here
// a damaged UserDefaults.plist, found before the pipe is moved), told at the next start.
TEST(OwedNoticeLaunch, APipeInTheLedgersPlaceIsKeptAsideAndNothingOwedIsLost) {
  ASSERT_TRUE(fs::exists(game())) << "build the game first: " << game();
  vardle::test::TempDir dir;
  const std::string data = dir.str() + "/Documents";
  const std::string ledger = data + "/" + os::kOwedNoticesName;
  const std::string script = dir.str() + "/script.txt";
  std::ofstream(script) << "wait 0.5\nquit\n";
  std::string output;
  ASSERT_EQ(start(data, script, output), "");
  std::ofstream(data + "/UserDefaults.plist") << "no property list";
  ASSERT_EQ(::mkfifo(ledger.c_str(), 0644), 0);

  // Ended as the menu enters, before a frame drew its alerts.
  std::ofstream(script) << "waitfor entering 60\nquit\n";
  ASSERT_EQ(start(data, script, output), "");
  EXPECT_TRUE(fs::is_fifo(ledger + ".damaged")) << output;
  // Read only once it is a file: a pipe would hold the reader.
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(ledger))) << output;
  EXPECT_EQ(readWhole(ledger), "kept\tUserDefaults.plist\tUserDefaults.plist.damaged\n") << output;

  const std::string shown = dir.str() + "/shown.json";
  std::ofstream(script) << "waitfor menu 60\nwait 2\nviews " << shown << "\nquit\n";
  ASSERT_EQ(start(data, script, output), "");
  EXPECT_EQ(countOf(readWhole(shown), "has been started again:\\n\\nOptions\\n\\nThe damaged data was kept"), 1u)
      << readWhole(shown) << output;
  EXPECT_FALSE(fs::exists(ledger)) << output;
}

}  // namespace
