/*
 * Runs the application without a window's own pacing: each step advances a fake main clock by
 * kStep (or follows the wall clock when paced) and then refreshes the display, fires due timers
 * and drains the main queue. Scripts are parsed into ScriptCommand lists up front, so a bad line
 * stops the run before anything happens. Commands then drive touches, visibility, screenshots and
 * view dumps through App, UIWindow and GLWindow. Commands registered under new names join the same
 * parse and run. The constructor installs the clock and the run loop's sleeper, and the destructor
 * removes both.
 */
#include "os/app/HeadlessRunner.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "os/display/GLContext.h"
#include "os/display/GLWindow.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/UIWindow.h"

namespace os {

namespace {

// Reads one whitespace-separated word and takes it only if strtod consumes all of it and the
// result is finite: "1.5x", "nan" and "inf" all fail.
bool readNumber(std::istringstream& in, double& value) {
  std::string word;
  if (!(in >> word)) return false;
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  return end && *end == '\0' && std::isfinite(value);
}

// A script runs at most a day of game time per command, and points stay within a million of the origin: beyond
// that a value is a typing error, not a plan.
constexpr double kMaximumSeconds = 24 * 60 * 60;
// At a kStep of 1/60 s, as the pacing log states, this is 5184000, the bound the frames error
// names.
constexpr double kMaximumFrames = kMaximumSeconds / HeadlessRunner::kStep;
constexpr double kMaximumCoordinate = 1e6;

bool readPoint(std::istringstream& in, double& x, double& y) {
  return readNumber(in, x) && readNumber(in, y) && std::fabs(x) <= kMaximumCoordinate &&
         std::fabs(y) <= kMaximumCoordinate;
}

// Rounds to the nearest whole step: at 1/60 s, 0.5 s gives 30 steps and 0.01 s gives 1.
int64_t stepsFor(double seconds) { return std::llround(seconds / HeadlessRunner::kStep); }

// Names registerCommand refuses, so a registered command can never take a built-in's place.
const char* const kBuiltInCommands[] = {"wait",  "frames", "tap",        "drag",       "screenshot",
                                        "views", "alert",  "background", "foreground", "quit"};

// Built on first use; shared by every runner in the process.
std::vector<RegisteredScriptCommand>& registry() {
  static std::vector<RegisteredScriptCommand> commands;
  return commands;
}

const RegisteredScriptCommand* findRegistered(const std::string& name) {
  for (const RegisteredScriptCommand& command : registry()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

double wallNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool HeadlessRunner::readSeconds(const std::string& word, double& seconds) {
  std::istringstream in(word);
  return readNumber(in, seconds) && seconds >= 0 && seconds <= kMaximumSeconds;
}

// A name registered again replaces the earlier command and moves to the end of the list.
bool HeadlessRunner::registerCommand(RegisteredScriptCommand command) {
  for (const char* builtIn : kBuiltInCommands) {
    if (command.name == builtIn) return false;
  }
  if (command.name.empty() || !command.read || !command.run) return false;
  unregisterCommand(command.name);
  registry().push_back(std::move(command));
  return true;
}

void HeadlessRunner::unregisterCommand(const std::string& name) {
  std::erase_if(registry(), [&](const RegisteredScriptCommand& command) { return command.name == name; });
}

const std::vector<RegisteredScriptCommand>& HeadlessRunner::registeredCommands() { return registry(); }

// A '#' ends the line wherever it falls, even inside a file name. Blank lines are skipped but
// still counted, so errors name the line as the file shows it. On failure, commands keeps the
// lines parsed before the bad one.
bool HeadlessRunner::parseScript(const std::string& text, std::vector<ScriptCommand>& commands, std::string& error) {
  commands.clear();
  std::istringstream lines(text);
  std::string line;
  int32_t number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream in(line);
    std::string name;
    if (!(in >> name)) continue;
    ScriptCommand command;
    command.line = number;
    auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(number) + ": " + what;
      return false;
    };
    double a = 0, b = 0, c = 0, d = 0;
    if (name == "wait") {
      if (!readNumber(in, a) || a < 0 || a > kMaximumSeconds) {
        return fail("wait needs a number of seconds from 0 to 86400");
      }
      command.kind = ScriptCommand::Kind::Wait;
      command.steps = stepsFor(a);
    } else if (name == "frames") {
      // A value such as 2.5 is refused, not rounded.
      if (!readNumber(in, a) || a < 0 || a > kMaximumFrames || a != std::floor(a)) {
        return fail("frames needs a whole number from 0 to 5184000");
      }
      command.kind = ScriptCommand::Kind::Frames;
      command.steps = static_cast<int64_t>(a);
    } else if (name == "tap") {
      if (!readPoint(in, a, b)) return fail("tap needs X and Y (each within 1000000 of 0)");
      command.kind = ScriptCommand::Kind::Tap;
      command.from = CGPointMake(a, b);
    } else if (name == "drag") {
      if (!readPoint(in, a, b) || !readPoint(in, c, d)) {
        return fail("drag needs X1 Y1 X2 Y2 (each within 1000000 of 0) and may add seconds");
      }
      // The optional fifth word; zero seconds still gives one step (the max below), so a drag
      // always moves at least once.
      double seconds = kDefaultDragSeconds;
      std::string rest;
      if (in >> rest) {
        std::istringstream again(rest);
        if (!readNumber(again, seconds) || seconds < 0 || seconds > kMaximumSeconds) {
          return fail("drag seconds must be a number from 0 to 86400");
        }
      }
      command.kind = ScriptCommand::Kind::Drag;
      command.from = CGPointMake(a, b);
      command.to = CGPointMake(c, d);
      command.steps = std::max<int64_t>(1, stepsFor(seconds));
    } else if (name == "screenshot" || name == "views") {
      // The rest of the line, inner spaces kept and trailing ones trimmed, which is why these two
      // kinds skip the too-many-arguments check.
      std::getline(in >> std::ws, command.file);
      while (!command.file.empty() && std::isspace(static_cast<unsigned char>(command.file.back()))) {
        command.file.pop_back();
      }
      if (command.file.empty()) return fail(name + " needs a file name");
      command.kind = name == "views" ? ScriptCommand::Kind::Views : ScriptCommand::Kind::Screenshot;
    } else if (name == "alert") {
      if (!readNumber(in, a) || a < 0 || a > 2 || a != std::floor(a)) return fail("alert needs a button index, 0 to 2");
      command.kind = ScriptCommand::Kind::Alert;
      command.index = static_cast<int64_t>(a);
    } else if (name == "quit") {
      command.kind = ScriptCommand::Kind::Quit;
    } else if (name == "background") {
      command.kind = ScriptCommand::Kind::Background;
    } else if (name == "foreground") {
      command.kind = ScriptCommand::Kind::Foreground;
    } else if (const RegisteredScriptCommand* registered = findRegistered(name)) {
      std::vector<std::string> words;
      for (std::string word; in >> word;) words.push_back(word);
      command.kind = ScriptCommand::Kind::Registered;
      command.name = name;
      if (std::string wrong = registered->read(words, command); !wrong.empty()) return fail(wrong);
    } else {
      return fail("unknown command \"" + name + "\"");
    }
    std::string extra;
    if (command.kind != ScriptCommand::Kind::Screenshot && command.kind != ScriptCommand::Kind::Views &&
        (in >> extra)) {
      return fail("too many arguments");
    }
    commands.push_back(std::move(command));
  }
  return true;
}

bool HeadlessRunner::loadScript(const std::string& path, std::vector<ScriptCommand>& commands, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read the script " + path;
    return false;
  }
  std::stringstream text;
  text << file.rdbuf();
  return parseScript(text.str(), commands, error);
}

// The sleeper replaces whatever sleep the run loop does: unpaced, a requested 2 s wait advances
// the fake clock 2 s at once.
HeadlessRunner::HeadlessRunner(App& app) : app_(app) {
  setMainClock(&clock_);
  // Whoever sleeps lets fake time pass instead; paced, the sleep is real and the clock follows it.
  RunLoop::main().setSleeper([this](double seconds) {
    if (seconds <= 0) return;
    if (!realtime_) return clock_.advance(seconds);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    followWallClock();
  });
}

HeadlessRunner::~HeadlessRunner() {
  // For the benchmarks that measure the frames of a whole run (bench_launch_store).
  if (std::getenv("VARDLE_LOG_LONGEST_STEP") != nullptr) {
    os::log("Headless run: the longest step took %.1f ms (step %llu of %llu)", longestStep_ * 1000,
            static_cast<unsigned long long>(longestStepNumber_), static_cast<unsigned long long>(stepCount_));
  }
  // Undone in the reverse order of the constructor, so neither the run loop nor the clock is left
  // pointing at this runner.
  RunLoop::main().setSleeper(nullptr);
  setMainClock(nullptr);
}

void HeadlessRunner::launch(AppDelegate* delegate, const Value& launchOptions) {
  AutoreleasePool pool;
  app_.launch(delegate, launchOptions);
  // Work the launch queued on the main queue runs now, before the first step.
  pool.drain();
  MainQueue::shared().runPending();
}

void HeadlessRunner::setRealtime(bool realtime) {
  if (realtime && !realtime_) os::log("Headless run: steps paced at 1/60 s of wall time");
  realtime_ = realtime;
  // Both marks restart at now, so wall time from before the switch is never added to the clock.
  lastStepWall_ = clockWall_ = wallNow();
}

void HeadlessRunner::followWallClock() {
  double now = wallNow();
  // The max keeps clockWall_ from moving back, so the fake clock only ever advances.
  if (now > clockWall_) clock_.advance(now - clockWall_);
  clockWall_ = std::max(clockWall_, now);
}

bool HeadlessRunner::endOnQuitRequest() {
  if (!quitRequested()) return false;
  if (!app_.isTerminated()) {
    os::log("Headless run: asked to end (SIGTERM or SIGINT): the application quits");
    AutoreleasePool pool;
    app_.terminate();
  }
  // Kept so run can tell a command cut short by the request from one that failed.
  endedOnRequest_ = true;
  return true;
}

void HeadlessRunner::step() {
  if (endOnQuitRequest()) return;
  if (realtime_) {
    // As a window's frames: each at least a step after the one before, never hurrying to catch up.
    double due = lastStepWall_ + kStep;
    double now = wallNow();
    if (now < due) std::this_thread::sleep_for(std::chrono::duration<double>(due - now));
    followWallClock();
    // Due times follow the last step actually taken: a step that ends 50 ms late is followed at
    // once, and the next one is a kStep after that.
    lastStepWall_ = clockWall_;
  } else {
    clock_.advance(kStep);
  }
  // Timed from here, so the pacing sleep above never counts toward longestStep_.
  const double began = wallNow();
  {
    AutoreleasePool pool;
    ++stepCount_;
    RunLoop& loop = RunLoop::main();
    // Display, then timers, then queued blocks, with the pool drained between them so objects
    // released by one stage are freed before the next.
    loop.displayRefresh();
    pool.drain();
    loop.fireDueTimers();
    pool.drain();
    MainQueue::shared().runPending();
  }
  // The main thread's work of the step, as a window's frame would hold it.
  if (const double took = wallNow() - began; took > longestStep_) {
    longestStep_ = took;
    longestStepNumber_ = stepCount_;
  }
}

void HeadlessRunner::steps(int64_t count) {
  // Stops early once the application terminates, so a long wait after a quit costs nothing.
  for (int64_t i = 0; i < count && !app_.isTerminated(); ++i) step();
}

bool HeadlessRunner::stepUntil(const std::function<bool()>& done, double seconds) {
  double wallEnd = wallNow() + seconds;
  // Unpaced, the limit is counted in steps; paced, in wall time. With seconds of 0 the condition
  // is checked once and no step is taken.
  int64_t left = stepsFor(seconds);
  for (;;) {
    if (done()) return true;
    if (app_.isTerminated()) return false;
    // Checked before each step, so done is always looked at once more after the last step taken.
    if (realtime_ ? wallNow() >= wallEnd : left-- <= 0) return false;
    step();
  }
}

void HeadlessRunner::drag(CGPoint from, CGPoint to, int64_t count) {
  app_.touchDown(kScriptPointer, from);
  // Moves land at i/count of the way, the last exactly at `to`: count 2 from (0,0) to (10,0) moves
  // to (5,0) and then (10,0).
  for (int64_t i = 1; i <= count && !app_.isTerminated(); ++i) {
    steps(1);
    double t = static_cast<double>(i) / static_cast<double>(count);
    app_.touchMove(kScriptPointer, CGPointMake(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
  }
  steps(1);
  app_.touchUp(kScriptPointer, to);
  // Along with the step after the touch down's moves, a drag takes count + 2 steps.
  steps(1);
}

bool HeadlessRunner::execute(const ScriptCommand& command) {
  using Kind = ScriptCommand::Kind;
  AutoreleasePool pool;
  switch (command.kind) {
    case Kind::Wait:
    case Kind::Frames:
      steps(command.steps);
      return true;
    // Down and up a step apart, each followed by a frame, so the application sees them as a tap
    // rather than one event.
    case Kind::Tap:
      app_.touchDown(kScriptPointer, command.from);
      steps(1);
      app_.touchUp(kScriptPointer, command.from);
      steps(1);
      return true;
    case Kind::Drag:
      drag(command.from, command.to, command.steps);
      return true;
    case Kind::Screenshot: {
      GLWindow* window = GLWindow::main();
      PixelImage frame = window ? window->readFrame() : PixelImage{};
      // A width of zero or less means no frame has been read back: there is no window, or nothing
      // has been drawn yet.
      if (frame.width <= 0) {
        os::log("script line %d: no frame has been drawn for %s", command.line, command.file.c_str());
        return false;
      }
      if (!writePNG(command.file, frame)) {
        os::log("script line %d: cannot write %s", command.line, command.file.c_str());
        return false;
      }
      return true;
    }
    case Kind::Alert: {
      CGPoint point;
      if (!UIWindow::shownAlert()) {
        os::log("script line %d: alert %lld: no alert is shown", command.line, static_cast<long long>(command.index));
        return false;
      }
      if (!UIWindow::alertButtonCenter(command.index, point)) {
        os::log("script line %d: the shown alert has no button %lld", command.line,
                static_cast<long long>(command.index));
        return false;
      }
      ScriptCommand tap;
      tap.kind = Kind::Tap;
      tap.from = point;
      tap.line = command.line;
      // The button is pressed as a tap at its center, so it goes through the same touch path as a
      // scripted tap.
      return execute(tap);
    }
    case Kind::Views: {
      UIWindow* window = UIWindow::keyWindow();
      // Without a key window the file still gets a JSON object of the same shape.
      std::string json = window ? window->describeJSON() : std::string("{\"views\":null,\"alerts\":[]}");
      if (!writeFileAtomically(command.file, json + "\n")) {
        os::log("script line %d: cannot write %s", command.line, command.file.c_str());
        return false;
      }
      return true;
    }
    case Kind::Quit: {
      // As the window's close comes: the process is asked to end, and the application terminates.
      WindowEvent close;
      close.type = WindowEvent::Type::Quit;
      app_.handleWindowEvent(close);
      return true;
    }
    case Kind::Background:
      app_.setVisible(false);
      return true;
    case Kind::Foreground:
      app_.setVisible(true);
      return true;
    case Kind::Registered: {
      // Looked up again, since the command may have been unregistered between parsing and now.
      const RegisteredScriptCommand* registered = findRegistered(command.name);
      if (!registered) {
        os::log("script line %d: %s is no longer a command", command.line, command.name.c_str());
        return false;
      }
      // The command may unregister itself while it runs: it runs from a copy.
      auto run = registered->run;
      return run(*this, command);
    }
  }
  return true;
}

int HeadlessRunner::run(const std::vector<ScriptCommand>& commands) {
  int status = 0;
  for (const ScriptCommand& command : commands) {
    if (app_.isTerminated() || endOnQuitRequest()) break;
    // A failed built-in sets the status but the script goes on; a failed registered command stops
    // it.
    if (!execute(command)) {
      // A command cut short by a request to end (a wait for a state that will not come) has not failed: the run
      // ends as a quit does.
      if (endedOnRequest_) break;
      status = 1;
      if (command.kind == ScriptCommand::Kind::Registered) break;
    }
  }
  // Every run ends with the application terminated, whether the script quit or not.
  if (!app_.isTerminated()) {
    AutoreleasePool pool;
    app_.terminate();
  }
  return status;
}

}  // namespace os
