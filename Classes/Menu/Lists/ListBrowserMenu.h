#pragma once
// What the two browser pages share (the pack browser, page 3, and the daily puzzle browser, page 4): the page draws
// nothing in the engine; when it comes in it pauses the director and lays a navigation stack of lists over the GL
// view, in the application window (on the tall phone at (0, -44) and 44 points taller, at once; elsewhere sliding
// in from the right edge over 0.2 s while fading in). Leaving the page drops the stack. Back from the stack's root
// resumes the director and goes to the play scene when the menu scene was opened on this page from a play scene
// not entered from the puzzle-mode menu, else to the puzzle-mode menu.

#include "Classes/Menu/MenuLayer.h"
#include "os/ui/UIViewController.h"

class ListBrowserMenu : public MenuLayer {
 public:
  UINavigationController* navigationController() const { return navigationController_; }
  void setNavigationController(UINavigationController* controller) { navigationController_ = controller; }

  // Removes the navigation view from the window and releases the stack.
  void onExit() override;
  // The stack's root list is leaving (its slide out has ended).
  virtual void backButtonPressed(UIViewController* list);

 protected:
  ~ListBrowserMenu() override;
  // Pauses the director and lays a new stack with the root list over the GL view.
  void openBrowser(UIViewController* root);
  // The page's own index: where the menu scene opened for back to lead to the play scene.
  virtual uint32_t ownPage() const = 0;

  os::Ref<UINavigationController> navigationController_;
};
