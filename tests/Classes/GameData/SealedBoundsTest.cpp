// The bounds of the sealed files, held to the byte: the archive writer answers an archive exactly as large as it is
// allowed and none a byte larger, and the largest dictionary that seals within 1 MiB is written and read back while
// one byte more is not written at all.

#include <cstdint>
#include <string>

#include "Classes/GameData/KeyedArchiveWriter.h"
#include "Classes/GameData/SecureConfig.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

const char* const kKey = "vdmscon";

// Values of each shape the writer counts differently: small leaves shared, long texts and data, many containers.
TEST(SealedBounds, TheArchiveWriterMeetsItsBoundToTheByte) {
  os::ValueArray shared(3000, os::Value("the same text"));
  os::ValueArray arrays(500, os::Value::array({1, 2, 3}));
  const std::pair<const char*, os::Value> cases[] = {
      {"a few settings", os::Value::dictionary({{"hintpoint", 7}, {"hintslot", 9}, {"dailyreward", "3:1700000000:2"}})},
      {"a long text", os::Value::dictionary({{"k", std::string(50000, 't')}})},
      {"data", os::Value::dictionary({{"k", os::Bytes(100000, 7)}})},
      {"one text many times", os::Value(shared)},
      {"many arrays", os::Value(arrays)},
  };
  for (const auto& [what, value] : cases) {
    SCOPED_TRACE(what);
    auto archive = keyed_archive::write(value, kKey, SecureConfig::kMaxConfigFileBytes);
    ASSERT_TRUE(archive);
    const size_t size = archive->size();
    EXPECT_EQ(keyed_archive::write(value, kKey, size), archive);
    auto smaller = keyed_archive::write(value, kKey, size - 1);
    EXPECT_FALSE(smaller) << "an archive of " << (smaller ? smaller->size() : 0) << " bytes within " << size - 1;
  }
}

using SealedFileBounds = GameDataTest;

TEST_F(SealedFileBounds, TheLargestSealedFileIsWrittenAndOneByteMoreIsNot) {
  auto holding = [](size_t bytes) { return os::Value::dictionary({{"k", os::Bytes(bytes, 1)}}); };
  // The archive of one data value grows by a byte with each byte of the value in this range.
  const size_t probe = 900000;
  auto probed = keyed_archive::write(holding(probe), kKey, SecureConfig::kMaxConfigFileBytes);
  ASSERT_TRUE(probed);
  // The digest, then the archive padded to whole blocks of 16 (a whole block of padding at a multiple of 16).
  const size_t largestArchive = SecureConfig::kMaxConfigFileBytes - 16 - 1;
  const size_t largest = largestArchive - (probed->size() - probe);

  ASSERT_TRUE(SecureConfig::writeConfig(holding(largest), "profiles.scfg"));
  std::string sealed;
  ASSERT_EQ(os::readFile(os::documentsPath("profiles.scfg"), sealed, SecureConfig::kMaxConfigFileBytes),
            os::ReadStatus::Read);
  EXPECT_EQ(sealed.size(), SecureConfig::kMaxConfigFileBytes);
  EXPECT_EQ(SecureConfig::readConfig("profiles.scfg"), holding(largest));

  EXPECT_FALSE(SecureConfig::writeConfig(holding(largest + 1), "profiles.scfg"));
  EXPECT_EQ(SecureConfig::readConfig("profiles.scfg"), holding(largest));
}

}  // namespace
}  // namespace gamedata_test
