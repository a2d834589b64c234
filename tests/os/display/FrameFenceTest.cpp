#include <GLES/gl.h>
#include <gtest/gtest.h>

#include "os/display/GLWindow.h"

namespace {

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

// Without an EGL context current (a desktop window through GLX), the present waits for its own frame instead.
TEST(FrameFence, WithoutAnEGLContextThePresentFinishesItsFrame) {
  os::FrameFence fence;
  fence.frameSubmitted();
  EXPECT_EQ(fence.mode(), os::FrameFence::Mode::Finish);
  EXPECT_FALSE(fence.framePending());
}

}  // namespace
