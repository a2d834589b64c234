// The launch scene: layout per device, the loading bar, and the boot sequence's legacy import and statistics load.

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Classes/App/LoadingBar.h"
#include "Classes/App/Splash.h"
#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Match/GameServiceClient.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "Classes/Match/MatchRules.h"
#include "Classes/Menu/Scene/MenuScene.h"
#include "Classes/Storage/StorageController.h"
#include "Classes/Storage/StorageSecure.h"
#include "audio/CDAudioManager.h"
#include "engine/CCDirector.h"
#include "engine/ccMacros.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCSpriteFrameCache.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/WorkQueue.h"
#include "os/services/gameservice/GameService.h"
#include "tests/Classes/App/AppFixture.h"
#include "tests/Classes/Storage/StorageFixture.h"

namespace app_test {
namespace {

using gamedata_test::words;

class LaunchScene : public AppTest {};

TEST_F(LaunchScene, ImagesAndBarFollowTheDevice) {
  struct Case {
    const char* device;
    double scale;
    const char* image;
    double barY;
    float barWidth;
    const char* menuBackground;
  };
  for (Case c : {Case{"iphone", 1, "LaunchImage-700@2x.png", 35, 192, "titlebg.png"},
                 Case{"iphone5", 2, "LaunchImage-700-568h@2x.png", 35, 192, "titlebg-568h.png"},
                 Case{"iphonex", 2, "Default-812h.png", 105, 192, "titlebg-iphonex.png"},
                 Case{"ipad", 1, "LaunchImage-700-Portrait~ipad.png", 70, 384, "titlebg-ipad.png"},
                 Case{"ipad-retina", 2, "LaunchImage-700-Portrait@2x~ipad.png", 70, 384, "titlebg-ipad.png"}}) {
    os::setCurrentDeviceProfile(c.device);
    ccContentScaleFactor = c.scale;
    EXPECT_STREQ(Splash::launchImageName(), c.image) << c.device;
    EXPECT_EQ(Splash::loadingBarY(), c.barY) << c.device;
    EXPECT_EQ(LoadingBar::fullWidth(), c.barWidth) << c.device;
    EXPECT_STREQ(MenuScene::titleBackgroundName(), c.menuBackground) << c.device;
  }
  ccContentScaleFactor = 1;
}

TEST_F(LaunchScene, TheSplashShowsTheLaunchImageUnderAFullBar) {
  useDevice("iphonex");
  launch();
  CCScene* scene = CCDirector::sharedDirector()->runningScene();
  auto* splash = dynamic_cast<Splash*>(scene->children()->objectAtIndex(0));
  ASSERT_NE(splash, nullptr);
  auto* bar = dynamic_cast<LoadingBar*>(splash->getChildByTag(Splash::kLoadingBarTag));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->position(), CGPointMake(375.0 / 2, 105));
  EXPECT_EQ(bar->zOrder(), 1);
  EXPECT_EQ(bar->contentSize(), CGSizeMake(192, 15));
  EXPECT_EQ(bar->imagesLoaded(), 2.0f);
  auto* fill = dynamic_cast<CCSprite*>(bar->getChildByTag(LoadingBar::kBatchTag)->getChildByTag(LoadingBar::kFillTag));
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->textureRect(), CGRectMake(0, 15, 192, 15));
  EXPECT_EQ(fill->anchorPoint(), CGPointMake(0, 0.5));
  EXPECT_EQ(fill->position(), CGPointMake(-96, 0));
  // The boot ran: music follows the application's resignation, the databases are open.
  EXPECT_EQ(CDAudioManager::sharedManager()->resignBehavior(), 1);
  EXPECT_NE(AppGlobals::sharedAppGlobals()->puzzlesDB(), nullptr);
  // Both common sheets are in the frame cache.
  EXPECT_TRUE(CCSpriteFrameCache::sharedSpriteFrameCache()->checKspriteFrameByName("b01000.png"));
  EXPECT_TRUE(CCSpriteFrameCache::sharedSpriteFrameCache()->checKspriteFrameByName("b31000.png"));
}

// Counts the calls of its selector and what the bar showed then.
class BarTarget : public os::Object {
 public:
  void done(LoadingBar* bar) {
    ++calls;
    loadedAtCall = bar->imagesLoaded();
    CCNode* batch = bar->getChildByTag(LoadingBar::kBatchTag);
    auto* fill = batch ? dynamic_cast<CCSprite*>(batch->getChildByTag(LoadingBar::kFillTag)) : nullptr;
    widthAtCall = fill ? fill->textureRect().size.width : -1;
  }
  int calls = 0;
  float loadedAtCall = 0;
  double widthAtCall = 0;
};

TEST_F(LaunchScene, TheBarCallsItsTargetOnceAfterTheLastSheet) {
  launch();
  os::Ref<BarTarget> target;
  target.adopt(new BarTarget());
  LoadingBar* bar = LoadingBar::node();
  bar->loadImagesWithArray({"common-0.plist", "no-such-sheet.plist"}, target.get(), OS_SELECTOR(BarTarget, done));
  EXPECT_EQ(target->calls, 1);
  EXPECT_EQ(target->loadedAtCall, 2.0f);
  EXPECT_EQ(target->widthAtCall, 192);
  bar->setBarwidth(96);
  auto* fill = dynamic_cast<CCSprite*>(bar->getChildByTag(LoadingBar::kBatchTag)->getChildByTag(LoadingBar::kFillTag));
  EXPECT_EQ(fill->textureRect(), CGRectMake(0, 15, 96, 15));

  LoadingBar* empty = LoadingBar::node();
  empty->loadImagesWithArray({}, target.get(), OS_SELECTOR(BarTarget, done));
  EXPECT_EQ(target->calls, 1) << "an empty list never calls";
}

TEST_F(LaunchScene, WithoutItsImageTheBarIsEmptyAndStillCounts) {
  // A partial bundle: the bar's image is missing. The bar is left out, never a sprite without a texture.
  std::filesystem::remove(bundleFile(LoadingBar::imageName()));
  launch();
  os::Ref<BarTarget> target;
  target.adopt(new BarTarget());
  LoadingBar* bar = LoadingBar::node();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->getChildByTag(LoadingBar::kBatchTag), nullptr);
  bar->loadImagesWithArray({"common-0.plist"}, target.get(), OS_SELECTOR(BarTarget, done));
  EXPECT_EQ(target->calls, 1);
}

TEST_F(LaunchScene, TheBootImportsALegacySaveAndMovesItAside) {
  // mode 1, packs 2 and 3, then the puzzle of each pack.
  writeDocs("game.sav", words({1, 2, 3, 7, 8, 9, 10, 11, 12}));
  launch();
  EXPECT_FALSE(os::fileExists(docs("game.sav")));
  EXPECT_TRUE(os::fileExists(docs("game.sav.vdk130")));
  EXPECT_FALSE(os::fileExists(docs("game.cfg.vdk130")));
  EXPECT_EQ(queryUsersInt("SELECT mode FROM profiles WHERE pk=1"), 1);
  EXPECT_EQ(queryUsersInt("SELECT pack1 FROM profiles WHERE pk=1"), 2);
}

// The last run noted a won match and closed before writing it whole: the start counts it and tells the player what
// it counted and why, with the hints it won.
TEST_F(LaunchScene, AMatchNotedBeforeTheGameClosedIsToldWithTheHintsItMoved) {
  struct Closed {};
  std::optional<MatchResultSettlement::Noted> noted;
  prepareSecondStart([&](AppGlobals* globals) {
    os::GameService::shared().setIdentity("ann", "", "");
    MatchManager* manager = MatchManager::sharedManager();
    GameServiceClient::sharedClient()->setDelegate(manager);
    GameServiceClient::sharedClient()->setUp();
    storage_test::settle();
    PlayerProfile* profile = globals->currentProfile();
    MatchSettlement s = MatchResultSettlement::recordMatch(*manager, match_rules::kResultWin);
    MatchResultSettlement::settleHints(s, 2, profile->hintPoint());
    MatchResultSettlement::setStepHook([](MatchResultSettlement::Step at) {
      if (at == MatchResultSettlement::Step::NoteWritten) throw Closed{};
    });
    EXPECT_THROW(MatchResultSettlement::commit(*manager, s, profile), Closed);
    MatchResultSettlement::setStepHook(nullptr);
    noted = MatchResultSettlement::notedFor("ann");
  });
  ASSERT_TRUE(noted);
  ASSERT_EQ(noted->hintsAfter, noted->hintsBefore + 2);
  purgeServices();
  std::filesystem::remove(bundleFile("en.lproj/Localizable.strings"));
  std::filesystem::copy_file(std::string(VARDLE_BUNDLE_DIR) + "/en.lproj/Localizable.strings",
                             bundleFile("en.lproj/Localizable.strings"));
  launch();
  for (int i = 0; i < 600 && services_.alerts.empty(); ++i) steps(1);
  EXPECT_EQ(services_.alerts, std::vector<std::string>{"You Win!|Your last match was decided before the game "
                                                       "closed, and its result is kept.\nHints won: 2|OK"});
  EXPECT_EQ(AppGlobals::sharedAppGlobals()->currentProfile()->hintPoint(), noted->hintsAfter);
  os::GameService::shared().setIdentity("", "", "");
  os::GameService::shared().closeStore();
}

class StatisticsSync : public AppTest {
 protected:
  // Boots over a stored statistics copy in which pack 0's first puzzle was solved in 14 moves, with the cloud-sync
  // switch as given; answers the best moves in memory once the boot's work is done.
  uint32_t bootWithSync(bool sync) {
    AppGlobals* globals = start();
    globals->config()->setState(15, sync ? 1 : 0);
    globals->setMovesForPuzzle(0, 0, 0, 14);
    writeDocs(std::string("vdms_") + StorageController::kStatisticsFileName,
              StorageSecure::encodeWithData(StorageController::sharedStorageController()->statisticToData()));
    globals->setMovesForPuzzle(0, 0, 0, 0);
    AppGlobals::purgeSharedAppGlobals();

    launch();
    // The load reads, merges and applies in a few hops between the work queue and the main queue.
    for (int i = 0; i < 20; ++i) {
      os::WorkQueue::global().waitUntilIdle();
      steps(1);
    }
    return AppGlobals::sharedAppGlobals()->movesForPuzzle(0, 0, 0);
  }
};

TEST_F(StatisticsSync, WithSyncOffNoStatisticsLoadStarts) { EXPECT_EQ(bootWithSync(false), 0u); }

TEST_F(StatisticsSync, WithSyncOnTheStoredCopyIsMergedIn) { EXPECT_EQ(bootWithSync(true), 14u); }

}  // namespace
}  // namespace app_test
