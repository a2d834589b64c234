// A small program on the engine's real launch path: the application delegate sets up the display-link director,
// the GL view (RGB565, no depth buffer) and high resolution, and runs a scene of colour layers. A tap toggles the
// background between blue and red; dragging moves the white square. It takes the game's command line:
//   vardle_demo [--headless] [--device NAME] [--data-dir DIR] [--bundle DIR] [--script FILE]

#include "engine/CCDirector.h"
#include "engine/CCLayer.h"
#include "engine/CCScene.h"
#include "engine/platform/CCDirectorIOS.h"
#include "engine/platform/CCTouchDispatcher.h"
#include "engine/platform/EAGLView.h"
#include "os/app/App.h"
#include "os/foundation/Log.h"
#include "tools/demo/DemoDirector.h"

namespace {

constexpr ccColor4B kBlue = {0, 0, 255, 255};
constexpr ccColor3B kRed = {255, 0, 0};
constexpr float kSquare = 40;

class DemoLayer : public CCLayerColor {
 public:
  static CCScene* scene() {
    CCScene* scene = CCScene::node();
    scene->addChild(os::create<DemoLayer>([](DemoLayer* l) { return l->initWithColor(kBlue); }));
    return scene;
  }

  using CCLayerColor::initWithColor;
  bool initWithColor(ccColor4B color) {
    if (!CCLayerColor::initWithColor(color)) return false;
    CGSize size = CCDirector::sharedDirector()->winSize();
    square_ = CCLayerColor::layerWithColor(ccc4(255, 255, 255, 255), kSquare, kSquare);
    square_->setPosition(CGPointMake(size.width / 2 - kSquare / 2, size.height / 4 - kSquare / 2));
    addChild(square_, 1);
    setIsTouchEnabled(true);
    return true;
  }

  void registerWithTouchDispatcher() override {
    CCTouchDispatcher::sharedDispatcher()->addTargetedDelegate(this, 0, true);
  }

  bool ccTouchBegan(UITouch* touch, UIEvent*) override {
    CGPoint point = convertTouchToNodeSpace(touch);
    dragging_ = CGRectContainsPoint(square_->boundingBox(), point);
    last_ = point;
    return true;
  }

  void ccTouchMoved(UITouch* touch, UIEvent*) override {
    CGPoint point = convertTouchToNodeSpace(touch);
    if (dragging_) {
      CGPoint p = square_->position();
      square_->setPosition(CGPointMake(p.x + point.x - last_.x, p.y + point.y - last_.y));
    }
    last_ = point;
  }

  void ccTouchEnded(UITouch*, UIEvent*) override {
    if (!dragging_) setColor(color().r == kRed.r ? ccc3(kBlue.r, kBlue.g, kBlue.b) : kRed);
    dragging_ = false;
  }

  int32_t implementedTargetedTouchMethods() const override { return 1 | 2 | 4; }

 private:
  CCLayerColor* square_ = nullptr;  // a child
  bool dragging_ = false;
  CGPoint last_ = CGPointZero;
};

class DemoDelegate : public os::Object, public os::AppDelegate {
 public:
  void applicationDidFinishLaunching(os::App* app) override {
    EAGLView* view = startDemoDirector(app, "demo");
    if (!view) return;
    app->setRootView(view);
    CCDirector::sharedDirector()->runWithScene(DemoLayer::scene());
  }
  void applicationWillResignActive(os::App*) override { CCDirector::sharedDirector()->pause(); }
  void applicationDidBecomeActive(os::App*) override { CCDirector::sharedDirector()->resume(); }
  void applicationDidEnterBackground(os::App*) override { CCDirector::sharedDirector()->stopAnimation(); }
  void applicationWillEnterForeground(os::App*) override { CCDirector::sharedDirector()->startAnimation(); }
  void applicationWillTerminate(os::App*) override {
    CCDirector* director = CCDirector::sharedDirector();
    if (EAGLView* view = director->openGLView()) view->removeFromSuperview();
    director->end();
  }
};

}  // namespace

int main(int argc, char** argv) {
  return os::App::main(argc, argv, [] { return new DemoDelegate(); }, "Vardle demo");
}
