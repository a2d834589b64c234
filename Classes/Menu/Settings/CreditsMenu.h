#pragma once
// The credits page (page 10): a rolling list under the title bar: the title image and version, the maker with its
// notice and web address, the licence agreement and privacy policy buttons, the game's parts by role, thanks and an
// engine credit with its logo. The list (`info`, lines tagged 1, 2, 3 ... in order) rolls up through an
// AutoScrolling layer 3 s after the page has come in. Back leads to the options.
//
// Each line stands `space` points below the bottom of the line before (bottom: the integer part of y less height
// times y scale), centred across the window; texts are shadowed Helvetica-Bold in 320 (tablet 768) by 1.2 font
// sizes.

#include <cstdint>
#include <string>

#include "Classes/Menu/MenuLayer.h"
#include "Classes/Widgets/NavigationBar.h"
#include "engine/ccTypes.h"

class AutoScrolling;
class CCLayer;

class CreditsMenu : public MenuLayer, public NavigationBarDelegate {
 public:
  static CreditsMenu* node();
  bool init() override;
  void initMenus() override;
  void onEnter() override;
  void onEnterTransitionDidFinish() override;

  void createScrollingItemLayer();
  void initAutoScrollingContent();
  CCNode* createCreditLineWithText(const std::string& text, const std::string& fontName, int32_t fontSize,
                                   uint32_t fontColor, uint32_t strokeColor, int32_t spaceFromTop);
  CCNode* createCreditLineWithText(const std::string& text, const std::string& fontName, int32_t fontSize,
                                   int32_t spaceFromTop);
  CCNode* addCreditLineWith(CCNode* line, int32_t spaceFromTop);
  void createScrollingContainer();

  void eulaButtonDidPress(os::Object* sender);
  void policyButtonDidPress(os::Object* sender);
  void backButtonPressed(NavigationBar* bar) override;
  void switchToOptionsMenu() { switchToPage(kOptionsMenu); }

  CCLayer* info() const { return info_; }
  AutoScrolling* autoScrolling() const { return autoScrolling_; }
  float beginScroll() const { return mBeginScroll_; }
  // The link menu (EULA, privacy policy) among the lines, or nullptr.
  CCNode* linkMenu() const { return linkMenu_; }

 private:
  // The bottom of the line with the tag of the line count (0 without lines).
  int32_t lastLineBottom() const;

  CCLayer* info_ = nullptr;                // a child of the AutoScrolling layer
  AutoScrolling* autoScrolling_ = nullptr;  // a child of the page
  CCNode* linkMenu_ = nullptr;             // a line of `info`
  float mBeginScroll_ = 0;
};
