#pragma once
// The share dialog: a plain dialog titled "Social Share!" (the main string table's text), opened from a result
// dialog (share mode 4, the current play mode's result) or from a statistics page (its row). When it closes it
// gives its parent's touches back and tells its delegate.

#include <cstdint>

#include "Classes/Menu/BaseDialog.h"

class SocialShareDialog : public BaseDialog {
 public:
  // Share mode 4: the current play mode's result.
  bool init() override;
  // A statistics row: 0 general, 1 relax, 2 challenge; any higher row the current play mode.
  bool initMode(int64_t row);

  void endDialog() override;

  int64_t shareMode() const { return shareMode_; }

 private:
  int64_t shareMode_ = 4;
};
