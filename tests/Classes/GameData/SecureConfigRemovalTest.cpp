// The documents store's removal of a sealed file: one made now answers whether the file is gone, after every save
// of it handed before; one handed (a save's failure, no caller waiting) is told once it is made, never before.

#include "Classes/GameData/SecureConfigStore.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/MainQueue.h"
#include "tests/Classes/GameData/GameDataFixture.h"

namespace gamedata_test {
namespace {

const os::Value kSealed = os::Value::dictionary({{"hintpoint", 7}, {"hintslot", 9}});

class SecureConfigRemoval : public GameDataTest {
 protected:
  void TearDown() override {
    os::FileWriter::hold(false);
    os::FileWriter::settle();
    GameDataTest::TearDown();
  }
};

TEST_F(SecureConfigRemoval, ARemovalIsToldOnceMadeAndNoEarlierSaveLandsOverIt) {
  SecureConfigStore* store = SecureConfigStore::shared();
  ASSERT_TRUE(store->writeConfig(kSealed, "sealed.scfg"));
  {
    SCOPED_TRACE("handed: told on the main queue once the writer has removed the file");
    std::optional<bool> told;
    os::FileWriter::hold(true);  // a slow disk
    ASSERT_TRUE(store->handConfig(kSealed, "sealed.scfg", {}));
    store->handRemoval("sealed.scfg", [&](bool removed) { told = removed; });
    os::MainQueue::shared().runPending();
    EXPECT_FALSE(told.has_value()) << "told before anything was removed";
    EXPECT_TRUE(os::fileExists(docs("sealed.scfg")));
    EXPECT_TRUE(os::FileWriter::settle());
    os::MainQueue::shared().runPending();
    EXPECT_EQ(told, std::optional<bool>(true));
    EXPECT_FALSE(os::fileExists(docs("sealed.scfg")));
  }
  {
    SCOPED_TRACE("now: after the save handed before it, and answered as the folder holds it");
    ASSERT_TRUE(store->writeConfig(kSealed, "sealed.scfg"));
    os::FileWriter::hold(true);
    ASSERT_TRUE(store->handConfig(kSealed, "sealed.scfg", {}));
    EXPECT_TRUE(store->removeConfig("sealed.scfg"));
    EXPECT_FALSE(os::fileExists(docs("sealed.scfg")));
    os::FileWriter::hold(false);
    EXPECT_TRUE(os::FileWriter::settle());
    EXPECT_FALSE(os::fileExists(docs("sealed.scfg"))) << "the save handed before the removal landed over it";
  }
}

}  // namespace
}  // namespace gamedata_test
