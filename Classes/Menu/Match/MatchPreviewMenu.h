#pragma once
// The versus page (page 13) between matchmaking and play: the local player's panel above the opponent's, the hint
// bet of the match, and a boxing-glove animation on the row between the panels. Three seconds after it was
// entered it fades (1.0 s) to the two-player play scene. While shown it is the match manager's delegate; it takes
// no game records, so those the opponent sends meanwhile wait in the manager for the play scene.
//
// Back asks whether to leave the match; yes slides back to the lobby and disconnects. The question never outlives
// the page: it is dismissed when the page exits, so a late answer reaches nobody. A lost opponent or an application
// stop cancels the start; the manager's alert then brings the player back to the lobby.

#include <cstdint>
#include <string>

#include "Classes/Match/MatchManagerDelegate.h"
#include "Classes/Menu/Match/MatchProfilePanel.h"
#include "Classes/Menu/NavigationMenuLayer.h"
#include "Classes/Widgets/NavigationBar.h"
#include "engine/graphics/CCTexture2D.h"
#include "os/ui/UIAlertView.h"

class CCSprite;
class MenuButton;
class ShadowText;

class MatchPreviewMenu : public NavigationMenuLayer, public MatchManagerDelegate, public UIAlertViewDelegate {
 public:
  // The tag of the pending start on the page.
  static constexpr int64_t kStartActionTag = 1301;
  static constexpr double kStartDelay = 3.0;

  static MatchPreviewMenu* node();
  ~MatchPreviewMenu() override;
  // Waits off-screen to the right.
  bool init() override;
  void initMenus() override;
  void onEnter() override;
  void onEnterTransitionDidFinish() override;
  void onExit() override;
  std::string getTitleLocalizeTextId() const override { return "match_preview"; }

  void updateMeInfo();
  void updateFriendInfo();
  void animateVS();
  // Fades to the match scene.
  virtual void execPlay();
  void playButtonDidPress(os::Object* sender);

  void backButtonPressed(NavigationBar* bar) override;
  void clickedButtonAtIndex(UIAlertView* alertView, int64_t buttonIndex) override;
  virtual void switchToBackMenu();

  // Hooks of the tutorial page: this page has no play button.
  void readyToPlay();
  double getPlayButtonY() const;

  CCTexture2D* profileHolderTex() const { return profileHolderTex_.get(); }
  void setProfileHolderTex(CCTexture2D* texture) { profileHolderTex_ = texture; }
  // The exit question while it is open.
  UIAlertView* exitQuestion() const { return exitQuestion_.get(); }

  // MatchManagerDelegate
  uint32_t implementedMatchOperations() const override {
    return kMatchHandleAppStop | kMatchHandleLostConnect | kMatchLostConnect | kMatchReceiveFriendInfo |
           kMatchReceiveMaxBetHints;
  }
  bool matchHandleAppStop() override;
  bool matchHandleLostConnect() override;
  void matchLostConnect() override;
  void matchReceiveFriendInfo() override { updateFriendInfo(); }
  void matchReceiveMaxBetHints() override { updateFriendInfo(); }

  // What the page shows (tests).
  const match_panel::Nodes& meNodes() const { return me_; }
  const match_panel::Nodes& friendNodes() const { return friend_; }
  ShadowText* betHintsLabel() const { return betHintsLabel_; }
  CCSprite* redGroveSprite() const { return redGroveSprite_; }
  CCSprite* blueGroveSprite() const { return blueGroveSprite_; }
  CCSprite* strikeSprite() const { return strikeSprite_; }
  ShadowText* vsLabel() const { return vsLabel_; }
  double vsY() const { return vsY_; }
  CGRect expProgressRect() const { return expProgressRect_; }

 private:
  void dismissExitQuestion();

  CGRect expProgressRect_ = CGRectZero;
  ShadowText* betHintsLabel_ = nullptr;
  // The two panels' nodes: the photo sprites, name, level, wins and losses, maximum bet, experience text and fill.
  match_panel::Nodes me_;
  match_panel::Nodes friend_;
  CCSprite* redGroveSprite_ = nullptr;
  CCSprite* blueGroveSprite_ = nullptr;
  CCSprite* strikeSprite_ = nullptr;
  ShadowText* vsLabel_ = nullptr;
  MenuButton* play_ = nullptr;
  double vsY_ = 0;
  os::Ref<CCTexture2D> profileHolderTex_;
  os::Ref<UIAlertView> exitQuestion_;
  uint64_t visit_ = 0;
};
