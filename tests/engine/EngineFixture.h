#pragma once
// A clean engine for each test: fresh scheduler, action manager, director and touch dispatcher, content scale 1,
// a 320 x 480 window, an autorelease pool drained at the end.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/CCActionManager.h"
#include "engine/CCDirector.h"
#include "engine/CCScheduler.h"
#include "engine/ccMacros.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "os/display/GLContext.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Clock.h"

namespace vardle::test {

inline void purgeEngine() {
  CCActionManager::purgeSharedManager();
  CCScheduler::purgeSharedScheduler();
  CCTouchDispatcher::purgeSharedDispatcher();
  CCDirector::purgeSharedDirector();
  ccContentScaleFactor = 1;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    purgeEngine();
    CCDirector::sharedDirector()->reshapeProjection(CGSizeMake(320, 480));
  }
  void TearDown() override {
    pool.drain();
    purgeEngine();
  }
  // Sets the content scale factor (the window keeps its size in points).
  void setScale(double s) { CCDirector::sharedDirector()->setContentScaleFactor(s); }
  // One frame of the scheduler (which also steps the action manager).
  void tick(float dt, int frames = 1) {
    for (int i = 0; i < frames; ++i) CCScheduler::sharedScheduler()->tick(dt);
  }

  os::AutoreleasePool pool;
};

// Runs a call that must fail the assertion with exactly this text.
inline void expectAssertion(const std::function<void()>& call, const std::string& text) {
  try {
    call();
    ADD_FAILURE() << "no assertion for: " << text;
  } catch (const os::AssertionError& e) {
    EXPECT_EQ(std::string(e.what()), text);
  }
}

// One small headless GL context shared by the drawing tests of a program, made current on first use.
inline os::GLContext* sharedGL() {
  static std::unique_ptr<os::GLContext> gl = os::GLContext::createHeadless(32, 32);
  if (gl) gl->makeCurrent();
  return gl.get();
}

// The director draws frames into the shared surface with a flat projection and blending on; frames are 1/8 s apart
// on a fake main clock.
class DirectorFramesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    gl = sharedGL();
    ASSERT_NE(gl, nullptr);
    os::setMainClock(&clock);
    director()->reshapeProjection(CGSizeMake(32, 32));
    director()->setProjection(kCCDirectorProjection2D);
    director()->setAlphaBlending(true);
  }
  void TearDown() override {
    EngineTest::TearDown();
    os::setMainClock(nullptr);
  }
  static CCDirector* director() { return CCDirector::sharedDirector(); }
  void frame(double dt = 0.125) {
    clock.advance(dt);
    director()->drawScene();
  }

  os::GLContext* gl = nullptr;
  os::FakeClock clock{100};
};

}  // namespace vardle::test
