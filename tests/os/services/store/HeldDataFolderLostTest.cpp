// The data folder's lock lost while the game runs: from then on no database of the folder is opened or made, no
// journal either, no commit goes through, and no leftover of the game's is cleared away, in the folder held or in
// the one now at its path; with /proc or without it (SQLite reaches the folder held through its descriptor alone).
// Each game runs in a process of its own (the lock goes with it) and writes what went wrong to a report.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/Object.h"
#include "os/foundation/Paths.h"
#include "os/services/gameservice/GameService.h"
#include "os/services/store/OutsideDatabase.h"
#include "tests/support/FolderShapes.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// Every entry under a folder by its name, with its content ("/" for a folder).
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    std::string content = "/";
    if (!entry.is_directory()) os::readFile(entry.path().string(), content);
    entries[fs::relative(entry.path(), folder).string()] = content;
  }
  return entries;
}

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// Hides /proc from this process (a single-threaded child): its own mount namespace, in a user namespace of its own
// where the system lets anyone make one (else as root), with an empty folder mounted over /proc. Answers whether
// /proc is gone.
bool hideProc() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
    // The same ids within as without.
    if (!writeText("/proc/self/setgroups", "deny") ||
        !writeText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !writeText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
      return false;
    }
  } else if (::unshare(CLONE_NEWNS) != 0) {
    return false;
  }
  // Nothing mounted here reaches the other processes.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) return false;
  return !fs::exists("/proc/self/fd");
}

// Whether /proc can be hidden here (a kernel without user namespaces, and not root: it cannot).
bool procCanBeHidden() {
  static const bool can = vardle::test::inChild([] { return hideProc(); }) == 0;
  return can;
}

// What happens to the data folder while the game holds it, and where the folder held is afterwards.
struct Situation {
  const char* what;
  std::function<void(const std::string& folder)> apply;
  const char* heldSuffix;  // the folder held: its path with this added
};

const Situation kSituations[] = {
    {"renamed away, another folder put in its place",
     [](const std::string& folder) {
       fs::rename(folder, folder + "-moved");
       fs::create_directories(folder);
       std::ofstream(folder + "/profiles.scfg") << "the other game's";
     },
     "-moved"},
    {"its lock removed", [](const std::string& folder) { fs::remove(folder + "/" + os::kDataFolderLockName); }, ""},
};

std::atomic<int> told{0};

// What a step in a child process says did not hold, each a failure of the test.
using Expect = std::function<void(bool holds, const char* what)>;

// Runs `step` in a child process; what it finds wrong reaches the test through the file `report`.
void expectInChild(const std::string& report, const std::function<bool(const Expect&)>& step) {
  const int status = vardle::test::inChild([&] {
    std::string wrong;
    const Expect expect = [&](bool holds, const char* what) {
      if (!holds) wrong += std::string(what) + "\n";
    };
    return step(expect) && os::writeFileAtomically(report, wrong);
  });
  EXPECT_EQ(status, 0);
  std::string wrong = "no report";
  os::readFile(report, wrong);
  EXPECT_EQ(wrong, "");
}

// A game that holds its folder and has users.db open; then the folder's lock is lost, and every way the game may
// still open, make or change something there is tried. The folder held and the one now at its path stay as they
// were; the game is told once.
TEST(HeldDataFolderLost, NothingIsOpenedMadeOrChangedOnceTheLockIsLost) {
  vardle::test::TempDir dir;
  int index = 0;
  for (const bool withProc : {true, false}) {
    if (!withProc && !procCanBeHidden()) {
      std::printf("/proc cannot be hidden here (no user namespaces): the cases without it are not run\n");
      continue;
    }
    for (const Situation& situation : kSituations) {
      SCOPED_TRACE(std::string(withProc ? "with /proc, " : "without /proc, ") + situation.what);
      const std::string folder = dir.str() + "/data" + std::to_string(index++);
      const std::string held = folder + situation.heldSuffix;
      const std::string report = dir.str() + "/report" + std::to_string(index);
      fs::create_directories(folder);
      os::setDocumentsDirectory(folder);
      expectInChild(report, [&](const Expect& expect) {
        if (!withProc && !hideProc()) return false;
        os::setDataFolderLostHandler([] { ++told; });
        int64_t holder = 0;
        std::string why;
        sqlite3* db = nullptr;
        expect(os::lockDocumentsDirectory(holder) == os::FolderLock::Taken, "the folder was not taken");
        db = os::openOutsideDatabase(os::documentsPath("users.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 0,
                                     &why);
        expect(db != nullptr && sqlite3_exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1)", nullptr, nullptr,
                                             nullptr) == SQLITE_OK,
               "users.db was not made while the folder was held");
        const std::string leftover = os::writeTemporaryFile(os::documentsPath("users.db"), {1, 2, 3});
        expect(!leftover.empty(), "no temporary was written while the folder was held");

        situation.apply(folder);
        const auto heldBefore = snapshot(held);
        const auto atPathBefore = snapshot(folder);
        // The game service's store, made at its first report; users.db opened again, only to read.
        expect(os::openOutsideDatabase(os::documentsPath("gameservice.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                       0, &why) == nullptr,
               "a new database was opened");
        expect(os::openOutsideDatabase(os::documentsPath("users.db"), SQLITE_OPEN_READONLY, 0, &why) == nullptr,
               "users.db was opened again");
        // A write that needs a journal: none is made (a persistent one would stay after the rollback).
        expect(sqlite3_exec(db, "PRAGMA journal_mode=PERSIST; INSERT INTO t VALUES (2)", nullptr, nullptr,
                            nullptr) != SQLITE_OK,
               "a write with a journal went through");
        // A write that needs no file opened: the commit is refused.
        expect(sqlite3_exec(db, "PRAGMA journal_mode=MEMORY; INSERT INTO t VALUES (3)", nullptr, nullptr,
                            nullptr) != SQLITE_OK,
               "a commit went through");
        // The game's leftovers stay where they are.
        expect(os::removeTemporaryLeftovers(os::documentsDirectory(), [](const std::string&) { return true; })
                   .empty(),
               "a leftover was removed");
        sqlite3_close(db);
        expect(snapshot(held) == heldBefore, "the folder held changed");
        expect(snapshot(folder) == atPathBefore, "the folder at the path changed");
        expect(told == 1, "the game was not told once");
        return true;
      });
    }
  }
  os::setDocumentsDirectory("");
}

// The game service's first report after the lock is lost, with its store made earlier in the run or none yet: the
// report is not made, no store is opened, made or set aside, and nothing is said of a damaged or unusable store.
TEST(HeldDataFolderLost, TheGameServicesStoreIsNeitherMadeNorSetAside) {
  vardle::test::TempDir dir;
  int index = 0;
  for (const bool madeBefore : {true, false}) {
    for (const Situation& situation : kSituations) {
      SCOPED_TRACE(std::string(madeBefore ? "a store made before, " : "no store yet, ") + situation.what);
      const std::string folder = dir.str() + "/data" + std::to_string(index++);
      const std::string held = folder + situation.heldSuffix;
      const std::string report = dir.str() + "/report" + std::to_string(index);
      fs::create_directories(folder);
      os::setDocumentsDirectory(folder);
      expectInChild(report, [&](const Expect& expect) {
        os::AutoreleasePool pool;
        int64_t holder = 0;
        expect(os::lockDocumentsDirectory(holder) == os::FolderLock::Taken, "the folder was not taken");
        os::GameService& service = os::GameService::shared();
        service.setIdentity("ann", "Ann", "");
        if (madeBefore) expect(service.reportAchievement("first", 10), "the report before was not made");
        service.closeStore();  // opened again at the next report
        os::clearKeptAsideFiles();

        situation.apply(folder);
        const auto heldBefore = snapshot(held);
        const auto atPathBefore = snapshot(folder);
        vardle::test::LogCapture log;
        expect(!service.reportAchievement("second", 20), "the report after was made");
        expect(!service.reportScore("board", 5), "the score after was made");
        expect(os::keptAsideFiles().empty(), "a store was told as kept aside or left unused");
        // Nothing untrue of the store: it is neither damaged nor unopenable, only in a folder no longer held.
        expect(!log.contains("Game service store"), "the store was said to be unusable");
        expect(snapshot(held) == heldBefore, "the folder held changed");
        expect(snapshot(folder) == atPathBefore, "the folder at the path changed");
        return true;
      });
    }
  }
  os::setDocumentsDirectory("");
}

// Without /proc, the databases of the folder held open, and SQLite makes its journal beside them in the folder
// held, as with it. A link in the place of the database is not followed.
TEST(HeldDataFolderLost, WithoutProcTheDatabasesOpenInTheFolderHeld) {
  if (!procCanBeHidden()) GTEST_SKIP() << "/proc cannot be hidden here (no user namespaces)";
  vardle::test::TempDir dir;
  const std::string folder = dir.str() + "/data";
  const std::string outside = dir.str() + "/outside.db";
  fs::create_directories(folder);
  std::ofstream(outside) << "someone else's";
  fs::create_symlink(outside, folder + "/linked.db");
  os::setDocumentsDirectory(folder);
  EXPECT_EQ(vardle::test::inChild([&] {
              if (!hideProc()) return false;
              int64_t holder = 0;
              std::string why;
              sqlite3* db = nullptr;
              bool ok = os::lockDocumentsDirectory(holder) == os::FolderLock::Taken &&
                        (db = os::openOutsideDatabase(os::documentsPath("users.db"),
                                                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 0, &why)) &&
                        sqlite3_exec(db, "PRAGMA journal_mode=PERSIST; CREATE TABLE t (x); INSERT INTO t VALUES (1)",
                                     nullptr, nullptr, nullptr) == SQLITE_OK;
              sqlite3_close(db);
              ok = ok && os::openOutsideDatabase(os::documentsPath("linked.db"), SQLITE_OPEN_READWRITE, 0, &why) ==
                             nullptr;
              return ok && os::dataFolderStillHeld();
            }),
            0);
  EXPECT_TRUE(fs::is_regular_file(folder + "/users.db"));
  EXPECT_TRUE(fs::is_regular_file(folder + "/users.db-journal"));
  std::string content;
  os::readFile(outside, content);
  EXPECT_EQ(content, "someone else's");
  os::setDocumentsDirectory("");
}

}  // namespace
