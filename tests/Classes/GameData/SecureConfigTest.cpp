// Sealed configuration files: layout, round trip, and every kind of damage reading as absent.

#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>

#include "Classes/GameData/Deployment.h"
#include "Classes/GameData/SecureConfig.h"
#include "os/foundation/Crypto.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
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

// Keyed archives made by hand, as a damaged or hostile file could hold them.
plist_t uid(uint64_t value) { return plist_new_uid(value); }
plist_t uids(std::initializer_list<uint64_t> values) {
  plist_t array = plist_new_array();
  for (uint64_t v : values) plist_array_append_item(array, uid(v));
  return array;
}
plist_t container(plist_t keys, plist_t items) {
  plist_t entry = plist_new_dict();
  if (keys) plist_dict_set_item(entry, "NS.keys", keys);
  plist_dict_set_item(entry, "NS.objects", items);
  return entry;
}
SecureConfig::Bytes archiveOf(std::vector<plist_t> objects) {
  plist_t root = plist_new_dict();
  plist_t top = plist_new_dict();
  plist_dict_set_item(top, "vdmscon", uid(1));
  plist_dict_set_item(root, "$top", top);
  plist_t list = plist_new_array();
  plist_array_append_item(list, plist_new_string("$null"));
  for (plist_t o : objects) plist_array_append_item(list, o);
  plist_dict_set_item(root, "$objects", list);
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  plist_free(root);
  SecureConfig::Bytes out(bytes, bytes + length);
  std::free(bytes);
  return out;
}

TEST(SecureConfig, CyclesSharingAndForeignKeysAreBoundedAndRefused) {
  // A shared string serves as key and value twice: allowed, each copy decoded from the first.
  os::Value shared = SecureConfig::unarchiveObject(
      archiveOf({container(uids({2, 3}), uids({2, 2})), plist_new_string("a"), plist_new_string("b")}), "vdmscon");
  EXPECT_EQ(shared, os::Value::dictionary({{"a", "a"}, {"b", "a"}}));

  // Each level holds the one below twice: 2^30 values if decoded naively.
  std::vector<plist_t> chain;
  for (uint64_t i = 1; i <= 30; ++i) chain.push_back(container(nullptr, i < 30 ? uids({i + 1, i + 1}) : uids({31})));
  chain.push_back(plist_new_uint(7));

  struct Case {
    const char* what;
    SecureConfig::Bytes archive;
    bool overBudget;
  };
  const Case cases[] = {
      {"an array that holds itself", archiveOf({container(nullptr, uids({1}))}), false},
      {"a dictionary whose value is itself", archiveOf({container(uids({2}), uids({1})), plist_new_string("k")}),
       false},
      {"two containers holding each other",
       archiveOf({container(nullptr, uids({2})), container(nullptr, uids({1}))}), false},
      {"a key that is not text", archiveOf({container(uids({2}), uids({2})), plist_new_uint(5)}), false},
      {"a key that is a container", archiveOf({container(uids({1}), uids({2})), plist_new_uint(5)}), false},
      {"sharing that doubles at each level", archiveOf(chain), true},
  };
  for (const Case& c : cases) {
    vardle::test::LogCapture log;
    EXPECT_TRUE(SecureConfig::unarchiveObject(c.archive, "vdmscon").isNull()) << c.what;
    EXPECT_EQ(log.contains("more work than its size allows"), c.overBudget) << c.what;
  }
}

// Lists that a reader by recursion, or one copying every shared object, cannot survive, sealed as a file with the
// configuration key: each reads as absent.
TEST(SecureConfig, HostileListsSealedReadAsAbsent) {
  std::vector<vardle::test::HostilePropertyList> shapes;
  for (vardle::test::HostilePropertyList& shape : vardle::test::hostilePropertyLists()) {
    if (shape.bytes[0] == 'b') shapes.push_back(std::move(shape));
  }
  shapes.push_back({"120,000 levels counted in 16-byte integers", vardle::test::binaryChainWith16ByteCounts(120000),
                    false});
  for (const vardle::test::HostilePropertyList& shape : shapes) {
    SecureConfig::Bytes archive(shape.bytes.begin(), shape.bytes.end());
    auto cipher = SecureConfig::encryptWithData(archive, Deployment::configurationKeyText(), 4);
    ASSERT_TRUE(cipher);
    os::Md5Digest digest = os::md5(archive);
    SecureConfig::Bytes sealed(digest.begin(), digest.end());
    sealed.insert(sealed.end(), cipher->begin(), cipher->end());
    EXPECT_TRUE(SecureConfig::decodeWithData(sealed).isNull()) << shape.what;
  }
}

using SecureConfigFiles = GameDataTest;

TEST_F(SecureConfigFiles, WriteAndReadBackInTheDocumentsFolder) {
  EXPECT_TRUE(SecureConfig::readConfig("notification.scfg").isNull());
  ASSERT_TRUE(SecureConfig::writeConfig(kSettings, "notification.scfg"));
  EXPECT_EQ(SecureConfig::readConfig("notification.scfg"), kSettings);
  ASSERT_TRUE(SecureConfig::writeConfig(os::Value::dictionary({{"hintpoint", 1}}), "notification.scfg"));
  EXPECT_EQ(SecureConfig::readConfig("notification.scfg")["hintpoint"].integerValue(), 1);
  writeDocs("retention.scfg", std::vector<uint8_t>(16, 0xAB));
  vardle::test::LogCapture log;
  EXPECT_TRUE(SecureConfig::readConfig("retention.scfg").isNull());
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "Sealed file retention.scfg is damaged: its defaults apply; kept aside as retention.scfg.damaged"});
  // Kept aside, not left to be written over by the defaults' next save.
  EXPECT_FALSE(std::filesystem::exists(os::documentsPath("retention.scfg")));
  EXPECT_TRUE(std::filesystem::exists(os::documentsPath("retention.scfg.damaged")));
  // A second damaged file of the same name is kept beside the first, not over it.
  writeDocs("retention.scfg", std::vector<uint8_t>(16, 0xCD));
  EXPECT_TRUE(SecureConfig::readConfig("retention.scfg").isNull());
  std::vector<uint8_t> first, second;
  ASSERT_TRUE(os::readFile(os::documentsPath("retention.scfg.damaged"), first));
  ASSERT_TRUE(os::readFile(os::documentsPath("retention.scfg.damaged-2"), second));
  EXPECT_EQ(first, std::vector<uint8_t>(16, 0xAB));
  EXPECT_EQ(second, std::vector<uint8_t>(16, 0xCD));
}

// A sealed file larger than its dictionary can seal to (1 MiB) is damaged: never read (a sparse file of 1 GiB takes
// no room on the disk, and reading it would take the memory of three copies), read as absent and kept aside.
TEST_F(SecureConfigFiles, AFileBeyondItsBoundIsKeptAsideUnread) {
  struct Case {
    const char* name;
    uint64_t size;
  };
  const Case cases[] = {{"profiles.scfg", vardle::test::kOneGiB},
                        {"notification.scfg", vardle::test::kOneGiB},
                        {"retention.scfg", vardle::test::kOneGiB},
                        {"profiles.scfg", SecureConfig::kMaxConfigFileBytes + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" of ") + std::to_string(c.size));
    const std::string path = os::documentsPath(c.name);
    ASSERT_TRUE(vardle::test::writeSparseFile(path, c.size));
    vardle::test::LogCapture log;
    EXPECT_TRUE(SecureConfig::readConfig(c.name).isNull());
    EXPECT_TRUE(log.contains(path + " holds " + std::to_string(c.size) + " bytes, more than the 1048576"));
    EXPECT_TRUE(log.contains("Sealed file " + std::string(c.name) + " is damaged: its defaults apply; kept aside as " +
                             c.name + ".damaged"));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::remove(path + ".damaged"));
  }
  // One at the bound is read (and, being no seal, read as damaged).
  writeDocs("retention.scfg", std::vector<uint8_t>(SecureConfig::kMaxConfigFileBytes, 0));
  vardle::test::LogCapture log;
  EXPECT_TRUE(SecureConfig::readConfig("retention.scfg").isNull());
  EXPECT_FALSE(log.contains("more than"));
  EXPECT_TRUE(log.contains("Sealed file retention.scfg is damaged"));
}

}  // namespace
}  // namespace gamedata_test
