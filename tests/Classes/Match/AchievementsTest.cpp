// Achievement reporting: what the service already holds decides whether a request is reported (and shown with
// the completion banner); the three repeatable achievements are reported every time; signed out, nothing is kept.

#include "Classes/App/AppControllerServices.h"
#include "Classes/Match/AchievementManager.h"
#include "Classes/Match/GameServiceClient.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/media/Image.h"
#include "os/services/gameservice/GameService.h"
#include "tests/Classes/Services/ServicesFixture.h"
#include "tests/support/TestEnvironment.h"

namespace services_test {
namespace {

// Every test shares the one game service, so its store is closed before each test, and after each
// test the identity is emptied and the store closed again, leaving nothing signed in for the next
// test.
class Achievements : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    os::GameService::shared().closeStore();
  }
  void TearDown() override {
    os::GameService::shared().setIdentity("", "", "");
    os::GameService::shared().closeStore();
    ServicesTest::TearDown();
  }
};

TEST_F(Achievements, StoredProgressDecidesWhatIsReportedAndShown) {
  start();
  os::GameService& service = os::GameService::shared();
  service.setIdentity("ann", "Ann", "");
  struct Case {
    double stored;  // < 0: never reported
    const char* identifier;
    bool reported;
  };
  // A request is reported when the stored progress is below 100 or was never reported, as for
  // expert at 50. At 100 or more it is not, as for on_a_row at 150. The exception is the three
  // repeatable identifiers, which are reported again at 100.
  const Case cases[] = {
      {-1, "com.tessaly.vardle.novice", true},
      {50, "com.tessaly.vardle.expert", true},
      {99.9, "com.tessaly.vardle.collection", true},
      {100, "com.tessaly.vardle.fast_thinking", false},
      {150, "com.tessaly.vardle.on_a_row", false},
      {100, "com.tessaly.vardle.scraping_by", true},
      {100, "com.tessaly.vardle.consistent_solver", true},
      {100, "com.tessaly.vardle.triple_perfect", true},
      {100, "com.tessaly.vardle.triple_perfect_again", false},  // repeatable by its whole name only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    if (c.stored >= 0) {
      ASSERT_TRUE(service.reportAchievement(c.identifier, c.stored));
    }
    vardle::test::LogCapture log;
    AchievementManager::sharedManager()->unlockAchievement(c.identifier);
    EXPECT_EQ(log.contains("Achievement unlocked"), c.reported);
    // Reported means progress becomes 100. Otherwise the stored value stands, as for fast_thinking
    // at 100. The max only turns the never-reported -1 into 0.
    EXPECT_EQ(service.achievementProgress(c.identifier), c.reported ? 100.0 : std::max(c.stored, 0.0));
  }

  // The block's request reaches the service through the application's services, with its banner's name.
  AppControllerServices services;
  vardle::test::LogCapture log;
  services.unlockAchievement("com.tessaly.vardle.move_the_world");
  EXPECT_TRUE(log.contains("Achievement unlocked: Move the world"));
  EXPECT_EQ(service.achievementProgress("com.tessaly.vardle.move_the_world"), 100.0);
}

TEST_F(Achievements, SignedOutNothingIsStoredOrShown) {
  start();
  vardle::test::LogCapture log;
  AchievementManager::sharedManager()->unlockAchievement("com.tessaly.vardle.novice");
  EXPECT_FALSE(log.contains("Achievement unlocked"));
  EXPECT_TRUE(log.contains("no player signed in"));
  // Signing in after the request shows 0, so the unlock made while signed out was not held back to
  // be sent later.
  os::GameService::shared().setIdentity("ann", "Ann", "");
  EXPECT_EQ(os::GameService::shared().achievementProgress("com.tessaly.vardle.novice"), 0.0);
}

TEST_F(Achievements, TheClientGivesTheNameAndLaterThePhotoOrNothing) {
  start();
  // A square 64x64 photo and a wide 300x20 one, each filled with four bytes per pixel.
  std::string small = os::documentsPath("small.png"), large = os::documentsPath("large.png");
  ASSERT_TRUE(os::writePNG(*os::Image::imageWithPixels(64, 64, std::vector<uint8_t>(64 * 64 * 4, 90)), small));
  ASSERT_TRUE(os::writePNG(*os::Image::imageWithPixels(300, 20, std::vector<uint8_t>(300 * 20 * 4, 90)), large));
  GameServiceClient* client = GameServiceClient::sharedClient();
  // For each photo the client is set up again so it takes the new identity. The name comes back at
  // once, and the photo only later.
  for (const std::string& photo : {small, large}) {
    os::GameService::shared().setIdentity("ann", "Ann Σ", photo);
    client->setUp();
    EXPECT_EQ(client->localPlayerDisplayName(), "Ann Σ");
    int calls = 0;
    int32_t width = 0;
    // The callback counts its calls and records the width, with 0 standing for a null image.
    client->loadLocalPlayerPhoto([&](os::Image* image) {
      ++calls;
      width = image ? image->pixelsWide() : 0;
    });
    EXPECT_EQ(calls, 0);  // delivered later
    vardle::test::LogCapture log;
    // Draining the main queue runs the delivery, so the callback is called exactly once. It gets
    // the small photo, and null with "no photo" logged for the large one.
    os::MainQueue::shared().drain();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(width, photo == small ? 64 : 0);
    EXPECT_EQ(log.contains("no photo"), photo == large);
  }
}

}  // namespace
}  // namespace services_test
