// The platform views over the running game: alerts pressed and dumped by script commands, and the hint's busy
// panel. The pictures go to $VARDLE_SCREENSHOT_DIR when it is set (to look at them), else to a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Classes/App/AppController.h"
#include "Classes/Widgets/WaitingView.h"
#include "engine/CCDirector.h"
#include "engine/platform/EAGLView.h"
#include "os/media/Image.h"
#include "os/ui/UIAlertView.h"
#include "os/ui/UIWindow.h"
#include "tests/Classes/App/AppFixture.h"

namespace {

// Records each button press as "tag:index" in press order, so one vector shows which alert got
// which button.
class Recorder : public UIAlertViewDelegate {
 public:
  void clickedButtonAtIndex(UIAlertView* alert, int64_t index) override {
    presses.push_back(std::to_string(alert->tag()) + ":" + std::to_string(index));
  }
  std::vector<std::string> presses;
};

// Reads the whole file into a string; a file that cannot be opened gives an empty string, which
// then fails the find checks below.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The parameter is a device name handed to useDevice, so each test runs once per device listed in
// the instantiation.
class OverlayScreens : public app_test::AppTest, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string shot(const std::string& name) { return screenshotPath(name); }
  bool run(const std::string& script) { return runScript(script); }
};

TEST_P(OverlayScreens, AlertsAreShownPressedAndDumpedByScript) {
  useDevice(GetParam());
  launch();
  ASSERT_TRUE(runUntilMenu());
  steps(90);
  // The device name goes into the file name, so the two device runs do not share one views dump.
  std::string views = ::testing::TempDir() + "views-" + GetParam() + ".json";
  EXPECT_FALSE(run("alert 0")) << "no alert is shown";

  Recorder recorder;
  struct {
    int64_t tag;
    std::vector<std::string> buttons;
  } alerts[] = {{4119, {"Yes", "No"}}, {4105, {"Yes", "Restart", "Cancel"}}, {1001, {"OK"}}};
  for (auto& a : alerts) {
    UIAlertView* alert = UIAlertView::alertWithTitle(
        "Hint", "Use one hint point to show the next move? The solver looks for the shortest way out.", &recorder,
        a.buttons);
    alert->setTag(a.tag);
    alert->show();
  }
  // The views dump is taken while 4119 is up, yet it must also list 4105's buttons, so queued
  // alerts are dumped too.
  ASSERT_TRUE(run("frames 2\nscreenshot " + shot("alert-2-buttons") + "\nviews " + views + "\nalert 1\nframes 2\n" +
                  "screenshot " + shot("alert-3-buttons") + "\nalert 2\nframes 2\nscreenshot " +
                  shot("alert-1-button") + "\nalert 0\nframes 2"));
  // Each alert gets the index from the "alert" command that dismissed it: 4119 gets "No" (1), 4105
  // gets "Cancel" (2), 1001 gets "OK" (0).
  EXPECT_EQ(recorder.presses, (std::vector<std::string>{"4119:1", "4105:2", "1001:0"}));
  std::string json = readText(views);
  EXPECT_NE(json.find(R"("alerts":[{"tag":4119,"title":"Hint")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("buttons":["Yes","Restart","Cancel"])"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("class":"EAGLView")"), std::string::npos) << json;
  // All three alerts are gone, so pressing fails again.
  EXPECT_FALSE(run("alert 0"));

  // The pictures: the backdrop dims the menu at the top corner; the panel is light in the middle.
  ASSERT_TRUE(run("screenshot " + shot("menu")));
  os::Image* dimmed = os::Image::imageWithContentsOfFile(shot("alert-1-button"));
  os::Image* menu = os::Image::imageWithContentsOfFile(shot("menu"));
  ASSERT_TRUE(dimmed && menu);
  ASSERT_EQ(menu->pixelsWide(), dimmed->pixelsWide());
  auto at = [](os::Image* image, int x, int y, int c) {
    // Pixels are four bytes each, row after row: pixel (2, 2) of a 640-wide picture starts at byte
    // (2 * 640 + 2) * 4 = 5128, and c picks the channel within it.
    return static_cast<int>(image->pixels()[(static_cast<size_t>(y) * image->pixelsWide() + x) * 4 + c]);
  };
  int w = dimmed->pixelsWide(), h = dimmed->pixelsHigh();
  // Pixels per point, e.g. a 640-pixel picture of a 320-point screen gives 2, so 130 points become
  // 260 pixels.
  int scale = static_cast<int>(w / os::currentDeviceProfile().screenWidth);
  for (int c = 0; c < 3; ++c) {
    // The backdrop keeps about 60% of each menu channel, within 10.
    EXPECT_NEAR(at(dimmed, 2, 2, c), at(menu, 2, 2, c) * 0.6, 10) << "channel " << c;
    // Inside the panel's left margin, beside the centred texts.
    EXPECT_GE(at(dimmed, w / 2 - 130 * scale, h / 2, c), 230) << "channel " << c;
  }
}

TEST_P(OverlayScreens, TheHintBusyPanelTurnsOverTheGame) {
  useDevice(GetParam());
  launch();
  ASSERT_TRUE(runUntilMenu());
  steps(90);
  AppController::showBusyPanel(1001, "Solving puzzle...");
  EAGLView* glView = CCDirector::sharedDirector()->openGLView();
  auto* panel = dynamic_cast<WaitingView*>(glView->viewWithTag(1001));
  ASSERT_NE(panel, nullptr);
  CGSize screen = glView->bounds().size;
  // The panel is a 180-point square centred on the view.
  EXPECT_EQ(panel->frame(), CGRectMake(screen.width / 2 - 90, screen.height / 2 - 90, 180, 180));
  EXPECT_TRUE(panel->spinner()->isAnimating());
  EXPECT_EQ(panel->messageLabel()->text(), "Solving puzzle...");
  ASSERT_TRUE(run("frames 10\nscreenshot " + shot("waiting")));
  AppController::hideBusyPanel(1001);
  EXPECT_EQ(glView->viewWithTag(1001), nullptr);
  steps(2);
  // Two steps after the panel is hidden, the display link must be stopped.
  EXPECT_FALSE(UIWindow::hasDisplayLink());
}

// Each test's name ends in the device name, e.g. ".../ipad".
INSTANTIATE_TEST_SUITE_P(Devices, OverlayScreens, ::testing::Values("iphone5", "ipad"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
