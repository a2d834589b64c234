/*
 * Exercises the view layer: hit-testing, touch ownership, buttons, property animations, queued
 * alerts and their layout, high-resolution image twins, headless script parsing, text editing and
 * a star rating. The fixture runs on a FakeClock that moves a sixtieth of a second per refresh and
 * makes a RecordingView the window's GL view, so touches that reach it appear as "gl" entries in
 * the shared log. Touches are fed by hand through send, which moves a touch, sets its phase and
 * hands it to the matching window entry point. TearDown dismisses every listed alert before a last
 * refresh, then resets the run loop, queue and clock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "os/app/App.h"
#include "os/app/HeadlessRunner.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Device.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/RunLoop.h"
#include "os/media/Image.h"
#include "os/ui/StarRatingView.h"
#include "os/ui/UIAlertView.h"
#include "os/ui/UIButton.h"
#include "os/ui/UILabel.h"
#include "os/ui/UITextField.h"
#include "os/ui/UIWindow.h"

namespace {

// A view that writes down the touches it gets.
class RecordingView : public UIView {
 public:
  static RecordingView* make(CGRect frame, std::vector<std::string>* log, const std::string& name) {
    // The lambda captures the frame by reference; this is sound because it runs inside os::create
    // before make returns.
    RecordingView* v = os::create<RecordingView>([&](RecordingView* r) { return r->initWithFrame(frame); });
    v->log_ = log;
    v->name_ = name;
    return v;
  }
  // Each touch handler appends the view's name and the phase, so the log shows which view got each
  // phase and in what order.
  void touchesBegan(const UITouchSet&, UIEvent*) override { log_->push_back(name_ + " began"); }
  void touchesMoved(const UITouchSet&, UIEvent*) override { log_->push_back(name_ + " moved"); }
  void touchesEnded(const UITouchSet&, UIEvent*) override { log_->push_back(name_ + " ended"); }
  void touchesCancelled(const UITouchSet&, UIEvent*) override { log_->push_back(name_ + " cancelled"); }

 private:
  std::vector<std::string>* log_ = nullptr;
  std::string name_;
};

class RecordingDelegate : public UIAlertViewDelegate {
 public:
  explicit RecordingDelegate(std::vector<std::string>* log) : log_(log) {}
  // Records the alert's tag and the index of the pressed button.
  void clickedButtonAtIndex(UIAlertView* alert, int64_t index) override {
    log_->push_back("alert " + std::to_string(alert->tag()) + " button " + std::to_string(index));
  }

 private:
  std::vector<std::string>* log_;
};

class ViewLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    os::setMainClock(&clock);
    window = UIWindow::windowWithFrame(CGRectMake(0, 0, 320, 480));
    glView = RecordingView::make(CGRectMake(0, 0, 320, 480), &log, "gl");
    window->setGLView(glView);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    // The alerts list outlives the window, so every alert is dismissed before the next test
    // starts.
    for (UIAlertView* alert : UIWindow::alerts()) alert->dismiss();
    refresh();
    window = nullptr;
    pool.drain();
    os::RunLoop::main().reset();
    os::MainQueue::shared().clear();
    os::setMainClock(nullptr);
  }
  // One display refresh a sixtieth of a second later.
  void refresh(int count = 1) {
    for (int i = 0; i < count; ++i) {
      clock.advance(1.0 / 60);
      os::RunLoop::main().displayRefresh();
    }
  }
  UITouch* touchAt(CGPoint p) {
    // Placed at p but not sent anywhere until send.
    UITouch* t = os::create<UITouch>([](UITouch*) { return true; });
    t->setLocation(p);
    return t;
  }
  void send(UITouch* t, UITouch::Phase phase, CGPoint p) {
    // Only Began, Moved and Ended are dispatched; any other phase just moves the touch.
    t->moveTo(p);
    t->setPhase(phase);
    UITouchSet set{t};
    if (phase == UITouch::Phase::Began) window->touchesBegan(set, nullptr);
    if (phase == UITouch::Phase::Moved) window->touchesMoved(set, nullptr);
    if (phase == UITouch::Phase::Ended) window->touchesEnded(set, nullptr);
  }

  os::AutoreleasePool pool;
  os::FakeClock clock{100};
  os::Ref<UIWindow> window;
  RecordingView* glView = nullptr;
  std::vector<std::string> log;
};

TEST_F(ViewLayer, HitTestPassesOverHiddenFaintAndTouchlessViews) {
  UIView* hidden = UIView::viewWithFrame(CGRectMake(200, 0, 50, 50));
  hidden->setHidden(true);
  UIView* faint = UIView::viewWithFrame(CGRectMake(200, 60, 50, 50));
  // 0.005 is passed over while 0.02 is hit, so faint views take no touches.
  faint->setAlpha(0.005);
  UIView* seen = UIView::viewWithFrame(CGRectMake(200, 120, 50, 50));
  seen->setAlpha(0.02);
  UIView* under = UIView::viewWithFrame(CGRectMake(0, 300, 100, 100));
  UIImageView* picture = UIImageView::imageViewWithFrame(CGRectMake(0, 300, 100, 100));
  UIView* outer = UIView::viewWithFrame(CGRectMake(10, 10, 100, 100));
  UIView* inner = UIView::viewWithFrame(CGRectMake(20, 20, 50, 50));  // at (30, 30) on the screen
  UILabel* label = UILabel::labelWithFrame(CGRectMake(0, 0, 10, 10));
  UIView* hiddenParent = UIView::viewWithFrame(CGRectMake(250, 300, 60, 60));
  hiddenParent->setHidden(true);
  hiddenParent->addSubview(UIView::viewWithFrame(CGRectMake(0, 0, 60, 60)));
  inner->addSubview(label);
  outer->addSubview(inner);
  for (UIView* v : std::vector<UIView*>{hidden, faint, seen, under, picture, outer}) window->addSubview(v);
  // Its hidden parent makes the full-size child untouchable.
  glView->addSubview(hiddenParent);  // on the GL view, as the screens put theirs
  struct Case {
    CGPoint point;
    UIView* expected;
    const char* what;
  } cases[] = {
      {CGPointMake(220, 20), glView, "hidden"},
      {CGPointMake(220, 80), glView, "alpha 0.005"},
      {CGPointMake(220, 140), seen, "alpha 0.02"},
      {CGPointMake(50, 350), under, "an image view lets the touch through"},
      {CGPointMake(15, 15), outer, "the outer frame"},
      {CGPointMake(30, 30), inner, "the nested frame's corner"},
      {CGPointMake(35, 35), inner, "a label passes the touch to its superview"},
      {CGPointMake(79.9, 79.9), inner, "the nested frame's far corner"},
      {CGPointMake(81, 81), outer, "just outside the nested frame"},
      {CGPointMake(260, 310), glView, "a hidden superview hides its subviews"},
      {CGPointMake(5, 470), glView, "no view"},
  };
  // Each point is resolved to the view that would take a touch there.
  for (const Case& c : cases) EXPECT_EQ(window->touchTarget(c.point), c.expected) << c.what;

  // Moved away, the nested frame is hit where it went.
  inner->setFrame(CGRectMake(60, 60, 10, 10));
  EXPECT_EQ(window->touchTarget(CGPointMake(75, 75)), inner);
  EXPECT_EQ(window->touchTarget(CGPointMake(35, 35)), outer);
}

TEST_F(ViewLayer, ATouchKeepsItsOwnerUntilItEnds) {
  RecordingView* button = RecordingView::make(CGRectMake(10, 10, 50, 50), &log, "view");
  window->addSubview(button);
  UITouch* t = touchAt(CGPointMake(20, 20));
  send(t, UITouch::Phase::Began, CGPointMake(20, 20));
  // The touch leaves the view and the view leaves the window, yet every phase still goes to the
  // view.
  send(t, UITouch::Phase::Moved, CGPointMake(200, 300));  // off the view, over the GL view
  button->removeFromSuperview();                           // even gone, it keeps the touch
  send(t, UITouch::Phase::Ended, CGPointMake(200, 300));
  EXPECT_EQ(log, (std::vector<std::string>{"view began", "view moved", "view ended"}));
  // An ended touch has no owner.
  EXPECT_EQ(window->touchOwner(t), nullptr);

  log.clear();
  UITouch* u = touchAt(CGPointMake(200, 300));
  // A touch that begins where no other view lies goes to the GL view.
  send(u, UITouch::Phase::Began, CGPointMake(200, 300));
  send(u, UITouch::Phase::Ended, CGPointMake(200, 300));
  EXPECT_EQ(log, (std::vector<std::string>{"gl began", "gl ended"}));
}

TEST_F(ViewLayer, AButtonActsOnATouchThatEndsInsideIt) {
  int presses = 0;
  UIButton* button = UIButton::buttonWithFrame(CGRectMake(100, 100, 80, 40));
  button->addAction([&](UIButton*) { ++presses; });
  window->addSubview(button);
  UITouch* t = touchAt(CGPointMake(110, 110));
  send(t, UITouch::Phase::Began, CGPointMake(110, 110));
  EXPECT_TRUE(button->isHighlighted());
  // Dragged out of the button, the press is dropped and lifting the finger there fires nothing.
  send(t, UITouch::Phase::Moved, CGPointMake(300, 400));  // dragged far away: no longer pressed
  EXPECT_FALSE(button->isHighlighted());
  send(t, UITouch::Phase::Ended, CGPointMake(300, 400));
  EXPECT_EQ(presses, 0);
  // A tap inside fires once.
  window->tap(CGPointMake(140, 120));
  EXPECT_EQ(presses, 1);
}

TEST_F(ViewLayer, AnimationsShowTheirWayAndCompleteInOrderAtARefresh) {
  UIView* a = UIView::viewWithFrame(CGRectMake(0, 0, 10, 10));
  UIView* b = UIView::viewWithFrame(CGRectMake(0, 0, 10, 10));
  window->addSubview(a);
  window->addSubview(b);
  std::vector<std::string> done;
  // a fades over 0.2 s after a 0.1 s delay; b moves over 0.3 s at once; both are linear.
  UIView::animateWithDuration(0.2, 0.1, UIViewAnimationCurve::Linear, [&] { a->setAlpha(0); },
                              [&](bool finished) { done.push_back(std::string("a ") + (finished ? "yes" : "no")); });
  UIView::animateWithDuration(0.3, 0, UIViewAnimationCurve::Linear,
                              [&] { b->setFrame(CGRectMake(100, 0, 20, 10)); },
                              [&](bool finished) { done.push_back(std::string("b ") + (finished ? "yes" : "no")); });
  // Reads see the final values at once; drawing starts from the old ones.
  EXPECT_EQ(a->alpha(), 0);
  EXPECT_EQ(b->frame(), CGRectMake(100, 0, 20, 10));
  EXPECT_EQ(a->presentationAlpha(), 1);
  EXPECT_EQ(b->presentationFrame(), CGRectMake(0, 0, 10, 10));
  EXPECT_TRUE(UIWindow::hasDisplayLink());

  // At 0.2 s a is 0.1 s into its 0.2 s, so alpha 0.5; b is 0.2 of 0.3 s, so x is 100 * 2 / 3.
  refresh(12);  // 0.2 s: a is half way (its delay was 0.1 s), b two thirds
  EXPECT_NEAR(a->presentationAlpha(), 0.5, 1e-6);
  EXPECT_NEAR(b->presentationFrame().origin.x, 200.0 / 3, 1e-6);
  // Seventeen frames, about 0.283 s, end neither; the eighteenth, at 0.3 s, ends both.
  refresh(5);
  EXPECT_TRUE(done.empty());
  refresh(1);  // 0.3 s: both end at this refresh, in the order they began
  EXPECT_EQ(done, (std::vector<std::string>{"a yes", "b yes"}));
  EXPECT_EQ(a->presentationAlpha(), 0);
  EXPECT_FALSE(a->hasAnimations());
}

TEST_F(ViewLayer, LeavingTheWindowEndsAnimationsUnfinishedAtTheNextRefresh) {
  UIView* parent = UIView::viewWithFrame(CGRectMake(0, 0, 100, 100));
  UIView* child = UIView::viewWithFrame(CGRectMake(0, 0, 10, 10));
  parent->addSubview(child);
  window->addSubview(parent);
  std::vector<std::string> done;
  UIView::animateWithDuration(1.0, [&] { child->setCenter(CGPointMake(50, 50)); },
                              [&](bool finished) { done.push_back(finished ? "finished" : "cut short"); });
  // Removing the parent cuts the child's animation at once, but its completion waits for the next
  // refresh.
  parent->removeFromSuperview();
  EXPECT_TRUE(done.empty()) << "never inside the call that removed the view";
  EXPECT_FALSE(child->hasAnimations());
  refresh();
  EXPECT_EQ(done, (std::vector<std::string>{"cut short"}));

  // A new value of an animated property ends the running animation, unfinished.
  window->addSubview(parent);
  done.clear();
  UIView::animateWithDuration(1.0, [&] { child->setAlpha(0.5); },
                              [&](bool finished) { done.push_back(finished ? "first finished" : "first cut"); });
  // Thirty frames are half of the 1 s fade from 1 to 0.5, so 0.75 is shown when the second
  // animation begins.
  refresh(30);
  UIView::animateWithDuration(1.0, [&] { child->setAlpha(1); },
                              [&](bool finished) { done.push_back(finished ? "second finished" : "second cut"); });
  EXPECT_NEAR(child->presentationAlpha(), 0.75, 1e-6) << "the new one starts where the shown value was";
  // The first animation's completion runs at the next refresh, unfinished; sixty more frames
  // complete the second.
  refresh();
  EXPECT_EQ(done, (std::vector<std::string>{"first cut"}));
  refresh(60);
  EXPECT_EQ(done, (std::vector<std::string>{"first cut", "second finished"}));

  // Nothing left: the layer's link goes.
  parent->removeFromSuperview();
  // With no view animating, the display link is gone after two refreshes.
  refresh(2);
  EXPECT_FALSE(UIWindow::hasDisplayLink());
}

TEST_F(ViewLayer, AlertsShowOneAtATimeAndTellTheirDelegate) {
  RecordingDelegate delegate(&log);
  UIAlertView* first = UIAlertView::alertWithTitle("First", "one", &delegate, {"dlg_yes", "dlg_no"});
  first->setTag(4100);
  UIAlertView* second = UIAlertView::alertWithTitle("Second", "two", &delegate, {"OK"});
  second->setTag(4101);
  first->show();
  // Shows queue in order; only the first shown is visible.
  second->show();
  first->show();  // already queued: stays where it is
  EXPECT_EQ(UIWindow::alerts(), (std::vector<UIAlertView*>{first, second}));
  EXPECT_TRUE(first->isVisible());
  EXPECT_FALSE(second->isVisible());
  // The window's JSON description holds an entry for the shown alert with its tag, texts and
  // button titles.
  std::string json = window->describeJSON();
  EXPECT_NE(
      json.find(R"({"tag":4100,"title":"First","message":"one","buttons":["dlg_yes","dlg_no"],"messageWhole":true})"),
      std::string::npos)
      << json;

  // A shown alert takes every new touch: the GL view under it gets nothing.
  UITouch* t = touchAt(CGPointMake(5, 5));
  // The whole touch goes to the shown alert, so the GL view logs nothing.
  send(t, UITouch::Phase::Began, CGPointMake(5, 5));
  send(t, UITouch::Phase::Ended, CGPointMake(5, 5));
  EXPECT_TRUE(log.empty());

  // A press through the tap path: the delegate hears tag and index, then the next alert shows.
  CGPoint p;
  // Answers false when the shown alert has no button at that index, true with its centre
  // otherwise.
  ASSERT_TRUE(UIWindow::alertButtonCenter(1, p));
  window->tap(p);
  EXPECT_EQ(log, (std::vector<std::string>{"alert 4100 button 1"}));
  EXPECT_EQ(UIWindow::shownAlert(), second);
  EXPECT_FALSE(UIWindow::alertButtonCenter(1, p)) << "the second alert has one button";
  ASSERT_TRUE(UIWindow::alertButtonCenter(0, p));
  window->tap(p);
  EXPECT_EQ(log.back(), "alert 4101 button 0");
  EXPECT_EQ(UIWindow::shownAlert(), nullptr);
}

TEST_F(ViewLayer, AnAlertForgetsADelegateThatWent) {
  os::Ref<UIAlertView> shown, queued;
  {
    // The delegate lives only in this scope; once it is destroyed both alerts must have dropped
    // it.
    RecordingDelegate delegate(&log);
    shown = UIAlertView::alertWithTitle("A", "", &delegate, {"OK"});
    queued = UIAlertView::alertWithTitle("B", "", &delegate, {"OK"});
    shown->show();
    queued->show();
  }
  EXPECT_EQ(shown->delegate(), nullptr);
  EXPECT_EQ(queued->delegate(), nullptr);
  // Pressing with no delegate records nothing and closes both alerts.
  shown->pressButton(0);
  queued->pressButton(0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(UIWindow::shownAlert(), nullptr);
}

TEST_F(ViewLayer, AlertButtonsAreCentredSideBySideOrStacked) {
  struct Case {
    std::vector<std::string> buttons;
    std::vector<CGRect> frames;  // in the 270-point panel, below the texts
  } cases[] = {
      {{"OK"}, {CGRectMake(0, 0, 270, 44)}},
      {{"Yes", "No"}, {CGRectMake(0, 0, 135, 44), CGRectMake(135, 0, 135, 44)}},
      {{"Yes", "Restart", "Cancel"},
       {CGRectMake(0, 0, 270, 44), CGRectMake(0, 44, 270, 44), CGRectMake(0, 88, 270, 44)}},
      {{"1", "2", "3", "4"}, {CGRectMake(0, 0, 270, 44), CGRectMake(0, 44, 270, 44), CGRectMake(0, 88, 270, 44)}},
  };
  for (const Case& c : cases) {
    UIAlertView* alert = UIAlertView::alertWithTitle("Title", "A message", nullptr, c.buttons);
    // Laid out for a 768 x 1024 screen, the panel is centred at (384, 512).
    alert->layoutForScreen(CGSizeMake(768, 1024));
    ASSERT_EQ(alert->numberOfButtons(), static_cast<int64_t>(c.frames.size()));
    UIView* panel = alert->viewWithTag(UIAlertView::kPanelTag);
    EXPECT_EQ(panel->frame().size.width, 270);
    EXPECT_NEAR(panel->center().x, 384, 0.5);
    EXPECT_NEAR(panel->center().y, 512, 0.5);
    // Frames are compared relative to the first button's top, so the texts' height does not
    // matter.
    double top = alert->buttonAtIndex(0)->frame().origin.y;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      CGRect f = alert->buttonAtIndex(static_cast<int64_t>(i))->frame();
      EXPECT_EQ(CGRectOffset(f, 0, -top), c.frames[i]) << c.buttons.size() << " buttons, button " << i;
    }
    // The last button ends at the panel's bottom edge.
    EXPECT_EQ(CGRectGetMaxY(alert->buttonAtIndex(alert->numberOfButtons() - 1)->frame()),
              panel->bounds().size.height);
  }
}

}  // namespace

namespace {

TEST(UIImageFiles, TheTwinForHighResolutionScreensIsPreferredAtScaleTwo) {
  os::AutoreleasePool pool;
  os::DeviceProfile saved = os::currentDeviceProfile();
  std::string dir = ::testing::TempDir() + "uiimage-twins";
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& name, int32_t side) {
    // A solid square PNG, side pixels wide, with every byte 200.
    os::Image* image = os::Image::imageWithPixels(side, side, std::vector<uint8_t>(side * side * 4, 200));
    ASSERT_TRUE(image && os::writePNG(*image, dir + "/" + name));
  };
  write("panel.png", 3);
  // panel.png has a twin at twice the pixels; single.png has none.
  write("panel@2x.png", 6);
  write("single.png", 5);
  struct Case {
    const char* device;
    const char* file;
    double scale;
    CGSize size;
  } cases[] = {
      {"iphone", "panel.png", 1, CGSizeMake(3, 3)},
      {"iphone5", "panel.png", 2, CGSizeMake(3, 3)},
      {"iphone5", "single.png", 1, CGSizeMake(5, 5)},  // no twin: the plain file at its own size
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(os::setCurrentDeviceProfile(c.device));
    UIImage* image = UIImage::imageWithContentsOfFile(dir + "/" + c.file);
    ASSERT_NE(image, nullptr) << c.device << " " << c.file;
    EXPECT_EQ(image->scale(), c.scale) << c.device << " " << c.file;
    EXPECT_EQ(image->size(), c.size) << c.device << " " << c.file;
  }
  // A missing file gives null.
  EXPECT_EQ(UIImage::imageWithContentsOfFile(dir + "/missing.png"), nullptr);
  os::setCurrentDeviceProfile(saved);
}

}  // namespace

namespace {

TEST(HeadlessScriptViews, ReadsAlertAndViews) {
  using Kind = os::ScriptCommand::Kind;
  std::vector<os::ScriptCommand> commands;
  std::string error;
  // The views command keeps the rest of its line as the file name, space included.
  ASSERT_TRUE(os::HeadlessRunner::parseScript("alert 2\nviews out/tree dump.json\n", commands, error)) << error;
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].kind, Kind::Alert);
  EXPECT_EQ(commands[0].index, 2);
  EXPECT_EQ(commands[1].kind, Kind::Views);
  EXPECT_EQ(commands[1].file, "out/tree dump.json");
  for (const char* bad : {"alert", "alert 3", "alert -1", "alert 1.5", "alert 1 2", "views"}) {
    EXPECT_FALSE(os::HeadlessRunner::parseScript(bad, commands, error)) << bad;
    EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
  }
}

// A delegate that writes down what it is asked and refuses texts holding "!".
class FieldDelegate : public UITextFieldDelegate {
 public:
  void textFieldDidBeginEditing(UITextField*) override { log.push_back("begin"); }
  void textFieldDidEndEditing(UITextField*) override { log.push_back("end"); }
  // Records the return key and answers false.
  bool textFieldShouldReturn(UITextField*) override {
    log.push_back("return");
    return false;
  }
  bool shouldChangeCharactersInRange(UITextField*, size_t location, size_t length,
                                     const std::string& replacement) override {
    // Records each change as location+length=replacement, in bytes, and refuses any replacement
    // holding "!".
    log.push_back(std::to_string(location) + "+" + std::to_string(length) + "=" + replacement);
    return replacement.find('!') == std::string::npos;
  }
  std::vector<std::string> log;
};

TEST_F(ViewLayer, ATextFieldTakesTheKeyboardWhileItIsEdited) {
  FieldDelegate delegate;
  UITextField* field = UITextField::textFieldWithFrame(CGRectMake(20, 100, 200, 30));
  field->setDelegate(&delegate);
  window->addSubview(field);
  auto key = [](os::WindowEvent::Type type, const std::string& text = "") {
    os::WindowEvent e;
    e.type = type;
    e.text = text;
    os::App::shared().handleWindowEvent(e);
  };
  // With no field editing, typed text is dropped.
  key(os::WindowEvent::Type::TextInput, "lost");  // nobody edits yet
  EXPECT_EQ(field->text(), "");

  // The tap starts editing, which logs "begin".
  window->tap(CGPointMake(40, 115));
  ASSERT_TRUE(field->isEditing());
  key(os::WindowEvent::Type::TextInput, "ก");
  key(os::WindowEvent::Type::TextInput, "a!");  // refused by the delegate
  key(os::WindowEvent::Type::TextInput, "b");
  key(os::WindowEvent::Type::TextInput, "\xff");    // not UTF-8
  key(os::WindowEvent::Type::TextInput, "c\nd");    // one line only
  EXPECT_EQ(field->text(), "กb");
  key(os::WindowEvent::Type::Backspace);
  key(os::WindowEvent::Type::Backspace);  // the Thai letter goes whole (three bytes)
  EXPECT_EQ(field->text(), "");
  key(os::WindowEvent::Type::Backspace);  // nothing left: the delegate is not asked
  key(os::WindowEvent::Type::Return);
  // Traced: the Thai letter goes in at 0, "a!" is asked at byte 3 and refused, "b" goes in at 3;
  // the bad byte and the two-line text never reach the delegate; the backspaces remove "b" as 3+1
  // and then the letter as 0+3.
  EXPECT_EQ(delegate.log, (std::vector<std::string>{"begin", "0+0=ก", "3+0=a!", "3+0=b", "3+1=", "0+3=", "return"}));

  // The clear button empties the text; leaving the window ends the editing.
  field->insertText("xyz");
  CGRect clear = field->clearButtonRect();
  // The clear button's centre, converted from field to window coordinates, is tapped.
  window->tap(field->convertPointToView(CGPointMake(clear.origin.x + clear.size.width / 2,
                                                   clear.origin.y + clear.size.height / 2), nullptr));
  EXPECT_EQ(field->text(), "");
  delegate.log.clear();
  // Removing the field ends editing, clears the first responder and logs "end".
  field->removeFromSuperview();
  EXPECT_EQ(UITextField::firstResponder(), nullptr);
  EXPECT_EQ(delegate.log, std::vector<std::string>{"end"});
}

TEST_F(ViewLayer, StarsPickAWholeRatingUnderTheFingerAndReportOnlyChanges) {
  StarRatingView* stars = StarRatingView::viewWithFrame(CGRectMake(10, 10, 300, 50));
  window->addSubview(stars);
  stars->setGap(10);
  // A rating set by the program is not reported to the callback set afterwards.
  stars->setRating(3);  // set by the program: not reported
  std::vector<int32_t> changes;
  stars->setRatingChanged([&](int32_t rating) { changes.push_back(rating); });
  // Without images the stars are squares of the height: 50 wide, 60 apart, a row of 290 from x = 5.
  struct {
    double x;
    int32_t rating;
  } points[] = {{0, 1}, {14, 1}, {5 + 49, 1}, {5 + 50, 2}, {5 + 290, 5}, {299, 5}};
  for (const auto& p : points) EXPECT_EQ(stars->ratingAtPoint(CGPointMake(p.x, 40)), p.rating) << p.x;
  // Window x 280 is in star 5, a change; the second tap hits star 5 again and is not reported; x
  // 40 picks star 1.
  window->tap(CGPointMake(10 + 5 + 60 * 4 + 25, 35));
  window->tap(CGPointMake(10 + 5 + 60 * 4 + 15, 35));  // the same star again
  window->tap(CGPointMake(10 + 5 + 25, 35));
  EXPECT_EQ(changes, (std::vector<int32_t>{5, 1}));
  stars->setEditable(false);
  // Not editable, the tap leaves the rating at 1.
  window->tap(CGPointMake(10 + 5 + 60 * 2 + 25, 35));
  EXPECT_EQ(stars->rating(), 1);
}

}  // namespace
