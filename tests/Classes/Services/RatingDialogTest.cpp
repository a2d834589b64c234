// Rating prompt: the network probe, the dialog's pages and buttons, and what each button stores and opens.

#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "Classes/GameData/Deployment.h"
#include "Classes/Services/RatingDialogView.h"
#include "os/foundation/Clock.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/SharedLibrary.h"
#include "os/foundation/UserDefaults.h"
#include "tests/Classes/Services/ServicesFixture.h"
#include "tests/support/TestEnvironment.h"

namespace services_test {
namespace {

using vardle::test::OneShotHttpServer;

// An address where nothing listens: a port the system gave, closed again (a refused connection).
std::string refusedAddress() {
  // Listening on port 0 makes the system pick a port. Closing it again leaves nothing listening
  // there.
  uint16_t port = 0;
  int fd = vardle::test::listenOnLoopback(port);
  if (fd >= 0) close(fd);
  return "http://127.0.0.1:" + std::to_string(port) + "/";
}

// Counts how many times the dialog tells its delegate it prompted.
struct CountingDelegate : RatingDialogDelegate {
  int prompts = 0;
  void rateDialogDidPrompt() override { ++prompts; }
};

class RatingDialog : public ServicesTest {
 protected:
  // The fake main clock means delayed main-queue tasks run only when the clock is advanced.
  // Clearing the queue keeps one test's leftovers out of another. The presenter records each show
  // (true) and each hide (false).
  void SetUp() override {
    ServicesTest::SetUp();
    os::setMainClock(&mainClock_);
    os::MainQueue::shared().clear();
    view_ = RatingDialogView::sharedInstance();
    view_->setApplicationVersion("2.0.0");
    view_->setPresenter([this](bool shown) { presented_.push_back(shown); });
  }
  void TearDown() override {
    // The queue is cleared before the clock is removed, so no pending task outlives the clock it
    // was timed against.
    os::MainQueue::shared().clear();
    os::setMainClock(nullptr);
    ServicesTest::TearDown();
  }
  // Runs the main queue until the probe has answered (bounded), without letting main-clock time pass.
  void awaitProbe() {
    // Waits in real time until the probe's answer is posted to the main queue, but no longer than
    // kHungRunSeconds. Then it runs what is pending.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
         os::MainQueue::shared().pendingCount() == 0 && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    os::MainQueue::shared().runPending();
  }
  bool rated() const {
    // Counts as rated only when the stored rated version equals this test's version, "2.0.0".
    return os::UserDefaults::standardUserDefaults()->objectForKey(RatingDialogView::kRatedVersionKey) ==
           os::Value("2.0.0");
  }
  bool reminded() const {
    return os::UserDefaults::standardUserDefaults()->objectForKey(RatingDialogView::kReminderDateKey).isDate();
  }

  // The main clock starts at 1000 and moves only when a test advances it.
  os::FakeClock mainClock_{1000};
  RatingDialogView* view_ = nullptr;
  std::vector<bool> presented_;
};

TEST_F(RatingDialog, AnAnsweredProbeShowsThePromptHalfASecondLater) {
  OneShotHttpServer listener(OneShotHttpServer::kOk);
  view_->setProbeAddress(listener.address());
  CountingDelegate delegate;
  // Debug mode lets logEvent prompt without the day and event counts being met.
  view_->setDebug(true);
  view_->logEvent(nullptr, &delegate);
  awaitProbe();
  // At 0.49 seconds nothing is shown yet; the prompt appears only once the full 0.5 seconds has
  // passed.
  mainClock_.advance(0.49);
  os::MainQueue::shared().runPending();
  EXPECT_FALSE(view_->isShown());
  mainClock_.advance(0.01);
  os::MainQueue::shared().runPending();
  EXPECT_TRUE(view_->isShown());
  EXPECT_EQ(presented_, std::vector<bool>{true});
  EXPECT_EQ(delegate.prompts, 1);
}

TEST_F(RatingDialog, WithoutAnAnswerNothingIsShownOrStored) {
  // The connection is refused, so the probe gets no answer.
  view_->setProbeAddress(refusedAddress());
  view_->setDebug(true);
  view_->logEvent(false);
  awaitProbe();
  mainClock_.advance(1);
  os::MainQueue::shared().runPending();
  EXPECT_FALSE(view_->isShown());
  EXPECT_TRUE(presented_.empty());
  EXPECT_FALSE(rated());
  EXPECT_FALSE(reminded());
}

// On a machine without libcurl the probe goes unanswered, as it does without a network.
TEST_F(RatingDialog, WithoutLibcurlNothingIsShownUntilTheLibraryIsBack) {
  OneShotHttpServer listener(OneShotHttpServer::kOk);
  view_->setProbeAddress(listener.address());
  view_->setDebug(true);
  vardle::test::LogCapture log;
  // Points libcurl at a file that does not exist, so loading the library fails.
  os::SharedLibrary::setFileNameForTesting("libcurl", "libvardle-no-such-curl.so.4");
  view_->logEvent(false);
  awaitProbe();
  mainClock_.advance(1);
  os::MainQueue::shared().runPending();
  EXPECT_FALSE(view_->isShown());
  EXPECT_TRUE(presented_.empty());
  EXPECT_TRUE(log.contains("cannot load libcurl, going without the network probe"));
  EXPECT_TRUE(log.contains("RatingDialogView: no answer from the network; no prompt this time"));

  // An empty name restores the usual library, and the next probe is answered.
  os::SharedLibrary::setFileNameForTesting("libcurl", "");
  view_->logEvent(false);
  awaitProbe();
  mainClock_.advance(0.5);
  os::MainQueue::shared().runPending();
  EXPECT_TRUE(view_->isShown());
}

TEST_F(RatingDialog, ADelegateGoneDuringTheProbeIsNotTold) {
  OneShotHttpServer listener(OneShotHttpServer::kOk);
  view_->setProbeAddress(listener.address());
  view_->setDebug(true);
  {
    // The delegate is destroyed at the end of this block, while the probe is still outstanding.
    auto delegate = std::make_unique<CountingDelegate>();
    view_->logEvent(nullptr, delegate.get());
    EXPECT_EQ(view_->delegate(), delegate.get());
  }
  // The view reads as having no delegate afterwards. The prompt is still shown below, and the
  // destroyed delegate is not called.
  EXPECT_EQ(view_->delegate(), nullptr);
  awaitProbe();
  mainClock_.advance(0.5);
  os::MainQueue::shared().runPending();
  EXPECT_TRUE(view_->isShown());
}

TEST_F(RatingDialog, StarsSwitchPagesAndSendNeedsText) {
  view_->promptForRating();
  // The prompt opens at 3 stars on the feedback page. Send stays disabled until the text is not
  // empty.
  EXPECT_EQ(view_->rating(), 3);
  EXPECT_TRUE(view_->isFeedbackFrameShow());
  EXPECT_EQ(view_->lineText(false), view_->texts().desRate);
  EXPECT_FALSE(view_->submitEnabled());
  view_->setFeedbackText("x");
  EXPECT_TRUE(view_->submitEnabled());
  view_->setFeedbackText("");
  EXPECT_FALSE(view_->submitEnabled());

  // Five stars switch to the review page. There submit is enabled with no text and is titled with
  // the yes text.
  view_->setRating(5);
  EXPECT_FALSE(view_->isFeedbackFrameShow());
  EXPECT_TRUE(view_->submitEnabled());
  EXPECT_EQ(view_->submitTitle(), view_->texts().yes);
  EXPECT_EQ(view_->lineText(true), view_->texts().askRateIpad);
  view_->setRating(2);
  EXPECT_TRUE(view_->isFeedbackFrameShow());
  EXPECT_EQ(view_->submitTitle(), view_->texts().send);
  EXPECT_EQ(view_->lineText(false), view_->texts().feedback);
  // A rating above 5 is held to 5.
  view_->setRating(9);
  EXPECT_EQ(view_->rating(), 5);
}

TEST_F(RatingDialog, TheFeedbackMailKeepsTheTypedTextWhole) {
  // The texts carry &, =, ?, #, a newline and Thai script. Each one has to come back whole as the
  // body, with exactly two query fields, so none of them splits the query.
  for (const std::string text : {"a&cc=boss@example.org", "why? #1 = best", "line\nbreak", "สวัสดี ครับ"}) {
    opened_.clear();
    view_->promptForRating();
    view_->setFeedbackText(text);
    view_->submit();
    ASSERT_EQ(opened_.size(), 1u);
    const std::string& url = opened_[0][1];
    EXPECT_EQ(url.rfind("mailto:" + Deployment::supportMailAddress() + "?", 0), 0u) << url;
    std::map<std::string, std::string> query = queryOf(url);
    EXPECT_EQ(query.size(), 2u) << url;
    EXPECT_EQ(query["subject"], "Vardle support");
    EXPECT_EQ(query["body"], text);
  }
  EXPECT_TRUE(rated());
  EXPECT_FALSE(view_->isShown());
}

TEST_F(RatingDialog, FiveStarsOpenTheReviewPage) {
  view_->promptForRating();
  view_->setRating(5);
  view_->submit();
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0][1], Deployment::reviewPageAddress());
  EXPECT_TRUE(rated());
  // The dialog was shown and then dismissed.
  EXPECT_EQ(presented_, (std::vector<bool>{true, false}));
}

TEST_F(RatingDialog, AHandOffThatCannotStartEndsAsLaterDoes) {
  // The URL opener reports that it could not start.
  openerStarts_ = false;
  view_->promptForRating();
  view_->setRating(5);
  view_->submit();
  // Nothing is marked rated. A reminder date is stored and the dialog is closed, just as later()
  // does.
  EXPECT_FALSE(rated());
  EXPECT_TRUE(reminded());
  EXPECT_FALSE(view_->isShown());
}

TEST_F(RatingDialog, LaterAndDeclineStoreTheirAnswer) {
  view_->promptForRating();
  view_->later();
  EXPECT_TRUE(reminded());
  view_->promptForRating();
  // Declining marks this version declined, without rating it or opening anything.
  view_->decline();
  EXPECT_TRUE(view_->declinedThisVersion());
  EXPECT_FALSE(rated());
  EXPECT_TRUE(opened_.empty());
}

}  // namespace
}  // namespace services_test
