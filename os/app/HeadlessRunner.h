#pragma once
// Scripted headless runs: the application runs on a fake clock in fixed steps of 1/60 s, as fast as the machine
// allows, and takes its input from a script, so that tests and screenshots repeat exactly. Paced (setRealtime), the
// run keeps the time of a window, so that what other processes send arrives as it would there and a clock that the
// game shows another keeps wall time: each step comes at least 1/60 s of wall time after the one before, and the
// clock moves by the wall time that passed (a busy machine makes fewer, longer steps).
// One command a line, "#" starts a comment:
//   wait SECONDS             let time pass (rounded to whole steps)
//   frames N                 let N steps pass
//   tap X Y                  a touch down, one step, up, one step
//   drag X1 Y1 X2 Y2 [S]     a touch down, moved once a step for S seconds (0.3 by default), up, one step
//   screenshot FILE          the last frame as a PNG of its pixels
//   alert INDEX              a tap on that button of the shown alert; fails when no alert is shown
//   views FILE               the view tree and the alerts as JSON
//   background               the application goes to the background, as when its window is minimised
//   foreground               it comes back, as when the window is restored
//   quit                     terminate as the platform would
// Points are the screen's points, origin at the top left. When the script ends without quit, the application quits.
// A request to end the process (SIGTERM, SIGINT: requestQuit) ends the run as quit does, at the next step: the
// status is the quit's, whatever command it cut short.
//
// A program adds commands of its own with registerCommand before scripts are read (the game's "solve" and
// "waitfor"); the runner knows nothing of what they do.
//
// Each step advances the clock (by 1/60 s, or paced by the wall time since the last), refreshes the display once
// (display links), fires the due timers and runs the due main-queue tasks, then drains the autorelease pool.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os/app/App.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Geometry.h"

namespace os {

struct ScriptCommand {
  enum class Kind { Wait, Frames, Tap, Drag, Screenshot, Quit, Alert, Views, Background, Foreground, Registered };
  Kind kind = Kind::Frames;
  int64_t steps = 0;       // wait, frames, and the moving part of drag
  CGPoint from = CGPointZero;  // tap, drag
  CGPoint to = CGPointZero;    // drag
  std::string file;        // screenshot, views
  int64_t index = 0;       // alert
  int32_t line = 0;        // where it came from
  // A registered command: its name, and what its reader made of the arguments.
  std::string name;
  double seconds = 0;
  std::string text;
};

class HeadlessRunner;

// A command that a program adds to the script language.
struct RegisteredScriptCommand {
  std::string name;
  // For --help: the command with its arguments ("solve SECONDS") and what it does.
  std::string usage;
  std::string summary;
  // Reads the words after the name into the command's seconds and text; answers "" or what is wrong with them
  // (the runner puts "line N: " before it).
  std::function<std::string(const std::vector<std::string>& words, ScriptCommand& command)> read;
  // Runs the command; it may step the runner. Answers false when it failed; the run then ends with status 1.
  std::function<bool(HeadlessRunner& runner, const ScriptCommand& command)> run;
};

class HeadlessRunner {
 public:
  static constexpr double kStep = 1.0 / 60.0;
  static constexpr double kDefaultDragSeconds = 0.3;

  // Reads a script's text. Answers false with "line N: ..." in `error` for an unknown command or a bad argument.
  static bool parseScript(const std::string& text, std::vector<ScriptCommand>& commands, std::string& error);
  // Reads a script file; a file that cannot be read is an error too.
  static bool loadScript(const std::string& path, std::vector<ScriptCommand>& commands, std::string& error);
  // Reads a number of seconds from 0 to a day, as the built-in commands take them.
  static bool readSeconds(const std::string& word, double& seconds);

  // Adds a command, or replaces the one of that name; the built-in commands cannot be replaced (answers false).
  static bool registerCommand(RegisteredScriptCommand command);
  static void unregisterCommand(const std::string& name);
  // In the order they were registered.
  static const std::vector<RegisteredScriptCommand>& registeredCommands();

  explicit HeadlessRunner(App& app);
  // Puts back the clock and sleep that were there before.
  ~HeadlessRunner();
  HeadlessRunner(const HeadlessRunner&) = delete;
  HeadlessRunner& operator=(const HeadlessRunner&) = delete;

  // Launches the delegate on the fake clock and lets the main queue run once (the root view's first layout).
  void launch(AppDelegate* delegate, const Value& launchOptions);
  // Runs the commands, then quits when the application still runs. Answers 0, or 1 when a screenshot or view dump
  // could not be written or an alert button could not be pressed (the run goes on), or when a registered command
  // failed (the run ends there).
  int run(const std::vector<ScriptCommand>& commands);
  // One command; false when it failed (a file not written, no alert or no such button, a registered command).
  bool execute(const ScriptCommand& command);
  // One step; paced, it first waits until 1/60 s of wall time has passed since the last, and the clock follows the
  // wall time.
  void step();
  void steps(int64_t count);
  // Steps until `done` answers true (asked before each step) or `seconds` have passed: of wall time when paced,
  // else of the fake clock. Answers what `done` last said.
  bool stepUntil(const std::function<bool()>& done, double seconds);
  // A touch at `from`, moved once a step to `to` for `steps` steps, and let go; a step after each end.
  void drag(CGPoint from, CGPoint to, int64_t steps);

  // Wall-clock pacing: the steps as a window's frames, the clock as the wall clock (a sleep sleeps).
  void setRealtime(bool realtime);
  bool realtime() const { return realtime_; }

  FakeClock& clock() { return clock_; }
  uint64_t stepCount() const { return stepCount_; }

 private:
  App& app_;
  FakeClock clock_{0};
  uint64_t stepCount_ = 0;
  bool realtime_ = false;
  double lastStepWall_ = 0;  // paced: wall time (steady) of the last step
  double clockWall_ = 0;     // paced: the wall time that the clock has followed up to
  // The wall time of the longest step's work (pacing aside), and its number: logged at the end of the run where
  // VARDLE_LOG_LONGEST_STEP is set.
  double longestStep_ = 0;
  uint64_t longestStepNumber_ = 0;
  // Paced: moves the clock on by the wall time since it last followed it.
  void followWallClock();
  static constexpr int64_t kScriptPointer = 1;
  // Terminates the application where the process was asked to end (requestQuit); answers whether it was.
  bool endOnQuitRequest();
  bool endedOnRequest_ = false;
};

}  // namespace os
