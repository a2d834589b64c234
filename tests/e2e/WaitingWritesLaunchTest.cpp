// The built game started headless on a data folder whose files of writes that wait (users.db.waiting,
// gameservice.db.waiting) hold what the game never writes: each is kept aside and told, nothing of it is made, and
// the start reaches its first screen at once; reports of players the folder never had go aside on their own. And a SIGTERM in play ends the game as a quit does: status 0, and
// the saves that wait for another program's lock kept for the next start, which makes them.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/Statistics.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/services/gameservice/GameService.h"
#include "os/services/store/KeptWrites.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/PlayLayout.h"
#include "tests/e2e/TwoGames.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using os::KeptWrite;
using os::WriteValue;
using vardle::test::keptWritesFile;
using vardle::test::run;
using vardle::test::shellWord;

std::string text(const fs::path& path) {
  std::string content;
  os::readFile(path.string(), content);
  return content;
}

// A condition of `table` joined with itself eight times: a cross product of its rows to the eighth power.
std::string eightJoins(const std::string& table, const std::string& column) {
  std::string from = table + " t0", sum = "t0." + column;
  for (int i = 1; i < 8; ++i) {
    from += ", " + table + " t" + std::to_string(i);
    sum += "+t" + std::to_string(i) + "." + column;
  }
  return "EXISTS (SELECT 1 FROM " + from + " WHERE " + sum + " < -1)";
}

// Ann's folder, a script that shows the first screen's views and quits, and the game started on it.
struct FirstScreenRun {
  explicit FirstScreenRun(std::string game) : game(std::move(game)) {
    fs::create_directories(data);
    std::ofstream(script) << "wait 2.5\nviews " << views.string() << "\nquit\n";
  }
  // `tracer`: words before the game's (strace cutting it).
  int start(std::string& output, const std::string& tracer = "") const {
    return run("timeout " + std::to_string(vardle::test::kHungRunSeconds) + " " + tracer + shellWord(game) +
                   " --headless --player-id ann --no-cloud --data-dir " + shellWord(data.string()) + " --bundle " +
                   shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(script.string()),
               output);
  }
  std::string game;
  vardle::test::TempDir dir;
  fs::path data = dir.path() / "Documents";
  fs::path script = dir.path() / "script.txt";
  fs::path views = dir.path() / "views.json";
};

// Another program's scores of 40 players, p1 to p40, in the game service's store.
const char* const kFortyPlayersScores =
    "CREATE TABLE IF NOT EXISTS scores (player TEXT NOT NULL, board TEXT NOT NULL, name TEXT NOT NULL, "
    "score INTEGER NOT NULL, PRIMARY KEY (player, board));"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
    "INSERT INTO scores SELECT 'p' || i, 'rank', 'P', i FROM n";

struct WaitingFile {
  const char* what;
  const char* file;  // users.db.waiting or gameservice.db.waiting
  std::string bytes;
  std::string usersSetup = "";  // run on users.db before the file is put in place
  std::string aside = "";       // what is kept aside where it is not the whole file: its damaged writes alone
};

// A counter's save, as the game writes it, of a value past what the packs let it count.
KeptWrite counterSave(const std::string& name, double value) {
  return {"statistics " + name, Statistics::keptSaves().at(0).text, {value, WriteValue{}, name}};
}

KeptWrite achievementReport(const std::string& player, const std::string& id, double percent) {
  return {"achievement\n" + player + "\n" + id, os::GameService::keptReports().at(0).text, {player, id, percent}};
}

KeptWrite scoreReport(const std::string& player, const std::string& board, int64_t score) {
  return {"score\n" + player + "\n" + board, os::GameService::keptReports().at(1).text,
          {player, board, std::string("P"), score}};
}

// Each file, alone in a data folder (gameservice.db holding 40 scores, so that a join of its rows has rows to join):
// the game, signed in, starts, shows its first screen and quits with status 0; the file is kept aside as it was (or,
// where some of its writes are the game's, its damaged writes alone, the others made), told in the log (as damage of
// the file, never as a failure of the disk), and the databases are as a start without it leaves them.
TEST(WaitingWritesLaunch, AWaitingFileOfWhatTheGameNeverWritesIsKeptAsideAndTheStartGoesOn) {
  const std::string game = os::executableDirectory() + "/vardle";
  ASSERT_TRUE(fs::exists(game)) << "build the game first: " << game;
  const std::string saveStat = Statistics::keptSaves().at(0).text;
  const std::string saveProfile = PlayerProfile::keptSaves().at(0).text;
  const std::string reportScore = os::GameService::keptReports().at(1).text;
  const std::string multiply = "INSERT INTO statistics SELECT t0.name||t1.name, 0 FROM statistics t0, statistics t1";
  const std::string board = "com.tessaly.vardle.multiplayer_rank";
  std::vector<KeptWrite> everyAchievement, pastThePacks;
  for (const char* id : {"so_easy", "novice", "more_difficulties_please", "apprentice", "make_them_harder", "expert",
                         "im_a_genius", "grand_master", "perfectionist", "ultimate_collection", "collection",
                         "move_the_world", "vardle_addicted", "fast_thinking", "on_a_row", "first_time",
                         "great_start", "puzzle_master", "triple_perfect", "consistent_solver", "scraping_by"}) {
    everyAchievement.push_back(achievementReport("ann", std::string("com.tessaly.vardle.") + id, 100));
  }
  // Those no pack holds puzzles enough for.
  for (const char* id : {"so_easy", "novice", "more_difficulties_please", "apprentice", "make_them_harder",
                         "im_a_genius", "perfectionist", "ultimate_collection"}) {
    pastThePacks.push_back(achievementReport("ann", std::string("com.tessaly.vardle.") + id, 100));
  }
  const std::string multiplyScores =
      "INSERT INTO scores SELECT t0.player||t1.player, t0.board, t0.name, 0 FROM scores t0, scores t1";
  const WaitingFile files[] = {
      {"users.db: eight joins of the counters", "users.db.waiting",
       keptWritesFile({{"statistics moves.count", "UPDATE statistics SET value=1 WHERE name=?1 AND " +
                                               eightJoins("statistics", "value"),
                 {std::string("moves.count")}}})},
      {"users.db: an insert that multiplies the rows, three times", "users.db.waiting",
       keptWritesFile({{"a", multiply, {}}, {"b", multiply, {}}, {"c", multiply, {}}})},
      {"users.db: the settings deleted", "users.db.waiting", keptWritesFile({{"config", "DELETE FROM config", {}}})},
      {"users.db: a counter of 1e300", "users.db.waiting",
       keptWritesFile({{"statistics moves.count", saveStat, {1e300, WriteValue{}, std::string("moves.count")}}})},
      {"users.db: a profile in mode 42 with 999 hints", "users.db.waiting",
       keptWritesFile({{"profile 1", saveProfile,
                 {std::string("Player"), int64_t{42}, int64_t{0}, int64_t{0}, int64_t{5}, int64_t{0}, int64_t{0},
                  int64_t{0}, int64_t{999}, int64_t{5}, int64_t{1}}}})},
      {"users.db: a profile whose name makes a row longer than the database takes", "users.db.waiting",
       keptWritesFile({{"profile 1", saveProfile,
                 {std::string(1048570, 'n'), int64_t{0}, int64_t{5}, int64_t{1}, int64_t{5}, int64_t{0}, int64_t{0},
                  int64_t{0}, int64_t{3}, int64_t{5}, int64_t{1}}}})},
      {"users.db: the import of an old save over a profile row with a cell longer than the database takes",
       "users.db.waiting",
       keptWritesFile({{"profile 1 from game.sav",
                        "UPDATE profiles SET mode=?,pack1=?,puzzle1=?,pack2=?,puzzle2=? WHERE pk=1",
                        {int64_t{1}, int64_t{2}, int64_t{7}, int64_t{0}, int64_t{0}}}}),
       "UPDATE profiles SET name=hex(zeroblob(1048576)) WHERE pk=1"},
      {"users.db: a pack's counter past the pack's puzzles", "users.db.waiting",
       keptWritesFile({counterSave("relax.beginner.count", 5000)})},
      {"users.db: daily puzzles solved of 1e18", "users.db.waiting",
       keptWritesFile({counterSave("dailypuzzle.puzzles.count", 1e18)})},
      {"users.db: perfect solves past every puzzle", "users.db.waiting",
       keptWritesFile({counterSave("puzzlemaster.count", 5000)})},
      {"gameservice.db: every achievement complete, those no pack holds puzzles enough for among them (they alone "
       "are damaged)",
       "gameservice.db.waiting", keptWritesFile(everyAchievement), "", keptWritesFile(pastThePacks)},
      {"gameservice.db: an achievement the game does not have", "gameservice.db.waiting",
       keptWritesFile({achievementReport("ann", "com.tessaly.vardle.everything", 100)})},
      {"gameservice.db: an achievement half done, which the game never reports", "gameservice.db.waiting",
       keptWritesFile({achievementReport("ann", "com.tessaly.vardle.first_time", 50)})},
      {"gameservice.db: a score of 2^31-1", "gameservice.db.waiting",
       keptWritesFile({scoreReport("ann", board, 2147483647)})},
      {"gameservice.db: a board the game does not have", "gameservice.db.waiting",
       keptWritesFile({scoreReport("ann", "rank", 10)})},
      {"gameservice.db: eight joins of the scores", "gameservice.db.waiting",
       keptWritesFile({{"name\np1", "UPDATE scores SET name=?2 WHERE player=?1 AND " + eightJoins("scores", "score"),
                 {std::string("p1"), std::string("Ann")}}})},
      {"gameservice.db: an insert that multiplies the rows, three times", "gameservice.db.waiting",
       keptWritesFile({{"a", multiplyScores, {}}, {"b", multiplyScores, {}}, {"c", multiplyScores, {}}})},
      {"gameservice.db: the achievements deleted", "gameservice.db.waiting",
       keptWritesFile({{"achievements", "DELETE FROM achievements", {}}})},
      {"gameservice.db: a score past any the game reports", "gameservice.db.waiting",
       keptWritesFile({{"score\nann\nrank", reportScore,
                 {std::string("ann"), std::string("rank"), std::string("Ann"), int64_t{1} << 40}}})},
  };
  const std::string snapshot =
      "SELECT (SELECT count(*)||','||coalesce(sum(value),0) FROM statistics)||'|'||(SELECT count(*) FROM config)"
      "||'|'||(SELECT group_concat(mode||','||hintpoint) FROM profiles)";
  const std::string scoresSnapshot = "SELECT count(*)||','||sum(score)||','||group_concat(name) FROM scores";
  for (const WaitingFile& f : files) {
    SCOPED_TRACE(f.what);
    const FirstScreenRun first(game);
    const fs::path& data = first.data;
    const fs::path& views = first.views;
    auto start = [&](std::string& output) { return first.start(output); };
    // A first start makes the databases; the scores are another program's.
    std::string output;
    ASSERT_EQ(start(output), 0) << output;
    ASSERT_TRUE(vardle::test::sqlExec((data / "gameservice.db").string(),
                                      std::string("CREATE TABLE IF NOT EXISTS achievements (player TEXT NOT NULL, "
                                                  "identifier TEXT NOT NULL, percent REAL NOT NULL, "
                                                  "PRIMARY KEY (player, identifier));") +
                                          kFortyPlayersScores));
    if (!f.usersSetup.empty()) {
      ASSERT_TRUE(vardle::test::sqlExec((data / "users.db").string(), f.usersSetup));
    }
    const std::string users = vardle::test::sqlText((data / "users.db").string(), snapshot);
    const std::string scores = vardle::test::sqlText((data / "gameservice.db").string(), scoresSnapshot);
    ASSERT_TRUE(os::writeFileAtomically((data / f.file).string(), std::string_view(f.bytes)));

    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(start(output), 0) << output;
    EXPECT_NE(text(views).find("\"views\""), std::string::npos) << "the first screen: " << output;
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(vardle::test::kHungRunSeconds));
    EXPECT_FALSE(fs::exists(data / f.file));
    EXPECT_TRUE(text(data / (std::string(f.file) + ".damaged")) == (f.aside.empty() ? f.bytes : f.aside))
        << "kept aside as it was";
    EXPECT_NE(output.find("are damaged"), std::string::npos) << output;
    EXPECT_EQ(output.find("can no longer save"), std::string::npos) << "no failure of the disk: " << output;
    EXPECT_EQ(output.find("The game could not save:"), std::string::npos) << "no failure of the disk: " << output;
    EXPECT_EQ(vardle::test::sqlText((data / "users.db").string(), snapshot), users) << "nothing of it made";
    EXPECT_EQ(vardle::test::sqlText((data / "gameservice.db").string(), scoresSnapshot), scores)
        << "nothing of it made";
  }
}

// A file of 4,096 players' scores, 40 of them players the store has rows of, the rest never here: the start reaches
// its first screen, telling nothing; the 40 are made as their players', the others kept aside on their own.
TEST(WaitingWritesLaunch, ManyReportsOfPlayersTheFolderNeverHadGoAsideOnTheirOwn) {
  const std::string game = os::executableDirectory() + "/vardle";
  ASSERT_TRUE(fs::exists(game)) << "build the game first: " << game;
  const std::string board = "com.tessaly.vardle.multiplayer_rank";
  std::vector<KeptWrite> reports, strangers;
  for (int i = 0; i < 4096; ++i) {
    reports.push_back(scoreReport("p" + std::to_string(i), board, 1000));
    if (i == 0 || i > 40) strangers.push_back(reports.back());
  }
  const FirstScreenRun first(game);
  const fs::path& data = first.data;
  const fs::path& views = first.views;
  auto start = [&](std::string& output) { return first.start(output); };
  std::string output;
  ASSERT_EQ(start(output), 0) << output;
  ASSERT_TRUE(vardle::test::sqlExec((data / "gameservice.db").string(), kFortyPlayersScores));
  const fs::path waiting = data / "gameservice.db.waiting";
  ASSERT_TRUE(os::writeFileAtomically(waiting.string(), std::string_view(keptWritesFile(reports))));

  EXPECT_EQ(start(output), 0) << output;
  EXPECT_NE(text(views).find("\"alerts\":[]"), std::string::npos) << "nothing told: " << text(views) << output;
  EXPECT_FALSE(fs::exists(waiting));
  EXPECT_TRUE(text(data / "gameservice.db.waiting.damaged") == keptWritesFile(strangers)) << "the strangers' alone";
  EXPECT_EQ(vardle::test::sqlText((data / "gameservice.db").string(),
                                  "SELECT count(*) || ',' || min(player IN (SELECT player FROM scores WHERE "
                                  "board = 'rank')) FROM scores WHERE board = '" + board + "'"),
            "40,1");
}

// Ann's report waits beside one that cannot be the game's (a board it does not have): the start keeps that one aside
// alone, its notice owed first, makes ann's and removes the file. Killed by strace at each of those acts (a rename or
// a removal of the waiting file, of its kept copy or of the ledger), the next start leaves the same: the damaged
// report kept aside once, never a second copy of it, and ann's made.
TEST(WaitingWritesLaunch, ADamagedWaitingReportIsKeptAsideOnceWhereverAKillCutsTheStart) {
  std::string why;
  const std::string strace = vardle::test::usableStrace("getpid:signal=SIGKILL:when=1", why);
  if (strace.empty()) GTEST_SKIP() << why;
  const std::string game = os::executableDirectory() + "/vardle";
  ASSERT_TRUE(fs::exists(game)) << "build the game first: " << game;
  const KeptWrite damaged = scoreReport("ann", "rank", 10);
  const std::string waitingBytes =
      keptWritesFile({achievementReport("ann", "com.tessaly.vardle.first_time", 100), damaged});
  const FirstScreenRun first(game);
  const fs::path& data = first.data;
  const fs::path waiting = data / "gameservice.db.waiting";
  std::string output;
  ASSERT_EQ(first.start(output), 0) << output;
  ASSERT_TRUE(vardle::test::sqlExec((data / "gameservice.db").string(),
                                    "CREATE TABLE IF NOT EXISTS achievements (player TEXT NOT NULL, identifier TEXT "
                                    "NOT NULL, percent REAL NOT NULL, PRIMARY KEY (player, identifier));"));
  const fs::path before = first.dir.path() / "before";
  fs::copy(data, before, fs::copy_options::recursive);
  // strace counts each call on each thread on its own: the ledger's writes, the keep-aside, the file written again
  // without the damaged report (on its writer's thread), its removal.
  struct Sweep {
    const char* call;
    const char* files;
  };
  const Sweep sweeps[] = {{"rename,renameat", "-P .vardle-notices-owed"},
                          {"renameat2", "-P gameservice.db.waiting.damaged"},
                          {"rename,renameat", "-P gameservice.db.waiting"},
                          {"unlink,unlinkat", "-P gameservice.db.waiting -P .vardle-notices-owed"}};
  int cuts = 0;
  for (const Sweep& sweep : sweeps) {
    const std::string call = sweep.call, files = sweep.files;
    bool cut = true;
    for (int step = 1; cut; ++step) {
      SCOPED_TRACE(call + " on " + files + " #" + std::to_string(step));
      fs::remove_all(data);
      fs::copy(before, data, fs::copy_options::recursive);
      ASSERT_TRUE(os::writeFileAtomically(waiting.string(), std::string_view(waitingBytes)));
      cut = first.start(output, shellWord(strace) + " -f -qq -o /dev/null " + files + " -e inject=" + call +
                                    ":signal=SIGKILL:when=" + std::to_string(step) + " ") != 0;
      cuts += cut;
      ASSERT_EQ(first.start(output), 0) << output;
      EXPECT_FALSE(fs::exists(waiting));
      EXPECT_TRUE(text(data / "gameservice.db.waiting.damaged") == keptWritesFile({damaged}));
      EXPECT_FALSE(fs::exists(data / "gameservice.db.waiting.damaged-2")) << "kept aside a second time: " << output;
      EXPECT_EQ(vardle::test::sqlText((data / "gameservice.db").string(),
                                      "SELECT percent FROM achievements WHERE player = 'ann'"),
                "100.0");
    }
  }
  EXPECT_GE(cuts, 4);
}

// The game in play, saving under another program's write lock, ended by a SIGTERM: it ends as the script's quit
// does (status 0, one last try of the saves that wait, which are left in users.db.waiting and said so), where it
// used to die of the signal. The next start without the lock makes them.
TEST(WaitingWritesLaunch, ASIGTERMInPlayEndsTheGameAsAQuitDoes) {
  const std::string game = os::executableDirectory() + "/vardle";
  ASSERT_TRUE(fs::exists(game)) << "build the game first: " << game;
  vardle::test::TempDir dir;
  const fs::path data = dir.path() / "Documents";
  const fs::path users = data / "users.db";
  const fs::path script = dir.path() / "script.txt";
  std::ofstream(script) << "wait 2\nquit\n";
  std::string output;
  ASSERT_EQ(run(shellWord(game) + " --headless --data-dir " + shellWord(data.string()) + " --bundle " +
                    shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(script.string()),
                output),
            0)
      << output;
  ASSERT_TRUE(vardle::test::sqlExec(users.string(), "UPDATE profiles SET mode=1, pack2=0, puzzle2=0"));
  ASSERT_TRUE(vardle::test::sqlExec(users.string(), vardle::test::kCounterTheStartWrites));
  const fs::path result = dir.path() / "result.json";
  // A solve, its result up; then the script would wait ten minutes more.
  std::ofstream(script) << "waitfor playing 300\nalert 0\nsolve 0.05\nwaitfor solved 1 300\nwaitfor result 300\n"
                        << "views " << result.string() << "\nwait 600\n";
  const std::string log = (dir.path() / "game.log").string();
  {
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(users.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE; UPDATE config SET sound=sound", nullptr, nullptr, nullptr),
              SQLITE_OK);
    vardle::test::ChildProcess child;
    ASSERT_TRUE(child.start({game, "--headless", "--realtime", "--device", vardle::test::kDevices[1].name,
                             "--data-dir", data.string(), "--bundle", VARDLE_BUNDLE_DIR, "--start-scene", "play",
                             "--script", script.string()},
                            log));
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
    while (!fs::exists(result) && child.running() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(fs::exists(result)) << text(log);
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(vardle::test::kHungRunSeconds), 0) << "the quit's status: " << text(log);
    EXPECT_NE(text(log).find("kept in users.db.waiting and made at the next start"), std::string::npos)
        << "the quit's last try of the saves that wait: " << text(log);
    EXPECT_TRUE(fs::exists(data / "users.db.waiting"));
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
  }
  std::ofstream(script) << "wait 2\nquit\n";
  ASSERT_EQ(run(shellWord(game) + " --headless --data-dir " + shellWord(data.string()) + " --bundle " +
                    shellWord(VARDLE_BUNDLE_DIR) + " --script " + shellWord(script.string()),
                output),
            0)
      << output;
  EXPECT_EQ(vardle::test::sqlText(users.string(),
                                  "SELECT CAST(value AS INTEGER) FROM statistics WHERE name='challenge.beginner.count'"),
            "1");
  EXPECT_FALSE(fs::exists(data / "users.db.waiting"));
}

}  // namespace
