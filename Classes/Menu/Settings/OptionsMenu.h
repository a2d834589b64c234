#pragma once
// The options page (page 5): switches for sound, puzzle thumbnails, the play scene's reset confirmation (tablets and
// the 568-point phone only), the daily reminder and the statistics sync through save storage, and buttons to the
// theme, statistics and tutorial pages and to the maker's other games in the store. Back leads to the main menu.
//
// The entries stand in one column at the window centre, from `top` above it downwards, each the previous one's y
// less the gap and the button's height (single precision). The reminder entry is built hidden and, on the first
// entry, shown when the desktop lets the game post notifications, else removed for good (the entries below it close
// the gap).
//
// The sync switch has three phases: idle; confirming (alert 4098 to switch on, 4099 to switch off, the toggle
// showing the old state); busy (the waiting panel 4107 on the GL view while storage works). Switching on saves the
// statistics and stays off when that fails; switching off takes effect at once and merges the stored copy in.

#include <cstdint>
#include <string>

#include "Classes/Menu/MenuLayer.h"
#include "Classes/Widgets/NavigationBar.h"
#include "os/ui/UIAlertView.h"

class CCMenuItemToggle;
class MenuButton;

class OptionsMenu : public MenuLayer, public NavigationBarDelegate, public UIAlertViewDelegate {
 public:
  static constexpr int64_t kItemMenuTag = 4100;
  static constexpr int64_t kStatisticsTag = 4101;
  static constexpr int64_t kTutorialTag = 4103;
  static constexpr int64_t kNotificationTag = 4104;
  static constexpr int64_t kThemesTag = 4105;
  static constexpr int64_t kMoreGamesTag = 4106;
  static constexpr int64_t kWaitViewTag = 4107;
  static constexpr int64_t kSyncTag = 4108;
  static constexpr int64_t kNewIconTag = 4109;
  static constexpr int64_t kSyncOnAlertTag = 4098;
  static constexpr int64_t kSyncOffAlertTag = 4099;

  // The column's first y above the window centre and the gap between entries, by device class.
  struct Layout {
    float top;
    float gap;
    const char* normal;
    const char* selected;
  };
  static Layout layout();
  // Whether this device has the reset-confirmation entry: tablets and the 568-point phone.
  static bool hasResetConfirmation();

  static OptionsMenu* node();
  bool init() override;
  void initMenus() override;
  void onEnter() override;

  void soundButtonDidPress(os::Object* sender);
  void puzzlePreviewButtonDidPress(os::Object* sender);
  void onResetConfirmedDidPress(os::Object* sender);
  void notificationButtonDidPress(os::Object* sender);
  void autoSaveStatsButtonDidPress(os::Object* sender);
  void themesButtonDidPress(os::Object* sender);
  void statsButtonDidPress(os::Object* sender);
  void tutorialsButtonDidPress(os::Object* sender);
  void moreGamesButtonDidPress(os::Object* sender);
  void backButtonPressed(NavigationBar* bar) override;

  void switchToMainMenu() { switchToPage(kMainMenu); }
  void switchToThemesMenu() { switchToPage(kThemesMenu); }
  void switchToStatMenu() { switchToPage(kStatisticMenu); }
  void switchToPuzzleModeMenu();

  void addNewIconIn(CCNode* button);
  void setNewIconVisibility(int64_t tag);
  void addWaitViewWithMessage(const std::string& text);
  void removeWaitView();
  bool isCloudSupported();
  void clickedButtonAtIndex(UIAlertView* alertView, int64_t buttonIndex) override;
  void setMenuIsTouchEnabled(bool enabled) override;

  NavigationBar* titleBar() const { return titleBar_; }
  // The entry of that tag in the item menu, or nullptr.
  CCMenuItem* entry(int64_t tag) const;
  // The toggles without tags of their own, kept for their handlers.
  CCMenuItemToggle* soundToggle() const { return soundToggle_; }
  CCMenuItemToggle* previewToggle() const { return previewToggle_; }
  CCMenuItemToggle* resetConfirmToggle() const { return resetConfirmToggle_; }

 private:
  CCMenuItemToggle* toggle(const char* offTitle, const char* offId, const char* onTitle, const char* onId,
                           os::Selector selector);
  MenuButton* button(const char* title, const char* textId, os::Selector selector);
  // The click, then the slide left and the selector.
  void slideLeftTo(os::Selector selector);
  // The switches' states, as `initMenus` shows them.
  void readMenuState() override;

  // What the switches show when they are built.
  struct Switches {
    bool sound = false;
    bool preview = false;
    bool neverReset = false;
    bool notification = false;
    bool sync = false;
  };
  Switches switches_;

  NavigationBar* titleBar_ = nullptr;  // a child of the page
  CCMenuItemToggle* soundToggle_ = nullptr;        // children of the item menu
  CCMenuItemToggle* previewToggle_ = nullptr;
  CCMenuItemToggle* resetConfirmToggle_ = nullptr;
};
