#pragma once
// Scripted headless runs: the application runs on a fake clock in fixed steps of 1/60 s, as fast as the machine
// allows, and takes its input from a script, so that tests and screenshots repeat exactly. One command a line,
// "#" starts a comment:
//   wait SECONDS             let time pass (rounded to whole steps)
//   frames N                 let N steps pass
//   tap X Y                  a touch down, one step, up, one step
//   drag X1 Y1 X2 Y2 [S]     a touch down, moved once a step for S seconds (0.3 by default), up, one step
//   screenshot FILE          the last frame as a PNG of its pixels
//   alert INDEX              a tap on that button of the shown alert; fails when no alert is shown
//   views FILE               the view tree and the alerts as JSON
//   quit                     terminate as the platform would
// Points are the screen's points, origin at the top left. When the script ends without quit, the application quits.
//
// Each step advances the clock by 1/60 s, refreshes the display once (display links), fires the due timers and
// runs the due main-queue tasks, then drains the autorelease pool.

#include <cstdint>
#include <string>
#include <vector>

#include "os/App.h"
#include "os/Clock.h"
#include "os/Geometry.h"

namespace os {

struct ScriptCommand {
  enum class Kind { Wait, Frames, Tap, Drag, Screenshot, Quit, Alert, Views };
  Kind kind = Kind::Frames;
  int64_t steps = 0;       // wait, frames, and the moving part of drag
  CGPoint from = CGPointZero;  // tap, drag
  CGPoint to = CGPointZero;    // drag
  std::string file;        // screenshot, views
  int64_t index = 0;       // alert
  int32_t line = 0;        // where it came from
};

class HeadlessRunner {
 public:
  static constexpr double kStep = 1.0 / 60.0;
  static constexpr double kDefaultDragSeconds = 0.3;

  // Reads a script's text. Answers false with "line N: ..." in `error` for an unknown command or a bad argument.
  static bool parseScript(const std::string& text, std::vector<ScriptCommand>& commands, std::string& error);
  // Reads a script file; a file that cannot be read is an error too.
  static bool loadScript(const std::string& path, std::vector<ScriptCommand>& commands, std::string& error);

  explicit HeadlessRunner(App& app);
  // Puts back the clock and sleep that were there before.
  ~HeadlessRunner();
  HeadlessRunner(const HeadlessRunner&) = delete;
  HeadlessRunner& operator=(const HeadlessRunner&) = delete;

  // Launches the delegate on the fake clock and lets the main queue run once (the root view's first layout).
  void launch(AppDelegate* delegate, const Value& launchOptions);
  // Runs the commands, then quits when the application still runs. Answers 0, or 1 when a screenshot or view dump
  // could not be written or an alert button could not be pressed.
  int run(const std::vector<ScriptCommand>& commands);
  // One command; false when it failed (a file not written, no alert or no such button).
  bool execute(const ScriptCommand& command);
  // One fixed step.
  void step();
  void steps(int64_t count);

  FakeClock& clock() { return clock_; }
  uint64_t stepCount() const { return stepCount_; }

 private:
  App& app_;
  FakeClock clock_{0};
  uint64_t stepCount_ = 0;
  static constexpr int64_t kScriptPointer = 1;
};

}  // namespace os
