#include "Classes/Match/MultiplayerGame.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/GameStateReport.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "Classes/Match/MultiplayerGameShared.h"
#include "Classes/Match/MultiplayerResultDialog.h"
#include "Classes/Puzzle/Block.h"
#include "Classes/Puzzle/Puzzle.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Storage/StorageController.h"
#include "Classes/Widgets/DeviceClass.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/SpriteManager.h"
#include "Classes/Widgets/WaitingView.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCLabelTTF.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/media/Canvas.h"
#include "os/media/Image.h"
#include "os/media/Text.h"
#include "os/ui/UIDrawContext.h"

using namespace multiplayer_game;

// ---- Play

void MultiplayerGame::updateMoveCount() {
  int32_t current = meResult_.puzzleCurrent;
  if (current < 0 || current >= kMaxMatchPuzzles) return;
  meResult_.moveCount[current] = static_cast<int32_t>(std::min<uint32_t>(moveCount_, match_rules::kMaxMoveCount));
  reloadRow(current);
  sendPuzzleMoveCount();
  sendPreview();
  if (resetButton_) resetButton_->setIsEnabled(moveCount_ != 0);
}

void MultiplayerGame::puzzleSolved() {
  if (state_ != kStatePlaying || meGameSolved_) return;
  if (AppGlobals* g = globals()) {
    if (Statistics* stats = g->statistics()) {
      stats->updateStatWithName("moves.count");
      stats->increaseValueForStat("multiplayer.puzzles.count", true);
    }
    if (g->config() && g->config()->getState(15) >= 1)
      StorageController::sharedStorageController()->loadStatisticsWithBlock(nullptr);
  }
  moveCount_ = 0;
  int32_t previous = meResult_.puzzleCurrent;
  meResult_.puzzleCurrent += 1;
  playSound("solved.wav");
  if (meResult_.puzzleCurrent >= mePuzzles_.puzzleCount) {
    meResult_.puzzleCurrent = mePuzzles_.puzzleCount;
    meGameSolved_ = true;
    stopGameTimmer();
    sendGameSolved();
    if (state_ != kStatePlaying) return;
    if (!friendEndTime_) {
      showWaitingWithTimeOut(kWaitSeconds);
    } else {
      showGameResult();
    }
  } else {
    reloadRow(previous);
    reloadRow(meResult_.puzzleCurrent);
    scrollToRow(meResult_.puzzleCurrent, UITableViewScrollPosition::Middle);
    sendPuzzleSolved();
    loadPuzzle();
    if (resetButton_) resetButton_->setIsEnabled(false);
  }
  logEvent("Multiplayer Game", "Puzzle Sovled");
}

void MultiplayerGame::puzzleReady(bool ready) {
  if (auto* menu = dynamic_cast<CCLayer*>(getChildByTag(kButtonMenuTag))) menu->setIsTouchEnabled(ready);
  if (puzzle_) puzzle_->setIsTouchEnabled(ready);
  if (puzzleTableView_) puzzleTableView_->setUserInteractionEnabled(ready);
}

// ---- Buttons

void MultiplayerGame::exitButtonDidPress(os::Object*) {
  playSound("click.wav");
  UIAlertView* alert = UIAlertView::alertWithTitle(
      localized("menu_multiplayer"), localized(currentBetHints_ >= 1 ? "mp_give_up_with_hint_desc" : "mp_give_up_desc"),
      this, {localized("dlg_yes"), localized("dlg_no")});
  alert->setTag(kAlertGiveUp);
  ask(alert);
}

void MultiplayerGame::resetButtonDidPress(os::Object*) {
  playSound("click.wav");
  UIAlertView* alert = UIAlertView::alertWithTitle(localized("menu_multiplayer"), localized("mp_reset_desc"), this,
                                                   {localized("dlg_yes"), localized("dlg_no")});
  alert->setTag(kAlertReset);
  ask(alert);
}

void MultiplayerGame::ask(UIAlertView* question) {
  closeQuestion();
  question_ = question;
  question->show();
}

UIAlertView* MultiplayerGame::openQuestion() const {
  return question_ && (question_->isVisible() || question_->isQueued()) ? question_.get() : nullptr;
}

void MultiplayerGame::closeQuestion() {
  // Once the board is locked (time out, set solved, result, leaving) neither answer means anything any more.
  if (question_) question_->dismiss();
  question_ = nullptr;
}

void MultiplayerGame::clickedButtonAtIndex(UIAlertView* alertView, int64_t buttonIndex) {
  if (buttonIndex != 0 || !alertView) return;
  if (alertView->tag() == kAlertGiveUp) {
    // A match whose link has gone is over: there is nothing left to give up.
    if (state_ != kStateLinkGone) giveUp();
  } else if (alertView->tag() == kAlertReset && state_ == kStatePlaying && puzzle_) {
    puzzle_->restartPuzzle();
    moveCount_ = 0;
    updateMoveCount();
    logEvent("Multiplayer Game", "Reset Puzzle");
  }
}

void MultiplayerGame::recordPlayedAndLoseStake() {
  if (giveUpRecorded_) return;
  giveUpRecorded_ = true;
  // Noted before the Escape goes: a game cut off right after counts its give-up as the opponent counts the escape.
  gaveUp_ = true;
  noteAsDue();
  playingNote_.close();
  // On the stored record, as a result is, and as one whole: a game that ends right after keeps both the played
  // match and the lost stake, or neither.
  MatchResultSettlement::giveUp(*manager_, currentBetHints_);
}

void MultiplayerGame::giveUp() {
  recordPlayedAndLoseStake();
  sendEscape();
  state_ = kStateGaveUp;
  stopGameTimmer();
  os::Ref<MatchManager> manager = manager_;
  later(0.5, [this, manager] {
    endGame();
    manager->disconnect();
    logEvent("Multiplayer Game", "Give Up");
  });
  later(0.55, [this] { leaveToLobby(); });
}

// ---- End

void MultiplayerGame::showGameResult() {
  // Until the dialog records it, the note holds what a game cut off now counts: the result once both sides judge it,
  // or the end the opponent may count still (a final record of this side perhaps not taken).
  if (state_ == kStatePlaying) {
    judged_ = true;
    if (departed_) {
      // Judged on the relay's word: the note holds the end, and nothing is left to ask the relay.
      writeJudgedEnd(friendEscape_ ? match_rules::AnsweredEnd::Escape : match_rules::AnsweredEnd::Result);
    } else {
      noteAsDue();
    }
  }
  playingNote_.close();
  stopGameTimmer();
  puzzleReady(false);
  closeQuestion();
  uint64_t serial = matchSerial_;
  std::weak_ptr<bool> stage = onStage_;
  os::Ref<MultiplayerGame> keep(this);
  manager_->loadStoredRecordWithBlock([this, keep, stage, serial](bool) {
    std::shared_ptr<bool> alive = stage.lock();
    // A completion for an earlier match, or for a scene that has left, changes nothing.
    if (!alive || !*alive || serial != matchSerial_ || dialogResult_) return;
    // Only a running match has a result: nothing ends one that has not started.
    if (state_ != kStatePlaying) return;
    state_ = kStateResult;
    closeWaitingWithReady(false);
    puzzleTableSwitchToSprite();
    MultiplayerResultDialog* dialog = MultiplayerResultDialog::dialogWithGame(this, manager_.get());
    if (!dialog) return;
    dialogResult_ = dialog;
    addChild(dialog, kResultDialogZ);
    // The opponent is already gone: no rematch to offer.
    if (!manager_->isConnect()) dialog->lostConnect();
    reportGameState("result");
  });
}

void MultiplayerGame::closeGameResultWithReady(bool ready) {
  if (dialogResult_) {
    dialogResult_->removeFromParentAndCleanup(true);
    dialogResult_ = nullptr;
  }
  if (ready) puzzleTableSwitchToUIKit();
}

void MultiplayerGame::endGame() {
  if (AppGlobals* g = globals()) {
    if (Statistics* stats = g->statistics()) stats->updateStatWithName("moves.count");
    if (g->config() && g->config()->getState(15) >= 1)
      StorageController::sharedStorageController()->loadStatisticsWithBlock(nullptr);
  }
  closeWaitingWithReady(false);
  stopGameTimmer();
  closeQuestion();
  if (puzzleTableView_) {
    puzzleTableView_->setDataSource(nullptr);
    puzzleTableView_->setTableDelegate(nullptr);
    puzzleTableView_->removeFromSuperview();
    puzzleTableView_ = nullptr;
  }
  releaseThumbnails();
}

void MultiplayerGame::hideMatchElements() {
  puzzleTableHidden();
  if (puzzle_) puzzle_->setVisible(false);
  if (previewNode_) {
    previewNode_->setVisible(false);
    previewNode_->removeAllChildrenWithCleanup(true);
  }
  if (profileNode_) profileNode_->setVisible(false);
  if (timerBar_) timerBar_->setVisible(false);
}

void MultiplayerGame::rematch() {
  meEndTime_ = friendEndTime_ = false;
  meGameSolved_ = friendGameSolved_ = false;
  moveCount_ = 0;
  closeGameResultWithReady(false);
  hideMatchElements();
  if (state_ == kStateRematchOffered) {
    // Accepting: this side's readiness is the one event the opponent's request left open.
    manager_->sendPlayerInfo();
    sendGameReady();
    startEvent(match_rules::StartEvents::OwnEntry);
  } else if (state_ == kStateResult) {
    startEvents_.open(match_rules::StartEvents::Opening::OwnRematch);
    state_ = startEvents_.state();
    showWaitingWithTimeOut(kWaitSeconds);
    sendRematch();
  }
  logEvent("Multiplayer Game", "Rematch");
}

void MultiplayerGame::newMatch() {
  int32_t count = manager_->puzzleCount();
  os::Ref<MatchManager> manager = manager_;
  leaveToLobby();
  manager->disconnect();
  manager->findMatchWithPuzzleCount(count);
  logEvent("Multiplayer Game", "Find New Match");
}

// ---- Records out

void MultiplayerGame::sendPuzzleMoveCount() {
  int32_t current = std::clamp(meResult_.puzzleCurrent, 0, 4);
  manager_->sendDataWithPackageType(kPackagePuzzleMoveCount,
                                    encodePuzzleMoveCount({current, meResult_.moveCount[current]}));
}

void MultiplayerGame::sendPreview() {
  std::vector<uint32_t> words;
  if (puzzle_) {
    CCArray* blocks = puzzle_->children();
    for (uint64_t i = 0; blocks && i < blocks->count() && words.size() < kMaxPreviewBlocks; ++i) {
      auto* block = dynamic_cast<::Block*>(static_cast<CCNode*>(blocks->objectAtIndex(i)));
      if (!block) continue;
      GridCell cell = block->gridPos();
      uint32_t word = (static_cast<uint32_t>(cell.y) << 4) | (static_cast<uint32_t>(cell.x) << 8) |
                      ((block->orient() ? 1u : 0u) << 3) | ((block->goal() ? 1u : 0u) << 2) |
                      (static_cast<uint32_t>(block->length()) & 3);
      words.push_back(word);
    }
  }
  manager_->sendDataWithPackageType(kPackagePreview, encodePreview(words));
}

void MultiplayerGame::sendGameReady() {
  readySent_ = now();
  peerFirstBoard_.reset();
  manager_->sendDataWithPackageType(kPackageGameReady, nullptr, 0);
}
void MultiplayerGame::sendPuzzleSolved() {
  manager_->sendDataWithPackageType(kPackagePuzzleSolved, nullptr, 0);
  if (firstSolveRecord_ == 0) firstSolveRecord_ = manager_->recordsSent();
}

void MultiplayerGame::sendEscape() {
  escapeRecord_ = manager_->recordsSent() + 1;
  manager_->sendDataWithPackageType(kPackageEscape, nullptr, 0);
}

void MultiplayerGame::sendAlive() {
  manager_->sendDataWithPackageType(kPackageAlive, encodeAlive({ownTold_.elapsed, ownTold_.solvesSeen}));
}

void MultiplayerGame::askRelayStart(bool again) {
  if (isTutorialMultiplayerGame() || manager_->matchId() == 0) return;
  // The relay hears this side's start on its own match clock as it takes this question, sent as the match starts, and
  // the other side's as it takes that side's. Both sides read the relay's word of when it heard the side that went
  // against that side's start as the relay heard it, so that neither a link's delays nor anything a side tells of
  // itself enters the reading.
  uint64_t serial = matchSerial_;
  std::weak_ptr<bool> stage = onStage_;
  os::Ref<MultiplayerGame> keep(this);
  manager_->askAboutMatch(
      [this, keep, stage, serial, again](const os::MatchStatus& status) {
        std::shared_ptr<bool> alive = stage.lock();
        if (!alive || !*alive || serial != matchSerial_ || state_ != kStatePlaying ||
            status.outcome != os::MatchStatus::Outcome::InPlay || !status.starts || !manager_->isConnect())
          return;
        takeRelayStarts(status);
        os::log("Match: the relay heard this side's start at %.3f s of its match clock, the other's %s", relayStart_,
                partnerRelayStart_ >= 0 ? os::format("at %.3f s", partnerRelayStart_).c_str() : "not yet");
        if (startsTold_ || again) return;
        // The other side starts at most kMaxStartLag after this one, honestly: asked once more after that.
        os::dispatchMainAfter(match_rules::kMaxStartLag + 1, [this, keep, stage, serial] {
          std::shared_ptr<bool> still = stage.lock();
          if (still && *still && serial == matchSerial_ && state_ == kStatePlaying && !startsTold_) askRelayStart(true);
        });
      },
      kAskInPlaySeconds);
}

void MultiplayerGame::takeRelayStarts(const os::MatchStatus& status) {
  // A relay of the last release says no starts: each side reads the relay's word on its own clock.
  if (status.outcome != os::MatchStatus::Outcome::InPlay || !status.starts) return;
  const os::MatchStarts& starts = *status.starts;
  if (starts.mineMs != 0) relayStart_ = starts.mineMs / 1000.0;
  if (starts.partnerMs != 0) partnerRelayStart_ = starts.partnerMs / 1000.0;
  startsTold_ = starts.mineTold && starts.mineMs != 0 && starts.partnerMs != 0;
}

void MultiplayerGame::receiveRelayStart(const uint8_t* bytes, uint32_t length) {
  // A start the other side tells of itself (a game of the last round sends one) counts for nothing: the starts that
  // count are the relay's word.
  (void)readRelayStart(bytes, length);
}

void MultiplayerGame::sendGameSolved() {
  // What the opponent records turns on this record: the note first, with the number the relay gives it (after this
  // side's record of its player).
  finalRecord_ = manager_->recordsSent() + 2;
  if (!noteAsDue()) return;
  manager_->sendPlayerInfo();
  manager_->sendDataWithPackageType(kPackageGameSolved, encodeGameResult(meResult_));
}

void MultiplayerGame::sendGameResult() {
  if (!noteAsDue()) return;
  manager_->sendPlayerInfo();
  manager_->sendDataWithPackageType(kPackageGameResult, encodeGameResult(meResult_));
}

void MultiplayerGame::sendEndTime() {
  finalRecord_ = manager_->recordsSent() + 2;
  if (!noteAsDue()) return;
  manager_->sendPlayerInfo();
  manager_->sendDataWithPackageType(kPackageEndTime, encodeGameResult(meResult_));
}

void MultiplayerGame::sendRematch() {
  manager_->sendPlayerInfo();
  genPuzzle();
  readySent_ = now();
  peerFirstBoard_.reset();
  manager_->sendDataWithPackageType(kPackageRematch, encodePuzzles(mePuzzles_));
}

// ---- Records in

uint32_t MultiplayerGame::implementedMatchOperations() const {
  return kMatchHandleAppStop | kMatchHandleLostConnect | kMatchLostConnect | kMatchReceiveFriendInfo |
         kMatchReceiveMaxBetHints | kMatchReceiveGameData;
}

void MultiplayerGame::matchReceiveGameDataWithPackageType(uint8_t type, const uint8_t* bytes, uint32_t length) {
  noteRecordsTakenSoon();
  switch (type) {
    case kPackageLotPuzzles: return receiveLotPuzzles(bytes, length);
    case kPackagePuzzleMoveCount: return receivePuzzleMoveCount(bytes, length);
    case kPackagePreview: return receivePreview(bytes, length);
    case kPackageGameReady: return receiveGameReady(bytes, length);
    case kPackagePuzzleSolved: return receivePuzzleSolved(bytes, length);
    case kPackageGameSolved: return receiveGameSolved(bytes, length);
    case kPackageGameResult: return receiveGameResult(bytes, length);
    case kPackageEndTime: return receiveEndTime(bytes, length);
    case kPackageRematch: return receiveRematch(bytes, length);
    case kPackageEscape: return receiveEscape(bytes, length);
    case kPackageAlive: return receiveAlive(bytes, length);
    case kPackageRelayStart: return receiveRelayStart(bytes, length);
    default: return;
  }
}

void MultiplayerGame::receivePuzzleMoveCount(const uint8_t* bytes, uint32_t length) {
  std::optional<MPPuzzleMoveCount> count = readPuzzleMoveCount(bytes, length);
  // Only the puzzle the opponent is on changes; anything else is not its progress.
  if (!count || state_ != kStatePlaying || !match_rules::takeMoveNotice(friendSeen_, *count, mePuzzles_)) return;
  int32_t old = friendResult_.puzzleCurrent;
  friendResult_.puzzleCurrent = count->index;
  friendResult_.moveCount[count->index] = count->moves;
  reloadRow(old);
  if (old != count->index) reloadRow(count->index);
}

void MultiplayerGame::receivePreview(const uint8_t* bytes, uint32_t length) {
  std::optional<std::vector<uint32_t>> words = readPreview(bytes, length);
  if (!words) return;
  // The opponent sends its first board as its match starts.
  if (!peerFirstBoard_) peerFirstBoard_ = now();
  if (puzzleChanging_) {
    if (!previewHeld_) {
      previewData_ = *words;
      previewHeld_ = true;
    }
    return;
  }
  previewRender(words->data(), static_cast<uint32_t>(words->size()));
}

void MultiplayerGame::receiveGameReady(const uint8_t*, uint32_t) {
  // One start event before the first match; the answer to this side's rematch request after a result.
  startEvent(match_rules::StartEvents::PeerReady);
}

void MultiplayerGame::receivePuzzleSolved(const uint8_t*, uint32_t) {
  // One notice for each puzzle before the last counts; the rest cost nothing but one log line a match.
  double cameAt = matchElapsed() - readLate();
  if (state_ != kStatePlaying || !match_rules::takeSolvedNotice(friendSeen_, mePuzzles_, cameAt)) {
    if (!surplusNoticeLogged_) {
      surplusNoticeLogged_ = true;
      os::log("Match PuzzleSolved dropped: more than the set's puzzles (this match logs it once)");
    }
    return;
  }
  tellSignOfLife();
  if (!previewNode_ || state_ != kStatePlaying) return;
  puzzleChanging_ = true;
  float half = previewSize_ / 2.0f;
  CGPoint at = previewNode_->position();
  CCLabelTTF* label = CCLabelTTF::labelWithString(localized("mp_solved"), kFont, pad() ? 28 : 14);
  if (label) {
    label->setAnchorPoint(CGPointMake(0.5, 0.5));
    label->setPosition(CGPointMake(at.x + half, at.y + half));
    addChild(label, 4);
    label->runAction(CCSequence::actions({CCMoveBy::actionWithDuration(0.3f, CGPointMake(0, half)),
                                          CCFadeOut::actionWithDuration(0.2f),
                                          CCCallBlockN::actionWithBlock([](CCNode* node) {
                                            node->removeFromParentAndCleanup(true);
                                          })}));
  }
  CCArray* blocks = previewNode_->children();
  for (uint64_t i = 0; blocks && i < blocks->count(); ++i)
    static_cast<CCNode*>(blocks->objectAtIndex(i))->runAction(CCFadeOut::actionWithDuration(0.2f));
  CGSize win = CCDirector::sharedDirector()->winSize();
  CGPoint home = byDevice(CGPointMake(598, 844), CGPointMake(248, 559), CGPointMake(194, 400), CGPointMake(194, 357));
  previewNode_->stopAllActions();
  previewNode_->setPosition(home);
  previewNode_->runAction(CCSequence::actions(
      {CCDelayTime::actionWithDuration(0.5f), CCMoveBy::actionWithDuration(0.3f, CGPointMake(-previewSize_, 0)),
       CCCallBlock::actionWithBlock([this, win, home, half] {
         previewNode_->setPosition(CGPointMake(win.width + half, home.y));
         previewNode_->removeAllChildrenWithCleanup(true);
         if (previewHeld_) previewRender(previewData_.data(), static_cast<uint32_t>(previewData_.size()));
       }),
       CCMoveTo::actionWithDuration(0.3f, home), CCCallBlock::actionWithBlock([this] {
         puzzleChanging_ = false;
         previewHeld_ = false;
         previewData_.clear();
       })}));
}

bool MultiplayerGame::applyFriendResult(const uint8_t* bytes, uint32_t length, match_rules::Claim claim,
                                        const char* what) {
  std::optional<MPGameResult> result = readGameResult(bytes, length);
  if (!result) {
    os::log("Match %s refused: not a valid result", what);
    return false;
  }
  match_rules::ClaimTiming timing = claimTiming();
  if (auto why = match_rules::checkClaim(claim, *result, mePuzzles_, friendSeen_, catalog(), timing)) {
    os::log("Match %s refused after %.2f s (%.2f s since ready, first board at %.2f s): %.2f s used: %s", what,
            timing.elapsed, timing.sinceReady, timing.peerStart.value_or(0), match_rules::timeUsed(*result, mePuzzles_),
            why->c_str());
    return false;
  }
  friendResult_ = *result;
  friendSeen_.solved = result->puzzleCurrent;
  os::log("Match %s taken after %.2f s: %.2f s used", what, timing.elapsed,
          match_rules::timeUsed(*result, mePuzzles_));
  return true;
}

double MultiplayerGame::now() { return os::elapsedClock().now(); }

double MultiplayerGame::readLate() {
  CCDirector* director = CCDirector::sharedDirector();
  return director ? std::max(0.0f, director->deltaTime()) : 0.0;
}

double MultiplayerGame::matchElapsed() const { return now() - startedAt_; }

match_rules::ClaimTiming MultiplayerGame::claimTiming() const {
  match_rules::ClaimTiming timing;
  double at = now();
  timing.elapsed = at - startedAt_;
  timing.sinceReady = std::max(at - readySent_, timing.elapsed);
  if (peerFirstBoard_) timing.peerStart = *peerFirstBoard_ - startedAt_;
  timing.linkResend = manager_->linkResendSeconds();
  if (meGameSolved_) timing.ownFinish = match_rules::timeUsed(meResult_, mePuzzles_);
  return timing;
}

void MultiplayerGame::receiveGameSolved(const uint8_t* bytes, uint32_t length) {
  if (state_ != kStatePlaying) return ignoreRecord(kPackageGameSolved, "GameSolved", "no match is running");
  if (!applyFriendResult(bytes, length, match_rules::Claim::GameSolved, "GameSolved")) return;
  friendGameSolved_ = true;
  if (!meEndTime_) sendGameResult();
  if (state_ != kStatePlaying) return;
  showGameResult();
}

void MultiplayerGame::receiveGameResult(const uint8_t* bytes, uint32_t length) {
  // A GameResult only ever answers this side's GameSolved: the opponent sends it on receiving that.
  if (state_ != kStatePlaying || !meGameSolved_)
    return ignoreRecord(kPackageGameResult, "GameResult", "it answers no GameSolved of this side");
  if (!applyFriendResult(bytes, length, match_rules::Claim::GameResult, "GameResult")) return;
  // The opponent took this side's GameSolved: both judge the one pair of ends.
  finalAnswered_ = true;
  showGameResult();
}

void MultiplayerGame::receiveEndTime(const uint8_t* bytes, uint32_t length) {
  if (state_ != kStatePlaying) return ignoreRecord(kPackageEndTime, "EndTime", "no match is running");
  if (!applyFriendResult(bytes, length, match_rules::Claim::EndTime, "EndTime")) return;
  friendEndTime_ = true;
  if (meEndTime_ || meGameSolved_) {
    closeWaitingWithReady(false);
    showGameResult();
  }
  // This side plays on.
  tellSignOfLife();
}

void MultiplayerGame::receiveRematch(const uint8_t* bytes, uint32_t length) {
  // A request after a result, or the opponent's request crossing this side's own; nothing else starts a match.
  using match_rules::StartEvents;
  bool crossing = state_ == kStateTwoReady && startEvents_.isOpen() &&
                  startEvents_.opening() == StartEvents::Opening::OwnRematch;
  bool offered = state_ == kStateResult && !startEvents_.isOpen();
  if (!crossing && !offered)
    return ignoreRecord(kPackageRematch, "Rematch", "it follows no result of this side");
  std::optional<MPPuzzles> set = readPuzzles(bytes, length);
  // The rematch is played in the group of the match.
  std::optional<std::string> why = set ? match_rules::checkPuzzles(*set, manager_->puzzleCount(), catalog(), false)
                                       : std::optional<std::string>("not a valid set");
  if (why) {
    os::log("Match rematch refused: %s", why->c_str());
    return;
  }
  if (crossing) {
    // Both asked at once: the side that adopted the set before adopts again.
    if (lotNumber_ == 0) mePuzzles_ = *set;
    releaseThumbnails();
    startEvent(StartEvents::PeerReady);
    return;
  }
  mePuzzles_ = *set;
  releaseThumbnails();
  PlayerProfile* profile = globals() ? globals()->currentProfile() : nullptr;
  int64_t held = profile ? profile->hintPoint() : 0;
  if (currentBetHints_ <= held) {
    startEvents_.open(StartEvents::Opening::PeerRematch);
    state_ = kStateRematchOffered;
    showFriendRematchMessage();
  }
}

void MultiplayerGame::receiveEscape(const uint8_t*, uint32_t) { friendEscape_ = true; }

void MultiplayerGame::receiveAlive(const uint8_t* bytes, uint32_t length) {
  std::optional<MPAlive> alive = readAlive(bytes, length);
  if (!alive || state_ != kStatePlaying) return;
  friendTold_ = match_rules::laterSign(friendTold_, {alive->elapsed, alive->solvesSeen});
}

void MultiplayerGame::matchReceiveMaxBetHints() {
  // The first fixes the stake (MatchManager) and lets the match start; a later one changes nothing here.
  fixStake();
  if (dialogResult_) dialogResult_->updateBetHintsNextRound();
}

bool MultiplayerGame::matchHandleAppStop() {
  // The match ended with its link, or was given up: its alert is up already, and nothing is left to give up.
  if (state_ == kStateLinkGone || state_ == kStateGaveUp) return true;
  if (dialogResult_) {
    showFriendLoseConnectMessage();
    dialogResult_->lostConnect();
    return false;
  }
  // Its own link went and the relay is being asked: the note stays as it is for the next start.
  if (state_ == kStatePlaying && asking_ && !manager_->isConnect()) return true;
  // Its end is judged, its result on its way to the screen: the match is over, nothing is left to give up. The note
  // holds the result, which the dialog records once it shows (or the next start, should the game end first).
  if (state_ == kStatePlaying && judged_) return true;
  if (state_ == kStatePlaying && (meGameSolved_ || meEndTime_)) {
    // This side's play is over, its end sent: nothing is left to give up. It leaves, and records what its note
    // holds, as the opponent counts a departure now.
    asking_ = false;
    match_rules::Note note = playingNote_.note();
    pauseGameTimmer();
    closeWaitingWithReady(false);
    closeMessage();
    manager_->disconnect();
    recordOwnGoing(note, "mp_connection_err_body");
    return true;
  }
  if (state_ == kStatePlaying) {
    // Leaving a running match gives it up: noted, then the opponent hears it before the link closes, and the player
    // is told what was counted.
    recordPlayedAndLoseStake();
    sendEscape();
    state_ = kStateGaveUp;
    closeWaitingWithReady(false);
    stopGameTimmer();
    manager_->disconnect();
    // The player left: told so, with the stake it cost.
    showChargedGiveUp(currentBetHints_ > 0 ? "mp_left_lose_hint_desc" : "mp_left_lose_desc", currentBetHints_);
    return true;
  }
  cancelStart("the application left for the background");
  closeWaitingWithReady(false);
  stopGameTimmer();
  return false;
}

bool MultiplayerGame::matchHandleLostConnect() {
  switch (state_) {
    case kStateResult:
    case kStateRematchOffered:
      if (!friendEscape_) showFriendLoseConnectMessage();
      if (dialogResult_) dialogResult_->lostConnect();
      return true;
    case kStateTwoReady:
      cancelStart("the opponent left");
      closeWaitingWithReady(false);
      return false;
    case kStatePlaying:
      // Its end is judged, its result on its way to the screen (which then offers no rematch): the match is over.
      if (judged_) return true;
      if (manager_->lastLoss() == MatchManager::Loss::OwnLinkLost) {
        endOnOwnLinkLost();
        return true;
      }
      return endOnFacts(departureFacts(manager_->lastDeparture().known ? &manager_->lastDeparture().partner : nullptr,
                                       manager_->lastDepartureCameAt()),
                        "the opponent went");
    default:
      cancelStart("the opponent left");
      stopGameTimmer();
      closeWaitingWithReady(false);
      closeMessage();
      return false;
  }
}

match_rules::Departure MultiplayerGame::departureFacts(const os::MatchSideFacts* word, double cameAt) const {
  std::optional<match_rules::RelayReply> reply;
  if (word) {
    // When the relay last heard the opponent, on this side's clock (the lag of the opponent's start is taken by
    // the rule).
    reply.emplace();
    reply->partnerWent = true;
    reply->partnerHeardAt = cameAt - startedAt_ - readLate() - word->heardMs / 1000.0;
    reply->partnerAcknowledged = word->acknowledged;
    reply->partnerHeardOnRelay = MatchResultSettlement::heardOnRelay(*word);
    // Both starts as the relay told this side in play.
    if (relayStart_ >= 0) reply->ownStart = relayStart_;
    if (partnerRelayStart_ >= 0) reply->partnerStart = partnerRelayStart_;
    reply->ownToldStarts = startsTold_;
  }
  return match_rules::stayingDeparture(askingSide(), reply);
}

bool MultiplayerGame::endOnFacts(const match_rules::Departure& facts, const char* why) {
  match_rules::MatchEnd end = match_rules::departureEnd(facts, mePuzzles_);
  os::log("Match: %s (its sign of life: %.1f s played, %d solved seen; the relay heard it at %s %.1f s, %s): %s", why,
          facts.told.elapsed, facts.told.solvesSeen, facts.relay ? "about" : "no word,",
          facts.relay ? facts.relay->heardAt : 0.0,
          !facts.relay                ? "-"
          : facts.relay->finalHanded  ? "this side's final handed"
          : facts.relay->solveHanded  ? "a solve of this side handed"
                                      : "no solve of this side handed",
          end == match_rules::MatchEnd::Result   ? "the result counts"
          : end == match_rules::MatchEnd::Escape ? "an escape"
                                                 : "nothing counts");
  if (end == match_rules::MatchEnd::Nothing) {
    closeWaitingWithReady(false);
    pauseGameTimmer();
    closeMessage();
    endWithoutResult();
    return false;
  }
  // The judged end is written before anything is shown: a game killed right after counts it at its next start.
  departed_ = true;
  friendEscape_ = friendEscape_ || end == match_rules::MatchEnd::Escape;
  if (state_ == kStatePlaying) {
    judged_ = true;
    writeJudgedEnd(end == match_rules::MatchEnd::Escape ? match_rules::AnsweredEnd::Escape
                                                         : match_rules::AnsweredEnd::Result);
  }
  closeWaitingWithReady(false);
  if (end == match_rules::MatchEnd::Escape) showFriendLoseConnectMessage();
  showGameResult();
  return true;
}

void MultiplayerGame::endOnOwnLinkLost() {
  if (!noteRecordsTaken()) return;  // the records taken before the link went, said taken
  pauseGameTimmer();
  closeWaitingWithReady(false);
  closeMessage();
  closeQuestion();
  puzzleReady(false);
  // Nothing noted: nothing the relay can say makes this side's going count (it heard it no later than now); it asks
  // only where the opponent may have gone first in a way that counts (with the relay it hosts).
  const bool nothingNoted = playingNote_.note() == match_rules::Note::Nothing;
  if ((nothingNoted && !opponentsGoingCounts()) || isTutorialMultiplayerGame()) {
    endWithoutResult();
    manager_->showLostConnectWithTitle("mp_connection_err_header", "mp_server_unreachable");
    return;
  }
  // The relay saw what became of the match; until it says, the note stays as a game killed now would count it.
  static const char* const kNoted[] = {"nothing", "its give-up", "its result"};
  os::log("Match: this side's link went; it asks the relay what became of the match (its note: %s)",
          kNoted[static_cast<int>(playingNote_.note())]);
  // Nothing noted: the question of the opponent's going is kept first, for a game that ends before the answer.
  if (nothingNoted) holdOpponentsGoing();
  asking_ = true;
  showWaitingWithTimeOut(0);
  if (waitingView_) waitingView_->setMessage(localized("mp_connection_err_header"));
  uint64_t serial = matchSerial_;
  std::weak_ptr<bool> stage = onStage_;
  os::Ref<MultiplayerGame> keep(this);
  manager_->askAboutMatch([this, keep, stage, serial](const os::MatchStatus& status) {
    std::shared_ptr<bool> alive = stage.lock();
    if (!alive || !*alive || serial != matchSerial_ || !asking_) return;
    asking_ = false;
    endOnRelayAnswer(status);
  });
}

void MultiplayerGame::endOnRelayAnswer(const os::MatchStatus& status) {
  using Outcome = os::MatchStatus::Outcome;
  using match_rules::AnsweredEnd;
  closeWaitingWithReady(false);
  switch (status.outcome) {
    case Outcome::PartnerWent:
    case Outcome::PartnerStayed: {
      // One judgement of the relay's word, as the next start makes it (MatchResultSettlement::askQuestion).
      const match_rules::RelayReply reply = MatchResultSettlement::readReply(status, now() - startedAt_ - readLate());
      if (reply.partnerWent) {
        // The opponent went first: this side stayed, and judges its going as the relay saw it (answeredEnd's
        // judgement of a departure, which endOnFacts applies and tells).
        if (endOnFacts(match_rules::stayingDeparture(askingSide(), reply), "the opponent went first")) return;
        manager_->showLostConnect();
        return;
      }
      const AnsweredEnd end = match_rules::answeredEnd(askingSide(), reply, mePuzzles_);
      const match_rules::Note note = end == AnsweredEnd::Nothing  ? match_rules::Note::Nothing
                                     : end == AnsweredEnd::GiveUp ? match_rules::Note::GiveUp
                                                                  : match_rules::Note::Result;
      os::log("Match: the relay heard this side at %.3f s and took %u of its records: %s",
              match_rules::ownHeardAsJudged(reply),
              status.mine.taken,
              note == match_rules::Note::Nothing   ? "nothing counts"
              : note == match_rules::Note::GiveUp ? "its give-up"
                                                   : "the result");
      return recordOwnGoing(note, "mp_server_unreachable");
    }
    case Outcome::RelayEnded:
      // The relay went (and came back) while the match was in play: it ended for nobody, on both sides alike.
      os::log("Match: the relay went while the match was in play; nothing counts");
      return recordOwnGoing(match_rules::Note::Nothing, "mp_server_unreachable");
    case Outcome::Unknown:
    case Outcome::Forgotten: {
      // It does not know the match (no word about it: whatever answered on its address did not make it, or lost its
      // record), or made it and keeps its facts no longer: the note as noted counts, with this side's play as it
      // last stood (the latest the relay can have heard it, and taken what it sent), as far as it cannot favour this
      // side; as at a start (MatchResultSettlement::judgeAnswer).
      match_rules::Note note =
          match_rules::unconfirmedNote(playingNote_.note(), playingNote_.result(), ownPlay(), mePuzzles_);
      // The relay the other side hosted, gone with this side's link: its give-up for that going counts nothing.
      if (manager_->matchHost() == os::MatchRelayHost::Partner && note == match_rules::Note::GiveUp)
        note = match_rules::Note::Nothing;
      os::log("Match: the relay %s the match; its note (%s; at the last exchange with the relay: %s) "
              "counts as far as it cannot favour this side",
              status.outcome == Outcome::Unknown ? "does not know" : "no longer keeps",
              playingNote_.note() == match_rules::Note::GiveUp ? "its give-up" : "its result",
              lastExchange_.note == match_rules::Note::Nothing   ? "nothing"
              : lastExchange_.note == match_rules::Note::GiveUp ? "its give-up"
                                                                 : "its result");
      return recordOwnGoing(note, "mp_server_unreachable");
    }
    case Outcome::InPlay:
    case Outcome::NoAnswer:
      break;
  }
  // No word: the note stays as it is (nothing noted: the question alone, for the opponent's going), and the relay is
  // asked again once the link is back (or at the next start).
  os::log("Match: the relay did not answer; the note is held until it does%s",
          playingNote_.noted() ? "" : " (nothing noted: the opponent's going may count)");
  holdUnanswered();
  manager_->showLostConnectWithTitle("mp_connection_err_header", "mp_server_unreachable");
}

void MultiplayerGame::recordOwnGoing(match_rules::Note note, const char* messageId) {
  if (note == match_rules::Note::Nothing) {
    endWithoutResult();
    manager_->showLostConnectWithTitle("mp_connection_err_header", messageId);
    return;
  }
  if (note == match_rules::Note::GiveUp) {
    recordPlayedAndLoseStake();
    state_ = kStateGaveUp;
    showChargedGiveUp(messageId);
    return;
  }
  departed_ = true;
  playingNote_.update(*manager_, currentBetHints_, globals() ? globals()->currentProfile() : nullptr,
                      match_rules::Note::Result, checkFightResult());
  showGameResult();
}

void MultiplayerGame::showChargedGiveUp(const char* messageId, int32_t hints) {
  closeQuestion();
  puzzleReady(false);
  // The give-up is the player's loss: the alert of the lost link says so in its title.
  manager_->showLostConnectWithTitle("mp_lose", messageId, hints);
}

void MultiplayerGame::endWithoutResult() {
  state_ = kStateLinkGone;
  writeJudgedEnd(match_rules::AnsweredEnd::Nothing);
  playingNote_.close();
  closeQuestion();
}

void MultiplayerGame::writeJudgedEnd(match_rules::AnsweredEnd end) {
  using match_rules::AnsweredEnd;
  // Written once: the question once dropped is not kept again.
  if (!playingNote_.isOpen() || (questionNoted_ && lastQuestion_.judged == end)) return;
  const int32_t result = end == AnsweredEnd::Escape ? match_rules::kResultWinByEscape : checkFightResult();
  // The judgement first, in the question the next start asks (it counts it without asking), then the note, then the
  // question goes: a game killed between any two counts the judged end, never the note as it stood in play.
  if (questionNoted_ && !isTutorialMultiplayerGame()) {
    lastQuestion_ = lastQuestion_.judgedAs(end, result);
    MatchResultSettlement::noteQuestion(*manager_, lastQuestion_);
  }
  if (end == AnsweredEnd::Nothing) {
    // The note given back, then its question dropped (withdrawPlaying).
    playingNote_.update(*manager_, currentBetHints_, nullptr, match_rules::Note::Nothing, 0);
    if (questionNoted_) MatchResultSettlement::noteQuestion(*manager_, std::nullopt);
    return;
  }
  playingNote_.update(*manager_, currentBetHints_, globals() ? globals()->currentProfile() : nullptr,
                      end == AnsweredEnd::GiveUp ? match_rules::Note::GiveUp : match_rules::Note::Result, result);
  if (end != AnsweredEnd::GiveUp) MatchResultSettlement::noteQuestion(*manager_, std::nullopt);
}

void MultiplayerGame::matchLostConnect() {
  endGame();
  leaveToLobby();
}
