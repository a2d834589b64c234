/*
 * Checks the headless runner. Script text becomes ScriptCommand values, with durations turned into
 * steps at 60 a second and each error reported with its line number. A script then runs against
 * the shared App with a fake clock that stands in for os::mainClock while the runner lives.
 * Further tests cover commands a program registers, quit requests, the background and foreground
 * life cycle, and paced stepping against the wall clock. Each running test resets the shared App
 * and the main RunLoop at its end so that no display link, termination or quit request leaks into
 * later tests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "os/app/App.h"
#include "os/app/HeadlessRunner.h"
#include "os/foundation/Clock.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/RunLoop.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Kind = os::ScriptCommand::Kind;

TEST(HeadlessScript, ReadsCommandsAndTheirArguments) {
  std::vector<os::ScriptCommand> commands;
  std::string error;
  ASSERT_TRUE(os::HeadlessRunner::parseScript(
      "# a comment\n"
      "\n"
      "wait 0.5\n"
      "frames 3   # three steps\n"
      "tap 10 20.5\n"
      "drag 1 2 3 4\n"
      "drag 1 2 3 4 0.1\n"
      "screenshot shots/first frame.png  \n"
      "background\n"
      "foreground\n"
      "quit\n",
      commands, error))
      << error;
  ASSERT_EQ(commands.size(), 9u);
  EXPECT_EQ(commands[0].kind, Kind::Wait);
  // 0.5 s at 60 steps a second gives 30 steps.
  EXPECT_EQ(commands[0].steps, 30);
  EXPECT_EQ(commands[0].line, 3);
  EXPECT_EQ(commands[1].steps, 3);
  EXPECT_EQ(commands[2].kind, Kind::Tap);
  EXPECT_EQ(commands[2].from, CGPointMake(10, 20.5));
  EXPECT_EQ(commands[3].kind, Kind::Drag);
  // A drag without seconds lasts 0.3 s, which is 18 steps; the next drag gives 0.1 s, which is 6.
  EXPECT_EQ(commands[3].steps, 18) << "0.3 s by default";
  EXPECT_EQ(commands[3].to, CGPointMake(3, 4));
  EXPECT_EQ(commands[4].steps, 6);
  EXPECT_EQ(commands[5].kind, Kind::Screenshot);
  // The file name keeps its inner space but loses the trailing spaces.
  EXPECT_EQ(commands[5].file, "shots/first frame.png");
  EXPECT_EQ(commands[6].kind, Kind::Background);
  EXPECT_EQ(commands[7].kind, Kind::Foreground);
  EXPECT_EQ(commands[8].kind, Kind::Quit);

  struct Bad {
    const char* text;
    const char* error;
  };
  // The limits checked are frames 0 to 5184000 (86400 s times 60), wait 0 to 86400 s, and
  // coordinates within 1000000 of 0. Fractions, exponents past a limit and words where numbers
  // belong are all refused, and the line number is that of the offending line.
  const Bad bad[] = {
      {"jump 1", "line 1: unknown command \"jump\""},
      {"frames 2\ntap 1", "line 2: tap needs X and Y (each within 1000000 of 0)"},
      {"frames 1.5", "line 1: frames needs a whole number from 0 to 5184000"},
      {"frames 1e30", "line 1: frames needs a whole number from 0 to 5184000"},
      {"frames 5184001", "line 1: frames needs a whole number from 0 to 5184000"},
      {"wait -1", "line 1: wait needs a number of seconds from 0 to 86400"},
      {"wait soon", "line 1: wait needs a number of seconds from 0 to 86400"},
      {"wait 1e300", "line 1: wait needs a number of seconds from 0 to 86400"},
      {"tap 1 2 3", "line 1: too many arguments"},
      {"tap 1e300 2", "line 1: tap needs X and Y (each within 1000000 of 0)"},
      {"drag 1 2 3 4 x", "line 1: drag seconds must be a number from 0 to 86400"},
      {"drag 1 2 3 4 1e20", "line 1: drag seconds must be a number from 0 to 86400"},
      {"drag 1 2 3 -1e9 1", "line 1: drag needs X1 Y1 X2 Y2 (each within 1000000 of 0) and may add seconds"},
      {"screenshot", "line 1: screenshot needs a file name"},
      {"quit now", "line 1: too many arguments"},
      {"background 1", "line 1: too many arguments"},
  };
  // commands and error are reused across cases; only the returned flag and the message are
  // checked.
  for (const Bad& b : bad) {
    EXPECT_FALSE(os::HeadlessRunner::parseScript(b.text, commands, error)) << b.text;
    EXPECT_EQ(error, b.error);
  }
  // A script that cannot be read is reported by its path.
  EXPECT_FALSE(os::HeadlessRunner::loadScript("/nonexistent/script.txt", commands, error));
  EXPECT_EQ(error, "cannot read the script /nonexistent/script.txt");
}

// Touches and the life cycle as the runner drives them.
struct Recorder : os::AppDelegate, os::AppView {
  std::vector<std::string> log;
  // Set after the runner exists, so that each logged touch carries the step count at which it
  // arrived.
  const os::HeadlessRunner* runner = nullptr;
  void applicationWillTerminate(os::App*) override { log.push_back("terminate"); }
  void layoutSubviews() override { log.push_back("layout"); }
  void touchesBegan(const UITouchSet& s, UIEvent*) override { touch("began", s); }
  void touchesMoved(const UITouchSet& s, UIEvent*) override { touch("moved", s); }
  void touchesEnded(const UITouchSet& s, UIEvent*) override { touch("ended", s); }
  void touchesCancelled(const UITouchSet& s, UIEvent*) override { touch("cancelled", s); }
  void touch(const std::string& what, const UITouchSet& s) {
    // Only the set's first touch is logged, with its coordinates truncated to whole numbers.
    CGPoint p = s[0]->locationInView(nullptr);
    log.push_back(what + " " + std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)) +
                  " @" + std::to_string(runner->stepCount()));
  }
};

TEST(HeadlessRunner, StepsAFakeClockAndFeedsTheScriptsTouches) {
  os::App& app = os::App::shared();
  app.reset();
  Recorder recorder;
  int frames = 0;
  std::vector<os::ScriptCommand> commands;
  std::string error;
  ASSERT_TRUE(os::HeadlessRunner::parseScript("tap 10 20\ndrag 0 0 30 60 0.05\nwait 0.1\nscreenshot x.png\nframes 2",
                                              commands, error));
  {
    os::HeadlessRunner runner(app);
    recorder.runner = &runner;
    EXPECT_EQ(&os::mainClock(), &runner.clock());
    // A display link with interval 1 counts refreshes; the test expects exactly one per step.
    os::RunLoop::main().addDisplayLink(1, [&] { ++frames; });
    runner.launch(&recorder, os::Value());
    app.setRootView(&recorder);
    // Drains work queued on the main queue before the script starts.
    os::MainQueue::shared().runPending();
    vardle::test::LogCapture capture;
    EXPECT_EQ(runner.run(commands), 1) << "the screenshot has no frame to show";
    EXPECT_TRUE(capture.contains("script line 4: no frame has been drawn for x.png"));
    // At 60 steps a second, 15 steps put the fake clock at 15/60 s.
    EXPECT_EQ(runner.stepCount(), 15u);
    EXPECT_DOUBLE_EQ(runner.clock().now(), 15.0 / 60);
    EXPECT_EQ(frames, 15) << "one display refresh a step";
  }
  EXPECT_NE(dynamic_cast<os::SystemClock*>(&os::mainClock()), nullptr) << "the real clock is back";
  // The drag from 0,0 to 30,60 moves in three even increments of 10,20, and layout comes before
  // any touch. Termination is the last entry, logged after the runner's block ends.
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"layout", "began 10,20 @0", "ended 10,20 @1", "began 0,0 @2",
                                                    "moved 10,20 @3", "moved 20,40 @4", "moved 30,60 @5",
                                                    "ended 30,60 @6", "terminate"}));
  EXPECT_TRUE(app.isTerminated());
  app.reset();
  os::RunLoop::main().reset();
}

// A program's own command: read with the script, run by the runner, and a failure ends the run.
struct Registered : ::testing::Test {
  // Registers nudge with a parser and an executor. The parser accepts exactly two words, the first
  // read by readSeconds, and stores the second in text; it returns an empty string on success or a
  // message that parseScript prefixes with the line. The executor records the word, takes one
  // step, and fails for "fail".
  void SetUp() override {
    ASSERT_TRUE(os::HeadlessRunner::registerCommand(
        {"nudge", "nudge SECONDS WORD", "test command",
         [](const std::vector<std::string>& words, os::ScriptCommand& command) -> std::string {
           if (words.size() != 2 || !os::HeadlessRunner::readSeconds(words[0], command.seconds)) {
             return "nudge needs seconds and a word";
           }
           command.text = words[1];
           return "";
         },
         [this](os::HeadlessRunner& runner, const os::ScriptCommand& command) {
           ran.push_back(command.text);
           runner.steps(1);
           return command.text != "fail";
         }}));
  }
  // Unregistering keeps nudge out of later tests' scripts.
  void TearDown() override { os::HeadlessRunner::unregisterCommand("nudge"); }
  std::vector<std::string> ran;
};

TEST_F(Registered, ReadsWithTheScriptAndEndsTheRunWhenItFails) {
  std::vector<os::ScriptCommand> commands;
  std::string error;
  ASSERT_TRUE(os::HeadlessRunner::parseScript("frames 1\nnudge 1.5 up\n", commands, error)) << error;
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1].kind, Kind::Registered);
  EXPECT_EQ(commands[1].name, "nudge");
  EXPECT_DOUBLE_EQ(commands[1].seconds, 1.5);
  EXPECT_EQ(commands[1].text, "up");
  for (const char* bad : {"frames 1\nnudge", "frames 1\nnudge -1 up", "frames 1\nnudge 1e9 up", "frames 1\nnudge x up",
                          "frames 1\nnudge 1 up down"}) {
    EXPECT_FALSE(os::HeadlessRunner::parseScript(bad, commands, error)) << bad;
    EXPECT_EQ(error, "line 2: nudge needs seconds and a word") << bad;
  }
  // Built-in commands keep their meaning.
  EXPECT_FALSE(os::HeadlessRunner::registerCommand({"wait", "", "", [](auto&, auto&) { return std::string(); },
                                                    [](auto&, auto&) { return true; }}));

  os::App& app = os::App::shared();
  app.reset();
  os::AppDelegate delegate;
  // one runs and steps, fail runs, steps and fails, and never is not reached: the status is 1
  // after 2 steps.
  ASSERT_TRUE(os::HeadlessRunner::parseScript("nudge 0 one\nnudge 0 fail\nnudge 0 never\n", commands, error));
  {
    os::HeadlessRunner runner(app);
    runner.launch(&delegate, os::Value());
    EXPECT_EQ(runner.run(commands), 1);
    EXPECT_EQ(runner.stepCount(), 2u);
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"one", "fail"}));
  EXPECT_TRUE(app.isTerminated());
  app.reset();
  os::RunLoop::main().reset();
}

// A request to end the process (as SIGTERM makes it) during a run ends it as quit does, at the next step: the
// application terminates, no later command runs, and the status is the quit's, also where the request cut short a
// command of the program's that then failed (a wait for a state that will not come).
TEST_F(Registered, ARequestToEndEndsTheRunAsAQuitDoes) {
  std::vector<os::ScriptCommand> commands;
  std::string error;
  ASSERT_TRUE(os::HeadlessRunner::parseScript("nudge 0 one\nnudge 0 ask\nnudge 0 fail\nnudge 0 never\nwait 60\n",
                                              commands, error))
      << error;
  // Registering nudge again on top of SetUp's registration succeeds. The run uses this executor,
  // as the quit request from ask shows. Its parser accepts any words.
  ASSERT_TRUE(os::HeadlessRunner::registerCommand(
      {"nudge", "nudge SECONDS WORD", "test command",
       [](const std::vector<std::string>& words, os::ScriptCommand& command) -> std::string {
         command.text = words.size() == 2 ? words[1] : "";
         return "";
       },
       [this](os::HeadlessRunner& runner, const os::ScriptCommand& command) {
         ran.push_back(command.text);
         if (command.text == "ask") os::requestQuit();
         runner.steps(1);
         return command.text != "fail" && command.text != "ask";
       }}));
  os::App& app = os::App::shared();
  struct Ending : os::AppDelegate {
    int terminated = 0;
    void applicationWillTerminate(os::App*) override { ++terminated; }
  } delegate;
  // In the run without the request, the ask line is removed, so one and fail run and the status is
  // 1 after two steps. With the request, ask calls requestQuit: its own step is skipped, its
  // failure is ignored, and the status is 0.
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked to end" : "not asked");
    app.reset();
    ran.clear();
    {
      os::HeadlessRunner runner(app);
      runner.launch(&delegate, os::Value());
      std::vector<os::ScriptCommand> run = commands;
      if (!asked) run.erase(run.begin() + 1);
      EXPECT_EQ(runner.run(run), asked ? 0 : 1);
      EXPECT_EQ(runner.stepCount(), asked ? 1u : 2u) << "no step once asked";
    }
    EXPECT_EQ(ran, asked ? (std::vector<std::string>{"one", "ask"}) : (std::vector<std::string>{"one", "fail"}));
    EXPECT_TRUE(app.isTerminated());
  }
  // applicationWillTerminate is called once for each of the two runs.
  EXPECT_EQ(delegate.terminated, 2);
  app.reset();
  EXPECT_FALSE(os::quitRequested()) << "a reset forgets the request";
  os::RunLoop::main().reset();
}

// The life cycle as the script's background and foreground drive it, and the paced runner's steps.
struct LifeRecorder : os::AppDelegate {
  std::vector<std::string> log;
  void applicationDidBecomeActive(os::App*) override { log.push_back("active"); }
  void applicationWillResignActive(os::App*) override { log.push_back("resign"); }
  void applicationDidEnterBackground(os::App*) override { log.push_back("background"); }
  void applicationWillEnterForeground(os::App*) override { log.push_back("foreground"); }
  void applicationWillTerminate(os::App*) override { log.push_back("terminate"); }
};

// Launching logs active. The first background adds resign and background; the second, while
// already in the background, adds nothing. foreground adds foreground and active, and the end of
// the run adds resign, background and terminate.
TEST(HeadlessRunner, BackgroundAndForegroundReachTheDelegate) {
  os::App& app = os::App::shared();
  app.reset();
  LifeRecorder recorder;
  std::vector<os::ScriptCommand> commands;
  std::string error;
  ASSERT_TRUE(os::HeadlessRunner::parseScript("background\nframes 1\nbackground\nforeground\nframes 1", commands,
                                              error));
  {
    os::HeadlessRunner runner(app);
    runner.launch(&recorder, os::Value());
    EXPECT_EQ(runner.run(commands), 0);
  }
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"active", "resign", "background", "foreground", "active",
                                                    "resign", "background", "terminate"}));
  app.reset();
  os::RunLoop::main().reset();
}

TEST(HeadlessRunner, PacedStepsFollowTheWallClockAndUnpacedOnesKeepTheFixedStep) {
  os::App& app = os::App::shared();
  app.reset();
  os::AppDelegate delegate;
  // Wall time in seconds from the steady clock, used as an upper bound for the paced clock.
  auto wallNow = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  // A busy machine: the step's work takes 40 ms of wall time.
  auto busyStep = [](os::HeadlessRunner& runner) {
    os::dispatchMain([] { std::this_thread::sleep_for(std::chrono::milliseconds(40)); });
    runner.step();
  };
  {
    os::HeadlessRunner runner(app);
    // A new runner is unpaced.
    EXPECT_FALSE(runner.realtime());
    runner.launch(&delegate, os::Value());
    runner.steps(2);
    busyStep(runner);
    busyStep(runner);
    // 2 + 1 + 1 = 4 steps of 1/60 s each, although the two busy steps slept 80 ms of wall time.
    EXPECT_DOUBLE_EQ(runner.clock().now(), 4.0 / 60) << "unpaced, the game sees whole steps however long they take";

    // Both starting points are taken before pacing is switched on, so the later check bounds the
    // whole paced stretch.
    double paceFrom = runner.clock().now();
    double wallFrom = wallNow();
    runner.setRealtime(true);
    EXPECT_TRUE(runner.realtime());
    double from = runner.clock().now();
    runner.steps(3);
    // The 1e-9 margin allows for rounding in sums of sixtieths.
    EXPECT_GE(runner.clock().now() - from, 3.0 / 60 - 1e-9) << "a step at least 1/60 s after the one before";
    from = runner.clock().now();
    for (int i = 0; i < 3; ++i) busyStep(runner);
    runner.step();  // the clock moves at the start of a step, by the wall time since the last
    double moved = runner.clock().now() - from;
    // Three busy steps of 40 ms each make at least 0.12 s.
    EXPECT_GE(moved, 0.12) << "the work of three busy steps is time the game sees, as a window's clock would";
    EXPECT_LE(runner.clock().now() - paceFrom, wallNow() - wallFrom) << "and never more than the wall time";

    // Paced, a wait is counted in wall time: a condition that never holds still ends the wait.
    EXPECT_FALSE(runner.stepUntil([] { return false; }, 0.05));
    uint64_t goal = runner.stepCount() + 2;
    // The goal lies two steps ahead, and stepCount ends exactly at it, so stepping stops as soon
    // as the condition holds.
    EXPECT_TRUE(runner.stepUntil([&] { return runner.stepCount() >= goal; }, vardle::test::kHungRunSeconds));
    EXPECT_EQ(runner.stepCount(), goal);
    app.terminate();
  }
  app.reset();
  os::RunLoop::main().reset();
}

}  // namespace
