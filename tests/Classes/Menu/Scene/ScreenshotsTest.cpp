// The pause board, a result dialog, an alert and a message box drawn on a phone and a tablet, written as PNGs to
// the test's temporary folder (or $VARDLE_SHOT_DIR) for a look by eye. Each dims a light background.

#include <gtest/gtest.h>

#include "Classes/Widgets/AlertView.h"
#include "Classes/Widgets/BaseDialog.h"
#include "Classes/Widgets/MenuDialog.h"
#include "Classes/Widgets/MessageBox.h"
#include "engine/CCLayer.h"
#include "os/display/GLContext.h"
#include "tests/Classes/Menu/MenuFixture.h"

namespace menu_test {
namespace {

class DialogShots : public MenuTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Draws and writes the current frame; answers the brightness of the bottom left corner (0-255).
  int shoot(const std::string& name) {
    os::PixelImage shot = MenuTest::shoot(GetParam(), name);
    return shot.pixel(2, shot.height - 3)[1];
  }
};

TEST_P(DialogShots, DialogsDimTheScreenBelow) {
  useDevice(GetParam());
  startScene();
  parent->addChild(CCLayerColor::layerWithColor(ccc4(120, 200, 230, 255)), -1);
  const int light = shoot("background");

  MenuDialog* pause = MenuDialog::node();
  parent->addChild(pause, 20, kMenuDialogTag);
  EXPECT_LT(shoot("pause-board"), light);
  pause->removeFromParentAndCleanup(true);

  BaseDialog* result = os::create<BaseDialog>([](BaseDialog* d) {
    return d->initWithTitle("Perfect!", std::string("12 moves, the best there is."), true);
  });
  parent->addChild(result, 20, 4099);
  EXPECT_LT(shoot("result-dialog"), light);
  result->removeFromParentAndCleanup(true);

  AlertView* alert = AlertView::showDialog(nullptr, 12, "Connection lost", std::string("The other player left."),
                                           "OK", std::string("Quit"));
  EXPECT_LT(shoot("alert"), light);
  alert->dismissDialog();

  MessageBox::messageBox(parent, nullptr, "Restart?", "Your moves on this puzzle will be lost.",
                         kMessageBoxTypeYesNo);
  wait(0.3);
  EXPECT_LT(shoot("message-box"), light);
}

INSTANTIATE_TEST_SUITE_P(Devices, DialogShots, ::testing::Values("iphone5", "ipad"));

}  // namespace
}  // namespace menu_test
