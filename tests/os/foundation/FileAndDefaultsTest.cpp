#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/foundation/UserDefaults.h"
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

TEST(FileIO, LeftoversOfCutOffWritesAreRemovedByName) {
  vardle::test::TempDir dir;
  const char* names[] = {"version.dat.Ab12Cd", "version.dat", "other.txt.Ab12Cd", "version.dat.Ab12C",
                         "version.dat.Ab_2Cd"};
  for (const char* name : names) ASSERT_TRUE(os::writeFileAtomically(dir.str() + "/" + name, std::string_view("x")));
  auto removed = os::removeTemporaryLeftovers(dir.str(), [](const std::string& name) { return name == "version.dat"; });
  EXPECT_EQ(removed, std::vector<std::string>{"version.dat.Ab12Cd"});
  EXPECT_FALSE(os::fileExists(dir.str() + "/version.dat.Ab12Cd"));
  for (const char* name : {"version.dat", "other.txt.Ab12Cd", "version.dat.Ab12C", "version.dat.Ab_2Cd"}) {
    EXPECT_TRUE(os::fileExists(dir.str() + "/" + name)) << name;
  }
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

}  // namespace
