#pragma once
// A tutorial board with a title and a banner picture in place of the message and buttons. It has no button: its
// owner removes it.

#include <string>

#include "Classes/Play/IntroduceDialog.h"

class BannerDialog : public IntroduceDialog {
 public:
  static BannerDialog* dialogWithTitle(const std::string& title, const std::string& banner);

  // Keeps the banner's image name, then the introduction's board without message and icon.
  bool initWithTitle(const std::string& title, const std::string& banner);
  // The banner, a little below the board's centre, in place of the buttons.
  void initButtonMenuDialog(CCSprite* panel) override;

  const std::string& bannerFileName() const { return bannerFileName_; }

 protected:
  std::string bannerFileName_;
};
