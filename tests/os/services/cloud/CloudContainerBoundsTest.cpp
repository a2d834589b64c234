// The files of the cloud container's own that live in the data folder, each beyond what it may hold: a save file
// read without a container, and the writer id; and the container's documents and versions, which hold sealed saves
// of a few KiB. Sparse files, which take no room on the disk.

#include <gtest/gtest.h>

#include <string>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/services/cloud/CloudContainer.h"
#include "tests/support/TestEnvironment.h"

namespace {

using os::CloudContainer;

class CloudFilesBeyondTheirBound : public ::testing::Test {
 protected:
  void SetUp() override {
    os::setDocumentsDirectory(documents_.str());
    CloudContainer::setRoot("");
  }
  void TearDown() override { os::setDocumentsDirectory(""); }
  std::string docs(const std::string& name) const { return documents_.str() + "/" + name; }

  vardle::test::TempDir documents_;
};

// A save file of the data folder (no container): read as missing, kept aside, and the next save writes a new one.
TEST_F(CloudFilesBeyondTheirBound, ASaveFileIsKeptAsideUnread) {
  const std::string path = docs("vdms_statistics.dat");
  ASSERT_TRUE(vardle::test::writeSparseFile(path, vardle::test::kOneGiB));
  vardle::test::LogCapture log;
  CloudContainer::Document document;
  EXPECT_FALSE(CloudContainer::read(path, document));
  EXPECT_FALSE(document.exists);
  EXPECT_TRUE(document.bytes.empty());
  EXPECT_TRUE(log.contains(path + " is damaged (too large): kept as vdms_statistics.dat.damaged"));
  EXPECT_TRUE(os::isRegularFile(path + ".damaged"));
  ASSERT_TRUE(CloudContainer::write(path, {1, 2, 3}, document.generation, CloudContainer::SaveMode::Create));
  ASSERT_TRUE(CloudContainer::read(path, document));
  EXPECT_EQ(document.bytes, (CloudContainer::Bytes{1, 2, 3}));
}

// The writer id: kept aside, and a new one made and kept.
TEST_F(CloudFilesBeyondTheirBound, TheWriterIdIsKeptAsideAndMadeAnew) {
  const std::string path = docs(".cloudwriter");
  ASSERT_TRUE(vardle::test::writeSparseFile(path, vardle::test::kOneGiB));
  vardle::test::LogCapture log;
  const std::string id = CloudContainer::writerId();
  EXPECT_EQ(id.size(), 16u);
  EXPECT_TRUE(log.contains(path + " is damaged (too large): kept as .cloudwriter.damaged"));
  EXPECT_TRUE(os::isRegularFile(path + ".damaged"));
  EXPECT_EQ(CloudContainer::writerId(), id);
}

// The container's documents and versions are sealed saves: one past 1 MiB is damaged, on every path that reads one.
class ContainerFilesBeyondTheirBound : public ::testing::Test {
 protected:
  void SetUp() override {
    os::setDocumentsDirectory(documents_.str());
    CloudContainer::setRoot(container_.str());
    os::createDirectories(container_.str() + "/Documents");
  }
  void TearDown() override {
    CloudContainer::setRoot("");
    os::setDocumentsDirectory("");
  }
  std::string document() const { return container_.str() + "/Documents/vdms_statistics.dat"; }

  vardle::test::TempDir documents_;
  vardle::test::TempDir container_;
};

TEST_F(ContainerFilesBeyondTheirBound, ADocumentIsKeptAsideAndCountsAsMissing) {
  constexpr uint64_t kBound = uint64_t{1} << 20;
  struct Case {
    uint64_t size;
    bool read;
  };
  const Case cases[] = {{kBound, true}, {kBound + 1, false}, {uint64_t{64} << 20, false}, {vardle::test::kOneGiB, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    CloudContainer::remove(document());
    ASSERT_TRUE(CloudContainer::write(document(), {1}, 0, CloudContainer::SaveMode::Create));
    ASSERT_TRUE(vardle::test::writeSparseFile(document(), c.size));
    vardle::test::LogCapture log;
    CloudContainer::Document read;
    EXPECT_EQ(CloudContainer::read(document(), read), c.read);
    EXPECT_EQ(read.bytes.size(), c.read ? c.size : 0u);
    if (c.read) continue;
    EXPECT_TRUE(log.contains("Cloud container: " + document() + " is larger than a saved game may be (1048576 bytes): "
                             "damaged, read as missing; kept aside as " + document() + ".damaged"));
    EXPECT_TRUE(os::isRegularFile(document() + ".damaged"));
    EXPECT_FALSE(os::fileExists(document()));
    // Kept aside, it is neither a document nor a version of one.
    EXPECT_TRUE(CloudContainer::isKeptAside("vdms_statistics.dat.damaged"));
    EXPECT_TRUE(CloudContainer::otherVersions(document()).empty());
    EXPECT_TRUE(os::removeFile(document() + ".damaged"));
  }
}

// A write over a document past the bound keeps it aside first, never taking it in as a version.
TEST_F(ContainerFilesBeyondTheirBound, AWriteOverADocumentPastTheBoundKeepsItAside) {
  ASSERT_TRUE(CloudContainer::write(document(), {1}, 0, CloudContainer::SaveMode::Create));
  ASSERT_TRUE(vardle::test::writeSparseFile(document(), vardle::test::kOneGiB));
  vardle::test::LogCapture log;
  ASSERT_TRUE(CloudContainer::write(document(), {2}, 0, CloudContainer::SaveMode::Create));
  EXPECT_TRUE(log.contains("kept aside as " + document() + ".damaged"));
  CloudContainer::Document read;
  ASSERT_TRUE(CloudContainer::read(document(), read));
  EXPECT_EQ(read.bytes, CloudContainer::Bytes{2});
  EXPECT_FALSE(read.inConflict);
  EXPECT_TRUE(CloudContainer::otherVersions(document()).empty());
}

// A conflicting version past the bound: unread, kept aside, and no longer holding the document in conflict.
TEST_F(ContainerFilesBeyondTheirBound, AVersionIsKeptAsideAndNoLongerInConflict) {
  ASSERT_TRUE(CloudContainer::write(document(), {1}, 0, CloudContainer::SaveMode::Create));
  std::string version = CloudContainer::injectVersion(document(), {9}, "0123456789abcdef");
  ASSERT_FALSE(version.empty());
  ASSERT_TRUE(vardle::test::writeSparseFile(version, vardle::test::kOneGiB));
  CloudContainer::Document current;
  ASSERT_TRUE(CloudContainer::read(document(), current));
  EXPECT_TRUE(current.inConflict);
  vardle::test::LogCapture log;
  CloudContainer::Document read;
  EXPECT_FALSE(CloudContainer::read(version, read));
  EXPECT_TRUE(read.bytes.empty());
  EXPECT_TRUE(log.contains(version + " is larger than a saved game may be"));
  EXPECT_TRUE(os::isRegularFile(version + ".damaged"));
  EXPECT_TRUE(CloudContainer::otherVersions(document()).empty());
  ASSERT_TRUE(CloudContainer::read(document(), current));
  EXPECT_FALSE(current.inConflict);
}

// A document's generation record holds a number and a writer id: 4 KiB at most. One past it is damaged and reads as
// missing, however well it starts (the document then counts as its first generation); one within it reads.
TEST_F(ContainerFilesBeyondTheirBound, AGenerationRecordPastFourKiBReadsAsMissing) {
  ASSERT_TRUE(CloudContainer::write(document(), {1}, 0, CloudContainer::SaveMode::Create));
  const std::string record = container_.str() + "/.meta/vdms_statistics.dat";
  struct Case {
    size_t size;
    int64_t generation;
  };
  for (const Case& c : {Case{4096, 7}, Case{4097, 1}, Case{size_t{1} << 20, 1}}) {
    SCOPED_TRACE(c.size);
    std::string text = "7\n";
    text.resize(c.size, '0');
    ASSERT_TRUE(os::writeFileAtomically(record, text));
    CloudContainer::Document read;
    ASSERT_TRUE(CloudContainer::read(document(), read));
    EXPECT_EQ(read.generation, c.generation);
  }
}

TEST(CloudKeptAsideNames, OnlyTheNamesKeepAsideGives) {
  struct Case {
    const char* name;
    bool keptAside;
  };
  const Case cases[] = {{"vdms_a.dat.damaged", true}, {"vdms_a.dat.damaged-2", true}, {"vdms_a.dat.damaged-20", true},
                        {"vdms_a.dat", false},       {"vdms_a.damaged.dat", false}, {"vdms_a.dat.damaged-", false},
                        {"vdms_a.dat.damaged-x", false}, {".damaged", false},       {"3-0123456789abcdef.unresolved", false}};
  for (const Case& c : cases) EXPECT_EQ(CloudContainer::isKeptAside(c.name), c.keptAside) << c.name;
}

}  // namespace
