#pragma once
// The daily-reminder opt-in dialog, an alert board that answers its own buttons and removes itself. Its least
// form: no dialog can be made yet, so the play scene offers nothing and records no offer.

#include "Classes/Menu/AlertView.h"

class OptinDialog : public AlertView {
 public:
  // A new autoreleased opt-in dialog, or nullptr when none can be made.
  static OptinDialog* dialog();
};
