#pragma once
// The main menu (page 0): the title, the play, puzzles and options buttons, the social and leaderboard buttons, the
// flag of the interface language in the top corner and, once the daily-login reward is granted, a glowing
// daily-reward icon beside it. On the application's first start it finishes the start-up after its entry: it
// builds every page, converts the best-move files of an older version when it finds them (after the "Update"
// alert, under a waiting view) and slides its buttons in.
//
// Tags: title 1012; button menu 1008 with play 1009, puzzles 1010, options 1017 (badges 1011 on puzzles and
// options), quick-language menu 1013 with the flag 1014 and the daily-reward icon 1016; the daily-reward dialog
// 1015. The update alert is tagged 1001, the waiting view 1002 (on the GL view).

#include <cstdint>
#include <string>

#include "Classes/Menu/MenuLayer.h"
#include "Classes/Services/RatingDialogView.h"
#include "os/ui/UIAlertView.h"

class CCMenuItem;
class CCNode;
class MenuButton;

class MainMenu : public MenuLayer, public UIAlertViewDelegate, public RatingDialogDelegate {
 public:
  static constexpr int64_t kUpdateAlertTag = 1001;
  static constexpr int64_t kWaitingViewTag = 1002;
  static constexpr int64_t kButtonMenuTag = 1008;
  static constexpr int64_t kPlayTag = 1009;
  static constexpr int64_t kPuzzlesTag = 1010;
  static constexpr int64_t kBadgeTag = 1011;
  static constexpr int64_t kTitleTag = 1012;
  static constexpr int64_t kQuickLangMenuTag = 1013;
  static constexpr int64_t kFlagTag = 1014;
  static constexpr int64_t kDailyRewardDialogTag = 1015;
  static constexpr int64_t kDailyRewardIconTag = 1016;
  static constexpr int64_t kOptionsTag = 1017;

  // The layout of a device class: title image and y, button spacing, menu y, social row y (relative to the menu).
  struct Layout {
    const char* title;
    double titleY;
    double spacing;
    double menuY;
    int32_t socialY;
  };
  static Layout layout();

  static MainMenu* node();
  ~MainMenu() override;
  bool init() override;
  void initMenus() override;
  void onEnter() override;
  void onEnterTransitionDidFinish() override;
  void onExit() override;
  void moveInFromRight() override;

  void playButtonDidPress(os::Object* sender);
  void puzzlesButtonDidPress(os::Object* sender);
  void optionsButtonDidPress(os::Object* sender);
  void fbButtonDidPress(os::Object* sender);
  void gcButtonDidPress(os::Object* sender);
  void langButtonDidPress(os::Object* sender);
  void dailyRewardDidPress(os::Object* sender);

  void switchToPlayMenu() { switchToPage(kPlayMenu); }
  void switchToPuzzleModeMenu() { switchToPage(kPuzzleModeMenu); }
  void switchToOptionsMenu() { switchToPage(kOptionsMenu); }
  void switchToLangMenu();

  // The first-start steps.
  void menuLoaded(os::Object* sender);
  void clickedButtonAtIndex(UIAlertView* alertView, int64_t buttonIndex) override;
  void updateOldSavedStatsThread();
  void didFinishUpdateStats();
  void endDidFinishUpdataStats();

  void initQuickLangMenu();
  void addNewIcon(CCNode* button, int64_t tag, bool visible);
  static bool isNewOptions();
  void userReceiveDailyReward();

  int64_t currentLangIndex() const { return currentLangIndex_; }
  // The flag image of a language index on this device.
  static std::string flagImageName(int64_t language);

 private:
  // The game state "menu": the main menu shows, its buttons in place.
  void reportShown();
  // Switches the layer's own touch handling off until its entry has finished.
  void _preparePressed();
  // The badges of the puzzles and options buttons follow the starter pack and the options' news.
  void refreshBadges();
  // The click, then the slide left to the page the selector switches to.
  void slideTo(os::Selector selector);

  int64_t currentLangIndex_ = -1;
};
