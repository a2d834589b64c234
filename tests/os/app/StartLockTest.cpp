// The start's lock, which lets games take their folders one at a time, is taken only in a folder of the user's
// own that no one else can enter: "vardle" in $XDG_RUNTIME_DIR where that folder is the user's and private, else
// "vardle/.start" in the data home, made private for it (the data home may be open to the user's group).
// No link is followed there, nothing is changed in a folder of anyone else's, and whatever stands in the lock's
// place is kept aside within the lock's folder without a word to the player (it is none of the saved games).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "os/app/App.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/Paths.h"
#include "os/services/cloud/CloudContainer.h"
#include "tests/support/FolderShapes.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kStartLock = ".vardle-start.lock";

struct Case {
  const char* what;
  std::function<void(const std::string& run, const std::string& outside)> make;
  bool runtimeUsed;  // the lock is taken in <run>/vardle; else in the data home
  bool asRootOnly = false;
  bool homeUsed = true;  // where the runtime folder is not used: taken in the data home's private folder
};

constexpr const char* kPrivate = "/vardle/.start/";

const Case kCases[] = {
    {"a private runtime folder", [](const std::string&, const std::string&) {}, true},
    {"vardle a link to a folder elsewhere holding a hard link at the lock",
     [](const std::string& run, const std::string& outside) {
       std::ofstream(outside + "/precious") << "someone else's file";
       fs::create_hard_link(outside + "/precious", outside + "/" + kStartLock);
       fs::create_symlink(outside, run + "/vardle");
     },
     false},
    {"a shared runtime folder (mode 1777)",
     [](const std::string& run, const std::string&) { fs::permissions(run, static_cast<fs::perms>(01777)); }, false},
    {"a runtime folder of another user",
     [](const std::string& run, const std::string&) { ASSERT_EQ(::chown(run.c_str(), 65534, 65534), 0); }, false,
     true},
    {"a runtime folder that is a link",
     [](const std::string& run, const std::string& outside) {
       fs::rename(run, run + "-real");
       fs::create_symlink(outside, run);
     },
     false},
    {"vardle a folder of the game's older versions (mode 0755)",
     [](const std::string& run, const std::string&) {
       fs::create_directories(run + "/vardle");
       fs::permissions(run + "/vardle", static_cast<fs::perms>(0755));
     },
     true},
    {"a folder in the lock's place",
     [](const std::string& run, const std::string&) { fs::create_directories(run + "/vardle/" + kStartLock + "/x"); },
     true},
    // The data home open to the user's group (0775, as a umask of 002 makes it): the lock goes in a private folder
    // made for it, which no member of the group can enter.
    {"a shared runtime folder and a group-writable data home",
     [](const std::string& run, const std::string& outside) {
       fs::permissions(run, static_cast<fs::perms>(01777));
       const std::string home = outside + "/../home/vardle";
       fs::create_directories(home);
       fs::permissions(home, static_cast<fs::perms>(0775));
     },
     false},
    // What stands in the private folder's place and is not one is left as it is, and the start goes on without
    // the lock: never followed, never made private by force.
    {"a shared runtime folder and the data home's private folder open to all",
     [](const std::string& run, const std::string& outside) {
       fs::permissions(run, static_cast<fs::perms>(01777));
       const std::string made = outside + "/../home/vardle/.start";
       fs::create_directories(made);
       fs::permissions(made, static_cast<fs::perms>(0755));
     },
     false, false, false},
    {"a shared runtime folder and the data home's private folder a link to a folder elsewhere",
     [](const std::string& run, const std::string& outside) {
       fs::permissions(run, static_cast<fs::perms>(01777));
       fs::create_directories(outside + "/../home/vardle");
       fs::create_symlink(outside, outside + "/../home/vardle/.start");
     },
     false, false, false},
};

// Takes the folders in a child process with the runtime folder `run` and the data home `home`: what the child saw,
// as "<status>\n<files kept aside and recorded for the player>\n".
std::string takeFoldersWith(const std::string& run, const std::string& home, const std::string& data) {
  os::setDocumentsDirectory(data);
  os::setBundleDirectory(VARDLE_BUNDLE_DIR);
  os::CloudContainer::setRoot("");
  const std::string out = home + ".said";
  int status = vardle::test::inChild([&] {
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    os::AppOptions options;
    options.bundleDir = VARDLE_BUNDLE_DIR;
    std::string refusal;
    std::string said = std::to_string(os::App::takeFolders(options, refusal)) + "\n";
    for (const os::KeptAsideFile& file : os::keptAsideFiles()) said += file.path + " ";
    return os::writeFileAtomically(out, said + "\n");
  });
  os::setDocumentsDirectory("");
  os::setBundleDirectory("");
  std::string said;
  os::readFile(out, said);
  return status == 0 ? said : "the child failed";
}

TEST(StartLock, TakenOnlyInAFolderOfTheUsersOwn) {
  vardle::test::TempDir dir;
  int index = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.asRootOnly && ::geteuid() != 0) continue;  // only root can give a folder to another user
    const std::string base = dir.str() + "/" + std::to_string(index++);
    const std::string run = base + "/run";
    const std::string outside = base + "/outside";
    const std::string home = base + "/home";
    fs::create_directories(run);
    fs::permissions(run, static_cast<fs::perms>(0700));
    fs::create_directories(outside);
    c.make(run, outside);
    const auto before = vardle::test::folderSnapshot(outside);
    EXPECT_EQ(takeFoldersWith(run, home, base + "/data"), "0\n\n");
    EXPECT_EQ(vardle::test::folderSnapshot(outside), before);
    if (!fs::is_symlink(run) && !fs::is_symlink(run + "/vardle")) {
      EXPECT_EQ(os::isRegularFile(run + "/vardle/" + kStartLock), c.runtimeUsed);
    }
    EXPECT_FALSE(os::isRegularFile(home + "/vardle/" + kStartLock));
    EXPECT_EQ(os::isRegularFile(home + kPrivate + kStartLock), !c.runtimeUsed && c.homeUsed);
    if (!c.runtimeUsed && c.homeUsed) {
      EXPECT_EQ(fs::status(home + kPrivate).permissions(), fs::perms::owner_all);
    }
    if (c.runtimeUsed) {
      EXPECT_EQ(fs::status(run + "/vardle").permissions(), fs::perms::owner_all);
    } else if (!fs::is_symlink(run + "/vardle")) {
      EXPECT_FALSE(fs::exists(run + "/vardle"));
    }
    if (std::string(c.what) == "a folder in the lock's place") {
      EXPECT_TRUE(fs::is_directory(run + "/vardle/" + kStartLock + ".damaged/x"));
    }
  }
}

}  // namespace
