#include "Classes/Menu/Lists/ListBrowserMenu.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Menu/Lists/ListScreens.h"
#include "Classes/Play/Game.h"
#include "Classes/Widgets/MenuArt.h"
#include "engine/CCDirector.h"
#include "engine/CCTransition.h"
#include "os/ui/UIWindow.h"

ListBrowserMenu::~ListBrowserMenu() {
  if (navigationController_) navigationController_->view()->removeFromSuperview();
}

void ListBrowserMenu::openBrowser(UIViewController* root) {
  double w = list_screens::windowSize().width;
  CCDirector::sharedDirector()->pause();
  UINavigationController* navigation = UINavigationController::controllerWithRootViewController(root);
  if (!navigation) return;
  UIView* view = navigation->view();
  CGRect f = view->frame();
  UIWindow* window = UIWindow::keyWindow();
  if (menu_art::isTallPhone()) {
    view->setFrame(CGRectMake(0, -44, f.size.width, f.size.height + 44));
    if (window) window->addSubview(view);
  } else {
    view->setFrame(CGRectMake(w, f.origin.y, f.size.width, f.size.height));
    view->setAlpha(0);
    if (window) window->addSubview(view);
    UIView::animateWithDuration(0.2, [view, f] {
      view->setFrame(f);
      view->setAlpha(1);
    });
  }
  if (navigationController_) navigationController_->view()->removeFromSuperview();
  navigationController_ = navigation;
}

void ListBrowserMenu::onExit() {
  MenuLayer::onExit();
  if (navigationController_) {
    os::Ref<UINavigationController> navigation = navigationController_;
    navigationController_ = nullptr;
    navigation->view()->removeFromSuperview();
  }
}

void ListBrowserMenu::backButtonPressed(UIViewController*) {
  CCDirector* director = CCDirector::sharedDirector();
  director->resume();
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  if (globals->startMenu() == ownPage() && globals->playSelected() != 2) {
    director->replaceScene(CCTransitionFade::transitionWithDuration(1.0f, Game::scene()));
  } else {
    switchToPage(kPuzzleModeMenu);
  }
}
