#pragma once
// The two-player lobby (page 12): the local player's profile panel (photo, name, level, wins and losses, hints
// held, experience bar), the options panel with the hint-bet stepper, and the play button that starts matchmaking
// for five puzzles. While it is shown it is the match manager's delegate; a connected opponent slides it out to
// the preview (page 13). Back returns to the page recorded in backFromMatchMenu (1 play menu, 2 puzzle-mode menu,
// else the main menu).
//
// Entering it clears the two-player mode's "new" mark (feature state 13) and the tutorial flag; the tutorial lobby
// (TutorialMatchMenu) keeps the mark and sets the flag again.

#include <cstdint>
#include <string>

#include "Classes/Match/MatchManagerDelegate.h"
#include "Classes/Menu/Match/MatchProfilePanel.h"
#include "Classes/Menu/NavigationMenuLayer.h"
#include "Classes/Widgets/NavigationBar.h"
#include "engine/graphics/CCTexture2D.h"

class CCLabelTTF;
class CCSprite;
class ShadowText;

class MatchMenu : public NavigationMenuLayer, public MatchManagerDelegate {
 public:
  static constexpr int64_t kNavigationBarTag = 4115;
  static constexpr int64_t kProfilePanelTag = 4096;
  static constexpr int64_t kItemMenuTag = 4097;
  static constexpr int64_t kDecreaseTag = 4099;
  static constexpr int64_t kIncreaseTag = 4100;
  static constexpr int64_t kPlayTag = 4101;

  static MatchMenu* node();
  // Waits off-screen to the right.
  bool init() override;
  void initMenus() override;
  void onEnter() override;
  void onEnterTransitionDidFinish() override;
  void onExit() override;

  std::string getTitleLocalizeTextId() const override { return "str_menu_multiplayer_mode"; }
  NavigationBar* navigationBar() { return dynamic_cast<NavigationBar*>(getChildByTag(kNavigationBarTag)); }

  void updateMeInfo();
  void decreaseHintsButtonDidPress(os::Object* sender);
  void increaseHintsButtonDidPress(os::Object* sender);
  void with5ButtonDidPress(os::Object* sender);

  void backButtonPressed(NavigationBar* bar) override;
  virtual void switchToBackMenu();
  virtual void switchToMatchPreview();

  CCTexture2D* profileHolderTex() const { return profileHolderTex_.get(); }
  void setProfileHolderTex(CCTexture2D* texture) { profileHolderTex_ = texture; }

  // MatchManagerDelegate
  uint32_t implementedMatchOperations() const override {
    return kMatchDataUpdate | kMatchConnected | kMatchHandleAppStop | kMatchHandleLostConnect;
  }
  void matchDataUpdate() override { updateMeInfo(); }
  void matchConnected() override;
  bool matchHandleAppStop() override;
  bool matchHandleLostConnect() override;

  // What the panel shows (tests).
  CCSprite* meProfileSprite() const { return meProfileSprite_; }
  ShadowText* meNameLabel() const { return meNameLabel_; }
  ShadowText* meLevelLabel() const { return meLevelLabel_; }
  ShadowText* meWinPerPlayedLabel() const { return meWinPerPlayedLabel_; }
  ShadowText* hintsLabel() const { return hintsLabel_; }
  CCSprite* meExpProgressSprite() const { return meExpProgressSprite_; }
  CGRect expProgressRect() const { return expProgressRect_; }
  ShadowText* meExpLabel() const { return meExpLabel_; }
  CCLabelTTF* hintsNumberLabel() const { return hintsNumberLabel_; }

 protected:
  // Whether this page is the tutorial's lobby, which leaves the "new" mark as it is.
  virtual bool isTutorialLobby() const { return false; }
  // Counts the page's visits: a completion that comes after the visit it was asked in has ended does nothing.
  uint64_t visit() const { return visit_; }

 private:
  void buildOptionsPanel(CCSprite* profile);
  void logEvent(const char* eventValue);
  void stepBet(int32_t step, const char* eventValue);

  CCSprite* meProfileSprite_ = nullptr;
  ShadowText* meNameLabel_ = nullptr;
  ShadowText* meLevelLabel_ = nullptr;
  ShadowText* meWinPerPlayedLabel_ = nullptr;
  ShadowText* hintsLabel_ = nullptr;
  CCSprite* meExpProgressSprite_ = nullptr;
  CGRect expProgressRect_ = CGRectZero;
  ShadowText* meExpLabel_ = nullptr;
  CCLabelTTF* hintsNumberLabel_ = nullptr;
  os::Ref<CCTexture2D> profileHolderTex_;
  uint64_t visit_ = 0;
};
