#pragma once
// What the two browser pages share (the pack browser, page 3, and the daily puzzle browser, page 4): the page draws
// nothing in the engine; when it comes in it pauses the director and lays a navigation stack of lists over the GL
// view, in the application window (on the tall phone at (0, -44) and 44 points taller, at once; elsewhere sliding
// in from the right edge over 0.2 s while fading in). Leaving the page drops the stack. Back from the stack's root
// resumes the director and goes to the play scene when the menu scene was opened on this page from a play scene
// not entered from the puzzle-mode menu, else to the puzzle-mode menu.
//
// The director's pause belongs to the open stack, here and nowhere else: the page pauses it when its stack opens
// and resumes it when the stack closes, whatever closes it (back, a picked puzzle, the page or its scene leaving,
// as when an accepted invitation takes the player to the lobby). While two pages' stacks are open at once (a menu
// scene coming in over one that shows its stack), the director resumes when the last one closes.

#include <vector>

#include "Classes/Menu/MenuLayer.h"
#include "os/ui/UIViewController.h"

class ListBrowserMenu : public MenuLayer {
 public:
  UINavigationController* navigationController() const { return navigationController_; }
  void setNavigationController(UINavigationController* controller) { navigationController_ = controller; }

  // Closes the browser: removes the navigation view from the window, releases the stack and gives up the pause.
  void onExit() override;
  // The scene leaves through a transition, which needs the director running: the browser closes now.
  void onExitTransitionDidStart() override;
  // The stack's root list is leaving (its slide out has ended).
  virtual void backButtonPressed(UIViewController* list);

  // A list of an open stack was picked and its stack has left the window: the page that opened that stack gives
  // up its pause, so that the scene change that follows runs. Nothing when no open page shows that stack.
  static void listPicked(UIViewController* list);

 protected:
  ~ListBrowserMenu() override;
  // Pauses the director and lays a new stack with the root list over the GL view.
  void openBrowser(UIViewController* root);
  // The page's own index: where the menu scene opened for back to lead to the play scene.
  virtual uint32_t ownPage() const = 0;

  os::Ref<UINavigationController> navigationController_;

 private:
  // The pause of the page's open stack: taken once, given back once; the director pauses with the first page that
  // takes it and resumes with the last that gives it back.
  void takePause();
  void givePauseBack();
  // The stack off the window and released, and the pause given back.
  void closeBrowser();

  bool holdsPause_ = false;
  // The pages that hold the pause now (not retained: each leaves the list before it goes).
  static std::vector<ListBrowserMenu*>& pausingPages();
};
