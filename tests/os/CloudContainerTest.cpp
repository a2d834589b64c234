// The cloud container folder: generations, the conflict rule, versions, removal, plain files without a root, and
// the root that the command line picks.

#include <gtest/gtest.h>

#include <cstdlib>

#include "os/App.h"
#include "os/CloudContainer.h"
#include "os/FileIO.h"
#include "os/Paths.h"
#include "tests/support/TestEnvironment.h"

namespace {

using os::CloudContainer;
using Bytes = CloudContainer::Bytes;
using Mode = CloudContainer::SaveMode;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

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
  for (const auto& entry : entries) lockHidden |= os::lastPathComponent(entry.path) == ".lock" && entry.hidden;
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

TEST(CloudRoot, TheCommandLinePicksTheRoot) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string saved = xdg ? xdg : "";
  setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
  EXPECT_EQ(CloudContainer::rootFor("/c", false, "ann"), "/c");
  EXPECT_EQ(CloudContainer::rootFor("/c", true, "ann"), "");
  EXPECT_EQ(CloudContainer::rootFor("", false, "ann"), "/tmp/xdg/vardle/cloud/ann");
  EXPECT_EQ(CloudContainer::rootFor("", false, ""), "");
  if (xdg) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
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
