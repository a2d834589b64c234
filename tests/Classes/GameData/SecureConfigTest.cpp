// Sealed configuration files: layout, round trip, and every kind of damage reading as absent.

#include <plist/plist.h>

#include <malloc.h>

#include <cstdlib>
#include <filesystem>

#include "Classes/GameData/Deployment.h"
#include "Classes/GameData/KeyedArchiveWriter.h"
#include "Classes/GameData/SecureConfig.h"
#include "os/foundation/Crypto.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "tests/Classes/GameData/GameDataFixture.h"
#include "tests/Classes/GameData/SealedShapes.h"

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

plist_t repeated(uint64_t target, size_t times) {
  plist_t array = plist_new_array();
  for (size_t i = 0; i < times; ++i) plist_array_append_item(array, plist_new_uid(target));
  return array;
}

// Archives that are small as files but whose objects are shared many times over: each copy built for a repeated
// reference costs what the copy holds.
struct SharedShape {
  const char* what;
  SecureConfig::Bytes archive;
};
std::vector<SharedShape> sharedShapes() {
  std::vector<SharedShape> shapes;
  // A root array that refers to one 600 KB data leaf 1,000 times (600 MB in copies), with 70 small objects that
  // no one refers to beside it (a budget of a number of values per object grows with them); and 300,000 times.
  for (size_t times : {size_t{1000}, size_t{300000}}) {
    std::vector<plist_t> objects = {container(nullptr, repeated(2, times)),
                                    plist_new_data(std::string(600000, 'x').data(), 600000)};
    for (int i = 0; times == 1000 && i < 70; ++i) objects.push_back(plist_new_uint(1000 + i));
    shapes.push_back({times == 1000 ? "one 600 KB leaf referred to 1,000 times" : "... and 300,000 times",
                      archiveOf(objects)});
  }
  // Arrays of 64 references to the next level, four levels down to one 4 KB text: 64^4 copies.
  std::vector<plist_t> levels;
  for (uint64_t i = 1; i <= 4; ++i) levels.push_back(container(nullptr, repeated(i + 1, 64)));
  levels.push_back(plist_new_string(std::string(4096, 't').c_str()));
  shapes.push_back({"nested shared arrays", archiveOf(levels)});
  // A dictionary of 5,000 keys, each value the one 200 KB text.
  plist_t keys = plist_new_array();
  std::vector<plist_t> objects;
  for (uint64_t i = 0; i < 5000; ++i) plist_array_append_item(keys, plist_new_uid(3 + i));
  objects.push_back(container(keys, repeated(2, 5000)));
  objects.push_back(plist_new_string(std::string(200000, 'v').c_str()));
  for (int i = 0; i < 5000; ++i) objects.push_back(plist_new_string(("key" + std::to_string(i)).c_str()));
  shapes.push_back({"one long text under 5,000 keys", archiveOf(objects)});
  return shapes;
}

TEST(SecureConfig, SharedObjectsAreChargedAtEveryReferenceAndRefused) {
  for (const SharedShape& shape : sharedShapes()) {
    SCOPED_TRACE(shape.what);
    ASSERT_LT(shape.archive.size(), SecureConfig::kMaxConfigFileBytes);
    vardle::test::LogCapture log;
    size_t built = 0;
    EXPECT_TRUE(SecureConfig::unarchiveObject(shape.archive, "vdmscon", &built).isNull());
    EXPECT_TRUE(log.contains("A keyed archive asks for more work than its size allows"));
    // What was built before it gave up stays within the one bound of the list and what is decoded from it.
    EXPECT_GT(built, 0u);
    EXPECT_LE(built, SecureConfig::archiveBuildBound(shape.archive.size()));
  }
}

// The count of what a decoding builds holds against what the heap really grows by: a count that leaves out a copy,
// a text, data or a container's block lets a file build more than its bound.
TEST(SecureConfig, TheDecodedCountCoversWhatTheHeapHolds) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator is not the C library's, whose blocks are counted here";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer's allocator is not the C library's, whose blocks are counted here";
#endif
#endif
  std::vector<plist_t> levels;
  for (uint64_t i = 1; i <= 2; ++i) levels.push_back(container(nullptr, repeated(i + 1, 12)));
  levels.push_back(plist_new_string(std::string(8000, 't').c_str()));
  plist_t keys = plist_new_array();
  std::vector<plist_t> dictionary;
  for (uint64_t i = 0; i < 3000; ++i) plist_array_append_item(keys, plist_new_uid(3 + i));
  dictionary.push_back(container(keys, repeated(2, 3000)));
  dictionary.push_back(plist_new_uint(7));
  for (int i = 0; i < 3000; ++i) dictionary.push_back(plist_new_string(("a key long enough for the heap " + std::to_string(i)).c_str()));
  struct Case {
    const char* what;
    SecureConfig::Bytes archive;
  };
  const Case cases[] = {
      {"a 100 KB data leaf referred to 20 times",
       archiveOf({container(nullptr, repeated(2, 20)), plist_new_data(std::string(100000, 'x').data(), 100000)})},
      {"a shared array of shared arrays of a shared text", archiveOf(levels)},
      {"3,000 keys of long texts", archiveOf(dictionary)},
      {"20,000 small integers", archiveOf({container(nullptr, repeated(2, 20000)), plist_new_uint(1)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t listBytes =
        os::readPropertyList(c.archive.data(), c.archive.size(), os::PropertyListUids::AsDictionaries).builtBytes;
    size_t built = 0;
    auto inUse = [] {
      struct mallinfo2 heap = mallinfo2();
      return heap.uordblks + heap.hblkhd;  // the heap's blocks and those mapped on their own
    };
    const size_t before = inUse();
    os::Value value = SecureConfig::unarchiveObject(c.archive, "vdmscon", &built);
    const size_t grown = inUse() - before;
    ASSERT_FALSE(value.isNull());
    ASSERT_GT(built, listBytes);
    // Within what the allocator adds beyond the count's own estimate (a large block is mapped in whole pages).
    const size_t counted = built - listBytes;
    EXPECT_GE(counted + counted / 100 + 8192, grown);
    // And no wild overcount: a legitimate archive is not refused for what it does not build.
    EXPECT_LE(counted, 2 * grown + 4096);
  }
}

// What a decoded file left in memory is written back only when the sealed file stays within what may be read.
TEST(SecureConfig, NothingIsSealedBeyondWhatMayBeReadBack) {
  os::ValueArray copies(40, os::Value(os::Bytes(30000, 1)));
  struct Case {
    const char* what;
    os::Value dictionary;
  };
  const Case cases[] = {
      {"one text of 2 MiB", os::Value::dictionary({{"k", std::string(size_t{2} << 20, 'a')}})},
      {"40 copies of 30 KB", os::Value::dictionary({{"k", os::Value(copies)}})},
      {"just past the bound", os::Value::dictionary({{"k", os::Bytes(SecureConfig::kMaxConfigFileBytes - 20, 1)}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(SecureConfig::encodeWithData(c.dictionary) &&
                 SecureConfig::encodeWithData(c.dictionary)->size() <= SecureConfig::kMaxConfigFileBytes);
  }
  auto fits = SecureConfig::encodeWithData(os::Value::dictionary({{"k", os::Bytes(900000, 1)}}));
  ASSERT_TRUE(fits);
  EXPECT_LE(fits->size(), SecureConfig::kMaxConfigFileBytes);
}

os::Value nested(int levels) {
  os::Value value = os::Value(int64_t{7});
  for (int i = 0; i < levels; ++i) value = os::Value::array({value});
  return value;
}

// What the writer writes the reader gives back as the same value, and what reading it builds is what the writer
// counted it to build. libplist reads it as a keyed archive too.
TEST(SecureConfig, ArchivesReadBackAsWrittenAndAsCounted) {
  os::Value numbers = os::Value::array(
      {0, 255, 256, 65536, int64_t{1} << 40, INT64_MAX, -1, INT64_MIN, os::Value::unsignedInteger(UINT64_MAX), 0.1,
       -2.5, 1e300, true, false});
  os::Value texts = os::Value::array({"", "short", "caf\u00e9 \u00fcber \U0001F600",
                                      std::string(5000, 't'), "short", os::Bytes(), os::Bytes(100, 7)});
  os::ValueArray many(3000, os::Value("the same text"));
  const os::Value cases[] = {
      kSettings,
      os::Value::dictionary(),
      os::Value::dictionary({{"numbers", numbers}, {"texts", texts}, {"empty", os::Value::array({})}}),
      os::Value::dictionary({{"many", os::Value(many)}, {"deep", nested(keyed_archive::kMaxDepth - 2)}}),
      nested(keyed_archive::kMaxDepth - 1),
  };
  for (const os::Value& value : cases) {
    SCOPED_TRACE(&value - cases);
    keyed_archive::WriteCount count;
    auto archive = keyed_archive::write(value, "vdmscon", SecureConfig::kMaxConfigFileBytes, &count);
    ASSERT_TRUE(archive);
    size_t built = 0;
    EXPECT_EQ(SecureConfig::unarchiveObject(*archive, "vdmscon", &built), value);
    EXPECT_EQ(count.builtWhenRead, built);
    EXPECT_LE(count.bytesCounted, archive->size());  // at least, as it goes

    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(archive->data()), static_cast<uint32_t>(archive->size()), &root);
    ASSERT_NE(root, nullptr);
    char* archiver = nullptr;
    plist_get_string_val(plist_dict_get_item(root, "$archiver"), &archiver);
    EXPECT_STREQ(archiver, "NSKeyedArchiver");
    std::free(archiver);
    uint64_t top = 0;
    plist_get_uid_val(plist_dict_get_item(plist_dict_get_item(root, "$top"), "vdmscon"), &top);
    EXPECT_EQ(top, 1u);
    plist_free(root);
  }
}

// What the reader would not give back the same is not written.
TEST(SecureConfig, WhatWouldNotReadBackIsNotArchived) {
  const std::pair<const char*, os::Value> cases[] = {
      {"a null value", os::Value::dictionary({{"k", os::Value()}})},
      {"a date", os::Value::dictionary({{"k", os::Value(os::Date{1e9})}})},
      {"text holding U+0000", os::Value::dictionary({{"k", std::string("a\0b", 3)}})},
      {"a key that is not UTF-8", os::Value::dictionary({{"\xff", 1}})},
      {"nested past what is read", nested(keyed_archive::kMaxDepth)},
  };
  for (const auto& [what, value] : cases) {
    EXPECT_FALSE(SecureConfig::archiveRootObject(value, "vdmscon")) << what;
  }
}

// Values that hold far more than a sealed file may: the writer gives up once the bytes it counts pass the bound, or
// what reading them back would build passes its bound, having taken up no more values than that allows, never the
// whole value.
TEST(SecureConfig, TheWriterStopsAtTheBoundBeforeBuildingPastIt) {
  os::ValueDictionary keys;
  for (int i = 0; i < 300000; ++i) keys.set("key " + std::to_string(i), 1);
  struct Case {
    const char* what;
    os::Value value;
    size_t values;
  };
  const Case cases[] = {
      {"200,000 empty arrays (a file of references to one, read)",
       os::Value(os::ValueArray(200000, os::Value::array({}))), 200001},
      {"1,000,000 zeros", os::Value(os::ValueArray(1000000, os::Value(int64_t{0}))), 1000001},
      {"300,000 keys", os::Value(std::move(keys)), 600001},
      {"10,000 arrays of 100 zeros", os::Value(os::ValueArray(10000, os::Value(os::ValueArray(100, 0)))), 1010001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keyed_archive::WriteCount count;
    EXPECT_FALSE(keyed_archive::write(c.value, "vdmscon", SecureConfig::kMaxConfigFileBytes, &count));
    // Each value taken up adds a byte at least to the archive: no more were visited than the bound has bytes.
    EXPECT_LE(count.valuesVisited, SecureConfig::kMaxConfigFileBytes / 4);
    EXPECT_LT(count.valuesVisited, c.values);
  }
}

using SecureConfigFiles = GameDataTest;

// The shapes above as the sealed files of the documents folder: each is damaged, kept aside and said by name.
TEST_F(SecureConfigFiles, SharedObjectsInASealedFileKeepItAside) {
  for (const char* name : {"profiles.scfg", "notification.scfg", "retention.scfg"}) {
    for (const SharedShape& shape : sharedShapes()) {
      SCOPED_TRACE(std::string(name) + ": " + shape.what);
      writeDocs(name, sealArchive(shape.archive));
      vardle::test::LogCapture log;
      EXPECT_TRUE(SecureConfig::readConfig(name).isNull());
      EXPECT_TRUE(log.contains("Sealed file " + std::string(name) + " is damaged: its defaults apply; kept aside as " +
                               name + ".damaged"));
      EXPECT_FALSE(std::filesystem::exists(os::documentsPath(name)));
      EXPECT_TRUE(std::filesystem::remove(os::documentsPath(name) + ".damaged"));
    }
  }
}

// A file that reads within its bound but holds more than it could be sealed again with would be read at every
// start and never saved: damaged, read as absent and kept aside, for each sealed file.
TEST_F(SecureConfigFiles, AFileThatCouldNotBeSealedAgainIsKeptAside) {
  const SecureConfig::Bytes archive = readButNotWritableArchive("3:1700000000:2");
  ASSERT_LT(archive.size(), SecureConfig::kMaxConfigFileBytes);
  const os::Value read = SecureConfig::unarchiveObject(archive, "vdmscon");
  ASSERT_EQ(read["many"].count(), 200000u);
  EXPECT_FALSE(SecureConfig::canBeWrittenBack(read));
  EXPECT_TRUE(SecureConfig::canBeWrittenBack(kSettings));
  for (const std::string name : {"profiles.scfg", "notification.scfg", "retention.scfg"}) {
    SCOPED_TRACE(name);
    writeDocs(name, sealArchive(archive));
    vardle::test::LogCapture log;
    EXPECT_TRUE(SecureConfig::readConfig(name).isNull());
    EXPECT_TRUE(log.contains("Sealed file " + name + " holds more than it could be sealed again with"));
    EXPECT_TRUE(log.contains("Sealed file " + name + " is damaged: its defaults apply; kept aside as " + name +
                             ".damaged"));
    EXPECT_FALSE(std::filesystem::exists(os::documentsPath(name)));
    EXPECT_TRUE(std::filesystem::remove(os::documentsPath(name) + ".damaged"));
  }
}

TEST_F(SecureConfigFiles, ADictionaryTooLargeToReadBackIsNotWritten) {
  ASSERT_TRUE(SecureConfig::writeConfig(kSettings, "notification.scfg"));
  vardle::test::LogCapture log;
  os::Value huge = kSettings;
  huge.dict().set("k", os::ValueArray(40, os::Value(os::Bytes(30000, 1))));
  EXPECT_FALSE(SecureConfig::writeConfig(huge, "notification.scfg"));
  EXPECT_TRUE(log.contains("more than a sealed file may"));
  // The older file is kept.
  EXPECT_EQ(SecureConfig::readConfig("notification.scfg"), kSettings);
}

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
