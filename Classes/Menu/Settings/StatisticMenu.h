#pragma once
// The statistics page (page 8). While it is shown its platform screen (StatisticViewController) lies over the GL
// view; the engine page itself only holds the share dialog. Entering with statistics sync on merges the stored copy
// in and reloads the list; back leads to the options.

#include <cstdint>

#include "Classes/Menu/MenuLayer.h"
#include "Classes/Widgets/BaseDialog.h"
#include "Classes/Widgets/NavigationBar.h"

class StatisticViewController;

class StatisticMenu : public MenuLayer, public NavigationBarDelegate, public DialogDelegate {
 public:
  static StatisticMenu* node();
  ~StatisticMenu() override;
  bool init() override;
  void onEnter() override;
  void onExit() override;
  void moveInFromRight() override;
  void backButtonPressed(NavigationBar* bar) override;
  void switchToOptionsMenu() { switchToPage(kOptionsMenu); }

  // Fades the screen out and shows the share dialog of the row over the page.
  void shareDialog(int64_t row);
  void dialogDidClose(CCNode* dialog) override;

  StatisticViewController* statViewController() const { return statViewController_; }
  void setStatViewController(StatisticViewController* controller);

 private:
  os::Ref<StatisticViewController> statViewController_;
};
