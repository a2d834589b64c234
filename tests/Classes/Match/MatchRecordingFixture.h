#pragma once
// A match's bookkeeping on the game's own folders: the shared match manager of a started game, a player signed in, the
// process started again on the same folders, and a process killed in the middle of its writes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Match/GameServiceClient.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "Classes/Match/MultiplayerResultHost.h"
#include "Classes/Storage/StorageController.h"
#include "Classes/Storage/StorageSecure.h"
#include "os/foundation/FileIO.h"
#include "os/services/cloud/CloudContainer.h"
#include "os/services/gameservice/GameService.h"
#include "tests/Classes/Services/ServicesFixture.h"
#include "tests/Classes/Storage/StorageFixture.h"
#include "tests/support/TestEnvironment.h"

namespace services_test {

class MatchRecording : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    os::GameService::shared().closeStore();
    os::CloudContainer::setRoot("");
    start();
    manager_ = MatchManager::sharedManager();
    manager_->setPuzzleCount(5);
  }
  void TearDown() override {
    storage_test::settle();
    MatchResultSettlement::setStepHook(nullptr);
    os::CloudContainer::setRoot("");
    os::GameService::shared().setIdentity("", "", "");
    os::GameService::shared().closeStore();
    ServicesTest::TearDown();
  }
  // The player signs in as at start-up: the service reports, the manager follows and loads the stored record.
  void signIn(const std::string& id) {
    os::GameService::shared().setIdentity(id, "", "");
    GameServiceClient* client = GameServiceClient::sharedClient();
    client->setDelegate(manager_);
    client->setUp();
    storage_test::settle();
  }
  // A new process on the same folders, up to the recovery of a match cut off, then the player signs in.
  void startAgain(const std::string& id, MatchResultSettlement::Counted* counted = nullptr) {
    storage_test::settle();
    restart();
    MatchManager::purgeSharedManager();
    GameServiceClient::purgeSharedClient();
    StorageController::purgeSharedStorageController();
    manager_ = MatchManager::sharedManager();
    MatchResultSettlement::recoverPending(*manager_, AppGlobals::sharedAppGlobals()->currentProfile(), counted);
    signIn(id);
  }
  // The player's save file: in the container when there is one, else in the documents folder.
  std::string saveFile(const std::string& id) const {
    const std::string name = "vdms_multiplayer_" + id + ".dat";
    return os::CloudContainer::available() ? os::CloudContainer::documentsDirectory() + "/" + name : docs(name);
  }
  // The record in the player's save file; nothing without one.
  std::optional<MPPlayerInfo> savedRecord(const std::string& id) {
    std::vector<uint8_t> sealed;
    if (!os::readFile(saveFile(id), sealed)) return std::nullopt;
    std::optional<std::vector<uint8_t>> plain = StorageSecure::decodeWithData(sealed);
    const size_t at = StorageController::kHeaderSize + MatchManager::kIdFieldSize;
    if (!plain || plain->size() < at + MPPlayerInfo::kSize) return std::nullopt;
    return MPPlayerInfo::decode(plain->data() + at, plain->size() - at);
  }
  // The played count in the player's save file; -1 without one.
  int32_t playedInSaveFile(const std::string& id) {
    std::optional<MPPlayerInfo> record = savedRecord(id);
    return record ? record->played : -1;
  }
  // The cloud container of two devices: this data folder and another one that writes to it meanwhile.
  void useContainer() {
    os::CloudContainer::setRoot(container_.str());
    os::createDirectories(container_.str() + "/Documents");
  }
  // The other device saves the player's record over what the container holds.
  void anotherDeviceSaves(const std::string& id, const MPPlayerInfo& record) {
    std::vector<uint8_t> file = StorageController::header("_MTPY", StorageController::kMultiplayerVersion);
    std::vector<uint8_t> idField(MatchManager::kIdFieldSize, 0);
    std::copy(id.begin(), id.end(), idField.begin());
    file.insert(file.end(), idField.begin(), idField.end());
    MPPlayerInfo::Bytes info = record.encode();
    file.insert(file.end(), info.begin(), info.end());
    os::CloudContainer::Document current;
    os::CloudContainer::read(saveFile(id), current);
    ASSERT_TRUE(os::CloudContainer::write(saveFile(id), StorageSecure::encodeWithData(file), current.generation,
                                          current.exists ? os::CloudContainer::SaveMode::Overwrite
                                                         : os::CloudContainer::SaveMode::Create));
  }
  // Ends this process's part in a child: `work` runs there, then the child is killed.
  static void inAChildKilledAfter(const std::function<void()>& work) {
    storage_test::settle();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      work();
      raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }
  // The signed-in player's won match, a stake of 2, settled in a child that is killed right after `step`.
  void winKilledAfter(MatchResultSettlement::Step step) {
    inAChildKilledAfter([&] {
      MatchResultSettlement::setStepHook([step](MatchResultSettlement::Step at) {
        if (at == step) raise(SIGKILL);
      });
      PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile();
      MatchSettlement s = MatchResultSettlement::recordMatch(*manager_, MultiplayerResultHost::FightResult::kWin);
      MatchResultSettlement::settleHints(s, 2, profile->hintPoint());
      MatchResultSettlement::commit(*manager_, s, profile);
    });
  }
  bool noteLeft() const { return os::fileExists(docs(MatchResultSettlement::kPendingFileName)); }
  static uint32_t hints() { return AppGlobals::sharedAppGlobals()->currentProfile()->hintPoint(); }
  // Before a match of ann's: no record, save file, note nor question, and 3 hints.
  void beforeAnnsMatch() {
    os::removeFile(docs(MatchManager::kRecordFileName));
    os::removeFile(docs("vdms_multiplayer_ann.dat"));
    os::removeFile(docs(MatchResultSettlement::kPendingFileName));
    os::removeFile(docs(MatchResultSettlement::kQuestionFileName));
    manager_->loadDataFromFile();
    setHints(3);
  }
  static void setHints(uint32_t hints) {
    PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile();
    profile->setHintPoint(hints);
    profile->updateDatabase();
  }

  vardle::test::TempDir container_;
  MatchManager* manager_ = nullptr;
};

}  // namespace services_test
