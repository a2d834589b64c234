#pragma once
// The game service's completion banner: "Achievement unlocked" and the achievement's name, in the player's language
// as the game gives them, sliding down from the top of the screen over everything, shown for 2 s and sliding away.
// Banners asked for while one shows wait their turn. Each one also writes a log line (the identifier's English
// name), which is all there is without a window.

#include <deque>
#include <string>

#include "os/ui/UILabel.h"

class AchievementBanner : public UIView {
 public:
  static constexpr int64_t kTag = 9100;
  static constexpr double kShowDuration = 2.0;
  static constexpr double kSlideDuration = 0.3;
  static constexpr const char* kTitle = "Achievement unlocked";

  // Queues the banner of an achievement identifier, with its title and the achievement's name in the player's
  // words; an empty one takes kTitle, or the name displayNameForIdentifier makes.
  static void showForIdentifier(const std::string& identifier, const std::string& title = "",
                                const std::string& name = "");
  // The name shown for an identifier: its last dot-separated part, underscores as spaces, the first letter upper
  // case ("com.tessaly.vardle.move_the_world" → "Move the world").
  static std::string displayNameForIdentifier(const std::string& identifier);
  // Drops the waiting banners and forgets the one showing (tests).
  static void clearQueue();

  bool initWithName(const std::string& title, const std::string& name, CGRect frame);
  UILabel* titleLabel() const { return title_; }
  UILabel* nameLabel() const { return name_; }
  const char* className() const override { return "AchievementBanner"; }

 private:
  static void showNext();
  UILabel* title_ = nullptr;  // subviews
  UILabel* name_ = nullptr;
};
