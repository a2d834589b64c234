#pragma once
// The daily-login reward: an alert titled "menu_daily_reward" with one button ("menu_daily_reward_claim_hint"),
// a line saying how many days remain until the last reward, and the four reward items (days 2 to 5) in a row;
// days still to come are dimmed, today's turns a ray behind it. The hints were added when the login was counted:
// the dialog only shows them, and plays "solved.wav" as it closes. The main menu adds it at z 255, tag 1015.

#include <cstdint>

#include "Classes/Widgets/AlertView.h"

class DailyRewardDialog : public AlertView {
 public:
  static DailyRewardDialog* dialogWithDay(int32_t day);
  bool initWithDay(int32_t day);

  void createInfoText(int32_t day);
  void createHintDailyWithDay(int32_t day);
  // The ray turning behind a node (also behind the opt-in's icon).
  static void addAnimationForObject(CCNode* node);
  // The node's children side by side, centred on x = 0, `pad` apart.
  static void alignItemsHorizontallyWithPadding(CCNode* node, float pad);

  void dismissDialog() override;
};
