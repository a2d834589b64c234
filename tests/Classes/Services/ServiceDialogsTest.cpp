// The app services' dialogs: the daily reward, the reminder opt-in and the share dialog, with shots on a phone and
// a tablet written to the test's temporary folder (or $VARDLE_SHOT_DIR) for a look by eye.

#include <gtest/gtest.h>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Services/DailyRewardDialog.h"
#include "Classes/Services/NotificationManager.h"
#include "Classes/Services/OptinDialog.h"
#include "Classes/Services/SocialShareDialog.h"
#include "Classes/Services/TwitterController.h"
#include "engine/CCLayer.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCSprite.h"
#include "engine/support/CCArray.h"
#include "os/display/GLContext.h"
#include "os/services/desktop/URLOpener.h"
#include "tests/Classes/Menu/MenuFixture.h"

namespace menu_test {
namespace {

// Fetches a child by its position in the node's children array and casts it to CCNode; the tests
// use it on the reward row's four icons, in their order.
CCNode* childAt(CCNode* node, uint64_t index) { return static_cast<CCNode*>(node->children()->objectAtIndex(index)); }

// URL recording is on during each test so the share test can read what its button opened; TearDown
// purges the Twitter and notification shared instances the tests create, so their state does not
// carry into the next test.
class ServiceDialogs : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    os::URLOpener::setRecording(true);
    os::URLOpener::clearRecorded();
  }
  void TearDown() override {
    os::URLOpener::setRecording(false);
    os::URLOpener::clearRecorded();
    TwitterController::purgeSharedTwitterController();
    NotificationManager::purgeSharedNotificationManager();
    MenuTest::TearDown();
  }
  // The reward row: the panel's child holding the four items.
  static CCNode* rewardRow(DailyRewardDialog* dialog) {
    // The row is the first panel child with exactly four children that is not a CCMenu, because a
    // menu could also hold four items; without a match the result is nullptr, which the callers
    // assert against.
    CCNode* panel = dialog->getChildByTag(kAlertPanelTag);
    for (os::Object* child : *panel->children()) {
      auto* node = static_cast<CCNode*>(child);
      if (node->children() && node->children()->count() == 4 && !dynamic_cast<CCMenu*>(node)) return node;
    }
    return nullptr;
  }
};

// An icon whose streak is past the shown day is dimmed to opacity 60, and the others are at 255.
// For day 1, icon 0 is at 255 with three children and icons 1 to 3 are at 60 with two. For day 4,
// all four are at 255 and only the last has three.
TEST_F(ServiceDialogs, TheRewardRowDimsTheDaysToComeAndLightsToday) {
  startScene();
  for (int32_t day : {1, 4}) {
    SCOPED_TRACE(day);
    DailyRewardDialog* dialog = DailyRewardDialog::dialogWithDay(day);
    ASSERT_NE(dialog, nullptr);
    CCNode* row = rewardRow(dialog);
    ASSERT_NE(row, nullptr);
    // The start lies far to the left so the first icon passes the check; each later icon must then
    // lie to the right of the one before.
    double lastX = -1e9;
    for (uint64_t i = 0; i < 4; ++i) {
      auto* icon = static_cast<CCSprite*>(childAt(row, i));
      int32_t streak = static_cast<int32_t>(i) + 1;
      EXPECT_EQ(icon->opacity(), streak > day ? 60 : 255) << i;
      // Today's item carries the ray (a child below it) besides its two labels.
      EXPECT_EQ(icon->children()->count(), streak == day ? 3u : 2u) << i;
      EXPECT_GT(icon->position().x, lastX);
      lastX = icon->position().x;
      EXPECT_EQ(icon->position().y, 0);
    }
    // The row is centred on the panel.
    EXPECT_NEAR(childAt(row, 0)->position().x, -childAt(row, 3)->position().x, 1e-9);
  }
}

// dismissDialog takes the dialog out of its parent, so a lookup by the tag it was added with finds
// nothing.
TEST_F(ServiceDialogs, ClaimingCloses) {
  startScene();
  DailyRewardDialog* dialog = DailyRewardDialog::dialogWithDay(2);
  parent->addChild(dialog, 255, 1015);
  dialog->dismissDialog();
  EXPECT_EQ(parent->getChildByTag(1015), nullptr);
}

// The dialog is its own delegate. Button 0 turns sending on and button 1 turns it off; the second
// answer comes from a fresh dialog.
TEST_F(ServiceDialogs, TheOptInAnswerSetsTheSwitch) {
  startScene();
  NotificationManager* manager = NotificationManager::sharedNotificationManager();
  OptinDialog* yes = OptinDialog::dialog();
  ASSERT_NE(yes, nullptr);
  EXPECT_EQ(yes->delegate(), yes);
  yes->clickedButtonAtIndex(0, 0);
  EXPECT_TRUE(manager->getCanSentNotifiy());
  OptinDialog::dialog()->clickedButtonAtIndex(0, 1);
  EXPECT_FALSE(manager->getCanSentNotifiy());
}

// Mode 3's text is the statistics share of mode 3. The button menu is only checked after 1.3 s of
// scene time; tapping its third item closes the dialog and opens exactly one URL, whose query
// carries the text.
TEST_F(ServiceDialogs, ShareButtonsHandTheTextOverAndClose) {
  startScene();
  SocialShareDialog* share = os::create<SocialShareDialog>([](SocialShareDialog* d) { return d->initMode(3); });
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(share->shareString(), AppGlobals::sharedAppGlobals()->getShareStatisticsMode(3));
  parent->addChild(share, 20);
  wait(1.3);
  ASSERT_NE(share->buttonMenu(), nullptr);
  tapItem(static_cast<CCMenuItem*>(share->buttonMenu()->children()->objectAtIndex(2)));
  EXPECT_EQ(childOfClass<SocialShareDialog>(parent), nullptr);
  ASSERT_EQ(os::URLOpener::recorded().size(), 1u);
  EXPECT_NE(os::URLOpener::recorded()[0].find("text="), std::string::npos);

  // A mode past the pages is the just-solved share.
  SocialShareDialog* solved = os::create<SocialShareDialog>([](SocialShareDialog* d) { return d->initMode(7); });
  EXPECT_EQ(solved->shareMode(), 4);
  EXPECT_EQ(solved->shareString(), AppGlobals::sharedAppGlobals()->getShareDescription());
}

// The parameter is a device name, passed to both useDevice and each shot so that every device's
// pictures are kept apart.
class ServiceDialogShots : public ServiceDialogs, public ::testing::WithParamInterface<const char*> {
 protected:
  void shoot(const std::string& name) { MenuTest::shoot(GetParam(), name); }
};

TEST_P(ServiceDialogShots, OptInRewardAndShare) {
  useDevice(GetParam());
  startScene();
  // A coloured layer at z -1 sits behind every dialog, so their translucent parts show against a
  // known colour.
  parent->addChild(CCLayerColor::layerWithColor(ccc4(120, 200, 230, 255)), -1);

  OptinDialog* optin = OptinDialog::dialog();
  parent->addChild(optin, 20);
  shoot("optin");
  // Each dialog is removed before the next is added, so every shot holds one dialog only.
  optin->removeFromParentAndCleanup(true);

  for (int32_t day : {1, 4}) {
    DailyRewardDialog* reward = DailyRewardDialog::dialogWithDay(day);
    parent->addChild(reward, 255, 1015);
    shoot("reward-" + std::to_string(day));
    reward->removeFromParentAndCleanup(true);
  }

  SocialShareDialog* share = os::create<SocialShareDialog>([](SocialShareDialog* d) { return d->initMode(1); });
  parent->addChild(share, 20);
  wait(0.4);
  shoot("share");
}

// Each shot test runs once for "iphone5" and once for "ipad".
INSTANTIATE_TEST_SUITE_P(Devices, ServiceDialogShots, ::testing::Values("iphone5", "ipad"));

}  // namespace
}  // namespace menu_test
