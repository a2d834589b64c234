// Rating prompt: per-version bookkeeping and when a prompt is due, with the game's settings.

#include <cstdint>
#include <limits>

#include "Classes/Services/RatingDialogView.h"
#include "os/app/App.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/UserDefaults.h"
#include "tests/Classes/Services/ServicesFixture.h"

namespace services_test {
namespace {

class RatingPrompt : public ServicesTest {
 protected:
  // Sets the prompt rules: 5 days, 20 events and a 3-day reminder wait. ~0ull is the largest
  // unsigned 64-bit value, so the use count never reaches it.
  RatingDialogView* prompt() {
    RatingDialogView* view = RatingDialogView::sharedInstance();
    view->setApplicationVersion("2.0.0");
    view->setDaysUntilPrompt(5.0f);
    view->setUsesUntilPrompt(~0ull);
    view->setRemindPeriod(3.0f);
    view->setEventsUntilPrompt(20);
    return view;
  }
  static os::UserDefaults* defaults() { return os::UserDefaults::standardUserDefaults(); }
  // Posts the launch notification, which makes the view record the version and its first-use date.
  static void launch() { os::NotificationCenter::defaultCenter()->postNotification(os::kAppDidFinishLaunchingNotification); }
};

TEST_F(RatingPrompt, DueOnlyAfterFiveDaysAndTwentyEvents) {
  RatingDialogView* view = prompt();
  launch();
  // After the first launch, the current version is stored as the last version, and it does not
  // count as an update.
  EXPECT_EQ(defaults()->stringForKey(RatingDialogView::kLastVersionKey), "2.0.0");
  EXPECT_FALSE(view->isUpdateVersion());
  for (int i = 0; i < 19; ++i) view->logEvent(true);
  wallClock_.advance(100 * 86400);
  // Even after 100 days, 19 events are still one short of the 20 needed.
  EXPECT_FALSE(view->shouldPromptForRating());  // 19 events never qualify
  view->logEvent(true);  // counts only, even now that a prompt is due
  // The twentieth event is stored, and that alone makes the prompt due.
  EXPECT_EQ(defaults()->integerForKey(RatingDialogView::kEventCountKey), 20);
  EXPECT_TRUE(view->shouldPromptForRating());
}

TEST_F(RatingPrompt, FiveDaysMeansFiveDays) {
  RatingDialogView* view = prompt();
  launch();
  for (int i = 0; i < 20; ++i) view->logEvent(true);
  wallClock_.advance(5 * 86400 - 1);
  // One second short of 5 × 86400 is not due. Exactly five days is due, so the day limit counts
  // the boundary as reached.
  EXPECT_FALSE(view->shouldPromptForRating());
  wallClock_.advance(1);
  EXPECT_TRUE(view->shouldPromptForRating());
}

TEST_F(RatingPrompt, AReminderWaitsThreeDaysAndRatedOrDeclinedVersionsAreNotAsked) {
  RatingDialogView* view = prompt();
  launch();
  for (int i = 0; i < 20; ++i) view->logEvent(true);
  wallClock_.advance(6 * 86400);
  // A reminder date of now restarts the wait: three days, counted from the reminder date.
  defaults()->setObject(os::Value(os::currentDate()), RatingDialogView::kReminderDateKey);
  EXPECT_TRUE(view->havePromptForRating());
  wallClock_.advance(3 * 86400 - 1);
  EXPECT_FALSE(view->shouldPromptForRating());
  wallClock_.advance(1);
  EXPECT_TRUE(view->shouldPromptForRating());

  defaults()->setObject(os::Value("2.0.0"), RatingDialogView::kDeclinedVersionKey);
  EXPECT_FALSE(view->shouldPromptForRating());
  view->setDebug(true);
  // Debug overrides the declined version.
  EXPECT_TRUE(view->shouldPromptForRating());
}

TEST_F(RatingPrompt, ANewVersionStartsOver) {
  RatingDialogView* view = prompt();
  launch();
  for (int i = 0; i < 25; ++i) view->logEvent(true);
  // A rated version and a pending reminder each block the prompt, even with 25 events.
  defaults()->setObject(os::Value("2.0.0"), RatingDialogView::kRatedVersionKey);
  defaults()->setObject(os::Value(os::currentDate()), RatingDialogView::kReminderDateKey);
  double firstUse = wallClock_.now();
  EXPECT_FALSE(view->shouldPromptForRating());

  wallClock_.advance(86400);
  launch();  // the same version: nothing changes
  // Launching again on the same version keeps the first-use date.
  EXPECT_EQ(defaults()->objectForKey(RatingDialogView::kFirstUseDateKey).date().secondsSince1970, firstUse);

  view->setApplicationVersion("2.1.0");
  // A new version clears the event count, the reminder and the rated state, and restarts the
  // first-use date at now.
  launch();
  EXPECT_TRUE(view->isUpdateVersion());
  EXPECT_EQ(defaults()->integerForKey(RatingDialogView::kEventCountKey), 0);
  EXPECT_TRUE(defaults()->objectForKey(RatingDialogView::kReminderDateKey).isNull());
  EXPECT_EQ(defaults()->objectForKey(RatingDialogView::kFirstUseDateKey).date().secondsSince1970, wallClock_.now());
  EXPECT_FALSE(view->ratedThisVersion());
}

// The counts come from the user defaults, which anyone may edit: each is held from 0 to INT64_MAX, and counting
// stops there.
TEST_F(RatingPrompt, StoredCountsAreHeldAndCountingStopsAtTheLargest) {
  struct Case {
    int64_t stored;
    int64_t counted;
    bool due;
  };
  // INT64_MAX stays as it is instead of wrapping. INT64_MAX - 1 counts up to INT64_MAX. A negative
  // value is held to 0 and then counted to 1.
  const Case cases[] = {
      {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(), true},
      {std::numeric_limits<int64_t>::max() - 1, std::numeric_limits<int64_t>::max(), true},
      {-5, 1, false},  // not a count of nearly 2^64 events
      {std::numeric_limits<int64_t>::min(), 1, false},
  };
  RatingDialogView* view = prompt();
  // A usage limit of 20 makes the use count able to make the prompt due, just as the event count
  // can.
  view->setUsesUntilPrompt(20);
  launch();
  wallClock_.advance(100 * 86400);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    for (const char* key : {RatingDialogView::kEventCountKey, RatingDialogView::kUseCountKey}) {
      // Both counts are reset first, so only the one under test can make the prompt due.
      defaults()->setInteger(0, RatingDialogView::kEventCountKey);
      defaults()->setInteger(0, RatingDialogView::kUseCountKey);
      defaults()->setInteger(c.stored, key);
      if (key == RatingDialogView::kEventCountKey) {
        view->logEvent(true);
      } else {
        view->incrementUseCount();
      }
      EXPECT_EQ(defaults()->integerForKey(key), c.counted);
      // 100 days have passed, so only the count decides: at least 20 is due, and 1 is not.
      EXPECT_EQ(view->shouldPromptForRating(), c.due);
    }
  }
}

}  // namespace
}  // namespace services_test
