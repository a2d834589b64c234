#pragma once
// The reminder opt-in: an alert titled "dlg_notification" with "dlg_yes" and "dlg_no", asking whether to be told
// about free hints and new daily puzzles, with the daily-puzzle icon and its ray. Yes switches the reminders on,
// asks for permission and plays "solved.wav"; no switches them off. The play scene adds it at z 20.

#include <cstdint>

#include "Classes/Widgets/AlertView.h"

class OptinDialog : public AlertView, public AlertViewDelegate {
 public:
  static OptinDialog* dialog();
  using AlertView::init;
  bool init() override;
  void createDialog();
  void clickedButtonAtIndex(int32_t alertTag, int32_t buttonIndex) override;
};
