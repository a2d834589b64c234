// Two match managers in one process, joined by the in-memory match service, on a fake main clock.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchManagerDelegate.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/services/match/MatchService.h"
#include "os/services/relay/MatchServer.h"
#include "tests/Classes/GameData/GameDataFixture.h"
#include "tests/Classes/Match/RecordingMatchScreens.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A screen that takes the operations it is given and notes what it hears.
struct Listener : MatchManagerDelegate {
  MatchManager* manager = nullptr;
  uint32_t operations = 0;
  bool handlesLoss = false;
  bool tutorialGame = false;
  std::vector<std::string> heard;
  uint32_t implementedMatchOperations() const override { return operations; }
  bool isTutorialMultiplayerGame() const override { return tutorialGame; }
  void matchConnected() override { heard.push_back("connected"); }
  void matchReceiveFriendInfo() override {
    heard.push_back("info " + std::to_string(manager->friendPlayerInfo().expRaw));
  }
  void matchReceiveMaxBetHints() override { heard.push_back("bet " + std::to_string(manager->friendMaxBetHints())); }
  void matchReceiveGameDataWithPackageType(uint8_t type, const uint8_t*, uint32_t length) override {
    heard.push_back("data " + std::to_string(type) + "/" + std::to_string(length));
  }
  bool matchHandleLostConnect() override {
    heard.push_back(manager->lastLoss() == MatchManager::Loss::PeerLeft ? "lost: peer left" : "lost: own link");
    return handlesLoss;
  }
  void matchLostConnect() override { heard.push_back("alert dismissed"); }
};

constexpr uint32_t kAll = ~0u;

class MatchManagerPairTest : public gamedata_test::GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    for (const char* language : {"en", "ru", "ja"}) useGameTable(language);
    os::setMainClock(&clock_);
    os::MainQueue::shared().clear();
    globals_ = start();
    auto [a, b] = os::LoopbackMatchService::makePair();
    linkA_ = a;
    linkB_ = b;
    ann_ = make(*linkA_, screensA_, "ann", switchesA_);
    bob_ = make(*linkB_, screensB_, "bob", switchesB_);
    listenA_.manager = ann_;
    listenB_.manager = bob_;
  }
  void TearDown() override {
    globals_->setIsTutorialMultiplayerMode(false);
    ann_->setDelegate(nullptr);
    bob_->setDelegate(nullptr);
    // Alerts still up are answered, and what is due runs, so each manager is let go.
    for (RecordingMatchScreens* screens : {&screensA_, &screensB_})
      if (auto done = std::exchange(screens->alertDone, nullptr)) done();
    run(3);
    os::MainQueue::shared().clear();
    ann_->release();
    bob_->release();
    os::setMainClock(nullptr);
    GameDataTest::TearDown();
  }
  // The game's own text table of the language in place of the fixture's.
  void useGameTable(const std::string& language) {
    std::string folder = bundleFile(language + ".lproj");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::string(VARDLE_BUNDLE_DIR) + "/" + language + ".lproj/Localizable.strings",
                               folder + "/Localizable.strings", std::filesystem::copy_options::overwrite_existing);
  }
  MatchManager* make(os::MatchService& link, RecordingMatchScreens& screens, const std::string& id, int& switches) {
    return makeTestMatchManager(link, screens, id, [&switches] { ++switches; });
  }
  // Moves the main clock in small steps, running what falls due.
  void run(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 0.05) {
      clock_.advance(0.05);
      os::MainQueue::shared().drain();
    }
  }
  void matchUp() {
    ann_->findMatchWithPuzzleCount(5);
    bob_->findMatchWithPuzzleCount(5);
    run(0.1);
    ASSERT_TRUE(ann_->matchStarted());
    ASSERT_TRUE(bob_->matchStarted());
  }

  os::FakeClock clock_{1000};
  AppGlobals* globals_ = nullptr;
  std::shared_ptr<os::LoopbackMatchService> linkA_, linkB_;
  RecordingMatchScreens screensA_, screensB_;
  int switchesA_ = 0, switchesB_ = 0;
  MatchManager* ann_ = nullptr;
  MatchManager* bob_ = nullptr;
  Listener listenA_, listenB_;
};

TEST_F(MatchManagerPairTest, RecordsBeforeTheDelegateAreReplayedInOrderAndPartialDelegatesLeaveTheRest) {
  ann_->setMeWin(1);
  listenA_.operations = kAll;
  ann_->setDelegate(&listenA_);
  matchUp();
  EXPECT_EQ(bob_->friendPlayerDisplayName(), "Name ann");
  EXPECT_EQ(ann_->puzzleCount(), 5);
  EXPECT_TRUE(screensA_.idleDisabled);
  EXPECT_FALSE(screensA_.panel);
  ann_->sendDataWithPackageType(kPackageLotPuzzles, encodeLotPuzzles({4, {5, {}, {}, 300}}));
  ann_->sendDataWithPackageType(kPackageGameReady, nullptr, 0);
  run(0.1);
  // Nobody listens at bob's yet; the player record is taken in all the same.
  EXPECT_EQ(bob_->friendPlayerInfo().win, 1);
  EXPECT_EQ(bob_->bufferedBytes(), 32u + 16 + 64 + 12);

  listenB_.operations = MatchManagerDelegate::kMatchReceiveGameData;
  bob_->setDelegate(&listenB_);
  EXPECT_EQ(listenB_.heard, (std::vector<std::string>{"data 2/52", "data 5/0"}));
  EXPECT_EQ(bob_->bufferedBytes(), 32u + 16);

  Listener full;
  full.manager = bob_;
  full.operations = kAll;
  bob_->setDelegate(&full);
  EXPECT_EQ(full.heard, (std::vector<std::string>{"info 0", "bet 0"}));
  EXPECT_EQ(bob_->bufferedBytes(), 0u);
  // Ann heard bob's opening records as they came.
  EXPECT_EQ(listenA_.heard, (std::vector<std::string>{"connected", "info 0", "bet 0"}));
  bob_->setDelegate(nullptr);
}

TEST_F(MatchManagerPairTest, LossesAreReportedOncePerMatchWithTheirKind) {
  listenA_.operations = listenB_.operations = kAll;
  ann_->setDelegate(&listenA_);
  bob_->setDelegate(&listenB_);
  matchUp();
  listenA_.heard.clear();
  listenB_.heard.clear();

  // Ann's own link dies: she sees the match fail, bob sees her leave. Neither screen handles it: alerts.
  linkA_->injectLinkLoss();
  run(0.1);
  EXPECT_EQ(listenA_.heard, std::vector<std::string>{"lost: own link"});
  EXPECT_EQ(listenB_.heard, std::vector<std::string>{"lost: peer left"});
  EXPECT_FALSE(ann_->isConnect());
  EXPECT_EQ(screensA_.calls.back(), "alert " + globals_->getLocalizeString("mp_connection_err_header"));
  std::exchange(screensA_.alertDone, nullptr)();
  EXPECT_EQ(listenA_.heard.back(), "alert dismissed");
  EXPECT_FALSE(screensA_.idleDisabled);

  // A second report, and one for a match that is over, change nothing.
  bob_->matchServicePeerLeft();
  bob_->matchServiceLinkLost();
  run(0.1);
  EXPECT_EQ(listenB_.heard, std::vector<std::string>{"lost: peer left"});
}

TEST_F(MatchManagerPairTest, DataCountsOnlyForTheMatchItCameIn) {
  listenB_.operations = kAll;
  bob_->setDelegate(&listenB_);
  matchUp();
  listenB_.heard.clear();
  Bytes ready = framePeerRecord(kPackageGameReady, nullptr, 0);
  bob_->matchServiceData(ready.data(), ready.size());
  bob_->matchServiceFound({"cy", "Cy", {0x89, 'P', 'N', 'G'}}, 21);  // a new match before the data was read
  run(0.1);
  EXPECT_EQ(std::count(listenB_.heard.begin(), listenB_.heard.end(), "data 5/0"), 0);
  EXPECT_EQ(bob_->puzzleCount(), 5);  // 21 & 15
  bool called = false;
  bob_->friendPlayerPhoto([&](os::Image* image) {
    called = true;
    EXPECT_EQ(image, nullptr);  // not a 256 x 256 PNG: never decoded
  });
  EXPECT_TRUE(called);
}

TEST_F(MatchManagerPairTest, PlayerRecordsBetsAndHeldRecordsStayWithinBounds) {
  MPPlayerInfo::Bytes wild = MPPlayerInfo{-4, -1, 7, 9999999, 2}.encode();
  Bytes info = framePeerRecord(kPackagePlayerInfo, wild.data(), 20);
  bob_->receiveData(info.data(), info.size());
  EXPECT_EQ(bob_->friendPlayerInfo(), (MPPlayerInfo{0, 0, 7, MPPlayerInfo::kMaxExpRaw, 7}));
  for (auto [sent, got] : {std::pair{-3, 0}, {9, 5}, {2, 2}}) {
    Bytes bet = framePeerRecord(kPackageMaxBetHints, encodeInt32(sent).data(), 4);
    bob_->receiveData(bet.data(), bet.size());
    EXPECT_EQ(bob_->friendMaxBetHints(), got) << sent;
  }
  std::vector<std::string> lines;
  os::LogSink previous = os::setLogSink([&](const std::string& line) { lines.push_back(line); });
  Bytes preview = framePeerRecord(kPackagePreview, Bytes(144, 1).data(), 144);
  for (int i = 0; i < 500; ++i) bob_->receiveData(preview.data(), preview.size());
  os::setLogSink(previous);
  EXPECT_LE(bob_->bufferedBytes(), MatchManager::kMaxBufferedBytes);
  EXPECT_GT(bob_->bufferedBytes(), MatchManager::kMaxBufferedBytes - preview.size());
  EXPECT_FALSE(lines.empty());
}

TEST_F(MatchManagerPairTest, TheStakeIsFixedOnceAMatchByTheFirstBetsAndOpensAgainWithTheNextMatch) {
  globals_->currentProfile()->setHintPoint(10);
  ann_->setMeMaxBetHints(4);
  bob_->setMeMaxBetHints(2);
  matchUp();
  for (MatchManager* side : {ann_, bob_}) {
    EXPECT_EQ(side->matchBetHints(), std::optional<int32_t>(2));
    EXPECT_EQ(side->betHints(), 2);
  }
  // Bob raises his bet afterwards, and bets arrive again, repeated or changed: the stake stays.
  bob_->setMeMaxBetHints(5);
  Bytes none = framePeerRecord(kPackageMaxBetHints, encodeInt32(0).data(), 4);
  bob_->receiveData(none.data(), none.size());
  ann_->sendMaxBetHints();
  bob_->sendMaxBetHints();
  run(0.2);
  for (MatchManager* side : {ann_, bob_}) {
    EXPECT_EQ(side->matchBetHints(), std::optional<int32_t>(2));
    EXPECT_EQ(side->betHints(), 2);
  }
  // A new match knows nothing of the opponent's bet yet.
  bob_->matchServiceFound({"cy", "Cy", {}}, 21);
  EXPECT_EQ(bob_->matchBetHints(), std::nullopt);
  EXPECT_EQ(bob_->friendMaxBetHints(), 0);
}

// The opponent's bet, held while the lobby listens only to game records, is taken once as it comes: the scene that
// listens later is told of it and the stake is not taken again, so that only a bet that really comes twice is one.
TEST_F(MatchManagerPairTest, AHeldBetIsTakenOnceAndOnlyARealSecondOneIsTold) {
  globals_->currentProfile()->setHintPoint(10);
  ann_->setMeMaxBetHints(3);
  bob_->setMeMaxBetHints(3);
  vardle::test::LogCapture log;
  listenB_.operations = MatchManagerDelegate::kMatchReceiveGameData;  // the lobby
  bob_->setDelegate(&listenB_);
  matchUp();
  EXPECT_EQ(bob_->matchBetHints(), std::optional<int32_t>(3));
  Listener scene;
  scene.manager = bob_;
  scene.operations = kAll;
  bob_->setDelegate(&scene);
  EXPECT_EQ(scene.heard, (std::vector<std::string>{"info 0", "bet 3"}));
  EXPECT_FALSE(log.contains("MaxBetHints again")) << "one bet came";
  ann_->sendMaxBetHints();
  run(0.1);
  EXPECT_TRUE(log.contains("Match MaxBetHints again: the stake stays 3 hints"));
  bob_->setDelegate(nullptr);
}

TEST_F(MatchManagerPairTest, InvitationsGoThroughTheLobbyAndCarryFivePuzzles) {
  ann_->requestMatchWithPlayers({"bob"});
  run(0.3);
  ASSERT_EQ(switchesA_, 1);  // the lobby: it goes on with the invitation
  ASSERT_TRUE(ann_->isReceiveMatchInvite());
  ann_->matchInvite();
  EXPECT_FALSE(ann_->isReceiveMatchInvite());
  run(0.3);
  EXPECT_TRUE(screensA_.panel);
  ASSERT_EQ(screensB_.calls, std::vector<std::string>{"invitation: Name ann invites you to a match."});

  screensB_.answer(false);  // declined: ann's search ends
  run(0.1);
  EXPECT_FALSE(screensA_.panel);
  EXPECT_FALSE(ann_->isConnect());

  ann_->requestMatchWithPlayers({"bob"});
  run(0.3);
  ann_->matchInvite();
  run(0.3);
  screensB_.answer(true);
  run(0.3);
  ASSERT_EQ(switchesB_, 1);
  ASSERT_TRUE(bob_->isReceiveMatchInvite());
  bob_->matchInvite();
  run(0.3);
  EXPECT_TRUE(ann_->matchStarted());
  EXPECT_TRUE(bob_->matchStarted());
  EXPECT_EQ(ann_->puzzleCount(), 5);
  EXPECT_EQ(bob_->puzzleCount(), 5);
}

TEST_F(MatchManagerPairTest, TheTutorialConnectsAtOnceAndLoopsRecordsBackAfterHalfASecond) {
  globals_->setIsTutorialMultiplayerMode(true);
  listenA_.operations = kAll;
  ann_->setDelegate(&listenA_);
  ann_->findMatchWithPuzzleCount(5);
  EXPECT_EQ(listenA_.heard, std::vector<std::string>{"connected"});
  EXPECT_FALSE(screensA_.panel);
  EXPECT_FALSE(linkA_->inMatch());
  ann_->sendDataWithPackageType(kPackageGameReady, nullptr, 0);
  run(0.45);
  EXPECT_EQ(listenA_.heard.size(), 1u);
  run(0.1);
  EXPECT_EQ(listenA_.heard,
            (std::vector<std::string>{"connected", "info " + std::to_string(MatchManager::kTutorialExpRaw), "bet 0",
                                      "data 5/0"}));
}

TEST_F(MatchManagerPairTest, InvitationsNeverComeOverAMatchTheyAreDeclinedAsBusy) {
  RecordingMatchService link;
  RecordingMatchScreens screens;
  MatchManager* cy = makeTestMatchManager(link, screens, "cy");
  auto declines = [&] { return std::count(link.calls.begin(), link.calls.end(), "decline eve"); };
  auto invitationsShown = [&] {
    return std::count_if(screens.calls.begin(), screens.calls.end(),
                         [](const std::string& call) { return call.starts_with("invitation"); });
  };

  // Found and being prepared (the preview), then played: ten invitations in a row, each withdrawn again.
  cy->findMatchWithPuzzleCount(5);
  cy->matchServiceFound({"dan", "Dan", {}}, 5);
  link.matched = true;
  for (int i = 0; i < 10; ++i) {
    cy->matchServiceInvited({"eve", "Eve", {}}, 5);
    cy->matchServiceInvitationWithdrawn("eve");
  }
  EXPECT_EQ(invitationsShown(), 0);
  EXPECT_EQ(declines(), 10);

  // The tutorial's match plays against itself, with no link: the same.
  cy->disconnect();
  Listener tutorial;
  tutorial.tutorialGame = true;
  cy->setDelegate(&tutorial);
  cy->matchServiceInvited({"eve", "Eve", {}}, 5);
  EXPECT_EQ(invitationsShown(), 0);
  EXPECT_EQ(declines(), 11);
  cy->setDelegate(nullptr);

  // Between matches it is asked; a match found while it is up takes it away, declined.
  cy->matchServiceInvited({"eve", "Eve", {}}, 5);
  EXPECT_EQ(invitationsShown(), 1);
  EXPECT_TRUE(screens.invitationShown);
  cy->matchServiceFound({"dan", "Dan", {}}, 5);
  EXPECT_FALSE(screens.invitationShown);
  EXPECT_EQ(declines(), 12);
  cy->release();
}

TEST_F(MatchManagerPairTest, TheInvitationIsAskedInTheInterfaceLanguage) {
  struct Case {
    int32_t language;
    std::string message, accept, decline;
  } cases[] = {
      {8, "Ann приглашает вас на матч.", "Принять", "Отклонить"},
      {10, "Ann から対戦の招待が届きました。", "承諾", "辞退"},
      {0, "Ann invites you to a match.", "Accept", "Decline"},
  };
  for (const Case& c : cases) {
    globals_->setCurrentLanguage(c.language);
    bob_->matchServiceInvited({"ann", "Ann", {}}, 5);
    EXPECT_EQ(screensB_.calls.back(), "invitation: " + c.message);
    EXPECT_EQ(screensB_.invitationButtons, (std::vector<std::string>{c.accept, c.decline}));
  }
}

TEST_F(MatchManagerPairTest, AnExpiredInvitationEndsTheSearchWithAnAlertOfItsOwn) {
  RecordingMatchService link;
  RecordingMatchScreens screens;
  MatchManager* cy = makeTestMatchManager(link, screens, "cy");
  globals_->setCurrentLanguage(8);
  cy->requestMatchWithPlayers({"dan"});
  run(0.3);
  cy->matchInvite();
  run(0.3);
  ASSERT_TRUE(screens.panel);
  ASSERT_EQ(link.calls.back(), "invite dan");

  static_cast<os::MatchServiceDelegate*>(cy)->matchServiceInvitationExpired("dan");
  EXPECT_FALSE(screens.panel);
  EXPECT_FALSE(screens.idleDisabled);
  EXPECT_EQ(screens.calls.back(), "alert " + globals_->getLocalizeString("str_menu_multiplayer_mode"));
  EXPECT_EQ(screens.alertMessage, "Срок приглашения истёк.");
  globals_->setCurrentLanguage(0);
  cy->release();
}

TEST_F(MatchManagerPairTest, ADeclinedInvitationIsToldToTheInviterInItsLanguage) {
  // Declined by the player, or at once as busy (bob is in the match tutorial), in the inviter's language; an
  // invitation to a player who is not there says so.
  Listener tutorial;
  tutorial.tutorialGame = true;
  struct Case {
    int32_t language;
    bool busy;
    std::string message;
    std::string invited = "bob";
  } cases[] = {{0, false, "The invitation was declined."}, {8, true, "Приглашение отклонено."},
               {10, false, "招待は辞退されました。"}, {0, false, "The player is not available.", "zed"},
               {10, false, "そのプレイヤーは今は対戦できません。", "zed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    globals_->setCurrentLanguage(c.language);
    bob_->setDelegate(c.busy ? &tutorial : nullptr);
    size_t shownA = screensA_.calls.size(), shownB = screensB_.calls.size();
    bool asked = !c.busy && c.invited == "bob";
    ann_->requestMatchWithPlayers({c.invited});
    run(0.3);
    ann_->matchInvite();
    run(0.3);
    if (asked) {
      ASSERT_EQ(screensB_.calls.size(), shownB + 1);
      screensB_.answer(false);
      run(0.1);
    }
    EXPECT_EQ(screensB_.calls.size(), shownB + (asked ? 1 : 0));
    EXPECT_FALSE(screensA_.panel);
    EXPECT_FALSE(screensA_.idleDisabled);
    EXPECT_EQ(std::vector<std::string>(screensA_.calls.begin() + shownA, screensA_.calls.end()),
              (std::vector<std::string>{"panel", "alert " + globals_->getLocalizeString("str_menu_multiplayer_mode")}));
    EXPECT_EQ(screensA_.alertMessage, c.message);
  }
  bob_->setDelegate(nullptr);
  globals_->setCurrentLanguage(0);
}

TEST_F(MatchManagerPairTest, AnInvitationThatExpiresUnansweredIsTakenAwayWithTheNotice) {
  RecordingMatchService link;
  RecordingMatchScreens screens;
  MatchManager* cy = makeTestMatchManager(link, screens, "cy");
  auto* relay = static_cast<os::MatchServiceDelegate*>(cy);
  auto alerts = [&] {
    return std::count_if(screens.calls.begin(), screens.calls.end(),
                         [](const std::string& call) { return call.starts_with("alert"); });
  };
  globals_->setCurrentLanguage(8);
  const os::MatchPeer eve{"eve", "Eve", {}};

  // Asked: the question goes and the notice says why; another inviter's expiry changes nothing.
  cy->matchServiceInvited(eve, 5);
  relay->matchServiceReceivedInvitationExpired("dan");
  EXPECT_TRUE(screens.invitationShown);
  EXPECT_EQ(alerts(), 0);
  relay->matchServiceReceivedInvitationExpired("eve");
  EXPECT_FALSE(screens.invitationShown);
  ASSERT_EQ(alerts(), 1);
  EXPECT_EQ(screens.calls.back(), "alert " + globals_->getLocalizeString("str_menu_multiplayer_mode"));
  EXPECT_EQ(screens.alertMessage, "Срок приглашения истёк.");
  relay->matchServiceReceivedInvitationExpired("eve");  // heard twice: told once
  EXPECT_EQ(alerts(), 1);

  // Accepted, on its way to the lobby: it is not sent, and the notice says why.
  cy->matchServiceInvited(eve, 5);
  screens.answer(true);
  run(0.3);
  ASSERT_TRUE(cy->isReceiveMatchInvite());
  relay->matchServiceReceivedInvitationExpired("eve");
  EXPECT_FALSE(cy->isReceiveMatchInvite());
  EXPECT_EQ(alerts(), 2);

  // Declined before it expired: the answer stands.
  cy->matchServiceInvited(eve, 5);
  screens.answer(false);
  relay->matchServiceReceivedInvitationExpired("eve");
  EXPECT_EQ(alerts(), 2);
  EXPECT_EQ(link.calls.back(), "decline eve");
  globals_->setCurrentLanguage(0);
  cy->release();
}

// A search the relay refuses, for its rate or its room, ends with the matchmaking panel and an alert that says why
// in the player's language: the game's own words for the known reason, never the relay's text. Over a real relay.
TEST_F(MatchManagerPairTest, ASearchTheRelayRefusesIsToldInThePlayersWords) {
  ASSERT_TRUE(os::initializeEnet());
  struct Case {
    int32_t language;
    bool room;  // the relay has room for one match only (and another pair plays it); else one request a minute
    std::string message;
  } cases[] = {
      {0, false, "Too many matches have been started from your connection. Please try again in a minute."},
      {8, false, "С вашего подключения начато слишком много матчей. Попробуйте снова через минуту."},
      {0, true, "The match server is busy. Please try again later."},
      {10, true, "対戦サーバーが混み合っています。しばらくしてからもう一度お試しください。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    globals_->setCurrentLanguage(c.language);
    os::MatchServerOptions options;
    options.port = 0;
    options.matchRequestsPerAddress = c.room ? 100 : 1;
    options.matchFactsKept = c.room ? 1 : os::kMatchFactsKept;
    os::MatchServer relay(options);
    ASSERT_TRUE(relay.start());
    os::EnetMatchService::Options linkOptions;
    linkOptions.port = relay.port();
    std::vector<std::unique_ptr<os::EnetMatchService>> links;
    auto link = [&](const std::string& id) {
      links.push_back(std::make_unique<os::EnetMatchService>(linkOptions));
      links.back()->signIn({id, id, {}});
      return links.back().get();
    };
    auto pumpUntil = [&](const std::function<bool()>& done) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
      while (!done() && std::chrono::steady_clock::now() < end) {
        relay.service(1);
        for (auto& l : links) l->poll(1);
      }
      return done();
    };
    os::EnetMatchService* own = link("cy");
    RecordingMatchScreens screens;
    MatchManager* cy = makeTestMatchManager(*own, screens, "cy");
    ASSERT_TRUE(pumpUntil([&] { return own->isLinked(); }));

    // A first search, cancelled: it took the one request of the minute, and tells the group Cy searches in.
    cy->findMatchWithPuzzleCount(5);
    ASSERT_TRUE(pumpUntil([&] { return relay.state().waiting().size() == 1; }));
    const uint32_t group = relay.state().waiting().begin()->second;
    screens.cancel();
    ASSERT_TRUE(pumpUntil([&] { return relay.state().waiting().empty(); }));
    if (c.room) {
      // Two others play the one match there is room for, and a third waits for Cy.
      os::EnetMatchService* dan = link("dan");
      os::EnetMatchService* eve = link("eve");
      os::EnetMatchService* fay = link("fay");
      ASSERT_TRUE(pumpUntil([&] { return dan->isLinked() && eve->isLinked() && fay->isLinked(); }));
      dan->find(group + 1);
      eve->find(group + 1);
      ASSERT_TRUE(pumpUntil([&] { return dan->inMatch() && eve->inMatch(); }));
      fay->find(group);
      ASSERT_TRUE(pumpUntil([&] { return relay.state().waiting().size() == 1; }));
    }
    const size_t shown = screens.calls.size();
    cy->findMatchWithPuzzleCount(5);
    ASSERT_TRUE(pumpUntil([&] { return screens.calls.size() > shown + 1; }));
    EXPECT_EQ(std::vector<std::string>(screens.calls.begin() + shown, screens.calls.end()),
              (std::vector<std::string>{"panel", "alert " + globals_->getLocalizeString("str_menu_multiplayer_mode")}));
    EXPECT_EQ(screens.alertMessage, c.message);
    EXPECT_FALSE(screens.panel);
    EXPECT_FALSE(screens.idleDisabled);
    EXPECT_FALSE(cy->matchStarted());
    cy->release();
    os::MainQueue::shared().clear();
  }
  globals_->setCurrentLanguage(0);
}

// The manager stays while a task of its waits on the main queue, and no longer: a task dropped unrun (the queue
// cleared, as at the end of a run) lets it go as one that ran does. The give-up's wait for the stored record is such
// a task.
TEST_F(MatchManagerPairTest, ATaskDroppedUnrunLetsTheManagerGoAsOneThatRan) {
  RecordingMatchService link;
  RecordingMatchScreens screens;
  MatchManager* cy = makeTestMatchManager(link, screens, "cy");
  run(0.1);
  const uint32_t held = cy->retainCount();
  const std::function<void()> waits[] = {
      [&] { cy->loadStoredRecordWithBlock([](bool) {}); },
      [&] { cy->requestMatchWithPlayers({"dan"}); },
  };
  for (bool dropped : {false, true}) {
    for (const auto& wait : waits) {
      SCOPED_TRACE(dropped ? "dropped" : "ran");
      wait();
      if (dropped) {
        os::MainQueue::shared().clear();
      } else {
        run(0.5);
      }
      EXPECT_EQ(cy->retainCount(), held);
    }
  }
  cy->release();
}

}  // namespace
