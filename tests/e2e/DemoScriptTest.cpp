// Runs the demo program headless with a script, as the game will be run, and checks its screenshots.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/foundation/Paths.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

using vardle::test::Picture;
using vardle::test::run;
using vardle::test::shellWord;

// Fixture for each demo test: it finds the built demo beside the test executable and gives every
// test its own temporary folder, where the scripts, screenshots and data folder go.
class DemoScript : public ::testing::Test {
 protected:
  // Stops the test before any run when the demo is missing, so the failure names the unbuilt
  // binary instead of a failed command.
  void SetUp() override {
    demo = os::executableDirectory() + "/vardle_demo";
    ASSERT_TRUE(std::filesystem::exists(demo)) << "build the demo first: " << demo;
  }
  // Answers the full path of the written file, ready to hand to the demo on its command line.
  std::string write(const std::string& name, const std::string& text) {
    std::string path = (dir.path() / name).string();
    std::ofstream(path) << text;
    return path;
  }
  // Builds a path only; nothing is created, so the demo itself writes screenshots there.
  std::string path(const std::string& name) { return (dir.path() / name).string(); }

  std::string demo;
  vardle::test::TempDir dir;
};

TEST_F(DemoScript, TapsAndDragsChangeTheScreenshots) {
  std::string script = write("script.txt",
                             "# the first frame, a tap on the background, a drag of the white square\n"
                             "frames 1\n"
                             "screenshot " + path("first.png") + "\n"
                             "tap 160 100\n"
                             "screenshot " + path("tapped.png") + "\n"
                             "drag 160 360 200 260\n"
                             "screenshot " + path("dragged.png") + "\n"
                             "quit\n");
  std::string output;
  // shellWord keeps each path one argument, even with spaces or quotes in it.
  int status = run(shellWord(demo) + " --headless --device iphone --data-dir " + shellWord(path("data")) + " --script " +
                       shellWord(script),
                   output);
  // The pixel checks below need the screenshots to have been written, so a failed run stops the
  // test here.
  ASSERT_EQ(status, 0) << output;

  Picture first = vardle::test::loadPicture(path("first.png"));
  // Pixels are read by coordinates below, so the size is checked first to keep them inside the
  // picture.
  ASSERT_EQ(first.width, 320);
  ASSERT_EQ(first.height, 480);
  EXPECT_EQ(first.at(10, 10), "0,0,255");
  EXPECT_EQ(first.at(160, 360), "255,255,255") << "the square, a quarter up from the bottom";

  Picture tapped = vardle::test::loadPicture(path("tapped.png"));
  EXPECT_EQ(tapped.at(10, 10), "255,0,0");
  EXPECT_EQ(tapped.at(160, 360), "255,255,255");

  // The tap turned the background from blue to red; the drag moved the square from (160, 360) to
  // (200, 260) and left the background red.
  Picture dragged = vardle::test::loadPicture(path("dragged.png"));
  EXPECT_EQ(dragged.at(160, 360), "255,0,0") << "the square has left";
  EXPECT_EQ(dragged.at(200, 260), "255,255,255") << "and followed the finger";
  EXPECT_EQ(dragged.at(10, 10), "255,0,0") << "a drag on the square is not a tap";
}

TEST_F(DemoScript, BadCommandLinesAndScriptsStopBeforeLaunch) {
  std::string output;
  EXPECT_EQ(run(shellWord(demo) + " --headless --script " + shellWord(write("bad.txt", "tap 1\n")), output), 2);
  EXPECT_NE(output.find("line 1: tap needs X and Y"), std::string::npos) << output;
  // "phone" is not an accepted device name, so the demo rejects the command line with its usage
  // text and status 2.
  EXPECT_EQ(run(shellWord(demo) + " --device phone", output), 2);
  EXPECT_NE(output.find("usage:"), std::string::npos) << output;
  // No display to open a window on.
  EXPECT_EQ(run("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy " + shellWord(demo) + " --data-dir " +
                    shellWord(path("data")),
                output),
            1);
  EXPECT_NE(output.find("run with --headless"), std::string::npos) << output;
}

}  // namespace
