// The rating prompt's dialog over the running game, driven as a finger and a keyboard would: the first page, the
// review page at five stars, the feedback page again below five, typing, and the send button. Screenshots go where
// AppTest puts them ($VARDLE_SCREENSHOT_DIR to look at them).

#include <gtest/gtest.h>

#include "Classes/GameData/Deployment.h"
#include "Classes/Services/RatingDialogView.h"
#include "os/foundation/UserDefaults.h"
#include "os/services/desktop/URLOpener.h"
#include "os/ui/StarRatingView.h"
#include "os/ui/UIButton.h"
#include "os/ui/UIWindow.h"
#include "tests/Classes/App/AppFixture.h"

namespace {

class RatingPromptScreens : public app_test::AppTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    os::URLOpener::setRecording(true);
    os::URLOpener::clearRecorded();
  }
  void TearDown() override {
    os::URLOpener::clearRecorded();
    AppTest::TearDown();
  }
  static CGPoint centreOnScreen(UIView* view, CGRect rect) {
    return view->convertPointToView(CGPointMake(rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2),
                                    nullptr);
  }
  static void tapView(UIView* view) { UIWindow::keyWindow()->tap(centreOnScreen(view, view->bounds())); }
  static void tapStar(RatingDialogView* prompt, int32_t index) {
    StarRatingView* stars = prompt->starView();
    UIWindow::keyWindow()->tap(centreOnScreen(stars, stars->starRect(index)));
  }
};

TEST_P(RatingPromptScreens, ThePromptIsLaidOutAndDrivenByTouchesAndKeys) {
  useDevice(GetParam());
  launch();
  ASSERT_TRUE(runUntilMenu());
  steps(90);
  RatingDialogView* prompt = RatingDialogView::sharedInstance();
  prompt->promptForRating();
  UIWindow* window = UIWindow::keyWindow();
  ASSERT_NE(prompt->overlay(), nullptr);
  ASSERT_EQ(window->viewWithTag(RatingDialogView::kPanelTag), prompt->panel());
  CGSize screen = window->bounds().size;
  CGRect panel = prompt->panel()->frame();
  EXPECT_DOUBLE_EQ(panel.size.width, screen.width * 0.85);
  EXPECT_NEAR(panel.size.height, screen.height * 0.6, 0.01);
  EXPECT_DOUBLE_EQ(panel.origin.x + panel.size.width / 2, screen.width / 2);
  ASSERT_NE(window->viewWithTag(RatingDialogView::kLineTag), nullptr);
  ASSERT_NE(window->viewWithTag(RatingDialogView::kButtonRowTag), nullptr);
  EXPECT_EQ(prompt->starView()->rating(), 3);
  EXPECT_FALSE(prompt->submitButton()->isEnabled());
  ASSERT_TRUE(runScript("frames 2\nscreenshot " + screenshotPath("rating-first")));

  // Five stars: the review page, shorter by a button, without the text field.
  tapStar(prompt, 4);
  EXPECT_EQ(prompt->rating(), 5);
  EXPECT_FALSE(prompt->isFeedbackFrameShow());
  EXPECT_TRUE(prompt->textField()->isHidden());
  EXPECT_TRUE(prompt->submitButton()->isEnabled());
  EXPECT_EQ(prompt->submitButton()->title(), prompt->texts().yes);
  double buttonHeight = prompt->submitButton()->bounds().size.height;
  EXPECT_DOUBLE_EQ(prompt->panel()->frame().size.height, prompt->backUpBgRect().size.height - buttonHeight);
  ASSERT_TRUE(runScript("frames 2\nscreenshot " + screenshotPath("rating-review")));

  // Back to two: the feedback page at the frame it was built with; typing enables send, deleting disables it.
  tapStar(prompt, 1);
  EXPECT_EQ(prompt->rating(), 2);
  EXPECT_TRUE(prompt->isFeedbackFrameShow());
  EXPECT_FALSE(prompt->textField()->isHidden());
  EXPECT_EQ(prompt->panel()->frame(), prompt->backUpBgRect());
  tapView(prompt->textField());
  ASSERT_TRUE(prompt->textField()->isEditing());
  bool phone = std::string(GetParam()) != "ipad";
  // On a phone the panel makes room for the keyboard.
  EXPECT_DOUBLE_EQ(prompt->panel()->center().y,
                   prompt->backUpBgRect().origin.y + prompt->backUpBgRect().size.height / 2 - (phone ? buttonHeight : 0));
  UITextField::firstResponder()->insertText("x");
  EXPECT_TRUE(prompt->submitButton()->isEnabled());
  UITextField::firstResponder()->deleteBackward();
  EXPECT_FALSE(prompt->submitButton()->isEnabled());
  const std::string typed = "Fun & hard? #9 = ก";
  UITextField::firstResponder()->insertText(typed);
  EXPECT_EQ(prompt->feedbackText(), typed);
  ASSERT_TRUE(runScript("frames 2\nscreenshot " + screenshotPath("rating-feedback")));

  tapView(prompt->submitButton());
  std::vector<std::string> opened = os::URLOpener::recorded();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(services_test::queryOf(opened[0])["body"], typed);
  EXPECT_TRUE(prompt->ratedThisVersion());
  EXPECT_EQ(prompt->overlay(), nullptr);
  EXPECT_EQ(window->viewWithTag(RatingDialogView::kPanelTag), nullptr);
  EXPECT_EQ(UITextField::firstResponder(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Devices, RatingPromptScreens, ::testing::Values("iphone5", "ipad"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
