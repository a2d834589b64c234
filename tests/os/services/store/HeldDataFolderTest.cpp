// The data folder held as one handle: whatever happens to the folder's path while a game holds it (the folder
// renamed away with another put in its place, replaced, moved away, its lock removed), no change the game makes
// (a write, an append, a removal, a rename, a file kept aside, a folder made, a database commit and its journal)
// lands in the folder now at that path, and the game is told once that it can no longer save. A link in the place
// of a folder within the data folder is never followed.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/Paths.h"
#include "os/services/store/OutsideDatabase.h"
#include "tests/support/FolderShapes.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// Every entry under a folder by its path inside it: a file with its content, a folder as "/", a link as "->".
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(folder, error))) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (entry.is_symlink()) {
      entries[name] = "->" + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "/";
    } else {
      std::string content;
      os::readFile(entry.path().string(), content);
      entries[name] = content;
    }
  }
  return entries;
}

// What a game keeps in its folder, under each name the first game changes; another game's has its database too,
// and a journal that SQLite would take for its own where it looked for it by name.
void fillFolder(const std::string& folder, bool another) {
  fs::create_directories(folder);
  for (const char* name : {"profiles.scfg", "analytics.log", "game.sav", "pending.note"}) {
    std::ofstream(folder + "/" + name) << "the other game's " << name;
  }
  if (!another) return;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder + "/users.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (7)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  std::ofstream(folder + "/users.db-journal") << "the other game's journal";
}
void fillOtherFolder(const std::string& folder) { fillFolder(folder, true); }

// What happens to the data folder while the game holds it.
struct Situation {
  const char* what;
  std::function<void(const std::string& folder)> apply;
  bool folderAtPath;  // a folder stands at the path afterwards (whose content must stay as it was)
};

const Situation kSituations[] = {
    {"renamed away, another folder put in its place",
     [](const std::string& folder) {
       fs::rename(folder, folder + "-moved");
       fillOtherFolder(folder);
     },
     true},
    {"replaced by another folder",
     [](const std::string& folder) {
       fillOtherFolder(folder + "-other");
       fs::rename(folder + "-other", folder + "-held");
       fs::rename(folder, folder + "-gone");
       fs::rename(folder + "-held", folder);
       fs::remove_all(folder + "-gone");
     },
     true},
    {"renamed away, nothing in its place",
     [](const std::string& folder) { fs::rename(folder, folder + "-moved"); }, false},
    {"its lock removed", [](const std::string& folder) { fs::remove(folder + "/" + os::kDataFolderLockName); }, true},
};

// A change the game makes; true when it went through.
struct Change {
  const char* what;
  std::function<bool(sqlite3* db)> make;
};

const Change kChanges[] = {
    {"write", [](sqlite3*) { return os::writeFileAtomically(os::documentsPath("profiles.scfg"), "the first game's"); }},
    {"append",
     [](sqlite3*) {
       int fd = os::openForAppending(os::documentsPath("analytics.log"));
       bool written = fd >= 0 && ::write(fd, "a line\n", 7) == 7;
       if (fd >= 0) ::close(fd);
       return written;
     }},
    {"remove", [](sqlite3*) { return os::removeFile(os::documentsPath("pending.note")); }},
    {"rename",
     [](sqlite3*) { return os::renameFile(os::documentsPath("analytics.log"), os::documentsPath("analytics.log.1")); }},
    {"keep aside", [](sqlite3*) { return !os::keepAside(os::documentsPath("game.sav")).empty(); }},
    {"make thumbs", [](sqlite3*) { return os::createDirectories(os::documentsPath("thumbs")); }},
    {"make the folder", [](sqlite3*) { return os::createDirectories(os::documentsDirectory()); }},
    {"a database commit",
     [](sqlite3* db) { return sqlite3_exec(db, "INSERT INTO t VALUES (2)", nullptr, nullptr, nullptr) == SQLITE_OK; }},
};

std::atomic<int> told{0};

TEST(HeldDataFolder, NoChangeReachesTheFolderNowAtItsPath) {
  vardle::test::TempDir dir;
  int index = 0;
  for (const Situation& situation : kSituations) {
    for (const Change& change : kChanges) {
      SCOPED_TRACE(std::string(situation.what) + ": " + change.what);
      const std::string folder = dir.str() + "/data" + std::to_string(index++);
      const std::string report = folder + ".report";
      fillFolder(folder, false);  // the game's own files, before it starts
      os::setDocumentsDirectory(folder);
      // The game, in a process of its own (the lock goes with it): what went wrong, written to `report`.
      const int status = vardle::test::inChild([&] {
        std::string wrong;
        os::setDataFolderLostHandler([] { ++told; });
        int64_t holder = 0;
        std::string why;
        sqlite3* db = nullptr;
        if (os::lockDocumentsDirectory(holder) != os::FolderLock::Taken ||
            !(db = os::openOutsideDatabase(os::documentsPath("users.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                           0, &why)) ||
            sqlite3_exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr) != SQLITE_OK) {
          wrong += "the game did not start " + why + "\n";
        }
        situation.apply(folder);
        const auto before = snapshot(folder);
        if (change.make(db)) wrong += "the change went through\n";
        if (change.make(db)) wrong += "the change went through the second time\n";
        if (snapshot(folder) != before) wrong += "the folder at the path changed\n";
        if (fs::exists(folder) != situation.folderAtPath) wrong += "a folder was made at the path\n";
        // Told once, whichever found the loss first (SQLite may refuse a commit on its own: the file has moved).
        if (os::dataFolderStillHeld()) wrong += "the lock is still held\n";
        if (told != 1) wrong += "the game was told " + std::to_string(told) + " times\n";
        sqlite3_close(db);
        return os::writeFileAtomically(report, wrong);
      });
      EXPECT_EQ(status, 0);
      std::string wrong;
      os::readFile(report, wrong);
      EXPECT_EQ(wrong, "");
    }
  }
  os::setDocumentsDirectory("");
}

// While the folder is held, every change goes through it as before, and the database keeps its journal beside it.
TEST(HeldDataFolder, ChangesGoThroughTheFolderHeld) {
  vardle::test::TempDir dir;
  const std::string folder = dir.str() + "/data";
  fillFolder(folder, false);
  os::setDocumentsDirectory(folder);
  EXPECT_EQ(vardle::test::inChild([&] {
              int64_t holder = 0;
              std::string why;
              sqlite3* db = nullptr;
              bool ok = os::lockDocumentsDirectory(holder) == os::FolderLock::Taken &&
                        (db = os::openOutsideDatabase(os::documentsPath("users.db"),
                                                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 0, &why)) &&
                        sqlite3_exec(db, "PRAGMA journal_mode=PERSIST; CREATE TABLE t (x)", nullptr, nullptr,
                                     nullptr) == SQLITE_OK;
              for (const Change& change : kChanges) ok = ok && change.make(db);
              sqlite3_close(db);
              return ok && os::dataFolderStillHeld();
            }),
            0);
  auto after = snapshot(folder);
  after.erase(os::kDataFolderLockName);
  for (auto& [name, content] : after) {
    if (name.starts_with("users.db")) content = "";
  }
  const std::map<std::string, std::string> expected = {
      {"profiles.scfg", "the first game's"},
      {"analytics.log.1", "the other game's analytics.loga line\n"},
      {"game.sav.damaged", "the other game's game.sav"},
      {"thumbs", "/"},
      {"users.db", ""},
      {"users.db-journal", ""},
  };
  EXPECT_EQ(after, expected);
  os::setDocumentsDirectory("");
}

// A link in the place of a folder within the data folder (`thumbs` linked to a folder elsewhere) is not followed:
// nothing is written, made or removed through it, and nothing is read through it.
TEST(HeldDataFolder, ALinkInThePlaceOfAFolderIsNotFollowed) {
  vardle::test::TempDir dir;
  const std::string folder = dir.str() + "/data";
  const std::string outside = dir.str() + "/outside";
  fs::create_directories(folder);
  fs::create_directories(outside + "/sub");
  std::ofstream(outside + "/12.png") << "someone else's";
  fs::create_symlink(outside, folder + "/thumbs");
  const auto before = snapshot(outside);
  os::setDocumentsDirectory(folder);
  EXPECT_EQ(vardle::test::inChild([&] {
              int64_t holder = 0;
              std::string text;
              const std::string thumbs = os::documentsPath("thumbs");
              return os::lockDocumentsDirectory(holder) == os::FolderLock::Taken &&
                     !os::writeFileAtomically(thumbs + "/1.png", "a preview") &&
                     !os::createDirectories(thumbs + "/more") && !os::removeFile(thumbs + "/12.png") &&
                     !os::removeFile(thumbs + "/sub") && os::keepAside(thumbs + "/12.png").empty() &&
                     os::openForAppending(thumbs + "/12.png") < 0 &&
                     os::readFile(thumbs + "/12.png", text, 100) != os::ReadStatus::Read &&
                     !os::createDirectories(thumbs) && os::dataFolderStillHeld();
            }),
            0);
  EXPECT_EQ(snapshot(outside), before);
  EXPECT_TRUE(fs::is_symlink(folder + "/thumbs"));
  os::setDocumentsDirectory("");
}

}  // namespace
