// The notes of a match in play are written on the match files' writer thread, so that no frame waits for the disk;
// what could change what the other side counts waits for them: a record goes only once the notes handed before it are
// on disk, in the order sent, and a quit waits for what was handed. The writer is held here as a stalled disk would
// hold it.

#include <chrono>
#include <thread>

#include "tests/Classes/Match/MultiplayerGameFixture.h"

namespace {

using namespace match_scene_test;

class MatchWritesAheadTest : public MultiplayerGameTest {
 protected:
  static os::FileWriter::Queue& writer() { return MatchManager::matchFileWriter(); }
  // Waits (at most the ceiling of a hung run) for every write handed so far.
  static bool allWritten() { return writer().waitFor(writer().lastHanded(), 300); }
  // Ann's records sent from `from` on, by type.
  std::vector<uint8_t> annsTypesFrom(size_t from) const {
    std::vector<uint8_t> types;
    for (size_t i = from; i < watchA->sent.size(); ++i) types.push_back(watchA->sent[i].type);
    return types;
  }
  // Ann's clock passes her share of the match time with the writer held: her give-up is noted (handed to the
  // writer, which waits) before her sign of life, which waits for it.
  void annPassesTheShareWhileTheDiskStalls() {
    ASSERT_TRUE(allWritten());
    const float threshold = match_rules::escapeThreshold(ann->mePuzzles());
    run(threshold - 1.0 - (ann->mePuzzles().time - ann->remainingTime()));
    ASSERT_TRUE(allWritten());
    run(0.1);
    writer().hold(true);
    run(1.5);
    ASSERT_TRUE(writer().heldWithWork()) << "no note of ann's was handed to the writer";
  }
};

TEST_F(MatchWritesAheadTest, ARecordGoesOnlyOnceItsNoteIsOnDiskAndThenInOrder) {
  watchLinks = true;
  play(2, 10);
  if (!ann) return;
  annPassesTheShareWhileTheDiskStalls();
  if (HasFatalFailure()) return;
  const size_t before = watchA->sent.size();
  // Frames go on while the disk stalls: ann's sign of life waits for its note, and her moves after it wait behind it.
  const size_t waitingFirst = managerA->waitingSends();
  ASSERT_GE(waitingFirst, 1u) << "nothing of ann's waits for the note";
  makeMoves(ann, 1);
  run(0.5);
  EXPECT_EQ(ann->state(), MultiplayerGame::kStatePlaying);
  EXPECT_EQ(annsTypesFrom(before), std::vector<uint8_t>{}) << "a record went before its note was on disk";
  EXPECT_GT(managerA->waitingSends(), waitingFirst);

  writer().hold(false);
  ASSERT_TRUE(allWritten());
  run(0.1);
  // All of it went, in the order sent: the sign of life among the first, the moves made after it after them.
  const std::vector<uint8_t> sent = annsTypesFrom(before);
  ASSERT_GT(sent.size(), waitingFirst);
  const auto alive = std::find(sent.begin(), sent.end(), kPackageAlive);
  ASSERT_NE(alive, sent.end());
  EXPECT_LT(static_cast<size_t>(alive - sent.begin()), waitingFirst);
  EXPECT_NE(std::find(sent.begin() + static_cast<std::ptrdiff_t>(waitingFirst), sent.end(), kPackagePuzzleMoveCount),
            sent.end());
  const NoteWatchingLink::Sent* first = watchA->first(kPackageAlive);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->onDisk);
  ASSERT_TRUE(first->noted.has_value());
  EXPECT_EQ(first->noted->record.played, 1) << "her give-up was on disk as it went";
  EXPECT_EQ(managerA->waitingSends(), 0u);
  EXPECT_EQ(bob->state(), MultiplayerGame::kStatePlaying);
  EXPECT_EQ(ann->state(), MultiplayerGame::kStatePlaying);
}

TEST_F(MatchWritesAheadTest, AQuitWaitsForTheNotesHandedToTheWriter) {
  watchLinks = true;
  play(2, 10);
  if (!ann) return;
  annPassesTheShareWhileTheDiskStalls();
  if (HasFatalFailure()) return;
  const os::FileWriter::Ticket handed = writer().lastHanded();
  // The disk comes back a moment after the quit begins; the quit ends only once the notes are on disk.
  std::thread disk([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    writer().hold(false);
  });
  MatchManager::applicationWillTerminate();
  EXPECT_GE(writer().lastDone(), handed);
  disk.join();
  EXPECT_FALSE(writer().handed(os::documentsPath(MatchResultSettlement::kPendingFileName)).has_value());
  const std::optional<MatchResultSettlement::Noted> noted = MatchResultSettlement::notedFor("ann");
  ASSERT_TRUE(noted.has_value());
  EXPECT_EQ(noted->record.played, 1);
}

}  // namespace
