/*
 * Tests the shared CCScheduler by registering Probe targets and stepping it by hand. Each Probe
 * logs its calls into a journal and records the tick and argument of each `fire`. Hooks let a call
 * change the scheduler while a tick is running. The fixture purges the singleton before and after
 * each test. `run` counts ticks in the same counter the probes read, so each expected firing names
 * the tick it belongs to. The checks cover update order, when timers fire and with what argument,
 * changes made during a tick, retain counts, pausing, time scale and assertion texts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/CCScheduler.h"
#include "os/foundation/Assert.h"

namespace {

// A target that records its calls into a shared journal and can run a hook from inside a call.
struct Probe : os::Object {
  // Update calls log the bare name; `fire` and `other` add a suffix, so one journal shows which
  // entry point ran.
  std::string name;
  // When this is null nothing is logged; tests that only look at `fired` or retain counts pass
  // null.
  std::vector<std::string>* journal = nullptr;
  std::vector<std::pair<int, float>> fired;  // (tick number, argument) of `fire`
  // Points at the fixture's tick counter so `fire` can record which tick it ran in; when it is
  // null, 0 is recorded instead.
  int* tickNumber = nullptr;
  // Each hook runs after the journal entry, so a hook that unschedules or schedules is seen after
  // its own call in the journal.
  std::function<void(Probe*)> onUpdate, onFire, onOther;
  float lastUpdateDt = 0;

  // The tests treat a retain count of 1 on the returned probe as "held by nothing but the pool",
  // and each scheduler record adds one to that.
  static Probe* make(std::string name, std::vector<std::string>* journal, int* tickNumber = nullptr) {
    Probe* p = os::create<Probe>([&](Probe* t) {
      t->name = name;
      t->journal = journal;
      t->tickNumber = tickNumber;
      return true;
    });
    return p;
  }
  void update(float dt) {
    lastUpdateDt = dt;
    if (journal) journal->push_back(name);
    if (onUpdate) onUpdate(this);
  }
  void fire(float dt) {
    // For a timer, `dt` is the time accumulated since its last firing, or since its delay started,
    // not the step of the current tick.
    fired.emplace_back(tickNumber ? *tickNumber : 0, dt);
    if (journal) journal->push_back(name + ".fire");
    if (onFire) onFire(this);
  }
  void other(float) {
    if (journal) journal->push_back(name + ".other");
    if (onOther) onOther(this);
  }
};

// Two selectors on one Probe let a test give one target two timers that share its record.
const os::Selector kFire = OS_SELECTOR(Probe, fire);
const os::Selector kOther = OS_SELECTOR(Probe, other);

class Scheduler : public ::testing::Test {
 protected:
  // Purging on both sides means no registration, and no retain on a probe, carries from one test
  // into the next.
  void SetUp() override { CCScheduler::purgeSharedScheduler(); }
  void TearDown() override { CCScheduler::purgeSharedScheduler(); }
  CCScheduler* scheduler() { return CCScheduler::sharedScheduler(); }
  // The counter goes up before each tick, so the first tick is tick 1, as the expected firings
  // count them.
  void run(int ticks, float dt) {
    for (int i = 0; i < ticks; ++i) {
      ++tick;
      scheduler()->tick(dt);
    }
  }

  // As a member, this pool is destroyed after TearDown has purged the scheduler, so probes outlive
  // their registrations.
  os::AutoreleasePool pool;
  std::vector<std::string> journal;
  int tick = 0;
};

// Negative priorities run first, then 0, then positive ones, and equal priorities run in arrival
// order. So F(-3), then A and E (-1, A came first), then B and D (0), then C and H (1), then G
// (5), and the same again in the second tick.
TEST_F(Scheduler, UpdatesRunNegativeThenZeroThenPositiveInPriorityAndArrivalOrder) {
  const std::vector<std::pair<const char*, int64_t>> registrations = {
      {"C", 1}, {"B", 0}, {"A", -1}, {"D", 0}, {"E", -1}, {"F", -3}, {"G", 5}, {"H", 1}};
  for (auto [name, priority] : registrations) {
    scheduler()->scheduleUpdateForTarget(Probe::make(name, &journal), priority, false);
  }
  run(2, 0.1f);
  const std::vector<std::string> once = {"F", "A", "E", "B", "D", "C", "H", "G"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(journal, twice);
}

// One timer scenario: how it is scheduled, the fixed step and tick count to run, and the expected
// (tick, argument) pairs. The last field says whether the scheduler still retains the probe at the
// end.
struct TimerCase {
  const char* what;
  float interval;
  uint32_t repeat;
  float delay;
  float step;
  int ticks;
  std::vector<std::pair<int, float>> firings;  // (tick, argument)
  bool stillScheduled;
};

// Tick 1 only initialises a timer. For interval 0.5 at step 0.2, ticks 2 to 4 add up to 0.6, so it
// fires at tick 4 with 0.6. The time beyond 0.5 is dropped, so ticks 5 to 7 fire again at 7. The
// repeat count gives extra firings: repeat 2 fires three times (ticks 3, 5, 7).
TEST_F(Scheduler, TimersFireOnTheRightTickWithTheTimeSinceTheirLastFiring) {
  const float threeSteps = 0.2f + 0.2f + 0.2f;
  const std::vector<TimerCase> cases = {
      {"interval 0.5 at 0.2 s", 0.5f, kCCRepeatForever, 0, 0.2f, 7, {{4, threeSteps}, {7, threeSteps}}, true},
      {"once after 1.0 at 0.25 s", 0, 0, 1.0f, 0.25f, 9, {{5, 1.0f}}, false},
      {"repeat 2 without delay", 0.5f, 2, 0, 0.25f, 10, {{3, 0.5f}, {5, 0.5f}, {7, 0.5f}}, false},
      {"repeat 2 after a delay", 0.5f, 2, 1.0f, 0.25f, 12, {{5, 1.0f}, {7, 0.5f}, {9, 0.5f}}, false},
      // The remainder beyond the delay counts towards the next interval; beyond an interval it is dropped.
      {"delay remainder carried", 0.5f, kCCRepeatForever, 0.5f, 0.375f, 6, {{3, 0.75f}, {4, 0.625f}, {6, 0.75f}},
       true},
      {"every tick", 0, kCCRepeatForever, 0, 0.125f, 4, {{2, 0.125f}, {3, 0.125f}, {4, 0.125f}}, true},
      {"first tick never fires, whatever its step", 0, 0, 0, 5.0f, 2, {{2, 5.0f}}, false},
  };
  // In the carried case, 0.75 passes the 0.5 delay at tick 3 and 0.25 carries over. Tick 4 then
  // reaches 0.625 and fires, but this time nothing carries, so the next firing waits until 0.75 at
  // tick 6.
  for (const TimerCase& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one fixture, so each case purges the scheduler and resets the tick counter
    // itself.
    CCScheduler::purgeSharedScheduler();
    tick = 0;
    Probe* p = Probe::make("p", nullptr, &tick);
    scheduler()->scheduleSelector(kFire, p, c.interval, false, c.repeat, c.delay);
    run(c.ticks, c.step);
    EXPECT_EQ(p->fired, c.firings);
    // A scheduled target is retained by the scheduler; a finished timer lets it go.
    EXPECT_EQ(p->retainCount(), c.stillScheduled ? 2u : 1u);
  }
}

// Interval-0 timers wait out tick 1, so tick 2 runs `fire`, which unschedules itself, and `other`
// still runs in that same turn. Tick 3 runs only `other`. The record survives because `other`
// still needs it, hence the retain count of 2.
TEST_F(Scheduler, TimerThatUnschedulesItselfLetsTheNextTimerOfItsTargetFire) {
  Probe* p = Probe::make("p", &journal, &tick);
  p->onFire = [](Probe* self) { CCScheduler::sharedScheduler()->unscheduleSelector(kFire, self); };
  scheduler()->scheduleSelector(kFire, p, 0, false);
  scheduler()->scheduleSelector(kOther, p, 0, false);
  run(3, 0.1f);
  EXPECT_EQ(journal, (std::vector<std::string>{"p.fire", "p.other", "p.other"}));
  EXPECT_EQ(p->retainCount(), 2u);

  // Its last timer unscheduled from inside its own turn: the record goes after the turn.
  journal.clear();
  // Tick 4 logs `other` once and removes it. With no timer left the record goes, tick 5 logs
  // nothing, and the count falls back to 1.
  p->onOther = [](Probe* self) { CCScheduler::sharedScheduler()->unscheduleSelector(kOther, self); };
  run(2, 0.1f);
  EXPECT_EQ(journal, (std::vector<std::string>{"p.other"}));
  EXPECT_EQ(p->retainCount(), 1u);
}

// Removing both of p's timers from inside `fire` stops `other` before its first call. q's timer,
// scheduled separately, still fires in ticks 2 and 3.
TEST_F(Scheduler, RemovingAllTimersOfTheCurrentTargetDuringItsTurnIsSafe) {
  Probe* p = Probe::make("p", &journal);
  Probe* q = Probe::make("q", &journal);
  p->onFire = [](Probe* self) { CCScheduler::sharedScheduler()->unscheduleAllSelectorsForTarget(self); };
  scheduler()->scheduleSelector(kFire, p, 0, false);
  scheduler()->scheduleSelector(kOther, p, 0, false);
  scheduler()->scheduleSelector(kFire, q, 0, false);
  run(3, 0.1f);
  EXPECT_EQ(journal, (std::vector<std::string>{"p.fire", "q.fire", "q.fire"}));
  EXPECT_EQ(p->retainCount(), 1u);
}

// Updates run before timers in a tick: the watcher's entries follow A's. In tick 2, A unschedules
// B, so B is skipped at once, yet it stays retained (2) while the timers run. The watcher sees the
// count drop to 1 only in tick 3.
TEST_F(Scheduler, UpdateUnscheduledDuringTheTickIsSkippedAndRemovedAfterTheTimers) {
  Probe* a = Probe::make("A", &journal);
  Probe* b = Probe::make("B", &journal);
  scheduler()->scheduleUpdateForTarget(b, 0, false);
  scheduler()->scheduleUpdateForTarget(a, -1, false);
  // B still holds its registration while the timers run.
  Probe* watcher = Probe::make("W", &journal);
  std::vector<uint32_t> retainsOfBDuringTimers;
  watcher->onFire = [&](Probe*) { retainsOfBDuringTimers.push_back(b->retainCount()); };
  scheduler()->scheduleSelector(kFire, watcher, 0, false);
  run(1, 0.1f);  // the watcher's first tick only initialises it
  a->onUpdate = [b](Probe*) { CCScheduler::sharedScheduler()->unscheduleUpdateForTarget(b); };
  run(2, 0.1f);
  EXPECT_EQ(journal, (std::vector<std::string>{"A", "B", "A", "W.fire", "A", "W.fire"}));
  EXPECT_EQ(retainsOfBDuringTimers, (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(b->retainCount(), 1u);
}

// An unschedule followed by a schedule in the same update leaves A registered: the journal shows
// it running in each of the three ticks.
TEST_F(Scheduler, UpdateUnscheduledAndScheduledAgainInOneTickStays) {
  Probe* a = Probe::make("A", &journal);
  a->onUpdate = [](Probe* self) {
    CCScheduler::sharedScheduler()->unscheduleUpdateForTarget(self);
    CCScheduler::sharedScheduler()->scheduleUpdateForTarget(self, 0, false);
  };
  scheduler()->scheduleUpdateForTarget(a, 0, false);
  run(3, 0.1f);
  EXPECT_EQ(journal, (std::vector<std::string>{"A", "A", "A"}));
}

TEST_F(Scheduler, RegistrationsAddedDuringATick) {
  Probe* a = Probe::make("A", &journal);
  Probe* b = Probe::make("B", &journal);
  Probe* late = Probe::make("late", &journal);
  // Appended behind B, the successor read before A's call: runs in the same tick.
  a->onUpdate = [late](Probe* self) {
    CCScheduler::sharedScheduler()->scheduleUpdateForTarget(late, 0, false);
    self->onUpdate = nullptr;
  };
  scheduler()->scheduleUpdateForTarget(a, 0, false);
  scheduler()->scheduleUpdateForTarget(b, 0, false);
  run(1, 0.1f);
  EXPECT_EQ(journal, (std::vector<std::string>{"A", "B", "late"}));

  // A timer added to its own target during its turn gets its first (initialising) step in the same tick.
  journal.clear();
  // The expected journal holds no entries from A, B or late, so `unscheduleAllSelectors` removed
  // their updates as well as the timers.
  Probe* t = Probe::make("t", &journal, &tick);
  t->onFire = [](Probe* self) {
    CCScheduler::sharedScheduler()->scheduleSelector(kOther, self, 0, false);
    self->onFire = nullptr;
  };
  scheduler()->unscheduleAllSelectors();
  scheduler()->scheduleSelector(kFire, t, 0, false);
  // Tick 1 initialises `fire`. Tick 2 fires it, and the hook adds `other`, whose first
  // initialising step happens in that same tick. Tick 3 then fires both, `fire` first.
  run(3, 0.1f);
  EXPECT_EQ(journal, (std::vector<std::string>{"t.fire", "t.fire", "t.other"}));
}

// Tick 1 initialises; ticks 2 and 3 bring the elapsed time to 0.5. After the reschedule, tick 4
// reaches 0.75 and fires, ignoring the new delay of 5. The old repeat of 0 then ends the timer, so
// the probe is released.
TEST_F(Scheduler, SchedulingAgainChangesOnlyTheInterval) {
  Probe* p = Probe::make("p", nullptr, &tick);
  scheduler()->scheduleSelector(kFire, p, 1.0f, false, 0, 0);
  run(3, 0.25f);  // elapsed 0.5
  scheduler()->scheduleSelector(kFire, p, 0.75f, false, kCCRepeatForever, 5.0f);
  run(3, 0.25f);
  // Fires at 0.75 without waiting for the new delay, and its repeat of 0 still ends it.
  EXPECT_EQ(p->fired, (std::vector<std::pair<int, float>>{{4, 0.75f}}));
  EXPECT_EQ(p->retainCount(), 1u);

  // An update registered again keeps its priority and pause state.
  Probe* a = Probe::make("A", &journal);
  Probe* b = Probe::make("B", &journal);
  scheduler()->scheduleUpdateForTarget(a, 0, false);
  scheduler()->scheduleUpdateForTarget(b, 0, false);
  // A stays first and unpaused although it asked for priority 10 and paused: re-registering an
  // update changes neither.
  scheduler()->scheduleUpdateForTarget(a, 10, true);
  run(1, 0.1f);
  EXPECT_EQ(journal, (std::vector<std::string>{"A", "B"}));
}

// Tick 1 initialises and ticks 2 and 3 give 0.5 elapsed. Six paused ticks add nothing. After
// resuming, ticks 10 and 11 bring it to 1.0, so it fires at tick 11 with exactly 1.0.
TEST_F(Scheduler, PauseKeepsElapsedTimeUntilResume) {
  Probe* p = Probe::make("p", nullptr, &tick);
  scheduler()->scheduleSelector(kFire, p, 1.0f, false);
  scheduler()->scheduleUpdateForTarget(p, 0, false);
  run(3, 0.25f);  // init, 0.25, 0.5
  scheduler()->pauseTarget(p);
  EXPECT_TRUE(scheduler()->isTargetPaused(p));
  // Cleared so the check after the paused ticks can tell whether any update slipped through.
  p->lastUpdateDt = 0;
  run(6, 0.25f);
  EXPECT_TRUE(p->fired.empty());
  EXPECT_EQ(p->lastUpdateDt, 0.0f);
  scheduler()->resumeTarget(p);
  run(2, 0.25f);
  EXPECT_EQ(p->fired, (std::vector<std::pair<int, float>>{{11, 1.0f}}));
  EXPECT_EQ(p->lastUpdateDt, 0.25f);

  // Only the timers' state is reported: a target with just an update reads as not paused.
  Probe* u = Probe::make("u", nullptr);
  scheduler()->scheduleUpdateForTarget(u, 0, true);
  EXPECT_FALSE(scheduler()->isTargetPaused(u));
}

// A scale of 0.5 turns each 0.5 step into 0.25. After the initialising tick, ticks 2 to 5 reach
// 1.0, and the update also receives 0.25.
TEST_F(Scheduler, TimeScaleAppliesToUpdatesAndTimers) {
  Probe* p = Probe::make("p", nullptr, &tick);
  scheduler()->setTimeScale(0.5f);
  scheduler()->scheduleSelector(kFire, p, 1.0f, false);
  scheduler()->scheduleUpdateForTarget(p, 0, false);
  run(5, 0.5f);
  EXPECT_EQ(p->fired, (std::vector<std::pair<int, float>>{{5, 1.0f}}));
  EXPECT_EQ(p->lastUpdateDt, 0.25f);
}

// Both timers share one timer record, so removing the first leaves the count at 3. Only removing
// the last timer, and then the update, releases the target.
TEST_F(Scheduler, RetainsTargetsUntilTheirLastRegistrationGoes) {
  Probe* p = Probe::make("p", nullptr);
  scheduler()->scheduleSelector(kFire, p, 0, false);
  scheduler()->scheduleSelector(kOther, p, 0, false);
  scheduler()->scheduleUpdateForTarget(p, 3, false);
  EXPECT_EQ(p->retainCount(), 3u);  // the pool's, the timer record's, the update record's
  scheduler()->unscheduleSelector(kFire, p);
  EXPECT_EQ(p->retainCount(), 3u);
  scheduler()->unscheduleSelector(kOther, p);
  EXPECT_EQ(p->retainCount(), 2u);
  scheduler()->unscheduleUpdateForTarget(p);
  EXPECT_EQ(p->retainCount(), 1u);

  // unscheduleAllSelectorsForTarget takes the update too; purging the scheduler lets everything go.
  Probe* q = Probe::make("q", nullptr);
  // Paused registrations, so the update record must be created paused too, to match the timer
  // record.
  scheduler()->scheduleSelector(kFire, q, 0, true);
  scheduler()->scheduleUpdateForTarget(q, -2, true);
  scheduler()->unscheduleAllSelectorsForTarget(q);
  EXPECT_EQ(q->retainCount(), 1u);
  scheduler()->scheduleSelector(kFire, q, 0, true);
  scheduler()->scheduleUpdateForTarget(p, 0, true);
  // Purging releases q's timer record and p's update record without any unschedule call.
  CCScheduler::purgeSharedScheduler();
  EXPECT_EQ(q->retainCount(), 1u);
  EXPECT_EQ(p->retainCount(), 1u);
}

// Each call is either null or names something never registered. None of them asserts, and none
// changes p's count.
TEST_F(Scheduler, NilAndUnknownArgumentsAreIgnoredWhereAllowed) {
  Probe* p = Probe::make("p", nullptr);
  scheduler()->unscheduleSelector(os::Selector(), nullptr);
  scheduler()->unscheduleSelector(kFire, p);
  scheduler()->unscheduleUpdateForTarget(nullptr);
  scheduler()->unscheduleUpdateForTarget(p);
  scheduler()->unscheduleAllSelectorsForTarget(nullptr);
  scheduler()->unscheduleAllSelectorsForTarget(p);
  EXPECT_EQ(p->retainCount(), 1u);
}

// The scheduler already exists from the registration above, so constructing another is refused.
// Scheduling `other` as paused on a target whose record is unpaused is refused too.
TEST_F(Scheduler, AssertionTexts) {
  Probe* p = Probe::make("p", nullptr);
  scheduler()->scheduleSelector(kFire, p, 0, false);
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { scheduler()->scheduleSelector(os::Selector(), p, 0, false); }, "Argument selector must be non-nil"},
      {[&] { scheduler()->scheduleSelector(kFire, nullptr, 0, false); }, "Argument target must be non-nil"},
      {[&] { scheduler()->scheduleSelector(kOther, p, 0, true); },
       "CCScheduler. Trying to schedule a selector with a pause value different than the target"},
      {[&] { scheduler()->unscheduleSelector(kFire, nullptr); }, "Target MUST not be nil"},
      {[&] { scheduler()->unscheduleSelector(os::Selector(), p); }, "Selector MUST not be NULL"},
      {[&] { scheduler()->pauseTarget(nullptr); }, "target must be non nil"},
      {[&] { scheduler()->resumeTarget(nullptr); }, "target must be non nil"},
      {[&] { scheduler()->isTargetPaused(nullptr); }, "target must be non nil"},
      {[&] { new CCScheduler(); }, "Attempted to allocate a second instance of a singleton."},
      {[&] { os::createOwned<CCTimer>(); }, "CCTimer: Init not supported."},
  };
  for (const auto& [call, text] : cases) {
    // A call that returns instead of throwing os::AssertionError is a failure; a thrown one must
    // carry the exact text.
    try {
      call();
      ADD_FAILURE() << "no assertion for: " << text;
    } catch (const os::AssertionError& e) {
      EXPECT_EQ(e.what(), text);
    }
  }
  // The failed mismatching schedule left the record as it was.
  EXPECT_FALSE(scheduler()->isTargetPaused(p));
}

// A plain test without the fixture, so it makes its own pool for the autoreleased probe and timer.
TEST(Timer, DescriptionNamesClassTargetAndSelector) {
  os::AutoreleasePool pool;
  Probe* p = Probe::make("p", nullptr);
  // A timer made this way has no repeat count given, and it reports that it runs forever.
  CCTimer* timer = CCTimer::timerWithTarget(p, kFire, 2.0f);
  EXPECT_EQ(timer->getInterval(), 2.0f);
  EXPECT_TRUE(timer->runForever);
  std::string text = timer->description();
  EXPECT_EQ(text, os::format("<CCTimer = %08X | target:Probe selector:(fire)>", ccAddress(timer)));
}

}  // namespace
