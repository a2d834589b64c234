// Match manager: the application stop, the bet, and the game service's availability.

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Match/GameServiceClient.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchManagerDelegate.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/UserDefaults.h"
#include "tests/Classes/Services/ServicesFixture.h"

namespace services_test {
namespace {

// Tests the shared MatchManager against the services fixture, which records every alert it shows.
// StopDelegate answers the manager's questions with fixed values and counts how often it is asked
// to handle an application stop. One test runs appStop over a table of delegate setups: an alert
// appears only when a non-tutorial delegate declares the stop operation and declines it. Another
// checks that the bet is clamped to the profile's hint points and stored in user defaults. The
// last drives the game service's availability through sign-in, failure and the cloud gate.
struct StopDelegate : MatchManagerDelegate {
  // Bit set the manager reads to learn whether the delegate can handle a stop; 0 means it is never
  // asked.
  uint32_t operations = 0;
  bool handles = false;
  bool tutorial = false;
  // Each call to matchHandleAppStop adds one, so the test can tell whether the manager asked at
  // all.
  int asked = 0;
  uint32_t implementedMatchOperations() const override { return operations; }
  bool isTutorialMultiplayerGame() const override { return tutorial; }
  bool matchHandleAppStop() override {
    ++asked;
    return handles;
  }
};

using Matches = ServicesTest;

TEST_F(Matches, AnApplicationStopEndsTheMatchOnlyWhenTheDelegateDoesNotHandleIt) {
  start();
  struct Case {
    bool hasDelegate;
    uint32_t operations;
    bool handles;
    bool tutorial;
    int asked;
    bool alert;
  };
  const uint32_t stop = MatchManagerDelegate::kMatchHandleAppStop;
  // Reading the third row: the delegate declares the stop, is asked once, handles it, and no alert
  // shows; the last row shows that a tutorial game is never asked.
  for (Case c : {Case{false, 0, false, false, 0, false}, Case{true, 0, false, false, 0, false},
                 Case{true, stop, true, false, 1, false}, Case{true, stop, false, false, 1, true},
                 Case{true, stop, false, true, 0, false}}) {
    // The alert list is shared across rows, so each row starts from empty.
    services_.alerts.clear();
    StopDelegate delegate;
    delegate.operations = c.operations;
    delegate.handles = c.handles;
    delegate.tutorial = c.tutorial;
    MatchManager* manager = MatchManager::sharedManager();
    manager->setDelegate(c.hasDelegate ? &delegate : nullptr);
    manager->appStop();
    EXPECT_EQ(delegate.asked, c.asked);
    EXPECT_EQ(services_.alerts.size(), c.alert ? 1u : 0u);
    // The delegate lives only for this iteration, so the shared manager must not keep pointing at
    // it.
    manager->setDelegate(nullptr);
  }
}

TEST_F(Matches, TheBetStaysWithinFiveAndTheHintsHeld) {
  AppGlobals* globals = start();
  PlayerProfile* profile = globals->currentProfile();
  profile->setHintPoint(4);
  MatchManager* manager = MatchManager::sharedManager();
  // With 4 hint points, asking for 9 yields 4, and 4 is what gets stored.
  manager->setMeMaxBetHints(9);
  EXPECT_EQ(manager->meMaxBetHints(), 4);
  EXPECT_EQ(os::UserDefaults::standardUserDefaults()->integerForKey(MatchManager::kMaxBetHintsKey), 4);
  manager->setMeMaxBetHints(-3);
  EXPECT_EQ(manager->meMaxBetHints(), 0);
  manager->setMeMaxBetHints(3);
  profile->setHintPoint(1);  // hints spent since
  // The bet is read against the current hint points, so spending hints lowers it from 3 to 1.
  EXPECT_EQ(manager->meMaxBetHints(), 1);
  manager->setFriendMaxBetHints(0);
  EXPECT_EQ(manager->betHints(), 0);
  // A new manager reads the stored bet.
  MatchManager::purgeSharedManager();
  // The fresh manager still reports 1 against the profile's single hint point.
  EXPECT_EQ(MatchManager::sharedManager()->meMaxBetHints(), 1);
}

TEST_F(Matches, WithoutAGameServiceNoPlayerIsSignedInAndNothingIsShown) {
  start();
  GameServiceClient* client = GameServiceClient::sharedClient();
  MatchManager* manager = MatchManager::sharedManager();
  // The player "G:1" signs in first, so the test can see the identity cleared once the service
  // turns out to be unavailable.
  manager->gameServiceAvailabilityChanged(true, "G:1", false, "", "");
  // The record's new owner is on the disk, and the sign-in goes on.
  os::FileWriter::settle();
  os::MainQueue::shared().runPending();
  EXPECT_EQ(manager->localPlayerId(), std::optional<std::string>("G:1"));
  client->setDelegate(manager);
  client->setUp();
  // Draining runs the client's queued availability callbacks into the manager.
  os::MainQueue::shared().drain();
  EXPECT_FALSE(client->isAvailable());
  EXPECT_FALSE(manager->localPlayerId().has_value());
  EXPECT_TRUE(services_.alerts.empty());
  // A failure (a player who could not sign in) is shown.
  manager->gameServiceAvailabilityChanged(false, "", false, "Game Center", "Unavailable");
  EXPECT_EQ(services_.alerts, std::vector<std::string>{"Game Center|Unavailable|OK"});
  // The two-player mode's cloud gate is closed, and says why when asked to.
  EXPECT_FALSE(manager->loadDataFromStorageWithShowMessage(false));
  EXPECT_EQ(services_.alerts.size(), 1u);
  EXPECT_FALSE(manager->loadDataFromStorageWithShowMessage(true));
  EXPECT_EQ(services_.alerts.size(), 2u);
}

}  // namespace
}  // namespace services_test
