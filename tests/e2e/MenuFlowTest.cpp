// The menus headless on each device class, on a second start (the first one records the installation): boot, tap
// Play, tap Relax, and the play scene runs. Screenshots of the main menu, the play menu and the play scene.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "os/Paths.h"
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

class MenuFlow : public ::testing::TestWithParam<Device> {
 protected:
  void SetUp() override { ASSERT_TRUE(game_.built()) << "build the game first: " << game_.game; }
  int play(const std::string& script) { return game_.play(GetParam().name, script); }

  std::string analytics() const {
    std::ifstream in(game_.data + "/analytics.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  vardle::test::ScriptedGame game_{"e2e-menu"};
};

TEST_P(MenuFlow, PlayThenRelaxOpensThePlayScene) {
  const Device& d = GetParam();
  std::string shot = game_.shots + "/" + d.name;
  ASSERT_EQ(play("wait 3\nquit\n"), 0) << game_.output;
  ASSERT_EQ(analytics().find("Game Play"), std::string::npos);

  std::ostringstream script;
  script << "wait 2.5\nscreenshot " << shot << "-main.png\n"
         << "tap " << d.w / 2 << " " << d.playY << "\nwait 1\nscreenshot " << shot << "-play.png\n"
         << "tap " << d.w / 2 << " " << d.relaxY << "\nwait 2.5\nscreenshot " << shot << "-game.png\nquit\n";
  ASSERT_EQ(play(script.str()), 0) << game_.output;
  std::string events = analytics();
  EXPECT_NE(events.find("Play Menu"), std::string::npos) << events;
  EXPECT_NE(events.find("Game Play"), std::string::npos) << events;
  for (const char* page : {"-main.png", "-play.png", "-game.png"})
    EXPECT_GT(vardle::test::loadPicture(shot + page).width, 0) << page;
}

INSTANTIATE_TEST_SUITE_P(Devices, MenuFlow, ::testing::ValuesIn(kDevices),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
