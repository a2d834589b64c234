#pragma once
// The game's engine-drawn dialog: a wooden panel in the middle of the window with a title, an optional message and
// the seasonal decorations. A plain dialog slides in from the top, blinks a tap-to-continue line once it has
// settled and closes on the next tap anywhere, sliding back up; it then tells its delegate. A result dialog dims
// the window, stays where it was built and carries four buttons under the panel: menus, next, retry and share.
//
// Node tags: panel 10001, title 10002 (on the panel), backdrop 10003, button menu 10004, message 10005 (on the
// panel), tap line 0 (on the panel). Sizes and distances are multiplied by m, 2 on tablets.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/CCLayer.h"
#include "engine/graphics/CCMenuItemImage.h"
#include "os/foundation/Selector.h"

class BaseDialog;
class CCNode;
class CCSprite;

inline constexpr int64_t kDialogPanelTag = 10001;
inline constexpr int64_t kDialogTitleTag = 10002;
inline constexpr int64_t kDialogBackdropTag = 10003;
inline constexpr int64_t kDialogMenuTag = 10004;
inline constexpr int64_t kDialogMessageTag = 10005;
inline constexpr int64_t kDialogTapLabelTag = 0;

class DialogDelegate {
 public:
  virtual ~DialogDelegate() = default;
  // The dialog (a BaseDialog, or a tutorial's instruction board) has left its parent.
  virtual void dialogDidClose(CCNode* dialog) { (void)dialog; }
};

class BaseDialog : public CCLayer {
 public:
  using CCLayer::init;
  // The title is looked up in the main string table (callers pass localised texts, which stay as they are); the
  // message offset is in phone points.
  virtual bool initWithTitle(const std::string& title, const std::optional<std::string>& message,
                             float messageOffsetY, bool verticalCenterAlignment, bool isResultDlg);
  bool initWithTitle(const std::string& title, const std::optional<std::string>& message, bool isResultDlg);
  bool initWithTitle(const std::string& title, bool isResultDlg);
  bool initResultDialogWithTitle(const std::string& title);
  bool initSimpleWithTitle(const std::string& title);

  // The four result buttons under the panel (result dialogs only).
  virtual void initButtonMenuDialog(CCSprite* panel);

  // A plain dialog slides in on entering; a result dialog stays where it was built.
  void onEnter() override;
  // Leaving the stage switches the tap handler off.
  void onExit() override;
  virtual void moveInFromTop();
  virtual void enableTapToContinue();
  virtual void moveOutToTop();
  // Leaves the parent, then tells the delegate; nothing when the dialog has no parent any more.
  virtual void endDialog();

  // An image button of "<base><-hd>.png" and "<base>_selected<-hd>.png" (the suffix on tablets).
  CCMenuItemImage* buttonItemFromImage(const std::string& baseName, os::Object* target, os::Selector selector);

  // The tap-to-close handler: a swallowing targeted handler at priority 0.
  void setTouchEnabled(bool enabled);
  bool tapHandlerEnabled() const { return isTapHandlerOn_; }
  bool ccTouchBegan(UITouch* touch, UIEvent* event) override;
  // The layer's own touch switch, and the same for the result buttons.
  void setIsTouchEnabled(bool enabled) override;

  void onMenu(os::Object* sender);
  void onNext(os::Object* sender);
  void onRetry(os::Object* sender);
  void onShare(os::Object* sender);
  // What the share button opens over the dialog (the social share dialog, which registers itself here: it is a
  // dialog of the sharing services, built on this one).
  static void setShareDialogMaker(std::function<CCNode*()> maker);

  DialogDelegate* delegate() const { return delegate_; }
  void setDelegate(DialogDelegate* delegate) { delegate_ = delegate; }
  bool isResultDialog() const { return isResultDialog_; }
  uint32_t multiplier() const { return m_multiplier; }
  float beginY() const { return m_beginY; }
  // The panel (tag 10001), or nullptr when its image is missing.
  CCSprite* panel();

 protected:
  uint32_t m_multiplier = 1;
  float m_beginY = 0;
  DialogDelegate* delegate_ = nullptr;  // not retained
  bool isResultDialog_ = false;
  bool isTapHandlerOn_ = false;
};
