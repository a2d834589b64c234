#pragma once
// The share dialog: a plain dialog titled "Social Share!" showing the boast of a share mode beside the share icon,
// with three buttons: cancel, Facebook and Twitter. Opened from a result dialog (mode 4, the puzzle just solved)
// or from a statistics page (its index, 0 to 3). It slides in from the top with the touches of the layer below
// switched off; it closes by sliding back up (cancel) or at once after a share button, gives the touches back,
// tells its delegate and reports the close to analytics.

#include <cstdint>
#include <string>

#include "Classes/Widgets/BaseDialog.h"

class CCMenu;

inline constexpr int64_t kShareIconTag = 10001;

class SocialShareDialog : public BaseDialog {
 public:
  // Share mode 4: the current play mode's result.
  bool init() override;
  // 0 general, 1 relax, 2 challenge, 3 daily puzzle statistics; any higher mode is mode 4.
  bool initMode(int64_t mode);

  void onEnter() override;
  void moveInFromTop() override;
  void moveInCompleted() {}
  void moveOutToTop() override;
  // Gives the touches back, leaves the parent, tells the delegate and reports the close.
  void dismissDialog();
  void endDialog() override;

  void dismissButtonDidPress(os::Object* sender);
  void fbShareDidPress(os::Object* sender);
  void twShareDidPress(os::Object* sender);

  int64_t shareMode() const { return shareMode_; }
  const std::string& shareString() const { return shareString_; }
  // The menu of the three buttons (cancel, Facebook, Twitter), or nullptr without a panel.
  CCMenu* buttonMenu() const { return buttonMenu_; }

 private:
  int64_t shareMode_ = 4;
  std::string shareString_;
  CCMenu* buttonMenu_ = nullptr;
};
