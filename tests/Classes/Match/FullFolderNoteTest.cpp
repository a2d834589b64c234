// A match's note on a data folder that fills: the give-up noted before play stands where a later note cannot be
// written, and a match whose end cannot be written is counted once, at the next start, never also by a save of the
// record meanwhile.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <optional>

#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "Classes/Match/MatchRules.h"
#include "tests/Classes/Match/MatchRecordingFixture.h"

namespace services_test {
namespace {

using R = MultiplayerResultHost::FightResult;
using Note = match_rules::Note;
using Counted = MatchResultSettlement::Counted;
using Asking = MatchResultSettlement::Asking;

// While it lives, no file of this process grows by a byte: a full disk.
class FullFolder {
 public:
  FullFolder() {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit none = saved_;
    none.rlim_cur = 0;
    before_ = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &none);
  }
  ~FullFolder() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, before_);
  }
  FullFolder(const FullFolder&) = delete;
  FullFolder& operator=(const FullFolder&) = delete;

 private:
  rlimit saved_{};
  sighandler_t before_ = SIG_DFL;
};

class FullFolderNoteTest : public MatchRecording {
 protected:
  void SetUp() override {
    MatchRecording::SetUp();
    signIn("ann");
    beforeAnnsMatch();
    manager_->matchServiceFound(os::MatchPeer{"bob", "Bob", {}, 7}, 5);
  }
  static PlayerProfile* profile() { return AppGlobals::sharedAppGlobals()->currentProfile(); }
  // Ann's match 7 (5 puzzles in 300 s, a stake of 2 of her 3 hints) in play, its give-up noted with its question.
  void giveUpNoted() {
    MatchResultSettlement::PlayQuestion question;
    question.match = 7;
    question.bet = 2;
    question.puzzleCount = 5;
    question.time = 300;
    question.side.own.told = {70, 1};
    question.relay = "127.0.0.1:7790";
    ASSERT_TRUE(MatchResultSettlement::noteQuestion(*manager_, question));
    ASSERT_TRUE(MatchResultSettlement::notePlaying(*manager_, 2, profile()));
  }
  // A later save of the record (the next match's, the quit's), then the next start, which settles the match without
  // the relay's word: what it counts is what the question and the note hold, once.
  MatchResultSettlement::Told savedThenStartedAgain() {
    manager_->saveDataToFile();
    startAgain("ann");
    const MatchResultSettlement::Told told =
        MatchResultSettlement::settleAnswer(*manager_, "ann", 7, {}, Asking::NoWord, false);
    storage_test::settle();
    return told;
  }
};

// The give-up written before play stays where the note cannot take a later change (the result, a win here): the
// next start counts a loss, never less. A match that ends with nothing noted takes that give-up back, as it takes
// back a later note.
TEST_F(FullFolderNoteTest, TheGiveUpNotedBeforePlayStandsWhereALaterNoteCannotBeWritten) {
  PlayingNote note;
  note.open();
  ASSERT_TRUE(note.reserve(*manager_, 2, profile()));
  EXPECT_EQ(note.note(), Note::Nothing) << "nothing noted in play yet";
  std::optional<MatchResultSettlement::Noted> noted = MatchResultSettlement::notedFor("ann");
  ASSERT_TRUE(noted);
  EXPECT_EQ(noted->record.played, 1);
  EXPECT_EQ(noted->hintsAfter, 1u);
  {
    FullFolder full;
    EXPECT_TRUE(note.update(*manager_, 2, profile(), Note::Result, R::kWin));
  }
  EXPECT_TRUE(note.failed());
  EXPECT_EQ(note.written(), Note::GiveUp);
  noted = MatchResultSettlement::notedFor("ann");
  ASSERT_TRUE(noted);
  EXPECT_EQ(noted->record.win, 0);
  EXPECT_EQ(noted->hintsAfter, 1u);

  for (const Note inPlay : {Note::Result, Note::Nothing}) {
    SCOPED_TRACE(static_cast<int>(inPlay));
    PlayingNote again;
    again.open();
    ASSERT_TRUE(again.reserve(*manager_, 2, profile()));
    if (inPlay == Note::Result) {
      ASSERT_TRUE(again.update(*manager_, 2, profile(), Note::Result, R::kWin));
    }
    EXPECT_TRUE(again.update(*manager_, 2, profile(), Note::Nothing, 0));
    EXPECT_FALSE(again.failed());
    EXPECT_FALSE(MatchResultSettlement::notedFor("ann")) << "taken back";
  }
}

// The match's end written on a full folder (its give-up here): its note cannot be written, so its question stays (the
// relay's word still to judge it) and nothing of it is counted in the record in memory either, which a later save
// would write beside that question. The next start counts it once, from its question and its note.
TEST_F(FullFolderNoteTest, AnEndThatCannotBeWrittenIsCountedOnceAtTheNextStart) {
  giveUpNoted();
  {
    FullFolder full;
    MatchSettlement s = MatchResultSettlement::recordGiveUp(*manager_);
    MatchResultSettlement::settleHints(s, 2, profile()->hintPoint());
    MatchResultSettlement::commit(*manager_, s, profile());
    storage_test::settle();
  }
  EXPECT_EQ(manager_->mePlayed(), 0);
  ASSERT_TRUE(MatchResultSettlement::questionFor("ann"));
  const MatchResultSettlement::Told told = savedThenStartedAgain();
  EXPECT_EQ(told.counted, Counted::Left);
  EXPECT_EQ(manager_->mePlayed(), 1);
  EXPECT_EQ(playedInSaveFile("ann"), 1);
  EXPECT_EQ(hints(), 1u);
  EXPECT_FALSE(MatchResultSettlement::questionFor("ann"));
}

// The relay's word of a held match judged on a full folder: its judgement cannot be written in the question, so it is
// not counted (the question waits as it is), and the next start counts it once.
TEST_F(FullFolderNoteTest, AJudgementThatCannotBeWrittenWaitsAndIsCountedOnce) {
  giveUpNoted();
  MatchResultSettlement::holdPlaying(*manager_);
  manager_->disconnect();
  {
    FullFolder full;
    const MatchResultSettlement::Told told =
        MatchResultSettlement::settleAnswer(*manager_, "ann", 7, {}, Asking::NoWord, false);
    storage_test::settle();
    EXPECT_FALSE(told.end);
  }
  EXPECT_EQ(manager_->mePlayed(), 0);
  EXPECT_EQ(hints(), 3u);
  const MatchResultSettlement::Told told = savedThenStartedAgain();
  EXPECT_EQ(told.counted, Counted::Left);
  EXPECT_EQ(manager_->mePlayed(), 1);
  EXPECT_EQ(playedInSaveFile("ann"), 1);
  EXPECT_EQ(hints(), 1u);
  EXPECT_FALSE(MatchResultSettlement::questionFor("ann"));
}

}  // namespace
}  // namespace services_test
