// A match's settlement as the game runs it: users.db's saves on their thread (sql::saveOffMainThread, as the start
// turns it on) and the file writer's thread writing the sealed hints and the note. The tests that kill a forked child
// cannot see the order between those threads (the child writes everything inline); here one writer is held through
// the settlement (the file writer's saves queue, or users.db's thread at the commit of its transaction), the other
// writers go on as far as they can, and the data folder's bytes of that moment (what a kill then leaves) are taken.
// A new start from those bytes must count the hints the match gave, never fewer (and never twice).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/SaveQueue.h"
#include "Classes/Match/GameServiceClient.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchResultNote.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "Classes/Match/MultiplayerResultHost.h"
#include "Classes/Storage/StorageController.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/UserDefaults.h"
#include "os/foundation/WorkQueue.h"
#include "tests/Classes/Match/MatchRecordingFixture.h"
#include "tests/Classes/Storage/StorageFixture.h"

namespace services_test {
namespace {

using R = MultiplayerResultHost::FightResult;
using Files = std::map<std::string, std::vector<uint8_t>>;

// Holds users.db's thread at the commit of the next transaction after it is armed, until let go: a slow disk under
// the row's write. The hook runs on the thread that commits.
class CommitHold {
 public:
  explicit CommitHold(sqlite3* db) : db_(db) { sqlite3_commit_hook(db_, &CommitHold::hook, this); }
  ~CommitHold() {
    letGo();
    sqlite3_commit_hook(db_, nullptr, nullptr);
  }
  void arm() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = true;
  }
  // Waits until the thread has come to a commit after arm() (it took a transaction, and is held there or was).
  bool waitHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(vardle::test::kHungRunSeconds), [&] { return came_; });
  }
  bool holding() {
    std::lock_guard<std::mutex> lock(mutex_);
    return holding_;
  }
  void letGo() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
    released_ = true;
    changed_.notify_all();
  }

 private:
  static int hook(void* self) {
    auto* hold = static_cast<CommitHold*>(self);
    std::unique_lock<std::mutex> lock(hold->mutex_);
    if (!hold->armed_) return 0;
    hold->armed_ = false;
    hold->came_ = hold->holding_ = true;
    hold->changed_.notify_all();
    // Bounded only against a test that never lets go (a settlement that waits for this commit in its frame would
    // otherwise hang the run): the test then fails on what the folder held meanwhile.
    hold->changed_.wait_for(lock, std::chrono::seconds(5), [&] { return hold->released_; });
    hold->holding_ = false;
    return 0;
  }

  sqlite3* db_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool came_ = false;
  bool holding_ = false;
  bool released_ = false;
};

enum class Held { Seal, Row };

class SettlementThreads : public MatchRecording {
 protected:
  void SetUp() override {
    MatchRecording::SetUp();
    sql::saveOffMainThread();
  }
  void TearDown() override {
    os::FileWriter::hold(false);
    settleAll();
    sql::saveOnMainThread();
    MatchRecording::TearDown();
  }
  static void settleAll() {
    for (int round = 0; round < 3; ++round) {
      sql::settleSaves();
      storage_test::settle();
    }
  }
  // Runs the main queue and waits for every writer but the held one until nothing more comes of them.
  static void runAllBut(Held held) {
    os::FileWriter::Queue& match = os::FileWriter::matchFiles();
    os::FileWriter::Queue& saves = os::FileWriter::saves();
    for (int idle = 0; idle < 3;) {
      const size_t ran = os::MainQueue::shared().runPending();
      os::WorkQueue::global().waitUntilIdle();
      match.waitFor(match.lastHanded());
      if (held != Held::Seal) saves.waitFor(saves.lastHanded());
      if (held != Held::Row) sql::settleSaves();
      idle = ran == 0 && os::MainQueue::shared().pendingCount() == 0 ? idle + 1 : 0;
    }
  }
  // The data folder's files as they are on the disk now. users.db's journal is left out: the held thread's
  // transaction has not committed, and a kill leaves users.db as it was before it.
  Files folderBytes() const {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(documents_.str())) {
      if (!entry.is_regular_file() || entry.path().filename() == "users.db-journal") continue;
      std::vector<uint8_t> bytes;
      if (os::readFile(entry.path().string(), bytes)) files[entry.path().filename().string()] = bytes;
    }
    return files;
  }
  // A new process started on the folder as it was at `files` (a kill then): the start, the recovery of a match
  // cut off (users.db's saves made inline, as the game's start makes them), then the thread on and the sign-in.
  // With `sealHeldAtRecovery`, the file writer's saves are held through the recovery, and the folder's bytes of that
  // moment are answered.
  Files startFrom(const Files& files, const std::string& id, bool sealHeldAtRecovery = false) {
    settleAll();
    sql::saveOnMainThread();
    AppGlobals::purgeSharedAppGlobals();
    os::UserDefaults::resetStandardUserDefaults();
    for (const auto& entry : std::filesystem::directory_iterator(documents_.str())) {
      if (entry.is_regular_file()) std::filesystem::remove(entry.path());
    }
    for (const auto& [name, bytes] : files) writeDocs(name, bytes);
    start();
    MatchManager::purgeSharedManager();
    GameServiceClient::purgeSharedClient();
    StorageController::purgeSharedStorageController();
    manager_ = MatchManager::sharedManager();
    Files killed;
    if (sealHeldAtRecovery) os::FileWriter::hold(true);
    MatchResultSettlement::recoverPending(*manager_, AppGlobals::sharedAppGlobals()->currentProfile());
    if (sealHeldAtRecovery) {
      runAllBut(Held::Seal);
      killed = folderBytes();
      os::FileWriter::hold(false);
    }
    sql::saveOffMainThread();
    signIn(id);
    settleAll();
    return killed;
  }
  // Runs `settle` with the writer `held`, the others going on; answers the folder's bytes of that moment. The held
  // writer then goes on, and everything is written.
  Files killedWhileHeld(Held held, const std::function<void()>& settle) {
    settleAll();
    std::optional<CommitHold> row;
    if (held == Held::Row) {
      row.emplace(AppGlobals::sharedAppGlobals()->usersDB());
      row->arm();
    } else {
      os::FileWriter::hold(true);
    }
    settle();
    if (row) {
      EXPECT_TRUE(row->waitHeld()) << "the row's commit was held";
    }
    runAllBut(held);
    if (row) {
      EXPECT_TRUE(row->holding()) << "still held when the folder is taken";
    }
    Files files = folderBytes();
    if (row) {
      row->letGo();
    } else {
      os::FileWriter::hold(false);
    }
    settleAll();
    row.reset();
    return files;
  }
  // Whether the note of those bytes moves the player's hints (their entry's hints before and after differ).
  static bool noteMovesHints(const Files& files, const std::string& id) {
    auto note = files.find(MatchResultSettlement::kPendingFileName);
    if (note == files.end()) return false;
    std::optional<std::vector<match_result_note::NoteEntry>> entries = match_result_note::decodeNote(note->second);
    if (!entries) return false;
    for (const match_result_note::NoteEntry& entry : *entries) {
      if (entry.owner == match_result_note::idField(id)) return entry.hintsBefore != entry.hintsAfter;
    }
    return false;
  }
};

const char* heldName(Held held) { return held == Held::Seal ? "the sealed hints held" : "users.db's row held"; }

// Ann wins a match with a stake of 2 on 3 hints. Whichever hint file is held back when the game is killed, the next
// start gives her 5 hints, and one more start keeps them at 5.
TEST_F(SettlementThreads, AWonMatchKilledWithEitherHintFileHeldBackStillGivesItsHints) {
  signIn("ann");
  for (Held held : {Held::Seal, Held::Row}) {
    SCOPED_TRACE(heldName(held));
    beforeAnnsMatch();
    const Files killed = killedWhileHeld(held, [&] {
      PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile();
      MatchSettlement s = MatchResultSettlement::recordMatch(*manager_, R::kWin);
      MatchResultSettlement::settleHints(s, 2, profile->hintPoint());
      MatchResultSettlement::commit(*manager_, s, profile);
    });
    EXPECT_TRUE(noteMovesHints(killed, "ann")) << "the note says the hints are written before the held file holds them";
    EXPECT_EQ(hints(), 5u) << "this run";
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE(start);
      startFrom(start == 1 ? killed : folderBytes(), "ann");
      EXPECT_EQ(hints(), 5u);
      EXPECT_EQ(manager_->meWin(), 1);
      EXPECT_EQ(manager_->mePlayed(), 1);
    }
  }
}

// A start finishes a match a run settled but did not write whole (its note moves ann's hints from 3 to 5): the note
// it writes again says the hints are written only once the sealed hints hold them. Killed with those held back, the
// next start gives her 5 hints, once.
TEST_F(SettlementThreads, ARecoveryKilledWithTheSealHeldBackStillGivesTheHints) {
  signIn("ann");
  beforeAnnsMatch();
  winKilledAfter(MatchResultSettlement::Step::NoteWritten);
  const Files noted = folderBytes();
  ASSERT_TRUE(noteMovesHints(noted, "ann"));
  const Files killed = startFrom(noted, "ann", true);
  EXPECT_TRUE(noteMovesHints(killed, "ann")) << "the note says the hints are written before the seal holds them";
  EXPECT_EQ(hints(), 5u) << "this run";
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    startFrom(start == 1 ? killed : folderBytes(), "ann");
    EXPECT_EQ(hints(), 5u);
    EXPECT_EQ(manager_->meWin(), 1);
  }
}

// A held match settled on the relay's word (bob went first, after his link had ann's first solve: her win, a stake of
// 2 on 3 hints), as its question is settled once the link is back: whichever hint file is held back when the game is
// killed, the next start gives her 5 hints, once.
TEST_F(SettlementThreads, AHeldMatchWonOnTheRelaysWordKilledWithEitherHintFileHeldBackGivesItsHints) {
  signIn("ann");
  for (Held held : {Held::Seal, Held::Row}) {
    SCOPED_TRACE(heldName(held));
    beforeAnnsMatch();
    // Held 20 s into play with nothing noted: her link went, the relay gave no answer.
    manager_->matchServiceFound(os::MatchPeer{"bob", "Bob", {}, 7}, 5);
    MatchResultSettlement::PlayQuestion question;
    question.match = 7;
    question.bet = 2;
    question.puzzleCount = 5;
    question.time = 300;
    question.side.own.told = {20, 0};
    question.side.firstSolveRecord = 3;
    question.relay = "127.0.0.1:7790";
    question.playOffset = 1;
    question.notedResult = true;
    MatchResultSettlement::holdPlaying(*manager_, question);
    manager_->disconnect();
    settleAll();
    os::MatchStatus bobWent;
    bobWent.outcome = os::MatchStatus::Outcome::PartnerWent;
    bobWent.match = 7;
    bobWent.partner.way = os::MatchDepartureWay::Silent;
    bobWent.partner.heardAtMs = 16000;
    bobWent.partner.acknowledged = 3;
    bobWent.mine.heardAtMs = 21000;
    const Files killed = killedWhileHeld(held, [&] {
      const MatchResultSettlement::Told told = MatchResultSettlement::settleAnswer(
          *manager_, "ann", 7, bobWent, MatchResultSettlement::Asking::InRun, false);
      EXPECT_EQ(told.counted, MatchResultSettlement::Counted::Win);
    });
    EXPECT_TRUE(noteMovesHints(killed, "ann")) << "the note says the hints are written before the held file holds them";
    EXPECT_EQ(hints(), 5u) << "this run";
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE(start);
      startFrom(start == 1 ? killed : folderBytes(), "ann");
      EXPECT_FALSE(MatchResultSettlement::questionFor("ann"));
      EXPECT_EQ(hints(), 5u);
      EXPECT_EQ(manager_->meWin(), 1);
      EXPECT_EQ(manager_->mePlayed(), 1);
    }
  }
}

}  // namespace
}  // namespace services_test
