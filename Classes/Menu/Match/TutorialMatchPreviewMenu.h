#pragma once
// The two-player tutorial's preview (page 15): the preview with its animation and automatic start, which here
// fades to the tutorial's match scene. Back leaves for the tutorials menu (page 9) without a question.

#include <cstdint>
#include <string>

#include "Classes/Menu/Match/MatchPreviewMenu.h"

class TutorialMatchPreviewMenu : public MatchPreviewMenu {
 public:
  static constexpr int64_t kInstructionTag = 1001;
  static constexpr int64_t kSpotlightTag = 1004;

  static TutorialMatchPreviewMenu* node();
  std::string getTitleLocalizeTextId() const override { return "mp_tutorial"; }
  void initMenus() override;
  void onEnter() override;
  void backButtonPressed(NavigationBar* bar) override;
  void switchToTutorialMenu();
  void execPlay() override;
  void _clearChilds();

 protected:
  uint64_t tutorialStep_ = 0;  // this page has no steps of its own
  CGSize screen_ = CGSizeZero;
  double scaleFactor_ = 1;
};
