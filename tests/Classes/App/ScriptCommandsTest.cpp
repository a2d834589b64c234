// The game's script commands as scripts read them, and the game-state reports that "waitfor" follows.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Classes/App/ScriptCommands.h"
#include "Classes/GameData/GameStateReport.h"
#include "os/app/App.h"
#include "os/app/HeadlessRunner.h"
#include "os/foundation/RunLoop.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Each test registers the game's commands and starts with no reports.
struct ScriptCommands : ::testing::Test {
  void SetUp() override {
    registerScriptCommands();
    game_state::clearGameStates();
  }
  // The three names are unregistered so they do not leak into later tests.
  void TearDown() override {
    os::HeadlessRunner::unregisterCommand("solve");
    os::HeadlessRunner::unregisterCommand("waitfor");
    os::HeadlessRunner::unregisterCommand("remove");
    game_state::clearGameStates();
  }
};

TEST_F(ScriptCommands, AreReadWithTheirArgumentsAndRefusedWithTheLine) {
  std::vector<os::ScriptCommand> commands;
  std::string error;
  ASSERT_TRUE(os::HeadlessRunner::parseScript("solve 0.05\nwaitfor solved 12 3.5\nwaitfor result 0\n", commands,
                                              error))
      << error;
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].name, "solve");
  EXPECT_DOUBLE_EQ(commands[0].seconds, 0.05);
  // text keeps everything between the command name and the trailing seconds, so "waitfor solved 12
  // 3.5" gives "solved 12" and 3.5.
  EXPECT_EQ(commands[1].text, "solved 12");
  EXPECT_DOUBLE_EQ(commands[1].seconds, 3.5);
  EXPECT_EQ(commands[2].text, "result");

  const std::string solve = "line 2: solve needs the seconds between moves, from 0.05 to 86400";
  const std::string waitfor =
      "line 2: waitfor needs menu, entering, invited, lobby, preview, playing, solved N, result or saved, then "
      "seconds from 0 to 86400";
  struct Bad {
    const char* line;
    // Refers to the two strings above, which outlive the array.
    const std::string& error;
  };
  // solve takes exactly one number from 0.05 to 86400, so 0, 0.01, 1e9, nan and a second argument
  // are all refused. For waitfor, "solved" needs a positive N written without leading zeros, so 0,
  // x and 01 fail, and names outside the list, such as "lost", fail too.
  const Bad bad[] = {
      {"solve", solve},           {"solve 0", solve},        {"solve 0.01", solve},
      {"solve -1", solve},        {"solve soon", solve},     {"solve 1e9", solve},
      {"solve nan", solve},       {"solve 1 2", solve},      {"waitfor playing", waitfor},
      {"waitfor 5", waitfor},     {"waitfor lost 5", waitfor}, {"waitfor solved 5", waitfor},
      {"waitfor solved 0 5", waitfor}, {"waitfor solved x 5", waitfor}, {"waitfor solved 01 5", waitfor},
      {"waitfor result -2", waitfor},  {"waitfor result 1e9", waitfor}, {"waitfor playing now", waitfor},
  };
  for (const Bad& b : bad) {
    // commands and error are reused across cases, and the check reads error each time.
    EXPECT_FALSE(os::HeadlessRunner::parseScript(std::string("frames 1\n") + b.line, commands, error)) << b.line;
    EXPECT_EQ(error, b.error) << b.line;
  }
  EXPECT_NE(os::App::help("vardle").find("waitfor WHAT SECONDS"), std::string::npos);
}

// Taking a report also discards the reports queued before it. Here, taking "playing" (the fourth
// report) drops "result", so the later take of "result" fails.
TEST_F(ScriptCommands, ReportsAreTakenInOrder) {
  vardle::test::LogCapture capture;
  reportGameState("playing");
  reportGameState("solved 1");
  reportGameState("result");
  reportGameState("playing");
  EXPECT_TRUE(capture.contains("Game state: solved 1"));
  EXPECT_TRUE(game_state::takeGameState("solved 1"));
  EXPECT_FALSE(game_state::takeGameState("solved 1")) << "taken once";
  EXPECT_TRUE(game_state::takeGameState("playing")) << "the one after the result";
  EXPECT_FALSE(game_state::takeGameState("result")) << "taken with the later report";
  EXPECT_EQ(game_state::lastGameState(), "playing");
}

TEST_F(ScriptCommands, WaitforEndsTheRunWhenTheReportDoesNotCome) {
  os::App& app = os::App::shared();
  app.reset();
  os::AppDelegate delegate;
  std::vector<os::ScriptCommand> commands;
  std::string error;
  ASSERT_TRUE(os::HeadlessRunner::parseScript("waitfor playing 1\nwaitfor result 0.5\nframes 100\n", commands,
                                              error));
  vardle::test::LogCapture capture;
  {
    os::HeadlessRunner runner(app);
    runner.launch(&delegate, os::Value());
    // Reported once, at the third step of the wait.
    os::RunLoop::Id timer = 0;
    // The run steps 60 times a second (0.5 s is 30 steps), so 0.04 s is first reached at the third
    // step (0.05 s).
    timer = os::RunLoop::main().addTimer(0.04, [&] {
      reportGameState("playing");
      os::RunLoop::main().invalidate(timer);
    });
    // run answers 1 when the second waitfor times out. The "frames 100" line never runs, giving 3
    // + 30 steps.
    EXPECT_EQ(runner.run(commands), 1);
    EXPECT_EQ(runner.stepCount(), 3u + 30u) << "three steps to the report, half a second for the result, no more";
  }
  EXPECT_TRUE(capture.contains(
      "script line 2: waitfor: \"result\" was not reported within 0.5 s (the last report: \"playing\")"));
  // This test uses the shared app and run loop directly, without AppTest, so it resets them
  // itself.
  app.reset();
  os::RunLoop::main().reset();
}

// "remove PATH" takes a folder with everything in it (a path may hold blanks), as another program would while the
// game runs; a path it cannot remove ends the run, said with its line.
TEST_F(ScriptCommands, RemoveTakesAFolderWithEverythingInIt) {
  vardle::test::TempDir dir;
  const std::string folder = dir.str() + "/cloud folder";
  std::filesystem::create_directories(folder + "/Documents");
  std::ofstream(folder + "/Documents/vdms_statistics.dat") << "x";
  // "plain" is a file, so the script's path "plain/inside" cannot be removed.
  std::ofstream(dir.str() + "/plain") << "x";
  std::vector<os::ScriptCommand> commands;
  std::string error;
  EXPECT_FALSE(os::HeadlessRunner::parseScript("remove\n", commands, error));
  EXPECT_EQ(error, "line 1: remove needs the path of a file or a folder");
  // The blank in "cloud folder" stays part of the path, because remove takes the whole rest of the
  // line.
  const std::string script = "remove " + folder + "\nremove " + dir.str() + "/plain/inside\nframes 100\n";
  ASSERT_TRUE(os::HeadlessRunner::parseScript(script, commands, error))
      << error;
  EXPECT_EQ(commands[0].text, folder);
  os::App& app = os::App::shared();
  app.reset();
  os::AppDelegate delegate;
  vardle::test::LogCapture capture;
  {
    os::HeadlessRunner runner(app);
    runner.launch(&delegate, os::Value());
    EXPECT_EQ(runner.run(commands), 1);
    EXPECT_EQ(runner.stepCount(), 0u) << "the run ends at the path it cannot remove";
  }
  // The folder and its contents are gone, while the file "plain" is untouched.
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(std::filesystem::exists(dir.str() + "/plain"));
  EXPECT_TRUE(capture.contains("script line 2: remove: cannot remove " + dir.str() + "/plain/inside"));
  app.reset();
  os::RunLoop::main().reset();
}

}  // namespace
