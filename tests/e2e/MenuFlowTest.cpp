// The menus headless on each device class, on a second start (the first one records the installation): boot, tap
// Play, tap Relax, and the play scene runs. Screenshots of the main menu, the play menu and the play scene.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

struct Device {
  const char* name;
  double w;
  double playY;   // the play button, points from the top
  double relaxY;  // the relax row
};

const Device kDevices[] = {
    {"iphone", 320, 228, 121},
    {"iphone5", 320, 270, 121},
    {"iphonex", 375, 406, 121},
    {"ipad", 768, 512, 196},
};

void PrintTo(const Device& device, std::ostream* out) { *out << device.name; }

class MenuFlow : public vardle::test::HeadlessGameTest<Device> {
 protected:
  void SetUp() override { prepare("e2e-menu"); }
  int play(const std::string& script) { return runScript(GetParam().name, script); }
  std::string analytics() const { return dataFile("analytics.log"); }
};

TEST_P(MenuFlow, PlayThenRelaxOpensThePlayScene) {
  const Device& d = GetParam();
  std::string shot = shots_ + "/" + d.name;
  ASSERT_EQ(play("wait 3\nquit\n"), 0) << output_;
  ASSERT_EQ(analytics().find("Game Play"), std::string::npos);

  std::ostringstream script;
  script << "wait 2.5\nscreenshot " << shot << "-main.png\n"
         << "tap " << d.w / 2 << " " << d.playY << "\nwait 1\nscreenshot " << shot << "-play.png\n"
         << "tap " << d.w / 2 << " " << d.relaxY << "\nwait 2.5\nscreenshot " << shot << "-game.png\nquit\n";
  ASSERT_EQ(play(script.str()), 0) << output_;
  std::string events = analytics();
  EXPECT_NE(events.find("Play Menu"), std::string::npos) << events;
  EXPECT_NE(events.find("Game Play"), std::string::npos) << events;
  for (const char* page : {"-main.png", "-play.png", "-game.png"})
    EXPECT_GT(vardle::test::loadPicture(shot + page).width, 0) << page;
}

INSTANTIATE_TEST_SUITE_P(Devices, MenuFlow, ::testing::ValuesIn(kDevices),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
