#pragma once
// Passes the mute and enable switches on to a set of members; a member added takes the group's switches at once.

#include <utility>
#include <vector>

#include "audio/CDAudioInterruptProtocol.h"
#include "os/foundation/Object.h"

class CDAudioInterruptTargetGroup : public os::Object, public CDAudioInterruptProtocol {
 public:
  bool init();

  // The member must be an os::Object; the group retains it.
  void addAudioInterruptTarget(CDAudioInterruptProtocol* interruptibleTarget);
  // Removes every entry that is this very member.
  void removeAudioInterruptTarget(CDAudioInterruptProtocol* interruptibleTarget);

  bool mute() override { return mute_; }
  void setMute(bool muteValue) override;
  bool enabled() override { return enabled_; }
  void setEnabled(bool enabledValue) override;

 private:
  bool mute_ = false;
  bool enabled_ = true;
  std::vector<std::pair<os::Ref<os::Object>, CDAudioInterruptProtocol*>> children_;
};
