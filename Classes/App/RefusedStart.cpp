#include "Classes/App/RefusedStart.h"

#include "Classes/App/AppController.h"
#include "Classes/App/Splash.h"
#include "Classes/GameData/StartRefusal.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/CCDirector.h"
#include "engine/CCScene.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/platform/CCDirectorIOS.h"
#include "engine/platform/EAGLView.h"
#include "os/foundation/Log.h"
#include "os/media/Text.h"
#include "os/ui/UIAlertView.h"

void RefusedStart::applicationDidFinishLaunching(os::App* app) {
  if (!CCDirector::setDirectorType(kCCDirectorTypeDisplayLink)) CCDirector::setDirectorType(kCCDirectorTypeNSTimer);
  auto* director = static_cast<CCDirectorIOS*>(CCDirector::sharedDirector());
  // Without a GL context the terminal's line is all the player gets.
  EAGLView* view = AppController::openGameView(app);
  if (!view) return;
  window_ = UIWindow::windowWithFrame(app->mainScreenBounds());
  window_->setGLView(view);
  window_->makeKeyAndVisible();
  app->setRootView(window_.get());
  CCTexture2D::setDefaultAlphaPixelFormat(kCCTexture2DPixelFormat_RGBA8888);

  // The launch image as the game's start shows it, where the bundle has it; a bundle that is not the game's may
  // not, and the alert shows over a dark screen.
  CCScene* scene = CCScene::node();
  if (CCSprite* image = SpriteManager::sharedSpriteManager()->getSpriteFromName(Splash::launchImageName())) {
    const CGSize size = director->winSize();
    image->setPosition(CGPointMake(size.width / 2, size.height / 2));
    scene->addChild(image);
  }
  director->runWithScene(scene);

  // Its message whole on the screen, as the alert lays it out there: a path too long for it is shortened.
  const CGSize screen = app->mainScreenBounds().size;
  const start_refusal::Told told = start_refusal::toldOfRefusal(refusal_, [&](const start_refusal::Told& candidate) {
    // Characters that Chinese, Japanese and Korean share take the forms of the language told in.
    os::Font::setPreferredLanguage(candidate.language);
    UIAlertView* alert = UIAlertView::alertWithTitle(candidate.title.empty() ? app->title() : candidate.title,
                                                     candidate.message, nullptr, {candidate.button});
    return alert != nullptr && alert->showsWholeMessage(screen);
  });
  os::Font::setPreferredLanguage(told.language);
  app->endStart(refusal_.status, told.message, told.title, told.button, true);
}

void RefusedStart::applicationWillTerminate(os::App* app) {
  CCDirector* director = CCDirector::sharedDirector();
  if (EAGLView* view = director->openGLView()) view->removeFromSuperview();
  app->setRootView(nullptr);
  window_ = nullptr;
  director->end();
}

void RefusedStart::applicationDidEnterBackground(os::App*) { CCDirector::sharedDirector()->stopAnimation(); }

void RefusedStart::applicationWillEnterForeground(os::App*) { CCDirector::sharedDirector()->startAnimation(); }
