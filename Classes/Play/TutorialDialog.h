#pragma once
// A message board that shows one or more pages of text, turned by a tap anywhere on the screen once its blinking
// "tap to continue" line is up. This base hangs the board from the top edge over a dark overlay; a tap past the
// last page or the up-arrow button sends it back up, and then a solo play layer (Game) that holds it removes it
// and is readied again. The tutorials' dialogs build on it: a subclass sets the pages, then calls initDialog.
//
// Touches: the dialog is a standard touch delegate (page taps); its up-arrow button sits in a menu of its own.
// Node tags: overlay 10004 (on the dialog), board 10001; on the board the page text 10002, the tap line 10003 and
// the menu 10005 holding the up-arrow button 10006. Sizes and distances are multiplied by m, 2 on tablets, where
// the art is the "-hd" one.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/CCLayer.h"
#include "os/foundation/Geometry.h"

class CCLabelTTF;
class CCSprite;

class TutorialDialog : public CCLayer {
 public:
  static constexpr int64_t kPanelTag = 10001;
  static constexpr int64_t kTextTag = 10002;
  static constexpr int64_t kTapLineTag = 10003;
  static constexpr int64_t kOverlayTag = 10004;
  static constexpr int64_t kMenuTag = 10005;
  static constexpr int64_t kDismissButtonTag = 10006;

  // Touch on, page 1, no pages and no board yet.
  bool init() override;
  // Builds the overlay, the board above the top edge, the first page, the hidden tap line and the up-arrow button.
  virtual void initDialog();
  // The localised "game_tap_continue".
  virtual std::string getTabContinueText() const;

  // Enters the stage, then moveInFromTop.
  void onEnter() override;
  // The board slides down to rest a margin below the top edge (6 pt, 12 on tablets, 44 more on the tall phone),
  // waits 1 s and enables the page taps.
  virtual void moveInFromTop();
  // The board slides back above the top edge, then dismissDialog. Again from the start when already leaving.
  virtual void moveOutToTop();
  // The tap line shows and taps turn pages.
  virtual void enableTapToContinue();
  // The up-arrow button's menu takes touches, or not.
  void menuTouchenable(bool enabled);
  // Where page taps count: the whole window.
  virtual CGRect touchHitRect() const;

  // A tap (one of the ended touches) turns to the next page, or past the last one calls movedToMaxPage.
  void ccTouchesEnded(const CCTouchSet& touches, UIEvent* event) override;
  int32_t implementedStandardTouchMethods() const override { return 4; }

  // After a tap turned the page (before the text changes).
  virtual void movedToNextPage() {}
  // After a tap past the last page: moveOutToTop.
  virtual void movedToMaxPage();
  // The up-arrow button: moveOutToTop.
  virtual void dismissButtonDidPress(os::Object* sender);
  // The board has left: a solo play layer (Game) removes the dialog and is readied; any other parent removes it
  // itself.
  virtual void dismissDialog();

  // The board (tag 10001), or nullptr when its image is missing.
  CCSprite* panel();
  // The page text on the board, or nullptr.
  CCLabelTTF* textLabel();
  uint64_t page() const { return page_; }
  uint64_t maxPages() const { return maxPages_; }
  bool isTapEnabled() const { return isTapEnabled_; }
  const std::vector<std::string>& strMessages() const { return strMessages_; }
  uint32_t multiplier() const { return m_multiplier; }

 protected:
  // The pages and their number.
  void setMessages(std::vector<std::string> pages);

  uint64_t page_ = 1;
  uint64_t maxPages_ = 0;
  bool isTapEnabled_ = false;
  std::vector<std::string> strMessages_;
  float startYOffset_ = 20;  // the text's distance from the board's top, before m
  uint32_t m_multiplier = 1;
};
