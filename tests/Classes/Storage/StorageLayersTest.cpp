// The layers under the save-storage facade: the save seal, the local file store, the document store with its
// version conflicts, and the cloud storage's move of local files into the container.

#include <optional>

#include "Classes/GameData/SecureConfig.h"
#include "Classes/Storage/DocumentStorage.h"
#include "Classes/Storage/LocalStorage.h"
#include "Classes/Storage/StorageSecure.h"
#include "Classes/Storage/iCloudStorage.h"
#include "os/foundation/Crypto.h"
#include "os/foundation/KeptAside.h"
#include "tests/Classes/Storage/StorageFixture.h"

namespace storage_test {
namespace {

template <class T>
os::Ref<T> make(StorageDelegate* delegate) {
  os::Ref<T> object;
  object.adopt(os::createOwned<T>([&](T* t) { return t->initWithDelegate(delegate); }));
  return object;
}

// Runs an operation that answers through a data block and waits for the answer.
struct DataResult {
  bool called = false;
  Data data;
  storage::DataBlock block() {
    return [this](const Data& d) {
      called = true;
      data = d;
    };
  }
  bool wait() { return pumpUntil([this] { return called; }); }
};

struct BoolResult {
  std::optional<bool> value;
  storage::BoolBlock block() {
    return [this](bool v) { value = v; };
  }
  bool wait() { return pumpUntil([this] { return value.has_value(); }); }
};

TEST(StorageSecureSeal, RoundTripsAndRefusesAnyChange) {
  Bytes plain = bytesOf("best moves and counters");
  Bytes sealed = StorageSecure::encodeWithData(plain);
  ASSERT_EQ(sealed.size(), 16u + 32u);
  os::Md5Digest digest = os::md5(plain);
  EXPECT_TRUE(std::equal(digest.begin(), digest.end(), sealed.begin()));
  EXPECT_EQ(StorageSecure::decodeWithData(sealed), plain);
  for (size_t at : {size_t(0), size_t(15), size_t(16), sealed.size() - 1}) {
    Bytes changed = sealed;
    changed[at] ^= 1;
    EXPECT_EQ(StorageSecure::decodeWithData(changed), std::nullopt) << at;
  }
  // Empty data seals to the digest alone, which reads as absent; so do 16 bytes of anything and nothing.
  EXPECT_EQ(StorageSecure::encodeWithData({}).size(), 16u);
  EXPECT_EQ(StorageSecure::decodeWithData(StorageSecure::encodeWithData({})), std::nullopt);
  EXPECT_EQ(StorageSecure::decodeWithData(std::nullopt), std::nullopt);
  // A configuration file does not unseal as a save blob.
  os::Value dictionary = os::Value::dictionary({{"hintpoint", os::Value(int64_t(3))}});
  EXPECT_EQ(StorageSecure::decodeWithData(SecureConfig::encodeWithData(dictionary)), std::nullopt);
  EXPECT_TRUE(SecureConfig::decodeWithData(sealed).isNull());
}

class LocalFiles : public StorageFixture {};

TEST_F(LocalFiles, SealedRoundTripAndMissingFiles) {
  auto store = make<LocalStorage>(&delegate_);
  DataResult saved;
  store->saveFile("statistics.dat", bytesOf("abc"), saved.block());
  EXPECT_FALSE(saved.called);  // it completes later, on the main queue
  ASSERT_TRUE(saved.wait());
  EXPECT_EQ(textOf(saved.data), "abc");
  Bytes onDisk = read(local("vdms_statistics.dat"));
  EXPECT_EQ(StorageSecure::decodeWithData(onDisk), bytesOf("abc"));
  DataResult loaded, missing;
  store->loadFile("statistics.dat", loaded.block());
  store->loadFile("never.dat", missing.block());
  ASSERT_TRUE(loaded.wait() && missing.wait());
  EXPECT_EQ(textOf(loaded.data), "abc");
  EXPECT_EQ(missing.data, std::nullopt);

  // A failed write reports nothing and leaves the earlier file.
  os::CloudContainer::failNextWrites(1);
  DataResult failed;
  store->saveFile("statistics.dat", bytesOf("new"), failed.block());
  ASSERT_TRUE(failed.wait());
  EXPECT_EQ(failed.data, std::nullopt);
  EXPECT_EQ(read(local("vdms_statistics.dat")), onDisk);
}

TEST_F(LocalFiles, DeletingSparesWhatIsNotStored) {
  auto store = make<LocalStorage>(&delegate_);
  BoolResult emptyFolder, missing;
  store->deleteAllFileWithBlock(emptyFolder.block());
  store->deleteFile("never.dat", missing.block());
  ASSERT_TRUE(emptyFolder.wait() && missing.wait());
  EXPECT_TRUE(*emptyFolder.value);
  EXPECT_FALSE(*missing.value);

  os::writeFileAtomically(local("users.db"), bytesOf("db"));
  os::writeFileAtomically(local("vdms_a.dat"), bytesOf("a"));
  os::writeFileAtomically(local("vdms_b.dat"), bytesOf("b"));
  BoolResult all;
  store->deleteAllFileWithBlock(all.block());
  ASSERT_TRUE(all.wait());
  EXPECT_TRUE(*all.value);
  EXPECT_TRUE(os::fileExists(local("users.db")));
  EXPECT_FALSE(os::fileExists(local("vdms_a.dat")) || os::fileExists(local("vdms_b.dat")));
}

TEST_F(LocalFiles, MovingAPlainFileIn) {
  auto store = make<LocalStorage>(&delegate_);
  // Already stored: YES, nothing changes.
  os::writeFileAtomically(local("vdms_x.dat"), bytesOf("sealed?"));
  BoolResult stored;
  store->moveFileToStorage(local("vdms_x.dat"), stored.block());
  ASSERT_TRUE(stored.wait());
  EXPECT_TRUE(*stored.value);
  EXPECT_EQ(read(local("vdms_x.dat")), bytesOf("sealed?"));

  // Merged with the stored copy (the plain file as the current version), then the plain file goes.
  os::writeFileAtomically(local("vdms_s.dat"), StorageSecure::encodeWithData(bytesOf("old")));
  os::writeFileAtomically(local("s.dat"), bytesOf("plain"));
  BoolResult moved;
  store->moveFileToStorage(local("s.dat"), moved.block());
  ASSERT_TRUE(moved.wait());
  EXPECT_TRUE(*moved.value);
  EXPECT_EQ(delegate_.calls, std::vector<std::string>{"s.dat:plain|old"});
  EXPECT_FALSE(os::fileExists(local("s.dat")));
  EXPECT_EQ(textOf(StorageSecure::decodeWithData(read(local("vdms_s.dat")))), "plain+old");

  // A write that fails keeps the plain file.
  os::writeFileAtomically(local("t.dat"), bytesOf("keep me"));
  os::CloudContainer::failNextWrites(1);
  BoolResult failed;
  store->moveFileToStorage(local("t.dat"), failed.block());
  ASSERT_TRUE(failed.wait());
  EXPECT_FALSE(*failed.value);
  EXPECT_EQ(read(local("t.dat")), bytesOf("keep me"));
}

class Documents : public StorageFixture {
 protected:
  void SetUp() override {
    StorageFixture::SetUp();
    useContainer();
  }
  // A document store whose files lie in the container.
  os::Ref<iCloudStorage> store() { return make<iCloudStorage>(&delegate_); }
  Data load(iCloudStorage* s, const std::string& name) {
    DataResult result;
    s->loadFile(name, result.block());
    EXPECT_TRUE(result.wait());
    return result.data;
  }
  Data save(iCloudStorage* s, const std::string& name, const Data& data) {
    DataResult result;
    s->saveFile(name, data, result.block());
    EXPECT_TRUE(result.wait());
    return result.data;
  }
};

TEST_F(Documents, CreatingOverwritingAndEmptyData) {
  auto s = store();
  EXPECT_EQ(textOf(save(s, "a.dat", bytesOf("one"))), "one");
  EXPECT_TRUE(delegate_.calls.empty());  // created without asking
  EXPECT_EQ(textOf(save(s, "a.dat", bytesOf("two"))), "two+one");
  EXPECT_EQ(delegate_.calls, std::vector<std::string>{"a.dat:two|one"});
  EXPECT_EQ(textOf(load(s, "a.dat")), "two+one");

  // Empty data is a zero-byte document that loads as empty data, not as nothing.
  EXPECT_EQ(save(s, "e.dat", Bytes()), Bytes());
  EXPECT_TRUE(os::fileExists(cloud("vdms_e.dat")));
  EXPECT_TRUE(read(cloud("vdms_e.dat")).empty());
  EXPECT_EQ(load(s, "e.dat"), Bytes());

  // Bytes changed outside the game load as nothing; nothing given and nothing stored writes nothing.
  os::writeFileAtomically(cloud("vdms_d.dat"), bytesOf("0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(load(s, "d.dat"), std::nullopt);
  EXPECT_EQ(save(s, "n.dat", std::nullopt), std::nullopt);
  EXPECT_FALSE(os::fileExists(cloud("vdms_n.dat")));
}

TEST_F(Documents, AFailedWriteReportsNothing) {
  auto s = store();
  save(s, "a.dat", bytesOf("one"));
  os::CloudContainer::failNextWrites(1);
  EXPECT_EQ(save(s, "a.dat", bytesOf("two")), std::nullopt);
  EXPECT_EQ(textOf(load(s, "a.dat")), "one");
}

TEST_F(Documents, ConflictingVersionsAreMergedInOrderAndGo) {
  auto s = store();
  save(s, "a.dat", bytesOf("mine"));
  os::CloudContainer::injectVersion(cloud("vdms_a.dat"), StorageSecure::encodeWithData(bytesOf("v1")), "devb");
  os::CloudContainer::injectVersion(cloud("vdms_a.dat"), StorageSecure::encodeWithData(bytesOf("v2")), "devc");
  os::CloudContainer::Document document;
  os::CloudContainer::read(cloud("vdms_a.dat"), document);
  ASSERT_TRUE(document.inConflict);
  delegate_.calls.clear();

  EXPECT_EQ(textOf(load(s, "a.dat")), "mine+v1+v2+mine");
  // Two merges in listing order, then one more while the result is written.
  EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"a.dat:mine|v1", "a.dat:mine+v1|v2",
                                                       "a.dat:mine+v1+v2|mine"}));
  EXPECT_TRUE(os::CloudContainer::otherVersions(cloud("vdms_a.dat")).empty());
  os::CloudContainer::read(cloud("vdms_a.dat"), document);
  EXPECT_FALSE(document.inConflict);
}

TEST_F(Documents, AVersionThatCannotBeReadStillEndsInTheBlock) {
  auto s = store();
  save(s, "a.dat", bytesOf("mine"));
  std::string gone = os::CloudContainer::injectVersion(cloud("vdms_a.dat"), StorageSecure::encodeWithData(bytesOf("x")), "devb");
  os::CloudContainer::injectVersion(cloud("vdms_a.dat"), StorageSecure::encodeWithData(bytesOf("v2")), "devc");
  auto versions = os::CloudContainer::otherVersions(cloud("vdms_a.dat"));
  ASSERT_EQ(versions.size(), 2u);
  os::CloudContainer::damageVersion(versions[1]);
  delegate_.calls.clear();
  // The damaged version merges as nothing; one that cannot be opened at all (here a folder) is dropped.
  os::removeFile(gone);
  os::createDirectories(gone);
  DataResult result;
  s->loadFile("a.dat", result.block());
  ASSERT_TRUE(result.wait());
  EXPECT_EQ(textOf(result.data).substr(0, 4), "mine");
  EXPECT_TRUE(os::CloudContainer::unresolvedVersions(cloud("vdms_a.dat")).empty());
  EXPECT_TRUE(os::isRegularFile(versions[1].path + ".damaged")) << "the damaged one kept, not removed";

  // A save whose write fails while resolving reports nothing; the versions stay for later.
  os::CloudContainer::injectVersion(cloud("vdms_a.dat"), StorageSecure::encodeWithData(bytesOf("v3")), "devd");
  os::CloudContainer::failNextWrites(2);
  EXPECT_EQ(save(s, "a.dat", bytesOf("z")), std::nullopt);
  EXPECT_EQ(os::CloudContainer::unresolvedVersions(cloud("vdms_a.dat")).size(), 1u);
}

// Documents and conflicting versions past what a sealed save may hold (1 MiB) count as absent through the conflict
// rules: kept aside unread, never merged, never a version again.
TEST_F(Documents, PastTheBoundADocumentOrAVersionIsAbsent) {
  auto s = store();
  save(s, "a.dat", bytesOf("mine"));
  std::string version = os::CloudContainer::injectVersion(cloud("vdms_a.dat"), StorageSecure::encodeWithData(bytesOf("v1")), "devb");
  os::CloudContainer::injectVersion(cloud("vdms_a.dat"), StorageSecure::encodeWithData(bytesOf("v2")), "devc");
  ASSERT_TRUE(vardle::test::writeSparseFile(version, vardle::test::kOneGiB));
  delegate_.calls.clear();
  EXPECT_EQ(textOf(load(s, "a.dat")), "mine+v2+mine");
  EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"a.dat:mine|v2", "a.dat:mine+v2|mine"}));
  EXPECT_TRUE(os::isRegularFile(version + ".damaged"));
  EXPECT_TRUE(os::CloudContainer::unresolvedVersions(cloud("vdms_a.dat")).empty());

  // The current document itself: loads as nothing, and the next save starts it anew.
  ASSERT_TRUE(vardle::test::writeSparseFile(cloud("vdms_a.dat"), (uint64_t{1} << 20) + 1));
  delegate_.calls.clear();
  EXPECT_EQ(load(s, "a.dat"), std::nullopt);
  EXPECT_TRUE(os::isRegularFile(cloud("vdms_a.dat.damaged")));
  EXPECT_EQ(textOf(save(s, "a.dat", bytesOf("new"))), "new");
  EXPECT_TRUE(delegate_.calls.empty());
  EXPECT_EQ(textOf(load(s, "a.dat")), "new");
}

// A save file whose seal fails is damaged, wherever it lies: the current document, a version of it, a save file of
// the data folder. Each is kept aside whole (and the player told), never merged, and never written over or removed
// by the save that follows.
TEST_F(Documents, ASaveFileWhoseSealFailsIsKeptAsideNotWrittenOver) {
  const Bytes noise = bytesOf("damaged damaged damaged damaged");
  enum class Where { Document, Version, DataFolder };
  struct Case {
    const char* what;
    Where where;
  };
  for (const Case& c : {Case{"the current document", Where::Document}, Case{"a version", Where::Version},
                        Case{"a file of the data folder", Where::DataFolder}}) {
    SCOPED_TRACE(c.what);
    os::clearKeptAsideFiles();
    if (c.where == Where::DataFolder) os::CloudContainer::setRoot("");
    auto s = store();
    const char* letter = c.where == Where::Version ? "v" : c.where == Where::Document ? "d" : "l";
    const std::string name = std::string("vdms_") + letter + ".dat";
    const std::string file = name.substr(5);
    std::string damaged = c.where == Where::DataFolder ? local(name) : cloud(name);
    if (c.where == Where::Version) {
      save(s, file, bytesOf("mine"));
      damaged = os::CloudContainer::injectVersion(cloud(name), noise, "devb");
    }
    ASSERT_TRUE(os::writeFileAtomically(damaged, noise));
    delegate_.calls.clear();
    EXPECT_EQ(textOf(load(s, file)), c.where == Where::Version ? "mine+mine" : "<nil>");
    EXPECT_EQ(read(damaged + ".damaged"), noise) << "kept whole";
    std::vector<std::string> told;
    for (const os::KeptAsideFile& kept : os::takeKeptAsideFiles()) told.push_back(kept.path);
    EXPECT_EQ(told, std::vector<std::string>{damaged});
    EXPECT_EQ(textOf(save(s, file, bytesOf("new"))).substr(0, 3), "new");
    EXPECT_EQ(read(damaged + ".damaged"), noise) << "not written over";
    if (c.where == Where::DataFolder) useContainer();
  }
}

TEST_F(Documents, DeletingRemovesTheVersionsToo) {
  auto s = store();
  save(s, "a.dat", bytesOf("mine"));
  os::CloudContainer::injectVersion(cloud("vdms_a.dat"), StorageSecure::encodeWithData(bytesOf("v1")), "devb");
  BoolResult removed;
  s->deleteFile("a.dat", removed.block());
  ASSERT_TRUE(removed.wait());
  EXPECT_TRUE(*removed.value);
  EXPECT_FALSE(os::fileExists(cloud("vdms_a.dat")));
  EXPECT_TRUE(os::CloudContainer::otherVersions(cloud("vdms_a.dat")).empty());
}

class MoveToCloud : public StorageFixture {};

TEST_F(MoveToCloud, LocalFilesGoIntoTheContainerOnlyOnceWritten) {
  os::writeFileAtomically(local("vdms_new.dat"), StorageSecure::encodeWithData(bytesOf("local")));
  os::writeFileAtomically(local("vdms_both.dat"), StorageSecure::encodeWithData(bytesOf("here")));
  os::writeFileAtomically(local("vdms_bad.dat"), bytesOf("not sealed at all, not sealed at all"));
  os::writeFileAtomically(local("users.db"), bytesOf("db"));
  useContainer();
  os::createDirectories(container_.str() + "/Documents");
  os::writeFileAtomically(cloud("vdms_both.dat"), StorageSecure::encodeWithData(bytesOf("there")));

  auto s = make<iCloudStorage>(&delegate_);
  ASSERT_TRUE(s->iCloudSupported());
  settle();
  // No container copy: written unchanged. A container copy: merged (local as current).
  EXPECT_EQ(textOf(StorageSecure::decodeWithData(read(cloud("vdms_new.dat")))), "local");
  EXPECT_EQ(textOf(StorageSecure::decodeWithData(read(cloud("vdms_both.dat")))).substr(0, 10), "here+there");
  EXPECT_FALSE(os::fileExists(local("vdms_new.dat")) || os::fileExists(local("vdms_both.dat")));
  // A save file whose seal fails is damaged: kept aside where it is, never moved; what is not a save file never
  // moves.
  EXPECT_TRUE(os::isRegularFile(local("vdms_bad.dat.damaged")));
  EXPECT_FALSE(os::fileExists(cloud("vdms_bad.dat")) || os::fileExists(cloud("vdms_bad.dat.damaged")));
  EXPECT_TRUE(os::fileExists(local("users.db")));
  EXPECT_FALSE(os::fileExists(cloud("users.db")));
}

TEST_F(MoveToCloud, AFailedContainerWriteKeepsTheLocalFile) {
  os::writeFileAtomically(local("vdms_a.dat"), StorageSecure::encodeWithData(bytesOf("local")));
  useContainer();
  os::CloudContainer::failNextWrites(1);
  auto s = make<iCloudStorage>(&delegate_);
  settle();
  EXPECT_TRUE(os::fileExists(local("vdms_a.dat")));
  EXPECT_FALSE(os::fileExists(cloud("vdms_a.dat")));
}

TEST_F(MoveToCloud, WithoutAContainerEverythingStaysLocal) {
  os::writeFileAtomically(local("vdms_a.dat"), StorageSecure::encodeWithData(bytesOf("local")));
  auto s = make<iCloudStorage>(&delegate_);
  settle();
  EXPECT_FALSE(s->iCloudSupported());
  EXPECT_EQ(s->getFileURL("vdms_a.dat"), local("vdms_a.dat"));
  DataResult loaded;
  s->loadFile("a.dat", loaded.block());
  ASSERT_TRUE(loaded.wait());
  EXPECT_EQ(textOf(loaded.data), "local");
}

TEST_F(MoveToCloud, CopyingBackWritesOverTheLocalFile) {
  useContainer();
  auto s = make<iCloudStorage>(&delegate_);
  settle();
  os::writeFileAtomically(cloud("vdms_a.dat"), StorageSecure::encodeWithData(bytesOf("cloud")));
  os::writeFileAtomically(cloud("vdms_bad.dat"), bytesOf("damaged damaged damaged damaged"));
  os::writeFileAtomically(local("vdms_a.dat"), StorageSecure::encodeWithData(bytesOf("old")));
  os::writeFileAtomically(local("vdms_bad.dat"), StorageSecure::encodeWithData(bytesOf("kept")));
  bool done = false;
  s->copyiCloudToLocal([&] { done = true; });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_EQ(textOf(StorageSecure::decodeWithData(read(local("vdms_a.dat")))), "cloud");
  EXPECT_EQ(textOf(StorageSecure::decodeWithData(read(local("vdms_bad.dat")))), "kept");
}

// A damaged save kept aside in either folder is no save file: never moved into the container or copied back.
TEST_F(MoveToCloud, KeptAsideFilesStayWhereTheyAre) {
  os::writeFileAtomically(local("vdms_a.dat.damaged"), StorageSecure::encodeWithData(bytesOf("old")));
  os::writeFileAtomically(local("vdms_a.dat"), StorageSecure::encodeWithData(bytesOf("local")));
  useContainer();
  os::writeFileAtomically(cloud("vdms_b.dat.damaged-2"), StorageSecure::encodeWithData(bytesOf("old")));
  auto s = make<iCloudStorage>(&delegate_);
  settle();
  EXPECT_TRUE(os::isRegularFile(local("vdms_a.dat.damaged")));
  EXPECT_FALSE(os::fileExists(cloud("vdms_a.dat.damaged")));
  EXPECT_TRUE(os::isRegularFile(cloud("vdms_a.dat")));
  bool copied = false;
  s->copyiCloudToLocal([&] { copied = true; });
  ASSERT_TRUE(pumpUntil([&] { return copied; }));
  EXPECT_FALSE(os::fileExists(local("vdms_b.dat.damaged-2")));
}

}  // namespace
}  // namespace storage_test
