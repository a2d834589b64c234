#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/CCConfiguration.h"
#include "engine/CCLayer.h"
#include "engine/CCScene.h"
#include "engine/effects/CCActionGrid3D.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/platform/CCDirectorDisplayLink.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "engine/platform/EAGLView.h"
#include "os/app/App.h"
#include "os/display/GLWindow.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Device.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/RunLoop.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/TestEnvironment.h"

namespace {

// A tiny phone: 16 x 24 points at scale 2, so the view's framebuffer is 32 x 48 pixels in high resolution.
class GLView : public vardle::test::EngineTest {
 protected:
  void SetUp() override {
    savedProfile = os::currentDeviceProfile();
    os::setCurrentDeviceProfile(os::DeviceProfile{"tiny", os::UserInterfaceIdiom::Phone, 16, 24, 2, "12.4"});
    os::setMainClock(&clock);
    window = os::GLWindow::openHeadless(32, 48);
    ASSERT_NE(window, nullptr);
    os::GLWindow::setMain(window.get());
    EngineTest::SetUp();
    // Purging the director the engine fixture made lets CCDirectorDisplayLink::sharedDirector
    // build its own kind.
    CCDirector::purgeSharedDirector();
    director = static_cast<CCDirectorIOS*>(CCDirectorDisplayLink::sharedDirector());
  }
  void TearDown() override {
    EngineTest::TearDown();
    os::App::shared().reset();
    os::MainQueue::shared().clear();
    os::RunLoop::main().reset();
    os::GLWindow::setMain(nullptr);
    os::setMainClock(nullptr);
    os::setCurrentDeviceProfile(savedProfile);
  }

  // Unlike the texture helper, y counts from the top, and the three channel differences are summed
  // against one limit of 6; 253, 2, 0 against pure red differs by 4 and passes.
  static void expectPixel(const os::PixelImage& image, int x, int yFromTop, int r, int g, int b) {
    const uint8_t* p = image.pixel(x, yFromTop);
    EXPECT_LE(std::abs(p[0] - r) + std::abs(p[1] - g) + std::abs(p[2] - b), 6)
        << "at " << x << "," << yFromTop << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
  }

  os::DeviceProfile savedProfile;
  os::FakeClock clock{5};
  std::unique_ptr<os::GLWindow> window;
  CCDirectorIOS* director = nullptr;
};

TEST_F(GLView, DrawsTheRunningSceneAndTheNotificationNodeAtThePixelSize) {
  EAGLView* view = EAGLView::viewWithFrame(CGRectMake(0, 0, 16, 24));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->pixelFormat(), kEAGLColorFormatRGB565);
  EXPECT_EQ(view->depthFormat(), 0u);

  // Turned off here so the next checks show that setting the view turns dispatch back on.
  CCTouchDispatcher::sharedDispatcher()->setDispatchEvents(false);
  director->setOpenGLView(view);
  EXPECT_EQ(director->winSize(), CGSizeMake(16, 24));
  EXPECT_EQ(view->touchDelegate(), CCTouchDispatcher::sharedDispatcher());
  EXPECT_TRUE(CCTouchDispatcher::sharedDispatcher()->dispatchEvents());
  // The profile's screen has scale 2, so high resolution is accepted and the view's scale becomes
  // 2.
  EXPECT_TRUE(director->enableRetinaDisplay(true));
  EXPECT_EQ(view->contentScaleFactor(), 2.0);
  EXPECT_EQ(director->winSizeInPixels(), CGSizeMake(32, 48));

  CCScene* scene = CCScene::node();
  CCLayerColor* red = CCLayerColor::layerWithColor(ccc4(255, 0, 0, 255), 8, 12);
  scene->addChild(red);
  CCLayerColor* green = CCLayerColor::layerWithColor(ccc4(0, 255, 0, 255), 4, 4);
  // At (12, 20) points the 4 x 4 node covers pixels 24 to 31 across and 40 to 47 from the bottom
  // at scale 2, which is the top right of the 32 x 48 surface.
  green->setPosition(CGPointMake(12, 20));
  director->setNotificationNode(green);
  director->runWithScene(scene);

  // Shown as the root view, it is laid out in the next pass and draws its first frame at once.
  os::App::shared().setRootView(view);
  // No frame is drawn until the queued layout pass runs.
  EXPECT_EQ(director->totalFrames(), 0u);
  os::MainQueue::shared().runPending();
  EXPECT_EQ(director->totalFrames(), 1u);
  EXPECT_EQ(view->surfaceSize(), CGSizeMake(32, 48));

  ES1Renderer* renderer = view->renderer();
  EXPECT_NE(renderer->defaultFrameBuffer(), 0u);
  EXPECT_NE(renderer->colorRenderBuffer(), 0u);
  EXPECT_EQ(renderer->depthBuffer(), 0u);
  EXPECT_EQ(renderer->msaaFrameBuffer(), 0u);
  EXPECT_EQ(renderer->msaaColorBuffer(), 0u);

  clock.advance(1.0 / 60);
  os::RunLoop::main().displayRefresh();
  EXPECT_EQ(director->totalFrames(), 2u);
  os::PixelImage frame = window->readFrame();
  ASSERT_EQ(frame.width, 32);
  ASSERT_EQ(frame.height, 48);
  // The 8 x 12 point red layer covers pixels 0 to 15 across and 0 to 23 from the bottom; rows from
  // the top 46 and 25 lie inside it, and column 17 is past its right edge.
  expectPixel(frame, 1, 46, 255, 0, 0);   // the red layer, lower left, 16 x 24 pixels
  expectPixel(frame, 15, 25, 255, 0, 0);
  expectPixel(frame, 17, 46, 0, 0, 0);    // beside it, the clear colour
  expectPixel(frame, 30, 1, 0, 255, 0);   // the notification node, top right
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLView, ASecondLayoutRebuildsTheFramebuffersAtTheNewSize) {
  vardle::test::LogCapture capture;
  // Asks for an RGBA8 colour buffer, a 16-bit depth buffer and 64 samples.
  EAGLView* view = EAGLView::viewWithFrame(CGRectMake(0, 0, 16, 24), kEAGLColorFormatRGBA8, GL_DEPTH_COMPONENT16_OES,
                                           false, nullptr, true, 64);
  ASSERT_NE(view, nullptr);
  ES1Renderer* renderer = view->renderer();
  // More samples than the device offers gives its maximum; Mesa's OpenGL ES 1 offers none.
  EXPECT_EQ(renderer->samplesToUse(), static_cast<uint32_t>(ES1Renderer::maxSamples()));
  // These checks only apply where the device offers no samples, since only then is multisampling
  // turned off and logged.
  if (ES1Renderer::maxSamples() == 0) {
    EXPECT_FALSE(renderer->multiSampling());
    EXPECT_TRUE(capture.contains("no multisample framebuffers"));
  }
  EXPECT_EQ(view->convertPixelFormat(kEAGLColorFormatRGBA8), static_cast<GLenum>(GL_RGBA8_OES));
  EXPECT_EQ(view->convertPixelFormat(kEAGLColorFormatRGB565), static_cast<GLenum>(GL_RGB565_OES));

  director->setOpenGLView(view);
  view->layoutSubviews();
  EXPECT_EQ(view->surfaceSize(), CGSizeMake(16, 24));
  GLuint depth = renderer->depthBuffer();
  EXPECT_NE(depth, 0u);

  // At scale 2 the 16 x 24 point view needs a 32 x 48 backing, so the second layout must rebuild
  // the buffers.
  view->setContentScaleFactor(2);
  view->layoutSubviews();
  EXPECT_EQ(view->surfaceSize(), CGSizeMake(32, 48));
  EXPECT_EQ(renderer->backingSize(), CGSizeMake(32, 48));
  EXPECT_TRUE(glIsRenderbufferOES(renderer->depthBuffer()));
  EXPECT_TRUE(glIsRenderbufferOES(renderer->colorRenderBuffer()));
  EXPECT_TRUE(glIsFramebufferOES(renderer->defaultFrameBuffer()));
  GLint width = 0;
  // The depth buffer is bound only so its width can be queried.
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderer->depthBuffer());
  glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_WIDTH_OES, &width);
  EXPECT_EQ(width, 32) << "the depth buffer follows too";
  EXPECT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_OES));
  // Only the pixel size changes; the director's size in points stays 16 x 24.
  EXPECT_EQ(director->winSize(), CGSizeMake(16, 24)) << "the window keeps its points";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // View points are multiplied by the scale of 2; the rect's origin and size both double.
  EXPECT_EQ(view->convertPointFromViewToSurface(CGPointMake(8, 12)), CGPointMake(16, 24));
  EXPECT_EQ(view->convertRectFromViewToSurface(CGRectMake(4, 6, 8, 12)), CGRectMake(8, 12, 16, 24));
}

// A grid captures in the view's own format: RGB565 for the 565 view, drawn through it onto the 565 surface.
TEST_F(GLView, GridsCaptureInTheFormatOfA565View) {
  EAGLView* view = EAGLView::viewWithFrame(CGRectMake(0, 0, 16, 24));
  ASSERT_NE(view, nullptr);
  director->setOpenGLView(view);
  CCScene* scene = CCScene::node();
  CCLayerColor* red = CCLayerColor::layerWithColor(ccc4(255, 0, 0, 255), 8, 12);
  scene->addChild(red);
  director->runWithScene(scene);
  // The action gives the layer a grid, which captures the layer into a texture before drawing it.
  red->runAction(CCWaves3D::actionWithWaves(1, 0, {2, 2}, 1));
  os::App::shared().setRootView(view);
  os::MainQueue::shared().runPending();
  clock.advance(1.0 / 60);
  os::RunLoop::main().displayRefresh();

  ASSERT_NE(red->grid(), nullptr);
  EXPECT_EQ(red->grid()->texture()->pixelFormat(), kCCTexture2DPixelFormat_RGB565);
  // This view stays at scale 1, so the capture is 16 pixels wide, as wide as the view in points.
  EXPECT_EQ(red->grid()->texture()->pixelsWide(), 16u);
  os::PixelImage frame = window->readFrame();
  expectPixel(frame, 2, 20, 255, 0, 0);  // the red layer through the grid, lower left
  expectPixel(frame, 12, 4, 0, 0, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A targeted delegate that claims every touch.
struct Claimer : os::Object, CCTargetedTouchDelegate {
  // Returning true claims the touch, so began counts every touch delivered.
  bool ccTouchBegan(UITouch*, UIEvent*) override {
    ++began;
    return true;
  }
  int began = 0;
};

TEST_F(GLView, TouchesGoToTheTouchDelegateOnly) {
  EAGLView* view = EAGLView::viewWithFrame(CGRectMake(0, 0, 16, 24));
  ASSERT_NE(view, nullptr);
  os::Ref<UITouch> touch;
  touch.adopt(os::createOwned<UITouch>([](UITouch*) { return true; }));
  Claimer* claimer = os::create<Claimer>([](Claimer*) { return true; });
  CCTouchDispatcher::sharedDispatcher()->addTargetedDelegate(claimer, 0, true);
  view->touchesBegan({touch.get()}, nullptr);  // dropped: no delegate yet
  EXPECT_EQ(claimer->began, 0);
  director->setOpenGLView(view);
  view->touchesBegan({touch.get()}, nullptr);
  // The same touch now arrives once setOpenGLView has made the dispatcher the view's touch
  // delegate.
  EXPECT_EQ(claimer->began, 1);
}

TEST_F(GLView, HighResolutionNeedsAScreenOfHigherScale) {
  // The profile's screen has scale 1 and is set before the view is made.
  os::setCurrentDeviceProfile(os::DeviceProfile{"tiny1", os::UserInterfaceIdiom::Phone, 16, 24, 1, "12.4"});
  EAGLView* view = EAGLView::viewWithFrame(CGRectMake(0, 0, 16, 24));
  ASSERT_NE(view, nullptr);
  director->setOpenGLView(view);
  EXPECT_FALSE(director->enableRetinaDisplay(true));
  EXPECT_EQ(ccContentScaleFactor, 1.0);
  EXPECT_TRUE(director->enableRetinaDisplay(false)) << "already off";
}

TEST_F(GLView, WithoutAWindowThereIsNoView) {
  os::GLWindow::setMain(nullptr);
  // viewWithFrame needs a main window and returns nullptr when none is set.
  EXPECT_EQ(EAGLView::viewWithFrame(CGRectMake(0, 0, 16, 24)), nullptr);
}

}  // namespace
