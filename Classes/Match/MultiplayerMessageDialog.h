#pragma once
// The match scene's small message board: it rises from the bottom edge with one or more pages of text and an icon
// at its left (the disconnection or the rematch icon), turns pages on taps once it has come to rest, and slides back
// down after the last page. Unlike the tutorial board it has no dimming layer: the match stays fully visible.
//
// Node tags on the board (10001), besides the inherited ones: the icons 4096 ("icon_disconnect") and 4097
// ("icon_rematch"), both hidden until setIcon.

#include <cstdint>
#include <string>
#include <vector>

#include "Classes/Play/TutorialDialog.h"

class MultiplayerMessageDialog;

class MultiplayerMessageDialogDelegate {
 public:
  virtual ~MultiplayerMessageDialogDelegate() = default;
  // The board has closed: told once, at the press of the up-arrow button or once it has left after the last page.
  virtual void dialogDidClose(MultiplayerMessageDialog* dialog) { (void)dialog; }
};

class MultiplayerMessageDialog : public TutorialDialog {
 public:
  static constexpr int64_t kIconTagBase = 4096;
  enum Icon : uint32_t { kIconDisconnect = 0, kIconRematch = 1 };

  // An autoreleased board with one page per message; nullptr when it cannot be made.
  static MultiplayerMessageDialog* dialogWithMessageArray(const std::vector<std::string>& messages);
  virtual bool initWithArrayMessageArray(const std::vector<std::string>& messages);

  // Icon n shows, the other hides; any other n hides both.
  void setIcon(uint32_t n);
  // Not retained; told once when the board closes.
  void setDelegate(MultiplayerMessageDialogDelegate* delegate) { mDelegate_ = delegate; }
  void setMDelegate(MultiplayerMessageDialogDelegate* delegate) { mDelegate_ = delegate; }
  MultiplayerMessageDialogDelegate* mDelegate() const { return mDelegate_; }
  const std::vector<std::string>& messages() const { return strMessages_; }

  // The localised "mp_tap_continue".
  std::string getTabContinueText() const override;

  // The board rises from below the bottom edge to rest a margin above it, waits 1 s, then takes page taps.
  void moveInFromTop() override;
  // The board slides back below the bottom edge, then dismissDialog.
  void moveOutToTop() override;
  // The up-arrow button: the board leaves, and the delegate hears at once (and not again).
  void dismissButtonDidPress(os::Object* sender) override;
  // Removes the board from its parent, then tells the delegate, if any, once.
  void dismissDialog() override;

 private:
  void initIcons();
  void tellDelegate();

  MultiplayerMessageDialogDelegate* mDelegate_ = nullptr;  // not retained
};
