#include "Classes/Match/MatchManager.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <string_view>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/AppGlobalsServices.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/TextFormat.h"
#include "Classes/Match/GameServiceClient.h"
#include "Classes/Match/MatchManagerDelegate.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "Classes/Match/MatchScreens.h"
#include "Classes/Storage/StorageController.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/MenuNavigator.h"
#include "engine/CCDirector.h"
#include "os/app/App.h"
#include "os/foundation/Clock.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UserDefaults.h"
#include "os/media/Image.h"
#include "os/services/gameservice/GameService.h"
#include "os/services/relay/MatchServer.h"

namespace {

std::mutex instanceMutex;
MatchManager* instance = nullptr;
// The relay this game hosts (--host-match-server), on a thread of its own for the whole process.
std::unique_ptr<os::MatchServer> hostedServer;

// How long the quit waits for a match record to reach the player's save file.
constexpr double kQuitWaitSeconds = 2;

// Puzzles per match from a group: its low four bits, always a count a set can hold.
int32_t puzzleCountOfGroup(uint32_t group) { return std::clamp(static_cast<int32_t>(group & 15), 1, 5); }

MatchManagerServices applicationServices(std::unique_ptr<os::MatchService>& ownService,
                                         std::unique_ptr<MatchScreens>& ownScreens) {
  const os::AppOptions& options = os::App::shared().options();
  os::EnetMatchService::Options link;
  std::string host = "127.0.0.1";
  uint16_t port = os::kDefaultMatchServerPort;
  if (!options.hostMatchServer.empty() && !hostedServer) {
    os::MatchServerOptions serverOptions;
    os::parseHostPort(options.hostMatchServer, "127.0.0.1", true, serverOptions.address, serverOptions.port);
    // Its word of its matches outlives the game: it keeps its record in the game's data folder.
    serverOptions.recordFolder = os::documentsDirectory();
    auto server = std::make_unique<os::MatchServer>(serverOptions);
    std::string error;
    // Its record read on its own thread, never on the frame that asked for it.
    if (server->startOnThread(&error)) {
      port = server->port();
      host = serverOptions.address == "0.0.0.0" ? "127.0.0.1" : serverOptions.address;
      hostedServer = std::move(server);
    } else {
      os::log("Hosting the match server failed: %s", error.c_str());
    }
  }
  if (!options.matchServer.empty()) os::parseHostPort(options.matchServer, "127.0.0.1", false, host, port);
  // The relay this game hosts knows this game's link as its host's by a token this game gives it here and says in
  // its HELLO, from whatever address it reaches the relay: its player's going in play is the relay's own.
  if (hostedServer) {
    std::random_device random;
    uint64_t token = 0;
    while (token == 0) token = (uint64_t{random()} << 32) ^ random();
    hostedServer->setHostToken(token);
    link.hostToken = token;
  }
  link.host = host;
  link.port = port;
  auto service = std::make_unique<os::EnetMatchService>(link);
  service->startServicing();
  ownService = std::move(service);
  ownScreens = std::make_unique<ViewMatchScreens>();

  MatchManagerServices services;
  services.relay = host + ":" + std::to_string(port);
  if (options.matchAskSeconds > 0) services.askSeconds = options.matchAskSeconds;
  services.hostsRelay = hostedServer != nullptr;
  services.matchService = ownService.get();
  services.screens = ownScreens.get();
  services.dispatchAfter = [](double seconds, std::function<void()> task) {
    os::dispatchMainAfter(seconds, std::move(task));
  };
  services.gameServiceAvailable = [] { return GameServiceClient::sharedClient()->isAvailable(); };
  services.identity = [](const std::string& id) {
    // The name and photo the game service knows for the player (checked there as they are read).
    os::MatchIdentity identity{id, id, {}};
    os::GameService& gameService = os::GameService::shared();
    if (gameService.playerId() != id) return identity;
    identity.name = gameService.displayName();
    std::vector<uint8_t> photo;
    if (!gameService.photoPath().empty() && os::readFile(gameService.photoPath(), photo) &&
        os::GameService::isAcceptablePhoto(photo))
      identity.photo = std::move(photo);
    return identity;
  };
  services.loadStoredRecord = [](const std::optional<std::string>& id, std::function<void(bool ok)> done) {
    StorageController::sharedStorageController()->loadMultiplayerWithLocalPlayerId(id, std::move(done));
  };
  services.cloudGate = [](bool show) {
    AppGlobals* globals = AppGlobals::sharedAppGlobals();
    return StorageController::sharedStorageController()->isCloudSupportedAndShowMessage(
        show, globals->getLocalizeString("str_menu_multiplayer_mode"), globals->getLocalizeString("mp_icloud_needed"));
  };
  return services;
}

}  // namespace

MatchManager* MatchManager::sharedManager() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  if (!instance) {
    std::unique_ptr<os::MatchService> service;
    std::unique_ptr<MatchScreens> screens;
    MatchManagerServices services = applicationServices(service, screens);
    instance = new MatchManager(std::move(services));
    instance->ownService_ = std::move(service);
    instance->ownScreens_ = std::move(screens);
    StorageController::setMultiplayerRecord(instance);
    // --invite: pending from the start, so the main menu goes on to the lobby, which sends it.
    const std::string& invite = os::App::shared().options().invite;
    if (!invite.empty()) instance->playersToInvite_ = {invite};
  }
  return instance;
}

void MatchManager::purgeSharedManager() {
  MatchManager* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    old = instance;
    instance = nullptr;
  }
  if (old) old->release();
}

MatchManager* MatchManager::managerWithServices(MatchManagerServices services) {
  return new MatchManager(std::move(services));
}

MatchManager::MatchManager(MatchManagerServices services) : services_(std::move(services)) {
  expA_ = 1025.6540120717939;
  expB_ = 0.09303374113107256;
  meMaxBetHints_ = static_cast<int32_t>(os::UserDefaults::standardUserDefaults()->integerForKey(kMaxBetHintsKey));
  loadDataFromFile();
  if (services_.matchService) services_.matchService->setDelegate(this);
  listenToWrites(this, true);
}

MatchManager::~MatchManager() {
  listenToWrites(this, false);
  if (StorageController::multiplayerRecord() == this) StorageController::setMultiplayerRecord(nullptr);
  if (services_.matchService && services_.matchService->delegate() == this)
    services_.matchService->setDelegate(nullptr);
}

void MatchManager::dispatch(double seconds, std::function<void()> task) {
  // Kept until the task has run, or is dropped unrun (a queue cleared): the handle goes with the task either way.
  auto run = [keep = os::Ref<MatchManager>(this), task = std::move(task)] { task(); };
  if (services_.dispatchAfter) {
    services_.dispatchAfter(seconds, std::move(run));
  } else {
    os::dispatchMainAfter(seconds, std::move(run));
  }
}

void MatchManager::setIdleTimerDisabled(bool disabled) {
  if (services_.screens) services_.screens->setIdleTimerDisabled(disabled);
}

void MatchManager::dismissPresented() {
  if (!services_.screens) return;
  services_.screens->dismissMatchmaking();
  services_.screens->dismissInvitation();
  shownInvitation_.reset();
}

bool MatchManager::tutorialMode() const { return AppGlobals::sharedAppGlobals()->IsTutorialMultiplayerMode(); }

// ---- Delegate and records

void MatchManager::setDelegate(MatchManagerDelegate* delegate) {
  if (delegate == delegate_) return;
  delegate_ = delegate;
  if (!delegate_ || bufferData_.empty()) return;
  std::vector<uint8_t> held;
  held.swap(bufferData_);
  receiveRecords(held.data(), held.size(), true);
}

void MatchManager::bufferRecord(const uint8_t* record, size_t size) {
  if (bufferData_.size() + size > kMaxBufferedBytes) {
    os::log("Match records: the hold is full (%zu bytes); a record of type %u dropped", bufferData_.size(), record[0]);
    return;
  }
  bufferData_.insert(bufferData_.end(), record, record + size);
}

void MatchManager::receiveData(const uint8_t* bytes, size_t size) { receiveRecords(bytes, size, false); }

void MatchManager::receiveRecords(const uint8_t* bytes, size_t size, bool held) {
  if (!bytes || size == 0) return;
  forEachPeerRecord(bytes, size, [this, held](uint8_t type, const uint8_t* payload, uint32_t length,
                                              const uint8_t* record, size_t recordSize) {
    using D = MatchManagerDelegate;
    // The player record and the bet are taken as they come; a held one only tells the delegate that came later.
    if (type == kPackagePlayerInfo) {
      if (!held) friendPlayerInfo_ = *readPlayerInfo(payload, length);
      if (delegate_ && delegate_->implements(D::kMatchReceiveFriendInfo)) return delegate_->matchReceiveFriendInfo();
    } else if (type == kPackageMaxBetHints) {
      if (!held) takeFriendMaxBetHints(*readMaxBetHints(payload, length));
      if (delegate_ && delegate_->implements(D::kMatchReceiveMaxBetHints))
        return delegate_->matchReceiveMaxBetHints();
    } else if (delegate_ && delegate_->implements(D::kMatchReceiveGameData)) {
      return delegate_->matchReceiveGameDataWithPackageType(type, payload, length);
    }
    bufferRecord(record, recordSize);
  });
}

void MatchManager::sendDataWithPackageType(uint8_t type, const uint8_t* bytes, uint32_t length) {
  std::vector<uint8_t> record = framePeerRecord(type, bytes, length);
  if (tutorialMode()) {
    // The tutorial plays against its own records.
    dispatch(0.5, [this, record] { receiveData(record.data(), record.size()); });
    return;
  }
  sendData(record);
}

void MatchManager::sendData(const std::vector<uint8_t>& data) {
  if (!isConnect() || !services_.matchService || data.empty()) return;
  if (mustWaitForWrites()) {
    // After the notes handed before it are on disk (MatchManagerWrites.cpp), in order; numbered now, as it goes in
    // this order or not at all.
    waitingSends_.push_back({matchFileWriter().lastHanded(), data});
    ++recordsSent_;
    return;
  }
  if (!services_.matchService->send(data.data(), data.size())) {
    os::log("Error send data: %s", "the match is gone");
    return;
  }
  // The relay numbers what it takes of this side the same way.
  ++recordsSent_;
}

void MatchManager::sendNow(const std::vector<uint8_t>& record) {
  if (!isConnect() || !services_.matchService || !services_.matchService->send(record.data(), record.size()))
    os::log("Error send data: %s", "the match is gone");
}

void MatchManager::sendPlayerInfo() {
  MPPlayerInfo info = mePlayerInfo_;
  if (tutorialMode()) info.expRaw = kTutorialExpRaw;
  MPPlayerInfo::Bytes bytes = info.encode();
  sendDataWithPackageType(kPackagePlayerInfo, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void MatchManager::sendMaxBetHints() {
  // The opponent fixes the stake on the first it hears: this side keeps to that one too.
  if (!sentMaxBetHints_) sentMaxBetHints_ = meMaxBetHints();
  sendDataWithPackageType(kPackageMaxBetHints, encodeInt32(*sentMaxBetHints_));
}

void MatchManager::forgetBets() {
  friendMaxBetHints_ = 0;
  sentMaxBetHints_.reset();
  matchBetHints_.reset();
  repeatedBetLogged_ = false;
}

void MatchManager::takeFriendMaxBetHints(int32_t bet) {
  friendMaxBetHints_ = bet;
  if (!matchBetHints_) {
    matchBetHints_ = std::min(sentMaxBetHints_.value_or(meMaxBetHints()), bet);
    os::log("Match stake: %d hints", *matchBetHints_);
  } else if (!repeatedBetLogged_) {
    repeatedBetLogged_ = true;
    os::log("Match MaxBetHints again: the stake stays %d hints (this match logs it once)", *matchBetHints_);
  }
}

// ---- Matchmaking

void MatchManager::findMatchWithPuzzleCount(int32_t count) {
  puzzleCount_ = std::clamp(count, 1, 5);
  // A match that waits for the relay's word is settled first: the stored record and the bet then hold it.
  if (settleWaitingMatchFirst([this, count] { findMatchWithPuzzleCount(count); })) return;
  int32_t bet = meMaxBetHints();
  loadDataFromStorageWithShowMessage(false);
  if (tutorialMode()) {
    forgetBets();
    connected();
    return;
  }
  if (services_.gameServiceAvailable && !services_.gameServiceAvailable()) return;
  disconnect();
  dismissPresented();
  if (!services_.matchService) return;
  uint32_t group = static_cast<uint32_t>(puzzleCount_) | (bet < 1 ? 0u : 16u);
  unreachableShown_ = false;
  if (services_.screens) services_.screens->showMatchmaking([this] {
      if (services_.matchService) services_.matchService->cancel();
    });
  services_.matchService->find(group);
  setIdleTimerDisabled(true);
}

void MatchManager::requestMatchWithPlayers(const std::vector<std::string>& playerIds) {
  if (playerIds.empty()) return;
  dispatch(0.2, [this, playerIds] {
    playersToInvite_ = playerIds;
    disconnect();
    dismissPresented();
    switchToMatchMenu();
  });
}

void MatchManager::switchToMatchMenu() {
  AppGlobals::sharedAppGlobals()->setBackFromMatchMenu(1);
  if (services_.switchToMatchMenu) return services_.switchToMatchMenu();
  defaultSwitchToMatchMenu();
}

void MatchManager::defaultSwitchToMatchMenu() {
  MenuNavigator* menus = MenuNavigator::shared();
  std::optional<int64_t> page = menus ? menus->runningPage() : std::nullopt;
  if (!page) {
    menu_art::replaceWithMenuScene(kMatchMenu);  // the lobby calls matchInvite once it shows
    return;
  }
  if (*page == kMatchMenu) {
    matchInvite();
    return;
  }
  menus->switchRunningTo(kMatchMenu, {{kMainMenu, 1}, {AppGlobals::sharedAppGlobals()->backFromMatchMenu(), 1},
                                      {kMatchMenu, -1}});
}

void MatchManager::matchInvite() {
  if (!services_.matchService) return;
  if ((acceptedInvite_ || !playersToInvite_.empty()) && settleWaitingMatchFirst([this] { matchInvite(); })) return;
  if (acceptedInvite_) {
    Invitation invitation = *acceptedInvite_;
    acceptedInvite_.reset();
    puzzleCount_ = puzzleCountOfGroup(invitation.group);
    dispatch(0.2, [this, invitation] {
      unreachableShown_ = false;
      if (services_.screens) services_.screens->showMatchmaking([this] { services_.matchService->cancel(); });
      services_.matchService->accept(invitation.inviter.id);
    });
    setIdleTimerDisabled(true);
  } else if (!playersToInvite_.empty()) {
    std::string player = playersToInvite_.front();
    playersToInvite_.clear();
    // One player at a time; five puzzles and the bet bit, as the lobby's matchmaking asks.
    puzzleCount_ = 5;
    uint32_t group = 5u | (meMaxBetHints() < 1 ? 0u : 16u);
    dispatch(0.2, [this, player, group] {
      unreachableShown_ = false;
      if (services_.screens) services_.screens->showMatchmaking([this] { services_.matchService->cancel(); });
      services_.matchService->invite(player, group);
    });
    setIdleTimerDisabled(true);
  }
}

void MatchManager::matchServiceFound(const os::MatchPeer& peer, uint32_t group) {
  if (services_.screens) services_.screens->dismissMatchmaking();
  if (shownInvitation_) {
    // An invitation still up would cover the match about to start.
    os::MatchPeer inviter = shownInvitation_->inviter;
    if (services_.screens) services_.screens->dismissInvitation();
    shownInvitation_.reset();
    declineAsBusy(inviter);
  }
  friendPlayerInfo_ = MPPlayerInfo{};
  forgetBets();
  bufferData_.clear();
  ++matchGeneration_;
  inMatch_ = true;
  matchGroup_ = group;
  lastLoss_ = Loss::None;
  lastDeparture_ = os::MatchDeparture{};
  recordsSent_ = 0;
  recordsTaken_ = 0;
  // Nothing of an earlier match goes out in this one.
  waitingSends_.clear();
  matchId_ = peer.match;
  matchRelay_ = peer.relay;
  relayStartsPlays_ = peer.relayStarts;
  matchHost_ = peer.host;
  matchedAt_ = os::elapsedClock().now();
  puzzleCount_ = puzzleCountOfGroup(group);
  if (matchStarted_) return;
  os::log("Ready to start match!");
  os::log("Looking up %lu players...", 1ul);
  friendPlayer_ = peer;
  matchStarted_ = true;
  connected();
}

void MatchManager::connected() {
  sendPlayerInfo();
  sendMaxBetHints();
  if (delegate_ && delegate_->implements(MatchManagerDelegate::kMatchConnected)) delegate_->matchConnected();
}

void MatchManager::matchServiceData(const uint8_t* bytes, size_t size) {
  if (!isConnect()) return;
  uint64_t generation = matchGeneration_;
  std::vector<uint8_t> copy(bytes, bytes + size);
  dispatch(0, [this, generation, copy] {
    // Records count only for the match they came in.
    if (generation == matchGeneration_ && isConnect()) {
      ++recordsTaken_;
      receiveData(copy.data(), copy.size());
      relayDataTakenAt_ = os::elapsedClock().now();
    }
  });
}

void MatchManager::lost(Loss loss, const char* line) {
  if (!isConnect()) return;
  os::log("%s", line);
  if (!matchStarted_) return;
  matchStarted_ = false;
  lastLoss_ = loss;
  uint64_t generation = matchGeneration_;
  dispatch(0, [this, generation] { lostConnect(generation); });
}

void MatchManager::matchServicePeerLeft() { lost(Loss::PeerLeft, "Player disconnected!"); }

void MatchManager::matchServicePartnerLeft(const os::MatchDeparture& departure) {
  // The word is of this match only.
  if (isConnect() && (departure.match == 0 || departure.match == matchId_)) {
    lastDeparture_ = departure;
    lastDepartureCameAt_ = os::elapsedClock().now();
  }
  matchServicePeerLeft();
}

namespace {

// What the last run's match counted, told at this start: the title and text ids of the lost-connection alert, and
// the hints it cost where the text tells them.
void tellLastEnd(const std::string& titleId, const std::string& messageId, int32_t hints = 0) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  std::string message = globals->getLocalizeString(messageId);
  if (hints > 0) message = formatText(message, {int64_t{hints}});
  AppGlobals::services()->showAlert(globals->getLocalizeString(titleId), message, globals->getLocalizeString("dlg_ok"));
}

// Why a match settled counting nothing counts nothing, in the words of the text id told under mp_no_result.
const char* nothingCountedText(MatchResultSettlement::Why why) {
  using Why = MatchResultSettlement::Why;
  switch (why) {
    case Why::RelayAway: return "mp_end_relay_away";
    case Why::RelayWord: return "mp_end_ended_early";
    case Why::NoWord: return "mp_end_no_word_too_early";
    case Why::HostsRelayGone: return "mp_end_host_relay_gone";
    case Why::Saved: break;
  }
  return "mp_end_too_early";
}

// The text of a loss counted for leaving a match: with the hints at stake lost, or none staked.
const char* leftMatchText(int32_t stake) { return stake > 0 ? "mp_left_lose_hint_desc" : "mp_left_lose_desc"; }

}  // namespace

void MatchManager::tellSettledEnd(const MatchResultSettlement::Told& told, bool linkWent) {
  using Counted = MatchResultSettlement::Counted;
  using Why = MatchResultSettlement::Why;
  using End = match_rules::AnsweredEnd;
  if (told.waits) {
    // A start's ask had no answer: the match waits for the relay's word, and is decided once it comes.
    tellLastEnd("mp_connection_err_header", "mp_match_waits_for_server");
    return;
  }
  if (told.counted == Counted::Nothing) {
    // No match settled: nothing to tell. One settled counting nothing is told so, and why: the relay stopped
    // answering while it was in play; it ended too early for either side; without the relay's word, as it stood; the
    // relay the other side hosted went with this side's link. One judged before the game closed may have been either
    // of the first two.
    if (told.end) tellLastEnd("mp_no_result", nothingCountedText(told.why));
    return;
  }
  const char* title = told.counted == Counted::Win ? "mp_win" : told.counted == Counted::Draw ? "mp_draw" : "mp_lose";
  const int32_t hints = static_cast<int32_t>(std::min<int64_t>(told.hints < 0 ? -told.hints : told.hints, 1 << 30));
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  // A give-up on the relay's word: its own link lost (held), or the game gone past the share with its link there to
  // the end. A start cannot tell a game closed from one killed or crashed, so that is told in words true of each.
  const char* gaveUp = linkWent ? "mp_end_link_lost_late" : "mp_end_game_closed_late";
  const char* why = told.why == Why::Saved    ? "mp_end_saved"
                    : told.why == Why::NoWord ? "mp_end_no_word"
                    : told.end == End::Escape ? "mp_end_opponent_left"
                    : told.end == End::GiveUp ? gaveUp
                                              : "mp_end_decided";
  std::string message = globals->getLocalizeString(why);
  // What it moved of the hints: won, lost, or (a draw) none lost.
  const char* moved = told.counted == Counted::Draw ? "mp_end_draw_kept"
                      : told.hints > 0              ? "mp_end_hints_won"
                      : told.hints < 0              ? "mp_end_hints_lost"
                                                    : nullptr;
  if (moved) message += "\n" + formatText(globals->getLocalizeString(moved), {int64_t{hints}});
  AppGlobals::services()->showAlert(globals->getLocalizeString(title), message, globals->getLocalizeString("dlg_ok"));
}

void MatchManager::askAboutMatchCutOff(MatchResultSettlement::Asking asking) {
  using Asking = MatchResultSettlement::Asking;
  if (askingAboutCutOff_ || !localPlayerId_) return;
  // A start asks the player's question, whatever it is; an ask in the run only that of a match that waits.
  const std::optional<MatchResultSettlement::PlayQuestion> asked =
      asking == Asking::AtStart ? MatchResultSettlement::questionFor(*localPlayerId_)
                                : MatchResultSettlement::waitingQuestion(*this);
  if (!asked) return;
  // A run makes one start's ask for a player; its later asks leave the count of starts as it is.
  if (asking == Asking::AtStart) {
    if (std::find(askedAtStart_.begin(), askedAtStart_.end(), *localPlayerId_) != askedAtStart_.end()) {
      asking = Asking::InRun;
    } else {
      askedAtStart_.push_back(*localPlayerId_);
    }
  }
  askingAboutCutOff_ = true;
  os::Ref<MatchManager> keep(this);
  // The match asked about: what a loss counted for leaving it cost, and whether this side's own link had gone (then
  // the connection was lost, and the player did not leave).
  const bool linkWent = asked->held;
  MatchResultSettlement::askQuestion(
      *this,
      [keep, linkWent, asking](const MatchResultSettlement::Told& told) {
        // What the match counted, now that the relay has told (or without its word), and why.
        tellSettledEnd(told, linkWent);
        keep->askEnded(asking);
      },
      asking);
}

void MatchManager::askAboutMatch(uint64_t match, std::function<void(const os::MatchStatus&)> done,
                                 double withinSeconds) {
  os::MatchStatus unknown;
  unknown.outcome = os::MatchStatus::Outcome::Unknown;
  if (!services_.matchService || match == 0) {
    dispatch(0, [done = std::move(done), unknown] { done(unknown); });
    return;
  }
  os::Ref<MatchManager> keep(this);
  services_.matchService->askMatch(
      match, [keep, done = std::move(done)](const os::MatchStatus& status) { done(status); },
      std::min(withinSeconds, services_.askSeconds));
}

void MatchManager::matchServiceLinkLost() { lost(Loss::OwnLinkLost, "Match failed with error: the link is lost"); }

void MatchManager::lostConnect(uint64_t generation) {
  if (generation != matchGeneration_ || !inMatch_) return;
  // The match is over: the link to it is closed, not only forgotten. Its link is gone: nothing waits for the disk.
  letWaitingSendsGo(false);
  inMatch_ = false;
  if (services_.matchService) services_.matchService->leave();
  if (delegate_ && delegate_->implements(MatchManagerDelegate::kMatchHandleLostConnect) &&
      delegate_->matchHandleLostConnect())
    return;
  showLostConnect();
}

void MatchManager::matchServiceCancelled() {
  if (services_.screens) services_.screens->dismissMatchmaking();
  setIdleTimerDisabled(false);
}

void MatchManager::matchServiceUnreachable() {
  unreachableShown_ = true;
  if (services_.screens) services_.screens->showMatchmakingUnreachable();
}

void MatchManager::matchServiceFailed(const std::string& reason) {
  os::log("Error finding match: %s", reason.c_str());
  setIdleTimerDisabled(false);
  if (!services_.screens) return;
  if (unreachableShown_) {
    // The panel says why for a moment before it goes.
    dispatch(2.0, [this] {
      if (!isConnect() && services_.screens) services_.screens->dismissMatchmaking();
    });
  } else {
    services_.screens->dismissMatchmaking();
  }
}

void MatchManager::matchServiceRefused(os::MatchRefusal refusal) {
  // Told in the player's words from the reason alone: the relay's own text is never shown.
  const bool tooMany = refusal == os::MatchRefusal::TooManyMatches;
  os::log("Error finding match: the relay refused the search: %s",
          tooMany ? "too many matches from this machine" : "no room for another match");
  setIdleTimerDisabled(false);
  if (services_.screens) services_.screens->dismissMatchmaking();
  showAlert("str_menu_multiplayer_mode", tooMany ? "mp_too_many_matches" : "mp_server_busy", nullptr);
}

void MatchManager::disconnect() {
  letWaitingSendsGo(true);
  matchStarted_ = false;
  if (inMatch_ && services_.matchService) services_.matchService->leave();
  inMatch_ = false;
  bufferData_.clear();
  setIdleTimerDisabled(false);
}

void MatchManager::appStop() {
  if (!delegate_ || delegate_->isTutorialMultiplayerGame()) return;
  if (delegate_->implements(MatchManagerDelegate::kMatchHandleAppStop) && !delegate_->matchHandleAppStop()) {
    disconnect();
    // A quit lets the link go by the game's own doing: no connection was lost, and the alert would say otherwise.
    if (os::quitRequested()) {
      os::log("Match: the game quits, and lets its link to the match go");
      return;
    }
    showLostConnect();
  }
}

void MatchManager::showLostConnect() { showLostConnectWithTitle("mp_connection_err_header"); }

namespace {

// The titles of the lost-connection alert that tell what the match counted, and the texts it is told with.
bool tellsACount(std::string_view titleId) {
  return titleId == "mp_lose" || titleId == "mp_win" || titleId == "mp_draw";
}
bool isLostConnectText(std::string_view messageId) {
  return messageId == "mp_connection_err_body" || messageId == "mp_server_unreachable" ||
         messageId == leftMatchText(0) || messageId == leftMatchText(1) || messageId == "mp_host_game_stopped" ||
         messageId == "mp_host_game_stopped_hint";
}

}  // namespace

void MatchManager::showLostConnectWithTitle(const char* titleId, const char* messageId, int32_t hints) {
  // The manager stays until the player has answered.
  os::Ref<MatchManager> keep(this);
  const uint64_t told = ++endsTold_;
  if (tellsACount(titleId)) unseenEnd_ = ToldEnd{titleId, messageId, hints};
  showAlert(
      titleId, messageId,
      [keep, told] {
        // Only the latest alert of a count is the one the player has yet to see.
        if (told == keep->endsTold_) keep->unseenEnd_.reset();
        keep->lostConnected();
      },
      hints);
}

void MatchManager::keepUnseenEnd() {
  if (!unseenEnd_ || !localPlayerId_) return;
  os::UserDefaults* defaults = os::UserDefaults::standardUserDefaults();
  defaults->setObject(os::Value::dictionary({{"player", os::Value(*localPlayerId_)},
                                             {"title", os::Value(unseenEnd_->titleId)},
                                             {"message", os::Value(unseenEnd_->messageId)},
                                             {"hints", os::Value(int64_t{unseenEnd_->hints})}}),
                      kUnseenEndKey);
  if (!defaults->synchronize()) os::log("MatchManager: what the last match counted cannot be kept for the next start");
}

void MatchManager::tellUnseenEnd() {
  os::UserDefaults* defaults = os::UserDefaults::standardUserDefaults();
  const os::Value kept = defaults->objectForKey(kUnseenEndKey);
  if (kept.isNull() || !localPlayerId_) return;
  // Text under a key of the kept dictionary ("" for anything else).
  auto text = [&kept](std::string_view key) { return kept[key].string(); };
  const std::string player = text("player"), title = text("title"), message = text("message");
  if (!os::GameService::isValidPlayerId(player) || !tellsACount(title) || !isLostConnectText(message)) {
    os::log("MatchManager: the kept end of the last match is not one the game tells; it is dropped");
    defaults->removeObjectForKey(kUnseenEndKey);
    return;
  }
  // Another player's: it waits for them.
  if (player != *localPlayerId_) return;
  defaults->removeObjectForKey(kUnseenEndKey);
  // As the start tells what a match cut off counted; a stake beyond any bet is none.
  const int64_t hints = kept["hints"].isNull() ? 0 : kept["hints"].integerValue();
  tellLastEnd(title, message, hints >= 0 && hints <= kMaxBetHintsLimit ? static_cast<int32_t>(hints) : 0);
}

void MatchManager::showAlert(const char* titleId, const char* messageId, std::function<void()> dismissed,
                             int32_t count) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  std::string title = globals->getLocalizeString(titleId);
  std::string message = globals->getLocalizeString(messageId);
  if (count > 0) message = formatText(message, {int64_t{count}});
  std::string ok = globals->getLocalizeString("dlg_ok");
  if (!services_.screens) {
    AppGlobals::services()->showAlert(title, message, ok);
    return;
  }
  services_.screens->showAlert(title, message, ok, std::move(dismissed));
}

void MatchManager::lostConnected() {
  setIdleTimerDisabled(false);
  if (delegate_ && delegate_->implements(MatchManagerDelegate::kMatchLostConnect)) delegate_->matchLostConnect();
}

bool MatchManager::loadDataFromStorageWithShowMessage(bool show) {
  if (!services_.cloudGate || !services_.cloudGate(show)) return false;
  if (services_.loadStoredRecord) {
    os::Ref<MatchManager> keep(this);
    services_.loadStoredRecord(localPlayerId_, [keep](bool success) { keep->storedRecordDone(success); });
  }
  return true;
}

void MatchManager::loadStoredRecordWithBlock(std::function<void(bool success)> done) {
  if (!services_.loadStoredRecord) {
    dispatch(0, [done = std::move(done)] {
      if (done) done(false);
    });
    return;
  }
  os::Ref<MatchManager> keep(this);
  services_.loadStoredRecord(localPlayerId_, [keep, done = std::move(done)](bool success) {
    keep->storedRecordDone(success);
    if (done) done(success);
  });
}

void MatchManager::storedRecordDone(bool success) {
  if (success && delegate_ && delegate_->implements(MatchManagerDelegate::kMatchDataUpdate)) {
    delegate_->matchDataUpdate();
  }
}

// ---- Players and bets

void MatchManager::setMeMaxBetHints(int32_t n) {
  int32_t bet = std::clamp(n, 0, 5);
  if (PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile()) {
    bet = static_cast<int32_t>(std::min<int64_t>(bet, profile->hintPoint()));
  }
  if (bet == meMaxBetHints_) return;
  meMaxBetHints_ = bet;
  os::UserDefaults* defaults = os::UserDefaults::standardUserDefaults();
  defaults->setInteger(bet, kMaxBetHintsKey);
  defaults->synchronize();
}

int32_t MatchManager::meMaxBetHints() {
  setMeMaxBetHints(meMaxBetHints_);
  return meMaxBetHints_;
}

int32_t MatchManager::betHints() {
  return matchBetHints_.value_or(std::min(meMaxBetHints(), friendMaxBetHints_));
}

std::string MatchManager::friendPlayerDisplayName() const {
  // The tutorial's opponent is the player's own echo, under the player's own name (not a former opponent's, nor a
  // placeholder).
  if (tutorialMode()) {
    std::string own = GameServiceClient::sharedClient()->localPlayerDisplayName();
    if (!own.empty()) return own;
  }
  if (!friendPlayer_) return "unknownPlayer";
  return friendPlayer_->name.empty() ? friendPlayer_->id : friendPlayer_->name;
}

void MatchManager::friendPlayerPhoto(const std::function<void(os::Image* image)>& block) {
  if (!block) return;
  if (tutorialMode()) {
    GameServiceClient::sharedClient()->loadLocalPlayerPhoto(block);
    return;
  }
  os::Image* image = nullptr;
  if (friendPlayer_ && !friendPlayer_->photo.empty()) {
    const std::vector<uint8_t>& photo = friendPlayer_->photo;
    std::string why;
    if (os::GameService::isAcceptablePhoto(photo, &why)) {
      image = os::Image::imageWithData(photo);
    } else {
      os::log("The opponent's photo: %s; none shown", why.c_str());
    }
  }
  block(image);
}

void MatchManager::applicationWillTerminate() {
  MatchManager* shared = nullptr;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    shared = instance;
  }
  // The match's notes handed to their writer are on disk before the game ends, and what waited for them goes before
  // the link closes.
  os::FileWriter::Queue& writer = matchFileWriter();
  const os::FileWriter::Ticket handed = writer.lastHanded();
  if (writer.lastDone() < handed) os::log("Match: the quit waits for the match's notes to be written");
  writer.waitFor(handed);
  if (shared) shared->letWaitingSendsGo(true);
  if (auto* link = shared ? dynamic_cast<os::EnetMatchService*>(shared->ownService_.get()) : nullptr) {
    link->stopServicing();
    link->close(0.5);
  }
  if (hostedServer) {
    hostedServer->stopThread();
    hostedServer.reset();
  }
  // A match just ended (given up by the quit itself, or settled a moment before) reaches the player's save file
  // before the game ends, as the local record already has.
  MatchResultSettlement::finishBeforeQuit(kQuitWaitSeconds);
  // Counted now: the player, who has not seen it told, is told at the next start.
  if (shared) shared->keepUnseenEnd();
  // What that settlement handed to the match's queue (the record file, the note) is on disk before the game ends.
  writer.waitFor(writer.lastHanded());
}

void MatchManager::gameServiceAvailabilityChanged(bool available, const std::string& playerId, bool noPlayerSignedIn,
                                                  const std::string& title, const std::string& message) {
  const uint64_t change = ++availabilityChanges_;
  if (available) {
    // A record whose owner is another (a sign-in that waited for its owner's write, and another came meanwhile)
    // follows this player too.
    if (localPlayerId_ != playerId || recordOwner() != playerId) {
      followRecordOwner(playerId, [keep = os::Ref<MatchManager>(this), change, playerId](bool followed) {
        // A later change of the player came while the owner was written: that one stands.
        if (change != keep->availabilityChanges_) return;
        if (!followed) {
          // Whose record the local file is could not be saved: the sign-in fails, and is told as any failed one.
          AppGlobals* globals = AppGlobals::sharedAppGlobals();
          keep->gameServiceAvailabilityChanged(false, "", false,
                                               globals->getLocalizeString("str_menu_multiplayer_mode"),
                                               globals->getLocalizeString("save_notice_failed"));
          return;
        }
        keep->localPlayerId_ = playerId;
        if (keep->services_.loadStoredRecord) keep->services_.loadStoredRecord(playerId, nullptr);
        // A match that the last run cut off was finished at start in the local record only: now that the player is
        // known, it goes on to their save file.
        MatchResultSettlement::storeRecovered(*keep);
        keep->signedIn(playerId);
      });
      return;
    }
    signedIn(playerId);
    return;
  }
  localPlayerId_.reset();
  if (services_.matchService) services_.matchService->signIn({});
  if (!noPlayerSignedIn) AppGlobals::services()->showAlert(title, message, "OK");
}

void MatchManager::signedIn(const std::string& playerId) {
  if (services_.matchService)
    services_.matchService->signIn(services_.identity ? services_.identity(playerId)
                                                      : os::MatchIdentity{playerId, playerId, {}});
  askAboutMatchCutOff();
  tellUnseenEnd();
}
