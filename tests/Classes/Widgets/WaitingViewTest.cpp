/*
 * Checks WaitingView, a view with a clear background that holds one image panel. Inside the panel
 * sit a 32-point spinner (tag 4353) and a centred two-line message label (tag 4352). The tests
 * expect the view to start and stop the spinner, to keep its message when given null, and to take
 * every touch inside its own frame itself. They also expect the panel to keep the centre the view
 * was made with.
 */
#include <gtest/gtest.h>

#include "Classes/Widgets/WaitingView.h"
#include "os/media/Text.h"
#include "os/ui/UIWindow.h"

namespace {

// Each test runs inside its own autorelease pool.
class Waiting : public ::testing::Test {
 protected:
  os::AutoreleasePool pool;
};

TEST_F(Waiting, ANewViewShowsThePanelWithAnEmptyMessageAndAStillSpinner) {
  WaitingView* view = WaitingView::viewWithFrame(CGRectMake(0, 0, 180, 180));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->backgroundColor(), UIColor::clearColor());
  ASSERT_EQ(view->subviews().size(), 1u);
  auto* panel = dynamic_cast<UIImageView*>(view->subviews()[0].get());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->frame(), CGRectMake(0, 0, 180, 180));

  auto* spinner = dynamic_cast<UIActivityIndicatorView*>(view->viewWithTag(4353));
  ASSERT_NE(spinner, nullptr);
  EXPECT_EQ(spinner->superview(), panel);
  // The spinner is centred in the 180-point panel: (180 - 32) / 2 = 74.
  EXPECT_EQ(spinner->frame(), CGRectMake(74, 74, 32, 32));
  EXPECT_FALSE(spinner->isAnimating());
  EXPECT_FALSE(spinner->isHidden());

  auto* message = dynamic_cast<UILabel*>(view->viewWithTag(4352));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->superview(), panel);
  // The label spans the panel's width from y 134 to 176, below the spinner's bottom at 106.
  EXPECT_EQ(message->frame(), CGRectMake(0, 134, 180, 42));
  EXPECT_EQ(message->text(), "");
  EXPECT_EQ(message->font(), UIFont::boldSystemFontOfSize(14));
  EXPECT_EQ(message->textColor(), UIColor::whiteColor());
  EXPECT_EQ(message->shadowColor(), UIColor::blackColor());
  EXPECT_EQ(message->shadowOffset(), CGSizeMake(0, -1));
  EXPECT_EQ(message->textAlignment(), os::TextAlignmentCenter);
  EXPECT_EQ(message->numberOfLines(), 2);

  view->startAnimating();
  EXPECT_TRUE(spinner->isAnimating());
  view->stopAnimating();
  EXPECT_FALSE(spinner->isAnimating());
}

TEST_F(Waiting, TheMessageKeepsItsTextForNilAndTakesTheTouchesOnItsFrame) {
  WaitingView* view = WaitingView::viewWithFrame(CGRectMake(0, 0, 180, 180));
  view->setMessage("Solving puzzle...");
  // A null message is ignored rather than clearing the text.
  view->setMessage(nullptr);
  EXPECT_EQ(view->messageLabel()->text(), "Solving puzzle...");
  view->setMessage("Updating saved stats...");
  EXPECT_EQ(view->messageLabel()->text(), "Updating saved stats...");

  // The panel and its parts take no touches; the view itself does, on its whole frame.
  EXPECT_EQ(view->hitTest(CGPointMake(90, 90), nullptr), view);
  EXPECT_EQ(view->hitTest(CGPointMake(1, 179), nullptr), view);
  // x 181 lies past the 180-point width, so no view takes the touch.
  EXPECT_EQ(view->hitTest(CGPointMake(181, 90), nullptr), nullptr);
}

TEST_F(Waiting, AMessageWiderThanThePanelTakesTwoLinesWithinTheLabel) {
  WaitingView* view = WaitingView::viewWithFrame(CGRectMake(0, 0, 180, 180));
  UILabel* label = view->messageLabel();
  // Wider than the panel in one line; both lines within the label's height, below the spinner.
  view->setMessage("Waiting for your opponent...");
  // This text must really overflow one line at this font, or the checks below would not exercise
  // wrapping.
  ASSERT_GT(os::Font::boldSystemFontOfSize(14)->sizeWithString(label->text()).width, 180);
  EXPECT_GE(label->numberOfLines(), 2);
  EXPECT_LE(label->heightForWidth(label->frame().size.width), label->frame().size.height);
  EXPECT_GE(label->frame().origin.y, view->spinner()->frame().origin.y + view->spinner()->frame().size.height);
}

TEST_F(Waiting, ThePanelSitsOnTheCentreTheViewHadAtCreation) {
  // Owners make it at the origin; one made elsewhere keeps its panel where that centre was.
  WaitingView* view = WaitingView::viewWithFrame(CGRectMake(0, 0, 320, 480));
  // setFrame moves and resizes the view but not its panel, which keeps the centre (160, 240) of
  // the 320 x 480 frame it was made with.
  EXPECT_EQ(view->subviews()[0]->center(), CGPointMake(160, 240));
  view->setFrame(CGRectMake(70, 150, 180, 180));
  EXPECT_EQ(view->subviews()[0]->center(), CGPointMake(160, 240));
}

}  // namespace
