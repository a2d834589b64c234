#pragma once
// Two match scenes in one process, each on its own match manager, joined by the in-memory match service, on a fake
// clock: the fixture of the match scene tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "Classes/Match/MultiplayerGame.h"
#include "Classes/Match/MultiplayerResultDialog.h"
#include "Classes/Puzzle/Puzzle.h"
#include "Classes/Widgets/WaitingView.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCMenuItemImage.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCSpriteFrameCache.h"
#include "os/foundation/Clock.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/services/match/MatchService.h"
#include "os/ui/UIAlertView.h"
#include "os/ui/UIWindow.h"
#include "tests/Classes/Match/RecordingMatchScreens.h"
#include "tests/Classes/Menu/MenuFixture.h"

namespace match_scene_test {

namespace fs = std::filesystem;


// Peer records by type and payload.
using Records = std::vector<std::pair<uint8_t, std::vector<uint8_t>>>;

// A link that notes, as each record of this side goes out, what the pending note holds for the player then: so that a
// test sees whether the note was written before the record that could make the other side count it. Once the relay
// is gone (relayGone), the word that the partner left is this side's own link lost, as neither side hears the other
// go when the relay itself goes.
class NoteWatchingLink final : public os::MatchService, public os::MatchServiceDelegate {
 public:
  struct Sent {
    uint8_t type = 0;
    std::optional<MatchResultSettlement::Noted> noted;  // the player's entry in the note as the record went
    std::optional<MatchResultSettlement::PlayQuestion> question;  // and their question for the relay
    // Both as the disk held them: no write of the note or the question waited for the writer as it went.
    bool onDisk = false;
  };
  NoteWatchingLink(os::LoopbackMatchService& inner, std::string player) : inner_(inner), player_(std::move(player)) {
    inner_.setDelegate(this);
  }
  ~NoteWatchingLink() override { inner_.setDelegate(nullptr); }
  std::vector<Sent> sent;
  bool relayGone = false;
  // The link is cut both ways (with holdSends on the inner link): nothing reaches this side any more, and the word
  // that the partner left is this side's own link lost.
  bool deaf = false;
  // The link is down (with holdSends on the inner link): as deaf, and not linked to the relay, which answers no
  // question meanwhile (NoAnswer once its bound has passed), until it is up again.
  bool down = false;
  // The first record of that type that went, if any.
  const Sent* first(uint8_t type) const {
    for (const Sent& record : sent)
      if (record.type == type) return &record;
    return nullptr;
  }

  void signIn(const os::MatchIdentity& identity) override { inner_.signIn(identity); }
  bool isLinked() const override { return !down && inner_.isLinked(); }
  void find(uint32_t group) override { inner_.find(group); }
  void invite(const std::string& playerId, uint32_t group) override { inner_.invite(playerId, group); }
  void cancel() override { inner_.cancel(); }
  void accept(const std::string& inviterId) override { inner_.accept(inviterId); }
  void decline(const std::string& inviterId) override { inner_.decline(inviterId); }
  bool send(const uint8_t* bytes, size_t size) override {
    std::vector<uint8_t> told;
    forEachPeerRecord(bytes, size, [&](uint8_t type, const uint8_t*, uint32_t, const uint8_t* record, size_t length) {
      const os::FileWriter::Queue& writer = MatchManager::matchFileWriter();
      const bool onDisk = !writer.handed(os::documentsPath(MatchResultSettlement::kPendingFileName)) &&
                          !writer.handed(os::documentsPath(MatchResultSettlement::kQuestionFileName));
      sent.push_back(
          {type, MatchResultSettlement::notedFor(player_), MatchResultSettlement::questionFor(player_), onDisk});
      if (type == kPackageAlive && signsOfLifeSayNothing) {
        const std::vector<uint8_t> nothing = encodeAlive({0, 0});
        const std::vector<uint8_t> framed =
            framePeerRecord(type, nothing.data(), static_cast<uint32_t>(nothing.size()));
        told.insert(told.end(), framed.begin(), framed.end());
      } else {
        told.insert(told.end(), record, record + length);
      }
    });
    return signsOfLifeSayNothing ? inner_.send(told.data(), told.size()) : inner_.send(bytes, size);
  }
  // Its signs of life say no time played and no solve seen, as a modified game's would (what the relay takes of this
  // side stays as many records).
  bool signsOfLifeSayNothing = false;
  bool sendReady() override { return !down && (readyLost || inner_.sendReady()); }
  // Its READY never reaches the relay, as from a game that never says it.
  bool readyLost = false;
  void leave() override { inner_.leave(); }
  bool inMatch() const override { return inner_.inMatch(); }
  void askMatch(uint64_t match, MatchStatusHandler done, double within) override {
    ++asked;
    if (!down) return inner_.askMatch(match, std::move(done), within);
    os::dispatchMainAfter(within, [match, done = std::move(done)] {
      os::MatchStatus none;
      none.match = match;
      done(none);
    });
  }
  // The questions asked of the relay over this link.
  int asked = 0;
  // The relay as the inner link hears it, until the link is cut (deaf) or the relay gone: then when it last did.
  std::optional<double> relayHeardAt() const override {
    if (!deaf && !relayGone) heardAt_ = inner_.relayHeardAt();
    return heardAt_;
  }

  void matchServiceFound(const os::MatchPeer& peer, uint32_t group) override {
    if (delegate_) delegate_->matchServiceFound(peer, group);
  }
  void matchServiceData(const uint8_t* bytes, size_t size) override {
    if (delegate_ && !deaf && !down) delegate_->matchServiceData(bytes, size);
  }
  void matchServicePeerLeft() override {
    if (delegate_) delegate_->matchServicePeerLeft();
  }
  void matchServiceStart(uint64_t match, uint32_t startMs) override {
    if (delegate_ && !deaf && !down) delegate_->matchServiceStart(match, startMs);
  }
  void matchServicePartnerLeft(const os::MatchDeparture& departure) override {
    if (!delegate_) return;
    if (relayGone || deaf || down) return delegate_->matchServiceLinkLost();
    delegate_->matchServicePartnerLeft(departure);
  }
  void matchServiceLinkLost() override {
    if (delegate_) delegate_->matchServiceLinkLost();
  }
  void matchServiceCancelled() override {
    if (delegate_) delegate_->matchServiceCancelled();
  }
  void matchServiceFailed(const std::string& reason) override {
    if (delegate_) delegate_->matchServiceFailed(reason);
  }
  void matchServiceInvited(const os::MatchPeer& inviter, uint32_t group) override {
    if (delegate_) delegate_->matchServiceInvited(inviter, group);
  }

 private:
  os::LoopbackMatchService& inner_;
  mutable std::optional<double> heardAt_;
  std::string player_;
};

// A match scene whose entry (the fade from the preview) ends when the test says.
class FadingInGame : public MultiplayerGame {
 public:
  void onEnterTransitionDidFinish() override {}
  void finishEntry() { MultiplayerGame::onEnterTransitionDidFinish(); }
};

class MultiplayerGameTest : public menu_test::MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    // The match screen's art besides what the menu fixture links.
    for (const auto& entry : fs::directory_iterator(VARDLE_BUNDLE_DIR)) {
      std::string name = entry.path().filename().string();
      for (const char* prefix : {"multiplayer-gamebg", "timebar", "profile_image", "puzzle_level", "arrow_level",
                                 "basepreview", "waiting_alert", "exp_", "badge", "levelup", "win", "lose", "draw"}) {
        if (name.rfind(prefix, 0) == 0 && !fs::exists(bundleFile(name))) {
          fs::create_symlink(entry.path(), bundleFile(name));
          break;
        }
      }
    }
    MultiplayerGame::setLeaveToLobbyForNewScenes([this] { ++lobbyVisits; });
    os::setWallClock(&date);
  }

  void TearDown() override {
    // The notes written ahead reach this test's folder before it goes.
    os::FileWriter::Queue& writer = MatchManager::matchFileWriter();
    writer.hold(false);
    writer.waitFor(writer.lastHanded());
    for (MultiplayerGame* game : {ann, bob})
      if (game) game->removeFromParentAndCleanup(true);
    ann = bob = nullptr;
    MultiplayerGame::setMatchManagerForNewScenes(nullptr);
    MultiplayerGame::setRandomSeedForNewScenes(nullptr);
    MultiplayerGame::setLeaveToLobbyForNewScenes(nullptr);
    os::setWallClock(nullptr);
    for (UIAlertView* alert : UIWindow::alerts()) alert->dismiss();
    for (RecordingMatchScreens* screens : {&screensA, &screensB})
      if (auto done = std::exchange(screens->alertDone, nullptr)) done();
    os::MainQueue::shared().clear();
    for (MatchManager* manager : {managerA, managerB}) {
      if (!manager) continue;
      manager->setDelegate(nullptr);
      manager->release();
    }
    MenuTest::TearDown();
  }

  // Both players' scenes made for the matches their managers are in, and shown.
  void showScenes() {
    MultiplayerGame::setMatchManagerForNewScenes(managerA);
    ann = MultiplayerGame::node();
    MultiplayerGame::setMatchManagerForNewScenes(managerB);
    bob = MultiplayerGame::node();
    ASSERT_TRUE(ann && bob);
    parent->addChild(ann);
    parent->addChild(bob);
  }

  // Two players matched, with that bet and that many hints on the (shared) profile; both scenes made and shown.
  void play(int32_t bet = 0, uint32_t hints = 10, double delay = 0, const char* device = "iphone") {
    pair(bet, hints, delay, device);
    if (HasFatalFailure() || IsSkipped()) return;
    showScenes();
    if (HasFatalFailure()) return;
    run(delay * 4 + 0.2);
    // Both take in the board for a moment: nobody makes their moves in no time.
    run(kLookSeconds);
  }
  // At the fastest pace the game allows (a move every 0.05 s), the three puzzles of these sets and the moves the
  // tests make beyond their minimum take less than this.
  static constexpr double kLookSeconds = 4;

  // Two players matched with a bet of 2; one side's readiness (ann's, or bob's) reaches the other `seconds` after
  // it went out, as over a link that resent it: the other's match starts that much after the first's.
  void playWithReadinessHeld(bool annsHeld, double seconds) {
    pair(2, 10, 0, "iphone");
    if (HasFatalFailure() || IsSkipped()) return;
    MultiplayerGame::setMatchManagerForNewScenes(annsHeld ? managerA : managerB);
    auto* held = os::create<FadingInGame>();
    os::Ref<FadingInGame> keep(held);  // until the stage holds it
    MultiplayerGame::setMatchManagerForNewScenes(annsHeld ? managerB : managerA);
    MultiplayerGame* other = MultiplayerGame::node();
    (annsHeld ? ann : bob) = held;
    (annsHeld ? bob : ann) = other;
    parent->addChild(ann);
    parent->addChild(bob);
    run(0.2);
    ASSERT_EQ(other->state(), MultiplayerGame::kStateTwoReady);
    os::LoopbackMatchService& link = annsHeld ? *linkA : *linkB;
    link.holdSends(true);
    held->finishEntry();
    ASSERT_EQ(held->state(), MultiplayerGame::kStatePlaying);
    run(seconds);
    EXPECT_EQ(other->state(), MultiplayerGame::kStateTwoReady);
    link.holdSends(false);
    run(0.1);
    ASSERT_EQ(other->state(), MultiplayerGame::kStatePlaying);
    run(kLookSeconds);
  }

  // Two players matched, no scene yet.
  void pair(int32_t bet, uint32_t hints, double delay, const char* device) {
    useDevice(device);
    startScene();
    if (HasFatalFailure() || IsSkipped()) return;
    // The block sheets, as the launch loads them.
    CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile("common-0.plist");
    CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile("common-1.plist");
    profile()->setHintPoint(hints);
    auto [a, b] = os::LoopbackMatchService::makePair(delay);
    linkA = a;
    linkB = b;
    linkB->setRelayDelay(bobsRelayDelay);
    linkA->setRelayStarts(relayStartsPlays);
    linkA->setHostsRelay(annHostsRelay);
    // Everything ann's game sends, from the records of the match's finding on, waits until the test lets it go.
    if (holdAnnsRecords) linkA->holdSends(true);
    if (watchLinks) {
      watchA = std::make_unique<NoteWatchingLink>(*linkA, "ann");
      watchB = std::make_unique<NoteWatchingLink>(*linkB, "bob");
    }
    managerA = makeTestMatchManager(watchA ? static_cast<os::MatchService&>(*watchA) : *linkA, screensA, "ann");
    managerB = makeTestMatchManager(watchB ? static_cast<os::MatchService&>(*watchB) : *linkB, screensB, "bob");
    if (!bobsRelayAtMatch.empty()) managerB->setRelayAddress(bobsRelayAtMatch);
    managerA->setMeMaxBetHints(bet);
    managerB->setMeMaxBetHints(bet);
    managerA->findMatchWithPuzzleCount(3);
    managerB->findMatchWithPuzzleCount(3);
    run(delay * 3 + 2 * bobsRelayDelay + 0.1);
    ASSERT_TRUE(managerA->matchStarted() && managerB->matchStarted());
  }

  // Frames of 1/60 s; long waits in frames of a quarter second.
  // Each turn finds the notes handed before it on disk (unless a test holds their writer, as a slow disk would), so
  // that what waited for them goes at that turn however long a loaded machine's disk takes: the game's clock here is
  // the test's own, and would otherwise run past a record still waiting.
  void run(double seconds) {
    double step = seconds > 5 ? 0.25 : 1.0 / 60;
    const os::FileWriter::Queue& writer = MatchManager::matchFileWriter();
    for (int i = 0; i < static_cast<int>(seconds / step + 0.5); ++i) {
      if (!writer.heldWithWork()) writer.waitFor(writer.lastHanded(), 300);
      os::MainQueue::shared().drain();
      clock.advance(step);
      CCDirector::sharedDirector()->drawScene();
    }
    os::MainQueue::shared().drain();
  }

  // The relay lets bob go now, silent, having last heard him `heardAt` seconds into its match clock (from MATCHED) and
  // taken the first `taken` of his records, ann's `annsRecords` all acknowledged by his link; then his own link gives
  // up, and his game asks the relay over a new one.
  void relayLetsBobGo(double heardAt, uint32_t taken, uint32_t annsRecords) {
    const double endedAt = os::elapsedClock().now() - linkB->matchedAt();
    linkA->injectPeerLeft(os::MatchSideFacts{os::MatchDepartureWay::Silent,
                                             static_cast<uint32_t>(std::lround((endedAt - heardAt) * 1000)),
                                             static_cast<uint32_t>(std::lround(heardAt * 1000)), taken, annsRecords,
                                             annsRecords, {}});
    if (watchB) watchB->matchServiceLinkLost();
  }

  static PlayerProfile* profile() { return AppGlobals::sharedAppGlobals()->currentProfile(); }

  // The player makes the current puzzle's minimum of moves and `extra` more, at the fastest pace the game allows,
  // then solves it.
  void solve(MultiplayerGame* game, uint32_t extra) {
    moveAtPace({game}, extra);
    game->puzzleSolved();
    sendWhatWaited();
  }
  // Both players solve their current puzzle, each in its minimum of moves and `extra` more, side by side.
  void solveTogether(uint32_t extra) {
    moveAtPace({ann, bob}, extra);
    ann->puzzleSolved();
    bob->puzzleSolved();
    sendWhatWaited();
  }
  // The notes handed to the match files' writer are on the disk, and the records that waited for them sent, as the
  // game's next turn sends them: a solve here ends with its record gone, as the player's solve does a moment later.
  void sendWhatWaited() {
    os::FileWriter::Queue& writer = MatchManager::matchFileWriter();
    ASSERT_TRUE(writer.waitFor(writer.lastHanded(), 300));
    for (MatchManager* manager : {managerA, managerB}) {
      if (manager) manager->sendWritten();
    }
  }
  // The players make the minimum of moves of their current puzzle and `extra` more, at the fastest pace allowed.
  void moveAtPace(std::initializer_list<MultiplayerGame*> games, uint32_t extra) {
    uint32_t most = 0;
    for (MultiplayerGame* game : games) {
      uint32_t moves = leastMoves(game, game->meResult().puzzleCurrent) + extra;
      makeMoves(game, moves);
      most = std::max(most, moves);
    }
    run(most * match_rules::kMinSecondsPerMove);
  }
  static uint32_t leastMoves(MultiplayerGame* game, int32_t puzzle) {
    const MPPuzzles& set = game->mePuzzles();
    return AppGlobals::sharedAppGlobals()->minimumMovesForPuzzle(set.puzzles[puzzle], set.packs[puzzle]);
  }
  static void makeMoves(MultiplayerGame* game, uint32_t moves) {
    game->setMoveCount(moves);
    game->updateMoveCount();
  }
  // Records as a hostile program on ann's link sends them, past her scene, in one packet: `copies` of one record,
  // or a sequence.
  void fromAnnsLink(uint8_t type, const std::vector<uint8_t>& payload, int copies = 1) {
    fromAnnsLink(Records(static_cast<size_t>(copies), {type, payload}));
  }
  void fromAnnsLink(const Records& records) {
    std::vector<uint8_t> packet;
    for (const auto& [type, payload] : records) {
      std::vector<uint8_t> record = framePeerRecord(type, payload.data(), static_cast<uint32_t>(payload.size()));
      packet.insert(packet.end(), record.begin(), record.end());
    }
    ASSERT_TRUE(linkA->send(packet.data(), packet.size()));
  }
  void leaveDuringThePreview(bool sceneListens);
  static const MatchSettlement* settlement(MultiplayerGame* game) {
    return game->dialogResult() ? &game->dialogResult()->settlement() : nullptr;
  }

  // The date moves with the test's clock, as in a run that keeps pace, however slowly the test runs; `moved` sets it
  // forward or back, as a hand, a time service or a resumed machine does.
  struct DateByTheClock : os::Clock {
    explicit DateByTheClock(const os::Clock& clock) : clock(clock) {}
    double now() const override { return 1.8e9 + clock.now() + moved; }
    const os::Clock& clock;
    double moved = 0;
  } date{clock};
  std::shared_ptr<os::LoopbackMatchService> linkA, linkB;
  RecordingMatchScreens screensA, screensB;
  MatchManager* managerA = nullptr;
  MatchManager* managerB = nullptr;
  MultiplayerGame* ann = nullptr;
  MultiplayerGame* bob = nullptr;
  int lobbyVisits = 0;
  bool holdAnnsRecords = false;
  // Ann's game hosts the relay (MATCHED says so to both).
  bool annHostsRelay = false;
  // The time bob's datagrams take each way between his game and the relay (LoopbackMatchService::setRelayDelay).
  double bobsRelayDelay = 0;
  // The relay's name as bob's game is given it before his match is made, where not the fixture's (his link reaches
  // the loopback's relay all the same).
  std::string bobsRelayAtMatch;
  // The pair's relay starts each play (READY, START), as the relay does; else as a relay of the last release.
  bool relayStartsPlays = false;
  // Each side's records go through a NoteWatchingLink (watchA, watchB), set before play.
  bool watchLinks = false;
  std::unique_ptr<NoteWatchingLink> watchA, watchB;
};

}  // namespace match_scene_test
