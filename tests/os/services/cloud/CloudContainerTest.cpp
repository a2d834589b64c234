// The cloud container folder: generations, the conflict rule, versions, removal, plain files without a root, the
// container's lock, crafted links and the root that the command line picks.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <functional>
#include <map>
#include <thread>

#include "os/app/App.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/Paths.h"
#include "os/foundation/RunLoop.h"
#include "os/services/cloud/CloudContainer.h"
#include "tests/support/FolderShapes.h"
#include "tests/support/TestEnvironment.h"

namespace {

using os::CloudContainer;
using Bytes = CloudContainer::Bytes;
using Mode = CloudContainer::SaveMode;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The name of the n-th copy of `path` kept aside (1: "<path>.damaged").
using vardle::test::keptName;

class CloudFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    os::setDocumentsDirectory(documents_.str());
    CloudContainer::setRoot(root_.str());
  }
  void TearDown() override {
    CloudContainer::failNextWrites(0);
    CloudContainer::setRoot("");
    os::setDocumentsDirectory("");
  }
  std::string doc(const std::string& name) const { return root_.str() + "/Documents/" + name; }
  CloudContainer::Document read(const std::string& name) const {
    CloudContainer::Document document;
    CloudContainer::read(doc(name), document);
    return document;
  }

  vardle::test::TempDir documents_;
  vardle::test::TempDir root_;
};

TEST_F(CloudFolder, WritesBasedOnTheCurrentGenerationAdvanceIt) {
  EXPECT_FALSE(read("a").exists);
  ASSERT_TRUE(CloudContainer::write(doc("a"), bytesOf("1"), 0, Mode::Create));
  CloudContainer::Document first = read("a");
  EXPECT_EQ(first.generation, 1);
  ASSERT_TRUE(CloudContainer::write(doc("a"), bytesOf("2"), first.generation, Mode::Overwrite));
  CloudContainer::Document second = read("a");
  EXPECT_EQ(second.bytes, bytesOf("2"));
  EXPECT_EQ(second.generation, 2);
  EXPECT_FALSE(second.inConflict);
  EXPECT_TRUE(CloudContainer::otherVersions(doc("a")).empty());
  // The writer is recorded, and stays the same for this data folder.
  std::string meta;
  ASSERT_TRUE(os::readFile(root_.str() + "/.meta/a", meta));
  EXPECT_EQ(meta, "2 " + CloudContainer::writerId() + "\n");
}

TEST_F(CloudFolder, AStaleWriteKeepsTheCurrentContentAsAnUnresolvedVersion) {
  CloudContainer::write(doc("a"), bytesOf("base"), 0, Mode::Create);
  CloudContainer::write(doc("a"), bytesOf("theirs"), 1, Mode::Overwrite);
  ASSERT_TRUE(CloudContainer::write(doc("a"), bytesOf("mine"), 1, Mode::Overwrite));  // read at 1, now 2
  // Creating what another writer created meanwhile conflicts the same way.
  CloudContainer::write(doc("b"), bytesOf("one"), 0, Mode::Create);
  CloudContainer::write(doc("b"), bytesOf("two"), 0, Mode::Create);

  CloudContainer::Document a = read("a");
  EXPECT_EQ(a.bytes, bytesOf("mine"));
  EXPECT_EQ(a.generation, 3);
  EXPECT_TRUE(a.inConflict);
  EXPECT_TRUE(read("b").inConflict);
  auto versions = CloudContainer::unresolvedVersions(doc("a"));
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].generation, 2);
  CloudContainer::Document kept;
  CloudContainer::read(versions[0].path, kept);
  EXPECT_EQ(kept.bytes, bytesOf("theirs"));

  ASSERT_TRUE(CloudContainer::markResolved(versions[0]));
  EXPECT_FALSE(read("a").inConflict);
  EXPECT_EQ(CloudContainer::otherVersions(doc("a")).size(), 1u);
  EXPECT_TRUE(CloudContainer::removeOtherVersions(doc("a")));
  EXPECT_TRUE(CloudContainer::otherVersions(doc("a")).empty());
}

TEST_F(CloudFolder, RemovingADocumentTakesItsVersionsAndFailedWritesChangeNothing) {
  CloudContainer::write(doc("a"), bytesOf("1"), 0, Mode::Create);
  CloudContainer::injectVersion(doc("a"), bytesOf("other"), "devb");
  CloudContainer::failNextWrites(1);
  EXPECT_FALSE(CloudContainer::write(doc("a"), bytesOf("2"), 1, Mode::Overwrite));
  EXPECT_EQ(read("a").bytes, bytesOf("1"));
  EXPECT_TRUE(CloudContainer::remove(doc("a")));
  EXPECT_FALSE(read("a").exists);
  EXPECT_TRUE(CloudContainer::otherVersions(doc("a")).empty());
  EXPECT_FALSE(CloudContainer::remove(doc("a")));
  // Listing shows hidden names as hidden.
  CloudContainer::write(doc("c"), bytesOf("1"), 0, Mode::Create);
  auto entries = CloudContainer::list(root_.str());
  bool lockHidden = false;
  for (const auto& entry : entries) {
    lockHidden |= os::lastPathComponent(entry.path) == CloudContainer::kLockName && entry.hidden;
  }
  EXPECT_TRUE(lockHidden);
}

TEST_F(CloudFolder, WithoutARootTheCallsWorkOnPlainFiles) {
  CloudContainer::setRoot("");
  std::string path = documents_.str() + "/plain";
  ASSERT_TRUE(CloudContainer::write(path, bytesOf("x"), 0, Mode::Create));
  ASSERT_TRUE(CloudContainer::write(path, bytesOf("y"), 0, Mode::Create));
  CloudContainer::Document document;
  ASSERT_TRUE(CloudContainer::read(path, document));
  EXPECT_EQ(document.bytes, bytesOf("y"));
  EXPECT_FALSE(document.inConflict);
  EXPECT_TRUE(CloudContainer::otherVersions(path).empty());
  EXPECT_EQ(CloudContainer::injectVersion(path, bytesOf("v"), "devb"), "");
}

// A crafted generation record: a writer that is not the form the game writes reads as unknown, so no version is
// ever placed by it; a generation that cannot grow is a damaged record, read as a missing one, and the last one
// that can is never written past.
TEST_F(CloudFolder, ACraftedRecordPlacesNothingOutsideAndCannotOverflow) {
  // The container one folder down, so that a path escaping it stays in the test's folder.
  std::string root = root_.str() + "/c";
  CloudContainer::setRoot(root);
  std::string a = root + "/Documents/a";
  std::string versions = root + "/.versions/a";
  std::string own = CloudContainer::writerId();
  const std::pair<std::string, std::string> writers[] = {
      {"w/../../../../escaped", "unknown"},
      {"0123456789ABCDEF", "unknown"},
      {"0123456789abcde", "unknown"},
      {"", "unknown"},
      {own, own},
  };
  for (const auto& [writer, label] : writers) {
    CloudContainer::remove(a);
    ASSERT_TRUE(CloudContainer::write(a, bytesOf("base"), 0, Mode::Create));
    ASSERT_TRUE(os::writeFileAtomically(root + "/.meta/a", "2 " + writer + "\n"));
    os::createDirectories(versions + "/2-w");  // lets a writer with "/" in it reach past the folder
    ASSERT_TRUE(CloudContainer::write(a, bytesOf("mine"), 1, Mode::Overwrite));  // stale: keeps "base"
    auto kept = CloudContainer::unresolvedVersions(a);
    ASSERT_EQ(kept.size(), 1u) << writer;
    EXPECT_EQ(kept[0].writer, label);
    EXPECT_EQ(os::deletingLastPathComponent(kept[0].path), versions);
    EXPECT_FALSE(os::fileExists(root_.str() + "/escaped.unresolved")) << writer;
    os::removeFile(versions + "/2-w");
  }

  // After: the generation after one more write; the same one when the write is refused.
  const std::tuple<std::string, int64_t, int64_t> generations[] = {
      {"7 " + own, 7, 8},
      {"9223372036854775805 " + own, 9223372036854775805, 9223372036854775806},
      {"9223372036854775806 " + own, 9223372036854775806, 9223372036854775806},
      {"9223372036854775807 " + own, 1, 2},
      {"99999999999999999999999999 " + own, 1, 2},
      {"-4 " + own, 1, 2},
      {"12abc " + own, 1, 2},
  };
  for (const auto& [meta, before, after] : generations) {
    ASSERT_TRUE(os::writeFileAtomically(root + "/.meta/a", meta + "\n"));
    CloudContainer::Document document;
    ASSERT_TRUE(CloudContainer::read(a, document));
    EXPECT_EQ(document.generation, before) << meta;
    Bytes content = document.bytes;
    EXPECT_EQ(CloudContainer::write(a, bytesOf("next"), document.generation, Mode::Overwrite), after != before)
        << meta;
    CloudContainer::read(a, document);
    EXPECT_EQ(document.generation, after) << meta;
    EXPECT_EQ(document.bytes, after != before ? bytesOf("next") : content) << meta;
  }
}

// A write cut off at any point, as by a kill: the next reader finds the document and its record agreeing, either
// the write whole or not at all, and a writer holding an older generation is still seen as stale.
TEST_F(CloudFolder, AWriteCutAtAnyPointLeavesTheDocumentAndItsRecordAgreeing) {
  for (bool stale : {false, true}) {
    for (int replaces = 0; replaces <= 4; ++replaces) {
      SCOPED_TRACE(std::string(stale ? "stale" : "current") + " write cut after " + std::to_string(replaces));
      CloudContainer::remove(doc("a"));
      CloudContainer::write(doc("a"), bytesOf("one"), 0, Mode::Create);
      CloudContainer::write(doc("a"), bytesOf("two"), 1, Mode::Overwrite);
      CloudContainer::cutNextWrite(replaces);
      CloudContainer::write(doc("a"), bytesOf("three"), stale ? 1 : 2, Mode::Overwrite);
      CloudContainer::cutNextWrite(-1);

      CloudContainer::Document after = read("a");
      ASSERT_TRUE(after.exists);
      if (after.bytes == bytesOf("three")) {
        EXPECT_EQ(after.generation, 3);
      } else {
        EXPECT_EQ(after.bytes, bytesOf("two"));
        EXPECT_EQ(after.generation, 2);
      }
      // A writer that read the document before the cut write is stale now.
      CloudContainer::removeOtherVersions(doc("a"));
      ASSERT_TRUE(CloudContainer::write(doc("a"), bytesOf("late"), after.generation - 1, Mode::Overwrite));
      CloudContainer::Document late = read("a");
      EXPECT_TRUE(late.inConflict);
      EXPECT_EQ(late.generation, after.generation + 1);
    }
  }
}

// The clean-up at start: the temporaries of cut writes go, for the documents the caller owns only; a staged write
// is finished when its record names it and dropped otherwise.
TEST_F(CloudFolder, TheCleanUpAtStartTakesOnlyWhatCutWritesLeft) {
  std::string root = root_.str();
  std::string own = CloudContainer::writerId();
  ASSERT_TRUE(CloudContainer::write(doc("vdms_a"), bytesOf("one"), 0, Mode::Create));
  ASSERT_TRUE(CloudContainer::write(doc("vdms_b"), bytesOf("one"), 0, Mode::Create));
  CloudContainer::cutNextWrite(2);  // vdms_a: record replaced, content still staged
  CloudContainer::write(doc("vdms_a"), bytesOf("two"), 1, Mode::Overwrite);
  CloudContainer::cutNextWrite(1);  // vdms_b: content staged, record not replaced
  CloudContainer::write(doc("vdms_b"), bytesOf("two"), 1, Mode::Overwrite);
  const std::vector<std::string> ours = {
      root + "/Documents/" + os::temporaryName("vdms_a", "Ab12Cd"),
      root + "/.meta/" + os::temporaryName("vdms_a", "x9Y8z7"),
      root + "/.versions/vdms_a/" + os::temporaryName("3-" + own + ".unresolved", "Qw3Er4"),
      root + "/.staged/vdms_b/" + os::temporaryName("5-" + own, "Zx5Cv6"),
  };
  const std::vector<std::string> others = {
      root + "/Documents/" + os::temporaryName("notes", "Ab12Cd"),
      root + "/Documents/vdms_a.backup",  // a player's copy
      root + "/Documents/vdms_a.Ab12Cd",  // the form of the writes before
      root + "/.meta/" + os::temporaryName("notes", "Ab12Cd"),
      root + "/.versions/vdms_a/3-" + own + ".unresolved",
      root + "/.versions/vdms_a/" + os::temporaryName("notes", "Ab12Cd"),
      root + "/other/" + os::temporaryName("vdms_a", "Ab12Cd"),
  };
  for (const auto* list : {&ours, &others}) {
    for (const std::string& path : *list) {
      os::createDirectories(os::deletingLastPathComponent(path));
      ASSERT_TRUE(os::writeFileAtomically(path, std::string_view("left")));
    }
  }
  auto removed = CloudContainer::removeInterruptedWrites([](const std::string& name) { return name.starts_with("vdms_"); });
  EXPECT_EQ(removed.size(), 3u);
  for (const std::string& path : ours) EXPECT_FALSE(os::fileExists(path)) << path;
  for (const std::string& path : others) EXPECT_TRUE(os::fileExists(path)) << path;
  EXPECT_FALSE(os::fileExists(root + "/.staged/vdms_a") || os::fileExists(root + "/.staged/vdms_b"));
  std::string document;
  os::readFile(doc("vdms_a"), document);
  EXPECT_EQ(document, "two");
  os::readFile(doc("vdms_b"), document);
  EXPECT_EQ(document, "one");
}

// Every file under a folder, by its path inside it, with its content.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string content;
    os::readFile(entry.path().string(), content);
    files[std::filesystem::relative(entry.path(), folder).string()] = content;
  }
  return files;
}

// A container whose entries were replaced by links to a folder outside it: no operation reads, writes, creates or
// removes anything there, and the document's own content is never what lies outside.
TEST_F(CloudFolder, NothingInTheContainerIsFollowedThroughALink) {
  namespace fs = std::filesystem;
  vardle::test::TempDir outside;
  // Where the link lies in the container, and what it names outside.
  const std::pair<const char*, const char*> links[] = {
      {CloudContainer::kLockName, "lock"},       {"Documents", ""},   {"Documents/a", "x"}, {".meta", ""},
      {".meta/a", "x"},          {".versions", ""},   {".versions/a", ""},  {".staged", ""},
      {".staged/a", ""},         {".versions/a/1-0123456789abcdef.unresolved", "x"},
  };
  for (const auto& [at, target] : links) {
    SCOPED_TRACE(at);
    for (const fs::path& folder : {root_.path(), outside.path()}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    CloudContainer::setRoot(root_.str());  // the new folder is the one held
    for (const std::string& name : {std::string("a"), std::string("x"), os::temporaryName("a", "Ab12Cd"),
                                     std::string("1-0123456789abcdef.unresolved")}) {
      ASSERT_TRUE(os::writeFileAtomically(outside.str() + "/" + name, std::string_view("outside")));
    }
    const auto before = snapshot(outside.path());
    ASSERT_TRUE(CloudContainer::write(doc("a"), bytesOf("one"), 0, Mode::Create));
    CloudContainer::injectVersion(doc("a"), bytesOf("other"), "0123456789abcdef");
    CloudContainer::cutNextWrite(1);  // leaves staged content for the clean-up
    CloudContainer::write(doc("a"), bytesOf("cut"), 1, Mode::Overwrite);
    fs::path link = root_.path() / at;
    fs::remove_all(link);
    fs::create_directories(link.parent_path());
    fs::create_symlink(outside.path() / target, link);

    CloudContainer::removeInterruptedWrites([](const std::string&) { return true; });
    CloudContainer::Document document = read("a");
    EXPECT_NE(document.bytes, bytesOf("outside"));
    CloudContainer::write(doc("a"), bytesOf("two"), document.generation, Mode::Overwrite);
    EXPECT_NE(read("a").bytes, bytesOf("outside"));
    for (const auto& version : CloudContainer::otherVersions(doc("a"))) {
      CloudContainer::Document kept;
      CloudContainer::read(version.path, kept);
      EXPECT_NE(kept.bytes, bytesOf("outside"));
      CloudContainer::markResolved(version);
    }
    CloudContainer::removeOtherVersions(doc("a"));
    CloudContainer::remove(doc("a"));
    EXPECT_EQ(snapshot(outside.path()), before);
  }
}

// The container's folder, or a folder inside it, replaced by a link to a folder elsewhere once the game has started:
// every operation goes on in the folder held from the start (or finds no folder of its own, for an inner one), and
// nothing reaches the link's target: no write, no removal, no version, no file kept aside there.
TEST_F(CloudFolder, AFolderReplacedByALinkAfterTheStartLeadsNothingElsewhere) {
  namespace fs = std::filesystem;
  for (const char* replaced : {"", "Documents", ".versions", ".meta"}) {
    SCOPED_TRACE(*replaced ? replaced : "the container's folder");
    vardle::test::TempDir base;
    const std::string root = base.str() + "/cloud";
    const std::string moved = base.str() + "/moved";
    const std::string target = base.str() + "/target";
    CloudContainer::setRoot(root);
    std::string reason;
    ASSERT_TRUE(CloudContainer::prepare(reason)) << reason;
    ASSERT_TRUE(CloudContainer::write(root + "/Documents/a", bytesOf("one"), 0, Mode::Create));
    ASSERT_TRUE(CloudContainer::write(root + "/Documents/b", bytesOf("bee"), 0, Mode::Create));
    ASSERT_FALSE(CloudContainer::injectVersion(root + "/Documents/a", bytesOf("other"), "0123456789abcdef").empty());
    // The target holds a container's layout of its own, which a path looked up again would reach.
    for (const char* name : {"Documents/a", "Documents/b", ".meta/a", ".meta/b", "Documents/too-large"}) {
      ASSERT_TRUE(os::createDirectories(fs::path(target + "/" + name).parent_path().string()));
      ASSERT_TRUE(os::writeFileAtomically(target + "/" + name, std::string_view("elsewhere")));
    }
    ASSERT_TRUE(os::createDirectories(target + "/.versions/a"));
    const auto before = vardle::test::folderSnapshot(target);
    if (*replaced) {
      fs::rename(root + "/" + replaced, moved);
      fs::create_symlink(target + "/" + replaced, root + "/" + replaced);
    } else {
      fs::rename(root, moved);
      fs::create_symlink(target, root);
    }
    // A document larger than a saved game may be, in the folder held: kept aside there when read.
    const std::string held = *replaced ? root : moved;
    if (!*replaced) {
      ASSERT_TRUE(vardle::test::writeSparseFile(held + "/Documents/too-large", 2u << 20));
    }

    CloudContainer::Document document;
    CloudContainer::read(root + "/Documents/a", document);
    CloudContainer::write(root + "/Documents/a", bytesOf("two"), document.generation, Mode::Overwrite);
    CloudContainer::write(root + "/Documents/c", bytesOf("new"), 0, Mode::Create);
    CloudContainer::read(root + "/Documents/too-large", document);
    CloudContainer::read(root + "/Documents/b", document);
    if (document.exists) CloudContainer::keepAsideDamaged(root + "/Documents/b", document.bytes);
    for (const auto& version : CloudContainer::otherVersions(root + "/Documents/a")) {
      CloudContainer::markResolved(version);
    }
    CloudContainer::injectVersion(root + "/Documents/a", bytesOf("third"), "0123456789abcdef");
    CloudContainer::removeOtherVersions(root + "/Documents/a");
    CloudContainer::remove(root + "/Documents/c");
    CloudContainer::removeInterruptedWrites([](const std::string&) { return true; });
    CloudContainer::list(root + "/Documents");
    EXPECT_EQ(vardle::test::folderSnapshot(target), before);
    if (!*replaced) {
      // The operations went on in the folder held, wherever it is now.
      std::string content;
      EXPECT_TRUE(os::readFile(moved + "/Documents/a", content));
      EXPECT_EQ(content, "two");
      EXPECT_TRUE(os::isRegularFile(moved + "/Documents/too-large.damaged"));
      EXPECT_TRUE(os::isRegularFile(moved + "/Documents/b.damaged"));
    }
    CloudContainer::setRoot(root_.str());
  }
}

// Only a regular file is ever read or installed: a folder staged under the name that the record commits does not
// take the document's place, and a pipe in the document's place reads as no document (without waiting for a writer).
TEST_F(CloudFolder, OnlyRegularFilesAreReadOrInstalled) {
  const std::string own = CloudContainer::writerId();
  for (const char* folder : {"/Documents", "/.meta"}) os::createDirectories(root_.str() + folder);
  ASSERT_TRUE(os::writeFileAtomically(root_.str() + "/.meta/a", "1 " + own + "\n"));
  os::createDirectories(root_.str() + "/.staged/a/1-" + own);
  ASSERT_TRUE(os::writeFileAtomically(root_.str() + "/.staged/a/1-" + own + "/inside", std::string_view("x")));
  EXPECT_FALSE(read("a").exists);
  EXPECT_FALSE(os::isDirectory(doc("a")));
  os::removeFile(root_.str() + "/.staged/a/1-" + own + "/inside");
  EXPECT_TRUE(CloudContainer::write(doc("a"), bytesOf("mine"), 0, Mode::Create));
  EXPECT_EQ(read("a").bytes, bytesOf("mine"));

  ASSERT_EQ(::mkfifo(doc("b").c_str(), 0644), 0);
  EXPECT_FALSE(read("b").exists);
  ASSERT_TRUE(CloudContainer::write(doc("b"), bytesOf("file"), 0, Mode::Create));
  EXPECT_EQ(read("b").bytes, bytesOf("file"));
}

// A link (to a file outside, or to nothing), a folder or a pipe in the place of a document is no document: never
// followed, kept aside as a damaged document is (the entry itself), logged and told, and the next write puts a
// document of the game's own in its place. What a link led to is left as it was.
TEST_F(CloudFolder, WhatStandsInADocumentsPlaceIsKeptAsideAndLogged) {
  namespace fs = std::filesystem;
  vardle::test::TempDir outside;
  const std::string target = outside.str() + "/target";
  ASSERT_TRUE(os::writeFileAtomically(target, std::string_view("outside")));
  os::createDirectories(root_.str() + "/Documents");
  const struct {
    const char* kind;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"a link", [&](const std::string& at) { fs::create_symlink(target, at); }},
      {"a link", [&](const std::string& at) { fs::create_symlink(outside.str() + "/nothing", at); }},
      {"a folder", [](const std::string& at) { fs::create_directories(at + "/inside"); }},
      {"a pipe", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string name = "d" + std::to_string(n++);
    c.make(doc(name));
    os::clearKeptAsideFiles();
    vardle::test::LogCapture log;
    EXPECT_FALSE(read(name).exists);
    EXPECT_TRUE(log.contains(doc(name) + " is " + c.kind + ", not a document: read as missing; kept aside as " +
                             doc(name) + ".damaged"))
        << (log.lines().empty() ? "" : log.lines().back());
    struct stat kept {};
    ASSERT_EQ(::lstat((doc(name) + ".damaged").c_str(), &kept), 0);
    EXPECT_EQ(os::entryKind(kept.st_mode), c.kind) << "the entry itself";
    const std::vector<os::KeptAsideFile> told = os::keptAsideFiles();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].path, doc(name));
    ASSERT_TRUE(CloudContainer::write(doc(name), bytesOf("mine"), 0, Mode::Create));
    EXPECT_EQ(read(name).bytes, bytesOf("mine"));
    EXPECT_TRUE(os::notAFile(doc(name)).empty());
  }
  std::string text;
  ASSERT_TRUE(os::readFile(target, text));
  EXPECT_EQ(text, "outside");
  os::clearKeptAsideFiles();
}

// The container's lock, held by another process (here through a file of its own, as another process holds it):
// an operation waits for it no longer than its limit, and not at all once the game is asked to quit, and fails.
TEST_F(CloudFolder, AnOperationGivesUpALockThatIsNotLetGo) {
  ASSERT_TRUE(CloudContainer::write(doc("a"), bytesOf("one"), 0, Mode::Create));
  int other = ::open((root_.str() + "/" + CloudContainer::kLockName).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  struct Case {
    const char* what;
    double limit;
    bool quit;
    const char* logged;
  };
  const Case cases[] = {
      {"on its limit", 0.05, false, "gave up waiting for the lock"},
      {"on a quit request", 1e9, true, "the game is ending"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloudContainer::setLockWaitLimit(c.limit);
    if (c.quit) os::requestQuit();
    std::vector<std::string> lines;
    auto written = std::async(std::launch::async, [&] {
      vardle::test::LogCapture log;
      bool ok = CloudContainer::write(doc("a"), bytesOf("two"), 1, Mode::Overwrite);
      lines = log.lines();
      return ok;
    });
    // A wait that does not end on its own is let go of, so that the test fails rather than hangs.
    bool ended = written.wait_for(std::chrono::seconds(300)) == std::future_status::ready;
    if (!ended) ::flock(other, LOCK_UN);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(written.get());
    bool said = false;
    for (const std::string& line : lines) said |= line.find(c.logged) != std::string::npos;
    EXPECT_TRUE(said);
    os::clearQuitRequest();
    ::flock(other, LOCK_EX);
  }
  ::close(other);
  CloudContainer::setLockWaitLimit(30);
  EXPECT_EQ(read("a").bytes, bytesOf("one"));
  EXPECT_TRUE(CloudContainer::write(doc("a"), bytesOf("two"), 1, Mode::Overwrite));
}

// Waits, at most two minutes (a guard against a hang, not a measure), until `done` holds.
bool eventually(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

std::atomic<int> leftOutTold{0};
std::string leftOutReason;

// The container's lock held by another process at start: the start does not wait for it, a thread does, and the
// start's clean-up of cut writes is kept for that thread. Let go, the lock is had and the clean-up done. Held past
// the limit, the container is left out for the run: the player is told once, and every operation fails at once,
// none unlocked, even once the lock is let go.
TEST_F(CloudFolder, AtStartAHeldLockIsWaitedForBehindTheGame) {
  ASSERT_TRUE(CloudContainer::write(doc("vdms_a"), bytesOf("one"), 0, Mode::Create));
  const std::string leftover = doc(os::temporaryName("vdms_a", "Ab12cD"));
  int other = ::open((root_.str() + "/" + CloudContainer::kLockName).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  CloudContainer::setLeftOutHandler([](const std::string& reason) {
    leftOutReason = reason;
    ++leftOutTold;
  });
  auto ours = [](const std::string& name) { return name.starts_with("vdms_"); };
  struct Case {
    const char* what;
    double limit;
    bool letGo;  // the holder lets go while the start waits
  };
  const Case cases[] = {{"let go meanwhile", 1e9, true}, {"held past the limit", 0.05, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(os::writeFileAtomically(leftover, std::string_view("cut off")));
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    CloudContainer::setLockWaitLimit(c.limit);
    std::string reason;
    auto started = std::async(std::launch::async, [&] {
      bool prepared = CloudContainer::prepare(reason);
      return prepared && CloudContainer::removeInterruptedWrites(ours).empty();
    });
    // A start that waits for the lock itself is let go of, so that the test fails rather than hangs.
    bool answered = started.wait_for(std::chrono::seconds(300)) == std::future_status::ready;
    if (!answered) ::flock(other, LOCK_UN);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(started.get()) << reason;
    if (c.letGo) {
      EXPECT_TRUE(os::fileExists(leftover)) << "cleaned up without the lock";
      ::flock(other, LOCK_UN);
      EXPECT_TRUE(eventually([] { return !CloudContainer::waitingAtStart(); }));
      CloudContainer::finishStartWait();
      EXPECT_FALSE(os::fileExists(leftover));
      EXPECT_EQ(leftOutTold, 0);
      EXPECT_TRUE(CloudContainer::write(doc("vdms_a"), bytesOf("two"), 1, Mode::Overwrite));
    } else {
      EXPECT_TRUE(eventually([] { return !CloudContainer::waitingAtStart(); }));
      CloudContainer::finishStartWait();
      ::flock(other, LOCK_UN);
      EXPECT_EQ(leftOutTold, 1);
      EXPECT_NE(leftOutReason.find("gave up waiting for the lock of " + root_.str()), std::string::npos)
          << leftOutReason;
      CloudContainer::setLockWaitLimit(1e9);
      EXPECT_FALSE(CloudContainer::write(doc("vdms_a"), bytesOf("three"), 2, Mode::Overwrite));
      EXPECT_FALSE(read("vdms_a").exists);
      EXPECT_TRUE(os::fileExists(leftover));
    }
  }
  ::close(other);
  CloudContainer::setLockWaitLimit(30);
  CloudContainer::setLeftOutHandler(nullptr);
  // A start that has the lock uses the container again.
  std::string reason;
  ASSERT_TRUE(CloudContainer::prepare(reason)) << reason;
  std::string content;
  EXPECT_TRUE(os::readFile(doc("vdms_a"), content));
  EXPECT_EQ(content, "two");
}

// Something other than a lock file in the lock's place (with a copy kept before, or none): no operation runs,
// each reports its failure and changes nothing, inside the container or where a link leads. At start the thing is
// kept aside beside the earlier copy and a lock file made; from then on the operations run, locked. Put there
// again while the game runs, it stops them again.
TEST_F(CloudFolder, NoOperationRunsWithoutItsLockAndTheStartMakesTheLockAnew) {
  vardle::test::TempDir outside;
  const std::string target = outside.str() + "/target";
  ASSERT_TRUE(os::writeFileAtomically(target, std::string_view("outside")));
  const std::string lock = root_.str() + "/" + CloudContainer::kLockName;
  for (const char* shape : vardle::test::kNotAFileShapes) {
    for (int kept : {0, 1}) {
      SCOPED_TRACE(std::string(shape) + (kept ? ", a copy kept before" : ""));
      std::filesystem::remove_all(root_.path());
      CloudContainer::setRoot(root_.str());  // the new folder is the one held
      ASSERT_TRUE(CloudContainer::write(doc("a"), bytesOf("one"), 0, Mode::Create));
      std::filesystem::remove(lock);
      if (kept) { ASSERT_TRUE(os::writeFileAtomically(keptName(lock, 1), std::string_view("kept"))); }
      ASSERT_TRUE(vardle::test::makeShape(shape, lock, target));
      auto noOperationRuns = [&] {
        EXPECT_FALSE(CloudContainer::write(doc("a"), bytesOf("two"), 1, Mode::Overwrite));
        EXPECT_FALSE(CloudContainer::write(doc("b"), bytesOf("new"), 0, Mode::Create));
        CloudContainer::Document document;
        EXPECT_FALSE(CloudContainer::read(doc("a"), document));
        EXPECT_FALSE(CloudContainer::remove(doc("a")));
        EXPECT_EQ(CloudContainer::injectVersion(doc("a"), bytesOf("other"), "0123456789abcdef"), "");
        EXPECT_TRUE(CloudContainer::otherVersions(doc("a")).empty());
        std::string content;
        EXPECT_TRUE(os::readFile(doc("a"), content));
        EXPECT_EQ(content, "one");
        EXPECT_FALSE(os::fileExists(doc("b")));
        EXPECT_TRUE(os::readFile(target, content));
        EXPECT_EQ(content, "outside");
      };
      noOperationRuns();

      std::string reason = "unset";
      ASSERT_TRUE(CloudContainer::prepare(reason)) << reason;
      EXPECT_TRUE(os::isRegularFile(lock) && os::notAFile(lock).empty());
      EXPECT_EQ(os::notAFile(keptName(lock, kept + 1)), vardle::test::kindOfShape(shape));
      if (kept) {
        std::string content;
        EXPECT_TRUE(os::readFile(keptName(lock, 1), content));
        EXPECT_EQ(content, "kept");
      }
      EXPECT_TRUE(CloudContainer::write(doc("a"), bytesOf("two"), 1, Mode::Overwrite));
      EXPECT_EQ(read("a").bytes, bytesOf("two"));

      // Gone bad while the game runs: not kept aside by an operation, only refused.
      std::filesystem::remove(lock);
      ASSERT_TRUE(vardle::test::makeShape(shape, lock, target));
      EXPECT_FALSE(CloudContainer::write(doc("a"), bytesOf("three"), 2, Mode::Overwrite));
      EXPECT_EQ(os::notAFile(lock), vardle::test::kindOfShape(shape));
      std::string content;
      EXPECT_TRUE(os::readFile(doc("a"), content));
      EXPECT_EQ(content, "two");
    }
  }
}

// Where no lock can be had at all, the start says why and no operation runs: every kept name taken with a folder
// in the lock's place, a root under a plain file, no descriptor left. (Each stops root as well.)
TEST_F(CloudFolder, WhereNoLockCanBeHadTheStartSaysWhyAndNoOperationRuns) {
  const std::string lock = root_.str() + "/" + CloudContainer::kLockName;
  ASSERT_TRUE(os::writeFileAtomically(root_.str() + "/afile", std::string_view("a file")));
  struct Case {
    const char* what;
    std::string root;
    const char* reason;
  };
  const Case cases[] = {
      {"every kept name taken", root_.str(), "is a folder, not a lock file, and cannot be kept aside"},
      {"a root under a plain file", root_.str() + "/afile/cloud", "cannot be made (Not a directory)"},
      {"no descriptor left", root_.str(), "Too many open files"},
  };
  std::filesystem::create_directories(lock);
  for (int n = 1; n <= os::kMaxKeptAside; ++n) ASSERT_TRUE(os::writeFileAtomically(keptName(lock, n), "kept"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool noDescriptors = std::string(c.what) == "no descriptor left";
    if (noDescriptors) {
      std::filesystem::remove_all(lock);
      ASSERT_TRUE(os::writeFileAtomically(lock, std::string_view("")));
    }
    CloudContainer::setRoot(c.root);
    EXPECT_EQ(vardle::test::inChild([&] {
                if (noDescriptors && !vardle::test::fillDescriptorTable()) return false;
                std::string reason;
                bool prepared = CloudContainer::prepare(reason);
                bool written = CloudContainer::write(c.root + "/Documents/a", bytesOf("x"), 0, Mode::Create);
                return !prepared && !written && reason.find(c.reason) != std::string::npos;
              }),
              0);
    EXPECT_FALSE(os::fileExists(c.root + "/Documents/a"));
  }
}

// A container this user cannot write: with its lock file it is locked through a read-only descriptor (and reads);
// without one it cannot be locked, and is not used. Permissions do not stop root: skipped there.
TEST_F(CloudFolder, AReadOnlyContainerIsUsedOnlyThroughALockFileItHolds) {
  if (::geteuid() == 0) GTEST_SKIP() << "as root every folder can be written: needs a user without that right";
  ASSERT_TRUE(CloudContainer::write(doc("a"), bytesOf("one"), 0, Mode::Create));
  const std::string lock = root_.str() + "/" + CloudContainer::kLockName;
  for (bool withLock : {true, false}) {
    SCOPED_TRACE(withLock ? "with its lock file" : "without a lock file");
    if (!withLock) os::removeFile(lock);
    for (const std::string& folder : {root_.str() + "/Documents", root_.str() + "/.meta", root_.str()}) {
      ::chmod(folder.c_str(), 0555);
    }
    std::string reason;
    EXPECT_EQ(CloudContainer::prepare(reason), withLock) << reason;
    EXPECT_EQ(read("a").exists, withLock);
    EXPECT_FALSE(CloudContainer::write(doc("a"), bytesOf("two"), 1, Mode::Overwrite));
    for (const std::string& folder : {root_.str(), root_.str() + "/Documents", root_.str() + "/.meta"}) {
      ::chmod(folder.c_str(), 0755);
    }
  }
}

// The folders a start takes, looked at twice: before the locks and after them. A container (or a data folder) of
// another game that appears in between, as when two games start at once, is seen at the second look.
class FolderTaking : public ::testing::Test {
 protected:
  void TearDown() override {
    os::App::setFolderTakingHook(nullptr);
    CloudContainer::setRoot("");
    os::setDocumentsDirectory("");
    os::setBundleDirectory("");
  }
  // Takes the folders in a child process (the data folder's lock goes with it): true when the start goes on, with
  // the cloud folder it keeps ("" for none) written to `kept`; the refusal written to `refused`.
  int take(const std::string& data, const std::string& cloud, const std::function<void()>& hook,
           const std::function<bool()>& before = nullptr) {
    os::setDocumentsDirectory(data);
    os::setBundleDirectory(VARDLE_BUNDLE_DIR);
    CloudContainer::setRoot(cloud);
    os::App::setFolderTakingHook(hook);
    const std::string out = dir_.str() + "/taken.txt";
    std::filesystem::remove(out);
    int status = vardle::test::inChild([&] {
      if (before && !before()) return false;
      os::AppOptions options;
      options.bundleDir = VARDLE_BUNDLE_DIR;
      std::string refusal;
      vardle::test::LogCapture log;
      int taken = os::App::takeFolders(options, refusal);
      std::string said = std::to_string(taken) + "\n" + CloudContainer::root() + "\n" + refusal + "\n";
      for (const std::string& line : log.lines()) said += line + "\n";
      return os::writeFileAtomically(out, said);
    });
    said_.clear();
    os::readFile(out, said_);
    return status;
  }
  // What the child answered: the status, the cloud folder kept, the refusal, the log.
  std::string said_;
  vardle::test::TempDir dir_;
};

TEST_F(FolderTaking, TheSecondLookSeesAnotherGamesFoldersThatAppearedMeanwhile) {
  const std::string base = std::filesystem::canonical(dir_.path()).string();
  struct Case {
    const char* what;
    std::string data;
    std::string cloud;
    std::function<void()> meanwhile;  // what another game does between the two looks
    std::string said;
  };
  const Case cases[] = {
      {"another game's container around this data folder", base + "/c1/Documents", "",
       [base] { ASSERT_TRUE(os::writeFileAtomically(base + "/c1/" + CloudContainer::kLockName, "")); },
       "the data folder " + base + "/c1/Documents is inside the cloud container " + base + "/c1; "},
      {"another game's data folder inside this cloud folder", base + "/a2", base + "/c2",
       [base] {
         ASSERT_TRUE(os::writeFileAtomically(base + "/c2/Documents/" + os::kDataFolderLockName, "123\n"));
       },
       "the cloud folder " + base + "/c2 holds the data folder " + base + "/c2/Documents of another game; "},
      {"nothing", base + "/a3", base + "/c3", [] {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(c.data);
    if (!c.cloud.empty()) std::filesystem::create_directories(c.cloud + "/Documents");
    EXPECT_EQ(take(c.data, c.cloud, c.meanwhile), 0);
    EXPECT_TRUE(said_.starts_with(c.said.empty() ? "0\n" : "2\n")) << said_;
    EXPECT_NE(said_.find(c.said), std::string::npos) << said_;
    // A start that ends there takes back the lock files it made: nothing it leaves bars the other game.
    EXPECT_EQ(os::fileExists(c.data + "/" + os::kDataFolderLockName), c.said.empty());
    if (!c.cloud.empty()) {
      EXPECT_EQ(CloudContainer::isContainer(c.cloud), c.said.empty());
      EXPECT_EQ(os::fileExists(c.cloud + "/" + CloudContainer::kLockName), c.said.empty());
    }
  }
  // Without a hook, both refusals come at the first look: the second start writes nothing.
  const auto before = std::filesystem::exists(base + "/c1/Documents/" + os::kDataFolderLockName);
  EXPECT_EQ(take(base + "/c1/Documents", "", nullptr), 0);
  EXPECT_TRUE(said_.starts_with("2\n")) << said_;
  EXPECT_EQ(std::filesystem::exists(base + "/c1/Documents/" + os::kDataFolderLockName), before);
}

// The start makes the container, with its lock, so that other games see it at once; where no lock can be had the
// game goes on without the cloud (the save files stay in the data folder), saying so, and never on without a lock.
TEST_F(FolderTaking, TheContainerIsMadeAtStartOrLeftOutWhereNoLockCanBeHad) {
  const std::string base = std::filesystem::canonical(dir_.path()).string();
  ASSERT_TRUE(os::writeFileAtomically(base + "/afile", std::string_view("a file")));
  const std::string full = base + "/full/" + CloudContainer::kLockName;
  std::filesystem::create_directories(full);
  for (int n = 1; n <= os::kMaxKeptAside; ++n) ASSERT_TRUE(os::writeFileAtomically(keptName(full, n), "kept"));
  std::filesystem::create_directories(base + "/folder/" + CloudContainer::kLockName);
  struct Case {
    const char* what;
    std::string cloud;
    bool kept;  // the start goes on with the container
    const char* logged;
  };
  const Case cases[] = {
      {"a new container", base + "/new", true, ""},
      {"a folder at the lock", base + "/folder", true, "is a folder, not a lock file: kept as"},
      {"every kept name taken", base + "/full", false, "cannot be kept aside; the game goes on without the cloud"},
      {"a cloud folder under a plain file", base + "/afile/cloud", false,
       "(Not a directory); the game goes on without the cloud: the save files stay in the data folder"},
      {"no descriptor left", base + "/nofd", false, "Too many open files); the game goes on without the cloud"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool noDescriptors = std::string(c.what) == "no descriptor left";
    const std::string data = base + "/data" + std::to_string(index++);
    // The table full but for one descriptor once the data folder is taken (taking it again opens and closes its
    // lock file): the container's root takes that one, and its lock finds none.
    std::function<void()> hook;
    if (noDescriptors) {
      hook = [] {
        int64_t holder = 0;
        rlimit limit{};
        if (os::lockDocumentsDirectory(holder) == os::FolderLock::Taken && vardle::test::fillDescriptorTable() &&
            ::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
          ::close(static_cast<int>(limit.rlim_cur) - 1);
        }
      };
    }
    EXPECT_EQ(take(data, c.cloud, hook), 0);
    EXPECT_TRUE(said_.starts_with("0\n" + (c.kept ? c.cloud : std::string()) + "\n")) << said_;
    EXPECT_NE(said_.find(c.logged), std::string::npos) << said_;
    if (c.kept) {
      EXPECT_TRUE(os::isRegularFile(c.cloud + "/" + CloudContainer::kLockName));
      EXPECT_TRUE(CloudContainer::isContainer(c.cloud));
    }
  }
}

// A flock on the root folder, which any process of any user can take, costs a start nothing: the games' own start
// lock is elsewhere.
TEST_F(FolderTaking, ALockOnTheRootFolderCostsAStartNothing) {
  const int rootFolder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(rootFolder, 0);
  ASSERT_EQ(::flock(rootFolder, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(take(dir_.str() + "/data", "", nullptr), 0);
  ::close(rootFolder);
  EXPECT_TRUE(said_.starts_with("0\n")) << said_;
  EXPECT_EQ(said_.find("another game"), std::string::npos) << said_;
}

TEST(CloudRoot, TheCommandLinePicksTheRoot) {
  const struct {
    std::initializer_list<vardle::test::EnvironmentVariable> environment;
    const char* cloudDir;
    bool noCloud;
    const char* playerId;
    const char* root;
  } roots[] = {
      {{{"XDG_DATA_HOME", "/tmp/xdg"}}, "/c", false, "ann", "/c"},
      {{{"XDG_DATA_HOME", "/tmp/xdg"}}, "/c", true, "ann", ""},
      {{{"XDG_DATA_HOME", "/tmp/xdg"}}, "", false, "ann", "/tmp/xdg/vardle/cloud/ann"},
      {{{"XDG_DATA_HOME", "/tmp/xdg"}}, "", false, "", ""},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/tmp/h"}}, "", false, "ann", "/tmp/h/.local/share/vardle/cloud/ann"},
      {{{"XDG_DATA_HOME", nullptr}, {"HOME", nullptr}}, "", false, "ann", ""},
  };
  for (const auto& r : roots) {
    // In a child process, whose environment is its own to change.
    EXPECT_EQ(vardle::test::inChildWithEnvironment(
                  r.environment, [&] { return CloudContainer::rootFor(r.cloudDir, r.noCloud, r.playerId) == r.root; }),
              0)
        << r.root;
  }

  struct Case {
    std::vector<const char*> args;
    bool ok;
  };
  const Case cases[] = {
      {{"vardle", "--cloud-dir", "/c", "--no-cloud", "--player-id", "Ann_1.b-c"}, true},
      {{"vardle", "--player-id", ".hidden"}, false},
      {{"vardle", "--player-id", "a/b"}, false},
      {{"vardle", "--player-id", ""}, false},
      {{"vardle", "--player-id", "abcdefghijabcdefghijabcdefghijabc"}, false},  // 33
      {{"vardle", "--cloud-dir"}, false},
  };
  for (const Case& c : cases) {
    os::AppOptions options;
    std::string error;
    EXPECT_EQ(os::App::parseArguments(static_cast<int>(c.args.size()), c.args.data(), options, error), c.ok)
        << c.args.back();
    if (c.ok) {
      EXPECT_EQ(options.cloudDir, "/c");
      EXPECT_TRUE(options.noCloud);
      EXPECT_EQ(options.playerId, "Ann_1.b-c");
    }
  }
}

}  // namespace
