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
        os::log("Match: the relay heard this side's start at %.3f s of its match clock, the other's %s",
                ownStartOnRelayClock_,
                partnerStartOnRelayClock_ >= 0 ? os::format("at %.3f s", partnerStartOnRelayClock_).c_str()
                                               : "not yet");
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
  if (starts.mineMs != 0) ownStartOnRelayClock_ = starts.mineMs / 1000.0;
  if (starts.partnerMs != 0) partnerStartOnRelayClock_ = starts.partnerMs / 1000.0;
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
