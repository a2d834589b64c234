#pragma once
// A menu page topped by a NavigationBar with the page's title, whose back button slides the page out to the right
// and switches to the page `backPage` names. The pages whose screens are still to come are this bar alone.

#include <string>

#include "Classes/Menu/MenuLayer.h"
#include "Classes/Widgets/NavigationBar.h"

class NavigationMenuLayer : public MenuLayer, public NavigationBarDelegate {
 public:
  // The bar at the top, titled with `getTitleLocalizeTextId`, at z 0 (once).
  void initMenus() override;
  void backButtonPressed(NavigationBar* bar) override;
  // Where the back button leads.
  virtual uint32_t backPage() const { return kMainMenu; }
  // Switches to `backPage` (the back slide's end).
  virtual void switchBack();

 protected:
  // Adds the titled bar at the top of the window.
  NavigationBar* addNavigationBar(const std::string& title, const std::string& textId);
};
