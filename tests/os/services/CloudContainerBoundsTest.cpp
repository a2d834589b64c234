// The files of the cloud container's own that live in the data folder, each beyond what it may hold: a save file
// read without a container, and the writer id. Sparse files of 1 GiB, which take no room on the disk.

#include <gtest/gtest.h>

#include <string>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/services/CloudContainer.h"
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

}  // namespace
