#pragma once
// The play scene of a two-player match: both players solve the same set of puzzles against one clock, each on a
// board of their own, while the screen shows the opponent's progress in a table of the set's puzzles and a
// miniature of the opponent's board.
//
// The scene settles the set with the opponent (draw numbers), waits for both sides to be ready, runs the clock,
// exchanges move counts, previews and ends with the opponent through the match manager's peer records, and shows
// the result dialog, which records the match. The rules themselves (the draw, the set, the checks of what the
// opponent sends, the start condition, the clock and the result) live in MatchRules, which tests drive without GL.
//
// Node tree: background z 0, board and puzzle z 1, button menu (tag 100) and the other screen elements above, the
// result dialog z 100, the message panel z 101 (tag 10001). The puzzle table is a view of the view layer over the
// GL view; a picture of it stands in its place while panels cover the screen.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Classes/Match/MatchManagerDelegate.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "Classes/Match/MatchRules.h"
#include "Classes/Match/MultiplayerMessageDialog.h"
#include "Classes/Match/MultiplayerResultHost.h"
#include "Classes/Match/PeerMessages.h"
#include "Classes/Puzzle/GameBase.h"
#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"
#include "os/services/match/MatchService.h"
#include "os/ui/UIAlertView.h"
#include "os/ui/UITableView.h"

class CCScene;
class CCSprite;
class CCNode;
class CCTexture2D;
class CCMenuItemImage;
class MatchManager;
class MultiplayerResultDialog;
class ShadowText;
class UIImage;
class WaitingView;

class MultiplayerGame : public GameBase,
                        public MatchManagerDelegate,
                        public UITableViewDataSource,
                        public UITableViewDelegate,
                        public UIAlertViewDelegate,
                        public MultiplayerResultHost,
                        public MultiplayerMessageDialogDelegate {
 public:
  // Match states.
  static constexpr int32_t kStateCreated = 0;
  static constexpr int32_t kStateOneReady = 2;
  static constexpr int32_t kStateTwoReady = 3;
  static constexpr int32_t kStatePlaying = 4;
  static constexpr int32_t kStateResult = 5;
  static constexpr int32_t kStateRematchOffered = 6;
  // The link went during play with no result for either side: the match is over, nothing counts, and only the
  // lost-connection alert is left (its OK leads to the lobby; a quit or a background records nothing either).
  static constexpr int32_t kStateLinkGone = 7;
  // Given up (also by leaving for the background during play).
  static constexpr int32_t kStateGaveUp = 8;

  // Node and view tags.
  static constexpr int64_t kButtonMenuTag = 100;
  static constexpr int64_t kExitItemTag = 101;
  static constexpr int64_t kOwnPhotoTag = 101;
  static constexpr int64_t kFriendPhotoTag = 102;
  static constexpr int64_t kResultDialogZ = 100;
  static constexpr int64_t kMessageZ = 101;
  static constexpr int64_t kMessageTag = 10001;
  static constexpr int64_t kWaitingViewTag = 10000;
  static constexpr int32_t kWaitSeconds = 60;
  // How long the relay is asked about an opponent that answers nothing, over a link that still lives.
  static constexpr double kAskInPlaySeconds = 5;
  // Alert tags.
  static constexpr int64_t kAlertGiveUp = 4201;
  static constexpr int64_t kAlertReset = 4202;

  // A new scene holding one new match scene.
  static CCScene* scene();
  static MultiplayerGame* node();

  bool init() override;
  void onEnter() override;
  void onEnterTransitionDidFinish() override;
  void onExit() override;

  // ---- Set-up
  virtual void sendLotPuzzles();
  virtual void genPuzzle();
  virtual void receiveLotPuzzles(const uint8_t* bytes, uint32_t length);
  virtual void loadPuzzle();

  // ---- Read-outs (the result dialog and the table)
  int32_t puzzleCountPerGame() override { return mePuzzles_.puzzleCount; }
  int32_t meSolvedPuzzleCount() override;
  int32_t friendSolvedPuzzleCount() override;
  int32_t meTime() const;
  int32_t friendTime() const;
  int32_t meMove() override;
  int32_t friendMove() override;
  bool isMeTimeOut() const { return meEndTime_; }
  bool isFriendTimeOut() const { return friendEndTime_; }
  bool friendEscape() const { return friendEscape_; }
  int32_t currentBetHints() override { return currentBetHints_; }
  CCTexture2D* meProfileTex() override { return meProfileTex_.get(); }
  CCTexture2D* friendProfileTex() override { return friendProfileTex_.get(); }
  int32_t checkFightResult() override;
  // The result the records make should the match's time run out now, as far as this side has them: what its question
  // holds before its final, so that a going past the time whose end it could not write counts it (as the other side
  // counts the records) where the relay heard it past the time.
  int32_t resultAsTheTimeRunsOut() const;
  // Both sides' play as this side knows it, for the rules that judge the result.
  match_rules::FightState fightState() const;

  // ---- Start
  virtual void checkGameReadyToStartGame();
  virtual void startGame();

  // ---- Clock
  virtual void startGameTimmer();
  virtual void pauseGameTimmer();
  virtual void resumeGameTimer();
  virtual void stopGameTimmer();
  void gameSchedule(float dt);

  // ---- GameBase hooks
  void updateMoveCount() override;
  void puzzleSolved() override;
  void puzzleReady(bool ready) override;

  // ---- Buttons
  virtual void exitButtonDidPress(os::Object* sender);
  virtual void resetButtonDidPress(os::Object* sender);
  void clickedButtonAtIndex(UIAlertView* alertView, int64_t buttonIndex) override;
  virtual void giveUp();
  // The give-up or reset question still open, if any; it goes when the match stops being played.
  UIAlertView* openQuestion() const;
  void closeQuestion();

  // ---- End
  virtual void showGameResult();
  virtual void closeGameResultWithReady(bool ready);
  virtual void endGame();
  void rematch() override;
  void newMatch() override;

  // ---- Waiting
  virtual void showWaitingWithTimeOut(int32_t seconds);
  virtual void closeWaitingWithReady(bool ready);
  virtual void waitingTimeOut(float dt);

  // ---- Messages
  virtual void showFriendRematchMessage();
  virtual void showFriendLoseConnectMessage();
  void showNotEnoughHints() override;
  virtual void closeMessage();
  void dialogDidClose(MultiplayerMessageDialog* dialog) override;

  // ---- Screen
  virtual void puzzleTableSwitchToSprite();
  virtual void puzzleTableSwitchToUIKit();
  virtual void puzzleTableHidden();
  void previewRender(const uint32_t* words, uint32_t count);

  // ---- Peer records
  void sendPuzzleMoveCount();
  void sendPreview();
  void sendGameReady();
  void sendPuzzleSolved();
  void sendGameSolved();
  void sendGameResult();
  void sendEndTime();
  void sendRematch();
  void sendEscape();
  void sendAlive();
  // Asks the relay, at this side's start, when it heard both sides start on its match clock; once more
  // (`again`) after kMaxStartLag where the other's start was not heard yet.
  void askRelayStart(bool again = false);
  // Both starts as the relay's answer in play says them.
  void takeRelayStarts(const os::MatchStatus& status);
  void receiveRelayStart(const uint8_t* bytes, uint32_t length);
  void receivePuzzleMoveCount(const uint8_t* bytes, uint32_t length);
  void receivePreview(const uint8_t* bytes, uint32_t length);
  void receiveGameReady(const uint8_t* bytes, uint32_t length);
  void receivePuzzleSolved(const uint8_t* bytes, uint32_t length);
  void receiveGameSolved(const uint8_t* bytes, uint32_t length);
  void receiveGameResult(const uint8_t* bytes, uint32_t length);
  void receiveEndTime(const uint8_t* bytes, uint32_t length);
  void receiveRematch(const uint8_t* bytes, uint32_t length);
  void receiveEscape(const uint8_t* bytes, uint32_t length);
  void receiveAlive(const uint8_t* bytes, uint32_t length);

  // ---- MatchManagerDelegate
  uint32_t implementedMatchOperations() const override;
  bool matchHandleAppStop() override;
  bool matchHandleLostConnect() override;
  void matchLostConnect() override;
  void matchReceiveFriendInfo() override {}
  void matchReceiveMaxBetHints() override;
  // The relay started the pair's next play: it begins now, with both starts on the relay's clock that moment.
  void matchRelayStart(double startSeconds) override;
  void matchReceiveGameDataWithPackageType(uint8_t type, const uint8_t* bytes, uint32_t length) override;

  // ---- Table
  int64_t numberOfRowsInSection(UITableView* tableView, int64_t section) override;
  UITableViewCell* cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
  double heightForRowAtIndexPath() const;

  // ---- State, for the tutorial subclass and tests
  int32_t state() const { return state_; }
  const MPPuzzles& mePuzzles() const { return mePuzzles_; }
  const MPGameResult& meResult() const { return meResult_; }
  const MPGameResult& friendResult() const { return friendResult_; }
  int32_t lotNumber() const { return lotNumber_; }
  bool meGameSolved() const { return meGameSolved_; }
  bool friendGameSolved() const { return friendGameSolved_; }
  // What the running match has noted for a game cut off in play (PlayingNote): a give-up or a result.
  bool giveUpNoted() const { return playingNote_.note() == match_rules::Note::GiveUp; }
  match_rules::Note notedEnd() const { return playingNote_.note(); }
  // The latest sign of life taken from the opponent in the running match.
  const match_rules::SignOfLife& friendTold() const { return friendTold_; }
  UITableView* puzzleTableView() const { return puzzleTableView_.get(); }
  CCMenuItemImage* exitButton() const { return exitButton_; }
  MultiplayerResultDialog* dialogResult() const { return dialogResult_; }
  WaitingView* waitingView() const { return waitingView_.get(); }
  MultiplayerMessageDialog* messageDialog() const;
  CCNode* puzzleTableSprite() const { return puzzleTableSprite_; }
  CCMenuItemImage* resetButton() const { return resetButton_; }
  CCSprite* timerBar() const { return timerBar_; }
  CCNode* profileNode() const { return profileNode_; }
  float remainingTime() const { return clock_.remaining(); }
  CCNode* previewNode() const { return previewNode_; }
  // The match manager the scene talks to (the shared one unless a test sets another before init).
  static void setMatchManagerForNewScenes(MatchManager* manager);
  // The generator of the draw and the set (a seeded one in tests; random_device otherwise).
  static void setRandomSeedForNewScenes(std::function<uint32_t()> seed);
  // What leaving for the lobby does (a new menu scene on the lobby; tests count instead).
  static void setLeaveToLobbyForNewScenes(std::function<void()> leave);

 protected:
  ~MultiplayerGame() override;
  MatchManager* manager() const { return manager_.get(); }

  // Construction steps, in init's order.
  virtual void initBackground();
  virtual void initBoard();
  virtual void initPreview();
  virtual void initButtons();
  virtual void initPreviewTable();

  int32_t state_ = kStateCreated;
  int32_t previewSize_ = 114;
  int32_t previewBlock_ = 19;
  CGRect rectProgress_{};
  int32_t lotNumber_ = 0;
  MPPuzzles mePuzzles_{};
  bool puzzleChanging_ = false;
  std::vector<uint32_t> previewData_;
  bool previewHeld_ = false;
  MPGameResult meResult_{};
  bool meEndTime_ = false;
  MPGameResult friendResult_{};
  bool friendEndTime_ = false;
  bool meGameSolved_ = false;
  bool friendGameSolved_ = false;
  bool friendEscape_ = false;
  CCSprite* timerBar_ = nullptr;
  CCMenuItemImage* exitButton_ = nullptr;
  CCMenuItemImage* resetButton_ = nullptr;
  int32_t currentBetHints_ = 0;
  int32_t iconNum_ = 0;
  std::vector<std::string> msgArray_;
  os::Ref<CCTexture2D> meProfileTex_;
  os::Ref<CCTexture2D> friendProfileTex_;
  os::Ref<CCTexture2D> profileHolderTex_;
  CCNode* previewNode_ = nullptr;
  CCSprite* timerProgress_ = nullptr;
  CCNode* profileNode_ = nullptr;
  os::Ref<UITableView> puzzleTableView_;
  CCNode* puzzleTableSprite_ = nullptr;
  MultiplayerResultDialog* dialogResult_ = nullptr;
  ShadowText* hintPerRoundLabel_ = nullptr;

 private:
  // Runs `task` after the delay unless the scene has left the stage meanwhile.
  void later(double seconds, std::function<void()> task);
  void leaveToLobby();
  void recordPlayedAndLoseStake();
  // This side's facts for the rule of a match's end (MatchRules): what it sent and took in the running match.
  match_rules::OwnPlay ownPlay() const;
  // This side's time in play as the relay can have heard it last: its match clock, or the time since its start on
  // the elapsed clock (as of the match clock's last tick) where that is later.
  float playedAsHeard() const;
  // How far ahead of this side's clock both sides read its going on the relay's clock (match_rules::pairStart).
  float relayLead() const;
  // The same with what it took of the opponent and how the relay numbers its records: what the relay's answer is
  // judged on (match_rules::answeredEnd), in play and, kept with the note, at the next start.
  match_rules::AskingSide askingSide() const;
  // Whether the opponent's going, as the relay may yet tell it, can count for this side: its own link gone, the
  // opponent may have gone first (the game that hosts the relay), which the relay answers once it is back.
  bool opponentsGoingCounts() const;
  // Notes what this side would record if it went now (match_rules::playingNote), before anything it sends next.
  // Answers false where it could not be written: nothing more may go out (cannotSave ends a match in play). The notes
  // of play are written ahead (MatchManager::WritesAhead): handed to the match files' writer, what is sent after them
  // waits until they are on disk, and one that fails is told later (aheadWriteFailed).
  bool noteAsDue();
  // Writes the match's give-up and its question before play (PlayingNote::reserve); answers false, the match ended
  // by cannotSave, where they cannot be written.
  bool reserveNote();
  // The match's note cannot be written: the match in play cannot go on. Nothing more is sent, the link is let go, and
  // the match is held as its note and question last stood (its give-up from before play at the least), for the
  // relay's word of this side's going; the player is told why.
  void cannotSave();
  // A note of play written ahead could not be written (what waited for it was not sent): as a note that failed at
  // once, the match cannot go on (cannotSave); where its end is already judged, the link is let go all the same, as
  // what waited will never go; a give-up lets it go itself.
  void aheadWriteFailed();
  // What the next start asks the relay of the match as it stands, with `note` (and its fight `result`) noted.
  MatchResultSettlement::PlayQuestion playQuestion(match_rules::Note note, int32_t result) const;
  // The relay gave no answer as this side's own link went: the match is held as noted (with nothing noted, its
  // question alone), the relay asked again once the link is back, before a new match or at the next start.
  void holdUnanswered();
  // With nothing noted, its own link gone: the question of the opponent's going, held (an end judged in play replaces
  // it, writeJudgedEnd), so that a game that ends before the relay answers, or gets no answer, asks it again.
  void holdOpponentsGoing();
  // A judged end (on the relay's word, or nothing to count): written first in the question, then the note, then the
  // question dropped (a give-up keeps its question: giveUp's commit drops it).
  void writeJudgedEnd(match_rules::AnsweredEnd end);
  // Takes the note as it is now as the note at the last exchange with the relay, once the relay has been heard since
  // it last changed: answers whether that changed (the question kept with the note is then to be written again).
  bool noteExchange();
  // Writes the opponent's records taken into the question kept with the note, where they could change what this
  // side's going counts (noteRecordsTaken: answers false where that write failed, and the match ended so); Soon: once
  // the records read with this one are read too.
  bool noteRecordsTaken();
  void noteRecordsTakenSoon();
  // Sends a sign of life when what it tells changes how a departure of this side ends (its clock past the escape
  // threshold, or the opponent's first solve taken), the note written first.
  void tellSignOfLife();
  // The staying side's facts of the opponent's going: its own records and the relay's word of what it saw (`word`,
  // come at `cameAt` on os::elapsedClock()).
  match_rules::Departure departureFacts(const os::MatchSideFacts* word, double cameAt) const;
  // Decides the end on those facts: answers whether a result or an escape counts.
  bool endOnFacts(const match_rules::Departure& facts, const char* why);
  // This side's own link went in play: it asks the relay what became of the match, its note held meanwhile.
  void endOnOwnLinkLost();
  // The relay's answer, judged as the next start judges it (match_rules::answeredEnd): what this side counts as the
  // staying side when the opponent went first, else what the opponent counts of it; nothing for a match the relay
  // does not know, and the note held for the next start when no answer came.
  void endOnRelayAnswer(const os::MatchStatus& status);
  // This side's own going is counted: `note` recorded, and the player told.
  void recordOwnGoing(match_rules::Note note, const char* messageId);
  // The match in play ends with no result for either side: kStateLinkGone, and what was noted in play is taken back.
  void endWithoutResult();
  // A give-up was charged to this side for a match it did not give up by the button (its link gone with the give-up
  // due, or a quit): the player is told so, and why (a text id).
  void showChargedGiveUp(const char* messageId = "mp_connection_err_body", int32_t hints = 0);
  void ask(UIAlertView* question);
  void showMessage(std::vector<std::string> texts, int32_t icon);
  void createMessage(float dt);
  void releaseThumbnails();
  void requestPhotos();
  // Takes the match's stake once the match manager has fixed it (the opponent's MaxBetHints heard): the scene
  // plays and settles that stake, shows it between the photos, and only then may its first match start.
  void fixStake();
  void showStake();
  void reloadRow(int32_t row);
  void scrollToRow(int32_t row, UITableViewScrollPosition position);
  void hideMatchElements();
  // Takes the opponent's end record into friendResult_ when it is a possible one (MatchRules' checkClaim); a
  // refused one is logged and changes nothing.
  bool applyFriendResult(const uint8_t* bytes, uint32_t length, match_rules::Claim claim, const char* what);
  // Now, on the one clock every claim is judged by: os::elapsedClock(), monotonic and counting the time this machine
  // slept, never the date (a date set forward or back mid-match would move every notice read after it).
  static double now();
  // Seconds since this side's match started.
  double matchElapsed() const;
  // How long before it was read a record may have come: the length of the last frame.
  static double readLate();
  // When the opponent's records came, for judging its claim (MatchRules' ClaimTiming).
  match_rules::ClaimTiming claimTiming() const;
  // The match was lost before it started here: it never starts, and the lost-connection alert leads to the lobby.
  void cancelStart(const char* why);
  // The opponent's set cannot be played (not a sound set, or not of this match's count): the match does not
  // start, the link is closed and the lost-connection alert leads to the lobby; nothing is recorded or staked.
  void refuseStart(const char* why);
  // One of the three start events: it moves the start condition on the first time only, and only while a start
  // is open (startEvents_ is the one place that says whether a match may start).
  void startEvent(match_rules::StartEvents::Event event);
  // A record that has no place at this point of the match: dropped, with one log line per type and match.
  void ignoreRecord(uint8_t type, const char* what, const char* why);
  CGRect tableFrame() const;
  UIImage* thumbnail(int32_t row);

  os::Ref<MatchManager> manager_;
  std::mt19937 generator_;
  std::function<void()> leaveToLobby_;
  match_rules::MatchClock clock_;
  int32_t equalDraws_ = 0;
  // Each started match has its own number; completions of an older one are dropped.
  uint64_t matchSerial_ = 0;
  std::shared_ptr<bool> onStage_ = std::make_shared<bool>(false);
  os::Ref<WaitingView> waitingView_;
  os::Ref<UIAlertView> question_;
  std::array<os::Ref<UIImage>, 5> previewImage_;
  MultiplayerMessageDialog* rematchMessage_ = nullptr;  // the rematch offer on show (a child)
  bool gaveUp_ = false;            // this side's Escape went, or is about to
  bool giveUpRecorded_ = false;    // its give-up is being recorded
  bool finalAnswered_ = false;     // the answer to this side's GameSolved came
  bool departed_ = false;          // the opponent went: the end is decided, not noted as this side's own going
  bool judged_ = false;            // the end is judged (showGameResult): the match is over, its result to show
  // A going judged with the match's time run out on the relay's clock (match_rules::timeRanOut): the result counts.
  bool timeRanOut_ = false;
  // The match's time has run out: this side's clock, its going judged so, or its clock as the relay reads it past
  // the set's time. The result is then the one the records make (match_rules::timeUpResult).
  bool matchTimeRanOut() const;
  // This side's clock reads the relay's, from the pair's start it gave (both starts known).
  bool onRelayClock() const { return startsTold_ && ownStartOnRelayClock_ > 0; }
  match_rules::SignOfLife friendTold_;  // the latest sign of life the opponent sent in this match
  match_rules::SignOfLife ownTold_;     // the latest this side sent
  // The time since this side's start on the elapsed clock at its match clock's last tick. The relay hears this side
  // on that clock, which runs ahead of the match clock by every frame the match clock did not count (its first one,
  // one after which the engine counts no time).
  double elapsedAtTick_ = 0;
  bool noteDue_ = false;  // the note holds the escape as due (this side heard by the relay past the threshold)
  // This side's records as the relay numbers them (MatchManager::recordsSent): its first PuzzleSolved, its final
  // record (GameSolved or EndTime), its Escape and its sign of life; 0: not sent.
  uint32_t firstSolveRecord_ = 0;
  uint32_t finalRecord_ = 0;
  uint32_t escapeRecord_ = 0;
  uint32_t signRecord_ = 0;
  // Both sides' starts on the relay's match clock as the relay itself gave them (its START, or the questions it heard;
  // seconds from MATCHED; negative: not said), and whether it told this side both: the relay's word, never the other
  // side's.
  double ownStartOnRelayClock_ = -1;
  double partnerStartOnRelayClock_ = -1;
  bool startsTold_ = false;
  // Where the relay starts the plays (MatchManager::relayStartsPlays): the start complete, READY said and the relay's
  // START awaited; and the moment its START gave (on its match clock), which startGame takes as both sides' starts
  // (negative: none).
  bool awaitingRelayStart_ = false;
  double startFromRelay_ = -1;
  void awaitRelayStart();
  // Its own link went: it asks the relay what became of the match, its note held until the answer.
  bool asking_ = false;
  // The question for the relay last kept with the note (MatchResultSettlement::noteQuestion).
  MatchResultSettlement::PlayQuestion lastQuestion_;
  bool questionNoted_ = false;
  // The note as it stood when this side last heard the relay after its latest change (kept with the question: what
  // counts without the relay's word), and when the note last changed (os::elapsedClock).
  MatchResultSettlement::PlayQuestion::LastExchange lastExchange_;
  double noteChangedAt_ = 0;
  bool stakeFixed_ = false;
  bool takenNoteDue_ = false;  // noteRecordsTaken is to run (noteRecordsTakenSoon)
  bool savingFailed_ = false;  // the match's note could not be written (cannotSave)
  double photoWidth_ = 0;
  PlayingNote playingNote_;
  // The opponent's progress by its notices in the running match, and whether surplus notices were logged.
  match_rules::PeerProgress friendSeen_;
  bool surplusNoticeLogged_ = false;
  match_rules::StartEvents startEvents_;
  uint32_t ignoredLogged_ = 0;  // a bit for each record type ignored and logged in this match
  double startedAt_ = 0;
  // When this side's readiness (GameReady, or its rematch request) last went out, and when the opponent's first
  // board came after it: the opponent's match starts between the two.
  double readySent_ = 0;
  std::optional<double> peerFirstBoard_;
};
