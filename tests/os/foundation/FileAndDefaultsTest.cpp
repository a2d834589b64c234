#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <csignal>
#include <functional>
#include <thread>
#include <cerrno>
#include <filesystem>
#include <utility>
#include <string>

#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "os/foundation/UserDefaults.h"
#include "tests/support/FolderShapes.h"
#include "tests/support/TestEnvironment.h"

namespace {

std::string contentOf(const std::string& path) {
  std::string s;
  EXPECT_TRUE(os::readFile(path, s)) << path;
  return s;
}

size_t entriesIn(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(FileIO, FailedAtomicWriteKeepsTheOldFile) {
  vardle::test::TempDir dir;
  std::string path = dir.str() + "/save.dat";
  ASSERT_TRUE(os::writeFileAtomically(path, std::string_view("old content")));

  // A write cut short by the file-size limit (works for any user, root included).
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 4;
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  bool written = os::writeFileAtomically(path, std::string(4096, 'x'));
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(written);
  EXPECT_EQ(contentOf(path), "old content");
  EXPECT_EQ(entriesIn(dir.str()), 1u) << "the temporary file must be removed";

  EXPECT_FALSE(os::writeFileAtomically(dir.str() + "/no/such/folder/x", std::string_view("x")));
  std::vector<uint8_t> bytes{1};
  EXPECT_FALSE(os::readFile(dir.str() + "/missing", bytes));
  EXPECT_TRUE(bytes.empty());
}

TEST(Paths, PathTexts) {
  struct Case {
    const char* path;
    const char* last;
    const char* parent;
    const char* extension;
    const char* withoutExtension;
  };
  const Case cases[] = {
      {"/a/b.png", "b.png", "/a", "png", "/a/b"},
      {"dir/atlas.pvr.ccz", "atlas.pvr.ccz", "dir", "ccz", "dir/atlas.pvr"},
      {"b.png", "b.png", "", "png", "b"},
      {"/a.b/c", "c", "/a.b", "", "/a.b/c"},
      {"/tmp//x/", "x", "/tmp", "", "/tmp/x"},
      {"/", "/", "/", "", "/"},
      {"/x", "x", "/", "", "/x"},
      {".hidden", ".hidden", "", "", ".hidden"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::lastPathComponent(c.path), c.last) << c.path;
    EXPECT_EQ(os::deletingLastPathComponent(c.path), c.parent) << c.path;
    EXPECT_EQ(os::pathExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(os::deletingPathExtension(c.path), c.withoutExtension) << c.path;
  }
  EXPECT_EQ(os::appendingPathComponent("/a/", "b"), "/a/b");
  EXPECT_EQ(os::appendingPathComponent("", "b"), "b");
  EXPECT_EQ(os::appendingPathExtension("a-hd", "pvr.ccz"), "a-hd.pvr.ccz");
  EXPECT_EQ(os::appendingPathExtension("a", ""), "a");
}

TEST(Paths, BundleResourcesAndDocuments) {
  vardle::test::TempDir bundle;
  std::filesystem::create_directories(bundle.path() / "ui");
  ASSERT_TRUE(os::writeFileAtomically(bundle.str() + "/subpacks.plist", std::string_view("x")));
  ASSERT_TRUE(os::writeFileAtomically(bundle.str() + "/ui/x.png", std::string_view("x")));
  os::setBundleDirectory(bundle.str());
  EXPECT_EQ(os::pathForResource("subpacks", "plist"), bundle.str() + "/subpacks.plist");
  EXPECT_EQ(os::pathForResource("subpacks.plist", ""), bundle.str() + "/subpacks.plist");
  EXPECT_EQ(os::pathForResource("x", ".png", "ui"), bundle.str() + "/ui/x.png");
  EXPECT_EQ(os::pathForResource("x", "png"), "");
  EXPECT_EQ(os::pathForResource("", "png", "ui"), "");
  os::setBundleDirectory("");
  EXPECT_NE(os::bundleDirectory(), bundle.str());

  // The test environment points XDG_DATA_HOME at a private folder.
  std::string documents = os::documentsDirectory();
  EXPECT_EQ(documents, std::string(std::getenv("XDG_DATA_HOME")) + "/vardle/Documents");
  EXPECT_TRUE(os::isDirectory(documents));
  vardle::test::TempDir data;
  os::setDocumentsDirectory(data.str() + "/deep/docs");
  EXPECT_EQ(os::documentsPath("a.mvs"), data.str() + "/deep/docs/a.mvs");
  EXPECT_TRUE(os::isDirectory(data.str() + "/deep/docs"));
  os::setDocumentsDirectory("");
}

// Only the temporaries of the game's own writes go, by a form no player gives a file: a player's own copies beside
// the game's files ("<name>.backup", "<name>.old123", six letters or digits after the name) are theirs, and stay.
TEST(FileIO, LeftoversOfCutOffWritesAreRemovedByNameAndAPlayersCopiesStay) {
  vardle::test::TempDir dir;
  const std::string ours = os::temporaryName("version.dat", "Ab12Cd");
  EXPECT_EQ(ours, ".version.dat.vardle-tmp-Ab12Cd");
  EXPECT_EQ(os::temporaryBase(ours), "version.dat");
  const std::vector<std::string> kept = {
      "version.dat",
      "version.dat.backup",                          // a player's copy: six letters after the name
      "version.dat.Ab12Cd",                          // the form the game's writes had before
      os::temporaryName("other.txt", "Ab12Cd"),      // a name that is not the caller's
      ".version.dat.vardle-tmp-Ab12C",               // five characters
      ".version.dat.vardle-tmp-Ab_2Cd",              // not letters or digits
      "version.dat.vardle-tmp-Ab12Cd",               // no leading dot
  };
  for (const std::string& name : kept) ASSERT_TRUE(os::writeFileAtomically(dir.str() + "/" + name, std::string_view("x")));
  ASSERT_TRUE(os::writeFileAtomically(dir.str() + "/" + ours, std::string_view("x")));
  auto removed = os::removeTemporaryLeftovers(dir.str(), [](const std::string& name) { return name == "version.dat"; });
  EXPECT_EQ(removed, std::vector<std::string>{ours});
  EXPECT_FALSE(os::fileExists(dir.str() + "/" + ours));
  for (const std::string& name : kept) EXPECT_TRUE(os::fileExists(dir.str() + "/" + name)) << name;
  // A write leaves no temporary behind, and makes its temporary in the game's own form.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names.size(), kept.size());
}

// A sweep of leftovers while this process writes a file on another thread (the start's sweep beside the file
// writer's thread): the write's temporary is its own, never taken for a leftover, and the write puts its file in place.
TEST(FileIO, ASweepOfLeftoversNeverTakesATemporaryOfAWriteUnderWay) {
  vardle::test::TempDir dir;
  const std::string path = dir.str() + "/version.dat";
  const std::string bytes(48 << 20, 'v');  // long enough to be under way while the sweep looks, many times over
  std::atomic<bool> done{false};
  bool written = false;
  std::thread writer([&] {
    written = os::writeFileAtomically(path, std::string_view(bytes));
    done = true;
  });
  bool seen = false;
  while (!done) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      seen = seen || !os::temporaryBase(entry.path().filename()).empty();
    EXPECT_TRUE(os::removeTemporaryLeftovers(dir.str(), [](const std::string&) { return true; }).empty());
  }
  writer.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(std::filesystem::file_size(path), bytes.size());
  if (!seen) GTEST_SKIP() << "the write ended before the sweep saw its temporary";
}

// In the place of a file: what a reader or an appender meets. Only a regular file is read or written; none of the
// others is waited on, and a link leads nowhere (its target is left as it was), except inside the bundle.
TEST(FileIO, OnlyARegularFileIsReadOrAppendedToNeverAPipeOrALink) {
  vardle::test::TempDir dir;
  const std::string outside = dir.str() + "/outside.txt";
  ASSERT_TRUE(os::writeFileAtomically(outside, std::string_view("outside")));
  enum Shape { File, Pipe, Link, DanglingLink, Folder, Missing };
  struct Case {
    const char* name;
    Shape shape;
    bool read;      // readFile answers true
    bool appended;  // openForAppending answers a descriptor
    const char* kind;  // notAFile
  };
  const Case cases[] = {
      {"file", File, true, true, ""},          {"pipe", Pipe, false, false, "a pipe"},
      {"link", Link, false, false, "a link"},  {"dangling", DanglingLink, false, false, "a link"},
      {"folder", Folder, false, false, "a folder"}, {"missing", Missing, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.str() + "/" + c.name;
    switch (c.shape) {
      case File: ASSERT_TRUE(os::writeFileAtomically(path, std::string_view("mine"))); break;
      case Pipe: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
      case Link: std::filesystem::create_symlink(outside, path); break;
      case DanglingLink: std::filesystem::create_symlink(dir.str() + "/nowhere", path); break;
      case Folder: std::filesystem::create_directory(path); break;
      case Missing: break;
    }
    EXPECT_EQ(os::notAFile(path), c.kind);
    EXPECT_EQ(vardle::test::inChild([&] {
                std::string text;
                bool read = os::readFile(path, text);
                return read == c.read && (!read || text == "mine");
              }),
              0);
    EXPECT_EQ(vardle::test::inChild([&] {
                int fd = os::openForAppending(path);
                if (fd >= 0) {
                  bool written = ::write(fd, "+\n", 2) == 2;
                  ::close(fd);
                  if (!written) return false;
                }
                return (fd >= 0) == c.appended;
              }),
              0);
    std::string text;
    EXPECT_TRUE(os::readFile(outside, text));
    EXPECT_EQ(text, "outside");
    EXPECT_FALSE(os::fileExists(dir.str() + "/nowhere"));
    if (c.appended) {
      EXPECT_TRUE(os::readFile(path, text));
      EXPECT_TRUE(text.ends_with("+\n")) << text;
    }
  }

  // The bundle's resources may be links to their files (an installation's, a test's bundle).
  vardle::test::TempDir bundle;
  std::filesystem::create_symlink(outside, bundle.str() + "/linked.plist");
  ASSERT_EQ(::mkfifo((bundle.str() + "/pipe.plist").c_str(), 0644), 0);
  os::setBundleDirectory(bundle.str());
  std::string text;
  EXPECT_TRUE(os::readFile(bundle.str() + "/linked.plist", text));
  EXPECT_EQ(text, "outside");
  EXPECT_EQ(vardle::test::inChild([&] {
              std::string piped;
              return !os::readFile(bundle.str() + "/pipe.plist", piped);
            }),
            0);
  os::setBundleDirectory("");
}

// The data folder's lock is its own file in the folder: a link, a pipe or a folder in its place is moved aside,
// never opened (the link's target is left as it was), and a lock file made.
TEST(Paths, TheDataFoldersLockIsAFileOfItsOwn) {
  vardle::test::TempDir dir;
  const std::string outside = dir.str() + "/outside.txt";
  ASSERT_TRUE(os::writeFileAtomically(outside, std::string_view("outside")));
  const char* shapes[] = {"link", "pipe", "folder"};
  for (const char* shape : shapes) {
    SCOPED_TRACE(shape);
    const std::string data = dir.str() + "/" + shape;
    std::filesystem::create_directories(data);
    const std::string lock = data + "/" + os::kDataFolderLockName;
    if (std::string(shape) == "link") std::filesystem::create_symlink(outside, lock);
    if (std::string(shape) == "pipe") { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); }
    if (std::string(shape) == "folder") std::filesystem::create_directory(lock);
    os::setDocumentsDirectory(data);
    EXPECT_EQ(vardle::test::inChild([] {
                int64_t holder = 0;
                return os::lockDocumentsDirectory(holder) == os::FolderLock::Taken;
              }),
              0);
    EXPECT_EQ(os::notAFile(lock), "");
    EXPECT_TRUE(os::isRegularFile(lock));
    EXPECT_EQ(os::notAFile(lock + ".damaged"), "a " + std::string(shape));
    std::string text;
    EXPECT_TRUE(os::readFile(outside, text));
    EXPECT_EQ(text, "outside");
  }
  os::setDocumentsDirectory("");
}

// Whatever stands in the lock's place is kept aside beside the copies kept before (none, one, all but the last
// name), never over one of them, and the folder is taken with a lock file of its own.
TEST(Paths, WhateverStandsAtTheDataFoldersLockIsKeptAsideBesideEarlierCopies) {
  vardle::test::TempDir dir;
  const std::string outside = dir.str() + "/outside.txt";
  ASSERT_TRUE(os::writeFileAtomically(outside, std::string_view("outside")));
  int index = 0;
  for (const char* shape : vardle::test::kNotAFileShapes) {
    for (int kept : {0, 1, os::kMaxKeptAside - 1}) {
      SCOPED_TRACE(std::string(shape) + ", copies kept before: " + std::to_string(kept));
      const std::string data = dir.str() + "/d" + std::to_string(index++);
      const std::string lock = data + "/" + os::kDataFolderLockName;
      std::filesystem::create_directories(data);
      auto keptName = [&](int n) { return lock + ".damaged" + (n == 1 ? "" : "-" + std::to_string(n)); };
      for (int n = 1; n <= kept; ++n) ASSERT_TRUE(os::writeFileAtomically(keptName(n), std::string_view("kept")));
      ASSERT_TRUE(vardle::test::makeShape(shape, lock, outside));
      os::setDocumentsDirectory(data);
      EXPECT_EQ(vardle::test::inChild([] {
                  int64_t holder = 0;
                  return os::lockDocumentsDirectory(holder) == os::FolderLock::Taken;
                }),
                0);
      EXPECT_TRUE(os::isRegularFile(lock) && os::notAFile(lock).empty());
      EXPECT_EQ(os::notAFile(keptName(kept + 1)), vardle::test::kindOfShape(shape));
      for (int n = 1; n <= kept; ++n) EXPECT_EQ(contentOf(keptName(n)), "kept");
      EXPECT_EQ(contentOf(outside), "outside");
    }
  }
  os::setDocumentsDirectory("");
}

// Where no lock can be had the folder is not taken, whatever the start does next: it answers Unavailable with the
// reason, never Taken without a lock, and leaves what stands in the lock's place where it is. (Run as root as well
// as not: a path through a file, a full table of kept copies and a full descriptor table stop root too.)
TEST(Paths, ADataFolderWhoseLockCannotBeHadIsNeverTaken) {
  vardle::test::TempDir dir;
  ASSERT_TRUE(os::writeFileAtomically(dir.str() + "/afile", std::string_view("a file")));
  struct Case {
    const char* what;
    std::string data;
    const char* reason;  // in the reason answered
  };
  const Case cases[] = {
      {"a folder at the lock and every kept name taken", dir.str() + "/full",
       "is a folder, not a lock file, and cannot be kept aside"},
      {"a path through a file", dir.str() + "/afile/Documents", "cannot be made (Not a directory)"},
      {"no descriptor left", dir.str() + "/nofd", "cannot be made (Too many open files)"},
  };
  std::filesystem::create_directories(dir.str() + "/full/" + os::kDataFolderLockName);
  for (int n = 1; n <= os::kMaxKeptAside; ++n) {
    std::string name =
        dir.str() + "/full/" + os::kDataFolderLockName + ".damaged" + (n == 1 ? "" : "-" + std::to_string(n));
    ASSERT_TRUE(os::writeFileAtomically(name, std::string_view("kept")));
  }
  std::filesystem::create_directories(dir.str() + "/nofd");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::setDocumentsDirectory(c.data);
    const bool noDescriptors = c.data.ends_with("/nofd");
    EXPECT_EQ(vardle::test::inChild([&] {
                if (noDescriptors && !vardle::test::fillDescriptorTable()) return false;
                int64_t holder = 0;
                std::string reason;
                return os::lockDocumentsDirectory(holder, &reason) == os::FolderLock::Unavailable &&
                       reason.find(c.reason) != std::string::npos;
              }),
              0);
  }
  EXPECT_EQ(os::notAFile(dir.str() + "/full/" + os::kDataFolderLockName), "a folder");
  EXPECT_TRUE(os::isDirectory(dir.str() + "/full/" + os::kDataFolderLockName + "/."));
  os::setDocumentsDirectory("");
}

// A folder this user cannot write: without a lock file in it no lock can be had; with one (not writable either) the
// lock is taken through a read-only descriptor. Permissions do not stop root: skipped there.
TEST(Paths, AReadOnlyDataFolderIsTakenOnlyThroughALockFileItHolds) {
  if (::geteuid() == 0) GTEST_SKIP() << "as root every folder can be written: needs a user without that right";
  vardle::test::TempDir dir;
  for (bool withLock : {false, true}) {
    SCOPED_TRACE(withLock ? "with a lock file" : "without a lock file");
    const std::string data = dir.str() + (withLock ? "/with" : "/without");
    std::filesystem::create_directories(data);
    if (withLock) {
      ASSERT_TRUE(os::writeFileAtomically(data + "/" + os::kDataFolderLockName, std::string_view("")));
      ::chmod((data + "/" + os::kDataFolderLockName).c_str(), 0444);
    }
    ::chmod(data.c_str(), 0555);
    os::setDocumentsDirectory(data);
    EXPECT_EQ(vardle::test::inChild([&] {
                int64_t holder = 0;
                return os::lockDocumentsDirectory(holder) ==
                       (withLock ? os::FolderLock::Taken : os::FolderLock::Unavailable);
              }),
              0);
    ::chmod(data.c_str(), 0755);
  }
  os::setDocumentsDirectory("");
}

// A damaged file is kept under a name of its own: nothing kept before is replaced, a link is moved itself (what it
// names is left alone), and when every name is taken the file stays where it is.
TEST(FileIO, DamagedFilesAreKeptAsideUnderNamesNeverUsedBefore) {
  vardle::test::TempDir dir;
  const std::string path = dir.str() + "/profiles.scfg";
  const std::string outside = dir.str() + "/outside.txt";
  ASSERT_TRUE(os::writeFileAtomically(outside, std::string_view("outside")));
  struct Step {
    const char* shape;
    const char* expectedName;
  };
  const Step steps[] = {{"file", "profiles.scfg.damaged"},
                        {"link", "profiles.scfg.damaged-2"},
                        {"folder", "profiles.scfg.damaged-3"},
                        {"dangling link", "profiles.scfg.damaged-4"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.shape);
    std::string shape = step.shape;
    if (shape == "file") { ASSERT_TRUE(os::writeFileAtomically(path, std::string_view("first"))); }
    if (shape == "link") std::filesystem::create_symlink(outside, path);
    if (shape == "folder") std::filesystem::create_directories(path + "/inside");
    if (shape == "dangling link") std::filesystem::create_symlink(dir.str() + "/nothing", path);
    EXPECT_EQ(os::keepAside(path), dir.str() + "/" + step.expectedName);
    EXPECT_FALSE(os::fileExists(path) || !os::notAFile(path).empty());
  }
  std::string text;
  EXPECT_TRUE(os::readFile(path + ".damaged", text));
  EXPECT_EQ(text, "first");
  EXPECT_EQ(os::notAFile(path + ".damaged-2"), "a link");
  EXPECT_TRUE(os::readFile(outside, text));
  EXPECT_EQ(text, "outside");
  EXPECT_EQ(os::keepAside(path), "") << "nothing there";
  // Every name taken: the file is left where it is, and no kept copy is touched.
  for (int n = 5; n <= os::kMaxKeptAside; ++n) {
    ASSERT_TRUE(os::writeFileAtomically(path + ".damaged-" + std::to_string(n), std::string_view("kept")));
  }
  ASSERT_TRUE(os::writeFileAtomically(path, std::string_view("last")));
  vardle::test::LogCapture log;
  EXPECT_EQ(os::keepAside(path), "");
  EXPECT_TRUE(os::readFile(path, text));
  EXPECT_EQ(text, "last");
  EXPECT_TRUE(log.contains("cannot be kept aside"));
}

// Where the system refuses the no-replace rename for want of it (a file system, an old kernel, a filter of system
// calls), a damaged file is kept aside all the same, beside the copy kept before and never over it.
TEST(FileIO, WithoutTheNoReplaceRenameAFileIsKeptAsideAllTheSame) {
  vardle::test::TempDir dir;
  const std::pair<int, const char*> refusals[] = {
      {EINVAL, "EINVAL"}, {ENOSYS, "ENOSYS"}, {EPERM, "EPERM"}, {EOPNOTSUPP, "EOPNOTSUPP"}};
  for (const auto& [error, name] : refusals) {
    SCOPED_TRACE(name);
    const std::string path = dir.str() + "/users.db." + name;
    ASSERT_TRUE(os::writeFileAtomically(path + ".damaged", std::string_view("kept before")));
    ASSERT_TRUE(os::writeFileAtomically(path, std::string_view("damaged")));
    os::forceRenameNoReplaceError(error);
    std::string aside = os::keepAside(path);
    os::forceRenameNoReplaceError(0);
    EXPECT_EQ(aside, path + ".damaged-2");
    EXPECT_FALSE(os::fileExists(path));
    EXPECT_EQ(contentOf(path + ".damaged"), "kept before");
    EXPECT_EQ(contentOf(path + ".damaged-2"), "damaged");
  }
}

// Part of a file kept aside on its own: the bytes under the first free damaged name, with or without the no-replace
// rename, the file itself and every copy kept before left as they are, no temporary left behind, nobody told; bytes
// one of those names holds already are not kept (nor recorded) again.
TEST(FileIO, BytesKeptAsideTakeTheFirstFreeNameAndLeaveTheFileAlone) {
  vardle::test::TempDir dir;
  const std::string path = dir.str() + "/gameservice.db.waiting";
  ASSERT_TRUE(os::writeFileAtomically(path, std::string_view("going on")));
  ASSERT_TRUE(os::writeFileAtomically(path + ".damaged", std::string_view("kept before")));
  os::clearKeptAsideFiles();
  for (int error : {0, EINVAL}) {
    SCOPED_TRACE(error);
    os::forceRenameNoReplaceError(error);
    const std::string bytes = error == 0 ? "one" : "two";
    const std::string aside = os::keepBytesAside(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    os::forceRenameNoReplaceError(0);
    EXPECT_EQ(aside, path + (error == 0 ? ".damaged-2" : ".damaged-3"));
    EXPECT_EQ(contentOf(aside), bytes);
  }
  // The same bytes again (a start cut off before the file was written without them): the name that holds them.
  EXPECT_EQ(os::keepBytesAside(path, std::vector<uint8_t>{'o', 'n', 'e'}, true), path + ".damaged-2");
  EXPECT_EQ(os::keepBytesAside(path, std::vector<uint8_t>{'o', 'n'}), path + ".damaged-4") << "a part is not them";
  EXPECT_EQ(contentOf(path), "going on");
  EXPECT_EQ(contentOf(path + ".damaged"), "kept before");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 5) << "no temporary left";
  EXPECT_TRUE(os::keptAsideFiles().empty()) << "recorded once, by the keep-aside that moved them";
}

// A file is read only within the bound its reader names: the size of the open file is checked before anything is
// read (a sparse file of 1 GiB costs nothing), and a file whose size the system does not know (or that grows while
// read) is read only up to one byte past the bound. Every outcome but Read leaves the buffer empty.
TEST(FileIO, AFileIsReadOnlyWithinItsBound) {
  vardle::test::TempDir dir;
  enum Shape { Bytes, Sparse, Missing, Pipe, Link, Folder, Growing };
  struct Case {
    const char* name;
    Shape shape;
    uint64_t size;  // of Bytes and Sparse
    size_t bound;
    os::ReadStatus status;
  };
  const Case cases[] = {
      {"empty", Bytes, 0, 16, os::ReadStatus::Read},
      {"at the bound", Bytes, 16, 16, os::ReadStatus::Read},
      {"one byte past the bound", Bytes, 17, 16, os::ReadStatus::TooLarge},
      {"nothing allowed", Bytes, 1, 0, os::ReadStatus::TooLarge},
      {"sparse, 1 GiB", Sparse, vardle::test::kOneGiB, 1 << 20, os::ReadStatus::TooLarge},
      {"sparse, 1 MiB and 5 bytes, within the bound", Sparse, (1 << 20) + 5, SIZE_MAX, os::ReadStatus::Read},
      {"missing", Missing, 0, 16, os::ReadStatus::Missing},
      {"pipe", Pipe, 0, 16, os::ReadStatus::NotAFile},
      {"link", Link, 0, 16, os::ReadStatus::NotAFile},
      {"folder", Folder, 0, 16, os::ReadStatus::NotAFile},
      // The system's own files tell a size of 0 and hold more: read as a file that grows while it is read.
      {"grown past the bound", Growing, 0, 16, os::ReadStatus::TooLarge},
      {"grown within the bound", Growing, 0, 1 << 20, os::ReadStatus::Read},
  };
  const std::string outside = dir.str() + "/outside";
  ASSERT_TRUE(os::writeFileAtomically(outside, std::string_view("outside")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.str() + "/" + c.name;
    switch (c.shape) {
      case Bytes: ASSERT_TRUE(os::writeFileAtomically(path, std::string(c.size, 'v'))); break;
      case Sparse: ASSERT_TRUE(vardle::test::writeSparseFile(path, c.size)); break;
      case Missing: break;
      case Pipe: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
      case Link: std::filesystem::create_symlink(outside, path); break;
      case Folder: std::filesystem::create_directory(path); break;
      case Growing: path = "/proc/self/status"; break;
    }
    // A file within its bound is read into one buffer, made once for the file and the byte that tells a grown one.
    if (c.shape == Sparse && c.status == os::ReadStatus::Read) {
      std::vector<uint8_t> bytes;
      EXPECT_EQ(os::readFile(path, bytes, c.bound), c.status);
      EXPECT_EQ(bytes, std::vector<uint8_t>(c.size, 0));
      EXPECT_EQ(bytes.capacity(), c.size + 1);
      continue;
    }
    std::vector<uint8_t> bytes{1, 2, 3};
    std::string text = "before";
    EXPECT_EQ(os::readFile(path, bytes, c.bound), c.status);
    EXPECT_EQ(os::readFile(path, text, c.bound), c.status);
    if (c.status == os::ReadStatus::Read && c.shape == Bytes) {
      EXPECT_EQ(text, std::string(c.size, 'v'));
      EXPECT_EQ(bytes.size(), c.size);
    } else if (c.status == os::ReadStatus::Read) {
      EXPECT_TRUE(text.starts_with("Name:")) << text;
    } else {
      EXPECT_TRUE(bytes.empty());
      EXPECT_TRUE(text.empty());
    }
    // Never moved by a plain read.
    EXPECT_EQ(os::fileExists(path + ".damaged"), false);
  }
}

// The reads that name no bound keep a general one, so that no caller reads without a bound.
TEST(FileIO, ReadsWithoutABoundOfTheirOwnKeepTheGeneralOne) {
  vardle::test::TempDir dir;
  const std::string path = dir.str() + "/large";
  ASSERT_TRUE(vardle::test::writeSparseFile(path, uint64_t{os::kMaxReadBytes} + 1));
  vardle::test::LogCapture log;
  std::vector<uint8_t> bytes{1};
  std::string text = "before";
  EXPECT_FALSE(os::readFile(path, bytes));
  EXPECT_FALSE(os::readFile(path, text));
  EXPECT_TRUE(bytes.empty());
  EXPECT_TRUE(text.empty());
  EXPECT_TRUE(log.contains(path + " holds 67108865 bytes, more than the 67108864 such a file may hold: not read"));
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(os::readAndClose(fd, bytes));
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed";

  // A descriptor whose size is unknown (a pipe that holds more than the bound, its writer still open): the read
  // stops one byte past the bound rather than wait for the end (the pipe does not block: waiting would fail it).
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  ASSERT_EQ(::write(ends[1], std::string(100, 'p').data(), 100), 100);
  EXPECT_EQ(os::readAndClose(ends[0], bytes, 10), os::ReadStatus::TooLarge);
  EXPECT_TRUE(bytes.empty());
  ::close(ends[1]);
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(::write(ends[1], "piped", 5), 5);
  ::close(ends[1]);
  EXPECT_EQ(os::readAndClose(ends[0], bytes, 10), os::ReadStatus::Read);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "piped");
}

// A file of the game's own beyond its bound is damaged: kept aside, with a line that names it; one within its bound
// (or missing) stays where it is.
TEST(FileIO, AFileBeyondItsBoundIsKeptAsideAsDamaged) {
  vardle::test::TempDir dir;
  const std::string large = dir.str() + "/profiles.scfg";
  const std::string small = dir.str() + "/version.dat";
  ASSERT_TRUE(vardle::test::writeSparseFile(large, vardle::test::kOneGiB));
  ASSERT_TRUE(os::writeFileAtomically(small, std::string_view("1234")));
  vardle::test::LogCapture log;
  std::vector<uint8_t> bytes;
  std::string text;
  EXPECT_EQ(os::readOrKeepAside(large, bytes, 4096), os::ReadStatus::TooLarge);
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(os::fileExists(large));
  EXPECT_TRUE(os::isRegularFile(large + ".damaged"));
  EXPECT_TRUE(log.contains(large + " is damaged (too large): kept as profiles.scfg.damaged")) << log.lines().size();
  EXPECT_EQ(os::readOrKeepAside(small, text, 4), os::ReadStatus::Read);
  EXPECT_EQ(text, "1234");
  EXPECT_EQ(os::readOrKeepAside(small, text, 3), os::ReadStatus::TooLarge);
  EXPECT_TRUE(os::isRegularFile(small + ".damaged"));
  EXPECT_EQ(os::readOrKeepAside(small, bytes, 3), os::ReadStatus::Missing);
}

// A folder is a data folder while its lock file or users.db is there, in use or not; it is in use only while a
// process holds the lock: the process id written in it tells who, never whether.
TEST(Paths, ADataFolderIsInUseOnlyWhileItsLockIsHeld) {
  vardle::test::TempDir dir;
  int64_t holder = 7;
  EXPECT_FALSE(os::isDataFolder(dir.str(), holder));
  EXPECT_EQ(holder, 0);
  // A process id left by a game that is gone.
  const std::string lock = dir.str() + "/" + os::kDataFolderLockName;
  ASSERT_TRUE(os::writeFileAtomically(lock, std::to_string(::getpid()) + "\n"));
  EXPECT_TRUE(os::isDataFolder(dir.str(), holder));
  EXPECT_EQ(holder, 0);
  int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_TRUE(os::isDataFolder(dir.str(), holder));
  EXPECT_EQ(holder, ::getpid());
  ::close(fd);
  // Another kind of entry under the lock's name is no lock; users.db alone marks a folder made before the lock had
  // its name.
  ASSERT_TRUE(os::removeFile(lock));
  std::filesystem::create_symlink(dir.str(), lock);
  EXPECT_FALSE(os::isDataFolder(dir.str(), holder));
  ASSERT_TRUE(os::writeFileAtomically(dir.str() + "/users.db", std::string_view("x")));
  EXPECT_TRUE(os::isDataFolder(dir.str(), holder));
  EXPECT_EQ(holder, 0);
}

// Every link on the way is resolved, one that leads to a folder not yet made too.
TEST(Paths, ResolvedPathFollowsEveryLinkDanglingOnesToo) {
  vardle::test::TempDir dir;
  namespace fs = std::filesystem;
  const std::string base = fs::canonical(dir.path()).string();
  fs::create_directories(base + "/real/sub");
  fs::create_symlink(base + "/real", base + "/abs");
  fs::create_symlink("real/sub", base + "/rel");
  fs::create_symlink(base + "/later/made", base + "/dangling");
  fs::create_symlink("dangling", base + "/chain");
  fs::create_symlink("loop", base + "/loop");
  struct Case {
    std::string path;
    std::string resolved;
  };
  const Case cases[] = {
      {base + "/abs/sub", base + "/real/sub"},
      {base + "/rel/..", base + "/real"},
      {base + "/dangling", base + "/later/made"},
      {base + "/chain/x", base + "/later/made/x"},
      {base + "/abs/../real//sub/", base + "/real/sub"},
      {base + "/missing/a", base + "/missing/a"},
      {"/", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(os::resolvedPath(c.path), c.resolved) << c.path;
  // A loop of links ends: it is taken as written once the links run out.
  EXPECT_FALSE(os::resolvedPath(base + "/loop").empty());
}

TEST(UserDefaults, PersistAcrossReload) {
  vardle::test::TempDir data;
  os::setDocumentsDirectory(data.str());
  os::UserDefaults::resetStandardUserDefaults();
  os::UserDefaults* defaults = os::UserDefaults::standardUserDefaults();
  EXPECT_FALSE(defaults->boolForKey("did_first_started"));
  defaults->setBool(true, "did_first_started");
  defaults->setInteger(7, "MP_MAX_BET_HINTS");
  defaults->setFloat(0.5f, "ratio");
  defaults->setObject("yes", "flag_as_text");
  defaults->setObject(1, "gone");
  defaults->removeObjectForKey("gone");
  EXPECT_TRUE(defaults->synchronize());

  os::UserDefaults::resetStandardUserDefaults();
  defaults = os::UserDefaults::standardUserDefaults();
  EXPECT_EQ(defaults->path(), data.str() + "/UserDefaults.plist");
  EXPECT_TRUE(defaults->boolForKey("did_first_started"));
  EXPECT_EQ(defaults->integerForKey("MP_MAX_BET_HINTS"), 7);
  EXPECT_EQ(defaults->floatForKey("ratio"), 0.5f);
  EXPECT_TRUE(defaults->boolForKey("flag_as_text"));
  EXPECT_TRUE(defaults->objectForKey("gone").isNull());
  EXPECT_EQ(defaults->integerForKey("missing"), 0);

  // A damaged file starts empty rather than failing.
  ASSERT_TRUE(os::writeFileAtomically(defaults->path(), std::string_view("garbage")));
  vardle::test::LogCapture log;
  os::UserDefaults damaged(defaults->path());
  EXPECT_TRUE(damaged.objectForKey("did_first_started").isNull());
  std::string kept;
  ASSERT_TRUE(os::readFile(defaults->path() + ".damaged", kept));
  EXPECT_EQ(kept, "garbage");
  EXPECT_TRUE(log.contains("User defaults " + defaults->path() + " are damaged: kept as"));
  damaged.setInteger(3, "x");
  EXPECT_EQ(os::UserDefaults(defaults->path()).integerForKey("x"), 3);

  os::UserDefaults::resetStandardUserDefaults();
  os::setDocumentsDirectory("");
}

// A file larger than a few settings take (1 MiB) is damaged: never read, kept aside with a line naming it, and the
// defaults start empty. Sparse files, which take no room on the disk.
TEST(UserDefaults, AFileBeyondItsBoundIsKeptAsideUnread) {
  vardle::test::TempDir data;
  const std::string path = data.str() + "/UserDefaults.plist";
  for (uint64_t size : {uint64_t{2} << 20, vardle::test::kOneGiB}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(vardle::test::writeSparseFile(path, size));
    vardle::test::LogCapture log;
    os::UserDefaults defaults(path);
    EXPECT_TRUE(defaults.objectForKey("did_first_started").isNull());
    EXPECT_TRUE(log.contains("Property list " + path + " is too large to read"));
    EXPECT_TRUE(log.contains("User defaults " + path + " are damaged: kept as " + path + ".damaged"));
    EXPECT_FALSE(os::fileExists(path));
    std::filesystem::remove(path + ".damaged");
    defaults.setInteger(3, "x");
    EXPECT_EQ(os::UserDefaults(path).integerForKey("x"), 3);
  }
}

// A save that the next start would refuse is never written: the file keeps what it held, and the next start reads
// it whole. Settings that take the file past its bound of 1 MiB, and a value whose copies cost a byte each in the
// file but build more than a file of its size may.
TEST(UserDefaults, ASaveItsNextStartWouldRefuseKeepsTheFileBefore) {
  vardle::test::TempDir data;
  const std::string path = data.str() + "/UserDefaults.plist";
  // Settings of 1,000 KiB or so, as a start finds them.
  os::Value nearTheBound = os::Value::dictionary();
  for (int i = 0; i < 990; ++i) nearTheBound.dict().set("setting" + std::to_string(i), std::string(1000, 'a' + i % 26));
  struct Case {
    const char* what;
    os::Value settings;
    os::Value added;
  };
  const Case cases[] = {
      {"40 KiB more settings", nearTheBound, os::Value(std::string(40 * 1024, 'z'))},
      {"400,000 copies of a 30-character text", os::Value::dictionary({{"setting", 1}}),
       os::Value(os::ValueArray(400000, std::string(30, 'q')))},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(os::writePropertyList(c.settings, path, os::PropertyListFormat::Binary));
    std::string before;
    ASSERT_TRUE(os::readFile(path, before));
    ASSERT_LT(before.size(), os::UserDefaults::kMaxFileBytes);
    int failures = 0;
    os::UserDefaults::setWriteFailureHandler([&failures] { ++failures; });
    {
      vardle::test::LogCapture log;
      os::UserDefaults defaults(path);
      const auto& [firstKey, firstValue] = *c.settings.dict().begin();
      ASSERT_EQ(defaults.objectForKey(firstKey), firstValue) << c.what;
      defaults.setObject(c.added, "added");
      EXPECT_EQ(failures, 1) << c.what;
      EXPECT_FALSE(defaults.synchronize()) << c.what;
      EXPECT_TRUE(log.contains("UserDefaults: " + path + " cannot be written")) << c.what;
    }
    os::UserDefaults::setWriteFailureHandler(nullptr);
    std::string after;
    ASSERT_TRUE(os::readFile(path, after));
    EXPECT_TRUE(after == before) << c.what << ": " << after.size() << " bytes, " << before.size() << " before";
    os::UserDefaults next(path);
    for (const auto& [key, value] : c.settings.dict()) EXPECT_EQ(next.objectForKey(key), value) << c.what << " " << key;
    EXPECT_FALSE(os::fileExists(path + ".damaged")) << c.what;
  }
}

// A date that is no number (NaN, or infinite) in a binary list: that one key reads as absent, every other setting
// stands, and the next write leaves the date out. The list is made by the writer with a date of a time no setting
// has, whose eight bytes are then replaced.
TEST(UserDefaults, ADateThatIsNoNumberIsAbsentAndTheRestStands) {
  vardle::test::TempDir data;
  const std::string path = data.str() + "/UserDefaults.plist";
  constexpr double kReference = 978307200.0;  // 2001-01-01, where binary lists count dates from
  constexpr double kPlaced = 123456789.25;   // seconds after it
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double broken : {nan, inf, -inf}) {
    SCOPED_TRACE(broken);
    os::Value list = os::Value::dictionary({
        {"did_first_started", os::Value(true)},
        {"rating_first_use", os::Value(os::Date{kReference + kPlaced})},
        {"MP_MAX_BET_HINTS", os::Value(int64_t{3})},
        {"dates", os::Value::array({os::Value(os::Date{kReference + kPlaced}), os::Value(int64_t{1})})},
        {"kept_date", os::Value(os::Date{kReference + 5})},
    });
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(os::propertyListToBytes(list, os::PropertyListFormat::Binary, bytes));
    uint64_t placed = 0;
    std::memcpy(&placed, &kPlaced, 8);
    uint64_t brokenBits = 0;
    std::memcpy(&brokenBits, &broken, 8);
    int replaced = 0;
    for (size_t i = 0; i + 9 <= bytes.size(); ++i) {
      if (bytes[i] != 0x33) continue;
      uint64_t bits = 0;
      for (int b = 0; b < 8; ++b) bits = (bits << 8) | bytes[i + 1 + b];
      if (bits != placed) continue;
      for (int b = 0; b < 8; ++b) bytes[i + 1 + b] = static_cast<uint8_t>(brokenBits >> (8 * (7 - b)));
      ++replaced;
    }
    ASSERT_GE(replaced, 1);
    ASSERT_TRUE(os::propertyListFromBytes(bytes.data(), bytes.size()).isNull());  // the reader refuses it whole
    ASSERT_TRUE(os::writeFileAtomically(path, bytes));

    vardle::test::LogCapture log;
    os::UserDefaults defaults(path);
    EXPECT_TRUE(defaults.objectForKey("rating_first_use").isNull());
    EXPECT_TRUE(defaults.boolForKey("did_first_started"));
    EXPECT_EQ(defaults.integerForKey("MP_MAX_BET_HINTS"), 3);
    EXPECT_EQ(defaults.objectForKey("dates"), os::Value::array({os::Value(int64_t{1})}));
    EXPECT_EQ(defaults.objectForKey("kept_date").date().secondsSince1970, kReference + 5);
    EXPECT_TRUE(log.contains("\"rating_first_use\" holds a date that is no number; it is taken as absent"));
    EXPECT_FALSE(os::fileExists(path + ".damaged"));
    defaults.setInteger(4, "x");
    os::UserDefaults again(path);
    EXPECT_EQ(again.integerForKey("x"), 4);
    EXPECT_EQ(again.integerForKey("MP_MAX_BET_HINTS"), 3);
    EXPECT_TRUE(again.objectForKey("rating_first_use").isNull());
  }
}

}  // namespace
