/*
 * Exercises the main-thread task queue, serial and global work queues, and the notification
 * center. MainQueueTest installs a FakeClock as the main clock, so delayed tasks fall due only
 * when the test advances time. It also empties the shared queue around each test, so tasks left by
 * another test are not counted. The tests check pass-by-pass ordering of immediate and delayed
 * tasks, and that posts from other threads run on the draining thread. They also check
 * one-at-a-time execution on a serial queue, autorelease pools around work tasks, and how
 * observers added or removed during a post are treated.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Object.h"
#include "os/foundation/WorkQueue.h"

namespace {

class MainQueueTest : public ::testing::Test {
 protected:
  // The clock must be installed before any postAfter so that due times are measured from fake time
  // 100; clearing the shared singleton drops anything an earlier test left behind.
  void SetUp() override {
    os::setMainClock(&clock_);
    os::MainQueue::shared().clear();
  }
  void TearDown() override {
    os::MainQueue::shared().clear();
    os::setMainClock(nullptr);
  }
  // Fake time starts at 100, so a task posted with delay 0.2 is due at 100.2.
  os::FakeClock clock_{100};
  std::vector<std::string> log_;
};

TEST_F(MainQueueTest, OrderAndDelaysOnTheMainClock) {
  auto& q = os::MainQueue::shared();
  q.postAfter(0.5, [&] { log_.push_back("late"); });
  q.post([&] { log_.push_back("a"); });
  q.postAfter(0.2, [&] { log_.push_back("soon"); });
  q.post([&] {
    log_.push_back("b");
    q.post([&] { log_.push_back("posted during a pass"); });
  });
  // A pass runs only tasks pending when it starts and already due: "a" and "b" run, the delayed
  // ones are not due at 100, and the task "b" posts waits, so the count is 2.
  EXPECT_EQ(q.runPending(), 2u);
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(q.runPending(), 1u);  // what "b" posted runs on the next pass
  // The earliest due time wins: 100 + 0.2, not 100.5.
  EXPECT_DOUBLE_EQ(q.nextDueTime(), 100.2);

  // At 100.19 the 0.2 task is still 0.01 short, so drain runs nothing.
  clock_.advance(0.19);
  EXPECT_EQ(q.drain(), 0u);
  clock_.advance(0.5);  // both delayed tasks are due now: earlier due time first
  q.post([&] { log_.push_back("c"); });
  // At 100.69 "soon" (due 100.2) and "late" (due 100.5) run before "c", which was posted after
  // both fell due: 3 tasks.
  EXPECT_EQ(q.drain(), 3u);
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "b", "posted during a pass", "soon", "late", "c"}));
  EXPECT_EQ(q.pendingCount(), 0u);
}

// Four threads post 50 tasks each, 200 in all; every task counts itself only if it sees
// isMainThread, so 200 means all ran on the test thread during drain.
TEST_F(MainQueueTest, PostsFromOtherThreadsRunOnThePumpingThread) {
  std::atomic<int> ranOnMain{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) os::dispatchMain([&] { ranOnMain += os::MainQueue::isMainThread() ? 1 : 0; });
    });
  for (auto& t : threads) t.join();
  os::MainQueue::shared().drain();
  EXPECT_EQ(ranOnMain.load(), 200);
}

TEST(WorkQueue, SerialQueueRunsInOrderOneAtATime) {
  os::WorkQueue queue("thumbnails");
  std::vector<int> order;  // touched only by the queue's one thread
  std::atomic<int> concurrent{0}, maxConcurrent{0};
  for (int i = 0; i < 100; ++i)
    queue.post([&, i] {
      int now = ++concurrent;
      // Records the most task bodies ever inside at once; any overlap on the queue would push it
      // above 1.
      maxConcurrent = std::max(maxConcurrent.load(), now);
      order.push_back(i);
      --concurrent;
    });
  // Blocks until every posted task has finished, so order can be read without locking afterwards.
  queue.waitUntilIdle();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(maxConcurrent.load(), 1);
}

// Counts live instances, so a test can see whether objects made through os::create were freed.
struct Tracked : os::Object {
  static inline std::atomic<int> alive{0};
  Tracked() { ++alive; }
  ~Tracked() override { --alive; }
  bool init() { return true; }
};

TEST(WorkQueue, TasksRunInsideAnAutoreleasePool) {
  os::WorkQueue queue("pool");
  queue.post([] { os::create<Tracked>(); });
  queue.waitUntilIdle();
  // Zero means the object created inside the task was freed when the task ended, with no release
  // in the test.
  EXPECT_EQ(Tracked::alive.load(), 0);
}

// Each of 64 tasks on the shared global queue posts one empty task to the main queue. Draining
// main then runs exactly those 64, and the global queue reports at most 4 threads.
TEST(WorkQueue, GlobalQueueFinishesEverythingAndHandsBack) {
  std::atomic<int> done{0};
  for (int i = 0; i < 64; ++i)
    os::WorkQueue::global().post([&] {
      ++done;
      os::dispatchMain([] {});
    });
  os::WorkQueue::global().waitUntilIdle();
  EXPECT_EQ(done.load(), 64);
  EXPECT_LE(os::WorkQueue::global().threadLimit(), 4u);
  EXPECT_EQ(os::MainQueue::shared().drain(), 64u);
}

// Observers are identified by the addresses of ints. During the first post, "first" removes
// "second" before its turn and removes itself. The "late" observer it adds is not called in that
// same post. Later posts then reach observers in the order they were added.
TEST(NotificationCenter, ChangesDuringAPost) {
  os::NotificationCenter center;
  std::vector<std::string> calls;
  int first = 0, second = 0, third = 0, late = 0;
  center.addObserver(&first, "DailyRewardActivated", nullptr, [&](const os::Notification& n) {
    calls.push_back("first " + n.userInfo["days"].stringValue());
    center.removeObserver(&second);  // removed before its turn: not called
    center.removeObserver(&first);   // removing oneself is safe
    center.addObserver(&late, "DailyRewardActivated", nullptr, [&](const os::Notification&) { calls.push_back("late"); });
  });
  center.addObserver(&second, "DailyRewardActivated", nullptr, [&](const os::Notification&) { calls.push_back("second"); });
  // An empty name matches every notification; n.name carries the name actually posted.
  center.addObserver(&third, "", nullptr, [&](const os::Notification& n) { calls.push_back("third " + n.name); });
  center.addObserver(&third, "Other", nullptr, [&](const os::Notification&) { calls.push_back("third other"); });

  center.postNotification("DailyRewardActivated", nullptr, os::Value::dictionary({{"days", 3}}));
  EXPECT_EQ(calls, (std::vector<std::string>{"first 3", "third DailyRewardActivated"}));

  calls.clear();
  // Removing by name drops only the "Other" registration; the catch-all one stays, so "Other"
  // yields one call, not two.
  center.removeObserver(&third, "Other");
  center.postNotification("DailyRewardActivated");
  center.postNotification("Other");
  EXPECT_EQ(calls, (std::vector<std::string>{"third DailyRewardActivated", "late", "third Other"}));
}

// An observer tied to sender a receives only posts whose object is a; posts from b and posts with
// no object are skipped, so seen ends at 1.
TEST(NotificationCenter, SenderFilter) {
  struct Sender : os::Object {};
  Sender* a = new Sender();
  Sender* b = new Sender();
  os::NotificationCenter center;
  int seen = 0;
  int observer = 0;
  center.addObserver(&observer, "kCDN_AsynchLoadComplete", a, [&](const os::Notification& n) {
    EXPECT_EQ(n.object, static_cast<os::Object*>(a));
    ++seen;
  });
  center.postNotification("kCDN_AsynchLoadComplete", b);
  center.postNotification("kCDN_AsynchLoadComplete", a);
  center.postNotification("kCDN_AsynchLoadComplete");
  EXPECT_EQ(seen, 1);
  a->release();
  b->release();
}

}  // namespace
