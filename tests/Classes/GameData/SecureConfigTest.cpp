// Sealed configuration files: layout, round trip, and every kind of damage reading as absent.

#include "Classes/Config/Deployment.h"
#include "Classes/Storage/SecureConfig.h"
#include "os/Crypto.h"
#include "os/FileIO.h"
#include "os/Paths.h"
#include "os/PropertyList.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

const os::Value kSettings = os::Value::dictionary(
    {{"hintpoint", 7}, {"hintslot", 9}, {"dailyreward", "3:1700000000:2"}, {"dailynotificationON", true}});

TEST(SecureConfig, SealedBytesAreTheDigestOfTheArchiveAndItsCipher) {
  auto sealed = SecureConfig::encodeWithData(kSettings);
  ASSERT_TRUE(sealed);
  ASSERT_GE(sealed->size(), 32u);
  EXPECT_EQ((sealed->size() - 16) % 16, 0u);

  const std::string& key = Deployment::configurationKeyText();
  ASSERT_EQ(key.size(), 32u);
  auto plain = SecureConfig::decryptWithData(SecureConfig::Bytes(sealed->begin() + 16, sealed->end()), key, 4);
  ASSERT_TRUE(plain);
  os::Md5Digest digest = os::md5(*plain);
  EXPECT_TRUE(std::equal(digest.begin(), digest.end(), sealed->begin()));

  // The plain bytes are a keyed archive (binary property list) with the root object under "vdmscon".
  os::Value archive = os::propertyListFromBytes(plain->data(), plain->size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain->data()), 8), "bplist00");
  EXPECT_EQ(archive["$archiver"].string(), "NSKeyedArchiver");
  EXPECT_TRUE(archive["$top"].dict().contains("vdmscon"));
  EXPECT_EQ(archive["$objects"].at(0).string(), "$null");

  EXPECT_EQ(SecureConfig::decodeWithData(sealed), kSettings);
}

TEST(SecureConfig, OnlyTheFirstFourKeyBytesCount) {
  auto sealed = SecureConfig::encodeWithData(kSettings);
  std::string otherKey = Deployment::configurationKeyText().substr(0, 4) + std::string(28, 'z');
  auto plain = SecureConfig::decryptWithData(SecureConfig::Bytes(sealed->begin() + 16, sealed->end()), otherKey, 4);
  ASSERT_TRUE(plain);
  EXPECT_EQ(SecureConfig::unarchiveObject(*plain, "vdmscon"), kSettings);
}

TEST(SecureConfig, DamagedOrForeignBytesReadAsAbsent) {
  auto sealed = *SecureConfig::encodeWithData(kSettings);
  // Any changed byte, of the digest or of the cipher.
  for (size_t i = 0; i < sealed.size(); ++i) {
    SecureConfig::Bytes damaged = sealed;
    damaged[i] ^= 0x01;
    EXPECT_TRUE(SecureConfig::decodeWithData(damaged).isNull()) << "byte " << i;
  }
  EXPECT_TRUE(SecureConfig::decodeWithData(std::nullopt).isNull());
  EXPECT_TRUE(SecureConfig::decodeWithData(SecureConfig::Bytes(sealed.begin(), sealed.begin() + 16)).isNull());
  EXPECT_TRUE(SecureConfig::decodeWithData(SecureConfig::Bytes(sealed.begin(), sealed.end() - 1)).isNull());

  // Sealed the same way with the save key: it does not open with the configuration key.
  auto archive = SecureConfig::archiveRootObject(kSettings, "vdmscon");
  const std::string& saveKey = Deployment::saveKeyText();
  auto cipher = SecureConfig::encryptWithData(archive, saveKey, 32);
  os::Md5Digest digest = os::md5(*archive);
  SecureConfig::Bytes foreign(digest.begin(), digest.end());
  foreign.insert(foreign.end(), cipher->begin(), cipher->end());
  EXPECT_TRUE(SecureConfig::decodeWithData(foreign).isNull());
}

TEST(SecureConfig, TheAesRoutineRefusesEmptyData) {
  const std::string& key = Deployment::configurationKeyText();
  EXPECT_FALSE(SecureConfig::encryptWithData(std::nullopt, key, 4));
  EXPECT_FALSE(SecureConfig::encryptWithData(SecureConfig::Bytes{}, key, 4));
  // An empty dictionary still makes a sealed file.
  auto sealed = SecureConfig::encodeWithData(os::Value::dictionary());
  ASSERT_TRUE(sealed);
  EXPECT_EQ(SecureConfig::decodeWithData(sealed), os::Value::dictionary());
}

using SecureConfigFiles = GameDataTest;

TEST_F(SecureConfigFiles, WriteAndReadBackInTheDocumentsFolder) {
  EXPECT_TRUE(SecureConfig::readConfig("notification.scfg").isNull());
  ASSERT_TRUE(SecureConfig::writeConfig(kSettings, "notification.scfg"));
  EXPECT_EQ(SecureConfig::readConfig("notification.scfg"), kSettings);
  ASSERT_TRUE(SecureConfig::writeConfig(os::Value::dictionary({{"hintpoint", 1}}), "notification.scfg"));
  EXPECT_EQ(SecureConfig::readConfig("notification.scfg")["hintpoint"].integerValue(), 1);
  writeDocs("retention.scfg", std::vector<uint8_t>(16, 0xAB));
  EXPECT_TRUE(SecureConfig::readConfig("retention.scfg").isNull());
}

}  // namespace
}  // namespace gamedata_test
