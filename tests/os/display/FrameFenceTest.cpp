#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/display/GLWindow.h"
#include "os/foundation/Log.h"

namespace {

// Stand-ins for the driver's fences, recording each call in order. Fences are numbered from 1 as they are made.
struct FakeFences {
  static inline std::vector<std::string> calls;
  static inline std::vector<uint64_t> waitLimits;
  static inline bool drawsInTime = true;
  static inline uintptr_t made = 0;

  static void reset(bool inTime) {
    calls.clear();
    waitLimits.clear();
    drawsInTime = inTime;
    made = 0;
  }
  static os::FrameFence::Calls table() {
    return {[]() -> void* { return reinterpret_cast<void*>(1); },
            [](void*) -> void* {
              calls.push_back("create " + std::to_string(++made));
              return reinterpret_cast<void*>(made);
            },
            [](void*, void* sync, uint64_t nanoseconds) {
              calls.push_back("wait " + std::to_string(reinterpret_cast<uintptr_t>(sync)));
              waitLimits.push_back(nanoseconds);
              return drawsInTime;
            },
            [](void*, void* sync) { calls.push_back("destroy " + std::to_string(reinterpret_cast<uintptr_t>(sync))); }};
  }
};

// Each present waits for the frame before it, and for no longer than a bounded time, before marking its own.
TEST(FrameFence, EachPresentWaitsForTheFrameBeforeItsOwnIsMarked) {
  FakeFences::reset(true);
  {
    os::FrameFence fence(FakeFences::table());
    for (int frame = 0; frame < 3; ++frame) fence.frameSubmitted();
    EXPECT_EQ(fence.mode(), os::FrameFence::Mode::Fence);
    EXPECT_TRUE(fence.framePending());
    EXPECT_EQ(fence.waitsTimedOut(), 0u);
  }
  const std::vector<std::string> expected{"create 1", "wait 1", "destroy 1", "create 2", "wait 2",
                                          "destroy 2", "create 3", "destroy 3"};
  EXPECT_EQ(FakeFences::calls, expected);
  for (uint64_t limit : FakeFences::waitLimits) {
    EXPECT_GT(limit, 0u);
    EXPECT_LE(limit, 10'000'000'000u) << "the wait is bounded";
  }
}

// A frame the driver does not draw in time is let go: the game goes on, says so once, and keeps one fence.
TEST(FrameFence, AFrameNotDrawnInTimeIsLetGoAndLogged) {
  FakeFences::reset(false);
  std::vector<std::string> lines;
  os::LogSink previous = os::setLogSink([&lines](const std::string& line) { lines.push_back(line); });
  os::FrameFence fence(FakeFences::table());
  for (int frame = 0; frame < 4; ++frame) fence.frameSubmitted();
  os::setLogSink(previous);
  EXPECT_EQ(fence.waitsTimedOut(), 3u);
  EXPECT_TRUE(fence.framePending());
  ASSERT_EQ(lines.size(), 1u) << "logged at most once a minute";
  EXPECT_NE(lines[0].find("was not drawn within"), std::string::npos) << lines[0];
}

// Off-screen, each present sets a fence on its frame and waits for the one before: one frame stays pending.
TEST(FrameFence, HeadlessPresentsKeepOneFrameInFlight) {
  auto window = os::GLWindow::openHeadless(16, 16);
  ASSERT_NE(window, nullptr);
  auto context = window->createContext(nullptr);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(window->frameFence().mode(), os::FrameFence::Mode::None);
  for (int frame = 0; frame < 3; ++frame) {
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    window->present(16, 16);
    EXPECT_EQ(window->frameFence().mode(), os::FrameFence::Mode::Fence) << "frame " << frame;
    EXPECT_TRUE(window->frameFence().framePending());
  }
}

// Without an EGL context current, or without fences, the present waits for its own frame instead.
TEST(FrameFence, WithoutAnEGLContextThePresentFinishesItsFrame) {
  os::FrameFence fence;
  fence.frameSubmitted();
  EXPECT_EQ(fence.mode(), os::FrameFence::Mode::Finish);
  EXPECT_FALSE(fence.framePending());
}

}  // namespace
