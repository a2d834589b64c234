// A note of play written ahead (handed to the match files' writer, the frame going on) whose write fails: what waited
// for it never goes out, and the match in play cannot go on: it ends as this side's going, its link let go and the
// player told, as a note that failed at once ends it. The writer is held as a stalled disk would hold it, and the
// note's write then fails, as on a disk that filled.

#include <atomic>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "tests/Classes/Match/MultiplayerGameFixture.h"

namespace {

using namespace match_scene_test;

class MatchAheadWriteFailureTest : public MultiplayerGameTest {
 protected:
  void SetUp() override {
    MultiplayerGameTest::SetUp();
    // While failNotes_ holds, every write of the match's note fails; every other file is written as the game does.
    os::FileWriter::setWrite([this](const std::string& path, const std::vector<uint8_t>& bytes) {
      if (failNotes_ && os::lastPathComponent(path) == MatchResultSettlement::kPendingFileName) return false;
      return os::writeFileAtomically(path, bytes);
    });
  }
  void TearDown() override {
    failNotes_ = false;
    os::FileWriter::setWrite({});
    MultiplayerGameTest::TearDown();
  }
  static os::FileWriter::Queue& writer() { return MatchManager::matchFileWriter(); }
  static bool allWritten() { return writer().waitFor(writer().lastHanded(), vardle::test::kHungRunSeconds); }

  std::atomic<bool> failNotes_{false};
};

TEST_F(MatchAheadWriteFailureTest, ANoteWrittenAheadThatFailsEndsTheMatchAndSendsNothingThatWaitedForIt) {
  watchLinks = true;
  play(2, 10);
  if (!ann) return;
  // Ann's clock passes her share of the match time with the writer held: her give-up is noted ahead (handed, not yet
  // written), and her sign of life waits for it.
  ASSERT_TRUE(allWritten());
  const float threshold = match_rules::escapeThreshold(ann->mePuzzles());
  run(threshold - 1.0 - (ann->mePuzzles().time - ann->remainingTime()));
  ASSERT_TRUE(allWritten());
  run(0.1);
  writer().hold(true);
  run(1.5);
  ASSERT_TRUE(writer().heldWithWork()) << "no note of ann's was handed to the writer";
  ASSERT_GE(managerA->waitingSends(), 1u) << "nothing of ann's waits for the note";
  ASSERT_EQ(ann->state(), MultiplayerGame::kStatePlaying);
  const size_t sentBefore = watchA->sent.size();
  const size_t alertsBefore = screensA.calls.size();

  // The disk fills: the note's write fails once the writer goes on.
  failNotes_ = true;
  writer().hold(false);
  ASSERT_TRUE(allWritten());
  run(0.1);
  failNotes_ = false;

  EXPECT_EQ(watchA->sent.size(), sentBefore) << "a record that waited for the failed note went out";
  EXPECT_EQ(managerA->waitingSends(), 0u);
  EXPECT_EQ(ann->state(), MultiplayerGame::kStateLinkGone) << "the match went on past a note it could not write";
  EXPECT_FALSE(managerA->isConnect()) << "the link was not let go";
  bool told = false;
  for (size_t i = alertsBefore; i < screensA.calls.size(); ++i) told |= screensA.calls[i].rfind("alert ", 0) == 0;
  EXPECT_TRUE(told) << "the player was not told";
}

}  // namespace
