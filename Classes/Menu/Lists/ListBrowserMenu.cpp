/*
 * Ties a director pause to each page's open list stack, counting holders in a shared static list
 * so the director pauses with the first holder and resumes with the last. openBrowser takes the
 * pause and shows a new navigation stack in the key window. closeBrowser, reached from onExit and
 * onExitTransitionDidStart, removes the stack and gives the pause back. backButtonPressed also
 * gives the pause back, then picks the next scene.
 */
#include "Classes/Menu/Lists/ListBrowserMenu.h"

#include <algorithm>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Menu/Lists/ListScreens.h"
#include "Classes/Play/Game.h"
#include "Classes/Widgets/MenuArt.h"
#include "engine/CCDirector.h"
#include "engine/CCTransition.h"
#include "os/ui/UIWindow.h"

std::vector<ListBrowserMenu*>& ListBrowserMenu::pausingPages() {
  // Allocated once and never deleted, so the list is still valid in any page's destructor, however
  // late that runs.
  static auto* pages = new std::vector<ListBrowserMenu*>();
  return *pages;
}

ListBrowserMenu::~ListBrowserMenu() {
  if (navigationController_) navigationController_->view()->removeFromSuperview();
  // A page goes after its exit, which gave its pause back; none that went stays listed.
  std::erase(pausingPages(), this);
}

void ListBrowserMenu::takePause() {
  // holdsPause_ makes a second take a no-op, so a page is never listed twice.
  if (holdsPause_) return;
  holdsPause_ = true;
  std::vector<ListBrowserMenu*>& pages = pausingPages();
  pages.push_back(this);
  // Only the first holder pauses: with one page already holding, a second push makes the size 2
  // and no pause call is made.
  if (pages.size() == 1) CCDirector::sharedDirector()->pause();
}

void ListBrowserMenu::givePauseBack() {
  if (!holdsPause_) return;
  holdsPause_ = false;
  std::vector<ListBrowserMenu*>& pages = pausingPages();
  std::erase(pages, this);
  // The director resumes only when the last holder has left the list.
  if (pages.empty()) CCDirector::sharedDirector()->resume();
}

void ListBrowserMenu::listPicked(UIViewController* list) {
  UINavigationController* navigation = list ? list->navigationController() : nullptr;
  if (!navigation) return;
  // Searches a copy, so givePauseBack's erase from the shared list does not alter the vector being
  // iterated.
  std::vector<ListBrowserMenu*> pages = pausingPages();
  auto page = std::find_if(pages.begin(), pages.end(),
                           [navigation](ListBrowserMenu* p) { return p->navigationController_ == navigation; });
  if (page != pages.end()) (*page)->givePauseBack();
}

void ListBrowserMenu::openBrowser(UIViewController* root) {
  double w = list_screens::windowSize().width;
  takePause();
  UINavigationController* navigation = UINavigationController::controllerWithRootViewController(root);
  if (!navigation) return;
  UIView* view = navigation->view();
  CGRect f = view->frame();
  UIWindow* window = UIWindow::keyWindow();
  if (menu_art::isTallPhone()) {
    // On the tall phone the view is raised 44 points and made 44 taller, and it is shown at once
    // without animation.
    view->setFrame(CGRectMake(0, -44, f.size.width, f.size.height + 44));
    if (window) window->addSubview(view);
  } else {
    // Elsewhere the view starts one window width to the right, fully transparent, and animates
    // back to its own frame over 0.2 s.
    view->setFrame(CGRectMake(w, f.origin.y, f.size.width, f.size.height));
    view->setAlpha(0);
    if (window) window->addSubview(view);
    UIView::animateWithDuration(0.2, [view, f] {
      view->setFrame(f);
      view->setAlpha(1);
    });
  }
  // Any earlier stack of this page is taken off the window before it is replaced.
  if (navigationController_) navigationController_->view()->removeFromSuperview();
  navigationController_ = navigation;
}

void ListBrowserMenu::closeBrowser() {
  if (navigationController_) {
    // The field is cleared before the view is removed; the local reference keeps the controller
    // alive while removal runs.
    os::Ref<UINavigationController> navigation = navigationController_;
    navigationController_ = nullptr;
    navigation->view()->removeFromSuperview();
  }
  givePauseBack();
}

void ListBrowserMenu::onExit() {
  MenuLayer::onExit();
  closeBrowser();
}

void ListBrowserMenu::onExitTransitionDidStart() {
  MenuLayer::onExitTransitionDidStart();
  closeBrowser();
}

void ListBrowserMenu::backButtonPressed(UIViewController*) {
  givePauseBack();
  CCDirector* director = CCDirector::sharedDirector();
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  // Back leads to the play scene only when the menu scene opened on this page and playSelected is
  // not 2; otherwise it leads to the puzzle mode page.
  if (globals->startMenu() == ownPage() && globals->playSelected() != 2) {
    director->replaceScene(CCTransitionFade::transitionWithDuration(1.0f, Game::scene()));
  } else {
    switchToPage(kPuzzleModeMenu);
  }
}
