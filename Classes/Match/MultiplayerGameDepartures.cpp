// How a match in play ends when a side goes: the app stopped, this side's link lost, the other's going told by the
// relay, and what each of those records and tells.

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
#include "os/foundation/RunLoop.h"
#include "os/media/Canvas.h"
#include "os/media/Image.h"
#include "os/media/Text.h"
#include "os/ui/UIDrawContext.h"

using namespace multiplayer_game;

bool MultiplayerGame::matchHandleAppStop() {
  // The match ended with its link, or was given up: its alert is up already, and nothing is left to give up.
  if (state_ == kStateLinkGone || state_ == kStateGaveUp) return true;
  if (dialogResult_) {
    // At a quit the link goes by this game's own doing, not the opponent's: nobody is told they left.
    if (!os::quitRequested()) showFriendLoseConnectMessage();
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
    if (ownStartOnRelayClock_ >= 0) reply->ownStart = ownStartOnRelayClock_;
    if (partnerStartOnRelayClock_ >= 0) reply->partnerStart = partnerStartOnRelayClock_;
    reply->ownToldStarts = startsTold_;
  }
  return match_rules::stayingDeparture(askingSide(), reply);
}

bool MultiplayerGame::endOnFacts(const match_rules::Departure& facts, const char* why) {
  match_rules::MatchEnd end = match_rules::departureEnd(facts, mePuzzles_);
  // Heard with the match's time run out on the relay's clock: the result counts, of the records each side took.
  if (facts.relay && !facts.gaveUp && match_rules::timeRanOut(*facts.relay, mePuzzles_)) {
    timeRanOut_ = true;
    os::log("Match: the relay heard the opponent at %.1f s, past the match's time; its going is no give-up",
            facts.relay->heardAt);
  }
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
      // Heard with the match's time run out: its going is no give-up, and the result is the records'.
      timeRanOut_ = timeRanOut_ || match_rules::wentPastTime(reply, mePuzzles_);
      const match_rules::Note note = end == AnsweredEnd::Nothing  ? match_rules::Note::Nothing
                                     : end == AnsweredEnd::GiveUp ? match_rules::Note::GiveUp
                                                                  : match_rules::Note::Result;
      os::log("Match: the relay heard this side at %.3f s and took %u of its records: %s",
              match_rules::ownHeardAsJudged(reply),
              status.mine.taken,
              note == match_rules::Note::Nothing   ? "nothing counts"
              : note == match_rules::Note::GiveUp ? "its give-up"
                                                   : "the result");
      // The relay this game runs answered that this side went: its game stopped answering (held, frozen), and the
      // relay in it counted that as its going. The player is told so, with the stake it cost.
      if (note == match_rules::Note::GiveUp && manager_->matchHost() == os::MatchRelayHost::Me) {
        recordPlayedAndLoseStake();
        state_ = kStateGaveUp;
        return showChargedGiveUp(currentBetHints_ > 0 ? "mp_host_game_stopped_hint" : "mp_host_game_stopped",
                                 currentBetHints_);
      }
      return recordOwnGoing(note, "mp_server_unreachable");
    }
    case Outcome::RelayEnded:
      // The relay went (and came back) while the match was in play: it ended for nobody, on both sides alike, as
      // each player is told (its link lost was neither side's doing).
      os::log("Match: the relay went while the match was in play; nothing counts");
      endWithoutResult();
      manager_->showLostConnectWithTitle("mp_no_result", "mp_end_relay_away");
      return;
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
  // The match is not lost to the player: it waits for the relay's word, and is decided once it comes.
  manager_->showLostConnectWithTitle("mp_connection_err_header", "mp_match_waits_for_server");
}

match_rules::FightState MultiplayerGame::fightState() const {
  match_rules::FightState fight;
  fight.me = meResult_;
  fight.peer = friendResult_;
  fight.meSolved = meGameSolved_;
  fight.peerSolved = friendGameSolved_;
  fight.meTimeOut = meEndTime_;
  fight.peerTimeOut = friendEndTime_;
  fight.peerEscaped = friendEscape_;
  return fight;
}

int32_t MultiplayerGame::resultAsTheTimeRunsOut() const { return match_rules::timeUpResult(fightState(), friendSeen_); }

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

void MultiplayerGame::cannotSave() {
  if (state_ != kStatePlaying || savingFailed_) return;
  savingFailed_ = true;
  // Nothing more goes out that could change what the opponent counts: the link is let go now, and the match held as
  // its note and question last stood (the give-up written before play, or a later note), for the relay's word of this
  // side's going, as a match held without the relay's answer is.
  os::log("Match: the match's note cannot be written; the match cannot go on, and ends as this side's going");
  pauseGameTimmer();
  closeWaitingWithReady(false);
  closeMessage();
  closeQuestion();
  puzzleReady(false);
  playingNote_.close();
  manager_->disconnect();
  {
    MatchManager::WritesAhead ahead(*manager_);
    MatchResultSettlement::holdPlaying(*manager_, std::nullopt, true);
  }
  manager_->askAboutHeldMatchOnceLinked();
  state_ = kStateLinkGone;
  manager_->showLostConnectWithTitle("menu_multiplayer", "mp_cannot_save");
}

void MultiplayerGame::aheadWriteFailed() {
  os::log("Match: a note of play handed to the writer could not be written; nothing sent after it went out");
  if (gaveUp_) return;
  if (!judged_) {
    cannotSave();
    return;
  }
  // Judged as the write was on its way: what this side still had to send (its final perhaps) never goes. The link is
  // let go so that the opponent hears the going now, not after waiting for those records; the question holds the match.
  if (!manager_->isConnect()) return;
  os::log("Match: the records that waited for the note will not go; the link is let go");
  manager_->disconnect();
  if (dialogResult_) dialogResult_->lostConnect();
}
