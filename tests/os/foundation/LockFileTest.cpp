// The one lock of a folder (the data folder's, the cloud container's, the start's): what happens to its file while
// it is held is noticed and lets no second taker in, a file that is not the game's own (a hard link) is never taken
// nor written, and a data folder whose lock is lost is saved in no more.

#include "os/foundation/LockFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/Paths.h"
#include "tests/support/FolderShapes.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using os::LockFile;

std::string contentOf(const std::string& path) {
  std::string text;
  os::readFile(path, text);
  return text;
}

// What is done to a held lock from outside, as a clean-up, a sync tool or a user would.
struct Change {
  const char* what;
  std::function<void(const std::string& folder, const std::string& lock)> apply;
  bool secondTakes;  // a second taker of the same path gets a lock (the folder itself is another one)
  bool lost = true;  // the lock held is no longer the one at its name (else it is held still)
};

const Change kChanges[] = {
    {"the lock removed", [](const std::string&, const std::string& lock) { fs::remove(lock); }, false},
    {"another file moved into its place",
     [](const std::string& folder, const std::string& lock) {
       ASSERT_TRUE(os::writeFileAtomically(folder + "/other", std::string_view("other\n")));
       fs::rename(folder + "/other", lock);
     },
     false},
    // A backup made of hard links while the game runs (cp -al, rsync --link-dest): the lock is the one held still.
    {"a hard link made to it",
     [](const std::string& folder, const std::string& lock) { fs::create_hard_link(lock, folder + "/copy"); }, false,
     false},
    {"a folder in its place",
     [](const std::string&, const std::string& lock) {
       fs::remove(lock);
       fs::create_directories(lock + "/inside");
     },
     false},
    {"a pipe in its place",
     [](const std::string&, const std::string& lock) {
       fs::remove(lock);
       ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0);
     },
     false},
    {"the folder moved away and made anew",
     [](const std::string& folder, const std::string&) {
       fs::rename(folder, folder + "-moved");
       fs::create_directories(folder);
     },
     true},
};

// Both ways the game takes a folder: for the life of the game (the data folder's) and for an operation (the
// container's, which waits a moment for a holder).
LockFile::Options dataFolderOptions() {
  LockFile::Options options;
  options.keepAside = true;
  options.recordHolder = true;
  return options;
}
LockFile::Options operationOptions() {
  LockFile::Options options;
  options.waitSeconds = 0.05;
  options.endOnQuit = true;
  return options;
}

TEST(LockFile, ALockChangedWhileHeldIsNoticedAndLetsNoSecondTakerIn) {
  vardle::test::TempDir dir;
  int index = 0;
  for (const auto& [kind, options] :
       {std::pair{"data folder", dataFolderOptions()}, std::pair{"operation", operationOptions()}}) {
    for (const Change& change : kChanges) {
      SCOPED_TRACE(std::string(kind) + ": " + change.what);
      const std::string folder = dir.str() + "/f" + std::to_string(index++);
      const std::string lock = folder + "/.lock";
      LockFile held;
      std::string reason;
      ASSERT_EQ(held.take(folder, ".lock", options, reason), LockFile::Result::Taken) << reason;
      EXPECT_TRUE(held.stillHeld());
      change.apply(folder, lock);
      EXPECT_EQ(held.stillHeld(), !change.lost);
      // Another process on the same path, as a second game started now.
      EXPECT_EQ(vardle::test::inChild([&] {
                  LockFile second;
                  std::string why;
                  return second.take(folder, ".lock", options, why) == LockFile::Result::Taken;
                }),
                change.secondTakes ? 0 : 1);
    }
  }
}

// A lock file linked to a file elsewhere is no lock file of the game's: it is never taken, nor written through. Its
// name in the folder is removed (the file elsewhere left whole, under its own name) and a lock file made, at start as
// for an operation under the folder's flock; nothing is kept aside.
TEST(LockFile, AHardLinkInTheLocksPlaceIsNeverTakenNorWritten) {
  vardle::test::TempDir dir;
  const std::string text = "forty-one bytes of someone else's file...";
  for (const auto& [kind, options] :
       {std::pair{"data folder", dataFolderOptions()}, std::pair{"operation", operationOptions()}}) {
    SCOPED_TRACE(kind);
    const std::string outside = dir.str() + "/outside of " + kind;
    ASSERT_TRUE(os::writeFileAtomically(outside, text));
    const std::string folder = dir.str() + "/" + kind;
    const std::string lock = folder + "/.lock";
    fs::create_directories(folder);
    fs::create_hard_link(outside, lock);
    LockFile held;
    std::string reason;
    LockFile::Result result = held.take(folder, ".lock", options, reason);
    EXPECT_EQ(contentOf(outside), text);
    ASSERT_EQ(result, LockFile::Result::Taken) << reason;
    EXPECT_EQ(fs::hard_link_count(lock), 1u);
    EXPECT_EQ(fs::hard_link_count(outside), 1u);
    EXPECT_EQ(contentOf(lock), options.recordHolder ? std::to_string(::getpid()) + "\n" : "");
    EXPECT_FALSE(fs::exists(lock + ".damaged"));
  }
}

// A game in a child process: it takes the data folder and saves a file, then, once told to go on, exits 0 when
// `goesOn` holds (given the count of the times it is told the folder is lost, as it goes up).
class GameHoldingTheFolder {
 public:
  explicit GameHoldingTheFolder(std::function<bool(const std::atomic<int>& told)> goesOn) {
    if (::pipe(toChild_) != 0 || ::pipe(toParent_) != 0) return;
    pid_ = ::fork();
    if (pid_ != 0) return;
    static std::atomic<int> told{0};
    os::setDataFolderLostHandler([] { ++told; });
    int64_t holder = 0;
    bool ok = os::lockDocumentsDirectory(holder) == os::FolderLock::Taken &&
              os::writeFileAtomically(os::documentsPath("before"), std::string_view("saved"));
    char go = ok ? '1' : '0';
    (void)!::write(toParent_[1], &go, 1);
    if (::read(toChild_[0], &go, 1) != 1) ::_exit(3);
    ::_exit(ok && goesOn(told) ? 0 : 1);
  }
  ~GameHoldingTheFolder() {
    for (int fd : {toChild_[0], toChild_[1], toParent_[0], toParent_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  // Whether it holds the folder (waits for its word).
  bool holds() {
    char ready = 0;
    return pid_ > 0 && ::read(toParent_[0], &ready, 1) == 1 && ready == '1';
  }
  // Tells it to go on; answers whether it then exited 0.
  bool wentOn() {
    char go = 'g';
    int status = 0;
    return ::write(toChild_[1], &go, 1) == 1 && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }

 private:
  int toChild_[2] = {-1, -1};
  int toParent_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// The data folder's lock lost while the game runs: no second game takes the folder, and the first saves nothing
// more there (whole files, appended logs), says so once, and writes elsewhere as before.
TEST(LockFile, ADataFolderWhoseLockIsLostIsSavedInNoMore) {
  vardle::test::TempDir dir;
  int index = 0;
  for (const Change& change : kChanges) {
    // A folder made anew is another folder, with no lock of this game's; a lock not lost is the next test's.
    if (change.secondTakes || !change.lost) continue;
    SCOPED_TRACE(change.what);
    const std::string data = dir.str() + "/data" + std::to_string(index++);
    const std::string lock = data + "/" + os::kDataFolderLockName;
    os::setDocumentsDirectory(data);
    GameHoldingTheFolder game([dir = dir.str()](const std::atomic<int>& told) {
      return !os::writeFileAtomically(os::documentsPath("after"), std::string_view("lost")) &&
             os::openForAppending(os::documentsPath("analytics.log")) < 0 &&
             !os::writeFileAtomically(os::documentsPath("again"), std::string_view("lost")) && told == 1 &&
             !os::dataFolderStillHeld() &&
             os::writeFileAtomically(dir + "/elsewhere" + std::to_string(::getpid()), std::string_view("x"));
    });
    ASSERT_TRUE(game.holds());
    change.apply(data, lock);
    EXPECT_EQ(vardle::test::inChild([] {
                int64_t holder = 0;
                return os::lockDocumentsDirectory(holder) == os::FolderLock::Busy;
              }),
              0);
    EXPECT_TRUE(game.wentOn());
    EXPECT_FALSE(fs::exists(data + "/after") || fs::exists(data + "/again") || fs::exists(data + "/analytics.log"));
  }
  os::setDocumentsDirectory("");
}

// A backup made with hard links while the game runs (cp -al, rsync --link-dest) gives the data folder's lock file a
// second name: the folder and its lock are the ones held still, so saving goes on and nothing is told; the next
// start takes the folder without keeping anything aside, and leaves the backup's file as it was.
TEST(LockFile, ABackupsHardLinkToTheDataFolderLockLosesNothing) {
  vardle::test::TempDir dir;
  const std::string data = dir.str() + "/data";
  const std::string backup = dir.str() + "/backup";
  const std::string lock = data + "/" + os::kDataFolderLockName;
  fs::create_directories(backup);
  os::setDocumentsDirectory(data);
  GameHoldingTheFolder game([](const std::atomic<int>& told) {
    bool ok = os::dataFolderStillHeld() &&
              os::writeFileAtomically(os::documentsPath("after"), std::string_view("saved too")) && told == 0;
    int log = os::openForAppending(os::documentsPath("analytics.log"));
    if (log >= 0) ::close(log);
    return ok && log >= 0;
  });
  ASSERT_TRUE(game.holds());
  fs::create_hard_link(lock, backup + "/" + os::kDataFolderLockName);
  const std::string backedUp = contentOf(backup + "/" + os::kDataFolderLockName);
  EXPECT_TRUE(game.wentOn());
  EXPECT_EQ(contentOf(data + "/after"), "saved too");
  EXPECT_TRUE(fs::exists(data + "/analytics.log"));
  // The next start, with the backup's name still there.
  EXPECT_EQ(vardle::test::inChild([] {
              int64_t holder = 0;
              return os::lockDocumentsDirectory(holder) == os::FolderLock::Taken && os::keptAsideFiles().empty();
            }),
            0);
  for (const auto& entry : fs::directory_iterator(data)) {
    EXPECT_EQ(entry.path().filename().string().find(".damaged"), std::string::npos) << entry.path();
  }
  EXPECT_EQ(fs::hard_link_count(lock), 1u);
  EXPECT_EQ(contentOf(backup + "/" + os::kDataFolderLockName), backedUp);
  os::setDocumentsDirectory("");
}

}  // namespace
